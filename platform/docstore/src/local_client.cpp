/*
 * Forwards each read, write and watch call to one Store held by the client, so code written
 * against the client's methods runs directly on that store. Arguments go on unchanged, with no
 * checks, retries or caching here. Results come back through the callbacks, which are handed over
 * to the store, and an exception thrown by a store call passes straight to the caller.
 */
#include "docstore/local_client.h"

namespace docstore {

// Binds to a store made elsewhere; nothing is opened here.
LocalClient::LocalClient(Store& store) : store_(store) {}
LocalClient::~LocalClient() = default;

void LocalClient::get(const QString& documentPath, Callback<DocumentSnapshot> onResult,
                      ErrorCallback onError) {
    // The callbacks arrive by value and are moved on, so they must not be used here after this
    // call.
    store_.get(documentPath, std::move(onResult), std::move(onError));
}

void LocalClient::getQuery(const Query& query, Callback<QuerySnapshot> onResult,
                           ErrorCallback onError) {
    store_.getQuery(query, std::move(onResult), std::move(onError));
}

void LocalClient::getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                                  DoneCallback onDone, ErrorCallback onError) {
    store_.getQueryInParts(query, std::move(onPart), std::move(onDone), std::move(onError));
}

void LocalClient::getQueryInEncodedParts(const Query& query, PartEncoder encode,
                                         Callback<QByteArray> onPart, DoneCallback onDone,
                                         ErrorCallback onError) {
    // `encode` is not run here but goes to the store with the callbacks, so whatever it captures
    // must stay valid for as long as the store holds it.
    store_.getQueryInEncodedParts(query, std::move(encode), std::move(onPart), std::move(onDone),
                                  std::move(onError));
}

void LocalClient::add(const QString& collectionPath, const Map& data, Callback<QString> onResult,
                      ErrorCallback onError) {
    store_.add(collectionPath, data, std::move(onResult), std::move(onError));
}

void LocalClient::set(const QString& documentPath, const Map& data, bool merge, DoneCallback onDone,
                      ErrorCallback onError) {
    // `merge` is passed through as given; the choice between the two behaviours is the store's.
    store_.set(documentPath, data, merge, std::move(onDone), std::move(onError));
}

void LocalClient::update(const QString& documentPath, const Map& data, DoneCallback onDone,
                         ErrorCallback onError) {
    store_.update(documentPath, data, std::move(onDone), std::move(onError));
}

void LocalClient::remove(const QString& documentPath, DoneCallback onDone, ErrorCallback onError) {
    store_.remove(documentPath, std::move(onDone), std::move(onError));
}

void LocalClient::commit(const QList<Write>& writes, DoneCallback onDone, ErrorCallback onError) {
    // The whole list goes over in one call, in the caller's order and even when empty; splitting
    // it here would turn one commit into several.
    store_.commit(writes, std::move(onDone), std::move(onError));
}

Subscription LocalClient::watchDocument(const QString& documentPath,
                                        Callback<DocumentSnapshot> onValue, ErrorCallback onError) {
    // The store's own Subscription is returned and no record of it is kept here, so the caller
    // alone receives the handle.
    return store_.watchDocument(documentPath, std::move(onValue), std::move(onError));
}

Subscription LocalClient::watchQuery(const Query& query, Callback<QuerySnapshot> onValue,
                                     ErrorCallback onError) {
    return store_.watchQuery(query, std::move(onValue), std::move(onError));
}

}  // namespace docstore
