/*
 * Checks how a project's store is opened, refused, reported as damaged and kept private. The tests
 * that go through an engine build a PluginEngine, call initialize with a project id and compare
 * the error code it returns, where an empty string means success; the last test calls
 * openStoreFile directly. One temporary data home serves the whole run, so a store made by one
 * test stays for the next, and tests keep apart by using different project ids. Damage is made by
 * writing to the store file by hand before the engine opens it.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "docstore/store.h"
#include "plugin_fixture.h"
#include "plugins/cloud_app.h"

class TestCloudCore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void badProjectIdRefused_data();
    // Must stay ahead of the tests that create stores: Qt Test runs slots in the order declared,
    // and this one expects the folder to hold no file.
    void badProjectIdRefused();
    void opensStoreOfProject();
    void unopenableStoreFails_data();
    void unopenableStoreFails();
    void laterDamageIsReported();
    void storeFolderMadePrivate_data();
    void storeFolderMadePrivate();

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
    // A pattern ending in $ would let this through, since $ also matches just before a final
    // newline.
    QTest::newRow("newlineAfter") << "abc\n";
    // One over the limit: opensStoreOfProject checks that 63 characters are still accepted.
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
    QCOMPARE(e.initialize("proj-1"), QString());                           // again: same app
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
        // QFile's destructor closes and so flushes the file at the end of this block, before the
        // engine looks at it.
        f.write(QByteArray(4096, 'x'));
    }
    PluginEngine e;
    const QString code = e.initialize(projectId);
    QVERIFY2(!code.isEmpty(), "initializeApp must fail");
    // Only the garbage file has a fixed code; for the folder any error will do.
    if (!asFolder) QCOMPARE(code, QStringLiteral("corrupt"));
    // The database stays unavailable.
    QCOMPARE(e.initialize(projectId), code);
}

// A store too large to be checked whole before the first screen opens: the check that follows
// in the background finds the damage, and the module hears of it on the damage channel.
void TestCloudCore::laterDamageIsReported() {
    const QString path = home_.path() + "/velkaro/damaged.store";
    QDir().mkpath(home_.path() + "/velkaro");
    {
        // The inner scope closes this store before the file is overwritten below.
        std::unique_ptr<docstore::Store> s = docstore::Store::open(path);
        const docstore::Map doc{{"texto", QString(8000, QLatin1Char('x'))}};
        // 1300 texts of 8000 characters make 10.4 million characters, which takes the file past
        // the 8388608 bytes (8 << 20) required below.
        for (int i = 0; i < 1300; ++i)
            s->set(QStringLiteral("c/d%1").arg(i, 5, 10, QLatin1Char('0')), doc, false, nullptr,
                   nullptr);
        bool done = false;
        s->set(
            "c/last", docstore::Map{}, false, [&done] { done = true; }, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.size() > (qint64(8) << 20));
    QVERIFY(f.seek(f.size() / 2));
    // The fixed seed gives the same 16384 bytes of damage on each run.
    QRandomGenerator rng(7);
    QByteArray ruido(4 * 4096, Qt::Uninitialized);
    for (char& c : ruido) c = char(rng.bounded(256));
    f.write(ruido);
    f.close();

    PluginEngine e;
    QStringList reported;
    engine::EventSubscription watch = cloudcore::watchStoreDamage(
        e.messenger(), [&reported](const QString& message) { reported << message; });
    // Opening succeeds in spite of the damage, which is reported on the channel alone.
    QCOMPARE(e.initialize("damaged"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(reported.size(), 1, 20000);
    QVERIFY2(reported.first().contains(path), qPrintable(reported.first()));
    // A listener that comes later hears of it too.
    QStringList late;
    engine::EventSubscription second = cloudcore::watchStoreDamage(
        e.messenger(), [&late](const QString& message) { late << message; });
    QTRY_COMPARE(late.size(), 1);
    QCOMPARE(reported.size(), 1);
}

// The folder of the store becomes the user's alone, unless it is a folder shared by design
// (sticky, as /tmp is), which stays open to the others it serves.
void TestCloudCore::storeFolderMadePrivate_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected");
    QTest::newRow("own folder 0755") << 0755 << 0700;
    QTest::newRow("own folder 0777") << 0777 << 0700;
    QTest::newRow("shared folder 1777") << 01777 << 01777;
}

void TestCloudCore::storeFolderMadePrivate() {
    QFETCH(int, mode);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("datos")));
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
    // chmod sets the mode exactly, whereas the one mkpath leaves depends on the umask.
    QCOMPARE(::chmod(folder.constData(), mode_t(mode)), 0);
    {
        auto store = plugins::openStoreFile(dir.filePath(QStringLiteral("datos/velkaro.store")));
        QVERIFY(store);
    }
    struct stat st {};
    QCOMPARE(::stat(folder.constData(), &st), 0);
    // The mask drops the file type and keeps the sticky bit: 040700 becomes 0700, 041777 becomes
    // 01777.
    QCOMPARE(int(st.st_mode & 07777), expected);
}

QTEST_MAIN(TestCloudCore)
#include "tst_cloud_core.moc"
