#include "intentos.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <optional>

#include "ayudas.h"
#include "instalacion.h"

namespace {

// The file is INI text: one section per key (its name in hex, so any text is safe), with the
// tries since the last sign-in that passed and the time of the last one (ms since the epoch,
// UTC).
constexpr char kFallos[] = "fallos";
constexpr char kUltimo[] = "ultimo";

struct Cuenta {
    int fallos = 0;
    qint64 ultimo = 0;
};
using Cuentas = QMap<QByteArray, Cuenta>;

QByteArray seccion(const QString& clave) {
    return clave.toUtf8().toHex();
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

// The counts in the file; none when it exists and cannot be read. Lines that are not ours are
// skipped.
std::optional<Cuentas> leer(const QString& ruta) {
    const QFileInfo info(ruta);
    if (!info.exists()) return Cuentas();
    // Only a plain file: opening anything else (a FIFO) could block.
    if (!info.isFile()) return std::nullopt;
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    Cuentas cuentas;
    QByteArray actual;
    while (!f.atEnd()) {
        const QByteArray linea = f.readLine().trimmed();
        if (linea.startsWith('[') && linea.endsWith(']')) {
            actual = linea.mid(1, linea.size() - 2);
            continue;
        }
        const qsizetype igual = linea.indexOf('=');
        if (actual.isEmpty() || igual < 0) continue;
        const QByteArray nombre = linea.left(igual).trimmed();
        bool ok = false;
        const qint64 valor = linea.mid(igual + 1).trimmed().toLongLong(&ok);
        if (!ok) continue;
        if (nombre == kFallos)
            cuentas[actual].fallos = int(std::clamp<qint64>(valor, 0, 1 << 20));
        else if (nombre == kUltimo)
            cuentas[actual].ultimo = valor;
    }
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return cuentas;
}

// Replaces the file whole and makes it reach the disk; false when it did not.
bool escribir(const QString& ruta, const Cuentas& cuentas) {
    QByteArray texto;
    for (auto it = cuentas.cbegin(); it != cuentas.cend(); ++it) {
        texto += '[' + it.key() + "]\n";
        texto += QByteArray(kFallos) + '=' + QByteArray::number(it->fallos) + '\n';
        texto += QByteArray(kUltimo) + '=' + QByteArray::number(it->ultimo) + '\n';
    }
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(texto) != texto.size()) {
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) return false;
    QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Held while one process reads and rewrites the file, which takes a millisecond or two. A lock
// left by a process that died is taken over.
class Cerrojo {
public:
    explicit Cerrojo(const QString& ruta) : _cerrojo(ruta + QStringLiteral(".lock")) {
        // Tried again every few milliseconds, each process at its own moments: the lock's own
        // wait backs off in the same steps in every process, so terminals that press at once
        // would keep meeting each other until the time is up.
        QElapsedTimer reloj;
        reloj.start();
        while (!(_tomado = _cerrojo.tryLock(0)) && reloj.elapsed() < Intentos::kEsperaCerrojoMs) {
            if (_cerrojo.error() != QLockFile::LockFailedError) break;
            QThread::usleep(1000 + QRandomGenerator::global()->bounded(9000));
        }
    }
    bool tomado() const { return _tomado; }

private:
    QLockFile _cerrojo;
    bool _tomado = false;
};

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

Intentos::Turno Intentos::pedirTurno(const QString& clave, const QDateTime& ahora) const {
    Turno turno;
    if (!carpetaPrivada(QFileInfo(_ruta).absolutePath())) return turno;
    Cerrojo cerrojo(_ruta);
    if (!cerrojo.tomado()) return turno;
    std::optional<Cuentas> cuentas = leer(_ruta);
    if (!cuentas) return turno;
    Cuenta& cuenta = (*cuentas)[seccion(clave)];
    const qint64 ms = ahora.toMSecsSinceEpoch();
    // A last try in the future (the clock was set back) counts from now.
    const qint64 falta = std::min(cuenta.ultimo, ms) + esperaMs(cuenta.fallos) - ms;
    if (falta > 0) {
        turno.estado = Turno::Estado::Espera;
        turno.segundos = static_cast<int>((falta + 999) / 1000);
        return turno;
    }
    ++cuenta.fallos;
    cuenta.ultimo = ms;
    if (escribir(_ruta, *cuentas)) turno.estado = Turno::Estado::Pasa;
    return turno;
}

bool Intentos::exito(const QString& clave) const {
    if (!QFileInfo::exists(_ruta)) return true;
    Cerrojo cerrojo(_ruta);
    if (!cerrojo.tomado()) return false;
    std::optional<Cuentas> cuentas = leer(_ruta);
    if (!cuentas) return false;
    if (cuentas->remove(seccion(clave)) == 0) return true;
    return escribir(_ruta, *cuentas);
}
