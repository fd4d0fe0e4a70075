// Process start to the first frame of velkaro's login screen, for a prepared company (set up by
// velkaro-setup: company id in the preferences, sample employees in the store) with an empty
// store and with one holding 2,000,000 punches, against a bare Qt window; all in this run, and
// velkaro's peak memory at the login screen. Both programs mark the first frame the same way:
// the window's content drawn once while hidden, then the window shown.
// Targets: median with 2,000,000 punches <= 1.2 x with the empty store; velkaro (empty store)
// <= 3 x the bare window; peak memory (VmHWM) <= 150 MB.
//
//   bench_launcher [--punches N] [--runs N] [--homes DIR]
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "common/summary.h"
#include "docstore/store.h"
#include "engine.h"

namespace {

// Both fields start at -1, meaning not measured: ms keeps it when the marker never appeared, and
// peakKb keeps it when no settling time was asked for or the status could not be read.
struct Run {
    double ms = -1;
    qint64 peakKb = -1;
};

// Takes the kernel's high-water mark of resident memory, in kB, from the process's status file, so
// the process must still be running. For "VmHWM:   120000 kB", dropping the six-character label
// and trimming leaves "120000 kB", whose first word gives 120000. Answers -1 if the file cannot be
// opened or has no such line.
qint64 peakKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts the program and times it until the marker shows up on its standard output, then stops it.
// The clock starts before the process does, so process creation and loading are part of the
// figure.
Run runOnce(const QString& program, const QProcessEnvironment& env, int settleMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    Run run;
    QByteArray out;
    while (clock.elapsed() < 60000) {
        // A false return may only mean that 100 ms passed without output, so the wait is given up
        // only when the process has also ended.
        if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) break;
        // Output is accumulated because the marker may arrive split over two reads.
        out += p.readAllStandardOutput();
        if (out.contains("velkaro: first frame")) {
            run.ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (run.ms >= 0 && settleMs > 0) {
        QThread::msleep(settleMs);  // let the login screen finish its first reads
        // Read before terminate(), since the /proc entry goes away with the process. The time was
        // taken before the pause, so settling does not lengthen ms.
        run.peakKb = peakKb(p.processId());
    }
    // A polite request first, then a kill after three seconds; the last wait keeps a killed
    // process from overlapping the next run.
    p.terminate();
    if (!p.waitForFinished(3000)) p.kill();
    p.waitForFinished(3000);
    return run;
}

// A home of its own for one store size: the company prepared by set-up, then `punches`
// punches of 500 employees added to its store, as bench_records makes them.
bool prepare(const QString& home, const QString& setup, const QProcessEnvironment& env,
             int punches) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(setup, {QStringLiteral("--ini"), home + QStringLiteral("/velkaro.ini"),
                    QStringLiteral("--empresa"), QStringLiteral("bench")});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "velkaro-setup failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    if (punches == 0) return true;
    using namespace docstore;
    using namespace docstore::detail;
    const QString store = env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/velkaro/") +
                          QStringLiteral(VELKARO_PROJECT_ID) + QStringLiteral(".store");
    std::unique_ptr<Engine> engine = Engine::open(store, StoreOptions{});
    const QString col = QStringLiteral("empresas/bench/registros");
    const char* tipos[] = {"entrada", "loncheSalida", "loncheRegreso", "salida"};
    const qint64 ahora = nowMicros();
    // The fields the application filters punches by have their indexes from the first day,
    // as in a store the application has used.
    engine->query(Query{col, {}, 0}
                      .where(QStringLiteral("fecha"), Op::Equal, QString())
                      .where(QStringLiteral("numero"), Op::Equal, QString()));
    QDate dia(2020, 1, 1);
    for (int n = 0; n < punches;) {
        engine->begin();
        const QString fecha = dia.toString(Qt::ISODate);
        for (int e = 0; e < 500 && n < punches; ++e) {
            for (int t = 0; t < 4 && n < punches; ++t, ++n) {
                const qint64 when =
                    QDateTime(dia, QTime(6 + 3 * t, e % 60)).toMSecsSinceEpoch() * 1000;
                engine->put(DocPath{col, QStringLiteral("r%1").arg(n, 8, 10, QLatin1Char('0'))},
                            Map{{"numero", QString::number(1000 + e)},
                                {"nombre", QStringLiteral("Empleado %1").arg(e)},
                                {"tipo", tipos[t]},
                                {"fecha", fecha},
                                {"fechaHora", Timestamp{when}},
                                {"lat", 25.6866},
                                {"lng", -100.3161},
                                {"precision", 5.0},
                                {"gpsFalso", false},
                                {"sinFoto", true},
                                {"fotoId", ""},
                                {"corregido", false},
                                {"tardeMin", 0}},
                            ahora);
            }
        }
        engine->commit();
        dia = dia.addDays(1);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, int fallback) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
    };
    const int punches = option("--punches", 2000000);
    const int runs = std::max(3, option("--runs", 7));
    const QString bin = QCoreApplication::applicationDirPath();
    const QString velkaro = QStringLiteral(VELKARO_BIN);
    const QString bare = bin + QStringLiteral("/bench_bare_window");
    const QString setup = bin + QStringLiteral("/velkaro-setup");
    if (!QFile::exists(QFileInfo(velkaro).dir().filePath(QStringLiteral("data/app.so"))) ||
        !QFile::exists(setup)) {
        std::puts("SKIP: data/app.so or velkaro-setup is not built");
        return 0;
    }
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    if (!base.contains(QStringLiteral("QT_QPA_PLATFORM")))
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    base.insert(QStringLiteral("VELKARO_BENCH_FIRST_FRAME"), QStringLiteral("1"));

