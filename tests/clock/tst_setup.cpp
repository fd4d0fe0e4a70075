// velkaro-setup, run as a program: installation file once, preference, seeded company.
#include <sys/stat.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "almacen_prueba.h"
#include "claves.h"
#include "pantallas.h"
#include "principal.h"
#include "instalacion.h"

namespace {

struct Resultado {
    int codigo = -1;
    QString salida;
    QString errores;
};

// Set-up run as a program; with `umaskDelHijo`, under that umask and with its configuration
// and data folders in `casa` (its ~/.config and ~/.local/share).
Resultado correr(const QStringList& argumentos, std::optional<mode_t> umaskDelHijo = {},
                 const QString& casa = QString()) {
    QProcess p;
    if (umaskDelHijo) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), casa + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), casa + QStringLiteral("/.local/share"));
        p.setProcessEnvironment(env);
        const mode_t m = *umaskDelHijo;
        p.setChildProcessModifier([m] { ::umask(m); });
    }
    p.start(QStringLiteral(VELKARO_SETUP), argumentos);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The fallback password as set-up printed it.
QString contrasenaImpresa(const QString& salida) {
    return QRegularExpression(QStringLiteral("user admin, password (\\S+)"))
        .match(salida)
        .captured(1);
}

int modo(const QString& ruta) {
    struct stat st {};
    return ::stat(QFile::encodeName(ruta).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

class TstSetup : public QObject {
    Q_OBJECT
private slots:
    void unaVezYSiembra() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("data/velkaro.ini"));
        const Resultado r =
            correr({QStringLiteral("--ini"), ini, QStringLiteral("--lat"), QStringLiteral("19.43"),
                    QStringLiteral("--lng"), QStringLiteral("-99.13")});
        QVERIFY2(r.codigo == 0, qPrintable(r.errores));
        const auto inst = Instalacion::leer(ini);
        QVERIFY(inst);
        const QRegularExpression cuatro(QStringLiteral("^[0-9]{4}$"));
        QVERIFY(cuatro.match(inst->pinMuestra).hasMatch());
        // The fallback password is printed once and kept only as its hash.
        const QString contrasena = contrasenaImpresa(r.salida);
        QVERIFY(cuatro.match(contrasena).hasMatch());
        QVERIFY(inst->contrasenaRespaldo.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(claveCoincide(inst->contrasenaRespaldo, contrasena));
        QCOMPARE(inst->latCentro, 19.43);
        QCOMPARE(inst->lngCentro, -99.13);
        // The file with the secrets is the owner's alone.
        QCOMPARE(QFile::permissions(ini) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The PIN is printed, with the way to the sample employees that will get it.
        QVERIFY(
            r.salida.contains(QStringLiteral("PIN of the sample employees: ") + inst->pinMuestra));
        QVERIFY(r.salida.contains(QStringLiteral("(0001, 0002, 0003)")));
        QCOMPARE(abrirPreferencias()->value(QLatin1String(pref::empresaId)).toString(),
                 QStringLiteral("demo"));

        // The company in the project's store.
        const QString ruta = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/velkaro/") + QStringLiteral(VELKARO_PROJECT_ID) +
                             QStringLiteral(".store");
        // The store, its folder and the folder of the preferences are the user's alone.
        QCOMPARE(modo(ruta), 0600);
        QCOMPARE(modo(QFileInfo(ruta).absolutePath()), 0700);
        QCOMPARE(modo(QFileInfo(abrirPreferencias()->fileName()).absolutePath()), 0700);
        auto store = docstore::Store::open(ruta);
        docstore::LocalClient cliente(*store);
        Nube::usarCliente(&cliente);
        empresaIdActual = QStringLiteral("demo");
        // The register stays empty, so that the console offers the sample employees.
        QVERIFY(QCoro::waitFor(docstore::getQuery(cliente, docstore::Query{Nube::col(QStringLiteral("empleados")), {}, 0}))
                    .docs.isEmpty());
        const QString rutaGeneral = Nube::configDoc(QStringLiteral("general"));
        const auto general = QCoro::waitFor(docstore::get(cliente, rutaGeneral));
        QVERIFY(general.exists);
        QCOMPARE(general.data.value(QStringLiteral("empresa")).toString(),
                 QStringLiteral("Velkaro Demo"));
        QCOMPARE(general.data.value(QStringLiteral("lat")).toDouble(), 19.43);
        QCOMPARE(general.data.value(QStringLiteral("radioMetros")).toDouble(), 150.0);
        QCOMPARE(general.data.value(QStringLiteral("toleranciaMin")).toInt(), 5);
        QCOMPARE(general.data.value(QStringLiteral("loncheMaxMin")).toInt(), 60);
        Nube::usarCliente(nullptr);

        // A second run changes nothing without --force.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray antes = f.readAll();
        f.close();
        const Resultado otra = correr({QStringLiteral("--ini"), ini});
        QCOMPARE(otra.codigo, 1);
        QVERIFY(otra.errores.contains(QStringLiteral("--force")));
        QVERIFY(!otra.salida.contains(QStringLiteral("PIN")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), antes);
        f.close();

        // The sample employees loaded, with the PIN of the file.
        Empleado cargado;
        cargado.numero = QStringLiteral("0001");
        cargado.nombre = QStringLiteral("Tomas Aguilar Ruiz");
        cargado.pin = hashClave(inst->pinMuestra);
        Nube::usarCliente(&cliente);
        QCoro::waitFor(Nube::guardarEmpleado(cargado));
        Nube::usarCliente(nullptr);

        // With --force: a new file with the demo site when no centre is given, private also
        // when the file it replaces was not.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const Resultado forzada = correr({QStringLiteral("--ini"), ini, QStringLiteral("--force")});
        QVERIFY2(forzada.codigo == 0, qPrintable(forzada.errores));
        const auto nueva = Instalacion::leer(ini);
        QVERIFY(nueva);
        QCOMPARE(modo(ini), 0600);
        QCOMPARE(nueva->latCentro, 32.5149);
        QCOMPARE(nueva->lngCentro, -117.0382);
        // A new fallback password, printed; the old one no longer opens.
        const QString otraContrasena = contrasenaImpresa(forzada.salida);
        QVERIFY(claveCoincide(nueva->contrasenaRespaldo, otraContrasena));
        if (otraContrasena != contrasena)
            QVERIFY(!claveCoincide(nueva->contrasenaRespaldo, contrasena));
        // The company already exists: its employees and settings are not overwritten, and no
        // PIN is printed that none of them has; the file keeps theirs.
        QVERIFY2(forzada.salida.contains(QStringLiteral("keep their PIN")), qPrintable(forzada.salida));
        QVERIFY2(!forzada.salida.contains(QStringLiteral("PIN of")), qPrintable(forzada.salida));
        QCOMPARE(nueva->pinMuestra, inst->pinMuestra);
        // Nothing is left beside the file but the demo company's position replay.
        QCOMPARE(QDir(QFileInfo(ini).absolutePath()).entryList(QDir::Files),
                 (QStringList{QStringLiteral("demo.nmea"), QStringLiteral("velkaro.ini")}));
        Nube::usarCliente(&cliente);
        const auto primero = QCoro::waitFor(Nube::buscarEmpleado(QStringLiteral("0001")));
        QVERIFY(primero);
        QVERIFY(claveCoincide(primero->pin, inst->pinMuestra));
        const auto g = QCoro::waitFor(docstore::get(cliente, rutaGeneral));
        QCOMPARE(g.data.value(QStringLiteral("lat")).toDouble(), 19.43);
        Nube::usarCliente(nullptr);
    }

    // Forced again over a register that is still empty: the new PIN is the one the offer will
    // give, so it is printed and kept.
    void forzadaSinEmpleados() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velkaro.ini"));
        QCOMPARE(correr({QStringLiteral("--ini"), ini, QStringLiteral("--empresa"),
                         QStringLiteral("vacia")})
                     .codigo,
                 0);
        const Resultado forzada = correr({QStringLiteral("--ini"), ini, QStringLiteral("--empresa"),
                                          QStringLiteral("vacia"), QStringLiteral("--force")});
        QCOMPARE(forzada.codigo, 0);
        const auto inst = Instalacion::leer(ini);
        QVERIFY(inst);
        QVERIFY2(forzada.salida.contains(QStringLiteral("PIN of the sample employees: ") +
                                         inst->pinMuestra),
                 qPrintable(forzada.salida));
    }

    // Under the loosest umask, what set-up creates is the user's alone: the folders 0700 (also
    // the shared ones it had to make on the way), the files 0600. A shared folder that the user
    // already had keeps its permissions.
    void sinDependerDelUmask_data() {
        QTest::addColumn<bool>("configYaEstaba");
        QTest::newRow("casa vacia") << false;
        QTest::newRow("con ~/.config") << true;
    }
    void sinDependerDelUmask() {
        QFETCH(bool, configYaEstaba);
        QTemporaryDir dir;
        const QString casa = dir.filePath(QStringLiteral("casa"));
        QVERIFY(QDir().mkpath(casa));
        if (configYaEstaba) {
            QVERIFY(QDir().mkpath(casa + QStringLiteral("/.config")));
            QVERIFY(QFile::setPermissions(casa + QStringLiteral("/.config"),
                                          QFileDevice::Permissions(0x7755)));
        }
        const QString ini = dir.filePath(QStringLiteral("instalacion/data/velkaro.ini"));
        const Resultado r = correr({QStringLiteral("--ini"), ini}, 0, casa);
        QVERIFY2(r.codigo == 0, qPrintable(r.errores));
        const QString tienda = casa + QStringLiteral("/.local/share/velkaro/") +
                               QStringLiteral(VELKARO_PROJECT_ID) + QStringLiteral(".store");
        const QList<QPair<QString, int>> esperados = {
            {casa + QStringLiteral("/.config"), configYaEstaba ? 0755 : 0700},
            {casa + QStringLiteral("/.config/velkaro"), 0700},
            {casa + QStringLiteral("/.config/velkaro/velkaro.conf"), 0600},
            {casa + QStringLiteral("/.local"), 0700},
            {casa + QStringLiteral("/.local/share"), 0700},
            {casa + QStringLiteral("/.local/share/velkaro"), 0700},
            {tienda, 0600},
            {dir.filePath(QStringLiteral("instalacion")), 0700},
            {dir.filePath(QStringLiteral("instalacion/data")), 0700},
            {ini, 0600},
            {dir.filePath(QStringLiteral("instalacion/data/demo.nmea")), 0600},
        };
        for (const auto& [ruta, esperado] : esperados)
            QVERIFY2(modo(ruta) == esperado,
                     qPrintable(QStringLiteral("%1: %2").arg(ruta).arg(modo(ruta), 0, 8)));
        // Nothing else in the store's folder is open to others (its journal, its lock).
        for (const QFileInfo& f : QDir(QFileInfo(tienda).absolutePath()).entryInfoList(QDir::Files))
            QVERIFY2((modo(f.absoluteFilePath()) & 077) == 0, qPrintable(f.fileName()));
    }

    void argumentosInvalidos_data() {
        QTest::addColumn<QStringList>("argumentos");
        QTest::newRow("latitud") << QStringList{QStringLiteral("--lat"), QStringLiteral("norte")};
        QTest::newRow("fuera de rango")
            << QStringList{QStringLiteral("--lng"), QStringLiteral("200")};
        QTest::newRow("empresa con barra")
            << QStringList{QStringLiteral("--empresa"), QStringLiteral("a/b")};
    }
    void argumentosInvalidos() {
        QFETCH(QStringList, argumentos);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("velkaro.ini"));
        const Resultado r = correr(QStringList{QStringLiteral("--ini"), ini} + argumentos);
        QCOMPARE(r.codigo, 2);
        QVERIFY(!QFile::exists(ini));
    }
};

VELKARO_TEST_MAIN(TstSetup)
#include "tst_setup.moc"
