/*
 * Tests the document database as a module sees it, through a ChannelClient whose calls cross an
 * engine's messenger to the plug-in and its store. The tests that need a store share one engine,
 * initialised once for the project "db-test", and so one store file; they work under paths of
 * their own in it. Others put a scripted host on a LocalMessenger in the plug-in's place, or call
 * the codec and diff functions alone. Results arrive on the event loop, so a test has to wait for
 * them, with awaitTask, errorOf or a QTRY macro, before it checks them.
 */
#include <sqlite3.h>

#include <QTest>

#include "clouddb/channel_client.h"
#include "clouddb/query_changes.h"
#include "clouddb/value_codec.h"
#include "docstore/async.h"
#include "engine.h"
#include "engine/channels.h"
#include "engine/messenger.h"
#include "plugin_fixture.h"
#include "plugins/cloud_app.h"
#include "plugins/names.h"

using docstore::DocumentSnapshot;
using docstore::Error;
using docstore::Map;
using docstore::Value;

// Lets QTest columns carry these types, since test data is kept in QVariant.
Q_DECLARE_METATYPE(docstore::Value)
Q_DECLARE_METATYPE(docstore::Query)

class TestCloudDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void valueMapping_data();
    void valueMapping();
    void malformedChannelValues();
    void everyOperation();
    void errorsKeepCodeAndMessage();
    void batchOverTheChannel();
    void watchesAreIndependent();
    void watchQueryAndCancel();
    void beforeInitializeIsUnavailable();
    void malformedSnapshotEndsTheWatch();
    void documentsWireForm();
    void documentsLikeTheOneBefore_data();
    void documentsLikeTheOneBefore();
    void changesTurnBeforeIntoAfter_data();
    void changesTurnBeforeIntoAfter();
    void partsEqualTheOneShotRead_data();
    void partsEqualTheOneShotRead();
    void damagedDocumentFailsTheReadInParts();
    void partsFromTheWire_data();
    void partsFromTheWire();
    void closingTheClientCancelsItsReads();
    void liveQueryKeepsTheListInStep();

private:
    // The error of an operation started with (onDone, onError), as "code: message".
    static QString errorOf(
        const std::function<void(docstore::DoneCallback, docstore::ErrorCallback)>& start) {
        // Three states: no value while the operation runs, an empty string for success, "code:
        // message" for an error. If neither callback has come after ten seconds the result is
        // "timeout", so a lost reply shows as a wrong string and not as a hang.
        std::optional<QString> outcome;
        start([&] { outcome = QString(); },
              [&](const Error& e) {
                  outcome = clouddb::errorCodeName(e.code()) + ": " + e.message();
              });
        QDeadlineTimer deadline(10000);
        while (!outcome && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return outcome.value_or(QStringLiteral("timeout"));
    }

    // Writes `n` documents {n: i, tipo} into `collection` of the plug-in's store file in one
    // transaction, under ids "d00000".. (quicker than one durable write each).
    static void fill(const QString& collection, int n) {
        // Opens the file a second time, beside the plug-in's own store, and so passes by the
        // channel altogether. Reads through the channel find the documents afterwards because both
        // work on the same file; commit has to come before that.
        auto e = docstore::detail::Engine::open(plugins::storePathForProject("db-test"),
                                                docstore::StoreOptions{});
        e->begin();
        // The zero padding makes text order equal number order ("d00002" before "d00010"). Every
        // third document, from 0 on, is a "salida"; of 2600 documents 867 are, which leaves 1733
        // "entrada".
        for (int i = 0; i < n; ++i)
            e->put(docstore::detail::DocPath{collection,
                                             QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0'))},
                   Map{{"n", i}, {"tipo", i % 3 ? "entrada" : "salida"}, {"lat", 25.5 + i * 1e-6}},
                   docstore::detail::nowMicros());
        e->commit();
    }

    // Keeps the parts apart as they came, since tests count them as well as join them. A read ends
    // with either done or error, and over() is what a caller waits for.
    struct PartsOutcome {
        QList<QList<DocumentSnapshot>> parts;
        bool done = false;
        std::optional<Error> error;
        bool over() const { return done || error; }
    };
    static std::shared_ptr<PartsOutcome> readInParts(docstore::Client& client,
                                                     const docstore::Query& q) {
        // The three callbacks share ownership of the outcome, so it lives as long as one of them
        // may still be called. The function returns before anything has arrived, and the client
        // must outlive the read, because destroying it cancels the read.
        auto out = std::make_shared<PartsOutcome>();
        client.getQueryInParts(
            q, [out](QList<DocumentSnapshot> p) { out->parts.append(p); },
            [out] { out->done = true; }, [out](const Error& e) { out->error = e; });
        return out;
    }

    QTemporaryDir home_;
    // Declared after home_ so that it is destroyed first: members go in reverse order, and the
    // engine is gone before the folder with its store is deleted.
    std::unique_ptr<PluginEngine> engine_;
};

// Compared ahead of sameDocs, so that a wrong order or a missing document fails with the paths in
// the report and not with a bare false.
static QStringList paths(const QList<DocumentSnapshot>& docs) {
    QStringList out;
    for (const DocumentSnapshot& d : docs) out.append(d.path);
    return out;
}

// Order counts, since position i is held against position i. It uses docstore::identical and not
// ==, for results that must match to the sign of a zero.
static bool sameDocs(const QList<DocumentSnapshot>& a, const QList<DocumentSnapshot>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!docstore::identical(a[i], b[i])) return false;
    return true;
}

static Value everyKind() {
    // Chosen to catch a codec that sorts or cuts: the keys are out of alphabetical order, one is
    // empty, and the bytes start with a NUL, which is why their length is given.
    Map inner{{"z", 1}, {"a", 1.0}, {"", QByteArray("\0\1", 2)}};
    // Each entry strains a kind of value: 1 << 60 does not fit 32 bits, 2.0 could pass for an
    // integer, the emoji takes two UTF-16 units, and the list holds an empty list and an empty
    // map, which must not turn into one another.
    return Value(Map{{"null", Value()},
                     {"bool", true},
                     {"int", qint64(1) << 60},
                     {"double", 2.0},
                     {"string", "ñ😀"},
                     {"ts", docstore::Timestamp{1700000000123456}},
                     {"bytes", QByteArray(64, '\xff')},
                     {"list", docstore::List{1, "x", docstore::List{}, Map{}}},
                     {"nested", inner}});
}

