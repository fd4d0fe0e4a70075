// Helpers to reach the widgets of the login screen in tests.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "pantalla_login.h"
#include "velkaro_app.h"

// Finds the controls of a login screen by object name so that tests can type, click and read as a
// user would. Each accessor searches again on every call, so nothing is cached, and the results
// are valid only while the screen exists. The pointer normally comes from loginListo, which waits
// for the screen to be ready and may give null, so check p first.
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
    // Returns the text itself, so the label has to exist when this is called.
    QString titulo() const { return p->findChild<QLabel*>(QStringLiteral("tituloLabel"))->text(); }
};

// The login screen on display, once it has read its preferences.
inline PantallaLogin* loginListo(VelkaroApp& app) {
    // Null when another screen is showing, such as the one for a missing company.
    auto* login = qobject_cast<PantallaLogin*>(app.pantallaActual());
    if (!login) return nullptr;
    // The wait runs the event loop, up to 5000 ms, so the reading can finish.
    if (!QTest::qWaitFor([login] { return login->preferenciasLeidas(); }, 5000)) return nullptr;
    return login;
}
