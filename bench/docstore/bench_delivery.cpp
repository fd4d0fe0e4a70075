// Delivery benchmark: a live query of one day of 2,000 punches, and one punch of that day
// changed; the time from starting the write to the watch's delivery of the new result, with the
// write's own time to its commit as baseline. Three ways: on the store directly, through the
// cloud-database channel as the application watches (engine messenger, plug-in, channel
// client), and written by another process through its own channel as a second terminal's
// clock does, to a watch through the channel here.
//   bench_delivery [--rounds N] [--dir DIR]   (the store file goes in a temporary folder in DIR)
//   bench_delivery --writer FILE              (the writing process; started by the benchmark)
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "common/channel_stack.h"
#include "common/spin.h"
#include "common/summary.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "engine.h"

using namespace docstore;

namespace {

const QString kCol = QStringLiteral("empresas/bench/registros");
constexpr int kPerDay = 2000;
constexpr int kDays = 20;
constexpr int kWatchedDay = 9;  // 2025-03-12
const QString kDay = QDate(2025, 3, 3).addDays(kWatchedDay).toString(Qt::ISODate);

struct Series {
    QList<double> v;
};

// One clock for both processes, in ms.
double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

QString punchPath(int which) {
    return kCol + QStringLiteral("/d%1n%2")
                      .arg(kWatchedDay, 2, 10, QLatin1Char('0'))
                      .arg(which, 4, 10, QLatin1Char('0'));
}

// Changes a punch's minutes late (and marks it corrected), and reports when the write started
// and when it was committed.
using Writer = std::function<void(const QString& path, int tardeMin)>;
using Written = std::function<std::optional<std::pair<double, double>>()>;

void correct(Client& client, const QString& path, int tardeMin, double* committedAt) {
    client.update(
        path, Map{{"tardeMin", tardeMin}, {"corregido", true}},
        [committedAt] { *committedAt = nowMs(); }, nullptr);
}

// The other process: one write per line read ("path tardeMin"), through the channel as the
// application writes, then "<start> <commit>" (ms of the shared clock) on a line of its own.
int writer(const QString& file) {
    ChannelStack stack(file);
    QTextStream in(stdin), out(stdout);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList p = line.split(QLatin1Char(' '));
        if (p.size() != 2) return 2;
        const double start = nowMs();
        double committedAt = -1;
        correct(*stack.client, p[0], p[1].toInt(), &committedAt);
        if (!spinUntil([&] { return committedAt >= 0; }, 20000)) return 1;
        out << QString::number(start, 'f', 4) << ' ' << QString::number(committedAt, 'f', 4)
            << Qt::endl;
    }
    return 0;
}

void build(const QString& file) {
    auto e = detail::Engine::open(file, StoreOptions{});
    // The watched field has its index from the first day, as in a store the application has
    // used.
    e->query(Query{kCol, {}, 0}.where("fecha", Op::Equal, QString()));
    const QStringList tipos{"entrada", "loncheSalida", "loncheRegreso", "salida"};
    const QDate first(2025, 3, 3);
    for (int day = 0; day < kDays; ++day) {
        const QDate date = first.addDays(day);
        e->begin();
        for (int i = 0; i < kPerDay; ++i) {
            const QDateTime t = QDateTime(date, QTime(6, 0)).addSecs(i * 13);
            e->put(
                detail::DocPath{kCol, QStringLiteral("d%1n%2")
                                          .arg(day, 2, 10, QLatin1Char('0'))
                                          .arg(i, 4, 10, QLatin1Char('0'))},
                Map{{"numero", QString::number(1000 + i / 4)},
                    {"nombre", QStringLiteral("Empleado %1").arg(i / 4, 3, 10, QLatin1Char('0'))},
                    {"tipo", tipos[i % 4]},
                    {"fecha", date.toString(Qt::ISODate)},
                    {"fechaHora", Timestamp{t.toMSecsSinceEpoch() * 1000}},
                    {"lat", 25.6866},
                    {"lng", -100.3161},
                    {"precision", 5.0},
                    {"gpsFalso", false},
                    {"sinFoto", true},
                    {"fotoId", ""},
                    {"corregido", false},
                    {"tardeMin", 0}},
                detail::nowMicros());
        }
        e->commit();
    }
}

struct Outcome {
    Series delivery, commit;
    bool ok = true;
};