void TestCloudDatabase::initTestCase() {
    QVERIFY(home_.isValid());
    // Has to come before the engine is initialised, because the path of the store follows from the
    // data home at that moment.
    useTemporaryDataHome(home_);
    engine_ = std::make_unique<PluginEngine>();
    QCOMPARE(engine_->initialize("db-test"), QString());
}

void TestCloudDatabase::valueMapping_data() {
    QTest::addColumn<Value>("value");
    QTest::newRow("everyKind") << everyKind();
    QTest::newRow("serverTimestamp") << Value::serverTimestamp();
    QTest::newRow("deleteField") << Value::deleteField();
    QTest::newRow("timestampZero") << Value(docstore::Timestamp{0});
    // Maps that look like the special forms stay maps.
    QTest::newRow("mapKeyZero") << Value(Map{{"0", qint64(5)}});
    // The key here is the text "1". The special forms are marked by an integer key, like the
    // Encodable(9) in malformedChannelValues, and only that difference keeps this map a map.
    QTest::newRow("mapKeyOneNull") << Value(Map{{"1", Value()}});
    QTest::newRow("intVsDouble") << Value(docstore::List{Value(3), Value(3.0)});
}

void TestCloudDatabase::valueMapping() {
    QFETCH(Value, value);
    // Goes all the way to bytes and back, so the engine's binary codec is tested together with the
    // mapping to Encodable.
    const QByteArray wire = engine::encode(clouddb::toEncodable(value));
    auto back = clouddb::toValue(*engine::decode(wire).value);
    QVERIFY(back);
    QVERIFY2(*back == value, qPrintable(back->debugString() + " != " + value.debugString()));
    // Checked apart from ==, so that an integer that comes back as a double of the same value
    // fails whatever == makes of the pair.
    QCOMPARE(back->type(), value.type());
}

void TestCloudDatabase::malformedChannelValues() {
    using engine::Encodable;
    QVERIFY(
        !clouddb::toValue(engine::EncodableMap{{Encodable(9), Encodable()}}));  // unknown special
    // Key 0 is a known marker, but a text is no payload for it. In the next case the key is a
    // boolean, which is neither a text nor a marker.
    QVERIFY(!clouddb::toValue(engine::EncodableMap{{Encodable(0), Encodable("x")}}));
    QVERIFY(!clouddb::toValue(engine::EncodableMap{{Encodable(true), Encodable()}}));
    QVERIFY(!clouddb::toMap(engine::makeMap({{"a", 1}, {"a", 2}})));  // duplicate key
    // A query with nothing but its collection is refused; the absent fields are not filled with
    // defaults.
    QVERIFY(!clouddb::toQuery(engine::makeMap({{"collection", "c"}})));
}

void TestCloudDatabase::everyOperation() {
    clouddb::ChannelClient client(engine_->messenger());
    const Map data = everyKind().toMap();
    // awaitTask throws when the operation fails or takes over ten seconds, so the lines after it
    // run only once the write has been confirmed.
    awaitTask(docstore::set(client, "empresas/e1/config/general", data));
    auto snap = awaitTask(docstore::get(client, "empresas/e1/config/general"));
    QVERIFY(snap.exists);
    QCOMPARE(snap.id, QStringLiteral("general"));
    QCOMPARE(snap.path, QStringLiteral("empresas/e1/config/general"));
    QVERIFY2(Value(snap.data) == Value(data), qPrintable(Value(snap.data).debugString()));
    QCOMPARE(snap.data.keys(), data.keys());  // order kept

    // Merge: one key changes, one goes, the rest stays.
    awaitTask(docstore::set(client, "empresas/e1/config/general",
                            Map{{"int", 7}, {"bool", Value::deleteField()}}, true));
    snap = awaitTask(docstore::get(client, "empresas/e1/config/general"));
    QCOMPARE(snap.data.value("int"), Value(7));
    QVERIFY(!snap.data.contains("bool"));
    QVERIFY(snap.data.contains("nested"));

    // Update with a server timestamp, which is filled at commit.
    awaitTask(docstore::update(client, "empresas/e1/config/general",
                               Map{{"when", Value::serverTimestamp()}}));
    snap = awaitTask(docstore::get(client, "empresas/e1/config/general"));
    QCOMPARE(snap.data.value("when").type(), Value::Type::Timestamp);

    // Add and query.
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(awaitTask(docstore::add(client, "empresas/e1/registros", Map{{"n", i}})));
    // Each id made by the store has 20 characters.
    for (const QString& id : ids) QCOMPARE(id.size(), 20);
    auto all =
        awaitTask(docstore::getQuery(client, docstore::Query{"empresas/e1/registros", {}, 0}));
    QCOMPARE(all.docs.size(), 3);
    // Of n = 0, 1 and 2 the filter leaves 1 and 2, and the limit keeps one of them. Expecting 1
    // also requires the result to be ordered by n, since the ids do not follow the order in which
    // the documents were added.
    auto some =
        awaitTask(docstore::getQuery(client, docstore::Query{"empresas/e1/registros", {}, 0}
                                                 .where("n", docstore::Op::GreaterOrEqual, 1)
                                                 .limitTo(1)));
    QCOMPARE(some.docs.size(), 1);
    QCOMPARE(some.docs[0].data.value("n"), Value(1));

    // Reading a removed document is no error: it gives a snapshot whose exists is false.
    awaitTask(docstore::remove(client, "empresas/e1/registros/" + ids[0]));
    QVERIFY(!awaitTask(docstore::get(client, "empresas/e1/registros/" + ids[0])).exists);
}

