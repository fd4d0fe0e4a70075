// The store's interface, one suite for both backends: operations, value kinds, queries, batches,
// server timestamps, live watches and their deliveries, reads in parts, errors. Built once on
// the embedded store and once on the server store (DOCSTORE_SERVER_BACKEND), which ctest runs
// against the cluster it started.
#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "docstore/async.h"
#include "docstore/local_client.h"
#include "engine.h"
#include "test_util.h"
#ifdef DOCSTORE_SERVER_BACKEND
#include "pg_test.h"
#include "pgstore/server_client.h"
#endif

using namespace docstore;
using namespace docstore::test;

// Qt Test stores the columns of its data tables as QVariant, so each type used with addColumn and
// QFETCH needs a metatype. The macro specialises a template, so it stands at global scope and
// before the first use.
Q_DECLARE_METATYPE(docstore::Value)
Q_DECLARE_METATYPE(docstore::Query)
Q_DECLARE_METATYPE(docstore::Error::Code)
Q_DECLARE_METATYPE(docstore::Write)

namespace {
// Three segments, so this names a collection; doc() adds a fourth and gives a document path. Much
// of the invalid path data rests on this odd and even count: "empresas/e1/registros" is refused by
// a get, "empresas/e1" by an add.
const QString kCol = QStringLiteral("empresas/e1/registros");
QString doc(const QString& id) {
    return kCol + QLatin1Char('/') + id;
}
}  // namespace

// Records on which thread each probe was destroyed.
struct Destructions {
    // Probes may be destroyed on a worker and on the caller's thread at the same time, so the
    // destructor appends under this lock.
    std::mutex mutex;
    QList<Qt::HANDLE> threads;
};
// Callbacks capture it through a shared_ptr, so the destructor runs once, on the thread that lets
// go of the last copy of the callback. It is an aggregate, which make_shared can build from a
// pointer since C++20. The log it points to has to outlive each copy.
struct Probe {
    Destructions* log;
    ~Probe() {
        std::lock_guard lock(log->mutex);
        log->threads.append(QThread::currentThreadId());
    }
};

// The error code an update throws from its co_await, or -1.
QCoro::Task<int> updateError(Client* client, QString path, Map data) {
    // The path and the data are taken by value so that the coroutine frame owns them while it is
    // suspended; the client is just pointed to and must outlive the task. An exception of another
    // type than Error passes on to whoever waits for the task.
    try {
        QCoro::Task<void> task = docstore::update(*client, path, data);
        co_await task;
    } catch (const Error& e) {
        co_return int(e.code());
    }
    co_return -1;
}

// A client that hands every operation to another and has no reads in parts of its own.
class Forwarding : public Client {
public:
    // Holds a reference, so the wrapped client must outlive this one. It does not override
    // getQueryInParts, so that call runs the default in Client, which ends up in getQuery here;
    // adding an override would take that default out of queryInPartsErrorsAndDefault.
    explicit Forwarding(Client& real) : real_(real) {}
    void get(const QString& p, Callback<DocumentSnapshot> ok, ErrorCallback e) override {
        real_.get(p, ok, e);
    }
    void getQuery(const Query& q, Callback<QuerySnapshot> ok, ErrorCallback e) override {
        real_.getQuery(q, ok, e);
    }
    void add(const QString& c, const Map& m, Callback<QString> ok, ErrorCallback e) override {
        real_.add(c, m, ok, e);
    }
    void set(const QString& p, const Map& m, bool merge, DoneCallback ok,
             ErrorCallback e) override {
        real_.set(p, m, merge, ok, e);
    }
    void update(const QString& p, const Map& m, DoneCallback ok, ErrorCallback e) override {
        real_.update(p, m, ok, e);
    }
    void remove(const QString& p, DoneCallback ok, ErrorCallback e) override {
        real_.remove(p, ok, e);
    }
    void commit(const QList<Write>& w, DoneCallback ok, ErrorCallback e) override {
        real_.commit(w, ok, e);
    }
    // The subscription handed back is the wrapped client's own, so ending it ends the watch there
    // and this object keeps no state for it.
    Subscription watchDocument(const QString& p, Callback<DocumentSnapshot> ok,
                               ErrorCallback e) override {
        return real_.watchDocument(p, ok, e);
    }
    Subscription watchQuery(const Query& q, Callback<QuerySnapshot> ok, ErrorCallback e) override {
        return real_.watchQuery(q, ok, e);
    }

private:
    Client& real_;
};

#ifndef DOCSTORE_SERVER_BACKEND
// The embedded store: a fresh file for each open(), reached through LocalClient.
class Backend {
public:
    // The counter gives s1.store, s2.store and so on in one temporary directory, so documents of
    // an earlier test cannot show up in a later one. The file and the part size are remembered for
    // another(), which has to reach the same store with the same options.
    std::unique_ptr<Client> open(int partRows = 0) {
        file_ = dir_.filePath(QStringLiteral("s%1.store").arg(++files_));
        partRows_ = partRows;
        return another();
    }
    // Another client of the same store (another process of the same machine).
    std::unique_ptr<Client> another() {
        StoreOptions options;
        // Short, so that a test that waits for another client's write does not wait long. The
        // quiet waits of 60 ms in the tests span three such intervals, enough for a stray delivery
        // to show.
        options.pollIntervalMs = 20;
        if (partRows_ > 0) options.queryPartRows = partRows_;
        return std::make_unique<Owning>(Store::open(file_, options));
    }
    bool ready() const { return dir_.isValid(); }

private:
    // A base class in place of a member, because bases are built before members: a store held as a
    // member of Owning would not exist yet when LocalClient is given a reference to it.
    struct Holder {
        std::unique_ptr<Store> store;
    };
    // The store first, so that it outlives its client.
    struct Owning : Holder, LocalClient {
        // Bases are initialised in the order of the class head, whatever the order written here,
        // so *store already points to the moved-in store when LocalClient receives it. Swapping
        // the two bases would dereference a pointer that is not built yet.
        explicit Owning(std::unique_ptr<Store> s) : Holder{std::move(s)}, LocalClient(*store) {}
    };
    // Removes the directory and the store files when the backend is destroyed. It is invalid if
    // the directory could not be created, which ready() reports before the first test runs.
    QTemporaryDir dir_;
    int files_ = 0;
    QString file_;
    int partRows_ = 0;
};
#else
// The server store: a database of this suite's own on the cluster ctest started (other tests
// use the cluster at the same time), emptied for each open().
class Backend {
public:
    // Runs when the test object is built, before initTestCase. kDatabase is declared ahead of
    // env_, so both are set by the time the statement is put together. CREATE DATABASE fails if
    // the name exists, so one cluster serves one run of this suite.
    Backend() : env_(pgtest::readEnv(pgtest::sharedClusterDir())) {
        pgtest::sql(env_, QStringLiteral("CREATE DATABASE %1 OWNER %2")
                              .arg(kDatabase, env_.value(QStringLiteral("PGUSER"))));
    }
    std::unique_ptr<Client> open(int partRows = 0) {
        partRows_ = partRows;
        // to_regclass gives NULL for a table that does not exist, so the first open() on the new
        // database skips the TRUNCATE rather than failing. Later calls empty both tables in one
        // statement, which keeps documents and index rows in step.
        pgtest::sql(env_,
                    QStringLiteral("DO $$BEGIN IF to_regclass('velkaro.documents') IS NOT NULL THEN "
                                   "TRUNCATE velkaro.documents, velkaro.field_index; END IF; END$$"),
                    kDatabase);
        return another();
    }
    // Connects to the same database without emptying it, so it sees what earlier clients
    // committed. It takes over the part size of the last open().
    std::unique_ptr<Client> another() {
        pgstore::ServerOptions o = pgtest::optionsFrom(env_);
        o.database = kDatabase;
        if (partRows_ > 0) o.queryPartRows = partRows_;
        return std::make_unique<pgstore::ServerClient>(o);
    }
    bool ready() const { return !env_.isEmpty(); }

private:
    const QString kDatabase = QStringLiteral("velkaro_conformance");
    QHash<QString, QString> env_;
    int partRows_ = 0;
};
#endif

