/*
 * Checks message passing over a LocalMessenger, from plain byte messages up to method calls and
 * event streams. Server and client sides of a channel share one messenger within a test and meet
 * only through the channel name. Delivery goes through the event loop, so callbacks fill local
 * variables and the QTRY macros spin the loop until these hold what is expected. To show that
 * something does not happen, a test waits a further 10 ms and checks again.
 */
#include <QTest>
#include <map>

#include "engine/channels.h"
#include "engine/messenger.h"

using namespace engine;

class TestChannels : public QObject {
    Q_OBJECT
private slots:
    void deliveryIsQueued();
    void unknownChannel();
    void methodReplies();
    void undecodableCall();
    void abandonedCall();
    void eventStreams();
    void refusedListen();
    void cancelEndsServerSide();
    void callbackEndsItsOwnStream();
    void rawEvents();
    void rawReplies();
};

// Covers two rules: send returns before the handler runs, and only the first answer to a message
// counts.
void TestChannels::deliveryIsQueued() {
    LocalMessenger m;
    bool handled = false;
    QByteArray reply;
    m.setHandler("c", [&](const QByteArray& msg, BinaryMessenger::Reply r) {
        handled = true;
        r(msg + "-back");
        r("second answer is ignored");
    });
    // Appending instead of assigning makes a second answer visible: it would leave more than
    // "x-back" in reply.
    m.send("c", "x", [&](const QByteArray& r) { reply += r; });
    // No event loop has run since the send, so a handler called directly from send would already
    // have set the flag.
    QVERIFY(!handled);
    QTRY_VERIFY(handled);
    QTRY_COMPARE(reply, QByteArray("x-back"));
    // Gives a wrongly delivered second answer time to arrive before the reply is compared again.
    QTest::qWait(10);
    QCOMPARE(reply, QByteArray("x-back"));
}

void TestChannels::unknownChannel() {
    LocalMessenger m;
    // The optional tells an empty reply from no reply at all. A plain QByteArray would look the
    // same in both cases.
    std::optional<QByteArray> raw;
    m.send("none", "x", [&](const QByteArray& r) { raw = r; });
    QTRY_VERIFY(raw);
    QVERIFY(raw->isEmpty());

    std::optional<MethodError> error;
    // The channel object is a temporary that is gone before the answer arrives, so a pending call
    // must not depend on it. The empty raw reply seen above surfaces here as a no-handler error.
    MethodChannel(m, "none").invokeMethod("m", {}, [](const Encodable&) { QFAIL("no success"); },
                                          [&](const MethodError& e) { error = e; });
    QTRY_VERIFY(error);
    QCOMPARE(error->code, QStringLiteral("no-handler"));
}

void TestChannels::methodReplies() {
    LocalMessenger m;
    MethodChannel server(m, "calc");
    // Each branch uses one way to answer: a value, an error with details, or not implemented. For
    // "add" the arguments 2 and 40 give 42.
    server.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "add")
            result.success(call.arguments.toList()[0].toInt() + call.arguments.toList()[1].toInt());
        else if (call.method == "fail")
            result.error("bad", "it failed", Encodable("why"));
        else
            result.notImplemented();
    });
    MethodChannel client(m, "calc");
    std::optional<qint64> sum;
    QList<MethodError> errors;
    client.invokeMethod("add", EncodableList{2, 40}, [&](const Encodable& r) { sum = r.toInt(); },
                        [&](const MethodError& e) { errors.append(e); });
    // An empty success callback is allowed when the caller cares only about errors.
    client.invokeMethod("fail", {}, {}, [&](const MethodError& e) { errors.append(e); });
    client.invokeMethod("other", {}, {}, [&](const MethodError& e) { errors.append(e); });
    // Waiting for the two errors also covers the sum: "add" was sent first, so its answer is in by
    // then and can be checked without a retry. The order of the calls also fixes which error is
    // errors[0].
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(sum, 42);
    QCOMPARE(errors[0].code, QStringLiteral("bad"));
    QCOMPARE(errors[0].message, QStringLiteral("it failed"));
    QCOMPARE(errors[0].details.toString(), QStringLiteral("why"));
    QCOMPARE(errors[1].code, QStringLiteral("not-implemented"));
}

