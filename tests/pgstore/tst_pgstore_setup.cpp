// An installation pointed at a shared server by velkaro-setup, and opened as the host opens
// it: the company's own role and database, the secret kept in the private installation file
// only, one company's terminals unable to reach another's.
#include <sys/stat.h>

#include <QProcess>
#include <QtTest>

#include "pg_test.h"
#include "pgstore/company.h"
#include "pgstore/installation.h"
#include "plugins/cloud_app.h"
#include "test_util.h"

using namespace docstore;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

Run setup(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELKARO_SETUP), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

int mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

class TestSetup : public QObject {
    Q_OBJECT
private:
    QHash<QString, QString> env_ = pgtest::readEnv(pgtest::sharedClusterDir());
    QTemporaryDir dir_;
    QProcessEnvironment home_ = QProcessEnvironment::systemEnvironment();

    QString writeSecret(const QString& name, const QString& secret) {
        QFile f(dir_.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(secret.toUtf8() + '\n');
        return f.fileName();
    }
    Run createCompany(const QString& empresa, const QString& ini) {
        return setup({"--ini", ini, "--empresa", empresa, "--server-host", env_.value("PGHOST"),
                      "--server-port", env_.value("PGPORT"), "--create-company", "--admin-user",
                      env_.value("VELKARO_PG_ADMIN_USER"), "--admin-password-file",
                      writeSecret("admin.pass", env_.value("VELKARO_PG_ADMIN_PASSWORD"))},
                     home_);
    }

private slots:
    void initTestCase() {
        QVERIFY(!env_.isEmpty());
        home_.insert("HOME", dir_.filePath("home"));
        home_.insert("XDG_DATA_HOME", dir_.filePath("data"));
        home_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    }

    void companyOnTheServer() {
        const QString ini = dir_.filePath("acme/velkaro.ini");
        const Run r = createCompany("acme_setup", ini);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString role = pgstore::companyRoleName("acme_setup");
        QCOMPARE(role, QStringLiteral("velkaro_acme_setup"));

        // The installation file names the server and is the user's alone; the role's password
        // is in it, stored on the server only as its scram verifier, and shown nowhere.
        QCOMPARE(mode(ini), 0600);
        const std::optional<pgstore::ServerOptions> o = pgstore::serverFromInstallation(ini);
        QVERIFY(o);
        QCOMPARE(o->user, role);
        QCOMPARE(o->database, role);
        QVERIFY(o->password.size() >= 32);
        QVERIFY(!r.out.contains(o->password) && !r.err.contains(o->password));
        QVERIFY(pgtest::sql(env_, "SELECT rolpassword FROM pg_authid WHERE rolname = '" + role + "'")
                    .startsWith("SCRAM-SHA-256$"));

        // The host opens the server the file names; the company's settings were seeded there.
        std::unique_ptr<plugins::OpenedStore> store = plugins::openProjectStore("velkaro-local", ini);
        const auto general =
            test::query(store->client(), Query{"empresas/acme_setup/config", {}, 0});
        QVERIFY2(general.value, general.error ? qPrintable(general.error->message()) : "timeout");
        QVERIFY(!general.value->docs.isEmpty());
        QCOMPARE(pgtest::sql(env_, "SELECT count(*) > 0 FROM velkaro.documents", role), "t");

        // Another company's role cannot even connect to this company's database.
        const QString other = pgstore::companyRoleName("otra");
        pgstore::ServerOptions admin = pgtest::optionsFrom(env_);
        admin.user = env_.value("VELKARO_PG_ADMIN_USER");
        admin.password = env_.value("VELKARO_PG_ADMIN_PASSWORD");
        pgstore::createCompany(admin, other, "otra-secret");
        QVERIFY(pgtest::sql(env_, "SELECT 1", other, other, "otra-secret") == "1");
        const QString refused = pgtest::sql(env_, "SELECT 1", role, other, "otra-secret");
        QVERIFY2(refused.contains("CONNECT"), qPrintable(refused));
        pgstore::ServerOptions wrong = *o;
        wrong.user = other;
        wrong.password = "otra-secret";
        pgstore::ServerClient intruder(wrong);
        const auto denied = test::get(intruder, "empresas/acme_setup/config/general");
        QCOMPARE(denied.code(), Error::Code::Unavailable);
    }

    // A file that names a server but not all of it is refused, naming what is missing; without
    // the section the store file serves, as before.
    void incompleteServerSection() {
        const QString ini = dir_.filePath("bad.ini");
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue("servidor/host", "localhost");
            s.setValue("servidor/usuario", "x");
        }
        try {
            plugins::openProjectStore("velkaro-local", ini);
            QFAIL("opened");
        } catch (const Error& e) {
            QCOMPARE(e.code(), Error::Code::InvalidArgument);
            QVERIFY2(e.message().contains("baseDatos"), qPrintable(e.message()));
        }
        QVERIFY(!pgstore::serverFromInstallation(dir_.filePath("none.ini")));
        std::unique_ptr<plugins::OpenedStore> local =
            plugins::openProjectStore("velkaro-local", dir_.filePath("none.ini"));
        QVERIFY(test::set(local->client(), "a/b", Map{{"n", 1}}).value);
        QVERIFY(QFile::exists(plugins::storePathForProject("velkaro-local")));
    }
};

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_pgstore_setup.moc"