// The tests share nothing but the two members: init() gives each test function, and each row of a
// data table, an empty store, and cleanup() closes it. A test may replace store_ by a client with
// other options or by a second client of the same store.
class TestStore : public QObject {
    Q_OBJECT
private:
    // Declared before store_, so it is destroyed after it: the client is closed before the
    // embedded backend deletes its directory.
    Backend backend_;
    std::unique_ptr<Client> store_;

private slots:
    void initTestCase() { QVERIFY2(backend_.ready(), "no store to test"); }
    void init() { store_ = backend_.open(); }
    void cleanup() { store_.reset(); }

    void valueKindsRoundTrip_data() {
        QTest::addColumn<Value>("value");
        QTest::newRow("int") << Value(5);
        QTest::newRow("double 5.0") << Value(5.0);
        QTest::newRow("int64 min") << Value(std::numeric_limits<qint64>::min());
        // 0.1 has no exact binary form, so a store that writes numbers as text with too few digits
        // would give back a neighbouring double.
        QTest::newRow("double") << Value(0.1);
        QTest::newRow("bool") << Value(false);
        QTest::newRow("null") << Value();
        // Mixes letters of two UTF-8 bytes with a character outside the basic plane, which takes
        // four bytes in UTF-8 and a surrogate pair in a QString.
        QTest::newRow("string") << Value(QStringLiteral("Ámbar ñ \U0001F600"));
        QTest::newRow("empty string") << Value(QString());
        QTest::newRow("timestamp") << Value(Timestamp{1741600000123456});
        // The length is given because the array starts with a zero byte; without it QByteArray
        // would stop there and hold nothing. 0xFE cannot occur in UTF-8, so a detour through text
        // would damage the value.
        QTest::newRow("bytes") << Value(QByteArray("\0\x01\xfe", 3));
        QTest::newRow("list") << Value(List{1, 1.0, "1", Value(), List{true}});
        QTest::newRow("map keeps order")
            << Value(Map{{"z", 1}, {"a", 2.0}, {"m", Map{{"y", Timestamp{7}}, {"b", "t"}}}});
    }
    // Each value is read twice: through the client that wrote it, and through a new client after
    // the first is gone. The second read cannot be answered from anything the first client held in
    // memory.
    void valueKindsRoundTrip() {
        QFETCH(Value, value);
        const QString path = doc(QStringLiteral("x"));
        QVERIFY(test::set(*store_, path, Map{{"v", value}, {"otro", 1}}).value);
        const Result<DocumentSnapshot> r = test::get(*store_, path);
        QVERIFY(r.value && r.value->exists);
        QVERIFY2(r.value->data.value("v") == value,
                 qPrintable(r.value->data.value("v").debugString()));
        // "v" comes before "otro", the reverse of alphabetical order, so this holds only if the
        // fields come back in the order they were written.
        QCOMPARE(r.value->data.keys(), QStringList({"v", "otro"}));
        // Also through a client opened afresh.
        store_.reset();
        // The old client is destroyed on the line before, so the new one opens the store with no
        // other client of this test on it.
        store_ = backend_.another();
        const Result<DocumentSnapshot> again = test::get(*store_, path);
        QVERIFY(again.value && again.value->data.value("v") == value);
    }