void TestCloudDatabase::errorsKeepCodeAndMessage() {
    clouddb::ChannelClient client(engine_->messenger());
    // The lambda takes auto parameters, and errorOf passes in its own two callbacks; whichever is
    // called first settles the outcome.
    const QString missing = errorOf([&](auto done, auto fail) {
        client.update("empresas/e1/empleados/none", Map{{"a", 1}}, done, fail);
    });
    QVERIFY2(missing.startsWith("not-found: "), qPrintable(missing));
    // "empresas" has a single segment, so it names a collection and no document. The read hands
    // over a snapshot while errorOf wants a callback without arguments, hence the small wrapper
    // around done.
    const QString badPath = errorOf([&](auto done, auto fail) {
        client.get(
            "empresas", [done](docstore::DocumentSnapshot) { done(); }, fail);
    });
    QVERIFY2(badPath.startsWith("invalid-argument: "), qPrintable(badPath));
    QVERIFY(missing.size() > QStringLiteral("not-found: ").size());  // the store's message
}

// A batch crosses the channel whole: it lands at once, or fails with the store's code and
// nothing of it is written.
void TestCloudDatabase::batchOverTheChannel() {
    using W = docstore::Write;
    clouddb::ChannelClient client(engine_->messenger());
    const QString a = "empresas/e5/registros/a", b = "empresas/e5/auditoria/b";
    awaitTask(docstore::set(client, a, Map{{"hora", "08:00"}, {"n", 1}}));
    // The first write is valid by itself and the second updates a document that does not exist.
    // That "hora" still reads "08:00" afterwards proves the first was not kept when the second
    // failed.
    const QString failed = errorOf([&](auto done, auto fail) {
        client.commit({{W::Kind::Merge, a, Map{{"hora", "09:00"}}},
                       {W::Kind::Update, "empresas/e5/registros/none", Map{{"n", 2}}}},
                      done, fail);
    });
    QVERIFY2(failed.startsWith("not-found: "), qPrintable(failed));
    QCOMPARE(awaitTask(docstore::get(client, a)).data.value("hora"), Value("08:00"));

    // One batch with three kinds of write. Deleting "n" leaves exactly {hora: "09:00"} in the
    // first document, the server timestamp is filled in inside a batch too, and removing a
    // document that was never there does not fail the batch.
    awaitTask(docstore::commit(
        client,
        {{W::Kind::Update, a, Map{{"hora", "09:00"}, {"n", Value::deleteField()}}},
         {W::Kind::Set, b,
          Map{{"antes", "08:00"}, {"en", Value::serverTimestamp()}, {"datos", everyKind()}}},
         {W::Kind::Remove, "empresas/e5/registros/gone", {}}}));
    QCOMPARE(awaitTask(docstore::get(client, a)).data, (Map{{"hora", "09:00"}}));
    const Map audit = awaitTask(docstore::get(client, b)).data;
    QCOMPARE(audit.value("en").type(), Value::Type::Timestamp);
    QVERIFY(audit.value("datos") == everyKind());

    // What no batch can be.
    QVERIFY(!clouddb::toWrites(
        engine::EncodableList{engine::EncodableList{9, a, engine::EncodableMap{}}}));
    // The writes must come as a list, so a map is refused; in the case above, 9 is no kind of
    // write.
    QVERIFY(!clouddb::toWrites(engine::makeMap({{"a", 1}})));
}

void TestCloudDatabase::watchesAreIndependent() {
    clouddb::ChannelClient client(engine_->messenger());
    const QString path = "empresas/e2/config/general";
    awaitTask(docstore::set(client, path, Map{{"v", 1}}));
    QList<qint64> a, b;
    // Two watches on one path through one client. Each must get its own deliveries, so that ending
    // one leaves the other running.
    docstore::Subscription sa = client.watchDocument(
        path, [&](docstore::DocumentSnapshot s) { a.append(s.data.value("v").toInt()); }, {});
    docstore::Subscription sb = client.watchDocument(
        path, [&](docstore::DocumentSnapshot s) { b.append(s.data.value("v").toInt()); }, {});
    QTRY_COMPARE(a, QList<qint64>{1});  // first delivery: current state
    QTRY_COMPARE(b, QList<qint64>{1});
    awaitTask(docstore::set(client, path, Map{{"v", 2}}));
    QTRY_COMPARE(a, (QList<qint64>{1, 2}));
    QTRY_COMPARE(b, (QList<qint64>{1, 2}));
    // Ends the first watch only. The next write is waited for on b, which shows that the change
    // did go out; the 50 ms after that give a stray delivery to a time to arrive before its list
    // is checked.
    sa.reset();
    awaitTask(docstore::set(client, path, Map{{"v", 3}}));
    QTRY_COMPARE(b, (QList<qint64>{1, 2, 3}));
    QTest::qWait(50);
    QCOMPARE(a, (QList<qint64>{1, 2}));

    std::optional<QString> watchError;
    // A path that names no document does not fail the call itself: the watch is returned and the
    // error comes later through its error callback.
    docstore::Subscription bad = client.watchDocument(
        "bad", [](docstore::DocumentSnapshot) {},
        [&](const Error& e) { watchError = clouddb::errorCodeName(e.code()); });
    QTRY_VERIFY(watchError);
    QCOMPARE(*watchError, QStringLiteral("invalid-argument"));
}

void TestCloudDatabase::watchQueryAndCancel() {
    clouddb::ChannelClient client(engine_->messenger());
    QList<int> sizes;
    docstore::Subscription s =
        client.watchQuery(docstore::Query{"empresas/e3/registros", {}, 0}.where(
                              "tipo", docstore::Op::Equal, "entrada"),
                          [&](docstore::QuerySnapshot q) { sizes.append(int(q.docs.size())); }, {});
    // The first delivery is the present result, here empty because nothing has been written to
    // this collection yet.
    QTRY_COMPARE(sizes, QList<int>{0});
    awaitTask(docstore::add(client, "empresas/e3/registros", Map{{"tipo", "entrada"}}));
    QTRY_COMPARE(sizes, (QList<int>{0, 1}));
    awaitTask(docstore::add(client, "empresas/e3/registros", Map{{"tipo", "salida"}}));
    s.reset();
    awaitTask(docstore::add(client, "empresas/e3/registros", Map{{"tipo", "entrada"}}));
    QTest::qWait(50);
    // The "salida" document does not match, so it may at most cause a repeated 1, which gives
    // three entries. A 2 could only come from the last add, made after the watch had ended.
    QVERIFY(sizes.size() <= 3 && !sizes.contains(2));
}

