// What the store's backends share (the embedded file and the server): the rules of writes and
// of the field index, fresh document ids, and the hand-over of a function to the caller's
// thread. Not part of the public interface.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "docstore/client.h"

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


}  // namespace docstore::detail
