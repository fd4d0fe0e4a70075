// Screen tests: reaching the widgets of the screens, the open dialogs, the signed-in screens
// the tests route to, and the local preferences.
#pragma once

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include "dialogo.h"
#include "intentos.h"
#include "pantalla_login.h"
#include "pantalla_sesion.h"
#include "preferencias.h"
#include "rutas.h"
#include "sesion.h"
#include "velkaro_app.h"

// Forgets every local preference of the test user, and the sign-in misses counted so far.
inline void borrarPreferencias() {
    auto prefs = abrirPreferencias();
    prefs->clear();
    prefs->sync();
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/velkaro/intentos.ini"));
}

// The start and every logout lead to the login screen, as the module's entry sets it.
inline const bool rutaLoginFijada = (fijarRutaLogin([] { return new PantallaLogin; }), true);

// Sign-ins lead to the plain signed-in screens, as in a module without the role's screens.
inline void destinosDePrueba() {
    fijarDestinosLogin({[] { return new PantallaSesion(PantallaSesion::Tipo::Empleado); },
                        [] { return new PantallaSesion(PantallaSesion::Tipo::Admin); }});
}

// Shows the root at a window size and waits until it is on screen, as a user would see it.
inline bool enPantalla(QWidget& raiz, QSize tamano = QSize(1280, 720)) {
    raiz.resize(tamano);
    raiz.show();
    return QTest::qWaitForWindowExposed(&raiz);
}

// The open dialog of that name inside the application, or null.
inline Dialogo* dialogoAbierto(const QWidget& raiz, const QString& nombre) {
    for (auto* d : raiz.findChildren<Dialogo*>(nombre)) {
        if (d->abierto()) return d;
    }
    return nullptr;
}

struct Login {
    PantallaLogin* p;
    explicit Login(PantallaLogin* pantalla) : p(pantalla) {}
    QLineEdit* numero() const { return p->findChild<QLineEdit*>(QStringLiteral("numeroLineEdit")); }
    QLineEdit* pin() const { return p->findChild<QLineEdit*>(QStringLiteral("pinLineEdit")); }
    QLineEdit* usuario() const {
        return p->findChild<QLineEdit*>(QStringLiteral("usuarioLineEdit"));
    }
    QLineEdit* contrasena() const {
        return p->findChild<QLineEdit*>(QStringLiteral("contrasenaLineEdit"));
    }
    QPushButton* entrar() const {
        return p->findChild<QPushButton*>(QStringLiteral("entrarPushButton"));
    }
    QPushButton* chipEmpleado() const {
        return p->findChild<QPushButton*>(QStringLiteral("empleadoChip"));
    }
    QPushButton* chipAdmin() const {
        return p->findChild<QPushButton*>(QStringLiteral("adminChip"));
    }
    QPushButton* idioma() const {
        return p->findChild<QPushButton*>(QStringLiteral("idiomaButton"));
    }
    QPushButton* ayuda() const { return p->findChild<QPushButton*>(QStringLiteral("ayudaButton")); }
    QPushButton* creditos() const {
        return p->findChild<QPushButton*>(QStringLiteral("creditosButton"));
    }
    QWidget* progreso() const { return p->findChild<QWidget*>(QStringLiteral("entrarProgreso")); }
    QString titulo() const { return p->findChild<QLabel*>(QStringLiteral("tituloLabel"))->text(); }
};

// The login screen on display, once it has read its preferences.
inline PantallaLogin* loginListo(VelkaroApp& app) {
    auto* login = qobject_cast<PantallaLogin*>(app.pantallaActual());
    if (!login) return nullptr;
    if (!QTest::qWaitFor([login] { return login->preferenciasLeidas(); }, 5000)) return nullptr;
    return login;
}

// Walks the Tab chain from `desde` (at most `maximo` stops) and names the stops that look the
// same with the keyboard focus as without it. `paradas`, when given, receives how many stops
// the chain has.
inline QStringList paradasSinFocoVisible(QWidget* desde, int maximo = 40, int* paradas = nullptr) {
    QList<QWidget*> vistas;
    QStringList sinFoco;
    desde->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < maximo; ++i) {
        QWidget* w = QApplication::focusWidget();
        if (!w || vistas.contains(w)) break;
        vistas.append(w);
        w->clearFocus();
        QCoreApplication::processEvents();
        const QImage sin = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (w->grab().toImage() == sin)
            sinFoco.append(QString::fromLatin1(w->metaObject()->className()) +
                           QLatin1Char(':') + w->objectName());
        QTest::keyClick(w, Qt::Key_Tab);
    }
    if (paradas) *paradas = static_cast<int>(vistas.size());
    return sinFoco;
}

// Types `texto` one character at a time into whichever widget holds the focus then, as a
// keyboard would; "\b" is Backspace, and characters beyond printable ASCII arrive as text
// without a key code.
inline void teclear(const QString& texto) {
    const QList<uint> puntos = texto.toUcs4();
    for (uint p : puntos) {
        QWidget* foco = QApplication::focusWidget();
        QVERIFY(foco);
        if (p >= 0x20 && p < 0x7f) {
            QTest::keyClick(foco, char(p));
        } else if (p == '\b') {
            QTest::keyClick(foco, Qt::Key_Backspace);
        } else {
            const QString t = QString::fromUcs4(reinterpret_cast<const char32_t*>(&p), 1);
            QKeyEvent pulsada(QEvent::KeyPress, 0, Qt::NoModifier, t);
            QApplication::sendEvent(foco, &pulsada);
            QKeyEvent soltada(QEvent::KeyRelease, 0, Qt::NoModifier, t);
            QApplication::sendEvent(foco, &soltada);
        }
    }
}

