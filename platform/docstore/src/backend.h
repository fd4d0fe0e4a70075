// What the store's backends share (the embedded file and the server): the rules of writes and
// of the field index, fresh document ids, and the hand-over of a function to the caller's
// thread. Not part of the public interface.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "docstore/client.h"
#include "engine.h"

namespace docstore::detail {

// A fresh document id: 20 characters of [A-Za-z0-9] from the system's cryptographic source.
QString newDocumentId();

// Whether a value holds a server-timestamp sentinel, at any depth.
bool hasServerTimestamp(const Value& v);
// The map with every server timestamp replaced by `time`, or by null while the write is
// pending.
Map resolveMap(const Map& m, std::optional<Timestamp> time);
// Throws Error(InvalidArgument) for data no write may hold: values nested too deeply, and
// delete-field anywhere but as a top-level value, and there only where `allowDelete`.
void validateData(const Map& data, bool allowDelete);
// The document after one write of `kind` with `data` (the top-level keys; delete-field removes
// one) on `old` (nothing when absent); nothing for a removal. Throws Error(NotFound), naming
// `path`, for an update of a missing document. Server timestamps are left as they are.
std::optional<Map> applyWrite(Write::Kind kind, const std::optional<Map>& old, const Map& data,
                              const QString& path);

// Index kinds; see store.h.
enum Kind {
    KindNull = 0,
    KindBool = 1,
    KindNumber = 2,
    KindTimestamp = 3,
    KindString = 4,
    KindBytes = 5
};

// The index kind of a value, or -1 when the value is not indexed.
int kindOf(const Value& v);

// Texts and bytes longer than this (in UTF-8) are kept in their document only, not in the
// index: a value that large is of no use in a filter, and would be stored twice more.
constexpr qsizetype kMaxIndexedBytes = 1500;
bool tooLargeToIndex(const Value& v);

inline bool isRange(Op op) {
    return op != Op::Equal;
}
const char* opSql(Op op);

// One function for the caller's thread. Posted events are owned by the event queue alone, so
// the function, and what its captures hold, is destroyed on the caller's thread: after it ran,
// or unrun when the target is destroyed. (A queued invokeMethod shares its functor between
// the event and the posting call, whose last reference may drop on the posting thread.)
class Delivery : public QEvent {
public:
    explicit Delivery(std::function<void()> fn) : QEvent(kind()), fn_(std::move(fn)) {}
    static QEvent::Type kind() {
        static const QEvent::Type k = QEvent::Type(QEvent::registerEventType());
        return k;
    }
    std::function<void()> take() { return std::move(fn_); }

private:
    std::function<void()> fn_;
};

class DeliveryTarget : public QObject {
protected:
    bool event(QEvent* e) override {
        if (e->type() != Delivery::kind()) return QObject::event(e);
        // The function may destroy this object: nothing here is touched after it ran.
        std::function<void()> fn = static_cast<Delivery*>(e)->take();
        if (fn) fn();
        return true;
    }
};


// One write of a transaction, checked.
struct Step {
    Write::Kind kind;
    DocPath path;
    Map data;
};
// The writes with their paths parsed and their data checked; throws Error(InvalidArgument).
QList<Step> checkedWrites(const QList<Write>& writes);

// How the client ends of both backends work: the caller's thread checks the arguments and
// posts the operation to the backend's worker `W`, which reports through W::deliver (a
// function handed to the caller's thread); W::post queues a task, W::write(steps) runs a
// batch, W::addListener / W::removeListener hold the watches.

// The caller-thread end of a watch: owned by its Subscription, held weakly by the worker, so
// that the caller's callbacks are only ever destroyed on the caller's thread.
template <typename T>
struct Sink {
    Callback<T> onValue;
    ErrorCallback onError;
    bool active = true;
};

// What a watch watches, the first part of each backend's listener.
struct Watched {
    bool isQuery = false;
    DocPath doc;
    Query query;
    std::weak_ptr<Sink<DocumentSnapshot>> docSink;
    std::weak_ptr<Sink<QuerySnapshot>> querySink;
};

// Worker thread: reports an outcome. Both callbacks move into the delivery, so that what they
// hold is destroyed on the caller's thread, never on the worker.
template <typename W, typename T>
void complete(W& worker, Callback<T>& onResult, ErrorCallback& onError, std::optional<T> value,
              std::optional<Error> error) {
    worker.deliver([onResult = std::exchange(onResult, nullptr),
                    onError = std::exchange(onError, nullptr), value = std::move(value),
                    error = std::move(error)] {
        if (error) {
            if (onError) onError(*error);
        } else if (onResult) {
            onResult(*value);
        }
    });
}

// Posts a batch of checked writes; `result` is reported once it is committed.
template <typename W, typename T>
void startWrite(W* w, QList<Step> steps, T result, Callback<T> onResult, ErrorCallback onError) {
    w->post([w, steps = std::move(steps), result, onResult = std::move(onResult),
             onError = std::move(onError)]() mutable {
        std::optional<Error> e = w->write(steps);
        complete(*w, onResult, onError, e ? std::nullopt : std::optional<T>(result), e);
    });
}
template <typename W>
void startWrite(W* w, QList<Step> steps, DoneCallback onDone, ErrorCallback onError) {
    Callback<bool> onResult;
    if (onDone) onResult = [onDone = std::move(onDone)](bool) { onDone(); };
    startWrite(w, std::move(steps), true, std::move(onResult), std::move(onError));
}

// Hands `fn` to the caller's thread through `target`.
inline void postTo(QObject* target, std::function<void()> fn) {
    QCoreApplication::postEvent(target, new Delivery(std::move(fn)));
}
inline void postError(QObject* target, const ErrorCallback& onError, const Error& e) {
    postTo(target, [onError, e] {
        if (onError) onError(e);
    });
}

// Checks the writes and posts them, or posts their error.
template <typename W>
void commitOn(QObject* target, W* w, const QList<Write>& writes, DoneCallback onDone,
              ErrorCallback onError) {
    QList<Step> steps;
    try {
        steps = checkedWrites(writes);
    } catch (const Error& e) {
        postError(target, onError, e);
        return;
    }
    startWrite(w, std::move(steps), std::move(onDone), std::move(onError));
}

// Adds a document under a fresh id, reported once committed, or posts the error.
template <typename W>
void addOn(QObject* target, W* w, const QString& collectionPath, const Map& data,
           Callback<QString> onResult, ErrorCallback onError) {
    DocPath p;
    try {
        p.collection = parseCollectionPath(collectionPath);
        validateData(data, false);
    } catch (const Error& e) {
        postError(target, onError, e);
        return;
    }
    p.id = newDocumentId();
    startWrite(w, {Step{Write::Kind::Set, p, data}}, p.id, std::move(onResult), std::move(onError));
}

// Starts a watch of a document or a query (a listener `L`, which derives from Watched, with
// its sink), or posts the error of a bad path or query. The Subscription ends it.
template <typename L, typename T, typename W>
Subscription startWatch(QObject* target, const std::shared_ptr<W>& worker, quint64 id,
                        const std::variant<QString, Query>& what, Callback<T> onValue,
                        ErrorCallback onError) {
    L l;
    try {
        if (const Query* q = std::get_if<Query>(&what)) {
            validateQuery(*q);
            l.isQuery = true;
            l.query = *q;
        } else {
            l.doc = parseDocumentPath(std::get<QString>(what));
        }
    } catch (const Error& e) {
        postError(target, onError, e);
        return Subscription();
    }
    auto sink = std::make_shared<Sink<T>>();
    sink->onValue = std::move(onValue);
    sink->onError = std::move(onError);
    if constexpr (std::is_same_v<T, QuerySnapshot>)
        l.querySink = sink;
    else
        l.docSink = sink;
    W* w = worker.get();
    w->post([w, id, l = std::move(l)]() mutable { w->addListener(id, std::move(l)); });
    std::weak_ptr<W> weak = worker;
    return Subscription([sink, weak, id] {
        sink->active = false;
        if (std::shared_ptr<W> live = weak.lock()) {
            W* lw = live.get();
            lw->post([lw, id] { lw->removeListener(id); });
        }
    });
}

// The filter that leads a query: the range field when there is one (*ranged), else the field
// of the first equality.
QString drivingField(const Query& query, bool* ranged);

}  // namespace docstore::detail
