// Server store benchmark, on a private PostgreSQL cluster started by scripts/pg-cluster.sh:
//   (a) Nube::registrosRango over one month (March 2025) of a company of 500,000 punches, through
//       the cloud-database channel as the application reads (engine messenger, plug-in, channel
//       client, the server store the installation file names), against the same selection read
//       with plain SQL over libpq on the same server in the same run (target: <= 1.5x);
//   (b) a punch written by another process to its delivery in this process's live query of
//       that day's punches (2,000), through the channel, on the server store and, as the
//       baseline, on the embedded store (which hears of another process's commit by a word
//       through a file beside the store, or at its next poll) (target: server median < 20 ms);
//   (c) with 1,000,000 punches, PostgreSQL's plan of the month's query as the store runs it;
//   (d) 50 terminals (each a client with its own connection) punching at once for a minute
//       while a console watches the day through the channel: punches per second, p50/p99 of
//       write and of delivery to the console, and every acknowledged punch in the store and in
//       the console's last result.
//   bench_pgstore [--runs N] [--skip-plan] [--terminals N] [--seconds S]
// The punches are loaded with COPY in the layout the store writes (checked by a read through
// the store afterwards), then vacuumed and analysed.
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "backend.h"
#include "codec.h"
#include "common/channel_stack.h"
#include "common/spin.h"
#include "common/summary.h"
#include "connection.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "nube.h"
#include "pgstore/installation.h"
#include "registros.h"

using namespace docstore;

namespace {

const QString kEmpresa = QStringLiteral("bench");
const QString kCol = QStringLiteral("empresas/bench/registros");
constexpr int kPerDay = 2000;  // 500 employees, four punches each
const QStringList kTipos{"entrada", "loncheSalida", "loncheRegreso", "salida"};

QHash<QString, QString> readEnv(const QString& dir) {
    QHash<QString, QString> env;
    QFile f(dir + "/cluster/env");
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (const qsizetype eq = line.indexOf('='); eq > 0)
                env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    return env;
}

bool script(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start("bash", QStringList{VELKARO_PG_SCRIPT} + args);
    return p.waitForFinished(300000) && p.exitCode() == 0;
}

PGconn* connect(const pgstore::ServerOptions& o) {
    const QByteArray host = o.host.toUtf8(), port = QByteArray::number(o.port),
                     db = o.database.toUtf8(), user = o.user.toUtf8(), pass = o.password.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(),
                            pass.constData(), nullptr};
    return PQconnectdbParams(keys, values, 0);
}

QString exec(PGconn* c, const QByteArray& sql) {
    PGresult* r = PQexec(c, sql.constData());
    QString out = PQresultStatus(r) == PGRES_FATAL_ERROR
                      ? QString::fromUtf8(PQresultErrorMessage(r))
                      : QString();
    PQclear(r);
    return out;
}

Map punch(const QDate& day, int i) {
    const QDateTime t = QDateTime(day, QTime(6, 0)).addSecs(i * 13);
    return Map{{"numero", QString::number(1000 + i / 4)},
               {"nombre", QStringLiteral("Empleado %1").arg(i / 4, 3, 10, QLatin1Char('0'))},
               {"tipo", kTipos[i % 4]},
               {"fecha", day.toString(Qt::ISODate)},
               {"fechaHora", Timestamp{t.toMSecsSinceEpoch() * 1000}},
               {"lat", 25.6866 + (i % 100) * 1e-6},
               {"lng", -100.3161},
               {"precision", 5.0},
               {"gpsFalso", false},
               {"sinFoto", true},
               {"fotoId", ""},
               {"corregido", false},
               {"tardeMin", i % 40 == 0 ? 7 : 0}};
}

QByteArray copyBytes(const QByteArray& b) {
    return "\\\\x" + b.toHex();
}

