#include <QTest>

#include "clouddb/channel_client.h"
#include "clouddb/value_codec.h"
#include "docstore/async.h"
#include "engine/channels.h"
#include "engine/messenger.h"
#include "plugin_fixture.h"
#include "plugins/names.h"

using docstore::Error;
using docstore::Map;
using docstore::Value;

Q_DECLARE_METATYPE(docstore::Value)

class TestCloudDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void valueMapping_data();
    void valueMapping();
    void malformedChannelValues();
    void everyOperation();
    void errorsKeepCodeAndMessage();
    void watchesAreIndependent();
    void watchQueryAndCancel();
    void beforeInitializeIsUnavailable();
    void malformedSnapshotEndsTheWatch();

private:
    // The error of an operation started with (onDone, onError), as "code: message".
    static QString errorOf(const std::function<void(docstore::DoneCallback, docstore::ErrorCallback)>& start) {
        std::optional<QString> outcome;
        start([&] { outcome = QString(); },
              [&](const Error& e) { outcome = clouddb::errorCodeName(e.code()) + ": " + e.message(); });
        QDeadlineTimer deadline(10000);
        while (!outcome && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return outcome.value_or(QStringLiteral("timeout"));
    }

    QTemporaryDir home_;
    std::unique_ptr<PluginEngine> engine_;
};

static Value everyKind() {
    Map inner{{"z", 1}, {"a", 1.0}, {"", QByteArray("\0\1", 2)}};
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
    QTest::newRow("mapKeyOneNull") << Value(Map{{"1", Value()}});
    QTest::newRow("intVsDouble") << Value(docstore::List{Value(3), Value(3.0)});
}

void TestCloudDatabase::valueMapping() {
    QFETCH(Value, value);
    const QByteArray wire = engine::encode(clouddb::toEncodable(value));
    auto back = clouddb::toValue(*engine::decode(wire).value);
    QVERIFY(back);
    QVERIFY2(*back == value, qPrintable(back->debugString() + " != " + value.debugString()));
    QCOMPARE(back->type(), value.type());
}

void TestCloudDatabase::malformedChannelValues() {
    using engine::Encodable;
    QVERIFY(!clouddb::toValue(engine::EncodableMap{{Encodable(9), Encodable()}}));  // unknown special
    QVERIFY(!clouddb::toValue(engine::EncodableMap{{Encodable(0), Encodable("x")}}));
    QVERIFY(!clouddb::toValue(engine::EncodableMap{{Encodable(true), Encodable()}}));
    QVERIFY(!clouddb::toMap(engine::makeMap({{"a", 1}, {"a", 2}})));  // duplicate key
    QVERIFY(!clouddb::toQuery(engine::makeMap({{"collection", "c"}})));
}

void TestCloudDatabase::everyOperation() {
    clouddb::ChannelClient client(engine_->messenger());
    const Map data = everyKind().toMap();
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
    awaitTask(docstore::update(client, "empresas/e1/config/general", Map{{"when", Value::serverTimestamp()}}));
    snap = awaitTask(docstore::get(client, "empresas/e1/config/general"));
    QCOMPARE(snap.data.value("when").type(), Value::Type::Timestamp);

    // Add and query.
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids.append(awaitTask(docstore::add(client, "empresas/e1/registros", Map{{"n", i}})));
    for (const QString& id : ids) QCOMPARE(id.size(), 20);
    auto all = awaitTask(docstore::getQuery(client, docstore::Query{"empresas/e1/registros", {}, 0}));
    QCOMPARE(all.docs.size(), 3);
    auto some = awaitTask(docstore::getQuery(
        client, docstore::Query{"empresas/e1/registros", {}, 0}.where("n", docstore::Op::GreaterOrEqual, 1).limitTo(1)));
    QCOMPARE(some.docs.size(), 1);
    QCOMPARE(some.docs[0].data.value("n"), Value(1));

    awaitTask(docstore::remove(client, "empresas/e1/registros/" + ids[0]));
    QVERIFY(!awaitTask(docstore::get(client, "empresas/e1/registros/" + ids[0])).exists);
}

