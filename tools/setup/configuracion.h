// The steps of the set-up of an installation.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "docstore/client.h"
#include "registros.h"

// The demo site used when no fence centre is given: the centre of Tijuana, Baja California.
inline constexpr double kLatDemo = 32.5149;
inline constexpr double kLngDemo = -117.0382;

struct OpcionesSetup {
    QString rutaIni;  // the installation file, beside the module
    QString empresaId = QStringLiteral("demo");
    QString nombreEmpresa = QStringLiteral("Velkaro Demo");
    double lat = kLatDemo;
    double lng = kLngDemo;
    bool forzar = false;
};

// A four-digit secret from the system's cryptographic source.
QString secretoDeCuatroDigitos();

// Whether a company id can name the company document.
bool empresaIdValida(const QString& id);

// A short NMEA replay (RMC and GGA sentences, one fix a second, `segundos` fixes) standing at
// (lat, lng), recorded at `cuando` (UTC): the demo's position source on a machine without a
// GPS receiver. Its positions reach the punches as mocked.
QByteArray grabacionNmeaDemo(double lat, double lng, const QDateTime& cuando, int segundos = 10);

// Writes the demo replay as `nombre` beside the installation file `rutaIni` and returns the
// value of `fuenteNmea` that selects it (the name, relative to that file); empty when the
// file cannot be written.
QString escribirGrabacionDemo(const QString& rutaIni, const QString& nombre, double lat,
                              double lng);

// The store file of a project: <user data folder>/velkaro/<projectId>.store; empty when the
// project id is not [a-z0-9][a-z0-9-]{0,62}.
QString rutaTiendaProyecto(const QString& projectId);

// The three sample employees, numbers "0001", "0002" and "0003", with the PIN's hash.
QList<Empleado> empleadosMuestra(const QString& pinMuestra);

// Seeds the company `empresaIdActual` through the store client with what it lacks: the sample
// employees and the general settings; nothing that exists is overwritten. Returns the numbers
// of the employees it created. Throws docstore::Error on failure.
QCoro::Task<QStringList> sembrarEmpresa(docstore::Client& cliente, QString nombreEmpresa,
                                        double lat, double lng, QString pinMuestra);
