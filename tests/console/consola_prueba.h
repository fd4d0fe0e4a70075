// What the console tests share: the console inside an application on screen, the notices it
// shows, and employees and punches written the way the gateway writes them.
#pragma once

#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

#include "almacen_prueba.h"
#include "ayudas.h"
#include "instalacion.h"
#include "pantalla_admin.h"
#include "reloj.h"
#include "nube.h"
#include "pantallas.h"
#include "registros.h"

// The notices shown while it lives, in order.
struct AvisosVistos {
    explicit AvisosVistos(VelkaroApp& app) {
        QObject::connect(app.avisos(), &HostAvisos::mostrado, &contexto,
                         [this](const QString& t, bool error) {
                             textos.append(t);
                             errores.append(error);
                         });
    }
    QObject contexto;
    QStringList textos;
    QList<bool> errores;
};

// The language of the application, as the login screen reads it from the preferences.
inline void fijarIdioma(bool es) {
    guardarPreferencia(QLatin1String(pref::idiomaEs), es);
    idiomaEs = es;
}

inline Empleado empleadoPrueba(const QString& numero, const QString& nombre, bool activo = true) {
    Empleado e;
    e.numero = numero;
    e.nombre = nombre;
    e.activo = activo;
    e.turno = QStringLiteral("1");
    e.dias = {1, 2, 3, 4, 5};
    return e;
}

inline void guardar(const Empleado& e) {
    esperar(Nube::guardarEmpleado(e));
}

// A punch as the punch recording stores it; without `momento` it has no time yet.
inline QString marcar(const QString& numero, const QString& fecha, const QString& tipo,
                      std::optional<QDateTime> momento, int tarde = 0) {
    docstore::Map m;
    m.insert(QStringLiteral("numero"), numero);
    m.insert(QStringLiteral("nombre"), QStringLiteral("x"));
    m.insert(QStringLiteral("tipo"), tipo);
    m.insert(QStringLiteral("fecha"), fecha);
    if (momento)
        m.insert(QStringLiteral("fechaHora"),
                 docstore::Value(docstore::Timestamp{momento->toMSecsSinceEpoch() * 1000}));
    m.insert(QStringLiteral("tardeMin"), qint64(tarde));
    return agregarDoc(Nube::col(QStringLiteral("registros")), m);
}

// A local date-time on a date text at "hh:mm".
inline QDateTime a(const QString& fecha, const QString& hora) {
    return QDateTime(QDate::fromString(fecha, Qt::ISODate),
                     QTime::fromString(hora, QStringLiteral("hh:mm")));
}

// The console on screen, as the administrator sign-in leaves it, its window active.
struct Consola {
    VelkaroApp app;
    AvisosVistos avisos{app};
    PantallaAdmin* admin = nullptr;
    bool abrir(QSize tam = QSize(1280, 720)) {
        if (!enPantalla(app, tam) || !loginListo(app)) return false;
        admin = new PantallaAdmin;
        app.reemplazar(admin);
        app.activateWindow();
        return QTest::qWaitForWindowActive(&app);
    }
};

// An administrator "ana" of `rol` signed in, an installation file in `carpeta` with the sample
// PIN `pin`, Spanish, no preferences, and the clock at 2024-05-08 09:30.
inline void prepararConsola(const QTemporaryDir& carpeta, const QString& rol, const QString& pin) {
    borrarPreferencias();
    fijarIdioma(true);
    UsuarioAdmin u;
    u.usuario = QStringLiteral("ana");
    u.rol = rol;
    adminActual = u;
    Instalacion inst;
    inst.pinMuestra = pin;
    const QString ruta = carpeta.filePath(QStringLiteral("velkaro.ini"));
    QVERIFY(inst.guardar(ruta));
    PantallaAdmin::usarInstalacion(ruta);
    Reloj::fijar(QDateTime(QDate(2024, 5, 8), QTime(9, 30)));
}