void TestCloudDatabase::beforeInitializeIsUnavailable() {
    PluginEngine fresh;  // another engine: its app is not initialised
    clouddb::ChannelClient client(fresh.messenger());
    // Without an initialised app the call must still be answered. errorOf would give "timeout" if
    // it were not, and the comparison would fail.
    QVERIFY(errorOf([&](auto done, auto fail) {
                client.get(
                    "a/b", [done](docstore::DocumentSnapshot) { done(); }, fail);
            }).startsWith("unavailable"));
    std::optional<QString> code;
    docstore::Subscription s = client.watchDocument(
        "a/b", [](docstore::DocumentSnapshot) {},
        [&](const Error& e) { code = clouddb::errorCodeName(e.code()); });
    QTRY_VERIFY(code);
    QCOMPARE(*code, QStringLiteral("unavailable"));
}

// A host that sends something that is no snapshot: the watch reports one error and ends.
void TestCloudDatabase::malformedSnapshotEndsTheWatch() {
    engine::LocalMessenger host;
    QList<qint64> cancelled;
    // The server object is a temporary, but the handler it sets stays with the messenger. It
    // answers a listen at once with two events, before returning nullopt to accept the stream.
    engine::EventChannelServer(host, plugins::kCloudDatabaseWatchChannel)
        .setStreamHandler(
            [](qint64, const engine::Encodable&,
               engine::EventSink sink) -> std::optional<engine::MethodError> {
                sink.success(engine::Encodable(QStringLiteral("not a snapshot")));
                // A good snapshot right behind the bad event. As values stays 0, the watch must
                // have ended at the first one and not merely skipped it.
                sink.success(
                    clouddb::toEncodable(docstore::DocumentSnapshot{"d", "c/d", false, {}}));
                return std::nullopt;
            },
            [&](qint64 id) { cancelled.append(id); });
    clouddb::ChannelClient client(host);
    int values = 0;
    QList<Error::Code> errors;
    docstore::Subscription s = client.watchDocument(
        "c/d", [&](docstore::DocumentSnapshot) { ++values; },
        [&](const Error& e) { errors.append(e.code()); });
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first(), Error::Code::Internal);
    QTRY_COMPARE(cancelled.size(), 1);  // the host is told to stop
    QTest::qWait(20);
    QCOMPARE(values, 0);
    QCOMPARE(errors.size(), 1);
}

// The documents' wire form, written and read without Encodable, is the one of the generic
// mapping, and refuses what that mapping refuses.
void TestCloudDatabase::documentsWireForm() {
    // The second document has a time before the epoch and a negative zero, the third no fields at
    // all.
    const QList<DocumentSnapshot> docs{
        {"a", "c/a", true, everyKind().toMap()},
        {"b", "c/b", true, Map{{"ts", docstore::Timestamp{-5}}, {"d", -0.0}}},
        {"e", "c/e", true, {}}};
    QByteArray bytes;
    clouddb::appendDocuments(bytes, docs);
    // Holds the two encoders to the same bytes, so that a reader of either kind can take what the
    // other one writes.
    QCOMPARE(bytes, engine::encode(clouddb::toEncodable(docstore::QuerySnapshot{docs})));
    auto back = clouddb::decodeDocuments(bytes);
    QVERIFY(back);
    QVERIFY(sameDocs(*back, docs));
    QCOMPARE(back->at(0).data.keys(), docs[0].data.keys());

    using engine::Encodable;
    // Wraps the data in an otherwise valid document, so that a refusal can only be due to the
    // data.
    auto doc = [](const Encodable& data) {
        return Encodable(
            engine::makeMap({{"id", "a"}, {"path", "c/a"}, {"exists", true}, {"data", data}}));
    };
    // Where bytes are replaced in "XY", two give way to two, so the lengths written before the
    // text stay right and only the UTF-8 is wrong: 0xC3 opens a two-byte sequence that "Y" cannot
    // complete.
    const QList<std::pair<const char*, QByteArray>> bad{
        {"truncated", bytes.left(bytes.size() - 1)},
        {"trailing", bytes + '\0'},
        {"duplicate key",
         engine::encode(engine::EncodableList{doc(engine::makeMap({{"k", 1}, {"k", 2}}))})},
        {"unknown special", engine::encode(engine::EncodableList{doc(engine::makeMap(
                                {{"k", engine::EncodableMap{{Encodable(9), Encodable()}}}}))})},
        {"no path", engine::encode(engine::EncodableList{Encodable(engine::makeMap(
                        {{"id", "a"}, {"exists", true}, {"data", engine::EncodableMap{}}}))})},
        {"bad utf-8", engine::encode(engine::EncodableList{doc(engine::makeMap({{"k", "x"}}))})
                          .replace("x", "\xC3")},
        // After a document with good keys and texts, the next one's in the same places, of
        // the same lengths, are still checked.
        {"duplicate key after the same keys",
         engine::encode(engine::EncodableList{doc(engine::makeMap({{"k", 1}, {"q", 2}})),
                                              doc(engine::makeMap({{"k", 1}, {"k", 2}}))})},
        {"bad utf-8 key in the place of a good one",
         engine::encode(engine::EncodableList{doc(engine::makeMap({{"k", 1}, {"ab", 2}})),
                                              doc(engine::makeMap({{"k", 1}, {"XY", 2}}))})
             .replace("XY", "\xC3Y")},
        {"bad utf-8 text in the place of a good one",
         engine::encode(engine::EncodableList{doc(engine::makeMap({{"k", "ab"}})),
                                              doc(engine::makeMap({{"k", "XY"}}))})
             .replace("XY", "\xC3Y")},
        {"bad utf-8 in an unknown document key",
         engine::encode(engine::EncodableList{Encodable(
                            engine::makeMap({{"id", "a"},
                                             {"path", "c/a"},
                                             {"exists", true},
                                             {"XY", 1},
                                             {"data", engine::EncodableMap{}}}))})
             .replace("XY", "\xC3Y")},
    };
    for (const auto& [what, input] : bad) {
        QString error;
        QVERIFY2(!clouddb::decodeDocuments(input, &error), what);
        QVERIFY2(!error.isEmpty(), what);
        // The generic way may refuse in either of its two steps, in decoding the bytes or in
        // mapping the result. Both count, as long as no snapshot comes out.
        const engine::DecodeResult generic = engine::decode(input);
        QVERIFY2(!generic.ok() || !clouddb::toQuerySnapshot(*generic.value), what);
    }
}

