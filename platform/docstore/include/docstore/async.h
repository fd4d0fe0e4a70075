// docstore: coroutine forms of the Client operations, for QCoro::Task code.
//
// Each function starts its operation at once and completes on the client's thread; a failure
// is thrown as docstore::Error from the co_await.
#pragma once

#include <QCoroTask>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

#include "docstore/client.h"

namespace docstore {

// Awaits an operation that reports through one result callback or one error callback.
// The callbacks must not run synchronously inside `start` (the Client contract).
template <typename T>
class CallbackAwaiter {
public:
    using Starter = std::function<void(Callback<T>, ErrorCallback)>;
    explicit CallbackAwaiter(Starter start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto state = state_;
        start_(
            [state, h](T value) {
                state->value.emplace(std::move(value));
                h.resume();
            },
            [state, h](const Error& e) {
                state->error = std::make_exception_ptr(e);
                h.resume();
            });
    }
    T await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        return std::move(*state_->value);
    }

private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
    };
    Starter start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Awaits the first delivery of a live watch, then ends the watch.
template <typename T>
class FirstValueAwaiter {
public:
    using Watcher = std::function<Subscription(Callback<T>, ErrorCallback)>;
    explicit FirstValueAwaiter(Watcher watch) : watch_(std::move(watch)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto state = state_;
        state->subscription = watch_(
            [state, h](T value) {
                if (state->done) return;
                state->done = true;
                state->value.emplace(std::move(value));
                state->subscription.reset();
                h.resume();
            },
            [state, h](const Error& e) {
                if (state->done) return;
                state->done = true;
                state->error = std::make_exception_ptr(e);
                state->subscription.reset();
                h.resume();
            });
    }
    T await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        return std::move(*state_->value);
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        Subscription subscription;
    };
    Watcher watch_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Awaits Client::getQueryInParts, handing each part to `onPart` as it arrives. When onPart
// throws, the later parts are skipped and the co_await throws that exception once the read
// has ended; a failed read throws its Error.
class QueryPartsAwaiter {
public:
    using PartHandler = std::function<void(QList<DocumentSnapshot>)>;
    QueryPartsAwaiter(Client& client, Query query, PartHandler onPart)
        : client_(client), query_(std::move(query)), state_(std::make_shared<State>()) {
        state_->onPart = std::move(onPart);
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto state = state_;
        client_.getQueryInParts(
            query_,
            [state](QList<DocumentSnapshot> part) {
                if (state->error || !state->onPart) return;
                try {
                    state->onPart(std::move(part));
                } catch (...) {
                    state->error = std::current_exception();
                }
            },
            [state, h] { h.resume(); },
            [state, h](const Error& e) {
                if (!state->error) state->error = std::make_exception_ptr(e);
                h.resume();
            });
    }
    void await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
    }

private:
    struct State {
        PartHandler onPart;
        std::exception_ptr error;
    };
    Client& client_;
    Query query_;
    std::shared_ptr<State> state_;
};

QCoro::Task<DocumentSnapshot> get(Client& client, QString documentPath);
QCoro::Task<QuerySnapshot> getQuery(Client& client, Query query);
QCoro::Task<QString> add(Client& client, QString collectionPath, Map data);
QCoro::Task<void> set(Client& client, QString documentPath, Map data, bool merge = false);
QCoro::Task<void> update(Client& client, QString documentPath, Map data);
QCoro::Task<void> remove(Client& client, QString documentPath);
QCoro::Task<void> commit(Client& client, QList<Write> writes);

}  // namespace docstore
