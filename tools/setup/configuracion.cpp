/*
 * Builds the pieces an installation needs: secrets, the settings file, a simulated GPS recording,
 * the path of the store and the company's first settings. The file helpers report failure through
 * an empty string or false, while the seeding coroutine lets store errors reach its caller. Files
 * are written under a temporary name and put in place only once complete, so a failed write leaves
 * the previous one as it was. Seeding goes through Nube, which has to be given the client before
 * its other calls.
 */
#include "configuracion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

#include "docstore/async.h"
#include "nube.h"
#include "pgstore/installation.h"
#include "registros.h"

// The bound is exclusive, so the range is 0 to 9999, padded with zeros: 42 becomes "0042". It has
// to stay text to keep those zeros.
QString secretoDeCuatroDigitos() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                    QLatin1Char('0'));
}

bool guardarInstalacion(const Instalacion& inst, const QString& ruta,
                        const std::optional<pgstore::ServerOptions>& servidor) {
    QString temporal;
    for (int intento = 0; intento < 100 && temporal.isEmpty(); ++intento) {
        // The temporary file sits in the same folder as the target because rename() cannot move a
        // file across file systems.
        const QString nombre = ruta + QStringLiteral(".nuevo-") +
                               QString::number(QRandomGenerator::system()->generate(), 16);
        // O_EXCL makes the call fail if the name is taken, so an existing file or link is never
        // opened. Only that failure leads to another random name; any other ends the attempt.
        const int fd = ::open(QFile::encodeName(nombre).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            temporal = nombre;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (temporal.isEmpty()) return false;
    // The settings are written into the private file (whose permissions they keep), then it
    // takes the place of the old one, whatever the old one's permissions were.
    const bool escrito =
        inst.guardar(temporal) && (!servidor || pgstore::writeServerSection(temporal, *servidor)) &&
        ::rename(QFile::encodeName(temporal).constData(), QFile::encodeName(ruta).constData()) == 0;
    // After a successful rename the temporary name is gone, so there is something to remove only
    // on failure.
    if (!escrito) QFile::remove(temporal);
    return escrito;
}

bool empresaIdValida(const QString& id) {
    // The comparison with the trimmed text rejects " acme", and the slash is refused because it
    // separates the parts of a document path.
    return !id.trimmed().isEmpty() && id == id.trimmed() && !id.contains(QLatin1Char('/'));
}

namespace {

// The checksum is the XOR of the bytes between '$' and '*', as two capital hex digits: "AB" gives
// 0x41 ^ 0x42 = 3, so "$AB*03".
QByteArray sentenciaNmea(const QByteArray& cuerpo) {
    quint8 suma = 0;
    for (const char c : cuerpo) suma ^= quint8(c);
    return '$' + cuerpo + '*' + QByteArray::number(suma, 16).rightJustified(2, '0').toUpper() +
           "\r\n";
}

// ddmm.mmmmmm,N (or dddmm.mmmmmm,E for a longitude).
QByteArray gradosNmea(double valor, int digitosGrados, char positivo, char negativo) {
    // The sign is carried by the letter alone. For example, 32.5149 becomes "3230.894000,N" and
    // -117.0382 becomes "11702.292000,W", with the minutes padded to two whole digits.
    const double a = std::fabs(valor);
    const int grados = int(a);
    return QByteArray::number(grados).rightJustified(digitosGrados, '0') +
           QByteArray::number((a - grados) * 60, 'f', 6).rightJustified(9, '0') + ',' +
           (valor < 0 ? negativo : positivo);
}

}  // namespace

QByteArray grabacionNmeaDemo(double lat, double lng, const QDateTime& cuando, int segundos) {
    const QByteArray posicion = gradosNmea(lat, 2, 'N', 'S') + ',' + gradosNmea(lng, 3, 'E', 'W');
    QByteArray nmea;
    for (int i = 0; i < segundos; ++i) {
        // Date and time both come from the advanced instant, so a recording that crosses midnight
        // changes its date too.
        const QDateTime t = cuando.toUTC().addSecs(i);
        // Cutting to nine characters leaves hundredths of a second, as in "120000.50".
        const QByteArray hora = t.toString(QStringLiteral("HHmmss.zzz")).left(9).toLatin1();
        const QByteArray fecha = t.toString(QStringLiteral("ddMMyy")).toLatin1();
        nmea += sentenciaNmea("GPRMC," + hora + ",A," + posicion + ",0.0,0.0," + fecha + ",,,A");
        nmea += sentenciaNmea("GPGGA," + hora + ',' + posicion + ",1,08,1.0,20.0,M,0.0,M,,");
    }
    return nmea;
}

QString escribirGrabacionDemo(const QString& rutaIni, const QString& nombre, double lat,
                              double lng) {
    QSaveFile f(QFileInfo(rutaIni).absoluteDir().filePath(nombre));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(grabacionNmeaDemo(lat, lng, QDateTime::currentDateTimeUtc()));
    // A failed write also makes commit() fail, so this one check covers both.
    return f.commit() ? nombre : QString();
}

QString rutaTiendaProyecto(const QString& projectId) {
    // Without slashes, dots or an empty id, the name always stays a single file inside the velkaro
    // folder.
    static const QRegularExpression valido(QStringLiteral("^[a-z0-9][a-z0-9-]{0,62}$"));
    if (!valido.match(projectId).hasMatch()) return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velkaro/") + projectId + QStringLiteral(".store");
}

// The client is held by reference and must outlive the task; the name is taken by value so that it
// survives the suspensions.
QCoro::Task<bool> sembrarEmpresa(docstore::Client& cliente, QString nombreEmpresa, double lat,
                                 double lng) {
    Nube::usarCliente(&cliente);
    QCoro::Task<bool> lectura = Nube::hayEmpleados();
    const bool conEmpleados = co_await lectura;
    // Only what is missing is written: a company that already exists keeps its settings.
    const QString rutaGeneral = Nube::configDoc(QStringLiteral("general"));
    QCoro::Task<docstore::DocumentSnapshot> lecturaGeneral = docstore::get(cliente, rutaGeneral);
    const docstore::DocumentSnapshot general = co_await lecturaGeneral;
    if (!general.exists) {
        // Fields not assigned here keep the defaults of ConfigVelk.
        ConfigVelk c;
        c.empresa = nombreEmpresa;
        c.lat = lat;
        c.lng = lng;
        c.radioMetros = 150;
        c.toleranciaMin = 5;
        c.loncheMaxMin = 60;
        QCoro::Task<> escritura = Nube::guardarConfig(c);
        co_await escritura;
    }
    co_return conEmpleados;
}
