// Damage inside a store file (bit flips in its documents and its indexes, a cut file), the
// field indexes kept through writes, and files of the earlier layout.
#include <sqlite3.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <thread>

#include "codec.h"
#include "engine.h"
#include "test_util.h"

using namespace docstore;
using namespace docstore::test;

namespace {

const QString kCol = QStringLiteral("empresas/e1/registros");
constexpr int kDocs = 400;

// The integers the statement returns, through a connection of its own.
QList<qint64> sqlInts(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    QList<qint64> out;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW) out << sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
}

// Runs a statement that changes the file, through a connection of its own; the rows changed.
int sqlChanges(const QString& file, const char* sql) {
    sqlite3* db = nullptr;
    int changed = -1;
    if (sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        changed = sqlite3_changes(db);
    sqlite3_close(db);
    return changed;
}

// The offset in `file` of the middle of the payload of cell `cell` of leaf page `page` (pages
// of 4096 bytes, not the first): a byte of a stored value, not of the page's structure.
qsizetype middleOfCell(const QByteArray& file, qint64 page, int cell) {
    const qsizetype base = (page - 1) * 4096;
    auto byte = [&](qsizetype at) { return quint8(file[base + at]); };
    const bool tableLeaf = byte(0) == 13;
    const int cells = byte(3) << 8 | byte(4);
    const qsizetype at = byte(8 + 2 * (cell % cells)) << 8 | byte(9 + 2 * (cell % cells));
    qsizetype p = at;
    auto varint = [&] {
        qint64 v = 0;
        for (int i = 0; i < 9; ++i) {
            const quint8 b = byte(p++);
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80)) break;
        }
        return v;
    };
    const qint64 payload = varint();
    if (tableLeaf) varint();  // the row number
    return base + p + std::min<qint64>(payload, 4096 - p) / 2;
}

