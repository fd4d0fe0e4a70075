// An engine with the five native plug-ins registered, its data folder in a temporary place.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cloudcore/cloudcore_client.h"
#include "engine/engine.h"
#include "plugins/native_plugins.h"

struct PluginEngine {
    std::unique_ptr<engine::ViewController> controller;

    PluginEngine() {
        engine::EngineProject p;
        p.appModulePath = QStringLiteral(TEST_MODULE);
        p.entryArguments = {QStringLiteral("sync-ok")};
        controller = std::make_unique<engine::ViewController>(100, 100, p);
        if (controller->engine()) plugins::registerNativePlugins(*controller->engine());
    }
    engine::Engine& engine() { return *controller->engine(); }
    engine::BinaryMessenger& messenger() { return controller->engine()->messenger(); }

    // The error code of initializeApp, empty on success.
    QString initialize(const QString& projectId) {
        cloudcore::Options o{QStringLiteral("key"), QStringLiteral("app"), QStringLiteral("1"),
                             projectId, QStringLiteral("d"), QStringLiteral("b")};
        auto state = std::make_shared<Outcome>();
        run(cloudcore::initializeApp(messenger(), o), state);
        QDeadlineTimer deadline(10000);
        while (!state->done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return state->done ? state->code : QStringLiteral("timeout");
    }

private:
    struct Outcome {
        bool done = false;
        QString code;
    };
    // A coroutine that catches, since waiting on a throwing task does not return.
    static QCoro::Task<void> run(QCoro::Task<void> task, std::shared_ptr<Outcome> out) {
        try {
            co_await std::move(task);
        } catch (const cloudcore::Error& e) {
            out->code = e.code();
        }
        out->done = true;
    }
};

// Runs a task to completion on the event loop and returns its value or rethrows its error
// (waiting on a throwing task with QCoro::waitFor does not return).
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline QCoro::Task<void> driveVoidTask(QCoro::Task<void> task, std::shared_ptr<TaskOutcome<bool>> out) {
    try {
        co_await std::move(task);
        out->value = true;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

template <typename Out>
void waitForOutcome(const Out& out) {
    QDeadlineTimer deadline(10000);
    while (!out->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!out->done) throw std::runtime_error("task timed out");
    if (out->error) std::rethrow_exception(out->error);
}

template <typename T>
T awaitTask(QCoro::Task<T> task) {
    auto out = std::make_shared<TaskOutcome<T>>();
    driveTask(std::move(task), out);
    waitForOutcome(out);
    return std::move(*out->value);
}

inline void awaitTask(QCoro::Task<void> task) {
    auto out = std::make_shared<TaskOutcome<bool>>();
    driveVoidTask(std::move(task), out);
    waitForOutcome(out);
}

// Points the user's data folder at a fresh temporary folder for this process.
inline void useTemporaryDataHome(QTemporaryDir& dir) {
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
}
