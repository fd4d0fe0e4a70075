// Test entry shared by every test program. Each runs
//  - in a time zone with daylight saving time, so that date stepping across the clock changes
//    is exercised;
//  - with its own configuration, data and runtime folders, set before Qt reads them first, so
//    no test sees the user's preferences or store;
//  - offscreen unless a platform is given; with a QApplication where the program links Qt
//    Widgets, else a QCoreApplication.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>
#include <optional>

#include "registros.h"

#ifdef QT_WIDGETS_LIB
#include <QApplication>
using AplicacionDePrueba = QApplication;
#else
using AplicacionDePrueba = QCoreApplication;
#endif

inline void prepararProcesoDePrueba(const QTemporaryDir& carpetas) {
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    qputenv("XDG_CONFIG_HOME", carpetas.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", carpetas.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", carpetas.path().toLocal8Bit());
    QFile::setPermissions(carpetas.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

#define VELKARO_TEST_MAIN(Clase)                  \
    int main(int argc, char** argv) {             \
        QTemporaryDir carpetas;                   \
        prepararProcesoDePrueba(carpetas);        \
        AplicacionDePrueba app(argc, argv);       \
        Clase prueba;                             \
        return QTest::qExec(&prueba, argc, argv); \
    }

// A punch as the readers would build it, for the rules that fold punches.
inline Registro punch(const QString& numero, const QString& fecha, const QString& tipo,
                      std::optional<QDateTime> t, int tarde = 0) {
    Registro r;
    r.numero = numero;
    r.fecha = fecha;
    r.tipo = tipo;
    if (t) r.momento = Instante::de(*t);
    r.tardeMin = tarde;
    return r;
}