void TestChannels::undecodableCall() {
    LocalMessenger m;
    bool reached = false;
    // The temporary channel only registers the handler, which stays on the messenger after the
    // channel object is gone.
    MethodChannel(m, "c").setMethodCallHandler([&](const MethodCall&, MethodResult r) {
        reached = true;
        r.success();
    });
    QByteArray raw;
    // The bytes open a list (0x07) whose count is 268435455, written in four length bytes, with no
    // elements behind it. Decoding must fail before the handler is called.
    m.send("c", QByteArray("\x07\xff\xff\xff\x7f", 5), [&](const QByteArray& r) { raw = r; });
    // A non-empty reply matters here, since an empty one would mean that no handler exists.
    QTRY_VERIFY(!raw.isEmpty());
    QVERIFY(!reached);
    Reply reply = decodeReply(raw);
    QVERIFY(!reply.ok);
    QCOMPARE(reply.error.code, QStringLiteral("decode-error"));
}

void TestChannels::abandonedCall() {
    LocalMessenger m;
    // The handler returns without answering or keeping its MethodResult. The caller must still
    // hear back, or it would wait forever.
    MethodChannel(m, "c").setMethodCallHandler([](const MethodCall&, MethodResult) {});
    std::optional<MethodError> error;
    MethodChannel(m, "c").invokeMethod("x", {}, {}, [&](const MethodError& e) { error = e; });
    QTRY_VERIFY(error);
    QCOMPARE(error->code, QStringLiteral("abandoned"));
}

// Two subscriptions share one channel, each with its own id and sink. One ends normally and the
// other with an error, and neither may receive the other's events.
void TestChannels::eventStreams() {
    LocalMessenger m;
    std::map<qint64, EventSink> sinks;
    EventChannelServer(m, "ticks").setStreamHandler(
        [&](qint64 id, const Encodable& args, EventSink sink) -> std::optional<MethodError> {
            // The event is sent before the handler has accepted the stream by returning nullopt,
            // and the client must still get it.
            sink.success(args);  // first event: the listen arguments back
            sinks.emplace(id, sink);
            return std::nullopt;
        },
        [&](qint64 id) { sinks.erase(id); });

    EventChannelClient client(m, "ticks");
    QList<qint64> a, b;
    bool aEnded = false;
    std::optional<MethodError> bError;
    EventSubscription sa = client.listen(Encodable(1), [&](const Encodable& e) { a.append(e.toInt()); },
                                         {}, [&] { aEnded = true; });
    EventSubscription sb = client.listen(Encodable(100), [&](const Encodable& e) { b.append(e.toInt()); },
                                         [&](const MethodError& e) { bError = e; });
    // Both listens must have reached the server before the sinks are picked from the ends of the
    // map. With exactly two entries, begin() and rbegin() are the first and second stream.
    QTRY_COMPARE(sinks.size(), 2);
    QTRY_COMPARE(a, QList<qint64>{1});
    QTRY_COMPARE(b, QList<qint64>{100});
    // Ids grow: the first listen has the smaller one.
    const EventSink& sinkA = sinks.begin()->second;
    const EventSink& sinkB = sinks.rbegin()->second;
    // Stream a has 1 and gets 2, then ends, so the 3 is dropped. Stream b has 100 and gets 200,
    // then the error closes it.
    sinkA.success(2);
    sinkB.success(200);
    sinkA.endOfStream();
    sinkA.success(3);  // after the end: not sent
    sinkB.error("gone", "source gone");
    QTRY_VERIFY(aEnded);
    QTRY_VERIFY(bError);
    QCOMPARE(a, (QList<qint64>{1, 2}));
    QCOMPARE(b, (QList<qint64>{100, 200}));
    QCOMPARE(bError->code, QStringLiteral("gone"));
    // An end from the server side, with or without an error, makes the subscription inactive
    // without a cancel from the client.
    QVERIFY(!sa.active());
    QVERIFY(!sb.active());
}

void TestChannels::refusedListen() {
    LocalMessenger m;
    EventChannelServer(m, "s").setStreamHandler(
        [](qint64, const Encodable&, EventSink) -> std::optional<MethodError> {
            // Returning an error instead of nullopt refuses the stream, and the client sees it
            // through its ordinary error callback.
            return MethodError{"denied", "no", {}};
        },
        {});
    std::optional<MethodError> error;
    EventSubscription s = EventChannelClient(m, "s").listen({}, {}, [&](const MethodError& e) { error = e; });
    QTRY_VERIFY(error);
    QCOMPARE(error->code, QStringLiteral("denied"));

    // Listening on a channel without a server takes the same error path, with the code no-handler.
    std::optional<MethodError> noServer;
    EventSubscription t = EventChannelClient(m, "nobody").listen({}, {}, [&](const MethodError& e) { noServer = e; });
    QTRY_VERIFY(noServer);
    QCOMPARE(noServer->code, QStringLiteral("no-handler"));
}

