// Files that are not stores, disk faults, locks, damaged documents, a crash, a second process,
// and the query plan of a month's range.
#include <sqlite3.h>
#include <sys/stat.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "engine.h"
#include "fault_vfs.h"
#include "test_util.h"

using namespace docstore;
using namespace docstore::test;

namespace {

const QString kCol = QStringLiteral("empresas/e1/registros");

// Runs SQL on the file through a connection of its own.
void sql(const QString& file, const char* statements) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, statements, nullptr, nullptr, &err);
    const QString message = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Runs SQL on the file and closes without copying the write-ahead log into the file, as a
// process that died would leave it.
void sqlLeavingLog(const QString& file, const char* statements) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const int rc = sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

int preparedStatements(sqlite3* db) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++n;
    return n;
}

}  // namespace

class TestFaults : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    int files_ = 0;
    QString newFile() { return dir_.filePath(QStringLiteral("f%1.store").arg(++files_)); }

    // A closed store of `n` documents of about 1 KB each.
    QString filledStore(int n) {
        const QString file = newFile();
        std::unique_ptr<Store> s = Store::open(file);
        for (int i = 0; i < n; ++i)
            s->set(kCol + QStringLiteral("/d%1").arg(i, 4, 10, QLatin1Char('0')),
                   Map{{"i", i}, {"texto", QString(1000, QLatin1Char('x'))}}, false, nullptr,
                   nullptr);
        const Result<bool> last = set(*s, kCol + "/last", Map{});
        if (!last.value) qFatal("could not fill the store");
        return file;
    }

