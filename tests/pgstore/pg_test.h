// Fixtures of the server-store tests: the cluster that ctest started (its settings file is
// named by VELKARO_PG_CLUSTER), a cluster of a test's own that it may stop and kill, and plain
// SQL as the cluster's superuser.
#pragma once

#include <libpq-fe.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "pgstore/server_client.h"

namespace pgtest {

// The settings a cluster started by scripts/pg-cluster.sh wrote to <dir>/cluster/env.
inline QHash<QString, QString> readEnv(const QString& clusterDir) {
    QHash<QString, QString> env;
    QFile f(clusterDir + QStringLiteral("/cluster/env"));
    if (!f.open(QIODevice::ReadOnly)) return env;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return env;
}

// The test role's connection to the test database, over the socket.
inline pgstore::ServerOptions optionsFrom(const QHash<QString, QString>& env) {
    pgstore::ServerOptions o;
    o.host = env.value(QStringLiteral("PGHOST"));
    o.port = env.value(QStringLiteral("PGPORT")).toInt();
    o.database = env.value(QStringLiteral("PGDATABASE"));
    o.user = env.value(QStringLiteral("PGUSER"));
    o.password = env.value(QStringLiteral("PGPASSWORD"));
    return o;
}

// Runs SQL as the superuser (or as `asUser` with its password), one statement or several
// separated by semicolons; returns the first value of the last result, or "ERROR: ...".
inline QString sql(const QHash<QString, QString>& env, const QString& statement,
                   const QString& database = QStringLiteral("postgres"),
                   const QString& asUser = {}, const QString& password = {}) {
    const QByteArray host = env.value("PGHOST").toUtf8(), port = env.value("PGPORT").toUtf8(),
                     db = database.toUtf8(),
                     user = (asUser.isEmpty() ? env.value("VELKARO_PG_ADMIN_USER") : asUser).toUtf8(),
                     pass = (asUser.isEmpty() ? env.value("VELKARO_PG_ADMIN_PASSWORD") : password)
                                .toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                            pass.constData(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    QString out;
    if (PQstatus(c) != CONNECTION_OK) {
        out = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(c));
    } else {
        PGresult* r = PQexec(c, statement.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_FATAL_ERROR)
            out = QStringLiteral("ERROR: ") + QString::fromUtf8(PQresultErrorMessage(r));
        else if (st == PGRES_TUPLES_OK && PQntuples(r) > 0)
            out = QString::fromUtf8(PQgetvalue(r, 0, 0));
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

// The cluster ctest started for the run (the pg_server fixture).
inline QString sharedClusterDir() {
    return qEnvironmentVariable("VELKARO_PG_CLUSTER");
}

// A cluster of the test's own, started by the project's script and stopped (and removed) when
// this is destroyed: for the tests that stop and kill their server.
class PrivateCluster {
public:
    explicit PrivateCluster(bool tls = false) {
        QStringList args{QStringLiteral("start"), dir_.path()};
        if (tls) args << QStringLiteral("--tls");
        ok_ = script(args);
        env_ = readEnv(dir_.path());
    }
    ~PrivateCluster() { script({QStringLiteral("stop"), dir_.path()}); }
    bool ok() const { return ok_ && !env_.isEmpty(); }
    const QHash<QString, QString>& env() const { return env_; }
    pgstore::ServerOptions options() const { return optionsFrom(env_); }
    QString folder() const { return env_.value(QStringLiteral("PGHOST")); }
    bool stop() { return script({QStringLiteral("stop-server"), dir_.path()}); }
    bool kill() { return script({QStringLiteral("kill"), dir_.path()}); }
    bool restart() { return script({QStringLiteral("restart"), dir_.path()}); }
    // Starts the kill and returns at once: the caller goes on while the server dies.
    void startKill(QProcess& p) {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"),
                {QStringLiteral(VELKARO_PG_SCRIPT), QStringLiteral("kill"), dir_.path()});
    }

private:
    static bool script(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral(VELKARO_PG_SCRIPT)} + args);
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QTemporaryDir dir_;
    bool ok_ = false;
    QHash<QString, QString> env_;
};

}  // namespace pgtest
