/*
 * Runs the real launcher as a child process and judges it by its exit code, its error output and
 * the report its module leaves. Each test lays out an installation in its own temporary folder
 * with install(), then calls start(), which points the child's environment into that folder and
 * gathers the outcome in a Run. install() has to come first, because start() merely launches the
 * program path it is given. The report comes back as a list of "key=value" lines, so the checks
 * are plain lookups.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestLauncher : public QObject {
    Q_OBJECT
private slots:
    void runsModule_data();
    void runsModule();
    void argumentsAsUtf8();

private:
    // The defaults describe a crash with code -1, so a Run returned early fails the tests' checks
    // instead of passing for a clean exit.
    struct Run {
        QProcess::ExitStatus status = QProcess::CrashExit;
        int exitCode = -1;
        QString err;
        QStringList report;  // the module's report, one "key=value" a line
    };
    static Run start(const QTemporaryDir& dir, const QString& mode, const QString& program,
                     const QStringList& args) {
        QProcess p;
        // Starts from the caller's environment and overrides what matters: no display is needed,
        // and the child's data and settings land in the temporary folder rather than in the user's
        // own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir.filePath("share"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("VELKARO_TEST_MODE", mode);
        env.insert("VELKARO_TEST_REPORT", dir.filePath("report.txt"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        Run run;
        // Also false when the program could not be started. The defaults are returned, and
        // QProcess kills a child that is still running when `p` is destroyed.
        if (!p.waitForFinished(30000)) return run;
        run.status = p.exitStatus();
        run.exitCode = p.exitCode();
        run.err = QString::fromUtf8(p.readAllStandardError());
        QFile f(dir.filePath("report.txt"));
        // A missing report is no error here: the list stays empty, as when no module was
        // installed.
        if (f.open(QIODevice::ReadOnly))
            run.report = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        return run;
    }

    // Lays out an installation: the launcher with data/app.so (when `module` is set).
    static bool install(const QTemporaryDir& dir, bool withModule) {
        // Creates data/ on the way, which the module's copy below needs: QFile::copy makes no
        // folders.
        QDir().mkpath(dir.filePath("data/engine_assets"));
        if (!QFile::copy(VELKARO_BIN, dir.filePath("velkaro"))) return false;
        QFile(dir.filePath("velkaro")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return !withModule || QFile::copy(LAUNCHER_MODULE, dir.filePath("data/app.so"));
    }
};

void TestLauncher::runsModule_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withModule");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("ok") << "ok" << true << 0;
    QTest::newRow("entryFails") << "fail-sync" << true << 1;
    QTest::newRow("startFailsLater") << "fail-async" << true << 1;
    QTest::newRow("noModule") << "ok" << false << 1;
}

void TestLauncher::runsModule() {
    QFETCH(QString, mode);
    QFETCH(bool, withModule);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(install(dir, withModule));
    // One plain argument, one with a blank inside and one empty, to show that none is split or
    // dropped.
    const Run run = start(dir, mode, dir.filePath("velkaro"), {"a", "b c", ""});
    QCOMPARE(run.status, QProcess::NormalExit);
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err));

    // The launcher must name the engine on its error output. With a module present the checks go
    // on, since its entry ran and wrote a report before failing; without one there is no report to
    // read.
    if (exitCode != 0) {
        QVERIFY2(run.err.contains("velkaro: the engine"), qPrintable(run.err));
        if (!withModule) return;
    }
    const QStringList& lines = run.report;
    // The arguments after the program name, in order, the empty one included.
    QVERIFY(lines.contains("argc=3"));
    QVERIFY(lines.contains("arg0=[a]"));
    QVERIFY(lines.contains("arg1=[b c]"));
    QVERIFY(lines.contains("arg2=[]"));
    QVERIFY(lines.contains("visibleAtEntry=0"));
    // In both failing modes the entry returns before it starts the poll that records the title.
    if (mode != "ok") {
        QVERIFY(!lines.contains("title=velkaro"));  // never shown
        return;
    }
    // The content is painted while the window is still hidden, so the window does not appear empty
    // first.
    QVERIFY2(lines.contains("visibleAtFirstPaint=0"), qPrintable(lines.join(' ')));
    QVERIFY(lines.contains("title=velkaro"));
    QVERIFY(lines.contains("pos=10,10"));
    QVERIFY(lines.contains("size=1280x720"));
    QVERIFY(lines.contains("state=0"));  // shown normally
    QVERIFY(lines.contains("locationReply=not-implemented"));
}

// Arguments reach the module as UTF-8 text; one whose bytes are not UTF-8 arrives empty and
// leaves the others as they are.
void TestLauncher::argumentsAsUtf8() {
    QTemporaryDir dir;
    QVERIFY(install(dir, true));
    // A shell builds the arguments because a QString cannot carry the broken bytes. \377 never
    // occurs in UTF-8, while \303\261 is a valid two-byte letter. The path after the script
    // becomes $0, and exec makes the launcher replace the shell, so the exit code and output are
    // its own.
    const QString script =
        QStringLiteral("exec \"$0\" a \"$(printf '\\377x')\" \"$(printf '\\303\\261')\"");
    const Run run = start(dir, "ok", "/bin/sh", {"-c", script, dir.filePath("velkaro")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.report.contains("argc=3"), qPrintable(run.report.join(' ')));
    QVERIFY(run.report.contains("arg0=[a]"));
    QVERIFY2(run.report.contains("arg1=[]"), qPrintable(run.report.join(' ')));
    QVERIFY(run.report.contains(QStringLiteral("arg2=[\u00f1]")));
}

// The test itself needs no GUI; the window belongs to the child.
QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
