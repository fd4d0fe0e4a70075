// clouddb: a live query's result sent as the changes from the previous one.
//
// The serving side keeps the last result it sent and describes the next one by what differs;
// the listening side keeps its own copy and applies the changes, so both hold the same
// ordered list. A change that touches most of the result is sent as the whole result.
//
// Applying: first remove at the `removed` positions (positions in the previous list, from the
// last one down), then insert each `added` document at its position in the new list (from
// the first up), then replace the `modified` documents at their positions in the new list. A
// document that moved is removed and added.
#pragma once

#include <optional>

#include "docstore/client.h"
#include "engine/codec.h"

namespace clouddb {

struct QueryChanges {
    bool whole = false;  // `docs` is the whole result; the rest is empty
    QList<docstore::DocumentSnapshot> docs;
    QList<qsizetype> removed;
    QList<std::pair<qsizetype, docstore::DocumentSnapshot>> added;
    QList<std::pair<qsizetype, docstore::DocumentSnapshot>> modified;

    bool isEmpty() const {
        return !whole && removed.isEmpty() && added.isEmpty() && modified.isEmpty();
    }
};

// The changes that turn `before` into `after` (documents are told apart by path).
QueryChanges diffResults(const QList<docstore::DocumentSnapshot>& before,
                         const QList<docstore::DocumentSnapshot>& after);

// Applies `changes` to `list`; false (the list then undefined) when a position is out of range.
bool applyChanges(QList<docstore::DocumentSnapshot>& list, const QueryChanges& changes);

engine::Encodable toEncodable(const QueryChanges& changes);
std::optional<QueryChanges> toQueryChanges(const engine::Encodable& e);

}  // namespace clouddb
