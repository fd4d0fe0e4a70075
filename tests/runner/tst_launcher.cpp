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

private:
    // Lays out an installation: the launcher with data/app.so (when `module` is set).
    static bool install(const QTemporaryDir& dir, bool withModule) {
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
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", dir.filePath("share"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("VELKARO_TEST_MODE", mode);
    env.insert("VELKARO_TEST_REPORT", dir.filePath("report.txt"));
    p.setProcessEnvironment(env);
    p.start(dir.filePath("velkaro"), {"a", "b c", ""});
    QVERIFY(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));

    if (exitCode != 0) {
        QVERIFY2(err.contains("velkaro: the engine"), qPrintable(err));
        if (!withModule) return;
    }
    QFile f(dir.filePath("report.txt"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // The arguments after the program name, in order, the empty one included.
    QVERIFY(lines.contains("argc=3"));
    QVERIFY(lines.contains("arg0=[a]"));
    QVERIFY(lines.contains("arg1=[b c]"));
    QVERIFY(lines.contains("arg2=[]"));
    QVERIFY(lines.contains("visibleAtEntry=0"));
    if (mode != "ok") {
        QVERIFY(!lines.contains("title=velkaro"));  // never shown
        return;
    }
    QVERIFY2(lines.contains("visibleAtFirstPaint=0"), qPrintable(lines.join(' ')));
    QVERIFY(lines.contains("title=velkaro"));
    QVERIFY(lines.contains("pos=10,10"));
    QVERIFY(lines.contains("size=1280x720"));
    QVERIFY(lines.contains("state=0"));  // shown normally
    QVERIFY(lines.contains("locationReply=not-implemented"));
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
