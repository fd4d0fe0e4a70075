#include "docstore/async.h"

namespace docstore {

QCoro::Task<DocumentSnapshot> get(Client& client, QString documentPath) {
    co_return co_await CallbackAwaiter<DocumentSnapshot>(
        [&client, documentPath](Callback<DocumentSnapshot> ok, ErrorCallback fail) {
            client.get(documentPath, std::move(ok), std::move(fail));
        });
}

QCoro::Task<QuerySnapshot> getQuery(Client& client, Query query) {
    co_return co_await CallbackAwaiter<QuerySnapshot>(
        [&client, query](Callback<QuerySnapshot> ok, ErrorCallback fail) {
            client.getQuery(query, std::move(ok), std::move(fail));
        });
}

QCoro::Task<QString> add(Client& client, QString collectionPath, Map data) {
    co_return co_await CallbackAwaiter<QString>(
        [&client, collectionPath, data](Callback<QString> ok, ErrorCallback fail) {
            client.add(collectionPath, data, std::move(ok), std::move(fail));
        });
}

QCoro::Task<void> set(Client& client, QString documentPath, Map data, bool merge) {
    co_await CallbackAwaiter<bool>(
        [&client, documentPath, data, merge](Callback<bool> ok, ErrorCallback fail) {
            client.set(documentPath, data, merge, [ok] { ok(true); }, std::move(fail));
        });
}

QCoro::Task<void> update(Client& client, QString documentPath, Map data) {
    co_await CallbackAwaiter<bool>(
        [&client, documentPath, data](Callback<bool> ok, ErrorCallback fail) {
            client.update(documentPath, data, [ok] { ok(true); }, std::move(fail));
        });
}

QCoro::Task<void> remove(Client& client, QString documentPath) {
    co_await CallbackAwaiter<bool>(
        [&client, documentPath](Callback<bool> ok, ErrorCallback fail) {
            client.remove(documentPath, [ok] { ok(true); }, std::move(fail));
        });
}

}  // namespace docstore
