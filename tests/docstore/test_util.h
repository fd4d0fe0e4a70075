// Synchronous helpers over the callback API of Store and of any Client, for tests.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QList>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

#include "docstore/store.h"

namespace docstore::test {

template <typename T>
struct Result {
    std::optional<T> value;
    std::optional<Error> error;
    bool done() const { return value || error; }
    Error::Code code() const { return error ? error->code() : Error::Code::Internal; }
};

// Runs the event loop until `r` is done or five seconds have passed.
template <typename T>
Result<T>& waitFor(Result<T>& r) {
    QDeadlineTimer deadline(5000);
    while (!r.done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return r;
}

template <typename T>
Callback<T> into(Result<T>& r) {
    return [&r](T v) { r.value = std::move(v); };
}
inline ErrorCallback errorInto(auto& r) {
    return [&r](const Error& e) { r.error = e; };
}

inline QByteArray readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

template <typename C>
Result<DocumentSnapshot> get(C& s, const QString& path) {
    Result<DocumentSnapshot> r;
    s.get(path, into(r), errorInto(r));
    return waitFor(r);
}

template <typename C>
Result<QuerySnapshot> query(C& s, const Query& q) {
    Result<QuerySnapshot> r;
    s.getQuery(q, into(r), errorInto(r));
    return waitFor(r);
}

// What a read in parts delivered: the parts in order, how often it ended, and its error.
struct Parts {
    QList<QList<DocumentSnapshot>> parts;
    int done = 0;
    std::optional<Error> error;
    QStringList ids() const {
        QStringList out;
        for (const QList<DocumentSnapshot>& p : parts)
            for (const DocumentSnapshot& d : p) out << d.id;
        return out;
    }
};

// A read in parts' error callback: a second failure is a fault of the store.
inline ErrorCallback partsError(auto& r) {
    return [&r](const Error& e) {
        if (r.error) qFatal("a read in parts failed twice");
        r.error = e;
    };
}

// Runs the event loop until a read in parts ends (or five seconds), then lets late
// deliveries show.
inline void waitForEnd(auto& r) {
    QDeadlineTimer deadline(5000);
    while (!r.done && !r.error && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

// Runs getQueryInParts until it ends (or five seconds), then lets late deliveries show.
template <typename C>
Parts queryInParts(C& s, const Query& q) {
    Parts r;
    s.getQueryInParts(
        q, [&r](QList<DocumentSnapshot> p) { r.parts.append(std::move(p)); }, [&r] { ++r.done; },
        partsError(r));
    waitForEnd(r);
    return r;
}

// What a read in encoded parts delivered, with the parts encoded as "number:id,id,...", and
// whether every encoding ran on the caller's thread.
struct EncodedParts {
    QList<QByteArray> parts;
    int done = 0;
    std::optional<Error> error;
    bool encodedOnCaller = true;
};

// Runs getQueryInEncodedParts until it ends (or five seconds), then lets late deliveries show.
template <typename C>
EncodedParts queryInEncodedParts(C& client, const Query& q) {
    EncodedParts r;
    auto onCaller = std::make_shared<std::atomic<bool>>(true);
    QThread* caller = QThread::currentThread();
    client.getQueryInEncodedParts(
        q,
        [onCaller, caller](int part, QList<DocumentSnapshot> docs) {
            if (QThread::currentThread() != caller) *onCaller = false;
            QByteArray out = QByteArray::number(part) + ':';
            for (const DocumentSnapshot& d : docs) out += d.id.toUtf8() + ',';
            return out;
        },
        [&r](QByteArray p) { r.parts.append(std::move(p)); }, [&r] { ++r.done; },
        partsError(r));
    waitForEnd(r);
    r.encodedOnCaller = *onCaller;
    return r;
}

// "number:id,id,..." of each part of `parts`.
inline QList<QByteArray> encoded(const Parts& parts) {
    QList<QByteArray> out;
    for (const QList<DocumentSnapshot>& p : parts.parts) {
        QByteArray e = QByteArray::number(out.size()) + ':';
        for (const DocumentSnapshot& d : p) e += d.id.toUtf8() + ',';
        out << e;
    }
    return out;
}

template <typename C>
Result<QString> add(C& s, const QString& collection, const Map& data) {
    Result<QString> r;
    s.add(collection, data, into(r), errorInto(r));
    return waitFor(r);
}

template <typename C>
Result<bool> set(C& s, const QString& path, const Map& data, bool merge = false) {
    Result<bool> r;
    s.set(path, data, merge, [&r] { r.value = true; }, errorInto(r));
    return waitFor(r);
}

template <typename C>
Result<bool> update(C& s, const QString& path, const Map& data) {
    Result<bool> r;
    s.update(path, data, [&r] { r.value = true; }, errorInto(r));
    return waitFor(r);
}

template <typename C>
Result<bool> remove(C& s, const QString& path) {
    Result<bool> r;
    s.remove(path, [&r] { r.value = true; }, errorInto(r));
    return waitFor(r);
}

template <typename C>
Result<bool> commit(C& s, const QList<Write>& writes) {
    Result<bool> r;
    s.commit(writes, [&r] { r.value = true; }, errorInto(r));
    return waitFor(r);
}

// Records every delivery of a watch.
template <typename T>
struct Recorder {
    QList<T> values;
    QList<Error> errors;
    Subscription sub;
    Callback<T> onValue() {
        return [this](T v) { values.append(std::move(v)); };
    }
    ErrorCallback onError() {
        return [this](const Error& e) { errors.append(e); };
    }
};

inline QStringList ids(const QuerySnapshot& q) {
    QStringList out;
    for (const DocumentSnapshot& d : q.docs) out << d.id;
    return out;
}

}  // namespace docstore::test
