/*
 * Counts failed tries per key in an ini file and makes the wait grow with them. `fallo` records a
 * miss and its time, `esperaSegundos` works out from both what is left to wait, and `exito` erases
 * the key's group. The state lives in the file, so it survives a restart.
 */
#include "intentos.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

#include "ayudas.h"
#include "instalacion.h"
#include "reloj.h"

namespace {

// Keys of the file: one group per key, its misses and the time of the last one (ms since the
// epoch, UTC).
constexpr char kFallos[] = "fallos";
constexpr char kUltimo[] = "ultimo";

QString grupo(const QString& clave) {
    // Any text is safe as a group name once it is hex.
    return QString::fromLatin1(clave.toUtf8().toHex());
}

qint64 esperaMs(int fallos) {
    if (fallos < Intentos::kLibres) return 0;
    // Each miss past the free ones doubles the wait: three past gives eight times the first.
    // Capping the shift at 20 keeps it in range however high the count, before the maximum
    // applies.
    const int dobles = std::min(fallos - Intentos::kLibres, 20);
    const qint64 segundos =
        std::min<qint64>(qint64(Intentos::kPrimeraEsperaSeg) << dobles, Intentos::kEsperaMaximaSeg);
    return segundos * 1000;
}

}  // namespace

Intentos::Intentos(QString ruta) : _ruta(std::move(ruta)) {}

Intentos Intentos::deLaInstalacion() {
    return Intentos(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                    QStringLiteral("/velkaro/intentos.ini"));
}

QString Intentos::claveEmpleado(const QString& numero) {
    return QStringLiteral("empleado:") + idSeguro(numero);
}

QString Intentos::claveAdmin(const QString& usuario) {
    // Case and outer spaces are dropped, so "Ana " and "ana" share one count.
    return QStringLiteral("admin:") + usuario.trimmed().toLower();
}

int Intentos::esperaSegundos(const QString& clave) const {
    if (!QFileInfo::exists(_ruta)) return 0;
    QSettings f(_ruta, QSettings::IniFormat);
    f.beginGroup(grupo(clave));
    const int fallos = f.value(QLatin1String(kFallos), 0).toInt();
    const qint64 ultimo = f.value(QLatin1String(kUltimo), 0).toLongLong();
    const qint64 ahora = Reloj::ahora().toMSecsSinceEpoch();
    // A last miss in the future (the clock was set back) counts from now.
    const qint64 desde = std::min(ultimo, ahora);
    const qint64 falta = desde + esperaMs(fallos) - ahora;
    // Rounded up: 1 ms left still reports 1 second, and 0 means no wait.
    return falta <= 0 ? 0 : static_cast<int>((falta + 999) / 1000);
}

bool Intentos::fallo(const QString& clave) {
    carpetaPrivada(QFileInfo(_ruta).absolutePath());
    if (!QFileInfo::exists(_ruta)) {
        QFile nuevo(_ruta);
        if (!nuevo.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
        // Permissions are narrowed while the file is still empty, before QSettings writes to it.
        nuevo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QSettings f(_ruta, QSettings::IniFormat);
    f.beginGroup(grupo(clave));
    f.setValue(QLatin1String(kFallos), f.value(QLatin1String(kFallos), 0).toInt() + 1);
    f.setValue(QLatin1String(kUltimo), Reloj::ahora().toMSecsSinceEpoch());
    f.endGroup();
    // QSettings may delay writing; syncing first lets the status tell whether the miss was stored.
    f.sync();
    return f.status() == QSettings::NoError;
}

void Intentos::exito(const QString& clave) {
    if (!QFileInfo::exists(_ruta)) return;
    QSettings f(_ruta, QSettings::IniFormat);
    f.remove(grupo(clave));
    f.sync();
}
