/*
 * Works out how one query result turns into the next, so that a few positions and documents can be
 * sent in place of the full result. diffResults builds the change, toEncodable and toQueryChanges
 * carry it across, and applyChanges replays it on the list the diff started from. Order matters:
 * removed positions count in the old list and run downwards, while added and modified positions
 * count in the new list, the added ones upwards. Once a change touches more than about half of the
 * new result, the full document list is sent instead.
 */
#include "clouddb/query_changes.h"

#include <QHash>
#include <algorithm>

#include "clouddb/value_codec.h"

namespace clouddb {

using docstore::DocumentSnapshot;
using docstore::Value;
using engine::Encodable;
using engine::EncodableList;
using Kind = engine::Encodable::Kind;

namespace {

// The positions (into `seq`) of a longest strictly increasing subsequence of `seq`.
QList<qsizetype> longestIncreasing(const QList<qsizetype>& seq) {
    // For [1, 2, 3, 0] the tails grow to positions [0, 1, 2], then the 0 replaces the first and
    // gives [3, 1, 2]. That is no longer a run by itself, which is why prev keeps the links.
    QList<qsizetype> tails;  // tails[k]: position in seq of the smallest tail of a run of k+1
    QList<qsizetype> prev(seq.size(), -1);
    for (qsizetype i = 0; i < seq.size(); ++i) {
        // The first tail not below seq[i] is replaced, so equal values never follow each other in
        // a run.
        auto at = std::lower_bound(tails.begin(), tails.end(), seq[i],
                                   [&seq](qsizetype t, qsizetype v) { return seq[t] < v; });
        const qsizetype k = at - tails.begin();
        if (k > 0) prev[i] = tails[k - 1];
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QList<qsizetype> run(tails.size());
    // Walks the links back from the end of the longest run and fills run from its end, so the
    // positions come out ascending. An empty seq starts at -1 and gives an empty run.
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(), k = tails.size() - 1; i >= 0;
         i = prev[i], --k)
        run[k] = i;
    return run;
}

// Checks the shape only; whether the positions fit is left to applyChanges. On false, out may
// already hold some entries, and toQueryChanges drops the change with them.
bool readIndexedDocs(const Encodable& e, QList<std::pair<qsizetype, DocumentSnapshot>>* out) {
    if (e.kind() != Kind::List) return false;
    for (const Encodable& item : e.toList()) {
        const EncodableList pair = item.toList();
        if (pair.size() != 2 || pair[0].kind() != Kind::Int) return false;
        auto doc = toDocumentSnapshot(pair[1]);
        if (!doc) return false;
        out->append({qsizetype(pair[0].toInt()), std::move(*doc)});
    }
    return true;
}

}  // namespace

QueryChanges diffResults(const QList<DocumentSnapshot>& before,
                         const QList<DocumentSnapshot>& after) {
    // Most often the same documents in the same places, some of them changed.
    bool samePlaces = before.size() == after.size();
    for (qsizetype i = 0; samePlaces && i < after.size(); ++i)
        samePlaces = before[i].path == after[i].path;
    if (samePlaces) {
        QueryChanges c;
        for (qsizetype i = 0; i < after.size(); ++i)
            if (!docstore::identical(before[i], after[i])) c.modified.append({i, after[i]});
        // With 10 documents, up to 6 changed ones are sent this way.
        if (c.modified.size() <= after.size() / 2 + 1) return c;
    }
    QHash<QString, qsizetype> oldAt;
    oldAt.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) oldAt.insert(before[i].path, i);

