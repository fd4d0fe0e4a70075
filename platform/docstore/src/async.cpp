/*
 * Turns the callback-style operations of a Client into coroutines. Each function wraps one client
 * call in a CallbackAwaiter, whose lambda hands the awaiter's success and failure callbacks to the
 * client, and then suspends on that awaiter. Everything but the client is taken by value, because
 * a reference to a caller's temporary could dangle once the coroutine has suspended. The client is
 * held by reference, so it must outlive the operation.
 */
#include "docstore/async.h"

namespace docstore {

// Each awaiter is a named local: GCC 12 destroys a lambda temporary inside a co_await
// expression twice, which freed the captured document data twice.

QCoro::Task<DocumentSnapshot> get(Client& client, QString documentPath) {
    CallbackAwaiter<DocumentSnapshot> awaiter(
        [&client, documentPath](Callback<DocumentSnapshot> ok, ErrorCallback fail) {
            client.get(documentPath, std::move(ok), std::move(fail));
        });
    DocumentSnapshot result = co_await awaiter;
    co_return result;
}

QCoro::Task<QuerySnapshot> getQuery(Client& client, Query query) {
    CallbackAwaiter<QuerySnapshot> awaiter(
        [&client, query](Callback<QuerySnapshot> ok, ErrorCallback fail) {
            client.getQuery(query, std::move(ok), std::move(fail));
        });
    QuerySnapshot result = co_await awaiter;
    co_return result;
}

QCoro::Task<QString> add(Client& client, QString collectionPath, Map data) {
    CallbackAwaiter<QString> awaiter(
        [&client, collectionPath, data](Callback<QString> ok, ErrorCallback fail) {
            client.add(collectionPath, data, std::move(ok), std::move(fail));
        });
    QString id = co_await awaiter;
    co_return id;
}

// The client reports a finished write without a value, while the awaiter is built on a callback
// that takes one. The bool is therefore only a token: the inner lambda passes true, and the
// awaited result is discarded.
QCoro::Task<void> set(Client& client, QString documentPath, Map data, bool merge) {
    CallbackAwaiter<bool> awaiter(
        [&client, documentPath, data, merge](Callback<bool> ok, ErrorCallback fail) {
            client.set(
                documentPath, data, merge, [ok] { ok(true); }, std::move(fail));
        });
    co_await awaiter;
}

QCoro::Task<void> update(Client& client, QString documentPath, Map data) {
    CallbackAwaiter<bool> awaiter(
        [&client, documentPath, data](Callback<bool> ok, ErrorCallback fail) {
            client.update(
                documentPath, data, [ok] { ok(true); }, std::move(fail));
        });
    co_await awaiter;
}

QCoro::Task<void> remove(Client& client, QString documentPath) {
    CallbackAwaiter<bool> awaiter([&client, documentPath](Callback<bool> ok, ErrorCallback fail) {
        client.remove(
            documentPath, [ok] { ok(true); }, std::move(fail));
    });
    co_await awaiter;
}

// The whole list goes to the client in one call with one pair of callbacks, so the outcome is
// reported for the batch and not for single writes.
QCoro::Task<void> commit(Client& client, QList<Write> writes) {
    CallbackAwaiter<bool> awaiter([&client, writes](Callback<bool> ok, ErrorCallback fail) {
        client.commit(
            writes, [ok] { ok(true); }, std::move(fail));
    });
    co_await awaiter;
}

}  // namespace docstore