Q_DECLARE_METATYPE(QList<DocumentSnapshot>)

void TestCloudDatabase::documentsLikeTheOneBefore_data() {
    QTest::addColumn<QList<DocumentSnapshot>>("docs");
    auto docs = [](std::initializer_list<Map> maps) {
        QList<DocumentSnapshot> l;
        for (const Map& m : maps) {
            const QString id = QString::number(l.size());
            l.append({id, "c/" + id, true, m});
        }
        return l;
    };
    // "José" and "Josè" are five bytes each in UTF-8 and differ only in the last (A9 and A8), so a
    // comparison by length or by the first bytes would take one for the other.
    QTest::newRow("same keys, texts of the same length")
        << docs({{{"fecha", "2025-03-10"}, {"nombre", "José"}},
                 {{"fecha", "2025-03-11"}, {"nombre", "Josè"}},
                 {{"fecha", "2025-03-11"}, {"nombre", "José"}}});
    // "numero" and "nombre" have six letters, "tipo" and "fech" four: a key kept from the previous
    // document fits by length but not by content.
    QTest::newRow("other keys of the same lengths")
        << docs({{{"numero", "1"}, {"tipo", "a"}}, {{"nombre", "1"}, {"tipo", "a"}},
                 {{"nombre", "1"}, {"fech", "a"}}});
    QTest::newRow("same keys, other order")
        << docs({{{"a", 1}, {"b", 2}, {"c", 3}}, {{"b", 2}, {"a", 1}, {"c", 3}}});
    QTest::newRow("fewer keys, then more")
        << docs({{{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}}, {{"a", 1}, {"b", 2}, {"d", 4}}});
    // The same place holds a text in one document and a number in the next, and at the end an
    // empty text, which must not be taken for a missing one.
    QTest::newRow("a text where one was, and the other way")
        << docs({{{"a", "x"}, {"b", 2}}, {{"a", 1}, {"b", "x"}}, {{"a", "x"}, {"b", ""}},
                 {{"a", ""}, {"b", ""}}});
    Map wide, wider;
    for (int i = 0; i < 40; ++i) wide.insert(QStringLiteral("k%1").arg(i), QString::number(i));
    // The copy gets a new value under "k39", the last of its 40 keys, and a 41st key. Going back
    // to the first map afterwards shows whether anything of the wider one has stuck.
    wider = wide;
    wider.insert("k39", "other");
    wider.insert("k40", "new");
    QTest::newRow("more fields than are kept") << docs({wide, wider, wide});
    QTest::newRow("nested maps and lists")
        << docs({{{"m", Map{{"a", "x"}}}, {"l", docstore::List{Value("x")}}},
                 {{"m", Map{{"a", "y"}}}, {"l", docstore::List{Value("y")}}}});
}

// A document read after another with much the same fields and texts is read as itself.
void TestCloudDatabase::documentsLikeTheOneBefore() {
    QFETCH(QList<DocumentSnapshot>, docs);
    QByteArray bytes;
    clouddb::appendDocuments(bytes, docs);
    auto back = clouddb::decodeDocuments(bytes);
    QVERIFY(back);
    QVERIFY(sameDocs(*back, docs));
    // The order of the fields is checked by itself, since it must survive as well as their values.
    for (qsizetype i = 0; i < docs.size(); ++i)
        QCOMPARE(back->at(i).data.keys(), docs[i].data.keys());
}

// The path follows from the id, so d("4", 1) is the same document as d("4") with other content,
// while d("x") is a new one.
static DocumentSnapshot d(const QString& id, int v = 0) {
    return {id, "c/" + id, true, Map{{"v", v}}};
}

void TestCloudDatabase::changesTurnBeforeIntoAfter_data() {
    QTest::addColumn<QList<DocumentSnapshot>>("before");
    QTest::addColumn<QList<DocumentSnapshot>>("after");
    QTest::addColumn<bool>("whole");
    QList<DocumentSnapshot> ten;
    for (int i = 0; i < 10; ++i) ten.append(d(QString::number(i)));
    // Works on a copy of the ten documents, so each row starts from the same list and describes
    // only its change.
    auto with = [&ten](std::function<void(QList<DocumentSnapshot>&)> change) {
        QList<DocumentSnapshot> l = ten;
        change(l);
        return l;
    };
    QTest::newRow("first result") << QList<DocumentSnapshot>{} << ten << true;
    QTest::newRow("one modified") << ten << with([](auto& l) { l[4] = d("4", 1); }) << false;
    // Replaces the integer 0 with -0.0. The two may compare equal as numbers, but the change has
    // to be sent or the later list would not be matched exactly.
    QTest::newRow("zero to minus zero") << ten << with([](auto& l) {
        l[4].data = Map{{"v", -0.0}};
    }) << false;
    QTest::newRow("added at the front") << ten << with([](auto& l) { l.prepend(d("x")); }) << false;
    QTest::newRow("added at the end") << ten << with([](auto& l) { l.append(d("x")); }) << false;
    QTest::newRow("removed first and last")
        << ten << with([](auto& l) { l.removeFirst(), l.removeLast(); }) << false;
    QTest::newRow("moved down, modified")
        << ten << with([](auto& l) { l.move(1, 7), l[7] = d("1", 5); }) << false;
    QTest::newRow("swapped") << ten << with([](auto& l) { l.swapItemsAt(2, 6); }) << false;
    // Step by step: without "3" and with "y" at 5 the list is 0 1 2 4 5 y 6 7 8 9; moving the
    // first to place 8 gives 1 2 4 5 y 6 7 8 0 9; so l[1] is document "2", which is then modified.
    QTest::newRow("mixed") << ten << with([](auto& l) {
        l.removeAt(3), l.insert(5, d("y")), l.move(0, 8), l[1] = d("2", 9);
    }) << false;
    // Here the result is expected whole and not as a series of moves; the same goes for a list
    // that becomes empty.
    QTest::newRow("reversed") << ten << with([](auto& l) { std::reverse(l.begin(), l.end()); })
                              << true;
    QTest::newRow("all gone") << ten << QList<DocumentSnapshot>{} << true;
}