// The documents of `days` (2,000 punches each) and their index rows, by COPY, as the store
// writes them.
bool load(PGconn* c, const QList<QDate>& days) {
    const QByteArray col = copyBytes(kCol.toUtf8());
    for (int pass = 0; pass < 2; ++pass) {
        const char* sql = pass == 0 ? "COPY velkaro.documents (collection, id, data, update_time) FROM STDIN"
                                    : "COPY velkaro.field_index (collection, id, field, kind, num, raw) FROM STDIN";
        PGresult* r = PQexec(c, sql);
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!ok) return false;
        QByteArray buf;
        for (const QDate& day : days) {
            for (int i = 0; i < kPerDay; ++i) {
                const QByteArray id = copyBytes(
                    (day.toString("yyyyMMdd") + QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'))).toUtf8());
                const Map m = punch(day, i);
                if (pass == 0) {
                    buf += col + '\t' + id + '\t' + copyBytes(codec::encode(m)) + "\t0\n";
                    continue;
                }
                for (const auto& [field, v] : m) {
                    const int kind = detail::kindOf(v);
                    QByteArray num = "\\N", raw = "\\N";
                    if (kind == detail::KindString)
                        raw = copyBytes(v.toString().toUtf8());
                    else if (v.type() == Value::Type::Double)
                        num = pgstore::exactDecimal(v.toDouble());
                    else if (v.type() == Value::Type::Timestamp)
                        num = QByteArray::number(v.toTimestamp().micros);
                    else if (v.type() == Value::Type::Bool)
                        num = v.toBool() ? "1" : "0";
                    else
                        num = QByteArray::number(v.toInt());
                    buf += col + '\t' + id + '\t' + copyBytes(field.toUtf8()) + '\t' +
                           QByteArray::number(kind) + '\t' + num + '\t' + raw + '\n';
                }
            }
            if (PQputCopyData(c, buf.constData(), int(buf.size())) != 1) return false;
            buf.clear();
        }
        if (PQputCopyEnd(c, nullptr) != 1) return false;
        r = PQgetResult(c);
        const bool done = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!done) std::printf("COPY: %s\n", PQresultErrorMessage(r));
        PQclear(r);
        while ((r = PQgetResult(c))) PQclear(r);
        if (!done) return false;
    }
    // Vacuumed as well as analysed, as autovacuum leaves a server's tables: otherwise its vacuum
    // of the rows just loaded (millions of index rows) starts at some point of the
    // measurements, and the reads before it check every row's visibility in the table.
    return exec(c, "VACUUM (ANALYZE) velkaro.documents").isEmpty() &&
           exec(c, "VACUUM (ANALYZE) velkaro.field_index").isEmpty();
}

QList<QDate> workdays(QDate from, int n) {
    QList<QDate> out;
    for (QDate d = from; out.size() < n; d = d.addDays(1))
        if (d.dayOfWeek() <= 5) out.append(d);
    return out;
}

docstore::Query monthQuery() {
    return Query{kCol, {}, 0}
        .where("fecha", Op::GreaterOrEqual, "2025-03-01")
        .where("fecha", Op::LessOrEqual, "2025-03-31");
}

// Runs the store's statement of the month's query after `prefix`, results in `format`.
PGresult* runMonthQuery(PGconn* c, const QByteArray& prefix, int format) {
    const pgstore::detail::Statement s = pgstore::detail::queryStatement(monthQuery());
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const QByteArray& v : s.values) {
        values.push_back(v.constData());
        lengths.push_back(int(v.size()));
    }
    return PQexecParams(c, (prefix + s.sql).constData(), int(values.size()), nullptr,
                        values.data(), lengths.data(), s.formats.data(), format);
}

// The month's rows by the store's own statement over plain libpq: every row's id and data
// received, nothing decoded.
qint64 plainSql(PGconn* c, qint64* bytes) {
    PGresult* r = runMonthQuery(c, {}, 1);
    const qint64 rows = PQntuples(r);
    *bytes = 0;
    for (int i = 0; i < rows; ++i) *bytes += PQgetlength(r, i, 0) + PQgetlength(r, i, 1);
    PQclear(r);
    return rows;
}

void print(const char* label, const QList<double>& v, const char* unit) {
    const Summary s = summarize(v);
    std::printf("  %-58s %9.2f %9.2f %9.2f %s\n", label, s.min, s.median, s.max, unit);
}

double percentile(QList<double> v, double p) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min<qsizetype>(v.size() - 1, qsizetype(p * v.size()))];
}

