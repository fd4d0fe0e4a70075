// Delivery benchmark: a live query of one day of 2,000 punches, and one punch of that day
// changed; the time from starting the write to the watch's delivery of the new result, on the
// store directly and through the cloud-database channel as the application watches (engine
// messenger, plug-in, channel client), with the write's own time to its commit as baseline.
//   bench_delivery [--rounds N] [--dir DIR]   (the store file goes in a temporary folder in DIR)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "common/summary.h"
#include "common/channel_stack.h"
#include "common/spin.h"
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
// plus the round, a value no punch holds yet) and times
// the delivery of a result holding it. At the end the result delivered must equal a fresh read.
Outcome measure(Client& client, int rounds, int mark) {
    Outcome out;
    const Query q = Query{kCol, {}, 0}.where("fecha", Op::Equal, kDay);
    QuerySnapshot last;
    int deliveries = 0;
    QElapsedTimer t;
    double deliveredAt = -1;
    Subscription sub = client.watchQuery(
        q,
        [&](QuerySnapshot s) {
            last = std::move(s);
            ++deliveries;
            deliveredAt = t.isValid() ? t.nsecsElapsed() / 1e6 : -1;
        },
        [](const Error& e) { std::printf("watch error: %s\n", qPrintable(e.message())); });
    if (!spinUntil([&] { return deliveries > 0; }) || last.docs.size() != kPerDay) {
        std::printf("the first delivery did not come or is not the whole day\n");
        out.ok = false;
        return out;
    }
    for (int i = 1; i <= rounds; ++i) {
        const int which = (i * 7919) % kPerDay;
        const QString path = kCol + QStringLiteral("/d%1n%2")
                                        .arg(kWatchedDay, 2, 10, QLatin1Char('0'))
                                        .arg(which, 4, 10, QLatin1Char('0'));
        auto holds = [&] {
            return last.docs.size() == kPerDay && last.docs[which].path == path &&
                   last.docs[which].data.value("tardeMin") == Value(mark + i);
        };
        t.start();
        double committedAt = -1;
        client.update(
            path, Map{{"tardeMin", mark + i}, {"corregido", true}},
            [&] { committedAt = t.nsecsElapsed() / 1e6; }, nullptr);
        if (!spinUntil([&] { return holds() && committedAt >= 0; })) {
            std::printf("delivery %d did not arrive\n", i);
            out.ok = false;
            return out;
        }
        out.delivery.v.append(deliveredAt);
        out.commit.v.append(committedAt);
        // Some room between rounds, as between two punches.
        spinFor(5);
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

void print(const char* label, const Series& s) {
    const Summary r = summarize(s.v);
    std::printf("  %-52s %8.2f %8.2f %8.2f ms\n", label, r.min, r.median, r.max);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 60;
    const QStringList args = app.arguments();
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

    Outcome direct, channel;
    {
        std::unique_ptr<Store> store = Store::open(file);
        LocalClient client(*store);
        direct = measure(client, rounds, 1000);
    }
    {
        ChannelStack stack(file);
        channel = measure(*stack.client, rounds, 100000);
    }
    if (!direct.ok || !channel.ok) return 1;
    std::printf("  %-52s %8s %8s %8s\n", "", "min", "median", "max");
    print("direct: write -> delivery", direct.delivery);
    print("direct: write -> commit (baseline)", direct.commit);
    print("through the channel: write -> delivery", channel.delivery);
    print("through the channel: write -> commit (baseline)", channel.commit);
    const double median = summarize(channel.delivery.v).median;
    std::printf("  %-52s %8.2f\n", "channel / direct, delivery (medians)",
                median / summarize(direct.delivery.v).median);
    const bool ok = median < 10.0;
    std::printf("  %-52s %s  (%.2f ms)\n", "through the channel, delivery median < 10 ms",
                ok ? "PASS" : "FAIL", median);
    return ok ? 0 : 1;
}
