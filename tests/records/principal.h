// Test entry: every records test runs in a time zone with daylight saving time, so that date
// stepping across the clock changes is exercised.
#pragma once

#include <QCoreApplication>
#include <QtTest>
#include <ctime>
#include <optional>

#include "registros.h"

#define VELKARO_TEST_MAIN(Clase)                              \
    int main(int argc, char** argv) {                         \
        qputenv("TZ", "America/Los_Angeles");                 \
        tzset();                                              \
        QCoreApplication app(argc, argv);                     \
        Clase prueba;                                         \
        return QTest::qExec(&prueba, argc, argv);             \
    }

// A punch as the readers would build it, for the rules that fold punches.
inline Registro punch(const QString& numero, const QString& fecha, const QString& tipo,
                      std::optional<QDateTime> t, int tarde = 0) {
    Registro r;
    r.numero = numero;
    r.fecha = fecha;
    r.tipo = tipo;
    r.fechaHora = t;
    r.tardeMin = tarde;
    return r;
}
