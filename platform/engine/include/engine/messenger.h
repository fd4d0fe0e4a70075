// engine: the in-process BinaryMessenger of an engine.
//
// send() queues the message; the channel's handler (looked up at delivery) runs later on the
// GUI thread, and its reply reaches `onReply` queued as well. A channel without handler is
// answered with an empty message. A handler that drops its reply unanswered answers empty.
// Nothing queued is delivered once the messenger is destroyed.
#pragma once

#include <QHash>
#include <QObject>

#include "engine/module.h"

namespace engine {

class LocalMessenger : public QObject, public BinaryMessenger {
    Q_OBJECT
public:
    explicit LocalMessenger(QObject* parent = nullptr);
    ~LocalMessenger() override;

    void send(const QString& channel, const QByteArray& message, Reply onReply) override;
    void setHandler(const QString& channel, Handler handler) override;
    bool hasHandler(const QString& channel) const { return handlers_.contains(channel); }

private:
    void deliver(const QString& channel, const QByteArray& message, Reply onReply);

    QHash<QString, Handler> handlers_;
};

}  // namespace engine
