#include "configuracion.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

#include "docstore/async.h"
#include "nube.h"
#include "registros.h"

QString secretoDeCuatroDigitos() {
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                    QLatin1Char('0'));
}

bool empresaIdValida(const QString& id) {
    return !id.trimmed().isEmpty() && id == id.trimmed() && !id.contains(QLatin1Char('/'));
}

namespace {

QByteArray sentenciaNmea(const QByteArray& cuerpo) {
    quint8 suma = 0;
    for (const char c : cuerpo) suma ^= quint8(c);
    return '$' + cuerpo + '*' + QByteArray::number(suma, 16).rightJustified(2, '0').toUpper() +
           "\r\n";
}

// ddmm.mmmmmm,N (or dddmm.mmmmmm,E for a longitude).
QByteArray gradosNmea(double valor, int digitosGrados, char positivo, char negativo) {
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
        const QDateTime t = cuando.toUTC().addSecs(i);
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
    return f.commit() ? nombre : QString();
}

QString rutaTiendaProyecto(const QString& projectId) {
    static const QRegularExpression valido(QStringLiteral("^[a-z0-9][a-z0-9-]{0,62}$"));
    if (!valido.match(projectId).hasMatch()) return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velkaro/") + projectId + QStringLiteral(".store");
}

QList<Empleado> empleadosMuestra(const QString& pinMuestra) {
    struct Fila {
        const char* numero;
        const char* nombre;
        const char* turno;
        const char* cargo;
    };
    static const Fila filas[] = {
        {"0001", "Tomas Aguilar Ruiz", "1", "Operador"},
        {"0002", "Lucia Serrano Vega", "1", "Operadora"},
        {"0003", "Raul Ochoa Prieto", "2", "Operador"},
    };
    const QString hoy = fechaStr(Reloj::ahora());
    QList<Empleado> lista;
    for (const auto& f : filas) {
        Empleado e;
        e.numero = QString::fromLatin1(f.numero);
        e.nombre = QString::fromLatin1(f.nombre);
        e.pin = hashClave(pinMuestra);
        e.turno = QString::fromLatin1(f.turno);
        e.dias = {1, 2, 3, 4, 5};
        e.activo = true;
        e.fechaIngreso = hoy;
        e.cargo = QString::fromLatin1(f.cargo);
        lista.append(e);
    }
    return lista;
}

QCoro::Task<QStringList> sembrarEmpresa(docstore::Client& cliente, QString nombreEmpresa,
                                        double lat, double lng, QString pinMuestra) {
    Nube::usarCliente(&cliente);
    // Only what is missing is written: a company that already exists keeps its employees and
    // its settings.
    QStringList creados;
    const QList<Empleado> muestra = empleadosMuestra(pinMuestra);
    for (const Empleado& e : muestra) {
        const QString numero = e.numero;
        const std::optional<Empleado> existente = co_await Nube::buscarEmpleado(numero);
        if (existente) continue;
        co_await Nube::guardarEmpleado(e);
        creados.append(numero);
    }
    const QString rutaGeneral = Nube::configDoc(QStringLiteral("general"));
    const docstore::DocumentSnapshot general = co_await docstore::get(cliente, rutaGeneral);
    if (!general.exists) {
        ConfigVelk c;
        c.empresa = nombreEmpresa;
        c.lat = lat;
        c.lng = lng;
        c.radioMetros = 150;
        c.toleranciaMin = 5;
        c.loncheMaxMin = 60;
        co_await Nube::guardarConfig(c);
    }
    co_return creados;
}
