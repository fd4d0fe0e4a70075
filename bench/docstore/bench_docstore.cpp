// Store benchmark: write-to-delivery latency of a live query, adds per second, and the query
// plan of a month's range on a collection of a million documents.
//   bench_docstore [--docs N] [--dir DIR]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "common/summary.h"
#include "common/spin.h"
#include "docstore/store.h"
#include "engine.h"

using namespace docstore;

namespace {

// Both halves use this collection path but in separate files, live.store and big.store, so the
// adds of the first never enter the month's range of the second.
const QString kCol = QStringLiteral("empresas/bench/registros");

double median(const QList<double>& v) {
    return summarize(v).median;
}

// The round number in "n" identifies a write: a result still holding the previous round's document
// does not match.
bool contains(const QuerySnapshot& q, int n) {
    for (const DocumentSnapshot& d : q.docs)
        if (d.data.value("n") == Value(n)) return true;
    return false;
}

// Median ms from starting a write to (a) its completion and (b) the watch's delivery of it,
// checked against `targetMs`.
void latency(Store& writer, Store& watcher, int rounds, const char* label, double targetMs) {
    const Query q = Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-10");
    // Declared before the subscription, whose callback writes to them by reference, so they are
    // destroyed after it.
    QuerySnapshot last;
    int deliveries = 0;
    Subscription sub = watcher.watchQuery(
        q, [&](QuerySnapshot s) { last = std::move(s); ++deliveries; }, nullptr);
    // Waits for the initial result, so that setting up the watch is not timed as part of round 1.
    spinUntil([&] { return deliveries > 0; });
    QList<double> commit, delivery;
    for (int i = 1; i <= rounds; ++i) {
        if (&writer != &watcher) {
            // Start at a random moment, not in step with anything of the other store.
            spinFor(int(QRandomGenerator::global()->bounded(100)));
        }
        QElapsedTimer t;
        t.start();
        double committedAt = -1;
        // Each round writes the same path, so the day keeps a single document and only "n"
        // changes. The second call finds n = 200 left by the first; its round 1 cannot mistake
        // that for its own write.
        writer.set(kCol + "/lat", Map{{"fecha", "2025-03-10"}, {"n", i}}, false,
                   [&] { committedAt = t.nsecsElapsed() / 1e6; }, nullptr);
        // The commit callback and the delivery may come in either order, so both are awaited. The
        // delivery time, read after the wait, is therefore never below the commit time.
        if (!spinUntil([&] { return contains(last, i) && committedAt >= 0; })) {
            std::printf("%s: delivery %d did not arrive\n", label, i);
            return;
        }
        delivery.append(t.nsecsElapsed() / 1e6);
        commit.append(committedAt);
    }
    const double d = median(delivery), c = median(commit);
    std::printf("(d) %s: write -> live query delivery median %.2f ms; baseline write -> commit "
                "callback %.2f ms (ratio %.2f)",
                label, d, c, c > 0 ? d / c : 0);
    // The verdict is only printed; it does not change the exit code.
    std::printf("; target < %.0f ms: %s\n", targetMs, d < targetMs ? "PASS" : "FAIL");
}

// Adds n documents twice: first each add waits for the one before, then all are issued at once and
// awaited together. 500 adds finished in 2 s would print as 250 per second.
void addsPerSecond(Store& s, int n) {
    QElapsedTimer t;
    t.start();
    int done = 0;
    for (int i = 0; i < n; ++i) {
        bool ok = false;
        s.add(kCol, Map{{"fecha", "2025-03-11"}, {"numero", "7"}, {"fechaHora", Value::serverTimestamp()}},
              [&](QString) { ok = true; }, nullptr);
        spinUntil([&] { return ok; });
        done += ok;
    }
    const double sequential = done / (t.nsecsElapsed() / 1e9);
    t.restart();
    done = 0;
    for (int i = 0; i < n; ++i)
        s.add(kCol, Map{{"fecha", "2025-03-11"}, {"numero", "8"}}, [&](QString) { ++done; }, nullptr);
    // Allows two minutes for the whole batch; the rate below counts only the adds whose callback
    // has run.
    spinUntil([&] { return done == n; }, 120000);
    const double pipelined = done / (t.nsecsElapsed() / 1e9);
    std::printf("(e) adds per second (each durable, synchronous=FULL): %.0f one at a time, %.0f "
                "issued together (%d adds)\n",
                sequential, pipelined, n);
}

// Loads through the engine directly, with many puts to a transaction. The inner scope closes that
// engine before the file size is read and the reopening is timed.
void bigCollection(const QString& file, int docs) {
    QElapsedTimer t;
    t.start();
    {
        auto e = detail::Engine::open(file, StoreOptions{});
        // The fields queried below have their indexes from the first day, as in a store the
        // application has used.
        e->query(Query{kCol, {}, 0}.where("fecha", Op::Equal, "").where("numero", Op::Equal, ""));
        const QStringList tipos{"entrada", "loncheSalida", "loncheRegreso", "salida"};
        const qint64 day0 = 1704067200LL * 1000000;  // 2024-01-01
        const QDate date0(2024, 1, 1);
        // One commit per 50,000 puts, or 50 days; the default million takes 20. The std::min below
        // ends a last, partial batch at `docs`.
        const int perBatch = 50000;
        for (int start = 0; start < docs; start += perBatch) {
            e->begin();
            for (int i = start; i < std::min(docs, start + perBatch); ++i) {
                // For i = 61250: day 61 is 2024-03-02, numero is "0", tipo is "loncheRegreso" and
                // the time is 250 minutes past midnight UTC, 04:10. The last punch of a day falls
                // at minute 999, so fechaHora stays within the UTC day that fecha names.
                const int day = i / 1000;  // 1000 punches a day
                // Zero-padded to eight digits so that ids sort as text in the order they are put.
                const QString id = QStringLiteral("r%1").arg(i, 8, 10, QLatin1Char('0'));
                e->put(detail::DocPath{kCol, id},
                       Map{{"numero", QString::number(i % 250)},
                           {"fecha", date0.addDays(day).toString(Qt::ISODate)},
                           {"fechaHora", Timestamp{day0 + qint64(day) * 86400000000LL + (i % 1000) * 60000000LL}},
                           {"tipo", tipos[i % 4]},
                           {"lat", 19.43},
                           {"lng", -99.13}},
                       detail::nowMicros());
            }
            e->commit();
        }
    }
    std::printf("built %d documents in %.1f s (%.0f MB)\n", docs, t.elapsed() / 1000.0,
                QFileInfo(file).size() / 1e6);
    t.restart();
    auto e = detail::Engine::open(file, StoreOptions{});
    std::printf("open with integrity check: %.1f s\n", t.elapsed() / 1000.0);
    // ISO dates sort as text in date order, so two string bounds select the month. March 2024 is
    // days 60 to 90, so 31,000 documents once at least 91,000 are built.
    const Query month = Query{kCol, {}, 0}
                            .where("fecha", Op::GreaterOrEqual, "2024-03-01")
                            .where("fecha", Op::LessOrEqual, "2024-03-31");
    QList<Value> params;
    std::printf("query: %s\n", qPrintable(e->querySql(month, &params)));
    for (const QString& line : e->explainQueryPlan(month)) std::printf("  plan: %s\n", qPrintable(line));
    QList<double> times;
    qsizetype n = 0;
    // Five runs on the same open engine; the median keeps a slow first read from deciding the
    // figure. Each time includes building the result's documents.
    for (int i = 0; i < 5; ++i) {
        t.restart();
        n = e->query(month).docs.size();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("month range: %lld documents, median %.1f ms\n", qlonglong(n), median(times));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int docs = 1000000;
    QString dir;
    const QStringList args = app.arguments();
    // Stops one short of the end because each option reads the argument after it; an option given
    // last, without a value, is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--docs") docs = args[i + 1].toInt();
        if (args[i] == "--dir") dir = args[i + 1];
    }
    // Declared before the stores so that the folder is removed only after they have closed. With
    // the default count, DIR needs room for the million-document file.
    QTemporaryDir tmp(dir.isEmpty() ? QDir::tempPath() + "/bench_docstore-XXXXXX"
                                    : dir + "/bench_docstore-XXXXXX");
    if (!tmp.isValid()) return 1;
    {
        // Two stores open on one file in this process: `a` writes in both latency runs, and `b`
        // only watches in the second.
        std::unique_ptr<Store> a = Store::open(tmp.filePath("live.store"));
        std::unique_ptr<Store> b = Store::open(tmp.filePath("live.store"));
        latency(*a, *a, 200, "same store", 50);
        // Another connection learns of the write by the word of its commit, as a second
        // process does.
        latency(*a, *b, 50, "second store on the file", 10);
        addsPerSecond(*a, 500);
    }
    bigCollection(tmp.filePath("big.store"), docs);
    return 0;
}