// Applied to the earlier list, the changes (through their wire form) give the later one.
void TestCloudDatabase::changesTurnBeforeIntoAfter() {
    QFETCH(QList<DocumentSnapshot>, before);
    QFETCH(QList<DocumentSnapshot>, after);
    QFETCH(bool, whole);
    // diffResults also decides between a list of changes and the whole result, and each row fixes
    // which of the two it must choose.
    const clouddb::QueryChanges changes = clouddb::diffResults(before, after);
    QCOMPARE(changes.whole, whole);
    auto wire = clouddb::toQueryChanges(
        *engine::decode(engine::encode(clouddb::toEncodable(changes))).value);
    QVERIFY(wire);
    QList<DocumentSnapshot> list = before;
    // Changes the list in place. The same call has to handle both forms, as the rows with whole
    // set pass through it too.
    QVERIFY(clouddb::applyChanges(list, *wire));
    QCOMPARE(paths(list), paths(after));
    QVERIFY(sameDocs(list, after));
    // Two equal results give an empty change.
    QVERIFY(clouddb::diffResults(after, after).isEmpty());
}

void TestCloudDatabase::partsEqualTheOneShotRead_data() {
    QTest::addColumn<docstore::Query>("query");
    QTest::addColumn<int>("minParts");
    const docstore::Query all{"empresas/p1/registros", {}, 0};
    // With 1024 documents to a part, the count closingTheClientCancelsItsReads reckons with, 2600
    // documents make 1024 + 1024 + 552, so three parts. The range below holds 1600 and the limited
    // query 1500, two parts each.
    QTest::newRow("whole collection") << all << 3;
    QTest::newRow("range")
        << all.where("n", docstore::Op::GreaterOrEqual, 500).where("n", docstore::Op::Less, 2100)
        << 2;
    QTest::newRow("equality and limit")
        << all.where("tipo", docstore::Op::Equal, "entrada").limitTo(1500) << 2;
    // The largest n is 2599, so nothing matches, and the read must still end with done; it need
    // not bring a part.
    QTest::newRow("nothing") << all.where("n", docstore::Op::Greater, 1e9) << 0;
}

// A read in parts through the channel hands over, in order, the documents of the one-shot read.
void TestCloudDatabase::partsEqualTheOneShotRead() {
    QFETCH(docstore::Query, query);
    QFETCH(int, minParts);
    // The function runs once per row, but the collection is filled only on the first, and the
    // other rows read the same documents.
    static bool filled = false;
    if (!filled) fill("empresas/p1/registros", 2600), filled = true;
    clouddb::ChannelClient client(engine_->messenger());
    const docstore::QuerySnapshot whole = awaitTask(docstore::getQuery(client, query));
    auto out = readInParts(client, query);
    QTRY_VERIFY(out->over());
    QVERIFY(!out->error);
    QList<DocumentSnapshot> joined;
    for (const auto& p : out->parts) joined += p;
    QVERIFY(out->parts.size() >= minParts);
    QCOMPARE(paths(joined), paths(whole.docs));
    QVERIFY(sameDocs(joined, whole.docs));
}