    // The documents in both, in the new order, by their old position; those of a longest
    // increasing run keep their place, the others moved.
    QList<qsizetype> newOfCommon, oldOfCommon;
    for (qsizetype j = 0; j < after.size(); ++j) {
        const auto it = oldAt.constFind(after[j].path);
        if (it == oldAt.constEnd()) continue;
        newOfCommon.append(j);
        oldOfCommon.append(it.value());
    }
    QList<bool> oldStays(before.size(), false), newStays(after.size(), false);
    QueryChanges c;
    // From A B C D to B C D A the old positions are [1, 2, 3, 0]. B, C and D stay, and A becomes
    // removed 0 and added 3.
    for (qsizetype k : longestIncreasing(oldOfCommon)) {
        const qsizetype i = oldOfCommon[k], j = newOfCommon[k];
        oldStays[i] = newStays[j] = true;
        if (!docstore::identical(before[i], after[j])) c.modified.append({j, after[j]});
    }
    // Highest position first, so that taking one out does not shift those still to be removed.
    for (qsizetype i = before.size() - 1; i >= 0; --i)
        if (!oldStays[i]) c.removed.append(i);
    for (qsizetype j = 0; j < after.size(); ++j)
        if (!newStays[j]) c.added.append({j, after[j]});

    // A moved document counts twice here, as removed and as added.
    if (c.removed.size() + c.added.size() + c.modified.size() > after.size() / 2 + 1) {
        QueryChanges whole;
        whole.whole = true;
        whole.docs = after;
        return whole;
    }
    return c;
}

// A false return can leave the steps before the bad position already applied to the list.
bool applyChanges(QList<DocumentSnapshot>& list, const QueryChanges& c) {
    if (c.whole) {
        list = c.docs;
        return true;
    }
    qsizetype last = list.size();
    for (qsizetype i : c.removed) {
        if (i < 0 || i >= last) return false;  // each below the one before
        list.removeAt(i);
        last = i;
    }
    // Going upwards, all places below j are final when j is inserted, so the document lands at its
    // position in the new list. Starting at -1 also refuses negative positions.
    qsizetype first = -1;
    for (const auto& [j, doc] : c.added) {
        if (j <= first || j > list.size()) return false;
        list.insert(j, doc);
        first = j;
    }
    // Runs last, because these positions are right only once the removals and insertions are done.
    for (const auto& [j, doc] : c.modified) {
        if (j < 0 || j >= list.size()) return false;
        list[j] = doc;
    }
    return true;
}

Encodable toEncodable(const QueryChanges& c) {
    if (c.whole) {
        QByteArray docs;
        appendDocuments(docs, c.docs);
        return engine::makeMap({{QStringLiteral("docs"), docs}});
    }
    EncodableList removed, added, modified;
    for (qsizetype i : c.removed) removed.append(Encodable(qint64(i)));
    // Each entry is one element [position, document] (append of a list would add its elements).
    for (const auto& [j, doc] : c.added)
        added.append(Encodable(EncodableList{qint64(j), toEncodable(doc)}));
    for (const auto& [j, doc] : c.modified)
        modified.append(Encodable(EncodableList{qint64(j), toEncodable(doc)}));
    return engine::makeMap({{QStringLiteral("removed"), removed},
                            {QStringLiteral("added"), added},
                            {QStringLiteral("modified"), modified}});
}

std::optional<QueryChanges> toQueryChanges(const Encodable& e) {
    if (e.kind() != Kind::Map) return std::nullopt;
    QueryChanges c;
    // The docs key alone decides the form; removed, added and modified are not looked at when it
    // is there.
    if (const Encodable* docs = e.find(Encodable(QStringLiteral("docs")))) {
        if (docs->kind() != Kind::Bytes) return std::nullopt;
        auto list = decodeDocuments(docs->toBytes());
        if (!list) return std::nullopt;
        c.whole = true;
        c.docs = std::move(*list);
        return c;
    }
    const Encodable removed = e.value(QStringLiteral("removed"));
    if (removed.kind() != Kind::List) return std::nullopt;
    for (const Encodable& i : removed.toList()) {
        if (i.kind() != Kind::Int) return std::nullopt;
        c.removed.append(qsizetype(i.toInt()));
    }
    if (!readIndexedDocs(e.value(QStringLiteral("added")), &c.added) ||
        !readIndexedDocs(e.value(QStringLiteral("modified")), &c.modified))
        return std::nullopt;
    return c;
}

}  // namespace clouddb