    void invalidArguments_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Value>("value");
        // Fills the value column of the rows whose operation takes no data; what those rows test
        // is the path.
        const Value one(1);
        QTest::newRow("get empty") << "get"
                                   << "" << one;
        QTest::newRow("get collection path") << "get"
                                             << "empresas/e1/registros" << one;
        QTest::newRow("get empty segment") << "get"
                                           << "empresas//registros/x" << one;
        QTest::newRow("get trailing slash") << "get"
                                            << "empresas/e1/" << one;
        QTest::newRow("set leading slash") << "set"
                                           << "/empresas/e1" << one;
        QTest::newRow("add document path") << "add"
                                           << "empresas/e1" << one;
        // A delete marker has a meaning only as a direct field of a merge or an update. The four
        // rows from here place it in an add, in a set, inside a nested map of a merge and inside a
        // list of an update, each of them refused.
        QTest::newRow("add delete-field") << "add" << kCol << Value::deleteField();
        QTest::newRow("set delete-field") << "set" << doc("a") << Value::deleteField();
        QTest::newRow("merge nested delete-field")
            << "merge" << doc("a") << Value(Map{{"k", Value::deleteField()}});
        QTest::newRow("update delete-field in list")
            << "update" << doc("a") << Value(List{Value::deleteField()});
        // Deeper than any walk of the value may recurse: refused before the first one.
        Value deepList(Value::serverTimestamp());
        // The server time sits at the very bottom, so code that looks for such markers has to go
        // through the whole depth to find it. Each round of the loop wraps the value in one more
        // level, which gives 200,000 levels.
        Value deepMap(Value::serverTimestamp());
        for (int i = 0; i < 200000; ++i) {
            deepList = Value(List{deepList});
            deepMap = Value(Map{{"k", deepMap}});
        }
        QTest::newRow("set 200,000 lists deep") << "set" << doc("a") << deepList;
        QTest::newRow("merge 200,000 maps deep") << "merge" << doc("a") << deepMap;
        QTest::newRow("add 200,000 maps deep") << "add" << kCol << deepMap;
        // One segment names a collection, so it cannot be removed as a document; the next row
        // watches a path of three segments for the same reason.
        QTest::newRow("remove odd path") << "remove"
                                         << "empresas" << one;
        QTest::newRow("watch odd path") << "watch"
                                        << "empresas/e1/x" << one;
    }
    void invalidArguments() {
        QFETCH(QString, op);
        QFETCH(QString, path);
        QFETCH(Value, value);
        // A known document at the path most of the write rows aim at. The last line of the test
        // reads it again, so a refused write that still changed something is noticed.
        QVERIFY(test::set(*store_, doc("a"), Map{{"k", "kept"}}).value);
        const Map data{{"k", value}};
        Result<bool> r;
        // Becomes true after the operation has returned. An error callback that runs inside the
        // call finds it false, and since QVERIFY then leaves the lambda, r.error stays unset as
        // well and the checks below fail too.
        bool returned = false;
        auto fail = [&r, &returned](const Error& e) {
            QVERIFY(returned);  // never synchronously inside the call
            r.error = e;
        };
        // Declared outside the branches so that a watch lives until its error has arrived; a
        // subscription local to the branch would end the watch at once.
        Subscription sub;
        if (op == "get")
            store_->get(
                path, [&r](DocumentSnapshot) { r.value = true; }, fail);
        if (op == "add")
            store_->add(
                path, data, [&r](QString) { r.value = true; }, fail);
        if (op == "set")
            store_->set(
                path, data, false, [&r] { r.value = true; }, fail);
        if (op == "merge")
            store_->set(
                path, data, true, [&r] { r.value = true; }, fail);
        if (op == "update")
            store_->update(
                path, data, [&r] { r.value = true; }, fail);
        if (op == "remove")
            store_->remove(
                path, [&r] { r.value = true; }, fail);
        if (op == "watch")
            sub = store_->watchDocument(
                path, [&r](DocumentSnapshot) { r.value = true; }, fail);
        returned = true;
        waitFor(r);
        QVERIFY(r.error);
        QCOMPARE(r.error->code(), Error::Code::InvalidArgument);
        QCOMPARE(test::get(*store_, doc("a")).value->data.value("k"), Value("kept"));
    }

    void writeOperations() {
        const QString a = doc("a");
        QVERIFY(test::set(*store_, a, Map{{"x", 1}, {"y", 2}, {"z", 3}}).value);
        // Replace: old keys go.
        QVERIFY(test::set(*store_, a, Map{{"y", "b"}}).value);
        // The whole map is compared, so this also shows that x and z of the first set are gone:
        // {x, y, z} replaced by {y} leaves y alone.
        QVERIFY(test::get(*store_, a).value->data == (Map{{"y", "b"}}));
        // Merge: changes the given keys in place, adds new ones, delete-field removes.
        QVERIFY(test::set(*store_, a, Map{{"w", 9}, {"y", 2.5}}, true).value);
        // The merge names w before y, yet the expected map starts with y: the existing key keeps
        // its place and takes the value 2.5, and the new key w goes to the end.
        QVERIFY(test::get(*store_, a).value->data == (Map{{"y", 2.5}, {"w", 9}}));
        QVERIFY(test::set(*store_, a, Map{{"y", Value::deleteField()}}, true).value);
        QVERIFY(test::get(*store_, a).value->data == (Map{{"w", 9}}));
        // Merge creates a missing document.
        QVERIFY(test::set(*store_, doc("m"), Map{{"logoId", "l1"}}, true).value);
        QVERIFY(test::get(*store_, doc("m")).value->data == (Map{{"logoId", "l1"}}));
        // Update changes keys of an existing document only.
        QVERIFY(test::update(*store_, a, Map{{"w", Value::deleteField()}, {"c", true}}).value);
        QVERIFY(test::get(*store_, a).value->data == (Map{{"c", true}}));
        const Result<bool> missing = test::update(*store_, doc("none"), Map{{"c", 1}});
        QVERIFY(missing.error);
        QCOMPARE(missing.code(), Error::Code::NotFound);
        // The failed update must not leave a document behind, which is where update differs from a
        // merge.
        QVERIFY(!test::get(*store_, doc("none")).value->exists);
        // Delete; deleting a missing document succeeds.
        QVERIFY(test::remove(*store_, a).value);
        const Result<DocumentSnapshot> gone = test::get(*store_, a);
        QVERIFY(!gone.value->exists);
        // A snapshot of a missing document is still a full answer: it carries the id and the path
        // that were asked for, with exists false and no data.
        QCOMPARE(gone.value->id, QStringLiteral("a"));
        QCOMPARE(gone.value->path, a);
        QVERIFY(gone.value->data.isEmpty());
        QVERIFY(test::remove(*store_, a).value);
        // Subcollections are independent of their parent document.
        QVERIFY(test::set(*store_, "empresas/e1", Map{{"n", 1}}).value);
        QVERIFY(test::set(*store_, doc("b"), Map{{"n", 2}}).value);
        // "empresas/e1" is the parent of kCol. Removing it must leave "empresas/e1/registros/b" in
        // place, since a document and the collections below it are stored independently.
        QVERIFY(test::remove(*store_, "empresas/e1").value);
        QVERIFY(test::get(*store_, doc("b")).value->exists);
    }

    void addGivesRandomIds() {
        const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{20}$"));
        QSet<QString> seen;
        QSet<QChar> chars;
        for (int i = 0; i < 100; ++i) {
            const Result<QString> r = test::add(*store_, kCol, Map{{"i", i}});
            QVERIFY(r.value);
            QVERIFY2(form.match(*r.value).hasMatch(), qPrintable(*r.value));
            seen.insert(*r.value);
            for (QChar c : *r.value) chars.insert(c);
            // Reading back three of the hundred documents is enough to show that the returned id
            // is the one the data was stored under, and keeps the loop short.
            if (i < 3)
                QCOMPARE(test::get(*store_, kCol + "/" + *r.value).value->data.value("i"), Value(i));
        }
        QCOMPARE(seen.size(), 100);
        // Catches a generator that uses part of the alphabet: ids of lower-case hexadecimal digits
        // would match the form above, but would give 16 different characters here.
        QVERIFY(chars.size() > 55);  // 2000 draws from 62 characters reach nearly all of them
    }

    void serverTimestampsAreFilledAtCommit() {
        // The two readings bracket the write, so the stored time has to lie between them. This
        // works as long as the store's time and this process's time come from the same clock.
        const qint64 before = detail::nowMicros();
        QVERIFY(test::set(*store_, doc("t"),
                    Map{{"top", Value::serverTimestamp()},
                        {"nested", Map{{"in", Value::serverTimestamp()}}},
                        {"list", List{Value::serverTimestamp(), 1}}})
                    .value);
        const qint64 after = detail::nowMicros();
        const Map data = test::get(*store_, doc("t")).value->data;
        const Value top = data.value("top");
        QCOMPARE(top.type(), Value::Type::Timestamp);
        QVERIFY(top.toTimestamp().micros >= before && top.toTimestamp().micros <= after);
        // The three markers of one write, at the top, in a map and in a list, are filled with the
        // same commit time, so they compare equal.
        QCOMPARE(data.value("nested").toMap().value("in"), top);
        QCOMPARE(data.value("list").toList().first(), top);
        // Also through merge and update.
        QVERIFY(test::update(*store_, doc("t"), Map{{"top", Value::serverTimestamp()}}).value);
        // Asks just that time does not run backwards: a second commit within the same microsecond
        // would pass.
        QVERIFY(test::get(*store_, doc("t")).value->data.value("top").toTimestamp() >= top.toTimestamp());
    }

    // A batch lands whole, each write on what the ones before it left, with one commit time,
    // and a watch of the collection sees it in one delivery (two with server timestamps: the
    // pending view of the whole batch, then the committed one).
    void commitAppliesTheBatchAtOnce() {
        QVERIFY(test::set(*store_, doc("b"), Map{{"n", 1}, {"keep", true}}).value);
        QVERIFY(test::set(*store_, doc("c"), Map{{"n", 2}}).value);
        Recorder<QuerySnapshot> w;
        w.sub = store_->watchQuery(Query{kCol, {}, 0}, w.onValue(), w.onError());
        // The first delivery must be in before the batch is committed. Otherwise the watch could
        // start on the state after the batch and the counts below would be one short.
        QTRY_COMPARE(w.values.size(), 1);

        // Traced: the set leaves a = {n 3, x 1}, and the merge turns it into {n 3, y 2}. b keeps
        // its field keep while n goes from 1 to 4, and c disappears. The merge finds a only
        // because it sees the set before it in the same batch.
        const QList<Write> plain{
            {Write::Kind::Set, doc("a"), Map{{"n", 3}, {"x", 1}}},
            {Write::Kind::Merge, doc("a"), Map{{"x", Value::deleteField()}, {"y", 2}}},
            {Write::Kind::Update, doc("b"), Map{{"n", 4}}},
            {Write::Kind::Remove, doc("c"), {}},
        };
        QVERIFY(test::commit(*store_, plain).value);
        QTRY_COMPARE(w.values.size(), 2);
        QCOMPARE(ids(w.values[1]), QStringList({"a", "b"}));
        QCOMPARE(w.values[1].docs[0].data, (Map{{"n", 3}, {"y", 2}}));
        QCOMPARE(w.values[1].docs[1].data, (Map{{"n", 4}, {"keep", true}}));

        const QList<Write> stamped{
            {Write::Kind::Update, doc("a"), Map{{"t", Value::serverTimestamp()}}},
            {Write::Kind::Set, doc("d"), Map{{"t", Map{{"in", Value::serverTimestamp()}}}}},
        };
        QVERIFY(test::commit(*store_, stamped).value);
        // Two deliveries on top of the two so far: index 2 is the pending view with null in place
        // of each server time, index 3 the committed one. Both writes of the batch must be in each
        // of them.
        QTRY_COMPARE(w.values.size(), 4);
        QCOMPARE(ids(w.values[2]), QStringList({"a", "b", "d"}));
        QCOMPARE(w.values[2].docs[0].data.value("t"), Value());
        QCOMPARE(w.values[2].docs[2].data.value("t"), Value(Map{{"in", Value()}}));
        const Value t = w.values[3].docs[0].data.value("t");
        QCOMPARE(t.type(), Value::Type::Timestamp);
        // The time in document d, one map deeper, equals the one in document a: the batch has one
        // commit time and not one for each write.
        QCOMPARE(w.values[3].docs[2].data.value("t").toMap().value("in"), t);
        // Leaves time for a delivery too many, such as a repeat of the committed state, before the
        // count is taken again.
        QTest::qWait(60);
        QCOMPARE(w.values.size(), 4);
        QVERIFY(w.errors.isEmpty());

        QVERIFY(test::commit(*store_, {}).value);  // an empty batch
    }

    // One failing write fails the batch and nothing of it is written or delivered.
    void commitIsAllOrNone_data() {
        QTest::addColumn<Write>("failing");
        QTest::addColumn<Error::Code>("code");
        // Each row supplies the last write of the batch, so the three good writes before it have
        // been gone through, or at least queued, when it fails.
        QTest::newRow("updateOfMissing")
            << Write{Write::Kind::Update, doc("none"), Map{{"n", 1}}} << Error::Code::NotFound;
        QTest::newRow("badPath") << Write{Write::Kind::Set, kCol, Map{{"n", 1}}}
                                 << Error::Code::InvalidArgument;
        QTest::newRow("deleteFieldInSet")
            << Write{Write::Kind::Set, doc("a"), Map{{"n", Value::deleteField()}}}
            << Error::Code::InvalidArgument;
    }
    void commitIsAllOrNone() {
        QFETCH(Write, failing);
        QFETCH(Error::Code, code);
        QVERIFY(test::set(*store_, doc("a"), Map{{"n", 1}}).value);
        Recorder<QuerySnapshot> w;
        w.sub = store_->watchQuery(Query{kCol, {}, 0}, w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        // The good writes would create "new", change a to n = 2 and then remove it. If any of them
        // stuck, one of the reads below would find "new", or a changed or gone. The server time in
        // the first write also makes a pending view of the failing batch possible.
        const Result<bool> r =
            test::commit(*store_, {{Write::Kind::Set, doc("new"), Map{{"t", Value::serverTimestamp()}}},
                             {Write::Kind::Merge, doc("a"), Map{{"n", 2}}},
                             {Write::Kind::Remove, doc("a"), {}},
                             failing});
        QVERIFY(r.error);
        QCOMPARE(r.code(), code);
        QVERIFY(!test::get(*store_, doc("new")).value->exists);
        QCOMPARE(test::get(*store_, doc("a")).value->data, (Map{{"n", 1}}));
        // A pending view may have been shown; the watch ends where it began.
        QTest::qWait(60);
        // Looks at the last delivery and not at the number of them, since a pending view and its
        // withdrawal may or may not have been delivered.
        QCOMPARE(ids(w.values.last()), QStringList({"a"}));
        QCOMPARE(w.values.last().docs[0].data, (Map{{"n", 1}}));
    }

    void queries_data() {
        QTest::addColumn<Query>("query");
        QTest::addColumn<QStringList>("expected");
        // where() and limitTo() return a new query and leave this one as it is, so each row starts
        // again from the bare collection.
        const Query q{kCol, {}, 0};
        // "B" is byte 0x42 and "a" is 0x61, so upper case comes first. B is also the last document
        // the test stores, so this order cannot come from the order of insertion.
        QTest::newRow("no filter: by id, bytewise")
            << q << QStringList{"B", "a", "b", "c", "d", "e", "f", "g", "h"};
        QTest::newRow("limit") << q.limitTo(3) << QStringList{"B", "a", "b"};
        QTest::newRow("equality: int matches double")
            << q.where("n", Op::Equal, 5) << QStringList{"a", "b"};
        QTest::newRow("equality: double matches int")
            << q.where("n", Op::Equal, 5.0) << QStringList{"a", "b"};
        QTest::newRow("equality: string is another kind")
            << q.where("n", Op::Equal, "5") << QStringList{"c"};
        // d holds an explicit null in n. h and B have no n at all and must not match.
        QTest::newRow("equality: null, not missing")
            << q.where("n", Op::Equal, Value()) << QStringList{"d"};
        QTest::newRow("equality: bool") << q.where("n", Op::Equal, true) << QStringList{"e"};
        // n is 2 in f, 5 in a, 5.0 in b and 7.5 in g. The text "5", the null and the boolean of c,
        // d and e are other kinds and stay out. a and b tie on the value, so the id decides.
        QTest::newRow("range: numbers only, by value then id")
            << q.where("n", Op::GreaterOrEqual, 2) << QStringList{"f", "a", "b", "g"};
        // The same values as above, less the two bounds themselves: 2 drops f and 7.5 drops g.
        QTest::newRow("range: exclusive bounds")
            << q.where("n", Op::Greater, 2).where("n", Op::Less, 7.5) << QStringList{"a", "b"};
        // In UTF-8 the text of h starts with byte 0xEF and that of c with 0xF0, so h comes first.
        // In UTF-16 c starts with the surrogate 0xD83D, which is below 0xFF5E, so comparing
        // QStrings directly would turn them round.
        QTest::newRow("range: strings by UTF-8 bytes")
            << q.where("s", Op::Greater, "")
            << QStringList{"B", "a", "b", "h", "c"};  // UTF-16 order would put "c" before "h"
        QTest::newRow("range: strings upper bound")
            << q.where("s", Op::LessOrEqual, "a") << QStringList{"B", "a"};
        QTest::newRow("range: bytes from the empty value")
            << q.where("y", Op::GreaterOrEqual, QByteArray()) << QStringList{"a", "b"};
        QTest::newRow("equality: empty bytes")
            << q.where("y", Op::Equal, QByteArray()) << QStringList{"a"};
        QTest::newRow("range: timestamps")
            << q.where("t", Op::Less, Timestamp{300}) << QStringList{"b", "a"};
        // In March with numero "7" there are c on the 1st, then a and h on the 10th. The limit of
        // 2 counts after both conditions and the sorting, so it cuts h. g on 28 February and d on
        // 1 April are outside, and b has numero "8".
        QTest::newRow("range with equality and limit")
            << q.where("fecha", Op::GreaterOrEqual, "2025-03-01")
                   .where("fecha", Op::LessOrEqual, "2025-03-31")
                   .where("numero", Op::Equal, "7")
                   .limitTo(2)
            << QStringList{"c", "a"};
        QTest::newRow("two equalities")
            << q.where("numero", Op::Equal, "7").where("fecha", Op::Equal, "2025-03-10")
            << QStringList{"a", "h"};
        QTest::newRow("no match") << q.where("numero", Op::Equal, "nobody") << QStringList{};
        QTest::newRow("list field never matches a scalar")
            << q.where("l", Op::Equal, 1) << QStringList{};
        // A range matches values of the kind of its bound, and no value is both a number above 0
        // and a text below "z". The query is valid and gives an empty result, not an error.
        QTest::newRow("bounds of two kinds match nothing")
            << q.where("n", Op::Greater, 0).where("n", Op::Less, "z") << QStringList{};
        Query most = q.where("fecha", Op::GreaterOrEqual, "2025-03-01");
        // Repeats one equality up to the allowed count exactly. The repeats change nothing in the
        // result: numero "7" from 1 March on, by date, is c, a, h, d. badQueries goes one filter
        // further.
        while (most.filters.size() < detail::kMaxFilters)
            most = most.where("numero", Op::Equal, "7");
        QTest::newRow("as many filters as allowed") << most << QStringList{"c", "a", "h", "d"};
    }
    void queries() {
        QFETCH(Query, query);
        QFETCH(QStringList, expected);
        struct D {
            const char* id;
            Map data;
        };
        const QList<D> docs = {
            {"a",
             {{"n", 5},
              {"s", "a"},
              {"t", Timestamp{200}},
              {"y", QByteArray()},
              {"fecha", "2025-03-10"},
              {"numero", "7"}}},
            {"b",
             {{"n", 5.0},
              {"s", "\u00e1"},
              {"t", Timestamp{100}},
              {"y", QByteArray("\x01")},
              {"fecha", "2025-03-31"},
              {"numero", "8"}}},
            {"c", {{"n", "5"}, {"s", "\U0001F600"}, {"fecha", "2025-03-01"}, {"numero", "7"}}},
            {"d", {{"n", Value()}, {"fecha", "2025-04-01"}, {"numero", "7"}}},
            {"e", {{"n", true}, {"l", List{1}}}},
            {"f", {{"n", 2}}},
            {"g", {{"n", 7.5}, {"fecha", "2025-02-28"}, {"numero", "7"}}},
            {"h", {{"s", "\uff5e"}, {"fecha", "2025-03-10"}, {"numero", "7"}}},
            {"B", {{"s", "Z"}}},
        };
        for (const D& d : docs) QVERIFY(test::set(*store_, doc(d.id), d.data).value);
        // Its n is 5 and its id sorts last, so it would show up at the end of the unfiltered row
        // and of the equality rows if a query reached beyond its own collection.
        QVERIFY(
            test::set(*store_, "empresas/e2/registros/zz", Map{{"n", 5}}).value);  // another collection
        const Result<QuerySnapshot> r = test::query(*store_, query);
        // A result holds either a value or an error, and neither of them when the wait ran out,
        // which is why the message has a third case.
        QVERIFY2(r.value, r.error ? r.error->what() : "timeout");
        QCOMPARE(ids(*r.value), expected);
        for (const DocumentSnapshot& d : r.value->docs) {
            QVERIFY(d.exists);
            QCOMPARE(d.path, doc(d.id));
        }
    }

    void badQueries_data() {
        QTest::addColumn<Query>("query");
        const Query q{kCol, {}, 0};
        QTest::newRow("ranges on two fields")
            << q.where("a", Op::Less, 1).where("b", Op::Greater, 1);
        QTest::newRow("range on null") << q.where("a", Op::Less, Value());
        QTest::newRow("NaN") << q.where("a", Op::Equal, std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("list value") << q.where("a", Op::Equal, List{1});
        QTest::newRow("sentinel value") << q.where("a", Op::Equal, Value::serverTimestamp());
        QTest::newRow("empty field") << q.where("", Op::Equal, 1);
        QTest::newRow("negative limit") << q.limitTo(-1);
        // The loop runs while the count is at or below the limit, so it stops at one filter more
        // than allowed.
        Query many = q;
        while (many.filters.size() <= detail::kMaxFilters) many = many.where("a", Op::Equal, 1);
        QTest::newRow("too many filters") << many;
        QTest::newRow("document path") << Query{"empresas/e1", {}, 0};
        QTest::newRow("text too large to index") << q.where("a", Op::Equal, QString(1501, 'x'));
        QTest::newRow("bytes too large to index")
            << q.where("a", Op::GreaterOrEqual, QByteArray(1501, 'x'));
    }
    void badQueries() {
        QFETCH(Query, query);
        const Result<QuerySnapshot> r = test::query(*store_, query);
        QVERIFY(r.error);
        QCOMPARE(r.code(), Error::Code::InvalidArgument);
        // The same query is refused as a watch too. There the error comes through the error
        // callback, and it comes once.
        Recorder<QuerySnapshot> w;
        w.sub = store_->watchQuery(query, w.onValue(), w.onError());
        QTRY_COMPARE(w.errors.size(), 1);
        QCOMPARE(w.errors.first().code(), Error::Code::InvalidArgument);
    }

    // A probe watch on the same Store sees writes in order, so once it has seen a later write
    // every delivery for earlier writes has arrived.
    void documentWatch() {
        const QString a = doc("a");
        Recorder<DocumentSnapshot> w, probe;
        w.sub = store_->watchDocument(a, w.onValue(), w.onError());
        // The count at the end is exact without a waiting time because of this second watch, which
        // sees nothing but its own document: first that it is missing, then the closing write.
        probe.sub = store_->watchDocument(doc("probe"), probe.onValue(), probe.onError());
        QTRY_COMPARE(w.values.size(), 1);
        QVERIFY(!w.values[0].exists);
        QCOMPARE(w.values[0].path, a);
        QVERIFY(test::set(*store_, a, Map{{"k", 1}}).value);
        QTRY_COMPARE(w.values.size(), 2);
        QVERIFY(w.values[1].exists);
        QCOMPARE(w.values[1].data.value("k"), Value(1));
        // Same data again, a merge that changes nothing, another document: no delivery.
        QVERIFY(test::set(*store_, a, Map{{"k", 1}}).value);
        QVERIFY(test::set(*store_, a, Map{{"k", 1}}, true).value);
        QVERIFY(test::set(*store_, doc("b"), Map{{"k", 2}}).value);
        // 1 -> 1.0 is a change of kind; 0.0 -> -0.0 is a change of value.
        QVERIFY(test::set(*store_, a, Map{{"k", 1.0}}).value);
        QVERIFY(test::set(*store_, a, Map{{"k", 0.0}}).value);
        QVERIFY(test::set(*store_, a, Map{{"k", -0.0}}).value);
        QVERIFY(test::set(*store_, a, Map{{"k", -0.0}}).value);
        QVERIFY(test::remove(*store_, a).value);
        QVERIFY(test::set(*store_, doc("probe"), Map{{"done", true}}).value);
        QTRY_COMPARE(probe.values.size(), 2);
        // The six: missing, 1, 1.0, 0.0, -0.0 and missing again. More would mean that an unchanged
        // write was delivered, fewer that two changes were run together.
        QCOMPARE(w.values.size(), 6);
        QCOMPARE(w.values[2].data.value("k").type(), Value::Type::Double);
        // 0.0 == -0.0 is true in C++, so the two zeros can only be told apart by their sign bit.
        QVERIFY(!std::signbit(w.values[3].data.value("k").toDouble()));
        QVERIFY(std::signbit(w.values[4].data.value("k").toDouble()));
        QVERIFY(!w.values[5].exists);
        QVERIFY(w.errors.isEmpty());
    }

    void queryWatch() {
        const Query q = Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-10");
        Recorder<QuerySnapshot> w;
        Recorder<DocumentSnapshot> probe;
        w.sub = store_->watchQuery(q, w.onValue(), w.onError());
        // In a collection of its own, so that writing it does not touch the query under test. The
        // write carries an empty map: that the document now exists is change enough for a
        // delivery.
        probe.sub = store_->watchDocument("probe/p", probe.onValue(), probe.onError());
        QTRY_COMPARE(w.values.size(), 1);
        QVERIFY(w.values[0].docs.isEmpty());
        QVERIFY(test::set(*store_, doc("b"), Map{{"fecha", "2025-03-10"}, {"h", 1}}).value);
        QTRY_COMPARE(w.values.size(), 2);
        QVERIFY(test::set(*store_, doc("x"), Map{{"fecha", "2025-03-11"}}).value);  // outside: nothing
        QVERIFY(test::set(*store_, doc("a"), Map{{"fecha", "2025-03-10"}}).value);
        QVERIFY(test::set(*store_, doc("a"), Map{{"fecha", "2025-03-10"}}).value);  // the same again: nothing
        QVERIFY(test::update(*store_, doc("b"), Map{{"h", 2}}).value);
        QVERIFY(test::update(*store_, doc("b"), Map{{"fecha", "2025-03-12"}}).value);  // leaves
        QVERIFY(test::set(*store_, "probe/p", Map{}).value);
        QTRY_COMPARE(probe.values.size(), 2);
        // The five: empty, b added, a added before it, h of b changed to 2, and b gone when its
        // date moves to the 12th. The document x and the repeated write of a leave no trace.
        QCOMPARE(w.values.size(), 5);
        QCOMPARE(ids(w.values[1]), QStringList({"b"}));
        QCOMPARE(ids(w.values[2]), QStringList({"a", "b"}));
        QCOMPARE(w.values[3].docs[1].data.value("h"), Value(2));
        QCOMPARE(ids(w.values[4]), QStringList({"a"}));
    }

    void unsubscribeInsideCallbackAndIndependence() {
        const QString a = doc("a");
        Recorder<DocumentSnapshot> other;
        int selfCalls = 0;
        Subscription self;
        // The callback resets the variable this call assigns to. That works because a watch does
        // not deliver inside the call itself: by the time the callback runs, self holds the
        // subscription.
        self = store_->watchDocument(
            a,
            [&](DocumentSnapshot) {
                ++selfCalls;
                self.reset();  // ends its own watch from inside the callback
            },
            nullptr);
        other.sub = store_->watchDocument(a, other.onValue(), other.onError());
        Recorder<DocumentSnapshot> dropped;
        dropped.sub = store_->watchDocument(a, dropped.onValue(), dropped.onError());
        dropped.sub.reset();  // ended before its first delivery
        QTRY_COMPARE(other.values.size(), 1);
        QVERIFY(test::set(*store_, a, Map{{"k", 1}}).value);
        QVERIFY(test::set(*store_, a, Map{{"k", 2}}).value);
        // Missing, k = 1 and k = 2. All three watches were on the same document, so by now the
        // other two would have been called as well if they were still active.
        QTRY_COMPARE(other.values.size(), 3);
        QCOMPARE(selfCalls, 1);
        QVERIFY(!self.active());
        QVERIFY(dropped.values.isEmpty());
    }

    // A listener of the writing Store sees the write at once with its server time null, then
    // with the time; a listener of another Store on the file sees only the committed value.
    void pendingServerTimestamps() {
        // Declared before the recorders, so their subscriptions end before this client is
        // destroyed.
        std::unique_ptr<Client> other = backend_.another();
        const Query q = Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-10");
        Recorder<QuerySnapshot> mine, theirs;
        Recorder<DocumentSnapshot> docWatch;
        mine.sub = store_->watchQuery(q, mine.onValue(), mine.onError());
        theirs.sub = other->watchQuery(q, theirs.onValue(), theirs.onError());
        QTRY_COMPARE(mine.values.size(), 1);
        QTRY_COMPARE(theirs.values.size(), 1);
        const Result<QString> id = test::add(
            *store_, kCol, Map{{"fecha", "2025-03-10"}, {"fechaHora", Value::serverTimestamp()}});
        QVERIFY(id.value);
        // Empty, then the document with a null time, then with the committed time. The id comes
        // from the add, so the views are matched against it afterwards.
        QTRY_COMPARE(mine.values.size(), 3);
        QCOMPARE(ids(mine.values[1]), QStringList({*id.value}));
        QCOMPARE(mine.values[1].docs[0].data.value("fechaHora"), Value());
        QCOMPARE(mine.values[2].docs[0].data.value("fechaHora").type(), Value::Type::Timestamp);
        // One delivery fewer than for the writing client: the pending view stays within the client
        // that wrote, and the committed time is the same on both sides.
        QTRY_COMPARE(theirs.values.size(), 2);
        QCOMPARE(theirs.values[1].docs[0].data.value("fechaHora"),
                 mine.values[2].docs[0].data.value("fechaHora"));

        // The same for a document watch and an update.
        docWatch.sub =
            store_->watchDocument(kCol + "/" + *id.value, docWatch.onValue(), docWatch.onError());
        QTRY_COMPARE(docWatch.values.size(), 1);
        QVERIFY(
            test::update(*store_, kCol + "/" + *id.value, Map{{"fechaHora", Value::serverTimestamp()}})
                .value);
        QTRY_COMPARE(docWatch.values.size(), 3);
        QCOMPARE(docWatch.values[1].data.value("fechaHora"), Value());
        // Index 0 holds the time of the add and index 2 that of the update. Being strictly later,
        // it shows that the update was stamped anew.
        QVERIFY(docWatch.values[2].data.value("fechaHora").toTimestamp() >
                docWatch.values[0].data.value("fechaHora").toTimestamp());

        QTRY_COMPARE(theirs.values.size(), 3);
        // The first snapshot has no documents, so the inner loop passes over it. In each later one
        // the time must be there, never a null.
        for (const QuerySnapshot& s : theirs.values)
            for (const DocumentSnapshot& d : s.docs)
                QCOMPARE(d.data.value("fechaHora").type(), Value::Type::Timestamp);
    }

    // Two writes with server timestamps issued back to back: each shows its own pending view
    // and then its own committed value, in order, and neither view mixes in the other's.
    void pendingTimestampsOfBackToBackWrites() {
        const QString a = doc("a");
        Recorder<DocumentSnapshot> w;
        w.sub = store_->watchDocument(a, w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        Result<bool> first, second;
        // Both writes are started before the event loop runs again, so the second is queued while
        // the first is still open. The second is a merge, so its pending view builds on the
        // document of the first.
        store_->set(
            a, Map{{"n", 1}, {"t", Value::serverTimestamp()}}, false,
            [&first] { first.value = true; }, errorInto(first));
        store_->set(
            a, Map{{"n", 2}, {"t", Value::serverTimestamp()}}, true,
            [&second] { second.value = true; }, errorInto(second));
        QVERIFY(waitFor(second).value);
        // The wait was for the second write alone. That the first is done as well shows that
        // completions arrive in the order of the calls.
        QVERIFY(first.value);
        // Checked without waiting: the committed view of the second write must have been delivered
        // before its done callback ran. The five are missing, n = 1 pending, n = 1 committed, n =
        // 2 pending and n = 2 committed.
        QCOMPARE(w.values.size(), 5);
        QCOMPARE(w.values[1].data, (Map{{"n", 1}, {"t", Value()}}));
        QCOMPARE(w.values[2].data.value("n"), Value(1));
        const Value t1 = w.values[2].data.value("t");
        QCOMPARE(t1.type(), Value::Type::Timestamp);
        // The time is null again although t1 was already committed: a pending view does not fall
        // back on the old time.
        QCOMPARE(w.values[3].data, (Map{{"n", 2}, {"t", Value()}}));
        QCOMPARE(w.values[4].data.value("n"), Value(2));
        QVERIFY(w.values[4].data.value("t").toTimestamp() > t1.toTimestamp());
        QCOMPARE(test::get(*store_, a).value->data, w.values[4].data);
    }

    // A read in parts gives getQuery's documents, in its order, in full parts but the last;
    // encoded, the same parts, numbered in order and encoded off the caller's thread.
    void readInParts_data() {
        QTest::addColumn<int>("documents");
        QTest::addColumn<int>("partRows");
        QTest::addColumn<int>("limit");
        // The columns give the parts: no documents give no parts, 3 give one, 12 give three full
        // ones, 23 give five of 4 and one of 3. With the limit of 10 it is 4, 4 and 2.
        QTest::newRow("nothing matches") << 0 << 4 << 0;
        QTest::newRow("less than a part") << 3 << 4 << 0;
        QTest::newRow("whole parts") << 12 << 4 << 0;
        QTest::newRow("a short last part") << 23 << 4 << 0;
        QTest::newRow("one row per part") << 7 << 1 << 0;
        QTest::newRow("limited") << 23 << 4 << 10;
    }
    void readInParts() {
        QFETCH(int, documents);
        QFETCH(int, partRows);
        QFETCH(int, limit);
        // Replaces the client made by init(), because the part size is an option that is set when
        // the store is opened.
        store_ = backend_.open(partRows);
        // Dates in an order unlike the ids', and ties on a date, so that the order is the
        // query's and not the file's.
        for (int i = 0; i < documents; ++i)
            QVERIFY(test::set(*store_, doc(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0'))),
                        Map{{"fecha", QStringLiteral("2025-03-%1")
                                          .arg(1 + (i * 7) % 5, 2, 10, QLatin1Char('0'))},
                            {"i", i}})
                        .value);
        // Lies past the upper bound, so it must be missing from the whole result and from the
        // parts alike.
        QVERIFY(test::set(*store_, doc("outside"), Map{{"fecha", "2025-04-01"}}).value);
        // The days run 01, 03, 05, 02, 04 for i = 0 to 4 and then repeat. With 7 documents the
        // order is d00, d05, d03, d01, d06, d04, d02, which is neither that of the ids nor that of
        // the writes.
        const Query q = Query{kCol, {}, limit}
                            .where("fecha", Op::GreaterOrEqual, "2025-03-01")
                            .where("fecha", Op::LessOrEqual, "2025-03-31");
        const Result<QuerySnapshot> whole = test::query(*store_, q);
        QVERIFY(whole.value);
        const Parts got = test::queryInParts(*store_, q);
        QVERIFY(!got.error);
        QCOMPARE(got.done, 1);
        QCOMPARE(got.ids(), ids(*whole.value));
        const int expected = limit > 0 ? std::min(limit, documents) : documents;
        QCOMPARE(got.ids().size(), expected);
        // Division rounded up: 23 documents in parts of 4 give (23 + 3) / 4 = 6, and none give 3 /
        // 4 = 0, so an empty result ends without handing over an empty part.
        QCOMPARE(got.parts.size(), (expected + partRows - 1) / partRows);
        // Runs on across the parts, so each document is held against the one at the same place in
        // the whole result.
        qsizetype k = 0;
        for (qsizetype p = 0; p < got.parts.size(); ++p) {
            if (p + 1 < got.parts.size()) QCOMPARE(got.parts[p].size(), partRows);
            for (const DocumentSnapshot& d : got.parts[p]) {
                const DocumentSnapshot& w = whole.value->docs[k++];
                QVERIFY(d.exists);
                QCOMPARE(d.path, w.path);
                QVERIFY(d.data == w.data);
            }
        }
        const EncodedParts bytes = test::queryInEncodedParts(*store_, q);
        QVERIFY(!bytes.error);
        QCOMPARE(bytes.done, 1);
        QCOMPARE(bytes.parts, encoded(got));
        // With no parts nothing was encoded, so there is no thread to check.
        if (!bytes.parts.isEmpty()) QVERIFY(!bytes.encodedOnCaller);
    }

    // A bad query fails once through onError; a client without parts of its own hands the
    // whole result over as one part.
    void queryInPartsErrorsAndDefault() {
        const Parts bad = test::queryInParts(*store_, Query{kCol, {}, -1});
        QVERIFY(bad.error);
        QCOMPARE(bad.error->code(), Error::Code::InvalidArgument);
        QCOMPARE(bad.done, 0);
        QVERIFY(bad.parts.isEmpty());

        for (int i = 0; i < 5; ++i)
            QVERIFY(test::set(*store_, doc(QString::number(i)), Map{{"i", i}}).value);
        // Only getQuery of its own: the default reads in parts are the ones under test.
        Forwarding client(*store_);
        Parts r;
        client.getQueryInParts(
            Query{kCol, {}, 0}, [&r](QList<DocumentSnapshot> p) { r.parts.append(p); },
            [&r] { ++r.done; }, [&r](const Error& e) { r.error = e; });
        QTRY_COMPARE(r.done, 1);
        // Five documents in one part: the default cuts nothing, whatever part size the store
        // behind it has.
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.ids(), QStringList({"0", "1", "2", "3", "4"}));
        Parts failed;
        client.getQueryInParts(
            Query{kCol, {}, -1}, [&failed](QList<DocumentSnapshot> p) { failed.parts.append(p); },
            [&failed] { ++failed.done; }, [&failed](const Error& e) { failed.error = e; });
        QTRY_VERIFY(failed.error);
        QCOMPARE(failed.error->code(), Error::Code::InvalidArgument);
        // The error is already in; one more round of events gives a wrongly queued done callback
        // or part the chance to show before both are checked.
        QCoreApplication::processEvents();
        QCOMPARE(failed.done, 0);
        QVERIFY(failed.parts.isEmpty());

        // Encoded by default: the one part, on the caller's thread as it arrives.
        const EncodedParts bytes = test::queryInEncodedParts(client, Query{kCol, {}, 0});
        QCOMPARE(bytes.done, 1);
        QCOMPARE(bytes.parts, QList<QByteArray>({"0:0,1,2,3,4,"}));
        // The opposite of readInParts, where the store encodes off the caller's thread. Whoever
        // relies on the default pays for the encoding in the caller's own event loop.
        QVERIFY(bytes.encodedOnCaller);
        const EncodedParts badBytes =
            test::queryInEncodedParts(*store_, Query{kCol, {}, -1});
        // Internal stands in when there is no error, so the comparison fails with a message
        // instead of reading an empty optional.
        QCOMPARE(badBytes.error ? badBytes.error->code() : Error::Code::Internal,
                 Error::Code::InvalidArgument);
        QCOMPARE(badBytes.done, 0);
        QVERIFY(badBytes.parts.isEmpty());
    }

    // What a caller's callbacks hold is destroyed on the caller's thread, also the callback
    // that was not called and the callbacks of a watch that has ended.
    void callbacksAreDestroyedOnTheCallingThread() {
        Destructions log;
        int expected = 0;
        // Counts the probes as it hands them out, so the number stays right when an operation is
        // added. As written there are 11: two each for set, get, update and the watch, and three
        // for the read in parts.
        auto probe = [&log, &expected] {
            ++expected;
            return std::make_shared<Probe>(&log);
        };
        const QString a = doc("a");
        {
            // The callbacks hold references to locals of this block. It is therefore not left
            // before each operation has finished and the watch has been ended.
            Result<bool> done;
            store_->set(
                a, Map{{"k", 1}}, false, [p = probe(), &done] { done.value = true; },
                [p = probe()](const Error&) {});
            Result<DocumentSnapshot> read;
            store_->get(
                a, [p = probe(), &read](DocumentSnapshot s) { read.value = s; },
                [p = probe()](const Error&) {});
            Result<bool> failed;
            // Takes the error path on purpose: here it is the success callback that is dropped
            // without being called, and its probe must come back to this thread as well.
            store_->update(
                doc("missing"), Map{{"k", 1}}, [p = probe()] {},
                [p = probe(), &failed](const Error& e) { failed.error = e; });
            int calls = 0;
            Subscription sub = store_->watchDocument(
                a, [p = probe(), &calls](DocumentSnapshot) { ++calls; },
                [p = probe()](const Error&) {});
            QVERIFY(waitFor(done).value);
            QVERIFY(waitFor(read).value);
            QVERIFY(waitFor(failed).error);
            Parts parts;
            store_->getQueryInParts(
                Query{kCol, {}, 0},
                [p = probe(), &parts](QList<DocumentSnapshot> d) { parts.parts.append(d); },
                [p = probe(), &parts] { ++parts.done; }, [p = probe()](const Error&) {});
            QTRY_COMPARE(calls, 1);
            QTRY_COMPARE(parts.done, 1);
            sub.reset();
        }
        // Every task above has run on the worker once this read returns.
        QVERIFY(test::get(*store_, a).value);
        // Waits, since the destruction may itself be queued to this thread. Reaching the full
        // count also shows that no callback is kept after its operation has ended.
        QTRY_COMPARE(log.threads.size(), expected);
        for (Qt::HANDLE t : std::as_const(log.threads)) QCOMPARE(t, QThread::currentThreadId());
    }

    void twoClientsOnOneStore() {
        std::unique_ptr<Client> other = backend_.another();
        Recorder<DocumentSnapshot> w;
        w.sub = other->watchDocument(doc("a"), w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        QVERIFY(test::set(*store_, doc("a"), Map{{"k", 1}}).value);
        // Waits because the write came from another client, and the watching one has to find out
        // about it by itself.
        QTRY_COMPARE(w.values.size(), 2);
        QCOMPARE(w.values[1].data.value("k"), Value(1));
        QVERIFY(test::set(*other, doc("b"), Map{{"k", 2}}).value);
        QCOMPARE(test::get(*store_, doc("b")).value->data.value("k"), Value(2));
    }

    // Operations started before the client is destroyed still commit; no callback runs after.
    void destroyWithOperationsInFlight() {
        bool called = false;
        // The callbacks refer to a local flag that lives to the end of the test, so a call that
        // comes too late is seen in the flag and does not write to dead memory.
        Subscription sub = store_->watchDocument(
            doc("a"), [&](DocumentSnapshot) { called = true; }, nullptr);
        for (int i = 0; i < 20; ++i) {
            store_->set(
                doc("a"), Map{{"i", i}}, false, [&] { called = true; },
                [&](const Error&) { called = true; });
            store_->getQueryInParts(
                Query{kCol, {}, 0}, [&](QList<DocumentSnapshot>) { called = true; },
                [&] { called = true; }, [&](const Error&) { called = true; });
        }
        // Up to 20 writes, 20 reads and the watch are still open here, as the event loop has not
        // run since they were started. The writes have to be carried out, the callbacks dropped.
        store_.reset();
        // Both calls give callbacks that were already posted to this thread their chance to run,
        // so that the flag means something.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
        sub.reset();  // outlives its client: does nothing
        store_ = backend_.another();
        // 19 is the last of the 20 values, so the queue was worked off to the end and in order.
        QCOMPARE(test::get(*store_, doc("a")).value->data.value("i"), Value(19));
    }

    // A callback may destroy the client that called it; what was still queued commits and
    // calls nothing.
    void destroyInsideOwnCallback() {
        Recorder<DocumentSnapshot> w;
        w.sub = store_->watchDocument(doc("a"), w.onValue(), w.onError());
        int laterCalls = 0;
        bool destroyed = false;
        store_->get(
            doc("a"),
            [&](DocumentSnapshot) {
                // Queued from inside the callback, so none of the ten can have completed when the
                // client is destroyed two lines below.
                for (int i = 0; i < 10; ++i)
                    store_->set(
                        doc("a"), Map{{"i", i}}, false, [&] { ++laterCalls; }, nullptr);
                store_.reset();
                // Reaches the flag through the closure's own captures after the client is gone, so
                // the client must keep a running callback alive until it returns, even while being
                // destroyed.
                destroyed = true;
            },
            nullptr);
        QTRY_VERIFY(destroyed);
        QCoreApplication::processEvents();
        QCOMPARE(laterCalls, 0);
        // The first view alone: the watch was set up before the get, and the ten writes came too
        // late to be delivered.
        QCOMPARE(w.values.size(), 1);
        w.sub.reset();
        store_ = backend_.another();
        QCOMPARE(test::get(*store_, doc("a")).value->data.value("i"), Value(9));
    }

    // Parts read one row at a time, the first slow to build (a large document), so that the
    // later ones arrive first and wait for it.
    // (The callers skip where parts cannot be built side by side.)
    void openWithSlowFirstPart(int smallDocs) {
        // One row to a part, so the document a is the first part by itself. Qt Test runs only
        // slots without parameters, so this helper is not taken for a test although it stands
        // among the slots.
        store_ = backend_.open(1);
        // 200,000 numbers take far longer to build than the single field of the others. "a" sorts
        // before "b00", "b01" and so on, so this part has to be handed over first although it is
        // ready last.
        List big;
        for (int i = 0; i < 200000; ++i) big.append(Value(qint64(i)));
        QVERIFY(test::set(*store_, doc("a"), Map{{"big", big}}).value);
        for (int i = 0; i < smallDocs; ++i)
            QVERIFY(test::set(*store_, doc(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0'))),
                        Map{{"i", i}})
                        .value);
    }

    // A part callback that destroys the Store is the last callback of the read.
    void destroyInsidePartCallback() {
        if (QThreadPool::globalInstance()->maxThreadCount() < 2)
            QSKIP("parts are built one after the other on this machine");
        openWithSlowFirstPart(29);
        // A QVERIFY that fails in the helper leaves just the helper, so the caller has to ask
        // before going on with a half-filled store.
        if (QTest::currentTestFailed()) return;
        int parts = 0, others = 0;
        store_->getQueryInParts(
            Query{kCol, {}, 0},
            [&](QList<DocumentSnapshot>) {
                ++parts;
                // By now later parts may be built and waiting behind this one. Of the 30 parts
                // none but the first may be handed over, and neither the done nor the error
                // callback may follow.
                store_.reset();
            },
            [&] { ++others; }, [&](const Error&) { ++others; });
        QTRY_VERIFY(!store_);
        // Up to 20 ms a round for stray callbacks to turn up while the counters they refer to
        // still exist.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCOMPARE(parts, 1);
        QCOMPARE(others, 0);
    }

    // A part callback that runs the event loop sees no other callback of its read inside it;
    // the read still ends once, complete and in order.
    void eventLoopInsidePartCallback() {
        if (QThreadPool::globalInstance()->maxThreadCount() < 2)
            QSKIP("parts are built one after the other on this machine");
        openWithSlowFirstPart(29);
        if (QTest::currentTestFailed()) return;
        const Query q{kCol, {}, 0};
        // Read in one piece first, to have the order the parts are compared with at the end.
        const Result<QuerySnapshot> whole = test::query(*store_, q);
        QVERIFY(whole.value);
        Parts got;
        bool inside = false, nested = false;
        store_->getQueryInParts(
            q,
            [&](QList<DocumentSnapshot> p) {
                nested |= inside;
                got.parts.append(p);
                // The first part alone holds up the loop; the later ones are just collected. It is
                // stored before the spinning starts, so a nested call would also show as a wrong
                // order.
                if (got.parts.size() > 1) return;
                inside = true;
                // For 200 ms posted events are delivered from inside the callback, while the small
                // parts are ready or nearly so. A client that calls back straight from such an
                // event would get in here and set nested.
                QDeadlineTimer spin(200);
                while (!spin.hasExpired()) QCoreApplication::sendPostedEvents();
                inside = false;
            },
            [&] {
                nested |= inside;
                ++got.done;
            },
            [&](const Error& e) { got.error = e; });
        QTRY_COMPARE(got.done, 1);
        QVERIFY(!got.error);
        QVERIFY(!nested);
        QCOMPARE(got.ids(), ids(*whole.value));
    }

    // A part handler that throws: the parts after it are not handed to it, and the co_await
    // throws that exception once the read has ended.
    void partsAwaiterWhenTheHandlerThrows() {
        // Seven documents in parts of two make four parts, so two are left over after the one that
        // throws.
        store_ = backend_.open(2);
        for (int i = 0; i < 7; ++i)
            QVERIFY(test::set(*store_, doc(QString::number(i)), Map{{"i", i}}).value);
        Client& client = *store_;
        int calls = 0;
        // Captures nothing and takes what it needs as parameters, which are copied into the
        // coroutine frame. Captures would live in the lambda object and not in the frame, and
        // would be lost if the coroutine outlived it.
        auto leer = [](Client* c, int* calls) -> QCoro::Task<QString> {
            try {
                QueryPartsAwaiter espera(*c, Query{kCol, {}, 0}, [calls](QList<DocumentSnapshot>) {
                    // Thrown inside a callback of the client, so the awaiter has to hold on to it
                    // and throw it again at the co_await, where the handler below catches it.
                    if (++*calls == 2) throw std::runtime_error("second part refused");
                });
                co_await espera;
            } catch (const std::runtime_error& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(leer(&client, &calls)), QStringLiteral("second part refused"));
        // Two of four: the parts after the throw were not handed over, though the read itself went
        // on to its end.
        QCOMPARE(calls, 2);
        // The exception leaves the client usable: a further query gives all seven documents.
        QCOMPARE(test::query(*store_, Query{kCol, {}, 0}).value->docs.size(), 7);
    }

    void coroutines() {
        Client& c = *store_;
        // waitFor runs the event loop until the task is done, which is what lets the client's
        // callbacks arrive here at all.
        const QString id = QCoro::waitFor(docstore::add(c, kCol, Map{{"fecha", "2025-03-10"}}));
        QCoro::waitFor(docstore::set(c, doc("s"), Map{{"fecha", "2025-03-11"}}));
        QCoro::waitFor(docstore::update(c, doc("s"), Map{{"x", 1}}));
        const DocumentSnapshot s = QCoro::waitFor(docstore::get(c, doc("s")));
        QVERIFY(s.data == (Map{{"fecha", "2025-03-11"}, {"x", 1}}));
        const QuerySnapshot q = QCoro::waitFor(
            docstore::getQuery(c, Query{kCol, {}, 0}.where("fecha", Op::Equal, "2025-03-10")));
        QCOMPARE(ids(q), QStringList({id}));
        QCoro::waitFor(docstore::remove(c, doc("s")));
        // The document was removed just before, so the update has to throw NotFound out of its
        // co_await. An update that succeeded would give -1.
        QCOMPARE(QCoro::waitFor(updateError(&c, doc("s"), Map{{"x", 2}})),
                 int(Error::Code::NotFound));
        // Callbacks and coroutines work on the same client side by side: the watch sees what the
        // tasks did, with s removed and the added document left.
        Recorder<QuerySnapshot> w;
        w.sub = c.watchQuery(Query{kCol, {}, 0}, w.onValue(), w.onError());
        QTRY_COMPARE(w.values.size(), 1);
        QCOMPARE(ids(w.values[0]), QStringList({id}));
    }
};

// Sets up a QCoreApplication, whose event loop the clients' callbacks need, without a display. The
// moc output is included below because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_docstore_store.moc"