    // With --homes DIR the prepared homes are kept in DIR and used again by the next run.
    QTemporaryDir temporary;
    const qsizetype kept = args.indexOf(QLatin1String("--homes"));
    const QString homesDir =
        kept >= 0 && kept + 1 < args.size() ? args[kept + 1] : temporary.path();
    QProcessEnvironment env[2];
    for (int i = 0; i < 2; ++i) {
        const QString home =
            QDir(homesDir).filePath(QStringLiteral("home%1").arg(i == 0 ? 0 : punches));
        env[i] = base;
        env[i].insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/share"));
        env[i].insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        QElapsedTimer t;
        t.start();
        const bool ready = QFile::exists(home + QStringLiteral("/prepared"));
        if (!ready && (!QDir().mkpath(home) || !prepare(home, setup, env[i], i == 0 ? 0 : punches)))
            return 1;
        if (!ready) {
            QFile marker(home + QStringLiteral("/prepared"));
            marker.open(QIODevice::WriteOnly);
        }
        const QString store = env[i].value(QStringLiteral("XDG_DATA_HOME")) +
                              QStringLiteral("/velkaro/") + QStringLiteral(VELKARO_PROJECT_ID) +
                              QStringLiteral(".store");
        const qint64 bytes = QFileInfo(store).size();
        std::printf("prepared: %d punches, store %.1f MB, %.2f KB a punch (%.1f s)\n",
                    i == 0 ? 0 : punches, bytes / 1048576.0,
                    i == 0 ? 0.0 : bytes / 1024.0 / punches, t.elapsed() / 1000.0);
    }

    QList<double> b, v[2];
    qint64 peak = -1;
    for (int i = 0; i < 2; ++i) runOnce(velkaro, env[i], 0);  // warm the caches
    runOnce(bare, base, 0);
    for (int r = 0; r < runs; ++r) {
        const Run bareRun = runOnce(bare, base, 0);
        const Run empty = runOnce(velkaro, env[0], r == 0 ? 1500 : 0);
        const Run full = runOnce(velkaro, env[1], 0);
        if (bareRun.ms < 0 || empty.ms < 0 || full.ms < 0) {
            std::puts("FAIL: a program did not reach its first frame");
            return 1;
        }
        b.append(bareRun.ms);
        v[0].append(empty.ms);
        v[1].append(full.ms);
        if (empty.peakKb > 0) peak = empty.peakKb;
    }
    auto print = [runs](const char* what, const Summary& s) {
        std::printf("first frame, %-34s min %7.1f  median %7.1f  max %7.1f ms (%d runs)\n", what,
                    s.min, s.median, s.max, runs);
    };
    const Summary sb = summarize(b), s0 = summarize(v[0]), s1 = summarize(v[1]);
    print("bare window:", sb);
    print("login screen, empty store:", s0);
    const QByteArray full = QStringLiteral("login screen, %1 punches:").arg(punches).toUtf8();
    print(full.constData(), s1);
    const double sizeRatio = s1.median / s0.median;
    const double bareRatio = s0.median / sb.median;
    const bool sizeOk = sizeRatio <= 1.2;
    const bool bareOk = bareRatio <= 3.0;
    const bool memOk = peak > 0 && peak <= 150 * 1024;
    std::printf("%d punches / empty store: %.2f (target <= 1.2): %s\n", punches, sizeRatio,
                sizeOk ? "PASS" : "FAIL");
    std::printf("empty store / bare window: %.2f (target <= 3): %s\n", bareRatio,
                bareOk ? "PASS" : "FAIL");
    std::printf("peak memory at the login screen: %.1f MB (target <= 150): %s\n",
                double(peak) / 1024, memOk ? "PASS" : "FAIL");
    return sizeOk && bareOk && memOk ? 0 : 1;
}
