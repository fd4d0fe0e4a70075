// engine: method channels and event streams over a BinaryMessenger.
//
// A method channel carries calls encoded as MethodCall envelopes and answers as reply
// envelopes (see codec.h). An event channel is a method channel on which the listening side
// calls "listen" with a stream id and arguments, and "cancel" with the stream id; the serving
// side then sends the stream's events on the channel "<name>/<id>" as event envelopes:
// [0, event], [1, code, message, details] or [2] (end of stream). Each stream is independent.
//
// Thread-safety: GUI thread only, like the messenger. Callbacks never run inside the call
// that started them.
#pragma once

#include <functional>
#include <memory>

#include "engine/codec.h"
#include "engine/module.h"

namespace engine {

// The answer to one method call. Copies share one answer: only the first of success(),
// error() or notImplemented() is sent. A call whose results are all dropped unanswered is
// answered with an "abandoned" error.
class MethodResult {
public:
    explicit MethodResult(BinaryMessenger::Reply reply);
    void success(const Encodable& result = Encodable()) const;
    void error(const QString& code, const QString& message,
               const Encodable& details = Encodable()) const;
    void notImplemented() const;
    // Answers with a success reply built elsewhere (beginSuccessReply, then the result's wire
    // form), for a result written straight into bytes.
    void successReply(const QByteArray& reply) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

class MethodChannel {
public:
    using SuccessCallback = std::function<void(const Encodable& result)>;
    using ErrorCallback = std::function<void(const MethodError& error)>;
    using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

    // The messenger must outlive the channel and every call made through it.
    MethodChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return name_; }
    // Exactly one of the callbacks runs, later. No handler on the channel gives the error
    // "no-handler"; an undecodable reply gives "decode-error".
    void invokeMethod(const QString& method, const Encodable& arguments, SuccessCallback onSuccess,
                      ErrorCallback onError) const;
    // As invokeMethod(), but a success is handed over undecoded, for a result read straight
    // from the bytes: the whole reply, and where in it the result's wire form starts. Errors
    // are decoded.
    using RawSuccessCallback = std::function<void(const QByteArray& reply, qsizetype resultAt)>;
    void invokeMethodRaw(const QString& method, const Encodable& arguments,
                         RawSuccessCallback onSuccess, ErrorCallback onError) const;
    // Installs the handler (an empty one removes it). Undecodable calls are answered with
    // the error "decode-error" without reaching the handler.
    void setMethodCallHandler(Handler handler) const;

private:
    BinaryMessenger& messenger_;
    QString name_;
};

// The serving side's handle on one stream.
class EventSink {
public:
    EventSink(BinaryMessenger& messenger, QString channel);
    void success(const Encodable& event) const;
    void error(const QString& code, const QString& message,
               const Encodable& details = Encodable()) const;
    void endOfStream() const;
    // Sends an event whose message was built elsewhere (beginEventMessage, then the event's
    // wire form), for an event converted off the GUI thread.
    void successMessage(const QByteArray& message) const;

private:
    BinaryMessenger* messenger_;
    QString channel_;
    std::shared_ptr<bool> ended_;
};

// Starts in `out` the message of an event: the event's wire form is to follow.
void beginEventMessage(QByteArray& out);
// Starts in `out` a success reply: the result's wire form is to follow.
void beginSuccessReply(QByteArray& out);

// Serving side of an event channel.
class EventChannelServer {
public:
    // Starts stream `id`; an error refuses the listen (the listener gets it as onError).
    using ListenHandler = std::function<std::optional<MethodError>(
        qint64 id, const Encodable& arguments, EventSink sink)>;
    using CancelHandler = std::function<void(qint64 id)>;

    EventChannelServer(BinaryMessenger& messenger, QString name);
    void setStreamHandler(ListenHandler onListen, CancelHandler onCancel) const;

private:
    BinaryMessenger& messenger_;
    QString name_;
};

// A listener's stream. Destroying it (or cancel()) ends the stream on both sides; no callback
// runs afterwards.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription();

    void cancel();
    bool active() const;

private:
    friend class EventChannelClient;
    struct State;
    std::shared_ptr<State> state_;
};

// Listening side of an event channel.
class EventChannelClient {
public:
    using EventCallback = std::function<void(const Encodable& event)>;
    using ErrorCallback = std::function<void(const MethodError& error)>;
    using EndCallback = std::function<void()>;

    EventChannelClient(BinaryMessenger& messenger, QString name);
    // A refused listen, an undecodable event or a stream error reaches onError; after an
    // error or the end of the stream no further callback runs.
    EventSubscription listen(const Encodable& arguments, EventCallback onEvent,
                             ErrorCallback onError, EndCallback onEnd = {}) const;
    // As listen(), but each event is handed over undecoded, for decoding elsewhere: the whole
    // message, and where in it the event's wire form starts. Errors and the end are decoded.
    using RawEventCallback = std::function<void(const QByteArray& message, qsizetype eventAt)>;
    EventSubscription listenRaw(const Encodable& arguments, RawEventCallback onEvent,
                                ErrorCallback onError, EndCallback onEnd = {}) const;

private:
    EventSubscription start(const Encodable& arguments, EventCallback onEvent,
                            RawEventCallback onRawEvent, ErrorCallback onError,
                            EndCallback onEnd) const;

    BinaryMessenger& messenger_;
    QString name_;
};

}  // namespace engine
