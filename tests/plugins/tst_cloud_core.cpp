#include <QDir>
#include <QFile>
#include <QTest>

#include "plugin_fixture.h"
#include "plugins/cloud_app.h"

class TestCloudCore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void badProjectIdRefused_data();
    void badProjectIdRefused();
    void opensStoreOfProject();
    void unopenableStoreFails_data();
    void unopenableStoreFails();

private:
    QTemporaryDir home_;
};

void TestCloudCore::initTestCase() {
    QVERIFY(home_.isValid());
    useTemporaryDataHome(home_);
}

void TestCloudCore::badProjectIdRefused_data() {
    QTest::addColumn<QString>("projectId");
    QTest::newRow("empty") << QString();
    QTest::newRow("upper") << "Velkaro";
    QTest::newRow("leadingDash") << "-velkaro";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("dotdot") << "..";
    QTest::newRow("space") << "a b";
    QTest::newRow("newlineAfter") << "abc\n";
    QTest::newRow("tooLong") << QString(64, QLatin1Char('a'));
}

void TestCloudCore::badProjectIdRefused() {
    QFETCH(QString, projectId);
    PluginEngine e;
    QCOMPARE(e.initialize(projectId), QStringLiteral("invalid-argument"));
    QVERIFY(QDir(home_.path() + "/velkaro").entryList(QDir::Files).isEmpty());
}

void TestCloudCore::opensStoreOfProject() {
    QVERIFY(plugins::isValidProjectId(QString(63, QLatin1Char('a'))));
    PluginEngine e;
    QCOMPARE(e.initialize("proj-1"), QString());
    QVERIFY(QFile::exists(home_.path() + "/velkaro/proj-1.store"));
    QCOMPARE(e.initialize("proj-1"), QString());                     // again: same app
    QCOMPARE(e.initialize("proj-2"), QStringLiteral("invalid-argument"));  // another project
}

void TestCloudCore::unopenableStoreFails_data() {
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<bool>("asFolder");
    QTest::newRow("notAStore") << "garbage" << false;
    QTest::newRow("folderInTheWay") << "folder" << true;
}

void TestCloudCore::unopenableStoreFails() {
    QFETCH(QString, projectId);
    QFETCH(bool, asFolder);
    const QString path = home_.path() + "/velkaro/" + projectId + ".store";
    QDir().mkpath(home_.path() + "/velkaro");
    if (asFolder) {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    PluginEngine e;
    const QString code = e.initialize(projectId);
    QVERIFY2(!code.isEmpty(), "initializeApp must fail");
    if (!asFolder) QCOMPARE(code, QStringLiteral("corrupt"));
    // The database stays unavailable.
    QCOMPARE(e.initialize(projectId), code);
}

QTEST_MAIN(TestCloudCore)
#include "tst_cloud_core.moc"
