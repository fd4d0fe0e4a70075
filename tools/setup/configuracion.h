// The steps of the set-up of an installation.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "docstore/client.h"
#include "instalacion.h"
#include "pgstore/server_client.h"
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

// Writes the installation file `ruta` whole: into a new file beside it that is the user's
// alone (0600) before its first byte, which then replaces `ruta` in one step. With `servidor`,
// the file names that server (and holds its password). False when the disk refused it; `ruta`
// is then as it was.
bool guardarInstalacion(const Instalacion& inst, const QString& ruta,
                        const std::optional<pgstore::ServerOptions>& servidor = std::nullopt);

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

// Seeds the company `empresaIdActual` through the store client with its general settings when
// it has none; nothing that exists is overwritten. The employee register is left to the
// console's sample-data offer. Returns whether the register already holds any employee.
// Throws docstore::Error on failure.
QCoro::Task<bool> sembrarEmpresa(docstore::Client& cliente, QString nombreEmpresa, double lat,
                                 double lng);