// A document that does not decode, in the middle of a long read: the parts before it may come,
// then the store's error, and nothing after it.
void TestCloudDatabase::damagedDocumentFailsTheReadInParts() {
    const QString col = "empresas/p2/registros";
    // The document to be damaged, d02100, has 2100 before it, so it lies beyond the first two
    // parts of 1024.
    fill(col, 3000);
    {
        auto e = docstore::detail::Engine::open(plugins::storePathForProject("db-test"),
                                                docstore::StoreOptions{});
        // Writes through SQLite itself, because the store's own put would encode proper data. The
        // two bytes that replace the data do not decode as a document.
        QCOMPARE(sqlite3_exec(e->handle(),
                              "UPDATE documents SET data = x'ff00' WHERE collection = (SELECT id "
                              "FROM collections WHERE path = 'empresas/p2/registros') AND id = "
                              "'d02100'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    clouddb::ChannelClient client(engine_->messenger());
    auto out = readInParts(client, docstore::Query{col, {}, 0});
    QTRY_VERIFY(out->over());
    QVERIFY(out->error);
    QCOMPARE(out->error->code(), Error::Code::Corrupt);
    QVERIFY2(out->error->message().contains("d02100"), qPrintable(out->error->message()));
    QVERIFY(!out->done);
    qsizetype n = 0;
    for (const auto& p : out->parts) n += p.size();
    // Only d00000 to d02099 come before the damaged one. How many of them arrive is left open, as
    // the error may overtake parts under way.
    QVERIFY(n <= 2100);
    QTest::qWait(50);
    QVERIFY(!out->done);
    // The damaged document goes, so that the file opens again for the tests that follow (a
    // small file with a damaged document is refused at open).
    sqlite3* db = nullptr;
    // Uses plain SQLite and not Engine::open, which would check the documents and could refuse the
    // file before the damaged one is deleted.
    QCOMPARE(sqlite3_open(plugins::storePathForProject("db-test").toUtf8().constData(), &db),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "DELETE FROM documents WHERE id = 'd02100' AND collection = (SELECT "
                          "id FROM collections WHERE path = 'empresas/p2/registros')",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

// What a host sends, event by event: "p<n>" a part of documents numbered n, "e" a stream error,
// "x" bytes that are no documents, "end" the end of the stream.
void TestCloudDatabase::partsFromTheWire_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("delivered");  // ids, in the order handed over
    QTest::addColumn<QString>("outcome");        // "done" or the error code
    QTest::addColumn<bool>("cancels");           // the client tells the host to stop
    QTest::newRow("in order") << QStringList{"p0", "p1", "end"}
                              << QStringList{"0a", "0b", "1a", "1b"} << "done" << false;
    // The number in each event, not its time of arrival, decides the place: part 2 has to wait
    // until 0 and 1 have been handed over.
    QTest::newRow("out of order") << QStringList{"p2", "p0", "p1", "end"}
                                  << QStringList{"0a", "0b", "1a", "1b", "2a", "2b"} << "done"
                                  << false;
    QStringList backwards, inOrder;
    for (int n = 9; n >= 0; --n) backwards << "p" + QString::number(n);
    for (int n = 0; n <= 9; ++n) inOrder << QString::number(n) + "a" << QString::number(n) + "b";
    QTest::newRow("backwards, more parts than decode at once")
        << (backwards + QStringList{"end"}) << inOrder << "done" << false;
    // mid(0, 9) keeps p9 down to p1 and leaves out p0. None of the nine may be handed over, and
    // the end of the stream turns the gap into an error. No cancel follows, because the host has
    // already ended.
    QTest::newRow("first part missing, later ones waiting")
        << (backwards.mid(0, 9) + QStringList{"end"}) << QStringList{} << "internal" << false;
    // For a failed read "delivered" is the most that may arrive, so this row demands that not even
    // p0 be handed over. The host had not ended the stream when the error came, hence the cancel.
    QTest::newRow("error mid-stream")
        << QStringList{"p0", "e", "p1", "end"} << QStringList{} << "not-found" << true;
    QTest::newRow("undecodable part")
        << QStringList{"p0", "x1", "p2"} << QStringList{"0a", "0b"} << "internal" << true;
    // Part 1 is known to be missing only when the stream ends; until then it could still be on its
    // way.
    QTest::newRow("part missing at the end")
        << QStringList{"p0", "p2", "end"} << QStringList{"0a", "0b"} << "internal" << false;
    // A number that has been used already is an error, and the second copy is not delivered.
    QTest::newRow("part twice") << QStringList{"p0", "p0"} << QStringList{"0a", "0b"} << "internal"
                                << true;
}

void TestCloudDatabase::partsFromTheWire() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, delivered);
    QFETCH(QString, outcome);
    QFETCH(bool, cancels);
    engine::LocalMessenger host;
    QList<qint64> cancelled;
    engine::EventChannelServer(host, plugins::kCloudDatabaseWatchChannel)
        .setStreamHandler(
            [&events](qint64, const engine::Encodable& args,
                      engine::EventSink sink) -> std::optional<engine::MethodError> {
                // A listen of another kind is refused, so the test also fails if the client does
                // not ask for a read in parts.
                if (args.value("kind") != engine::Encodable("queryParts"))
                    return engine::MethodError{"bad", "kind", {}};
                for (const QString& e : events) {
                    if (e == "end") {
                        sink.endOfStream();
                    } else if (e == "e") {
                        sink.error("not-found", "gone");
                    } else {
                        // "p2" gives n = 2 and the documents "2a" and "2b". For an "x" event the
                        // number is read as well, but the bytes stay "garbage".
                        const qint64 n = e.mid(1).toLongLong();
                        QByteArray bytes = "garbage";
                        if (e[0] == 'p') {
                            bytes.clear();
                            clouddb::appendDocuments(
                                bytes, {d(QString::number(n) + "a"), d(QString::number(n) + "b")});
                        }
                        // Each event is a list of the part's number and its documents as one block
                        // of bytes.
                        sink.success(
                            engine::EncodableList{engine::Encodable(n), engine::Encodable(bytes)});
                    }
                }
                return std::nullopt;
            },
            [&](qint64 id) { cancelled.append(id); });
    clouddb::ChannelClient client(host);
    auto out = readInParts(client, docstore::Query{"c", {}, 0});
    QTRY_VERIFY(out->over());
    QTest::qWait(20);  // nothing more arrives
    QStringList ids;
    for (const auto& p : out->parts)
        for (const DocumentSnapshot& doc : p) ids.append(doc.id);
    if (outcome == "done") {
        QVERIFY(out->done && !out->error);
        QCOMPARE(ids, delivered);
    } else {
        QVERIFY(!out->done);
        QCOMPARE(clouddb::errorCodeName(out->error->code()), outcome);
        // When a read fails, how many good parts got through first depends on timing. So the ids
        // need only be a beginning of the expected list, without gaps or wrong order.
        QVERIFY(ids.size() <= delivered.size());
        QCOMPARE(ids, delivered.mid(0, ids.size()));
    }
    QCOMPARE(cancelled.size(), cancels ? 1 : 0);
}

// Destroying the client ends its reads: no callback after, the host stops sending and ends
// its side, and the next read is served in full.
void TestCloudDatabase::closingTheClientCancelsItsReads() {
    const QString col = "empresas/p3/registros";
    // Long enough that the cancel reaches the host well before the store has read it all.
    constexpr int kDocs = 60000, kParts = (kDocs + 1023) / 1024;
    fill(col, kDocs);
    const docstore::Query q{col, {}, 0};
    {
        // The raw stream, to see what the host sends after the cancel.
        const qint64 id = 1 << 30;
        const QString stream = plugins::kCloudDatabaseWatchChannel + "/" + QString::number(id);
        int events = 0;
        bool ended = false;
        engine::BinaryMessenger& m = engine_->messenger();
        m.setHandler(stream, [&](const QByteArray& message, engine::BinaryMessenger::Reply reply) {
            reply({});
            const engine::EncodableList e = engine::decode(message).value->toList();
            // The first element tells the kind of message: 0 a value, 2 the end of the stream. The
            // cancel is sent from inside the first value, as early as a listener can send it.
            if (e.value(0) == engine::Encodable(2)) ended = true;
            if (e.value(0) == engine::Encodable(0) && ++events == 1)
                m.send(plugins::kCloudDatabaseWatchChannel,
                       engine::encodeMethodCall(
                           {"cancel", engine::EncodableList{engine::Encodable(id)}}),
                       {});
        });
        m.send(plugins::kCloudDatabaseWatchChannel,
               engine::encodeMethodCall(
                   {"listen",
                    engine::EncodableList{engine::Encodable(id),
                                          engine::makeMap({{"kind", "queryParts"},
                                                           {"query", clouddb::toEncodable(q)}})}}),
               {});
        QTRY_VERIFY(events >= 1);
        QTest::qWait(300);  // much longer than the whole read takes
        // Some parts may already be on their way when the cancel arrives, so the test asks for
        // fewer than all 59 and not for exactly one.
        QVERIFY2(events < kParts, qPrintable(QString::number(events)));
        QVERIFY(!ended);
        // The handler refers to variables of this block, so it is taken off before they go out of
        // scope.
        m.setHandler(stream, {});
    }
    // Held by pointer so that the callback can destroy the client while the client is calling it;
    // anything delivered after that would show in the counters.
    auto client = std::make_unique<clouddb::ChannelClient>(engine_->messenger());
    int parts = 0, others = 0;
    client->getQueryInParts(
        q,
        [&](QList<DocumentSnapshot>) {
            ++parts;
            client.reset();  // from inside its own callback
        },
        [&] { ++others; }, [&](const Error&) { ++others; });
    QTRY_COMPARE(parts, 1);
    QTest::qWait(300);
    QCOMPARE(parts, 1);
    QCOMPARE(others, 0);

    // A new client on the same engine must get all 60000 documents, so the reads cut short have
    // left nothing behind that holds up the host.
    clouddb::ChannelClient again(engine_->messenger());
    auto out = readInParts(again, q);
    QTRY_VERIFY(out->over());
    qsizetype n = 0;
    for (const auto& p : out->parts) n += p.size();
    QCOMPARE(n, kDocs);
}

// Through adds, changes in place, changes that reorder and removals, the list a live query
// hands over is the one a fresh read gives; the host sends one change, not the whole result.
void TestCloudDatabase::liveQueryKeepsTheListInStep() {
    const QString col = "empresas/p4/registros";
    fill(col, 40);
    // Of the 40 documents, those with n from 0 to 29 match at first, which leaves room for steps
    // that take documents out of the range and bring others in.
    const docstore::Query q = docstore::Query{col, {}, 0}.where("n", docstore::Op::Less, 30);
    clouddb::ChannelClient client(engine_->messenger());
    QList<docstore::QuerySnapshot> seen;
    std::optional<Error> error;
    docstore::Subscription s = client.watchQuery(
        q, [&](docstore::QuerySnapshot snap) { seen.append(snap); },
        [&](const Error& e) { error = e; });
    QTRY_COMPARE(seen.size(), 1);

    // What the host sends for one change.
    QList<engine::Encodable> wire;
    // A second listener on the raw channel, asking for changes. It gets the same query's events
    // undecoded, so their form and number can be checked beside what the client makes of them.
    engine::EventSubscription raw =
        engine::EventChannelClient(engine_->messenger(), plugins::kCloudDatabaseWatchChannel)
            .listen(engine::makeMap(
                        {{"kind", "query"}, {"query", clouddb::toEncodable(q)}, {"changes", true}}),
                    [&](const engine::Encodable& e) { wire.append(e); }, {});
    QTRY_COMPARE(wire.size(), 1);
    // The first event must carry the whole result under "docs", as there is no earlier list to
    // change.
    QVERIFY(wire[0].find(engine::Encodable("docs")));

    const QString p = col + "/d";
    // Functions and not tasks, because a QCoro task starts running as soon as it is created; kept
    // as tasks, all the writes would begin at once and not one per turn.
    const QList<std::pair<const char*, std::function<QCoro::Task<void>()>>> steps{
        {"modified in place",
         [&] {
             return docstore::update(client, p + "00005", Map{{"tipo", "corregido"}});
         }},
        {"added",
         [&] {
             // 3.5 falls between d00003 and d00004, so the new document has to go into the middle
             // of the list.
             return docstore::set(client, p + "x", Map{{"n", 3.5}});
         }},
        {"moved down",
         [&] {
             // From second place to just before the last, as 28.5 lies between 28 and 29.
             return docstore::update(client, p + "00001", Map{{"n", 28.5}});
         }},
        {"moved to the front",
         [&] {
             return docstore::update(client, p + "00020", Map{{"n", -1}});
         }},
        {"left the range",
         [&] {
             return docstore::update(client, p + "00010", Map{{"n", 99}});
         }},
        {"entered the range",
         [&] {
             // n goes from 35 to 0, the value d00000 also has. The fresh read settles which of the
             // two comes first, and the live list must agree.
             return docstore::update(client, p + "00035", Map{{"n", 0}});
         }},
        {"removed", [&] { return docstore::remove(client, p + "00000"); }},
        {"minus zero",
         [&] {
             return docstore::update(client, p + "00002", Map{{"lat", -0.0}});
         }},
    };
    for (const auto& [what, step] : steps) {
        const qsizetype before = seen.size();
        awaitTask(step());
        // Waits for a delivery that this step has caused; without it the list of the step before
        // could be compared.
        QTRY_VERIFY2(seen.size() > before, what);
        const docstore::QuerySnapshot fresh = awaitTask(docstore::getQuery(client, q));
        QTRY_COMPARE(paths(seen.last().docs), paths(fresh.docs));
        QVERIFY2(sameDocs(seen.last().docs, fresh.docs), what);
    }
    QVERIFY(!error);
    // One whole result and one change for each of the eight steps make nine events: no step may be
    // split in two or sent twice.
    QTRY_COMPARE(wire.size(), 1 + steps.size());
    const engine::Encodable& first = wire[1];
    QVERIFY(!first.find(engine::Encodable("docs")));
    // The first step altered one document in its place, so the change names that one as modified
    // and carries neither additions nor removals.
    QCOMPARE(first.value("modified").toList().size(), 1);
    QCOMPARE(first.value("added").toList().size() + first.value("removed").toList().size(), 0);
}

QTEST_MAIN(TestCloudDatabase)
#include "tst_cloud_database.moc"