// (d): `terminals` clients punching for `seconds` into one day, each write started as the last
// one was acknowledged (after a pause of up to 20 ms), a console watching that day through the
// channel. True when nothing acknowledged is missing.
bool load50(const pgstore::ServerOptions& o, const QString& ini, int terminals, int seconds) {
    const QString day = QStringLiteral("2025-06-02");
    ChannelStack console(plugins::openProjectStore("bench", ini));
    QHash<QString, qint64> started;  // id -> start (µs since the epoch)
    QList<double> writes, deliveries;
    QSet<QString> acknowledged, delivered;
    int failed = 0;
    QuerySnapshot last;
    Subscription sub = console.client->watchQuery(
        Query{kCol, {}, 0}.where("fecha", Op::Equal, day),
        [&](QuerySnapshot s) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
            for (const DocumentSnapshot& d : s.docs)
                if (!delivered.contains(d.id) && started.contains(d.id)) {
                    delivered.insert(d.id);
                    deliveries << (now - started.value(d.id)) / 1000.0;
                }
            last = std::move(s);
        },
        [](const Error& e) { std::printf("console: %s\n", qPrintable(e.message())); });
    std::vector<std::unique_ptr<pgstore::ServerClient>> clients;
    for (int i = 0; i < terminals; ++i) clients.push_back(std::make_unique<pgstore::ServerClient>(o));
    QElapsedTimer run;
    run.start();
    std::function<void(int, int)> punchNext = [&](int terminal, int k) {
        if (run.elapsed() >= seconds * 1000) return;
        const QString id = QStringLiteral("t%1n%2").arg(terminal, 2, 10, QLatin1Char('0')).arg(k);
        Map m = punch(QDate(2025, 6, 2), terminal * 4 + k % 4);
        m.insert("fechaHora", Value::serverTimestamp());
        started.insert(id, QDateTime::currentMSecsSinceEpoch() * 1000);
        QElapsedTimer t;
        t.start();
        clients[terminal]->set(
            kCol + '/' + id, m, false,
            [&, terminal, k, id, t] {
                writes << t.nsecsElapsed() / 1e6;
                acknowledged.insert(id);
                QTimer::singleShot(QRandomGenerator::global()->bounded(20), [&, terminal, k] {
                    punchNext(terminal, k + 1);
                });
            },
            [&, terminal, k](const Error&) {
                ++failed;
                QTimer::singleShot(20, [&, terminal, k] { punchNext(terminal, k + 1); });
            });
    };
    for (int i = 0; i < terminals; ++i) punchNext(i, 0);
    spinUntil([&] { return run.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
    const double elapsed = run.elapsed() / 1000.0;
    spinUntil([&] { return delivered.size() >= acknowledged.size(); }, 30000);
    clients.clear();

    QSet<QString> inConsole;
    for (const DocumentSnapshot& d : last.docs) inConsole.insert(d.id);
    QSet<QString> stored;
    bool read = false;
    console.client->getQuery(
        Query{kCol, {}, 0}.where("fecha", Op::Equal, day),
        [&](QuerySnapshot s) {
            for (const DocumentSnapshot& d : s.docs) stored.insert(d.id);
            read = true;
        },
        nullptr);
    spinUntil([&] { return read; });
    int missing = 0, notShown = 0;
    for (const QString& id : std::as_const(acknowledged)) {
        if (!stored.contains(id)) ++missing;
        if (!inConsole.contains(id)) ++notShown;
    }
    std::printf("(d) %d terminals punching for %.0f s, a console watching the day: %lld punches "
                "acknowledged (%.0f per second), %d failed, %d missing from the store, %d from "
                "the console's last result\n",
                terminals, elapsed, qlonglong(acknowledged.size()), acknowledged.size() / elapsed,
                failed, missing, notShown);
    std::printf("  %-58s %9s %9s %9s\n", "", "p50", "p99", "max");
    std::printf("  %-58s %9.2f %9.2f %9.2f ms\n", "write -> acknowledged", percentile(writes, 0.5),
                percentile(writes, 0.99), percentile(writes, 1.0));
    std::printf("  %-58s %9.2f %9.2f %9.2f ms\n", "write -> in the console's live day",
                percentile(deliveries, 0.5), percentile(deliveries, 0.99),
                percentile(deliveries, 1.0));
    return missing == 0 && notShown == 0 && read;
}

// (b), the writing process: `count` new punches of the watched day, one every 40 ms, each
// holding the time its write started (µs since the epoch).
int writer(const QString& where, int count) {
    std::unique_ptr<Store> store;
    std::unique_ptr<Client> client;
    if (where.endsWith(".ini")) {
        client = std::make_unique<pgstore::ServerClient>(*pgstore::serverFromInstallation(where));
    } else {
        store = Store::open(where);
        client = std::make_unique<LocalClient>(*store);
    }
    spinFor(500);
    int done = 0;
    QList<double> commits;
    for (int k = 0; k < count; ++k) {
        Map m = punch(QDate(2025, 3, 12), k);
        m.insert("enviado", Timestamp{QDateTime::currentMSecsSinceEpoch() * 1000});
        QElapsedTimer t;
        t.start();
        client->set(
            kCol + QStringLiteral("/nuevo%1").arg(k), m, false,
            [&done, &commits, t] {
                ++done;
                commits << t.nsecsElapsed() / 1e6;
            },
            [](const Error& e) { std::printf("writer: %s\n", qPrintable(e.message())); });
        spinFor(40);
    }
    const bool ok = spinUntil([&] { return done == count; });
    print("  the writing process: write -> acknowledged", commits, "ms");
    return ok ? 0 : 1;
}

// (b), the watching process: the live query of the day through `client`; the time from each
// new punch's write to its first delivery.
QList<double> watchDeliveries(Client& client, const QString& writerArg, int count) {
    QList<double> out;
    QSet<QString> seen;
    bool first = false;
    Subscription sub = client.watchQuery(
        Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-12"),
        [&](QuerySnapshot s) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
            first = true;
            for (const DocumentSnapshot& d : s.docs) {
                const Value sent = d.data.value("enviado");
                if (sent.type() != Value::Type::Timestamp || seen.contains(d.id)) continue;
                seen.insert(d.id);
                out.append((now - sent.toTimestamp().micros) / 1000.0);
            }
        },
        [](const Error& e) { std::printf("watch: %s\n", qPrintable(e.message())); });
    spinUntil([&] { return first; });
    QProcess w;
    w.setProcessChannelMode(QProcess::ForwardedChannels);
    w.start(QCoreApplication::applicationFilePath(),
            {"--writer", writerArg, QString::number(count)});
    spinUntil([&] { return w.state() == QProcess::NotRunning; }, 120000);
    spinUntil([&] { return out.size() >= count; }, 2000);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // A zone named, as the launcher names one when TZ is unset: otherwise the C library reads
    // /etc/localtime again for every punch converted to local time, which the application
    // never does.
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--writer") return writer(args[2], args[3].toInt());
    int runs = 7;
    if (const qsizetype at = args.indexOf("--runs"); at >= 0 && at + 1 < args.size())
        runs = args[at + 1].toInt();
    const bool plan = !args.contains("--skip-plan");
    int terminals = 50, seconds = 60;
    if (const qsizetype at = args.indexOf("--terminals"); at >= 0 && at + 1 < args.size())
        terminals = args[at + 1].toInt();
    if (const qsizetype at = args.indexOf("--seconds"); at >= 0 && at + 1 < args.size())
        seconds = args[at + 1].toInt();

    QTemporaryDir dir(QDir::tempPath() + "/bench_pgstore-XXXXXX");
    if (!script({"start", dir.path()})) return 2;
    struct Stop {
        QString d;
        ~Stop() { script({"stop", d}); }
    } stop{dir.path()};
    const QHash<QString, QString> env = readEnv(dir.path());
    pgstore::ServerOptions o;
    o.host = env.value("PGHOST");
    o.port = env.value("PGPORT").toInt();
    o.database = env.value("PGDATABASE");
    o.user = env.value("PGUSER");
    o.password = env.value("PGPASSWORD");
    const QString ini = dir.filePath("velkaro.ini");
    pgstore::writeServerSection(ini, o);  // in a private folder
    {
        pgstore::ServerClient make(o);  // makes the schema at its first connection
        bool ok = false;
        make.get(kCol + "/x", [&](DocumentSnapshot) { ok = true; }, nullptr);
        if (!spinUntil([&] { return ok; })) return 2;
    }
    PGconn* c = connect(o);
    QElapsedTimer t;
    t.start();
    // 250 workdays from 2025-01-01: 500,000 punches, March 2025 whole among them.
    auto serverLog = [&dir] {
        QFile log(dir.filePath("cluster/server.log"));
        if (log.open(QIODevice::ReadOnly)) std::printf("%s\n", log.readAll().right(3000).constData());
    };
    if (!load(c, workdays(QDate(2025, 1, 1), 250))) {
        serverLog();
        return 1;
    }
    std::printf("loaded 500,000 punches in %.1f s\n", t.elapsed() / 1000.0);

    empresaIdActual = kEmpresa;
    bool all = true;
    {
        ChannelStack stack(plugins::openProjectStore("bench", ini));
        Nube::usarCliente(stack.client.get());
        auto month = [] {
            return QCoro::waitFor(Nube::registrosRango(QDateTime(QDate(2025, 3, 1), QTime(0, 0)),
                                                       QDateTime(QDate(2025, 3, 31), QTime(0, 0))));
        };
        pgstore::ServerClient direct(o);
        const qsizetype n = month().size();  // once first: the server's pages are then resident
        QList<double> channel, sql, straight;
        qint64 rows = 0, bytes = 0;
        for (int i = 0; i < runs; ++i) {
            t.start();
            month();
            channel << t.nsecsElapsed() / 1e6;
            Nube::usarCliente(&direct);
            t.start();
            month();
            straight << t.nsecsElapsed() / 1e6;
            Nube::usarCliente(stack.client.get());
            t.start();
            rows = plainSql(c, &bytes);
            sql << t.nsecsElapsed() / 1e6;
        }
        Nube::usarCliente(nullptr);
        std::printf("(a) one month (2025-03): %lld punches (SQL %lld rows, %.1f MB), %d runs\n",
                    qlonglong(n), rows, bytes / 1e6, runs);
        std::printf("  %-58s %9s %9s %9s\n", "", "min", "median", "max");
        print("Nube::registrosRango through the channel, server store", channel, "ms");
        print("Nube::registrosRango on the server store, no channel", straight, "ms");
        print("plain SQL over libpq (the store's statement, raw rows)", sql, "ms");
        const double ratio = summarize(channel).median / summarize(sql).median;
        const bool ok = n == rows && ratio <= 1.5;
        std::printf("  %-58s %9.2f  %s (target <= 1.5)\n", "channel / plain SQL (medians)", ratio,
                    ok ? "PASS" : "FAIL");
        all &= ok;
    }

    {
        const int count = 60;
        ChannelStack server(plugins::openProjectStore("bench", ini));
        const QList<double> onServer = watchDeliveries(*server.client, ini, count);
        // The baseline: the same day in a store file, written by another process.
        const QString file = dir.filePath("baseline.store");
        {
            std::unique_ptr<Store> s = Store::open(file);
            LocalClient lc(*s);
            int left = kPerDay;
            for (int i = 0; i < kPerDay; ++i)
                lc.set(kCol + QStringLiteral("/d%1").arg(i), punch(QDate(2025, 3, 12), i), false,
                       [&left] { --left; }, nullptr);
            spinUntil([&] { return left == 0; }, 60000);
        }
        ChannelStack embedded(file);
        const QList<double> onFile = watchDeliveries(*embedded.client, file, count);
        std::printf("(b) another process's punch to this one's live query of the day (%d punches), "
                    "%lld and %lld deliveries\n",
                    kPerDay, qlonglong(onServer.size()), qlonglong(onFile.size()));
        std::printf("  %-58s %9s %9s %9s\n", "", "min", "median", "max");
        print("server store (LISTEN/NOTIFY), through the channel", onServer, "ms");
        print("embedded store (its change word), through the channel", onFile, "ms");
        const bool ok = onServer.size() == count && summarize(onServer).median < 20;
        std::printf("  %-58s %s\n", "server median < 20 ms", ok ? "PASS" : "FAIL");
        all &= ok;
    }

    if (terminals > 0 && seconds > 0) all &= load50(o, ini, terminals, seconds);

    if (plan) {
        t.start();
        if (!load(c, workdays(QDate(2023, 1, 2), 250))) return 1;  // 1,000,000 in all
        std::printf("(c) loaded 500,000 more punches in %.1f s; the month's query over 1,000,000:\n",
                    t.elapsed() / 1000.0);
        PGresult* r = runMonthQuery(c, "EXPLAIN (ANALYZE, BUFFERS) ", 0);
        std::printf("  %s\n", pgstore::detail::queryStatement(monthQuery()).sql.constData());
        for (int i = 0; i < PQntuples(r); ++i) std::printf("    %s\n", PQgetvalue(r, i, 0));
        PQclear(r);
    }
    PQfinish(c);
    return all ? 0 : 1;
}
