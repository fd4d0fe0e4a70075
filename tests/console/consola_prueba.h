// What the console tests share: the console inside an application on screen, the notices it
// shows, and employees and punches written the way the gateway writes them.
#pragma once

#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

#include "almacen_prueba.h"
#include "ayudas.h"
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