void TestCloudDatabase::errorsKeepCodeAndMessage() {
    clouddb::ChannelClient client(engine_->messenger());
    const QString missing = errorOf([&](auto done, auto fail) {
        client.update("empresas/e1/empleados/none", Map{{"a", 1}}, done, fail);
    });
    QVERIFY2(missing.startsWith("not-found: "), qPrintable(missing));
    const QString badPath = errorOf([&](auto done, auto fail) {
        client.get("empresas", [done](docstore::DocumentSnapshot) { done(); }, fail);
    });
    QVERIFY2(badPath.startsWith("invalid-argument: "), qPrintable(badPath));
    QVERIFY(missing.size() > QStringLiteral("not-found: ").size());  // the store's message
}

void TestCloudDatabase::watchesAreIndependent() {
    clouddb::ChannelClient client(engine_->messenger());
    const QString path = "empresas/e2/config/general";
    awaitTask(docstore::set(client, path, Map{{"v", 1}}));
    QList<qint64> a, b;
    docstore::Subscription sa = client.watchDocument(
        path, [&](docstore::DocumentSnapshot s) { a.append(s.data.value("v").toInt()); }, {});
    docstore::Subscription sb = client.watchDocument(
        path, [&](docstore::DocumentSnapshot s) { b.append(s.data.value("v").toInt()); }, {});
    QTRY_COMPARE(a, QList<qint64>{1});  // first delivery: current state
    QTRY_COMPARE(b, QList<qint64>{1});
    awaitTask(docstore::set(client, path, Map{{"v", 2}}));
    QTRY_COMPARE(a, (QList<qint64>{1, 2}));
    QTRY_COMPARE(b, (QList<qint64>{1, 2}));
    sa.reset();
    awaitTask(docstore::set(client, path, Map{{"v", 3}}));
    QTRY_COMPARE(b, (QList<qint64>{1, 2, 3}));
    QTest::qWait(50);
    QCOMPARE(a, (QList<qint64>{1, 2}));

    std::optional<QString> watchError;
    docstore::Subscription bad = client.watchDocument(
        "bad", [](docstore::DocumentSnapshot) {}, [&](const Error& e) { watchError = clouddb::errorCodeName(e.code()); });
    QTRY_VERIFY(watchError);
    QCOMPARE(*watchError, QStringLiteral("invalid-argument"));
}

void TestCloudDatabase::watchQueryAndCancel() {
    clouddb::ChannelClient client(engine_->messenger());
    QList<int> sizes;
    docstore::Subscription s = client.watchQuery(
        docstore::Query{"empresas/e3/registros", {}, 0}.where("tipo", docstore::Op::Equal, "entrada"),
        [&](docstore::QuerySnapshot q) { sizes.append(int(q.docs.size())); }, {});
    QTRY_COMPARE(sizes, QList<int>{0});
    awaitTask(docstore::add(client, "empresas/e3/registros", Map{{"tipo", "entrada"}}));
    QTRY_COMPARE(sizes, (QList<int>{0, 1}));
    awaitTask(docstore::add(client, "empresas/e3/registros", Map{{"tipo", "salida"}}));
    s.reset();
    awaitTask(docstore::add(client, "empresas/e3/registros", Map{{"tipo", "entrada"}}));
    QTest::qWait(50);
    QVERIFY(sizes.size() <= 3 && !sizes.contains(2));
}

void TestCloudDatabase::beforeInitializeIsUnavailable() {
    PluginEngine fresh;  // another engine: its app is not initialised
    clouddb::ChannelClient client(fresh.messenger());
    QVERIFY(errorOf([&](auto done, auto fail) {
                client.get("a/b", [done](docstore::DocumentSnapshot) { done(); }, fail);
            }).startsWith("unavailable"));
    std::optional<QString> code;
    docstore::Subscription s = client.watchDocument(
        "a/b", [](docstore::DocumentSnapshot) {}, [&](const Error& e) { code = clouddb::errorCodeName(e.code()); });
    QTRY_VERIFY(code);
    QCOMPARE(*code, QStringLiteral("unavailable"));
}

// A host that sends something that is no snapshot: the watch reports one error and ends.
void TestCloudDatabase::malformedSnapshotEndsTheWatch() {
    engine::LocalMessenger host;
    QList<qint64> cancelled;
    engine::EventChannelServer(host, plugins::kCloudDatabaseWatchChannel)
        .setStreamHandler(
            [](qint64, const engine::Encodable&,
               engine::EventSink sink) -> std::optional<engine::MethodError> {
                sink.success(engine::Encodable(QStringLiteral("not a snapshot")));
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

QTEST_MAIN(TestCloudDatabase)
#include "tst_cloud_database.moc"
