// Process start to first frame of velkaro (with the real application module) against a bare
// Qt window, both measured in this run; and velkaro's peak memory at the login screen.
// Targets: ratio of the medians <= 3, peak memory (VmHWM) <= 150 MB.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

struct Run {
    double ms = -1;
    qint64 peakKb = -1;
};

qint64 peakKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

Run runOnce(const QString& program, const QProcessEnvironment& env, int settleMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    Run run;
    QByteArray out;
    while (clock.elapsed() < 30000) {
        if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) break;
        out += p.readAllStandardOutput();
        if (out.contains("velkaro: first frame")) {
            run.ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (run.ms >= 0 && settleMs > 0) {
        QThread::msleep(settleMs);  // let the login screen finish its first reads
        run.peakKb = peakKb(p.processId());
    }
    p.terminate();
    if (!p.waitForFinished(3000)) p.kill();
    p.waitForFinished(3000);
    return run;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString velkaro = QStringLiteral(VELKARO_BIN);
    const QString bare = bin + QStringLiteral("/bench_bare_window");
    if (!QFile::exists(QFileInfo(velkaro).dir().filePath(QStringLiteral("data/app.so")))) {
        std::puts("SKIP: data/app.so is not built");
        return 0;
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("VELKARO_BENCH_FIRST_FRAME"), QStringLiteral("1"));

    const int runs = 7;
    QList<double> v, b;
    qint64 peak = -1;
    runOnce(velkaro, env, 0);  // warm the caches and create the store once
    for (int i = 0; i < runs; ++i) {
        Run bareRun = runOnce(bare, env, 0);
        Run appRun = runOnce(velkaro, env, i == 0 ? 1500 : 0);
        if (bareRun.ms < 0 || appRun.ms < 0) {
            std::puts("FAIL: a program did not reach its first frame");
            return 1;
        }
        b.append(bareRun.ms);
        v.append(appRun.ms);
        if (appRun.peakKb > 0) peak = appRun.peakKb;
    }
    const double ratio = median(v) / median(b);
    const bool frameOk = ratio <= 3.0;
    const bool memOk = peak > 0 && peak <= 150 * 1024;
    std::printf("first frame: velkaro %.1f ms, bare window %.1f ms (medians of %d), ratio %.2f (target <= 3): %s\n",
                median(v), median(b), runs, ratio, frameOk ? "PASS" : "FAIL");
    std::printf("peak memory at the login screen: %.1f MB (target <= 150): %s\n", double(peak) / 1024,
                memOk ? "PASS" : "FAIL");
    return frameOk && memOk ? 0 : 1;
}
