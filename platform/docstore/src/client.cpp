/*
 * Holds the client code that needs no particular backend: query building, fallbacks for reading in
 * parts, and the handle that ends a watch. The encoded read goes through the part read, whose
 * fallback here goes through getQuery.
 */
#include "docstore/client.h"

namespace docstore {

// what_ is made from message_ because the parameter has been moved from, so message_ must be
// declared before what_.
Error::Error(Code code, QString message)
    : code_(code), message_(std::move(message)), what_(message_.toUtf8()) {}

bool identical(const DocumentSnapshot& a, const DocumentSnapshot& b) {
    return a.exists == b.exists && a.path == b.path && identical(a.data, b.data);
}

Query Query::where(const QString& field, Op op, const Value& value) const {
    Query q = *this;
    q.filters.append(Filter{field, op, value});
    return q;
}

Query Query::limitTo(int n) const {
    Query q = *this;
    q.limit = n;
    return q;
}

void Client::getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                             DoneCallback onDone, ErrorCallback onError) {
    // The whole result arrives as one part, even when it is empty, and onDone follows it.
    getQuery(
        query,
        [onPart = std::move(onPart), onDone = std::move(onDone)](QuerySnapshot s) {
            if (onPart) onPart(std::move(s.docs));
            if (onDone) onDone();
        },
        std::move(onError));
}

void Client::getQueryInEncodedParts(const Query& query, PartEncoder encode,
                                    Callback<QByteArray> onPart, DoneCallback onDone,
                                    ErrorCallback onError) {
    // The counter lives in the callback and numbers parts from 0 in order of arrival.
    getQueryInParts(
        query,
        [encode = std::move(encode), onPart = std::move(onPart),
         part = 0](QList<DocumentSnapshot> docs) mutable {
            QByteArray bytes = encode(part++, std::move(docs));
            if (onPart) onPart(std::move(bytes));
        },
        std::move(onDone), std::move(onError));
}

Subscription::Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

Subscription::Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) {
    // A moved-from std::function has an unspecified value; without this, destroying the source
    // could cancel the watch.
    other.cancel_ = nullptr;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        cancel_ = std::move(other.cancel_);
        other.cancel_ = nullptr;
    }
    return *this;
}

Subscription::~Subscription() {
    reset();
}

void Subscription::reset() {
    // Clear first: the cancel function may destroy whatever owns this subscription.
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    // Called through the local, which outlives this object if the call destroys it; a second reset
    // finds nothing to call.
    if (cancel) cancel();
}

}  // namespace docstore