Map punch(int i) {
    return Map{{"numero", QString::number(1000 + i % 20)},
               {"fecha", QStringLiteral("2025-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
               {"tipo", i % 2 ? "entrada" : "salida"},
               {"tardeMin", i % 7},
               {"nota", QStringLiteral("registro %1").arg(i)}};
}

QString punchId(int i) {
    return QStringLiteral("r%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The queries the time clock and the console make of punches.
QList<Query> punchQueries() {
    const Query all{kCol, {}, 0};
    return {all,
            all.where("fecha", Op::GreaterOrEqual, "2025-03-01")
                .where("fecha", Op::LessOrEqual, "2025-03-31"),
            all.where("fecha", Op::Equal, "2025-03-05"),
            all.where("numero", Op::Equal, "1003").where("fecha", Op::Equal, "2025-03-04")};
}

// What a query should answer, from the punches as written.
QStringList expectedIds(const Query& q) {
    QList<std::pair<QString, QString>> hits;  // (range value, id)
    for (int i = 0; i < kDocs; ++i) {
        const Map m = punch(i);
        bool ok = true;
        QString rangeValue;
        for (const Filter& f : q.filters) {
            const QString v = m.value(f.field).toString(), w = f.value.toString();
            if (f.op != Op::Equal) rangeValue = v;
            ok = ok && (f.op == Op::Equal            ? v == w
                        : f.op == Op::GreaterOrEqual ? v >= w
                                                     : v <= w);
        }
        if (ok) hits.append({rangeValue, punchId(i)});
    }
    std::sort(hits.begin(), hits.end());
    QStringList out;
    for (const auto& h : hits) out << h.second;
    return out;
}

// A store of the earlier layout holding `docs` punches and one employee, with index rows for
// the punches' texts, as that layout kept them.
void writeEarlierLayout(const QString& file, int docs) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    auto run = [db](const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        QVERIFY2(rc == SQLITE_OK, err);
    };
    run("PRAGMA journal_mode=WAL; BEGIN;"
        "CREATE TABLE documents(collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT "
        "NULL, update_time INTEGER NOT NULL, PRIMARY KEY(collection, id));"
        "CREATE TABLE field_index(collection TEXT NOT NULL, field TEXT NOT NULL, kind "
        "INTEGER NOT NULL, value NOT NULL, id TEXT NOT NULL, PRIMARY KEY(collection, field, "
        "kind, value, id)) WITHOUT ROWID;"
        "CREATE INDEX field_index_by_document ON field_index(collection, id);"
        "CREATE TABLE changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT "
        "NULL, id TEXT NOT NULL, time INTEGER NOT NULL);"
        "PRAGMA application_id=1447382091; PRAGMA user_version=1;");
    sqlite3_stmt* doc = nullptr;
    sqlite3_stmt* idx = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO documents VALUES(?1, ?2, ?3, 5)", -1, &doc, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO field_index VALUES(?1, ?2, 4, ?3, ?4)", -1, &idx,
                       nullptr);
    const QByteArray col = kCol.toUtf8(), other = "empresas/e1/empleados";
    for (int i = 0; i < docs; ++i) {
        const QByteArray id = punchId(i).toUtf8();
        const QByteArray data = codec::encode(punch(i));
        sqlite3_bind_text(doc, 1, col.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(doc, 2, id.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_blob(doc, 3, data.constData(), int(data.size()), SQLITE_STATIC);
        QCOMPARE(sqlite3_step(doc), SQLITE_DONE);
        sqlite3_reset(doc);
        for (const auto& [field, value] : punch(i)) {
            if (value.type() != Value::Type::String) continue;
            const QByteArray f = field.toUtf8(), v = value.toString().toUtf8();
            sqlite3_bind_text(idx, 1, col.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(idx, 2, f.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(idx, 3, v.constData(), -1, SQLITE_STATIC);
            sqlite3_bind_text(idx, 4, id.constData(), -1, SQLITE_STATIC);
            QCOMPARE(sqlite3_step(idx), SQLITE_DONE);
            sqlite3_reset(idx);
        }
    }
    const QByteArray emp = codec::encode(Map{{"nombre", "Ana"}});
    sqlite3_bind_text(doc, 1, other.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(doc, 2, "1000", -1, SQLITE_STATIC);
    sqlite3_bind_blob(doc, 3, emp.constData(), int(emp.size()), SQLITE_STATIC);
    QCOMPARE(sqlite3_step(doc), SQLITE_DONE);
    sqlite3_finalize(doc);
    sqlite3_finalize(idx);
    run("INSERT INTO changes(collection, id, time) VALUES('empresas/e1/empleados', '1000', 5);"
        "COMMIT;");
    sqlite3_close(db);
}

}  // namespace

class TestDamage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    int files_ = 0;
    QString newFile() { return dir_.filePath(QStringLiteral("d%1.store").arg(++files_)); }

    // A closed store of kDocs punches whose fields the queries above have indexed.
    QString punchStore() {
        const QString file = newFile();
        auto e = detail::Engine::open(file, StoreOptions{});
        for (const Query& q : punchQueries()) e->query(q);
        e->begin();
        for (int i = 0; i < kDocs; ++i) e->put(detail::DocPath{kCol, punchId(i)}, punch(i), 1);
        e->commit();
        return file;
    }

private slots:
    // Each kind of damage ends in a refused file or in damage reported, through a failed read
    // or the store's damage report; no read returns changed data or a changed result as sound.
    // "whole": the file is small enough to be checked whole at open; "later": it is checked
    // in the background once open, so reads meet the damage first.
    void damageIsRefusedOrReported_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("wholeAtOpen");
        for (const char* d : {"document bits", "index bits", "path index bits", "random bits",
                              "cut by 1000 bytes", "document value", "index value", "index row lost",
                              "document moved"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, whole").arg(d))) << d << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, later").arg(d))) << d << false;
        }
    }
    void damageIsRefusedOrReported() {
        QFETCH(QString, damage);
        QFETCH(bool, wholeAtOpen);
        const QString file = punchStore();
        // Leaf pages of one table or index, through SQLite's page statistics.
        auto leaves = [&file](const char* name) {
            return sqlInts(file, qPrintable(QStringLiteral("SELECT pageno FROM dbstat WHERE name "
                                                           "= '%1' AND pagetype = 'leaf'")
                                                .arg(QLatin1String(name))));
        };
        QRandomGenerator rng(quint32(7 + damage.size()));
        QByteArray bytes = readAll(file);
        // One bit of a value stored in a cell of a leaf page of the table or index.
        auto flipIn = [&](const char* name) {
            const QList<qint64> pages = leaves(name);
            QVERIFY(!pages.isEmpty());
            const qsizetype at = middleOfCell(bytes, pages[pages.size() / 2], 5);
            bytes[at] = char(bytes[at] ^ 0x04);
        };
        if (damage == "document bits") flipIn("documents");
        if (damage == "index bits") flipIn("field_index");
        if (damage == "path index bits") flipIn("documents_by_path");
        if (damage == "random bits")
            for (int i = 0; i < 16; ++i) {
                const qsizetype at = 4096 + rng.bounded(int(bytes.size() - 4096));
                bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8)));
            }
        if (damage == "cut by 1000 bytes") bytes.chop(1000);
        writeAll(file, bytes);
        // Damage that keeps the pages well formed, as a disk that returns another sound
        // sector, or a bit flip inside a value, would.
        const char* change =
            damage == "document value"   ? "UPDATE documents SET data = CAST(replace(CAST(data "
                                           "AS TEXT), 'registro 7', 'registro 9') AS BLOB) "
                                           "WHERE id = 'r0007'"
            : damage == "index value"    ? "UPDATE field_index SET value = '2025-03-05' WHERE "
                                           "id = 'r0010' AND value = '2025-03-11'"
            : damage == "index row lost" ? "DELETE FROM field_index WHERE id = 'r0004' AND "
                                           "value = '2025-03-05'"
            : damage == "document moved" ? "UPDATE documents SET id = 'r0399x' WHERE id = 'r0398'"
                                         : nullptr;
        if (change) QCOMPARE(sqlChanges(file, change), 1);

        StoreOptions options;
        if (!wholeAtOpen) options.wholeCheckAtOpenMaxBytes = 0;
        options.backgroundCheckDelayMs = 0;
        std::unique_ptr<Store> s;
        try {
            s = Store::open(file, options);
        } catch (const Error& e) {
            QCOMPARE(e.code(), Error::Code::Corrupt);
            QVERIFY2(e.message().contains(file), qPrintable(e.message()));
            return;  // refused
        }
        // Only a file checked in the background gets this far, or damage the open check
        // cannot see (none here).
        QVERIFY2(!wholeAtOpen, "a small damaged file was opened");
        QList<Error> reported;
        s->setDamageHandler([&reported](const Error& e) { reported.append(e); });
        bool readFailed = false;
        for (int i = 0; i < kDocs; ++i) {
            const Result<DocumentSnapshot> r = get(*s, kCol + "/" + punchId(i));
            QVERIFY(r.done());
            if (r.error) {
                QCOMPARE(r.code(), Error::Code::Corrupt);
                QVERIFY2(r.error->message().contains(punchId(i)), qPrintable(r.error->message()));
                readFailed = true;
                continue;
            }
            // A document that is read is the one written, or reported missing after damage.
            if (!r.value->exists) {
                readFailed = true;  // counted as seen only once the damage is reported below
                continue;
            }
            QVERIFY2(r.value->data == punch(i), qPrintable(punchId(i)));
        }
        for (const Query& q : punchQueries()) {
            const Result<QuerySnapshot> r = query(*s, q);
            QVERIFY(r.done());
            if (r.error) {
                QCOMPARE(r.code(), Error::Code::Corrupt);
                readFailed = true;
                continue;
            }
            // A result served may only differ from the written one once damage is reported.
            if (ids(*r.value) != expectedIds(q)) readFailed = true;
            for (const DocumentSnapshot& d : r.value->docs)
                QVERIFY2(d.data == punch(d.id.mid(1, 4).toInt()), qPrintable(d.id));
        }
        // The damage is always reported, whether or not a read met it.
        QTRY_VERIFY_WITH_TIMEOUT(!reported.isEmpty(), 10000);
        QCOMPARE(reported[0].code(), Error::Code::Corrupt);
        QVERIFY(s->damage());
        qInfo("%s: %s", readFailed ? "reads failed, and reported" : "reported",
              qPrintable(reported[0].message()));
    }

    // Writes of every kind keep the field indexes as the documents call for, also writes of
    // another connection, and over a damaged document.
    void indexesFollowEveryWrite() {
        const QString file = newFile();
        std::unique_ptr<Store> a = Store::open(file), b = Store::open(file);
        const Query q{kCol, {}, 0};
        QVERIFY(set(*a, kCol + "/x", Map{{"fecha", "2025-03-01"}, {"n", 1}}).value);
        QVERIFY(set(*a, kCol + "/y", Map{{"fecha", "2025-03-02"}, {"n", 2.5}}).value);
        // The first query of a field builds its index from the documents already there.
        QCOMPARE(ids(*query(*a, q.where("fecha", Op::GreaterOrEqual, "2025-03-01")).value),
                 QStringList({"x", "y"}));
        QCOMPARE(ids(*query(*a, q.where("n", Op::Greater, 0)).value), QStringList({"x", "y"}));
        // The other connection keeps the indexes this one built.
        QVERIFY(set(*b, kCol + "/z", Map{{"fecha", "2025-02-28"}, {"n", -1}}).value);
        QVERIFY(set(*b, kCol + "/x", Map{{"n", 7}}, true).value);            // merge
        QVERIFY(update(*b, kCol + "/y", Map{{"fecha", Value::deleteField()}}).value);
        QVERIFY(set(*b, kCol + "/w", Map{{"fecha", "2025-03-01"}, {"n", 2.5}}).value);
        QVERIFY(remove(*b, kCol + "/w").value);
        QVERIFY(set(*b, kCol + "/v", Map{{"fecha", "2025-03-03"}, {"n", "texto"}}).value);
        QCOMPARE(ids(*query(*a, q.where("fecha", Op::GreaterOrEqual, "2025-03-01")).value),
                 QStringList({"x", "v"}));
        QCOMPARE(ids(*query(*a, q.where("n", Op::Greater, 0)).value), QStringList({"y", "x"}));
        QCOMPARE(ids(*query(*a, q.where("n", Op::Equal, "texto")).value), QStringList({"v"}));
        // A damaged document written over whole, and one removed: their old index rows go.
        QCOMPARE(sqlChanges(file, "UPDATE documents SET data = x'0105ff' WHERE id IN ('x', 'z')"),
                 2);
        QVERIFY(set(*a, kCol + "/x", Map{{"fecha", "2025-04-01"}}).value);
        QVERIFY(remove(*a, kCol + "/z").value);
        QCOMPARE(ids(*query(*b, q.where("n", Op::Greater, -5)).value), QStringList({"y"}));
        QCOMPARE(ids(*query(*b, q.where("fecha", Op::GreaterOrEqual, "2025-01-01")).value),
                 QStringList({"v", "x"}));
        a.reset();
        b.reset();
        // The whole-file check finds the indexes and the documents in agreement.
        const std::optional<Error> damage = detail::checkWholeFile(file, {}, [](sqlite3*) {});
        QVERIFY2(!damage, damage ? qPrintable(damage->message()) : "");
    }

    // The whole-file check of a store that another connection writes to meanwhile finds no
    // damage: it compares the documents and their indexes as of one moment, not the documents
    // before a write with the index after it.
    void wholeFileCheckDuringWritesFindsNoDamage() {
        const QString file = newFile();
        std::unique_ptr<detail::Engine> e = detail::Engine::open(file, StoreOptions{});
        const qint64 t = detail::nowMicros();
        e->begin();
        for (int i = 0; i < 3000; ++i) e->put(detail::DocPath{kCol, punchId(i)}, punch(i), t);
        e->commit();
        e->query(Query{kCol, {}, 0}.where("fecha", Op::GreaterOrEqual, "2025"));  // indexed
        std::atomic<bool> stop = false;
        std::atomic<int> written = 0;
        std::thread writer([&] {
            for (int i = 0; !stop && i < 1000000; ++i) {
                e->begin();
                e->put(detail::DocPath{kCol, punchId(3000 + i)}, punch(i), t);
                e->commit();
                ++written;
            }
        });
        QList<int> writtenDuring;
        std::optional<Error> damage;
        for (int round = 0; round < 3 && !damage; ++round) {
            const int before = written;
            damage = detail::checkWholeFile(file, {}, [](sqlite3*) {});
            writtenDuring << written - before;
        }
        stop = true;
        writer.join();
        QVERIFY2(!damage, damage ? qPrintable(damage->message()) : "");
        // The writes did happen while the check ran.
        QVERIFY2(*std::max_element(writtenDuring.begin(), writtenDuring.end()) > 0,
                 qPrintable(QString::number(writtenDuring.first())));
    }

    // A field first queried after a document of its collection was damaged gets no index that
    // would leave that document out: the query fails, naming it.
    void noIndexIsBuiltOverADamagedDocument() {
        const QString file = newFile();
        std::unique_ptr<Store> s = Store::open(file);
        QVERIFY(set(*s, kCol + "/a", Map{{"fecha", "2025-03-10"}}).value);
        QVERIFY(set(*s, kCol + "/b", Map{{"fecha", "2025-03-11"}}).value);
        QCOMPARE(sqlChanges(file, "UPDATE documents SET data = x'0105ff' WHERE id = 'a'"), 1);
        const Result<QuerySnapshot> r =
            query(*s, Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-11"));
        QCOMPARE(r.code(), Error::Code::Corrupt);
        QVERIFY2(r.error->message().contains(kCol + "/a"), qPrintable(r.error->message()));
        QTRY_VERIFY(s->damage());
        QCOMPARE(sqlInts(file, "SELECT count(*) FROM indexed_fields"), QList<qint64>{0});
        // Once the document is written anew, the index is built.
        QVERIFY(set(*s, kCol + "/a", Map{{"fecha", "2025-03-11"}}).value);
        QCOMPARE(ids(*query(*s, Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-11")).value),
                 QStringList({"a", "b"}));
    }

    // A store of the earlier layout (collection paths in every row, an index row for every
    // field) opens with its documents, queries and change log as they were, in the present
    // layout, and takes less room.
    void earlierLayoutOpens() {
        const QString file = newFile();
        writeEarlierLayout(file, kDocs);
        const qint64 before = QFileInfo(file).size();

        std::unique_ptr<Store> s = Store::open(file);
        QCOMPARE(sqlInts(file, "PRAGMA user_version"), QList<qint64>{2});
        QCOMPARE(sqlInts(file, "SELECT count(*) FROM documents"), QList<qint64>{kDocs + 1});
        QCOMPARE(sqlInts(file, "SELECT count(*) FROM changes"), QList<qint64>{1});
        QCOMPARE(get(*s, "empresas/e1/empleados/1000").value->data, Map({{"nombre", "Ana"}}));
        for (int i : {0, 17, kDocs - 1})
            QCOMPARE(get(*s, kCol + "/" + punchId(i)).value->data, punch(i));
        for (const Query& q : punchQueries()) {
            const Result<QuerySnapshot> r = query(*s, q);
            QVERIFY2(r.value, r.error ? qPrintable(r.error->message()) : "timeout");
            QCOMPARE(ids(*r.value), expectedIds(q));
        }
        QVERIFY(set(*s, kCol + "/nuevo", punch(3)).value);
        s.reset();
        QVERIFY2(QFileInfo(file).size() < before / 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(QFileInfo(file).size())));
        const std::optional<Error> damage = detail::checkWholeFile(file, {}, [](sqlite3*) {});
        QVERIFY2(!damage, damage ? qPrintable(damage->message()) : "");
    }

    // A store being brought to the present layout when its process is killed opens afterwards
    // with every document, and a write that completed is there. VELKARO_MIGRATION_KILLS sets
    // the number of kills (default 6).
    void killDuringMigrationLosesNothing() {
        const int kills = qEnvironmentVariableIntValue("VELKARO_MIGRATION_KILLS") > 0
                              ? qEnvironmentVariableIntValue("VELKARO_MIGRATION_KILLS")
                              : 6;
        constexpr int kMany = 3000;
        const QString model = newFile();
        writeEarlierLayout(model, kMany);
        auto copy = [&] {
            const QString f = newFile();
            if (!QFile::copy(model, f)) qFatal("cannot copy the store");
            return f;
        };
        // How long the helper takes to start, bring the file over and write, so the kills land
        // in it.
        QElapsedTimer clock;
        clock.start();
        {
            QProcess child;
            child.start(QStringLiteral(DOCSTORE_HELPER), {"set", copy(), kCol + "/extra", "1"});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
        }
        const int span = int(clock.elapsed()) + 5;
        QRandomGenerator rng(5);
        int brought = 0;
        for (int i = 0; i < kills; ++i) {
            const QString file = copy();
            QProcess child;
            child.start(QStringLiteral(DOCSTORE_HELPER), {"set", file, kCol + "/extra", "1"});
            QVERIFY(child.waitForStarted());
            QThread::usleep(rng.bounded(span * 1000));
            child.kill();
            QVERIFY(child.waitForFinished());
            const bool finished =
                child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
            brought += sqlInts(file, "PRAGMA user_version") == QList<qint64>{2};
            std::unique_ptr<Store> s;
            try {
                s = Store::open(file);
            } catch (const Error& e) {
                QFAIL(qPrintable(QStringLiteral("kill %1 left a store that is refused: %2")
                                     .arg(i)
                                     .arg(e.message())));
            }
            QCOMPARE(sqlInts(file, "SELECT count(*) FROM documents WHERE id LIKE 'r%'"),
                     QList<qint64>{kMany});
            for (int n : {0, 1234, kMany - 1})
                QCOMPARE(get(*s, kCol + "/" + punchId(n)).value->data, punch(n));
            if (finished) QCOMPARE(get(*s, kCol + "/extra").value->data.value("n"), Value(1));
        }
        qInfo("%d kills within %d ms of the start, %d after the file was brought over", kills,
              span, brought);
    }
};

QTEST_GUILESS_MAIN(TestDamage)
#include "tst_docstore_damage.moc"