// Destroying a subscription must do two things: tell the server to cancel, and stop events already
// on their way.
void TestChannels::cancelEndsServerSide() {
    LocalMessenger m;
    std::optional<EventSink> sink;
    QList<qint64> cancelled;
    EventChannelServer(m, "s").setStreamHandler(
        [&](qint64, const Encodable&, EventSink s) -> std::optional<MethodError> {
            sink = s;
            return std::nullopt;
        },
        [&](qint64 id) { cancelled.append(id); });
    int events = 0;
    {
        EventSubscription sub = EventChannelClient(m, "s").listen({}, [&](const Encodable&) { ++events; }, {});
        // The sink exists only after the listen message has been delivered, so it cannot be used
        // before this wait.
        QTRY_VERIFY(sink);
        sink->success(1);
        QTRY_COMPARE(events, 1);
        sink->success(2);  // queued, but the subscription ends before delivery
    }
    // The cancel notice travels through the event loop as well. Once it has arrived, the count
    // must still be 1, as the second event was sent but not delivered.
    QTRY_COMPARE(cancelled.size(), 1);
    QTest::qWait(10);
    QCOMPARE(events, 1);
}

// A listener that ends its stream from inside its event callback (a screen that goes away on
// a value) keeps the callback, and what it holds, alive until the callback returns.
void TestChannels::callbackEndsItsOwnStream() {
    struct Witness {
        const bool* running;
        bool* destroyedWhileRunning;
        // Runs when the last shared pointer to the witness goes. If the callback is still on the
        // stack then, its captures were destroyed under it.
        ~Witness() {
            if (*running) *destroyedWhileRunning = true;
        }
    };
    LocalMessenger m;
    EventChannelServer(m, "s").setStreamHandler(
        [](qint64, const Encodable&, EventSink sink) -> std::optional<MethodError> {
            // Both events are sent during the listen, so the second is already queued when the
            // first one's callback cancels the stream.
            sink.success(1);
            sink.success(2);
            return std::nullopt;
        },
        {});
    bool running = false;
    bool destroyedWhileRunning = false;
    int events = 0;
    // Declared ahead of the listen call so that the callback can capture it by reference. Delivery
    // is queued, so the assignment is complete before the callback uses it.
    EventSubscription sub;
    // The temporary Witness is destroyed at once, but running is still false then, so it does not
    // set the flag.
    auto witness = std::make_shared<Witness>(Witness{&running, &destroyedWhileRunning});
    sub = EventChannelClient(m, "s").listen({},
                                            [&, witness](const Encodable&) {
                                                running = true;
                                                ++events;
                                                sub.cancel();
                                                // Reads through the captured pointer after the
                                                // cancel, which works only if the callback's
                                                // captures are still alive.
                                                QVERIFY(witness->running == &running);
                                                running = false;
                                            },
                                            {});
    witness.reset();  // the callback holds the only reference
    QTRY_COMPARE(events, 1);
    QTest::qWait(10);
    QCOMPARE(events, 1);  // the second event is not delivered
    QVERIFY(!destroyedWhileRunning);
    QVERIFY(!sub.active());
}

