// The server store when its server fails: stopped, unreachable, killed during writes, refusing
// durability; TLS with the server's certificate checked; two writers of the same documents; a
// damaged document in the middle of a read in parts.
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include "clouddb/channel_client.h"
#include "engine/engine.h"
#include "pg_test.h"
#include "pgstore/installation.h"
#include "pgstore/server_client.h"
#include "plugins/cloud_app.h"
#include "plugins/cloud_database_plugin.h"
#include "plugins/names.h"
#include "test_util.h"

using namespace docstore;
using namespace docstore::test;
using pgstore::ServerClient;
using pgstore::ServerOptions;

namespace {
const QString kCol = QStringLiteral("empresas/e1/registros");
QString doc(const QString& id) {
    return kCol + QLatin1Char('/') + id;
}
}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
private:
    // A document "a", a watch of its collection and one of it, then the server stopped: each
    // watch is told Unavailable once.
    static void watchAndStop(Client& client, pgtest::PrivateCluster& cluster,
                             Recorder<QuerySnapshot>& q, Recorder<DocumentSnapshot>& d) {
        QVERIFY(test::set(client, doc("a"), Map{{"n", 1}}).value);
        q.sub = client.watchQuery(Query{kCol, {}, 0}, q.onValue(), q.onError());
        d.sub = client.watchDocument(doc("a"), d.onValue(), d.onError());
        QTRY_COMPARE(q.values.size(), 1);
        QTRY_COMPARE(d.values.size(), 1);
        QVERIFY(cluster.stop());
        QTRY_COMPARE(q.errors.size(), 1);
        QTRY_COMPARE(d.errors.size(), 1);
        QCOMPARE(q.errors[0].code(), Error::Code::Unavailable);
    }

