// cloudcore: the application module's side of the cloud core plug-in.
#pragma once

#include <QCoroTask>
#include <QString>
#include <stdexcept>

#include <functional>

#include "engine/channels.h"
#include "engine/module.h"

namespace cloudcore {

// The six options of the cloud project, fixed when the module is built.
struct Options {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
};

// A refused initialisation: `code` is the plug-in's ("invalid-argument", "unavailable",
// "io", "corrupt", ...; "no-handler" when no cloud core plug-in is registered).
class Error : public std::runtime_error {
public:
    Error(QString code, QString message);
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

private:
    QString code_;
    QString message_;
};

// Initialises the default app: the host opens the project's store. Throws Error on failure.
// The messenger must outlive the task.
QCoro::Task<void> initializeApp(engine::BinaryMessenger& messenger, Options options);

// Damage found in the open store after it was opened: `onDamage` runs once, on the GUI thread,
// with the store's description of it. Destroying the subscription ends the watch.
engine::EventSubscription watchStoreDamage(engine::BinaryMessenger& messenger,
                                           std::function<void(QString message)> onDamage);

}  // namespace cloudcore
