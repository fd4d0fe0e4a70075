/*
 * Client side of the cloud core channels. initializeApp packs the options into a map and suspends
 * its coroutine until the method channel answers; an error answer is rethrown there as Error, with
 * its code and message. watchStoreDamage listens on a separate event channel and passes on the
 * message of the first event alone.
 */
#include "cloudcore/cloudcore_client.h"

#include <coroutine>
#include <memory>
#include <optional>

#include "engine/channels.h"
#include "plugins/names.h"

namespace cloudcore {

// The base is built before the members, so the what() text, "code: message", is composed while
// both strings are still whole; only then are they moved.
Error::Error(QString code, QString message)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code, message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message)) {}

namespace {

class InitializeAwaiter {
public:
    InitializeAwaiter(engine::BinaryMessenger& messenger, engine::Encodable args)
        : messenger_(messenger), args_(std::move(args)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // The callbacks share ownership of the state: resuming may run the coroutine to its end
        // and destroy the awaiter along with its own pointer.
        auto state = state_;
        engine::MethodChannel(messenger_, plugins::kCloudCoreChannel)
            .invokeMethod(
                QStringLiteral("initializeApp"), args_,
                [state, h](const engine::Encodable&) { h.resume(); },
                [state, h](const engine::MethodError& e) {
                    // Stored before resuming, because await_resume runs inside resume() and
                    // decides there whether to throw.
                    state->error.emplace(e);
                    h.resume();
                });
    }
    void await_resume() {
        if (state_->error) throw Error(state_->error->code, state_->error->message);
    }

private:
    struct State {
        std::optional<engine::MethodError> error;
    };
    engine::BinaryMessenger& messenger_;
    engine::Encodable args_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

QCoro::Task<void> initializeApp(engine::BinaryMessenger& messenger, Options options) {
    engine::Encodable args = engine::makeMap({
        {QStringLiteral("apiKey"), options.apiKey},
        {QStringLiteral("appId"), options.appId},
        {QStringLiteral("messagingSenderId"), options.messagingSenderId},
        {QStringLiteral("projectId"), options.projectId},
        {QStringLiteral("authDomain"), options.authDomain},
        {QStringLiteral("storageBucket"), options.storageBucket},
    });
    // A named awaiter: GCC 12 mishandles an awaiter temporary that owns state inside co_await.
    InitializeAwaiter awaiter(messenger, std::move(args));
    co_await awaiter;
}

engine::EventSubscription watchStoreDamage(engine::BinaryMessenger& messenger,
                                           std::function<void(QString message)> onDamage) {
    auto done = std::make_shared<bool>(false);
    return engine::EventChannelClient(messenger, plugins::kCloudCoreDamageChannel)
        .listen(
            engine::Encodable(),
            [onDamage, done](const engine::Encodable& event) {
                // Set before onDamage runs, so an event delivered while it is still running is
                // dropped too.
                if (*done) return;
                *done = true;
                onDamage(event.value(QStringLiteral("message")).toString());
            },
            [](const engine::MethodError&) {});
}

}  // namespace cloudcore