// Changes one punch of the watched day per round (a correction of its minutes late, to `mark`
// plus the round, a value no punch holds yet) through `write`, and times the delivery, on
// `client`'s watch, of a result holding it. At the end the result delivered must equal a fresh
// read.
Outcome measure(Client& client, int rounds, int mark, const Writer& write, const Written& written) {
    Outcome out;
    const Query q = Query{kCol, {}, 0}.where("fecha", Op::Equal, kDay);
    QuerySnapshot last;
    int deliveries = 0;
    double deliveredAt = -1;
    Subscription sub = client.watchQuery(
        q,
        [&](QuerySnapshot s) {
            last = std::move(s);
            ++deliveries;
            deliveredAt = nowMs();
        },
        [](const Error& e) { std::printf("watch error: %s\n", qPrintable(e.message())); });
    if (!spinUntil([&] { return deliveries > 0; }) || last.docs.size() != kPerDay) {
        std::printf("the first delivery did not come or is not the whole day\n");
        out.ok = false;
        return out;
    }
    for (int i = 1; i <= rounds; ++i) {
        const int which = (i * 7919) % kPerDay;
        const QString path = punchPath(which);
        auto holds = [&] {
            return last.docs.size() == kPerDay && last.docs[which].path == path &&
                   last.docs[which].data.value("tardeMin") == Value(mark + i);
        };
        write(path, mark + i);
        std::optional<std::pair<double, double>> times;
        if (!spinUntil([&] {
                if (!times) times = written();
                return holds() && times;
            })) {
            std::printf("delivery %d did not arrive\n", i);
            out.ok = false;
            return out;
        }
        out.delivery.v.append(deliveredAt - times->first);
        out.commit.v.append(times->second - times->first);
        // Some room between rounds, as between two punches, which come at random moments.
        spinFor(5 + int(QRandomGenerator::global()->bounded(100)));
    }
    QuerySnapshot fresh;
    bool read = false;
    client.getQuery(
        q,
        [&](QuerySnapshot s) {
            fresh = std::move(s);
            read = true;
        },
        nullptr);
    spinUntil([&] { return read; });
    bool same = read && fresh.docs.size() == last.docs.size();
    for (qsizetype k = 0; same && k < fresh.docs.size(); ++k)
        same = fresh.docs[k].path == last.docs[k].path && fresh.docs[k].data == last.docs[k].data;
    if (!same) std::printf("the delivered result differs from a fresh read\n");
    out.ok &= same;
    return out;
}

// Writes on `client` itself, in this process.
Outcome measureHere(Client& client, int rounds, int mark) {
    double start = 0, committedAt = -1;
    return measure(
        client, rounds, mark,
        [&](const QString& path, int tardeMin) {
            committedAt = -1;
            start = nowMs();
            correct(client, path, tardeMin, &committedAt);
        },
        [&]() -> std::optional<std::pair<double, double>> {
            if (committedAt < 0) return std::nullopt;
            return std::pair{start, committedAt};
        });
}

void print(const char* label, const Series& s) {
    const Summary r = summarize(s.v);
    std::printf("  %-52s %8.2f %8.2f %8.2f ms\n", label, r.min, r.median, r.max);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 60;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf("--writer"); at >= 0 && at + 1 < args.size())
        return writer(args[at + 1]);
    if (const qsizetype at = args.indexOf("--rounds"); at >= 0 && at + 1 < args.size())
        rounds = args[at + 1].toInt();
    QString in = QDir::tempPath();
    if (const qsizetype at = args.indexOf("--dir"); at >= 0 && at + 1 < args.size())
        in = args[at + 1];
    QTemporaryDir dir(in + "/bench_delivery-XXXXXX");
    if (!dir.isValid() || rounds < 1) return 2;
    const QString file = dir.filePath("delivery.store");
    build(file);
    std::printf(
        "live query of one day: %d punches of %d; one punch changed, %d rounds each; store in %s\n",
        kPerDay, kPerDay * kDays, rounds, qPrintable(in));

    Outcome direct, channel, other;
    {
        std::unique_ptr<Store> store = Store::open(file);
        LocalClient client(*store);
        direct = measureHere(client, rounds, 1000);
    }
    {
        ChannelStack stack(file);
        channel = measureHere(*stack.client, rounds, 100000);
    }
    {
        ChannelStack stack(file);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), file});
        if (!child.waitForStarted(10000)) {
            std::printf("the writing process did not start\n");
            return 1;
        }
        other = measure(
            *stack.client, rounds, 200000,
            [&](const QString& path, int tardeMin) {
                child.write((path + QLatin1Char(' ') + QString::number(tardeMin) + '\n').toUtf8());
            },
            [&]() -> std::optional<std::pair<double, double>> {
                if (!child.canReadLine()) return std::nullopt;
                const QList<QByteArray> p = child.readLine().trimmed().split(' ');
                if (p.size() != 2) return std::nullopt;
                return std::pair{p[0].toDouble(), p[1].toDouble()};
            });
        child.closeWriteChannel();
        child.waitForFinished(10000);
    }
    if (!direct.ok || !channel.ok || !other.ok) return 1;
    std::printf("  %-52s %8s %8s %8s\n", "", "min", "median", "max");
    print("direct: write -> delivery", direct.delivery);
    print("direct: write -> commit (baseline)", direct.commit);
    print("through the channel: write -> delivery", channel.delivery);
    print("through the channel: write -> commit (baseline)", channel.commit);
    print("another process: write -> delivery here", other.delivery);
    print("another process: write -> its commit (baseline)", other.commit);
    const double median = summarize(channel.delivery.v).median;
    std::printf("  %-52s %8.2f\n", "channel / direct, delivery (medians)",
                median / summarize(direct.delivery.v).median);
    const Summary across = summarize(other.delivery.v);
    std::printf("  %-52s %8.2f\n", "another process / channel, delivery (medians)",
                across.median / median);
    const bool ok = median < 10.0;
    std::printf("  %-52s %s  (%.2f ms)\n", "through the channel, delivery median < 10 ms",
                ok ? "PASS" : "FAIL", median);
    const bool okAcross = across.median < 10.0 && across.max < 20.0;
    std::printf("  %-52s %s  (%.2f / %.2f ms)\n",
                "another process, delivery median < 10 ms, max < 20 ms", okAcross ? "PASS" : "FAIL",
                across.median, across.max);
    return ok && okAcross ? 0 : 1;
}
