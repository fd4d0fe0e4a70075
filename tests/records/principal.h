// Test entry: every records test runs in a time zone with daylight saving time, so that date
// stepping across the clock changes is exercised.
#pragma once

#include <QCoreApplication>
#include <QtTest>
#include <ctime>

#define VELKARO_TEST_MAIN(Clase)                              \
    int main(int argc, char** argv) {                         \
        qputenv("TZ", "America/Los_Angeles");                 \
        tzset();                                              \
        QCoreApplication app(argc, argv);                     \
        Clase prueba;                                         \
        return QTest::qExec(&prueba, argc, argv);             \
    }
