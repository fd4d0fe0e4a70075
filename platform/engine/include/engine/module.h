// engine: what an application module sees of the engine that loaded it.
//
// The module is a shared library exporting one C entry point, ENGINE_MODULE_ENTRY_SYMBOL. The
// engine calls it once on the GUI thread with a ModuleContext and the entry arguments. The
// module links nothing of the host: it reaches the engine only through this interface, and
// native services only through named channels on the messenger.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace engine {

// Binary messages on named channels. Thread-safety: GUI thread only. Replies and incoming
// messages are delivered on the GUI thread, never synchronously inside send().
class BinaryMessenger {
public:
    using Reply = std::function<void(const QByteArray& reply)>;
    // A handler answers every message through `reply`, exactly once (now or later).
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    virtual ~BinaryMessenger() = default;
    // Sends a message on a channel; `onReply` (may be empty) gets the handler's answer. With
    // no handler on the channel the reply is an empty QByteArray.
    virtual void send(const QString& channel, const QByteArray& message, Reply onReply) = 0;
    // Installs (or, with an empty handler, removes) the handler of a channel.
    virtual void setHandler(const QString& channel, Handler handler) = 0;
};

class ModuleContext {
public:
    virtual ~ModuleContext() = default;
    virtual BinaryMessenger& messenger() = 0;
    // Makes `root` the content of the engine's view; the view takes ownership. Replacing the
    // root deletes the previous one.
    virtual void setRootWidget(QWidget* root) = 0;
    // The module's entry may finish its start asynchronously; it reports the outcome here once.
    // A failure makes the engine a failed engine: nothing is shown. A module whose start was
    // reported good may still report a failure once, when it cannot go on (after it has shown
    // the person why): the engine then fails the same way. Later reports are ignored.
    virtual void reportStartFinished(bool ok, const QString& error) = 0;
    // The assets folder of the project (cover image and the like).
    virtual QString assetsPath() const = 0;
};

}  // namespace engine

// int entry(engine::ModuleContext* context, const QStringList& arguments)
// Returns 0 when the start has begun; any other value is a failed start.
#define ENGINE_MODULE_ENTRY_SYMBOL "engine_module_main"
using EngineModuleEntry = int (*)(engine::ModuleContext* context, const QStringList& arguments);
