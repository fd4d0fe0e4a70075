// velkaro-setup: prepares this machine's installation once.
//
//  - writes the installation file velkaro.ini beside the application module (refuses to
//    replace it without --force), with a fresh fallback administrator password and sample PIN,
//    and the default fence centre;
//  - stores the company id in the user's local preferences;
//  - seeds the company in the project's store with what it lacks: three sample employees and
//    the general settings;
//  - with --server-host, points the installation at the company's database on a shared
//    server instead of the store file of this machine (--create-company makes the company's
//    role and database first, as the server's administrator). The role's password is read from
//    a file (or made afresh), written to the private installation file, and never shown.
// The secrets are printed once, here, and nowhere else; the file keeps the fallback password
// as its hash.

#include <sys/stat.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QTextStream>
#include <cstdio>

#include "claves.h"
#include "configuracion.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "instalacion.h"
#include "pgstore/company.h"
#include "pgstore/installation.h"
#include "pgstore/server_client.h"

namespace {

QTextStream& salida() {
    static QTextStream s(stdout);
    return s;
}
QTextStream& errores() {
    static QTextStream s(stderr);
    return s;
}

bool leerGrado(const QString& texto, double limite, double* valor) {
    bool ok = false;
    const double v = texto.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || v < -limite || v > limite) return false;
    *valor = v;
    return true;
}

// The demo company stands at its fence centre by a replayed position, so that it can punch on
// a machine without GPS; any other company uses the system's positioning. True on failure.
bool usarGrabacionDemo(const OpcionesSetup& o, Instalacion* inst) {
    if (o.empresaId != QLatin1String("demo")) return false;
    inst->fuenteNmea = escribirGrabacionDemo(o.rutaIni, QStringLiteral("demo.nmea"), o.lat, o.lng);
    if (!inst->fuenteNmea.isEmpty()) return false;
    errores() << "velkaro-setup: cannot write the demo position replay beside " << o.rutaIni
              << "\n";
    return true;
}

// The first line of a file, or of standard input for "-"; nothing when it cannot be read.
std::optional<QString> leerSecreto(const QString& ruta) {
    QFile f;
    const bool abierto = ruta == QLatin1String("-") ? f.open(stdin, QIODevice::ReadOnly)
                                                    : (f.setFileName(ruta), f.open(QIODevice::ReadOnly));
    if (!abierto) return std::nullopt;
    const QString linea = QString::fromUtf8(f.readLine()).trimmed();
    if (linea.isEmpty()) return std::nullopt;
    return linea;
}

