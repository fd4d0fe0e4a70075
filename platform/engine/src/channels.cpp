/*
 * Layers method calls and event streams over a BinaryMessenger's plain byte messages. A call goes
 * out as an encoded method and arguments and comes back as a success or error reply. A stream is
 * built on such calls: the client picks an id, installs a handler on a channel named after it,
 * then sends "listen", and the server pushes tagged messages there until the stream ends or a
 * "cancel" call arrives. The raw variants hand over undecoded bytes with the offset of the value
 * inside them. Channels, sinks and subscriptions hold the messenger by reference or pointer, so it
 * must outlive them.
 */
#include "engine/channels.h"

namespace engine {

// --- MethodResult ------------------------------------------------------------------------

struct MethodResult::State {
    // Held in shared state so that a handler can keep a copy of the result and answer later.
    BinaryMessenger::Reply reply;
    bool answered = false;

    void send(const QByteArray& bytes) {
        if (answered) return;
        // Set before the reply runs, so an answer given from inside it is ignored like any second
        // one.
        answered = true;
        if (reply) reply(bytes);
    }
    // Runs when the last copy of the result goes, so a call nobody answered still gets an error
    // reply; after a real answer, send() drops this one.
    ~State() {
        send(encodeErrorReply(
            {QStringLiteral("abandoned"), QStringLiteral("the call was dropped unanswered"), {}}));
    }
};

MethodResult::MethodResult(BinaryMessenger::Reply reply) : state_(std::make_shared<State>()) {
    state_->reply = std::move(reply);
}

void MethodResult::success(const Encodable& result) const {
    state_->send(encodeSuccessReply(result));
}

void MethodResult::error(const QString& code, const QString& message,
                         const Encodable& details) const {
    state_->send(encodeErrorReply({code, message, details}));
}

void MethodResult::notImplemented() const {
    error(QStringLiteral("not-implemented"), QStringLiteral("not implemented"));
}

// Takes a complete encoded reply, such as beginSuccessReply() followed by one value, and sends it
// unchecked.
void MethodResult::successReply(const QByteArray& reply) const {
    state_->send(reply);
}

bool MethodResult::answered() const {
    return state_->answered;
}

// --- MethodChannel -----------------------------------------------------------------------

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

// The reply closure owns the callbacks and refers to nothing of this object, so the channel may go
// before the reply arrives. Either callback may be empty.
void MethodChannel::invokeMethod(const QString& method, const Encodable& arguments,
                                 SuccessCallback onSuccess, ErrorCallback onError) const {
    messenger_.send(
        name_, encodeMethodCall({method, arguments}),
        [onSuccess = std::move(onSuccess), onError = std::move(onError)](const QByteArray& bytes) {
            Reply reply = decodeReply(bytes);
            if (reply.ok) {
                if (onSuccess) onSuccess(reply.result);
            } else if (onError) {
                onError(reply.error);
            }
        });
}

void MethodChannel::invokeMethodRaw(const QString& method, const Encodable& arguments,
                                    RawSuccessCallback onSuccess, ErrorCallback onError) const {
    messenger_.send(
        name_, encodeMethodCall({method, arguments}),
        [onSuccess = std::move(onSuccess), onError = std::move(onError)](const QByteArray& bytes) {
            // Encoded once, on the first reply. A match means a two-element list opening with 0,
            // so the result starts at prefix.size(); its own bytes are not checked here.
            static const QByteArray prefix = [] {
                QByteArray p;
                beginSuccessReply(p);
                return p;
            }();
            if (bytes.startsWith(prefix)) {
                if (onSuccess) onSuccess(bytes, prefix.size());
                return;
            }
            // Any other form of a success (a writer that sized the list differently) is
            // written again in the one this side reads raw.
            Reply reply = decodeReply(bytes);
            if (reply.ok) {
                if (!onSuccess) return;
                QByteArray m;
                beginSuccessReply(m);
                // Taken before the result is appended, so the offset means the same as on the
                // direct path.
                const qsizetype at = m.size();
                m += encode(reply.result);
                onSuccess(m, at);
            } else if (onError) {
                onError(reply.error);
            }
        });
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
    if (!handler) {
        messenger_.setHandler(name_, {});
        return;
    }
    messenger_.setHandler(name_, [handler = std::move(handler)](const QByteArray& message,
                                                                BinaryMessenger::Reply reply) {
        QString error;
        std::optional<MethodCall> call = decodeMethodCall(message, &error);
        // Made before the decode check so that a malformed message is answered too. If the handler
        // neither answers nor keeps a copy, the caller gets the "abandoned" error as soon as this
        // one goes.
        MethodResult result(std::move(reply));
        if (!call) {
            result.error(QStringLiteral("decode-error"), error);
            return;
        }
        handler(*call, result);
    });
}

// --- Event streams -----------------------------------------------------------------------

namespace {

// Stream 7 of channel "a" runs on "a/7", which keeps streams of one name apart.
QString streamChannel(const QString& name, qint64 id) {
    return name + QLatin1Char('/') + QString::number(id);
}

// One counter serves all channel names, starting at 1. It is not synchronised and relies on
// streams being started on the GUI thread.
qint64 nextStreamId() {
    static qint64 next = 0;
    return ++next;
}

}  // namespace

// Copies of a sink share ended_, so ending the stream through one silences the others.
EventSink::EventSink(BinaryMessenger& messenger, QString channel)
    : messenger_(&messenger), channel_(std::move(channel)), ended_(std::make_shared<bool>(false)) {}

// Writes the event straight behind the header, giving [0, event].
void EventSink::success(const Encodable& event) const {
    if (*ended_) return;
    QByteArray message;
    beginEventMessage(message);
    WireWriter(message).writeValue(event);
    messenger_->send(channel_, message, {});
}

// Sends [1, code, message, details] without marking the sink as ended. The client stops at an
// error and answers with "cancel"; events sent meanwhile find no handler on the stream's channel.
void EventSink::error(const QString& code, const QString& message, const Encodable& details) const {
    if (*ended_) return;
    messenger_->send(
        channel_, encode(EncodableList{Encodable(1), Encodable(code), Encodable(message), details}),
        {});
}

void EventSink::successMessage(const QByteArray& message) const {
    if (*ended_) return;
    messenger_->send(channel_, message, {});
}

// The header already promises two elements, so the caller must append exactly one encoded value.
void beginEventMessage(QByteArray& out) {
    WireWriter w(out);
    w.writeListHeader(2);
    w.writeInt(0);
}

// The caller appends the result as the second element. invokeMethodRaw() compares replies with
// these exact bytes, so a change here moves its fast path too.
void beginSuccessReply(QByteArray& out) {
    WireWriter w(out);
    w.writeListHeader(2);
    w.writeInt(0);
}

void EventSink::endOfStream() const {
    if (*ended_) return;
    *ended_ = true;
    messenger_->send(channel_, encode(EncodableList{Encodable(2)}), {});
}

EventChannelServer::EventChannelServer(BinaryMessenger& messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

void EventChannelServer::setStreamHandler(ListenHandler onListen, CancelHandler onCancel) const {
    MethodChannel channel(messenger_, name_);
    if (!onListen) {
        channel.setMethodCallHandler({});
        return;
    }
    // Captured apart from this object, so the handler keeps working after the EventChannelServer
    // is gone.
    BinaryMessenger* messenger = &messenger_;
    const QString name = name_;
    channel.setMethodCallHandler(
        [messenger, name, onListen = std::move(onListen), onCancel = std::move(onCancel)](
            const MethodCall& call, MethodResult result) {
            const EncodableList args = call.arguments.toList();
            if (args.isEmpty() || args[0].kind() != Encodable::Kind::Int) {
                result.error(QStringLiteral("bad-arguments"), QStringLiteral("stream id expected"));
                return;
            }
            const qint64 id = args[0].toInt();
            // "listen" carries [id, arguments] and "cancel" carries [id]; another count falls
            // through to not-implemented.
            if (call.method == QLatin1String("listen") && args.size() == 2) {
                std::optional<MethodError> refused =
                    onListen(id, args[1], EventSink(*messenger, streamChannel(name, id)));
                if (refused)
                    result.error(refused->code, refused->message, refused->details);
                else
                    result.success();
            } else if (call.method == QLatin1String("cancel") && args.size() == 1) {
                // The id may be unknown to the handler: a cancel can cross an end of stream or
                // follow a refused listen.
                if (onCancel) onCancel(id);
                result.success();
            } else {
                result.notImplemented();
            }
        });
}

struct EventSubscription::State {
    BinaryMessenger* messenger = nullptr;
    QString name;
    qint64 id = 0;
    bool active = true;
    EventChannelClient::EventCallback onEvent;
    EventChannelClient::RawEventCallback onRawEvent;
    EventChannelClient::ErrorCallback onError;
    EventChannelClient::EndCallback onEnd;

    // Stops delivery; with `tellServer`, asks the serving side to end the stream.
    void stop(bool tellServer) {
        // Makes stopping idempotent, so cancelling after an end, error or refusal sends nothing
        // more.
        if (!active) return;
        active = false;
        messenger->setHandler(streamChannel(name, id), {});
        if (tellServer)
            messenger->send(name, encodeMethodCall({QStringLiteral("cancel"), EncodableList{id}}),
                            {});
        // Releases whatever the callbacks captured, which is why callers copy the one they still
        // need first.
        onEvent = nullptr;
        onRawEvent = nullptr;
        onError = nullptr;
        onEnd = nullptr;
    }
    void fail(const MethodError& e) {
        auto cb = onError;
        // Stopping first lets the callback see an inactive subscription.
        stop(true);
        if (cb) cb(e);
    }
};

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

EventSubscription::~EventSubscription() {
    cancel();
}

void EventSubscription::cancel() {
    // Emptying state_ first makes a nested cancel() a no-op, and the local pointer keeps the state
    // alive until stop() returns.
    if (auto state = std::move(state_)) state->stop(true);
}

bool EventSubscription::active() const {
    return state_ && state_->active;
}

EventChannelClient::EventChannelClient(BinaryMessenger& messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

EventSubscription EventChannelClient::listen(const Encodable& arguments, EventCallback onEvent,
                                             ErrorCallback onError, EndCallback onEnd) const {
    return start(arguments, std::move(onEvent), {}, std::move(onError), std::move(onEnd));
}

EventSubscription EventChannelClient::listenRaw(const Encodable& arguments,
                                                RawEventCallback onEvent, ErrorCallback onError,
                                                EndCallback onEnd) const {
    return start(arguments, {}, std::move(onEvent), std::move(onError), std::move(onEnd));
}

EventSubscription EventChannelClient::start(const Encodable& arguments, EventCallback onEvent,
                                            RawEventCallback onRawEvent, ErrorCallback onError,
                                            EndCallback onEnd) const {
    auto state = std::make_shared<EventSubscription::State>();
    state->messenger = &messenger_;
    state->name = name_;
    state->id = nextStreamId();
    state->onEvent = std::move(onEvent);
    state->onRawEvent = std::move(onRawEvent);
    state->onError = std::move(onError);
    state->onEnd = std::move(onEnd);

    std::weak_ptr<EventSubscription::State> weak = state;
    // Installed before "listen" is sent, so the first event finds its handler. The weak pointer
    // keeps the messenger from prolonging the state's life.
    messenger_.setHandler(streamChannel(name_, state->id), [weak](const QByteArray& message,
                                                                  BinaryMessenger::Reply reply) {
        // Stream messages carry no answer, but a handler must reply to each message.
        if (reply) reply(QByteArray());
        // The lock keeps the state alive during delivery even if a callback destroys the
        // subscription.
        auto s = weak.lock();
        if (!s || !s->active) return;
        if (s->onRawEvent) {
            static const QByteArray prefix = [] {
                QByteArray p;
                beginEventMessage(p);
                return p;
            }();
            if (message.startsWith(prefix)) {
                auto cb = s->onRawEvent;
                cb(message, prefix.size());
                return;
            }
        }
        DecodeResult r = decode(message);
        // Undecodable bytes become an empty list, which matches no tag below and ends in the last
        // branch with the decoder's error.
        const EncodableList list = r.ok() ? r.value->toList() : EncodableList();
        if (list.size() == 2 && list[0] == Encodable(0)) {
            // A copy runs: the callback may end its own stream, which drops the stored one.
            if (auto cb = s->onEvent) {
                cb(list[1]);
            } else if (auto raw = s->onRawEvent) {
                // An event in a longer form than ours: handed over in ours.
                QByteArray m;
                beginEventMessage(m);
                const qsizetype at = m.size();
                m += encode(list[1]);
                raw(m, at);
            }
        } else if (list.size() == 4 && list[0] == Encodable(1)) {
            s->fail({list[1].toString(), list[2].toString(), list[3]});
        } else if (list.size() == 1 && list[0] == Encodable(2)) {
            auto cb = s->onEnd;
            // The server has already ended the stream, so no "cancel" is sent.
            s->stop(false);
            if (cb) cb();
        } else {
            // An unrecognised message ends the stream on both sides, since fail() also sends
            // "cancel".
            s->fail({QStringLiteral("decode-error"),
                     r.ok() ? QStringLiteral("not an event") : r.error,
                     {}});
        }
    });
    messenger_.send(name_,
                    encodeMethodCall(
                        {QStringLiteral("listen"), EncodableList{Encodable(state->id), arguments}}),
                    [weak](const QByteArray& bytes) {
                        auto s = weak.lock();
                        if (!s || !s->active) return;
                        Reply reply = decodeReply(bytes);
                        if (!reply.ok) {
                            auto cb = s->onError;
                            // A refused listen left no stream to cancel on the server. If the
                            // subscription was dropped before this reply, its error goes
                            // unreported.
                            s->stop(false);
                            if (cb) cb(reply.error);
                        }
                    });
    EventSubscription subscription;
    // This becomes the sole lasting owner, so a caller that discards the returned subscription
    // cancels the stream at once.
    subscription.state_ = std::move(state);
    return subscription;
}

}  // namespace engine
