#include "engine/messenger.h"

#include <QCoreApplication>
#include <memory>

namespace engine {

namespace {

// One answer per message: the first call wins; dropping it unanswered answers empty. The
// answer is posted to the application, not to the messenger: an answer given while the engine
// shuts down (a plug-in dropping its open calls) still reaches its caller after the messenger
// is gone, in the order of the thread's other events.
struct ReplyOnce {
    BinaryMessenger::Reply onReply;
    bool answered = false;

    void answer(const QByteArray& bytes) {
        if (answered) return;
        answered = true;
        if (!onReply || !QCoreApplication::instance()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [cb = std::move(onReply), bytes] { cb(bytes); },
            Qt::QueuedConnection);
    }
    ~ReplyOnce() { answer(QByteArray()); }
};

}  // namespace

LocalMessenger::LocalMessenger(QObject* parent) : QObject(parent) {}

LocalMessenger::~LocalMessenger() = default;

void LocalMessenger::send(const QString& channel, const QByteArray& message, Reply onReply) {
    QMetaObject::invokeMethod(
        this,
        [this, channel, message, onReply = std::move(onReply)]() mutable {
            deliver(channel, message, std::move(onReply));
        },
        Qt::QueuedConnection);
}

void LocalMessenger::setHandler(const QString& channel, Handler handler) {
    if (handler)
        handlers_.insert(channel, std::move(handler));
    else
        handlers_.remove(channel);
}

void LocalMessenger::deliver(const QString& channel, const QByteArray& message, Reply onReply) {
    auto once = std::make_shared<ReplyOnce>();
    once->onReply = std::move(onReply);
    auto it = handlers_.constFind(channel);
    if (it == handlers_.constEnd()) return;  // `once` answers empty as it goes
    // A copy: the handler may replace or remove itself.
    Handler handler = it.value();
    handler(message, [once](const QByteArray& reply) { once->answer(reply); });
}

}  // namespace engine