// A password for a company's role: 32 hex digits from the system's cryptographic source.
QString contrasenaNueva() {
    QByteArray bytes;
    for (int i = 0; i < 16; ++i) bytes.append(char(QRandomGenerator::system()->bounded(256)));
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever set-up creates (folders, the installation file, the preferences, the store, the
    // replay) is the user's alone from its first byte, whatever umask the caller runs it with.
    ::umask(077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velkaro-setup"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Prepares the Velkaro installation on this machine: installation file, company id and a "
        "demo company whose console offers three sample employees."));
    p.addHelpOption();
    const QCommandLineOption ini(
        QStringLiteral("ini"),
        QStringLiteral("Installation file (default: data/velkaro.ini beside this program)."),
        QStringLiteral("path"));
    const QCommandLineOption empresa(QStringLiteral("empresa"),
                                     QStringLiteral("Company id (default: demo)."),
                                     QStringLiteral("id"), QStringLiteral("demo"));
    const QCommandLineOption nombre(QStringLiteral("nombre"),
                                    QStringLiteral("Company name (default: Velkaro Demo)."),
                                    QStringLiteral("text"), QStringLiteral("Velkaro Demo"));
    const QCommandLineOption lat(
        QStringLiteral("lat"),
        QStringLiteral("Latitude of the fence centre (default: the demo site, %1).").arg(kLatDemo),
        QStringLiteral("degrees"));
    const QCommandLineOption lng(
        QStringLiteral("lng"),
        QStringLiteral("Longitude of the fence centre (default: the demo site, %1).").arg(kLngDemo),
        QStringLiteral("degrees"));
    const QCommandLineOption forzar(
        QStringLiteral("force"),
        QStringLiteral("Replace an existing installation file (new secrets)."));
    const QCommandLineOption servidor(
        QStringLiteral("server-host"),
        QStringLiteral("Keep the company on this PostgreSQL server (host name, address, or the "
                       "folder of its Unix socket) rather than in a store file of this machine."),
        QStringLiteral("host"));
    const QCommandLineOption puerto(QStringLiteral("server-port"),
                                    QStringLiteral("Port of the server (default: 5432)."),
                                    QStringLiteral("port"), QStringLiteral("5432"));
    const QCommandLineOption usuario(
        QStringLiteral("server-user"),
        QStringLiteral("The company's role, also its database (default: velkaro_<company id>)."),
        QStringLiteral("role"));
    const QCommandLineOption clave(
        QStringLiteral("server-password-file"),
        QStringLiteral("File whose first line is the role's password (\"-\": standard input); "
                       "with --create-company, a new one is made when absent."),
        QStringLiteral("file"));
    const QCommandLineOption ca(
        QStringLiteral("server-ca"),
        QStringLiteral("PEM file of the certificate authority of the server's certificate: the "
                       "connection then uses TLS and checks the server."),
        QStringLiteral("file"));
    const QCommandLineOption crear(
        QStringLiteral("create-company"),
        QStringLiteral("Create the company's role and database on the server first (as the "
                       "administrator given by --admin-user and --admin-password-file)."));
    const QCommandLineOption admin(QStringLiteral("admin-user"),
                                   QStringLiteral("The server's administrator role."),
                                   QStringLiteral("role"), QStringLiteral("postgres"));
    const QCommandLineOption claveAdmin(
        QStringLiteral("admin-password-file"),
        QStringLiteral("File whose first line is the administrator's password (\"-\": standard "
                       "input)."),
        QStringLiteral("file"));
    p.addOptions({ini, empresa, nombre, lat, lng, forzar, servidor, puerto, usuario, clave, ca,
                  crear, admin, claveAdmin});
    p.process(app);

    OpcionesSetup o;
    o.rutaIni = p.isSet(ini) ? p.value(ini)
                             : QDir(QCoreApplication::applicationDirPath())
                                   .filePath(QStringLiteral("data/velkaro.ini"));
    o.empresaId = p.value(empresa);
    o.nombreEmpresa = p.value(nombre);
    o.forzar = p.isSet(forzar);
    if ((p.isSet(lat) && !leerGrado(p.value(lat), 90, &o.lat)) ||
        (p.isSet(lng) && !leerGrado(p.value(lng), 180, &o.lng))) {
        errores()
            << "velkaro-setup: --lat must be a number in [-90, 90] and --lng in [-180, 180]\n";
        return 2;
    }
    if (!empresaIdValida(o.empresaId)) {
        errores() << "velkaro-setup: the company id must not be empty, hold blanks at its ends or "
                     "a '/'\n";
        return 2;
    }

    if (QFileInfo::exists(o.rutaIni) && !o.forzar) {
        errores() << "velkaro-setup: " << o.rutaIni << " already exists; nothing changed. "
                  << "Use --force to replace it (new secrets).\n";
        return 1;
    }
    const QString rutaTienda = rutaTiendaProyecto(QStringLiteral(VELKARO_PROJECT_ID));
    if (rutaTienda.isEmpty()) {
        errores() << "velkaro-setup: the project id \"" VELKARO_PROJECT_ID "\" is not valid\n";
        return 1;
    }

    // The company's database on a shared server, when one is named.
    std::optional<pgstore::ServerOptions> enServidor;
    if (p.isSet(servidor)) {
        pgstore::ServerOptions s;
        bool ok = false;
        s.host = p.value(servidor).trimmed();
        s.port = p.value(puerto).toInt(&ok);
        if (s.host.isEmpty() || !ok || s.port <= 0 || s.port > 65535) {
            errores() << "velkaro-setup: --server-host needs a host and --server-port a port\n";
            return 2;
        }
        s.user = p.isSet(usuario) ? p.value(usuario) : pgstore::companyRoleName(o.empresaId);
        s.database = s.user;
        if (p.isSet(ca)) s.caFile = QFileInfo(p.value(ca)).absoluteFilePath();
        std::optional<QString> secreto;
        if (p.isSet(clave) && !(secreto = leerSecreto(p.value(clave)))) {
            errores() << "velkaro-setup: cannot read the password from " << p.value(clave) << "\n";
            return 2;
        }
        if (p.isSet(crear)) {
            pgstore::ServerOptions a = s;
            a.user = p.value(admin);
            const std::optional<QString> claveA =
                p.isSet(claveAdmin) ? leerSecreto(p.value(claveAdmin)) : std::nullopt;
            if (!claveA) {
                errores() << "velkaro-setup: --create-company needs --admin-password-file\n";
                return 2;
            }
            a.password = *claveA;
            s.password = secreto.value_or(contrasenaNueva());
            try {
                pgstore::createCompany(a, s.user, s.password);
            } catch (const docstore::Error& e) {
                errores() << "velkaro-setup: the company could not be created on the server: "
                          << e.message() << "\n";
                return 1;
            }
        } else if (!secreto) {
            errores() << "velkaro-setup: --server-host needs --server-password-file (or "
                         "--create-company)\n";
            return 2;
        } else {
            s.password = *secreto;
        }
        enServidor = s;
    }

    // Open the store first: nothing is written when the company cannot be seeded. Its folder
    // holds the records and the PIN hashes: the user's alone.
    std::unique_ptr<docstore::Store> tienda;
    std::unique_ptr<docstore::Client> cliente;
    try {
        if (enServidor) {
            cliente = std::make_unique<pgstore::ServerClient>(*enServidor);
        } else {
            if (!carpetaPrivada(QFileInfo(rutaTienda).absolutePath())) {
                errores() << "velkaro-setup: cannot create the folder of " << rutaTienda << "\n";
                return 1;
            }
            tienda = docstore::Store::open(rutaTienda);
            cliente = std::make_unique<docstore::LocalClient>(*tienda);
        }
    } catch (const docstore::Error& e) {
        errores() << "velkaro-setup: " << e.message() << "\n";
        return 1;
    }

    // The file keeps the fallback password as its hash; the clear one is shown once, below.
    const QString contrasenaRespaldo = secretoDeCuatroDigitos();
    Instalacion inst;
    inst.contrasenaRespaldo = hashClave(contrasenaRespaldo);
    inst.pinMuestra = secretoDeCuatroDigitos();
    const std::optional<Instalacion> anterior = Instalacion::leer(o.rutaIni);
    inst.latCentro = o.lat;
    inst.lngCentro = o.lng;

    // The company first: when it cannot be seeded, no installation file holds secrets that
    // were never shown, and a second run starts afresh.
    empresaIdActual = o.empresaId;
    bool conEmpleados = false;
    try {
        conEmpleados = QCoro::waitFor(sembrarEmpresa(*cliente, o.nombreEmpresa, o.lat, o.lng));
    } catch (const docstore::Error& e) {
        errores() << "velkaro-setup: the company could not be seeded: " << e.message() << "\n";
        return 1;
    }

    // A register that holds employees may hold the sample ones with the PIN of the file this
    // one replaces: that PIN stays, and no new one is printed.
    const bool pinAnterior = conEmpleados && anterior && !anterior->pinMuestra.isEmpty();
    if (pinAnterior) inst.pinMuestra = anterior->pinMuestra;

    QDir().mkpath(QFileInfo(o.rutaIni).absolutePath());
    if (usarGrabacionDemo(o, &inst)) return 1;

    // The file holds the secrets: it is the owner's alone from its first byte.
    if (!guardarInstalacion(inst, o.rutaIni, enServidor)) {
        errores() << "velkaro-setup: cannot write " << o.rutaIni << "\n";
        return 1;
    }
    Instalacion::actual() = inst;

    {
        QSettings prefs(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velkaro"),
                        QStringLiteral("velkaro"));
        carpetaPrivada(QFileInfo(prefs.fileName()).absolutePath());
        prefs.setValue(QStringLiteral("empresaId"), o.empresaId);
        prefs.sync();
        if (prefs.status() != QSettings::NoError) {
            errores() << "velkaro-setup: cannot write the local preferences\n";
            return 1;
        }
    }

    auto& out = salida();
    out << "Installation file: " << o.rutaIni << "\n"
        << "Store: "
        << (enServidor ? QStringLiteral("database %1 (role %1) on the server %2, port %3")
                             .arg(enServidor->database, enServidor->host)
                             .arg(enServidor->port)
                       : rutaTienda)
        << "\n"
        << "Company: " << o.empresaId << " (" << o.nombreEmpresa << "), fence centre " << o.lat
        << ", " << o.lng << ", radius 150 m\n\n"
        << (pinAnterior || conEmpleados ? "Keep this secret; it is shown only now:\n"
                                        : "Keep these secrets; they are shown only now:\n")
        << "  fallback administrator: user admin, password " << contrasenaRespaldo << "\n";
    if (pinAnterior) {
        out << "\nThe company already has employees; the sample employees keep their PIN.\n";
    } else if (conEmpleados) {
        out << "\nThe company already has employees.\n";
    } else {
        out << "  PIN of the sample employees: " << inst.pinMuestra << "\n\n"
            << "The company has no employees yet. Sign in as administrator: the console offers\n"
            << "to load three sample employees (0001, 0002, 0003) with that PIN.\n";
    }
    if (!inst.fuenteNmea.isEmpty())
        out << "Position: replayed from " << inst.fuenteNmea
            << " at the fence centre (punches are marked as a mocked position).\n";
    out.flush();
    return 0;
}