// Events handed over undecoded: built by the server in place or sent as values, in a longer
// form too; errors and the end arrive decoded.
void TestChannels::rawEvents() {
    LocalMessenger m;
    std::optional<EventSink> sink;
    qint64 id = 0;
    EventChannelServer(m, "raw").setStreamHandler(
        [&](qint64 streamId, const Encodable&, EventSink s) -> std::optional<MethodError> {
            sink = s;
            // The id is kept because it is part of the name of the stream's own channel, raw/<id>,
            // to which the test later sends bytes directly.
            id = streamId;
            return std::nullopt;
        },
        {});
    QList<Encodable> events;
    std::optional<MethodError> error;
    // The callback gets the whole message and the offset where the event's value starts, so it can
    // read the value without copying it out first.
    EventSubscription sub = EventChannelClient(m, "raw").listenRaw(
        Encodable(),
        [&](const QByteArray& message, qsizetype at) {
            DecodeResult r = decode(QByteArrayView(message).sliced(at));
            // A failed decode adds a marker value, so it shows up in the comparisons below instead
            // of passing unnoticed.
            events.append(r.ok() ? *r.value : Encodable("undecodable"));
        },
        [&](const MethodError& e) { error = e; });
    QTRY_VERIFY(sink);
    QByteArray built;
    // Writes the start of the message, after which exactly one value must follow. Here it is a
    // byte value whose content is appended straight to the buffer between beginBytes and endBytes,
    // with the returned mark tying the two together.
    beginEventMessage(built);
    WireWriter w(built);
    const qsizetype at = w.beginBytes();
    built.append("abc");
    w.endBytes(at);
    sink->successMessage(built);
    sink->success(EncodableList{Encodable(7), Encodable("x")});
    // [0, 5] with a two-byte list length.
    m.send(QStringLiteral("raw/%1").arg(id),
           QByteArray("\x07\x82\x00\x03", 4) + QByteArray(8, '\0') + encode(Encodable(5)), {});
    sink->error("gone", "source gone");
    // The error was sent last, so once it is here the three events have arrived too.
    QTRY_VERIFY(error);
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[0], Encodable(QByteArray("abc")));
    QCOMPARE(events[1], Encodable(EncodableList{Encodable(7), Encodable("x")}));
    QCOMPARE(events[2], Encodable(5));
    QCOMPARE(error->code, QStringLiteral("gone"));
}

// A raw caller reads every form of a success from the bytes, and gets errors decoded.
void TestChannels::rawReplies() {
    LocalMessenger m;
    MethodChannel(m, "raw").setMethodCallHandler([](const MethodCall& call, MethodResult r) {
        if (call.method == "built") {
            // The reply is built in place: the success opening first, then a single value, then
            // the finished bytes are handed over as they are.
            QByteArray reply;
            beginSuccessReply(reply);
            WireWriter(reply).writeValue(Encodable("abc"));
            r.successReply(reply);
        } else if (call.method == "encoded") {
            r.success(EncodableList{Encodable(7), Encodable("x")});
        } else {
            r.error("bad", "it failed");
        }
    });
    // [0, 5] with a two-byte list length, from a handler of its own.
    m.setHandler("long", [](const QByteArray&, BinaryMessenger::Reply r) {
        r(QByteArray("\x07\x82\x00\x03", 4) + QByteArray(8, '\0') + encode(Encodable(5)));
    });
    QList<Encodable> results;
    QList<MethodError> errors;
    auto onSuccess = [&](const QByteArray& reply, qsizetype at) {
        DecodeResult r = decode(QByteArrayView(reply).sliced(at));
        results.append(r.ok() ? *r.value : Encodable("undecodable"));
    };
    auto onError = [&](const MethodError& e) { errors.append(e); };
    MethodChannel(m, "raw").invokeMethodRaw("built", {}, onSuccess, onError);
    MethodChannel(m, "raw").invokeMethodRaw("encoded", {}, onSuccess, onError);
    MethodChannel(m, "long").invokeMethodRaw("any", {}, onSuccess, onError);
    MethodChannel(m, "raw").invokeMethodRaw("fail", {}, onSuccess, onError);
    MethodChannel(m, "none").invokeMethodRaw("any", {}, onSuccess, onError);
    // Counts successes and errors together, so the wait also ends when a call lands on the wrong
    // side, and the checks below then show which one did.
    QTRY_COMPARE(results.size() + errors.size(), 5);
    // Results stand in call order: built, encoded, long.
    QCOMPARE(results, (QList<Encodable>{Encodable("abc"),
                                        Encodable(EncodableList{Encodable(7), Encodable("x")}),
                                        Encodable(5)}));
    QCOMPARE(errors.size(), 2);
    QCOMPARE(errors[0].code, QStringLiteral("bad"));
    QCOMPARE(errors[0].message, QStringLiteral("it failed"));
    // The last call has no handler, so even a raw caller gets a decoded error and not an empty
    // reply.
    QCOMPARE(errors[1].code, QStringLiteral("no-handler"));
}

// Runs without a GUI, but with the application object and event loop that queued delivery and the
// QTRY waits rely on.
QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