private slots:
    void cleanup() { faultvfs::setMode(faultvfs::Mode::None); }

    void refusesFilesThatAreNotStores_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("a few random bytes") << "short";
        QTest::newRow("text") << "text";
        QTest::newRow("truncated store") << "truncated";
        QTest::newRow("store cut inside its header") << "header";
        QTest::newRow("damaged pages") << "pages";
        QTest::newRow("damaged pages, log not yet copied in") << "pages+log";
        QTest::newRow("another application's database") << "foreign";
        QTest::newRow("newer schema") << "newer";
        QTest::newRow("our marks but none of our tables") << "marks";
        QTest::newRow("another application's database, in log mode") << "foreign-wal";
    }
    void refusesFilesThatAreNotStores() {
        QFETCH(QString, kind);
        QString file = newFile();
        QRandomGenerator rng(7);
        auto randomBytes = [&rng](int n) {
            QByteArray b(n, '\0');
            for (char& c : b) c = char(rng.bounded(256));
            return b;
        };
        if (kind == "random") writeAll(file, randomBytes(8192));
        if (kind == "short") writeAll(file, randomBytes(40));
        if (kind == "text") writeAll(file, "empleados: 12\n");
        if (kind == "truncated" || kind == "header" || kind.startsWith("pages")) {
            file = filledStore(200);
            if (kind == "pages+log") {
                sqlLeavingLog(file,
                              "PRAGMA wal_autocheckpoint=0;"
                              "UPDATE documents SET update_time = 1 WHERE id = 'last';");
                QVERIFY(QFileInfo(file + "-wal").size() > 0);
            }
            QByteArray bytes = readAll(file);
            QVERIFY(bytes.size() > 20 * 4096);
            if (kind == "truncated") bytes.truncate(bytes.size() / 2);
            if (kind == "header") bytes.truncate(60);
            if (kind.startsWith("pages")) bytes.replace(4 * 4096, 3 * 4096, randomBytes(3 * 4096));
            writeAll(file, bytes);
        }
        if (kind == "foreign") sql(file, "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
        if (kind == "foreign-wal")
            sql(file, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);");
        if (kind == "marks") sql(file, "PRAGMA application_id=1447382091; PRAGMA user_version=1;");
        if (kind == "newer") {
            file = filledStore(1);
            sql(file, "PRAGMA user_version=3;");
        }
        const QByteArray before = readAll(file);
        const QByteArray logBefore = readAll(file + "-wal");
        const bool hadLog = QFileInfo::exists(file + "-wal");
        const bool hadShm = QFileInfo::exists(file + "-shm");
        QVERIFY(!before.isEmpty());
        bool refused = false;
        try {
            Store::open(file);
        } catch (const Error& e) {
            refused = e.code() == Error::Code::Corrupt;
            qInfo("%s", qPrintable(e.message()));
            QVERIFY2(e.message().contains(file), qPrintable(e.message()));
        }
        QVERIFY(refused);
        QCOMPARE(readAll(file), before);
        QCOMPARE(readAll(file + "-wal"), logBefore);
        // Nothing was added beside it.
        QCOMPARE(QFileInfo::exists(file + "-wal"), hadLog);
        QCOMPARE(QFileInfo::exists(file + "-shm"), hadShm);
    }

    void newOrEmptyFileBecomesAStore() {
        const QString file = newFile();
        writeAll(file, QByteArray());
        std::unique_ptr<Store> s = Store::open(file);
        QVERIFY(set(*s, kCol + "/a", Map{{"k", 1}}).value);
        s.reset();
        s = Store::open(file);
        QCOMPARE(get(*s, kCol + "/a").value->data.value("k"), Value(1));
        bool refused = false;
        try {
            Store::open(dir_.filePath("missing/dir/x.store"));
        } catch (const Error& e) {
            refused = e.code() == Error::Code::Io && e.message().contains("x.store");
        }
        QVERIFY(refused);
    }

    // A store that cannot be written is refused when it is opened, not found out at the first
    // punch. Runs as root too: the fault VFS opens the file read-only as the OS would for a
    // write-protected file.
    void readOnlyFileIsRefused() {
        const QString file = newFile();
        {
            std::unique_ptr<Store> s = Store::open(file);
            QVERIFY(set(*s, kCol + "/a", Map{{"k", 1}}).value);
        }
        const QByteArray before = readAll(file);
        StoreOptions options;
        options.vfsName = QString::fromUtf8(faultvfs::install());
        faultvfs::setMode(faultvfs::Mode::ReadOnly);
        std::optional<Error> refused;
        try {
            Store::open(file, options);
        } catch (const Error& e) {
            refused = e;
        }
        QVERIFY(refused);
        QCOMPARE(refused->code(), Error::Code::Io);
        QVERIFY2(refused->message().contains(file) && refused->message().contains("written"),
                 qPrintable(refused->message()));
        faultvfs::setMode(faultvfs::Mode::None);
        QCOMPARE(readAll(file), before);
        std::unique_ptr<Store> s = Store::open(file);
        QCOMPARE(get(*s, kCol + "/a").value->data.value("k"), Value(1));
    }

    // A new store and its side files are the user's alone, whatever the process's umask; an
    // older store readable by others is made private when it is opened.
    void storeFilesArePrivate() {
        const mode_t old = umask(022);
        const QString file = newFile();
        std::unique_ptr<Store> s = Store::open(file);
        QVERIFY(set(*s, kCol + "/a", Map{{"k", 1}}).value);
        const auto mode = [](const QString& f) {
            struct stat st {};
            return ::stat(QFile::encodeName(f).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        for (const char* side : {"", "-wal", "-shm", "-notify"}) QCOMPARE(mode(file + side), 0600);
        s.reset();
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        s = Store::open(file);
        QCOMPARE(mode(file), 0600);
        umask(old);
        // No leftover of the creation beside it.
        QCOMPARE(QDir(dir_.path()).entryList({QFileInfo(file).fileName() + ".new*"}, QDir::Files),
                 QStringList());
    }

    void diskFullLeavesNoPartialDocument() {
        StoreOptions options;
        options.vfsName = QString::fromUtf8(faultvfs::install());
        std::unique_ptr<Store> s = Store::open(newFile(), options);
        QVERIFY(set(*s, kCol + "/a", Map{{"k", 1}}).value);
        Recorder<DocumentSnapshot> w;
        w.sub = s->watchDocument(kCol + "/a", w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        faultvfs::setMode(faultvfs::Mode::DiskFull);
        // The pending view of a write that then fails is taken back.
        const Result<bool> pending =
            set(*s, kCol + "/a", Map{{"k", 2}, {"t", Value::serverTimestamp()}}, true);
        QCOMPARE(pending.code(), Error::Code::Io);
        QCOMPARE(w.values.size(), 3);
        QCOMPARE(w.values[1].data, (Map{{"k", 2}, {"t", Value()}}));
        QCOMPARE(w.values[2].data, (Map{{"k", 1}}));
        const Result<bool> r =
            set(*s, kCol + "/b", Map{{"big", QString(100000, QLatin1Char('b'))}});
        QCOMPARE(r.code(), Error::Code::Io);
        const Result<bool> m = set(*s, kCol + "/a", Map{{"k", 2}, {"x", 1}}, true);
        QCOMPARE(m.code(), Error::Code::Io);
        faultvfs::setMode(faultvfs::Mode::None);
        QVERIFY(!get(*s, kCol + "/b").value->exists);
        QVERIFY(get(*s, kCol + "/a").value->data == (Map{{"k", 1}}));
        const Result<QuerySnapshot> byField =
            query(*s, Query{kCol, {}, 0}.where("x", Op::Equal, 1));
        QVERIFY(byField.value && byField.value->docs.isEmpty());
        QVERIFY(set(*s, kCol + "/c", Map{{"k", 3}}).value);  // the store goes on
    }

    void lockedPastBusyTimeoutIsUnavailable() {
        const QString file = newFile();
        StoreOptions options;
        options.busyTimeoutMs = 200;
        std::unique_ptr<Store> s = Store::open(file, options);
        QVERIFY(set(*s, kCol + "/a", Map{{"k", 1}}).value);
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(file.toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const Result<bool> r = set(*s, kCol + "/b", Map{{"k", 2}});
        const Result<DocumentSnapshot> readWhileLocked = get(*s, kCol + "/a");
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY(r.error);
        QCOMPARE(r.code(), Error::Code::Unavailable);
        QVERIFY(readWhileLocked.value && readWhileLocked.value->exists);  // readers are not blocked
        QVERIFY(!get(*s, kCol + "/b").value->exists);
        QVERIFY(set(*s, kCol + "/b", Map{{"k", 2}}).value);
    }

    void damagedDocumentFailsOnlyItsReads() {
        const QString file = newFile();
        std::unique_ptr<Store> s = Store::open(file);
        QVERIFY(set(*s, kCol + "/a", Map{{"fecha", "2025-03-10"}}).value);
        QVERIFY(set(*s, kCol + "/b", Map{{"fecha", "2025-03-11"}}).value);
        // The field has been queried before: its index holds both documents.
        QVERIFY(query(*s, Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-11")).value);
        Recorder<DocumentSnapshot> docWatch;
        Recorder<QuerySnapshot> queryWatch;
        docWatch.sub = s->watchDocument(kCol + "/a", docWatch.onValue(), docWatch.onError());
        queryWatch.sub =
            s->watchQuery(Query{kCol, {}, 0}, queryWatch.onValue(), queryWatch.onError());
        QTRY_COMPARE(docWatch.values.size(), 1);
        QTRY_COMPARE(queryWatch.values.size(), 1);
        // Damage the stored bytes from another connection, then log it as a change.
        sql(file,
            "UPDATE documents SET data = x'0105ff' WHERE id = 'a';"
            "INSERT INTO changes(collection, id, time) VALUES('empresas/e1/registros', 'a', 0);");
        const Result<DocumentSnapshot> bad = get(*s, kCol + "/a");
        QCOMPARE(bad.code(), Error::Code::Corrupt);
        QVERIFY(get(*s, kCol + "/b").value->exists);
        QCOMPARE(query(*s, Query{kCol, {}, 0}).code(), Error::Code::Corrupt);
        const Result<QuerySnapshot> other =
            query(*s, Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-11"));
        QVERIFY(other.value);
        QCOMPARE(ids(*other.value), QStringList({"b"}));
        QCOMPARE(set(*s, kCol + "/a", Map{{"x", 1}}, true).code(), Error::Code::Corrupt);
        QTRY_COMPARE(docWatch.errors.size(), 1);
        QTRY_COMPARE(queryWatch.errors.size(), 1);
        QCOMPARE(docWatch.errors[0].code(), Error::Code::Corrupt);
        // A whole-document set replaces the damaged bytes; the watches recover.
        QVERIFY(set(*s, kCol + "/a", Map{{"fecha", "2025-03-12"}}).value);
        QTRY_COMPARE(docWatch.values.size(), 2);
        QTRY_COMPARE(queryWatch.values.size(), 2);
        QCOMPARE(ids(queryWatch.values[1]), QStringList({"a", "b"}));
    }

    // Damaged documents in a long read: the read fails naming the first damaged one in read
    // order, whichever core found its damage first; a read in parts hands over exactly the
    // parts before it, and never ends as a success.
    void damagedDocumentsFailALongRead_data() {
        QTest::addColumn<int>("partRows");
        QTest::newRow("in parts of two") << 2;
        QTest::newRow("in one piece, built on several cores") << 0;
    }
    void damagedDocumentsFailALongRead() {
        QFETCH(int, partRows);
        const QString file = newFile();
        const int count = partRows > 0 ? 9 : 4000;  // one piece is spread from 2048 documents
        {
            std::unique_ptr<detail::Engine> e = detail::Engine::open(file, StoreOptions{});
            e->begin();
            // In parts, the part of the first damaged document is slow to build (a large
            // document before it), so a later damaged part fails first.
            List big;
            for (int i = 0; i < 200000; ++i) big.append(Value(qint64(i)));
            for (int i = 0; i < count; ++i) {
                Map data{{"i", i}};
                if (partRows > 0 && i == 2) data.insert("big", big);
                e->put(detail::DocPath{kCol, QStringLiteral("d%1").arg(i, 4, 10, QLatin1Char('0'))},
                       data, 0);
            }
            e->commit();
        }
        // In one piece, documents are built in chunks of 1024 that start together: the first
        // damaged one is late in its chunk, the second at the start of its own, found first.
        const QString first = partRows > 0 ? "d0003" : "d2040";
        const QString second = partRows > 0 ? "d0006" : "d3072";
        sql(file, QStringLiteral("UPDATE documents SET data = x'0105ff' WHERE id IN ('%1', '%2');")
                      .arg(first, second)
                      .toUtf8()
                      .constData());
        StoreOptions options;
        options.queryPartRows = partRows;
        // The damage is met by the read, not by a check of the whole file.
        options.wholeCheckAtOpenMaxBytes = 0;
        options.backgroundCheckDelayMs = -1;
        std::unique_ptr<Store> s = Store::open(file, options);
        const Query q{kCol, {}, 0};
        if (partRows > 0) {
            const Parts r = queryInParts(*s, q);
            QVERIFY(r.error);
            QCOMPARE(r.error->code(), Error::Code::Corrupt);
            QVERIFY2(r.error->message().contains(first), qPrintable(r.error->message()));
            QCOMPARE(r.done, 0);
            QCOMPARE(r.ids(), QStringList({"d0000", "d0001"}));
        } else {
            const Result<QuerySnapshot> r = query(*s, q);
            QCOMPARE(r.code(), Error::Code::Corrupt);
            QVERIFY2(r.error->message().contains(first), qPrintable(r.error->message()));
        }
        // The store goes on serving reads.
        QCOMPARE(get(*s, kCol + "/d0002").value->data.value("i"), Value(2));
    }

    // A store whose process died with 120 acknowledged writes still in its write-ahead log, and
    // that log damaged afterwards: the store is refused, its log left as it was and a private
    // copy kept beside it, never opened with the writes after the damage dropped. Each fixture
    // is first shown to lose writes under SQLite's own recovery. A crash tail (a frame of a
    // write never acknowledged, torn) is no damage: that store opens with every write.
    void damagedLogIsNeverServedAsSound_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("byte flipped in the middle of the log") << "flip";
        QTest::newRow("byte 20 of the log's header flipped") << "header";
        QTest::newRow("log cut to half") << "half";
        QTest::newRow("the last acknowledged commit's frame torn") << "last";
        QTest::newRow("a torn frame after the last commit (a crash)") << "crash";
    }
    void damagedLogIsNeverServedAsSound() {
        QFETCH(QString, damage);
        const QString file = newFile();
        constexpr int kWrites = 120;
        QProcess child;
        child.start(QStringLiteral(DOCSTORE_HELPER),
                    {"add-then-die", file, QString::number(kWrites)});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QList<QByteArray> acknowledged = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(acknowledged.size(), kWrites);
        const QString log = file + "-wal";
        QByteArray bytes = readAll(log);
        // The log's frames since it last started over are those with its header's salts; the
        // frames of its earlier rounds follow them.
        const auto be32 = [&bytes](qsizetype at) {
            return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16 |
                   quint32(uchar(bytes[at + 2])) << 8 | uchar(bytes[at + 3]);
        };
        const qsizetype frameSize = 24 + be32(8);
        qsizetype live = 0;
        while (32 + (live + 1) * frameSize <= bytes.size() &&
               bytes.mid(32 + live * frameSize + 8, 8) == bytes.mid(16, 8))
            ++live;
        QVERIFY(live > 100);
        const qsizetype middle = 32 + live / 2 * frameSize + 24 + 1000;
        if (damage == "flip") bytes[middle] = char(bytes[middle] ^ 0x10);
        if (damage == "header") bytes[20] = char(bytes[20] ^ 0x01);
        if (damage == "half") bytes.truncate(middle);
        if (damage == "last")
            bytes.replace(32 + (live - 1) * frameSize + 24, 100, QByteArray(100, 0));
        if (damage == "crash") {
            // The header of a frame of the next write and half of its page, over the frames of
            // an earlier round, as a process killed while writing it leaves them: the log's
            // salts, a checksum of nothing written.
            QByteArray torn = bytes.mid(32, 24 + 2048);
            torn[3] = char(torn[3] + 1);
            for (qsizetype i = 16; i < torn.size(); ++i) torn[i] = char(i * 7);
            bytes.replace(32 + live * frameSize, torn.size(), torn);
            bytes.truncate(32 + live * frameSize + torn.size());
        }
        writeAll(log, bytes);
        const bool sound = damage == "crash";

        // What SQLite alone would make of it, on a copy.
        const QString copy = dir_.filePath(QStringLiteral("sqlite-%1").arg(files_));
        for (const char* side : {"", "-wal", "-shm"}) QFile::copy(file + side, copy + side);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(copy.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM documents", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const int recovered = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        QVERIFY2(
            sound ? recovered == kWrites : recovered < kWrites,
            qPrintable(QStringLiteral("SQLite recovers %1 of %2").arg(recovered).arg(kWrites)));

        const QByteArray fileBefore = readAll(file);
        auto keptCopies = [&] {
            return QDir(dir_.path())
                .entryList({QFileInfo(log).fileName() + ".damaged-*"}, QDir::Files);
        };
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::optional<Error> refused;
            std::unique_ptr<Store> s;
            try {
                s = Store::open(file);
            } catch (const Error& e) {
                refused = e;
            }
            if (sound) {
                QVERIFY2(!refused, refused ? qPrintable(refused->message()) : "");
                for (const QByteArray& line : acknowledged) {
                    const Result<DocumentSnapshot> r =
                        get(*s, kCol + "/" + QString::fromLatin1(line.split(' ')[0]));
                    QVERIFY2(r.value && r.value->exists, line.constData());
                }
                QCOMPARE(keptCopies(), QStringList());
                return;
            }
            QVERIFY(refused);
            QCOMPARE(refused->code(), Error::Code::Corrupt);
            QVERIFY2(refused->message().contains(file) &&
                         refused->message().contains("write-ahead log is damaged"),
                     qPrintable(refused->message()));
            if (attempt == 0) qInfo("%s", qPrintable(refused->message()));
            // Left as it was, with one private copy of the log beside it, however often opened.
            QCOMPARE(readAll(file), fileBefore);
            QCOMPARE(readAll(log), bytes);
            const QStringList kept = keptCopies();
            QCOMPARE(kept.size(), 1);
            QVERIFY2(refused->message().contains(kept[0]), qPrintable(refused->message()));
            QCOMPARE(readAll(dir_.filePath(kept[0])), bytes);
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(dir_.filePath(kept[0])).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0600);
        }
    }

    // Every add that reported success before a SIGKILL is in the file afterwards, kill after
    // kill on the same file, and the torn writes the kills leave are never taken for damage.
    // VELKARO_WRITE_KILLS sets the number of kills (default 4).
    void crashKeepsCompletedWrites() {
        const int kills = qEnvironmentVariableIntValue("VELKARO_WRITE_KILLS") > 0
                              ? qEnvironmentVariableIntValue("VELKARO_WRITE_KILLS")
                              : 4;
        const QString file = newFile();
        QRandomGenerator rng(5);
        QHash<QString, int> written;  // id -> n of every add reported done
        for (int k = 0; k < kills; ++k) {
            QProcess child;
            child.start(QStringLiteral(DOCSTORE_HELPER), {"add-loop", file});
            QVERIFY(child.waitForStarted());
            const int lines = k == 0 ? 40 : 1 + int(rng.bounded(120));
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).count('\n') >= lines,
                                     30000);
            QThread::usleep(rng.bounded(3000));
            child.kill();
            QVERIFY(child.waitForFinished());
            out += child.readAllStandardOutput();
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            QList<QByteArray> done = out.split('\n');
            done.removeLast();  // an incomplete last line proves nothing
            QVERIFY(done.size() >= lines);
            for (const QByteArray& line : done) {
                const QList<QByteArray> parts = line.split(' ');
                QCOMPARE(parts.size(), 2);
                written.insert(QString::fromLatin1(parts[0]), parts[1].toInt());
            }
            std::unique_ptr<Store> s;
            try {
                s = Store::open(file);
            } catch (const Error& e) {
                QFAIL(qPrintable(QStringLiteral("kill %1 left a store that is refused: %2")
                                     .arg(k)
                                     .arg(e.message())));
            }
            const Result<QuerySnapshot> all = query(*s, Query{kCol, {}, 0});
            QVERIFY(all.value);
            QHash<QString, Map> stored;
            for (const DocumentSnapshot& d : all.value->docs) stored.insert(d.id, d.data);
            for (auto it = written.cbegin(); it != written.cend(); ++it) {
                const int n = it.value();
                QVERIFY2(stored.contains(it.key()), qPrintable(it.key()));
                const Map& data = stored[it.key()];
                QCOMPARE(data.value("n"), Value(n));
                QCOMPARE(data.value("texto").toString(),
                         QStringLiteral("registro %1 ").arg(n).repeated(20));
                QCOMPARE(data.value("cuando").type(), Value::Type::Timestamp);
            }
        }
        QCOMPARE(QDir(dir_.path())
                     .entryList({QFileInfo(file).fileName() + "-wal.damaged-*"}, QDir::Files),
                 QStringList());
        qInfo("%d kills during writes, %lld writes kept, none refused", kills,
              qint64(written.size()));
    }

    // A store being created when its process is killed is either not there yet or whole: it
    // always opens afterwards. VELKARO_CREATION_KILLS sets the number of kills (default 12).
    void killDuringCreationLeavesAStoreThatOpens() {
        const int kills = qEnvironmentVariableIntValue("VELKARO_CREATION_KILLS") > 0
                              ? qEnvironmentVariableIntValue("VELKARO_CREATION_KILLS")
                              : 12;
        // How long the helper takes to start and create a store, so the kills land in it.
        QElapsedTimer clock;
        clock.start();
        {
            QProcess child;
            child.start(QStringLiteral(DOCSTORE_HELPER), {"set", newFile(), kCol + "/a", "1"});
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitCode(), 0);
        }
        const int span = int(clock.elapsed()) + 5;
        QRandomGenerator rng(11);
        int existed = 0, lost = 0;
        for (int i = 0; i < kills; ++i) {
            const QString file = newFile();
            QProcess child;
            child.start(QStringLiteral(DOCSTORE_HELPER), {"set", file, kCol + "/a", "1"});
            QVERIFY(child.waitForStarted());
            QThread::usleep(rng.bounded(span * 1000));
            child.kill();
            QVERIFY(child.waitForFinished());
            const bool finished = child.exitStatus() == QProcess::NormalExit;
            existed += QFileInfo::exists(file);
            try {
                std::unique_ptr<Store> s = Store::open(file);
                const Result<DocumentSnapshot> a = get(*s, kCol + "/a");
                QVERIFY(a.value);
                // A write that completed before the kill is there.
                if (finished) QCOMPARE(a.value->data.value("n"), Value(1));
                lost += finished && !a.value->exists;
            } catch (const Error& e) {
                QFAIL(qPrintable(QStringLiteral("kill %1 left a store that is refused: %2")
                                     .arg(i)
                                     .arg(e.message())));
            }
        }
        qInfo("%d kills within %d ms of the start, a file was left by %d, none refused, %d lost",
              kills, span, existed, lost);
    }

    // Two processes that open a new store at the same moment both open it, and both writes
    // are in it. VELKARO_CREATION_RACES sets the number of races (default 5).
    void racingCreatorsBothOpen() {
        const int races = qEnvironmentVariableIntValue("VELKARO_CREATION_RACES") > 0
                              ? qEnvironmentVariableIntValue("VELKARO_CREATION_RACES")
                              : 5;
        for (int i = 0; i < races; ++i) {
            const QString file = newFile();
            if (i % 2) writeAll(file, QByteArray());  // an empty file stands there already
            const QString at = QString::number(QDateTime::currentMSecsSinceEpoch() + 300);
            QProcess a, b;
            a.start(QStringLiteral(DOCSTORE_HELPER), {"set", file, kCol + "/a", "1", at});
            b.start(QStringLiteral(DOCSTORE_HELPER), {"set", file, kCol + "/b", "2", at});
            QVERIFY(a.waitForFinished(10000) && b.waitForFinished(10000));
            QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
            QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
            std::unique_ptr<Store> s = Store::open(file);
            QCOMPARE(get(*s, kCol + "/a").value->data.value("n"), Value(1));
            QCOMPARE(get(*s, kCol + "/b").value->data.value("n"), Value(2));
        }
        qInfo("%d races, none refused", races);
    }

    // A damaged file too large to check whole before the first screen opens, and the check in
    // the background reports the damage.
    void backgroundCheckReportsDamage() {
        const QString file = filledStore(200);
        QByteArray bytes = readAll(file);
        // Pages of documents, away from the schema and the change log that opening reads.
        QRandomGenerator rng(3);
        for (qsizetype i = 20 * 4096; i < 23 * 4096; ++i) bytes[i] = char(rng.bounded(256));
        writeAll(file, bytes);
        StoreOptions options;
        options.wholeCheckAtOpenMaxBytes = 64 * 1024;
        options.backgroundCheckDelayMs = 0;
        std::unique_ptr<Store> s = Store::open(file, options);
        QList<Error> reported;
        s->setDamageHandler([&reported](const Error& e) { reported.append(e); });
        QTRY_COMPARE(reported.size(), 1);
        QCOMPARE(reported[0].code(), Error::Code::Corrupt);
        QVERIFY2(reported[0].message().contains(file), qPrintable(reported[0].message()));
        QVERIFY(s->damage());
        // A handler set afterwards hears of it too.
        QList<Error> late;
        s->setDamageHandler([&late](const Error& e) { late.append(e); });
        QTRY_COMPARE(late.size(), 1);
        // The same file within the limit is refused at open, as before.
        bool refused = false;
        try {
            Store::open(file);
        } catch (const Error& e) {
            refused = e.code() == Error::Code::Corrupt;
        }
        QVERIFY(refused);
    }

    // Another process's write reaches a watch by the word of its commit, with the polls off:
    // also after the file that carries the words was removed or replaced meanwhile.
    void secondProcessWritesReachWatches_data() {
        QTest::addColumn<QString>("wordFile");
        QTest::newRow("as it is") << "kept";
        QTest::newRow("removed") << "removed";
        QTest::newRow("replaced") << "replaced";
    }
    void secondProcessWritesReachWatches() {
        QFETCH(QString, wordFile);
        const QString file = newFile();
        StoreOptions noPolls;
        noPolls.pollIntervalMs = noPolls.safetyPollIntervalMs = 10 * 60 * 1000;
        std::unique_ptr<Store> s = Store::open(file, noPolls);
        Recorder<DocumentSnapshot> w;
        w.sub = s->watchDocument("empresas/e1/config/general", w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        const QString words = file + "-notify";
        QVERIFY(QFileInfo::exists(words));
        if (wordFile == "removed") {
            QVERIFY(QFile::remove(words));
            QTRY_VERIFY(QFileInfo::exists(words));  // the watch made it again
        }
        if (wordFile == "replaced") {
            writeAll(words + ".other", "x");
            QVERIFY(::rename(QFile::encodeName(words + ".other").constData(),
                             QFile::encodeName(words).constData()) == 0);
        }
        QProcess child;
        child.start(QStringLiteral(DOCSTORE_HELPER),
                    {"set", file, "empresas/e1/config/general", "42"});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.values.size(), 2, 5000);
        QCOMPARE(w.values[1].data.value("n"), Value(42));
    }

    // A writer that gives no word of its commit (another program on the file) is found by the
    // slow poll.
    void writeWithoutWordIsFoundByThePoll() {
        const QString file = newFile();
        StoreOptions options;
        options.pollIntervalMs = 10 * 60 * 1000;
        options.safetyPollIntervalMs = 50;
        std::unique_ptr<Store> s = Store::open(file, options);
        QVERIFY(set(*s, kCol + "/a", Map{{"k", 1}}).value);
        Recorder<DocumentSnapshot> w;
        w.sub = s->watchDocument(kCol + "/a", w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        sql(file,
            "DELETE FROM documents WHERE id = 'a';"
            "INSERT INTO changes(collection, id, time) VALUES('empresas/e1/registros', 'a', 1);");
        QTRY_COMPARE_WITH_TIMEOUT(w.values.size(), 2, 5000);
        QVERIFY(!w.values[1].exists);
    }

    // SQLite's planner chooses by statistics only when ANALYZE has stored them; the store never
    // runs ANALYZE, so the plan on this file is the plan on a file of a million documents (the
    // benchmark prints that one too).
    // Queries of many limits and shapes do not pile up prepared statements.
    void preparedStatementsStayFew() {
        auto engine = detail::Engine::open(newFile(), StoreOptions{});
        const Query all{kCol, {}, 0};
        for (int limit = 1; limit <= 300; ++limit) engine->query(all.limitTo(limit));
        QVERIFY2(preparedStatements(engine->handle()) < 10,
                 qPrintable(QString::number(preparedStatements(engine->handle()))));
        // SQLite joins at most 64 tables: up to 60 equality filters, each with every range.
        Query shaped = all;
        for (int n = 0; n < 60; ++n) {
            shaped = shaped.where(QStringLiteral("f%1").arg(n), Op::Equal, n);
            engine->query(shaped);
            for (Op op : {Op::Less, Op::LessOrEqual, Op::Greater, Op::GreaterOrEqual})
                engine->query(shaped.where("r", op, 1));
        }
        QVERIFY2(preparedStatements(engine->handle()) < 100,
                 qPrintable(QString::number(preparedStatements(engine->handle()))));
        // The cache still serves writes and reads after it has started afresh.
        engine->begin();
        engine->put(detail::DocPath{kCol, "a"}, Map{{"f0", 0}}, 1);
        engine->commit();
        QCOMPARE(engine->query(all.where("f0", Op::Equal, 0).limitTo(5)).docs.size(), 1);
    }

    // Photos and long texts are kept once, in their document; values up to 1,500 bytes are
    // still found by filters.
    void largeValuesAreNotIndexed() {
        auto engine = detail::Engine::open(newFile(), StoreOptions{});
        const QByteArray photo(40000, '\x7f');
        const Map data{{"fecha", "2025-03-01"},
                       {"foto", photo},
                       {"nota", QString(1501, QLatin1Char('n'))},
                       {"limite", QString(1500, QLatin1Char('l'))},
                       {"acentos", QString(751, QChar(0x00f1))}};  // 1,502 bytes in UTF-8
        const Query q{kCol, {}, 0};
        // Each field has been queried, so each has its index.
        for (const auto& [field, value] : data)
            engine->query(q.where(field, Op::Equal, value.type() == Value::Type::Bytes
                                                        ? Value(QByteArray("x"))
                                                        : Value("x")));
        engine->begin();
        engine->put(detail::DocPath{kCol, "a"}, data, 1);
        engine->commit();
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(engine->handle(),
                                    "SELECT group_concat(name) FROM (SELECT f.name FROM "
                                    "field_index i JOIN indexed_fields f ON f.id = i.field "
                                    "WHERE i.id = 'a' ORDER BY f.name)",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        const QString fields =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        QCOMPARE(fields, QStringLiteral("fecha,limite"));
        const QuerySnapshot byDate = engine->query(q.where("fecha", Op::Equal, "2025-03-01"));
        QCOMPARE(byDate.docs.size(), 1);
        QVERIFY(byDate.docs[0].data == data);
        QCOMPARE(engine->query(q.where("limite", Op::Equal, QString(1500, QLatin1Char('l'))))
                     .docs.size(),
                 1);
    }

    void monthRangeUsesTheIndex() {
        const QString file = newFile();
        auto engine = detail::Engine::open(file, StoreOptions{});
        engine->begin();
        int inMarch = 0;
        for (int i = 0; i < 20000; ++i) {
            inMarch += 1 + i % 12 == 3;
            const QString id = QStringLiteral("r%1").arg(i);
            engine->put(detail::DocPath{kCol, id},
                        Map{{"fecha", QStringLiteral("2025-%1-%2")
                                          .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                          .arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                            {"numero", QString::number(i % 40)}},
                        1);
        }
        engine->commit();
        const Query month = Query{kCol, {}, 0}
                                .where("fecha", Op::GreaterOrEqual, "2025-03-01")
                                .where("fecha", Op::LessOrEqual, "2025-03-31");
        const QStringList plan = engine->explainQueryPlan(month);
        qInfo() << plan;
        QVERIFY(!plan.isEmpty());
        for (const QString& line : plan) {
            QVERIFY2(!line.startsWith("SCAN"), qPrintable(line));
            QVERIFY2(!line.contains("TEMP B-TREE"), qPrintable(line));
        }
        QVERIFY(
            plan.first().contains("SEARCH f0 USING PRIMARY KEY (field=? AND kind=? AND value>? AND "
                                  "value<?)"));
        QCOMPARE(engine->query(month).docs.size(), inMarch);
        // The same for equality filters.
        for (const QString& line : engine->explainQueryPlan(month.where("numero", Op::Equal, "7")))
            QVERIFY2(!line.startsWith("SCAN"), qPrintable(line));
        QVERIFY(!detail::Engine::open(file, StoreOptions{})
                     ->explainQueryPlan(Query{kCol, {}, 0})
                     .first()
                     .startsWith("SCAN"));
        // No statistics exist for the planner to weigh.
        sqlite3_stmt* st = nullptr;
        QCOMPARE(
            sqlite3_prepare_v2(engine->handle(),
                               "SELECT count(*) FROM sqlite_master WHERE name LIKE 'sqlite_stat%'",
                               -1, &st, nullptr),
            SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 0);
        sqlite3_finalize(st);
    }
};

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_docstore_faults.moc"