private slots:
    // Stopped: operations fail with Unavailable within the limits, each watch is told once;
    // started again: the client reconnects by itself, every watch is delivered its state again,
    // and a write of another client made meanwhile is seen.
    void serverStoppedAndBack() {
        pgtest::PrivateCluster cluster;
        QVERIFY(cluster.ok());
        ServerOptions o = cluster.options();
        o.reconnectIntervalMs = 100;
        ServerClient client(o);
        Recorder<QuerySnapshot> q;
        Recorder<DocumentSnapshot> d;
        watchAndStop(client, cluster, q, d);
        if (QTest::currentTestFailed()) return;

        QElapsedTimer t;
        t.start();
        const Result<bool> w = test::set(client, doc("b"), Map{{"n", 2}});
        QVERIFY(w.error);
        QCOMPARE(w.code(), Error::Code::Unavailable);
        const Result<DocumentSnapshot> r = test::get(client, doc("a"));
        QCOMPARE(r.code(), Error::Code::Unavailable);
        QVERIFY2(t.elapsed() < o.connectTimeoutMs + o.operationTimeoutMs,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(!r.error->message().contains(o.password));
        QCOMPARE(q.errors.size(), 1);  // told once

        QVERIFY(cluster.restart());
        {
            ServerClient other(cluster.options());
            QVERIFY(test::set(other, doc("c"), Map{{"n", 3}}).value);
        }
        // Back: the state as it is now (with or before the other client's write).
        QTRY_VERIFY_WITH_TIMEOUT(
            q.values.size() >= 2 && ids(q.values.last()) == QStringList({"a", "c"}), 10000);
        QTRY_COMPARE(d.values.size(), 2);  // the same state, delivered again
        QVERIFY(identical(d.values[1], d.values[0]));
        const qsizetype seen = q.values.size();
        QVERIFY(test::set(client, doc("b"), Map{{"n", 2}}).value);
        QTRY_COMPARE(q.values.size(), seen + 1);
        QCOMPARE(ids(q.values.last()), QStringList({"a", "b", "c"}));
        QCOMPARE(q.errors.size(), 1);
    }

    // The same through the cloud-database channel, as the application watches: the failed
    // reads reach the watches, which go on and get the whole state once the server is back.
    void watchesThroughTheChannelResume() {
        pgtest::PrivateCluster cluster;
        QVERIFY(cluster.ok());
        QTemporaryDir dir;
        const QString ini = dir.filePath("velkaro.ini");
        ServerOptions o = cluster.options();
        o.reconnectIntervalMs = 100;
        QVERIFY(pgstore::writeServerSection(ini, o));
        engine::Engine e(engine::EngineProject{}, nullptr);
        plugins::registerCloudDatabasePlugin(e.registrarForPlugin(plugins::kCloudDatabasePlugin));
        plugins::cloudAppFor(&e)->store = plugins::openProjectStore("velkaro-local", ini);
        plugins::cloudAppFor(&e)->projectId = "velkaro-local";
        clouddb::ChannelClient client(e.messenger());
        Recorder<QuerySnapshot> q;
        Recorder<DocumentSnapshot> d;
        watchAndStop(client, cluster, q, d);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(test::add(client, kCol, Map{{"n", 2}}).code(), Error::Code::Unavailable);
        QVERIFY(cluster.restart());
        QTRY_COMPARE_WITH_TIMEOUT(q.values.size(), 2, 10000);  // the same state, again
        QCOMPARE(ids(q.values[1]), QStringList({"a"}));
        QTRY_COMPARE(d.values.size(), 2);
        QVERIFY(test::set(client, doc("b"), Map{{"n", 3}}).value);
        QTRY_COMPARE(q.values.size(), 3);
        QCOMPARE(ids(q.values[2]), QStringList({"a", "b"}));
    }

    // A server that takes the connection and never answers, and a port where nothing listens.
    void serverUnreachable() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ServerOptions o;
        o.host = QStringLiteral("127.0.0.1");
        o.port = silent.serverPort();
        o.database = o.user = QStringLiteral("nobody");
        o.password = QStringLiteral("secret-of-nobody");
        o.connectTimeoutMs = 500;
        o.operationTimeoutMs = 500;
        ServerClient client(o);
        QElapsedTimer t;
        t.start();
        Result<DocumentSnapshot> r;
        client.get(doc("a"), into(r), errorInto(r));
        QTRY_VERIFY_WITH_TIMEOUT(r.done(), 5000);
        QCOMPARE(r.code(), Error::Code::Unavailable);
        QVERIFY2(t.elapsed() < 2 * (o.connectTimeoutMs + o.operationTimeoutMs),
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY(!r.error->message().contains(o.password));

        silent.close();
        o.reconnectIntervalMs = 0;
        ServerClient refused(o);
        const Result<bool> w = test::set(refused, doc("a"), Map{{"n", 1}});
        QCOMPARE(w.code(), Error::Code::Unavailable);
        QVERIFY2(w.error->message().contains(QString::number(o.port)),
                 qPrintable(w.error->message()));
    }

    // The server killed (-9, the postmaster and its backends) again and again while writes go
    // on: every write that was acknowledged is there after the restarts.
    void acknowledgedWritesSurviveKills() {
        pgtest::PrivateCluster cluster;
        QVERIFY(cluster.ok());
        ServerOptions o = cluster.options();
        o.reconnectIntervalMs = 20;
        const int kills = qEnvironmentVariableIntValue("VELKARO_PG_KILLS") > 0
                              ? qEnvironmentVariableIntValue("VELKARO_PG_KILLS")
                              : 100;
        QSet<QString> acknowledged;
        int failed = 0, next = 0;
        ServerClient client(o);
        for (int k = 0; k < kills; ++k) {
            // Eight writes in flight at a time until the server is dead; then it comes back.
            int inFlight = 0;
            bool killing = false;
            QProcess kill;
            QElapsedTimer t;
            t.start();
            const int killAfterMs = 20 + QRandomGenerator::global()->bounded(100);
            const int failedBefore = failed;
            // Writes go on until the kill has ended or one of them has met the dead server.
            auto over = [&] {
                return (killing && kill.state() == QProcess::NotRunning) || failed > failedBefore;
            };
            while (!(killing && kill.state() == QProcess::NotRunning) || inFlight > 0) {
                while (!over() && inFlight < 8) {
                    const QString id = QStringLiteral("k%1").arg(next++, 6, 10, QLatin1Char('0'));
                    ++inFlight;
                    client.commit(
                        {{Write::Kind::Set, doc(id), Map{{"n", next}, {"t", Value::serverTimestamp()}}},
                         {Write::Kind::Set, doc(id + "-pair"), Map{{"n", next}}}},
                        [&acknowledged, &inFlight, id] {
                            acknowledged.insert(id);
                            --inFlight;
                        },
                        [&failed, &inFlight](const Error& e) {
                            QCOMPARE(e.code(), Error::Code::Unavailable);
                            ++failed;
                            --inFlight;
                        });
                }
                if (!killing && t.elapsed() >= killAfterMs) {
                    cluster.startKill(kill);
                    killing = true;
                }
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
            QCOMPARE(kill.exitCode(), 0);
            QVERIFY(cluster.restart());
        }
        QVERIFY(acknowledged.size() > kills);
        ServerClient reader(o);
        const Result<QuerySnapshot> all = test::query(reader, Query{kCol, {}, 0});
        QVERIFY(all.value);
        QSet<QString> present;
        for (const DocumentSnapshot& d : all.value->docs) present.insert(d.id);
        for (const QString& id : std::as_const(acknowledged)) {
            QVERIFY2(present.contains(id), qPrintable(id));
            QVERIFY2(present.contains(id + "-pair"), qPrintable(id));  // the batch whole
        }
        qInfo("%d kills, %lld writes acknowledged, %d failed with Unavailable", kills,
              qlonglong(acknowledged.size()), failed);
    }

    // A server that could lose acknowledged writes is refused at connect, naming the setting.
    void durabilityCheckedAtConnect() {
        pgtest::PrivateCluster cluster;
        QVERIFY(cluster.ok());
        QCOMPARE(pgtest::sql(cluster.env(), "ALTER SYSTEM SET fsync = off"), QString());
        pgtest::sql(cluster.env(), "SELECT pg_reload_conf()");
        QTRY_COMPARE(pgtest::sql(cluster.env(), "SHOW fsync"), QStringLiteral("off"));
        ServerClient client(cluster.options());
        const Result<bool> w = test::set(client, doc("a"), Map{{"n", 1}});
        QCOMPARE(w.code(), Error::Code::Unavailable);
        QVERIFY2(w.error->message().contains("fsync"), qPrintable(w.error->message()));

        // A role whose own default would not wait for the flush is served with it on (were it
        // left off, the check above would refuse it).
        pgtest::sql(cluster.env(), "ALTER SYSTEM RESET fsync");
        pgtest::sql(cluster.env(), "SELECT pg_reload_conf()");
        QTRY_COMPARE(pgtest::sql(cluster.env(), "SHOW fsync"), QStringLiteral("on"));
        QCOMPARE(pgtest::sql(cluster.env(), "ALTER ROLE " + cluster.options().user +
                                                " SET synchronous_commit = off"),
                 QString());
        ServerOptions o = cluster.options();
        o.reconnectIntervalMs = 0;
        ServerClient again(o);
        const Result<bool> ok = test::set(again, doc("a"), Map{{"n", 1}});
        QVERIFY2(ok.value, ok.error ? qPrintable(ok.error->message()) : "timeout");
    }

    // With a CA named, the connection is TLS and the server's certificate is checked: the
    // cluster's own CA is accepted, another one is refused.
    void tlsChecksTheServer() {
        const QHash<QString, QString> env = pgtest::readEnv(pgtest::sharedClusterDir());
        QVERIFY(!env.isEmpty());
        ServerOptions o = pgtest::optionsFrom(env);
        o.host = QStringLiteral("localhost");
        o.caFile = env.value("PGHOST") + QStringLiteral("/tls/ca.crt");
        {
            ServerClient client(o);
            QVERIFY(test::set(client, doc("tls"), Map{{"n", 1}}).value);
            QCOMPARE(pgtest::sql(env,
                                 // Over TCP: the other tests use the socket.
                                 "SELECT count(*) > 0 AND bool_and(s.ssl) FROM pg_stat_ssl s "
                                 "JOIN pg_stat_activity a USING (pid) WHERE "
                                 "a.application_name = 'velkaro' AND a.client_addr IS NOT NULL"),
                     QStringLiteral("t"));
        }
        QTemporaryDir other;
        const QString ca = other.filePath("other-ca.crt");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                  "-subj", "/CN=another CA", "-keyout", other.filePath("k.pem"),
                                  "-out", ca});
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
        o.caFile = ca;
        ServerClient refused(o);
        const Result<bool> w = test::set(refused, doc("tls"), Map{{"n", 2}});
        QCOMPARE(w.code(), Error::Code::Unavailable);
        QVERIFY2(w.error->message().contains("certificate"), qPrintable(w.error->message()));
    }

    // A document whose stored bytes do not decode ends a read in parts there, with the rows
    // after it still being fetched: the parts before it, then Corrupt naming it, and the
    // connection then serves the next reads with their own rows.
    void damagedDocumentEndsAReadInParts() {
        const QHash<QString, QString> env = pgtest::readEnv(pgtest::sharedClusterDir());
        ServerOptions o = pgtest::optionsFrom(env);
        o.queryPartRows = 2;
        ServerClient client(o);
        const QString col = QStringLiteral("empresas/dano/registros");
        QList<Write> writes;
        for (int i = 0; i < 200; ++i)
            writes.append({Write::Kind::Set, col + QStringLiteral("/d%1").arg(i, 3, 10, QLatin1Char('0')),
                           Map{{"i", i}}});
        QVERIFY(test::commit(client, writes).value);
        QCOMPARE(pgtest::sql(env,
                             QStringLiteral("UPDATE velkaro.documents SET data = '\\x00ff'::bytea "
                                            "WHERE collection = convert_to('%1', 'UTF8') AND "
                                            "id = convert_to('d010', 'UTF8')")
                                 .arg(col),
                             env.value("PGDATABASE")),
                 QString());

        const Parts r = test::queryInParts(client, Query{col, {}, 0});
        QVERIFY(r.error);
        QCOMPARE(r.error->code(), Error::Code::Corrupt);
        QVERIFY2(r.error->message().contains(col + "/d010"), qPrintable(r.error->message()));
        QCOMPARE(r.done, 0);
        QCOMPARE(r.ids().size(), 10);
        QCOMPARE(r.ids().last(), QStringLiteral("d009"));

        const Result<DocumentSnapshot> one = test::get(client, col + "/d150");
        QVERIFY(one.value);
        QCOMPARE(one.value->data.value("i"), Value(150));
        const Parts after = test::queryInParts(client, Query{col, {}, 0}.where("i", Op::GreaterOrEqual, 195));
        QVERIFY(!after.error);
        QCOMPARE(after.done, 1);
        QCOMPARE(after.ids(), QStringList({"d195", "d196", "d197", "d198", "d199"}));
    }

    // Two clients (two terminals) writing the same documents whole, and merging into them:
    // each document is always one writer's write, never a mix, in the store and in every
    // delivery of a watch.
    void laterWriteWinsWhole() {
        const QHash<QString, QString> env = pgtest::readEnv(pgtest::sharedClusterDir());
        ServerOptions o = pgtest::optionsFrom(env);
        ServerClient a(o), b(o), watcher(o);
        const QString col = QStringLiteral("empresas/mix/registros");
        Recorder<QuerySnapshot> w;
        w.sub = watcher.watchQuery(Query{col, {}, 0}, w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        auto whole = [](const QString& who, int round) {
            Map m;
            for (int f = 0; f < 12; ++f) m.insert(QStringLiteral("f%1").arg(f), who + QString::number(round));
            return m;
        };
        int pending = 0;
        for (int round = 0; round < 40; ++round) {
            for (auto [client, who] : {std::pair{&a, QStringLiteral("A")}, std::pair{&b, QStringLiteral("B")}}) {
                QList<Write> batch;
                for (int d = 0; d < 5; ++d)
                    batch.append({round % 3 == 2 ? Write::Kind::Merge : Write::Kind::Set,
                                  col + QStringLiteral("/d%1").arg(d), whole(who, round)});
                ++pending;
                client->commit(batch, [&pending] { --pending; },
                               [&pending](const Error&) { --pending; });
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(pending, 0, 30000);
        auto oneWriter = [](const DocumentSnapshot& d) {
            const Value first = d.data.value("f0");
            for (const auto& [k, v] : d.data)
                if (!(v == first)) return false;
            return true;
        };
        const Result<QuerySnapshot> end = test::query(a, Query{col, {}, 0});
        QCOMPARE(end.value->docs.size(), 5);
        for (const DocumentSnapshot& d : end.value->docs) QVERIFY2(oneWriter(d), qPrintable(Value(d.data).debugString()));
        QTRY_VERIFY(!w.values.isEmpty() && w.values.last().docs.size() == 5 &&
                    identical(w.values.last().docs[0], end.value->docs[0]));
        for (const QuerySnapshot& s : std::as_const(w.values))
            for (const DocumentSnapshot& d : s.docs) QVERIFY(oneWriter(d));
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_pgstore_faults.moc"
