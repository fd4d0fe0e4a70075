/*
 * Translates document-store values, snapshots, queries, write batches and errors to and from the
 * engine's Encodable form, and lists of documents straight to and from wire bytes. Two paths share
 * one format: toEncodable() with toValue() and toMap() go through an Encodable tree, while
 * appendDocuments() and decodeDocuments() write and read the same shape without building one. A
 * change to the shape on one path has to be made on the other as well. Decoding recurses between a
 * value function and a map function, and the first failure ends it with an empty optional. The
 * byte reader also carries what it learned from one document to the next, so that repeated keys
 * and texts share their strings.
 */
#include "clouddb/value_codec.h"

#include <QVarLengthArray>
#include <limits>

namespace clouddb {

using engine::Encodable;
using engine::EncodableList;
using engine::EncodableMap;
using Kind = engine::Encodable::Kind;

namespace {

// Keys of the one-entry maps that stand for values the engine has no kind for. Ordinary maps have
// string keys, so an integer key cannot be mistaken for user data. The numbers are part of the
// format: both encoders write them and both decoders match on them.
enum SpecialKey : qint64 { KeyTimestamp = 0, KeyServerTimestamp = 1, KeyDeleteField = 2 };

// A timestamp of 1500 micros becomes the map {0: 1500}; the two markers carry null, as in {2:
// null}.
Encodable special(SpecialKey key, const Encodable& payload) {
    return EncodableMap{{Encodable(qint64(key)), payload}};
}

// T appears in no parameter, so callers have to name it. The message is dropped when the caller
// passed no place for it.
template <typename T>
std::optional<T> failed(QString* error, const QString& message) {
    if (error) *error = message;
    return std::nullopt;
}

}  // namespace

// Lists and maps recurse through this function, and their order is kept. toValue() is the inverse.
Encodable toEncodable(const docstore::Value& value) {
    using T = docstore::Value::Type;
    switch (value.type()) {
        case T::Null:
            return Encodable();
        case T::Bool:
            return Encodable(value.toBool());
        case T::Int:
            return Encodable(value.toInt());
        case T::Double:
            return Encodable(value.toDouble());
        case T::String:
            return Encodable(value.toString());
        case T::Bytes:
            return Encodable(value.toBytes());
        case T::Timestamp:
            return special(KeyTimestamp, Encodable(value.toTimestamp().micros));
        case T::ServerTimestamp:
            return special(KeyServerTimestamp, Encodable());
        case T::DeleteField:
            return special(KeyDeleteField, Encodable());
        case T::List: {
            EncodableList list;
            for (const docstore::Value& v : value.toList()) list.append(toEncodable(v));
            return list;
        }
        case T::Map: {
            EncodableMap map;
            // The key is wrapped as a string even when it looks like a number, so a one-entry map
            // {"0": 5} does not come back as a timestamp.
            for (const auto& [k, v] : value.toMap()) map.append({Encodable(k), toEncodable(v)});
            return map;
        }
    }
    // Reached for a type outside the enumerators above; it is sent as null.
    return Encodable();
}

// Accepts a plain map with string keys and stops at the first bad entry. Special one-entry maps
// are recognised in toValue(), so {0: 5} passed here directly fails on its integer key.
std::optional<docstore::Map> toMap(const Encodable& e, QString* error) {
    if (e.kind() != Kind::Map) return failed<docstore::Map>(error, QStringLiteral("map expected"));
    docstore::Map map;
    for (const auto& [k, v] : e.toMap()) {
        if (k.kind() != Kind::String)
            return failed<docstore::Map>(error, QStringLiteral("map key is not a string"));
        // Tested before the value is decoded, and before appendUnique() is given the key.
        if (map.contains(k.toString()))
            return failed<docstore::Map>(error,
                                         QStringLiteral("duplicate key %1").arg(k.toString()));
        auto value = toValue(v, error);
        // toValue() has already set the message, so it is passed on unchanged.
        if (!value) return std::nullopt;
        map.appendUnique(k.toString(), std::move(*value));
    }
    return map;
}

// Calls toMap() for ordinary maps, which calls back here for each entry. The error text is the one
// set at the deepest failing value.
std::optional<docstore::Value> toValue(const Encodable& e, QString* error) {
    switch (e.kind()) {
        case Kind::Null:
            return docstore::Value();
        case Kind::Bool:
            return docstore::Value(e.toBool());
        case Kind::Int:
            return docstore::Value(e.toInt());
        case Kind::Double:
            return docstore::Value(e.toDouble());
        case Kind::String:
            return docstore::Value(e.toString());
        case Kind::Bytes:
            return docstore::Value(e.toBytes());
        case Kind::List: {
            docstore::List list;
            for (const Encodable& item : e.toList()) {
                auto v = toValue(item, error);
                if (!v) return std::nullopt;
                list.append(*v);
            }
            return docstore::Value(list);
        }
        case Kind::Map: {
            const EncodableMap entries = e.toMap();
            // Both conditions matter: a map with two integer keys is not special and goes on to
            // toMap(), which refuses it for its keys.
            if (entries.size() == 1 && entries[0].first.kind() == Kind::Int) {
                const Encodable& payload = entries[0].second;
                switch (entries[0].first.toInt()) {
                    case KeyTimestamp:
                        if (payload.kind() == Kind::Int)
                            return docstore::Value(docstore::Timestamp{payload.toInt()});
                        // Leaves the inner switch for the failure below it, so a known key with
                        // the wrong payload, such as {0: "x"}, is refused just like an unknown
                        // key, such as {9: null}.
                        break;
                    case KeyServerTimestamp:
                        if (payload.isNull()) return docstore::Value::serverTimestamp();
                        break;
                    case KeyDeleteField:
                        if (payload.isNull()) return docstore::Value::deleteField();
                        break;
                    default:
                        break;
                }
                return failed<docstore::Value>(error, QStringLiteral("unknown special value"));
            }
            auto map = toMap(e, error);
            if (!map) return std::nullopt;
            return docstore::Value(*map);
        }
    }
    return failed<docstore::Value>(error, QStringLiteral("unknown kind"));
}

Encodable toEncodable(const docstore::DocumentSnapshot& s) {
    return engine::makeMap({{QStringLiteral("id"), s.id},
                            {QStringLiteral("path"), s.path},
                            {QStringLiteral("exists"), s.exists},
                            {QStringLiteral("data"), toEncodable(docstore::Value(s.data))}});
}

Encodable toEncodable(const docstore::QuerySnapshot& s) {
    EncodableList docs;
    for (const auto& d : s.docs) docs.append(toEncodable(d));
    return docs;
}

Encodable toEncodable(const docstore::Query& q) {
    EncodableList filters;
    // A filter travels by position as [field, operator number, value], so the order here is the
    // order toQuery() reads.
    for (const docstore::Filter& f : q.filters)
        filters.append(Encodable(EncodableList{f.field, qint64(f.op), toEncodable(f.value)}));
    return engine::makeMap({{QStringLiteral("collection"), q.collection},
                            {QStringLiteral("filters"), filters},
                            {QStringLiteral("limit"), qint64(q.limit)}});
}

// Gives no message on failure. The document is refused unless all four entries have the right
// kind; other entries are ignored.
std::optional<docstore::DocumentSnapshot> toDocumentSnapshot(const Encodable& e) {
    if (e.kind() != Kind::Map) return std::nullopt;
    const Encodable id = e.value(QStringLiteral("id"));
    const Encodable path = e.value(QStringLiteral("path"));
    const Encodable exists = e.value(QStringLiteral("exists"));
    if (id.kind() != Kind::String || path.kind() != Kind::String || exists.kind() != Kind::Bool)
        return std::nullopt;
    auto data = toMap(e.value(QStringLiteral("data")));
    if (!data) return std::nullopt;
    return docstore::DocumentSnapshot{id.toString(), path.toString(), exists.toBool(), *data};
}

std::optional<docstore::QuerySnapshot> toQuerySnapshot(const Encodable& e) {
    if (e.kind() != Kind::List) return std::nullopt;
    docstore::QuerySnapshot snapshot;
    for (const Encodable& item : e.toList()) {
        auto doc = toDocumentSnapshot(item);
        // One bad document refuses the whole list rather than shortening the result.
        if (!doc) return std::nullopt;
        snapshot.docs.append(*doc);
    }
    return snapshot;
}

// Checks the outer shape first, then each filter. A malformed filter refuses the whole query,
// since dropping it would widen the result.
std::optional<docstore::Query> toQuery(const Encodable& e, QString* error) {
    const Encodable collection = e.value(QStringLiteral("collection"));
    const Encodable filters = e.value(QStringLiteral("filters"));
    const Encodable limit = e.value(QStringLiteral("limit"));
    // The upper bound keeps the later cast to int exact: 2147483647 passes, while 2147483648 is
    // refused instead of changing its value.
    if (e.kind() != Kind::Map || collection.kind() != Kind::String ||
        filters.kind() != Kind::List || limit.kind() != Kind::Int || limit.toInt() < 0 ||
        limit.toInt() > std::numeric_limits<int>::max())
        return failed<docstore::Query>(error, QStringLiteral("malformed query"));
    docstore::Query q;
    q.collection = collection.toString();
    q.limit = int(limit.toInt());
    for (const Encodable& f : filters.toList()) {
        const EncodableList parts = f.toList();
        // The range test comes before the cast to Op, so no number outside the enumeration is
        // turned into an operator. It relies on Equal and GreaterOrEqual being the lowest and
        // highest operators; one added beyond them must move the bound.
        if (parts.size() != 3 || parts[0].kind() != Kind::String || parts[1].kind() != Kind::Int ||
            parts[1].toInt() < qint64(docstore::Op::Equal) ||
            parts[1].toInt() > qint64(docstore::Op::GreaterOrEqual))
            return failed<docstore::Query>(error, QStringLiteral("malformed filter"));
        auto value = toValue(parts[2], error);
        if (!value) return std::nullopt;
        q.filters.append(
            docstore::Filter{parts[0].toString(), docstore::Op(parts[1].toInt()), *value});
    }
    return q;
}

// A batch is a list of [kind, path, data], kind by the number of docstore::Write::Kind.
Encodable toEncodable(const QList<docstore::Write>& writes) {
    EncodableList out;
    out.reserve(writes.size());
    for (const docstore::Write& w : writes)
        out.append(Encodable(
            EncodableList{qint64(w.kind), w.documentPath, toEncodable(docstore::Value(w.data))}));
    return out;
}

// All or nothing: a single malformed write refuses the batch, so a caller does not get part of it.
std::optional<QList<docstore::Write>> toWrites(const Encodable& e, QString* error) {
    if (e.kind() != Kind::List)
        return failed<QList<docstore::Write>>(error, QStringLiteral("malformed batch"));
    QList<docstore::Write> writes;
    for (const Encodable& item : e.toList()) {
        const EncodableList parts = item.toList();
        // Set and Remove serve as the lowest and highest kinds, which lets the number be cast to
        // Kind further down.
        if (parts.size() != 3 || parts[0].kind() != Kind::Int ||
            parts[0].toInt() < qint64(docstore::Write::Kind::Set) ||
            parts[0].toInt() > qint64(docstore::Write::Kind::Remove) ||
            parts[1].kind() != Kind::String)
            return failed<QList<docstore::Write>>(error, QStringLiteral("malformed write"));
        // The data part must be a map for every kind, a removal included; an empty map passes.
        auto data = toMap(parts[2], error);
        if (!data) return std::nullopt;
        writes.append(docstore::Write{docstore::Write::Kind(parts[0].toInt()), parts[1].toString(),
                                      std::move(*data)});
    }
    return writes;
}

// --- Documents straight to and from the wire ---------------------------------------------

namespace {

// Must produce the same shape as toEncodable(Value), case by case. The difference is that nothing
// is built in between.
void writeValue(engine::WireWriter& w, const docstore::Value& value) {
    using T = docstore::Value::Type;
    // Writes the map header and the key, but not the payload. The caller has to write exactly one
    // value right after it, or the header would promise an entry that is not there.
    auto special = [&w](SpecialKey key) {
        w.writeMapHeader(1);
        w.writeInt(key);
    };
    switch (value.type()) {
        case T::Null:
            w.writeNull();
            return;
        case T::Bool:
            w.writeBool(value.toBool());
            return;
        case T::Int:
            w.writeInt(value.toInt());
            return;
        case T::Double:
            w.writeDouble(value.toDouble());
            return;
        case T::String:
            w.writeString(value.toString());
            return;
        case T::Bytes:
            w.writeBytes(value.toBytes());
            return;
        case T::Timestamp:
            special(KeyTimestamp);
            w.writeInt(value.toTimestamp().micros);
            return;
        case T::ServerTimestamp:
            special(KeyServerTimestamp);
            w.writeNull();
            return;
        case T::DeleteField:
            special(KeyDeleteField);
            w.writeNull();
            return;
        case T::List:
            // The count goes ahead of the elements, so it has to equal the number of values
            // written by the loop.
            w.writeListHeader(quint64(value.toList().size()));
            for (const docstore::Value& v : value.toList()) writeValue(w, v);
            return;
        case T::Map:
            w.writeMapHeader(quint64(value.toMap().size()));
            for (const auto& [k, v] : value.toMap()) {
                w.writeString(k);
                writeValue(w, v);
            }
            return;
    }
}

// Same layout as the Map case of writeValue(), for data that is held as a bare map; it saves
// wrapping it in a Value first.
void writeMap(engine::WireWriter& w, const docstore::Map& map) {
    w.writeMapHeader(quint64(map.size()));
    for (const auto& [k, v] : map) {
        w.writeString(k);
        writeValue(w, v);
    }
}

// The strings are static so that the four keys are built once and not again for each document.
void writeDocument(engine::WireWriter& w, const docstore::DocumentSnapshot& d) {
    static const QString kId = QStringLiteral("id"), kPath = QStringLiteral("path"),
                         kExists = QStringLiteral("exists"), kData = QStringLiteral("data");
    // The count must match the key and value pairs written below; readDocument() takes exactly
    // that many entries.
    w.writeMapHeader(4);
    w.writeString(kId);
    w.writeString(d.id);
    w.writeString(kPath);
    w.writeString(d.path);
    w.writeString(kExists);
    w.writeBool(d.exists);
    w.writeString(kData);
    writeMap(w, d.data);
}

// The documents of one result mostly have the same fields in the same order, and many of
// their texts repeat from one to the next (a date, a name). What the last document's fields
// were, by position, as their bytes in the input and their text: a key with the same bytes at
// the same place, after the same keys, is the same key and so no repeat of an earlier one; a
// text with the same bytes as the last one in its place shares its QString.
struct FieldsBefore {
    // Fields from position 32 on are decoded in the ordinary way, without sharing, which bounds
    // the arrays whatever the input holds.
    static constexpr qsizetype kFields = 32;
    qsizetype keys = 0;  // the keys known, from the first
    // Views into the input, not copies, so the input bytes must stay in place for as long as this
    // object is used.
    QByteArrayView keyBytes[kFields];
    QString key[kFields];
    QByteArrayView textBytes[kFields];  // empty when the field held no text
    QString text[kFields];
};

// Declared ahead because values and map entries read each other. The defaults stand here, as the
// definition may not repeat them. Without `before`, nothing is shared.
bool readValue(engine::WireReader& r, int depth, docstore::Value* out,
               FieldsBefore* before = nullptr, qsizetype field = 0);

// A map's entries once its header is read: string keys, each once. Keys are told apart by
// their bytes, which differ in length or in their first bytes for most pairs.
std::optional<docstore::Map> readMapEntries(engine::WireReader& r, quint64 n, int depth,
                                            FieldsBefore* before = nullptr) {
    docstore::Map map;
    // The count comes from the input and is not yet backed by bytes, so at most 1024 places are
    // reserved up front. Larger maps still grow as entries arrive.
    map.reserve(qsizetype(qMin<quint64>(n, 1024)));
    QVarLengthArray<QByteArrayView, 32> keys;
    quint64 marks = 0;  // one bit per (length, first and last byte): keys compared only on a match
    // Must not be given an empty key, as it reads the first and last byte. For "id" the sum is 14
    // + 315 + 100 = 429, which leaves bit 45; for "path" it is 28 + 336 + 104 = 468, bit 20. A
    // shared bit means a possible repeat, an unshared one rules it out.
    auto mark = [](QByteArrayView k) {
        return quint64(1) << ((quint64(k.size()) * 7 + quint8(k.front()) * 3 + quint8(k.back())) &
                              63);
    };
    bool asBefore = before != nullptr;  // every key so far as in the last document
    for (quint64 i = 0; i < n; ++i) {
        QString key;
        QByteArrayView raw;
        // The comma expression records the error in the reader and then yields the empty optional.
        if (r.peekKind() != Kind::String)
            return r.fail(QStringLiteral("map key is not a string")), std::nullopt;
        if (!r.readStringUnchecked(&raw)) return std::nullopt;
        // An empty key has no first byte to mark, so it takes bit 0. Another key may share that
        // bit, and then the comparison decides.
        const quint64 bit = raw.isEmpty() ? 1 : mark(raw);
        const qsizetype at = qsizetype(i);
        if (asBefore && at < before->keys && raw == before->keyBytes[at]) {
            key = before->key[at];
        } else {
            // Stays false for the rest of the map. With a, b, c before and a, c, c now, the third
            // key matches its place, yet it repeats the second; comparing by place alone would let
            // it through.
            asBefore = false;
            if (!r.text(raw, &key)) return std::nullopt;
            if (marks & bit)
                for (const QByteArrayView& k : keys)
                    if (k == raw)
                        return r.fail(QStringLiteral("duplicate key %1").arg(key)), std::nullopt;
            if (before && at < FieldsBefore::kFields) {
                before->keyBytes[at] = raw;
                before->key[at] = key;
                // Cuts the known keys back to this one. Those remembered beyond it followed a
                // different key, and count again only as the loop rewrites them.
                before->keys = at + 1;
            }
        }
        // Keys taken over from the last document are marked and listed too, since a new key later
        // in this map may repeat one of them.
        marks |= bit;
        keys.append(raw);
        docstore::Value value;
        if (!readValue(r, depth + 1, &value, before, at)) return std::nullopt;
        map.appendUnique(std::move(key), std::move(value));
    }
    // The next document's keys are compared with these, and no more.
    if (before && qsizetype(n) < before->keys) before->keys = qsizetype(n);
    return map;
}

// One value into `out`; `before`, when given, is the last document's fields and `field` the
// place of this value among this document's.
bool readValue(engine::WireReader& r, int depth, docstore::Value* out, FieldsBefore* before,
               qsizetype field) {
    // Each list or map adds one level of recursion, so the limit bounds stack use for deeply
    // nested input.
    if (depth > engine::kMaxDepth)
        return r.fail(QStringLiteral("nesting deeper than %1").arg(engine::kMaxDepth));
    const std::optional<Kind> kind = r.peekKind();
    if (!kind) return false;
    switch (*kind) {
        case Kind::Null:
            if (!r.readNull()) return false;
            *out = docstore::Value();
            return true;
        case Kind::Bool: {
            bool b;
            if (!r.readBool(&b)) return false;
            *out = docstore::Value(b);
            return true;
        }
        case Kind::Int: {
            qint64 i;
            if (!r.readInt(&i)) return false;
            *out = docstore::Value(i);
            return true;
        }
        case Kind::Double: {
            double d;
            if (!r.readDouble(&d)) return false;
            *out = docstore::Value(d);
            return true;
        }
        case Kind::String: {
            QByteArrayView raw;
            if (!r.readStringUnchecked(&raw)) return false;
            // Only the direct fields of a document arrive with `before`; texts inside lists and
            // nested maps take the plain path below.
            if (before && field < FieldsBefore::kFields) {
                // The key plays no part: equal bytes give equal text, whatever the field is
                // called. An empty text is left out because empty bytes mark a place with nothing
                // remembered.
                if (!raw.isEmpty() && raw == before->textBytes[field]) {
                    *out = docstore::Value(before->text[field]);
                    return true;
                }
                QString s;
                if (!r.text(raw, &s)) return false;
                // Stored after the conversion succeeded, so a later match may skip it.
                before->textBytes[field] = raw;
                before->text[field] = s;
                *out = docstore::Value(std::move(s));
                return true;
            }
            QString s;
            if (!r.text(raw, &s)) return false;
            *out = docstore::Value(std::move(s));
            return true;
        }
        case Kind::Bytes: {
            QByteArray b;
            if (!r.readBytes(&b)) return false;
            *out = docstore::Value(b);
            return true;
        }
        case Kind::List: {
            quint64 n;
            if (!r.readListHeader(&n)) return false;
            docstore::List list;
            list.reserve(qsizetype(qMin<quint64>(n, 1024)));
            for (quint64 i = 0; i < n; ++i) {
                docstore::Value v;
                // `before` is not passed on: elements would come in as field 0 and overwrite what
                // is remembered for the document's first field.
                if (!readValue(r, depth + 1, &v)) return false;
                list.append(std::move(v));
            }
            *out = docstore::Value(std::move(list));
            return true;
        }
        case Kind::Map: {
            quint64 n;
            if (!r.readMapHeader(&n)) return false;
            // The same rule as in toValue(): one entry under an integer key is a special value.
            // The key is peeked first, so an ordinary one-entry map is still unread when
            // readMapEntries() starts.
            if (n == 1 && r.peekKind() == Kind::Int) {
                qint64 key;
                r.readInt(&key);
                const std::optional<Kind> payload = r.peekKind();
                if (key == KeyTimestamp && payload == Kind::Int) {
                    qint64 micros;
                    r.readInt(&micros);
                    *out = docstore::Value(docstore::Timestamp{micros});
                    return true;
                }
                if ((key == KeyServerTimestamp || key == KeyDeleteField) && payload == Kind::Null) {
                    r.readNull();
                    *out = key == KeyServerTimestamp ? docstore::Value::serverTimestamp()
                                                     : docstore::Value::deleteField();
                    return true;
                }
                return r.fail(QStringLiteral("unknown special value"));
            }
            // Without `before`, since positions in a nested map are not positions in the document.
            auto map = readMapEntries(r, n, depth);
            if (!map) return false;
            *out = docstore::Value(std::move(*map));
            return true;
        }
    }
    return false;
}

// One document: the four entries of toEncodable(DocumentSnapshot), in any order, each once.
std::optional<docstore::DocumentSnapshot> readDocument(engine::WireReader& r,
                                                       FieldsBefore& before) {
    quint64 n;
    if (!r.readMapHeader(&n)) return std::nullopt;
    docstore::DocumentSnapshot d;
    // Indexed by the number that `which` gives the key: id, path, exists, data.
    bool seen[4] = {false, false, false, false};
    for (quint64 i = 0; i < n; ++i) {
        QByteArrayView key;
        if (r.peekKind() != Kind::String) {
            // An entry under another kind of key is none of the four: skipped.
            if (!r.readValue(1) || !r.readValue(1)) return std::nullopt;
            continue;
        }
        if (!r.readStringUnchecked(&key)) return std::nullopt;
        // Compares the raw bytes, so the four fixed keys need no QString.
        int which = key == "id"       ? 0
                    : key == "path"   ? 1
                    : key == "exists" ? 2
                    : key == "data"   ? 3
                                      : -1;
        // Any other key is still text.
        if (which < 0 && !key.isValidUtf8())
            return r.fail(QStringLiteral("string is not valid UTF-8")), std::nullopt;
        // A repeated key becomes -1 and its value is skipped in the default case, whatever its
        // kind.
        if (which >= 0 && seen[which]) which = -1;  // the first entry counts, as in find()
        switch (which) {
            case 0:
                if (r.peekKind() != Kind::String || !r.readString(&d.id, false))
                    return r.fail(QStringLiteral("malformed document")), std::nullopt;
                break;
            case 1:
                if (r.peekKind() != Kind::String || !r.readString(&d.path, false))
                    return r.fail(QStringLiteral("malformed document")), std::nullopt;
                break;
            case 2:
                if (r.peekKind() != Kind::Bool || !r.readBool(&d.exists))
                    return r.fail(QStringLiteral("malformed document")), std::nullopt;
                break;
            case 3: {
                quint64 fields;
                if (r.peekKind() != Kind::Map || !r.readMapHeader(&fields))
                    return r.fail(QStringLiteral("malformed document")), std::nullopt;
                // The one place that hands on `before`: the entries of "data" are what gets
                // compared from document to document.
                auto data = readMapEntries(r, fields, 1, &before);
                if (!data) return std::nullopt;
                d.data = std::move(*data);
                break;
            }
            default:
                if (!r.readValue(1)) return std::nullopt;
                // Goes to the next entry directly, because `which` is -1 here and must not index
                // `seen`.
                continue;
        }
        seen[which] = true;
    }
    if (!(seen[0] && seen[1] && seen[2] && seen[3]))
        return r.fail(QStringLiteral("malformed document")), std::nullopt;
    return d;
}

}  // namespace

// Appends to what `out` already holds. The list header comes first, then the documents in order.
void appendDocuments(QByteArray& out, const QList<docstore::DocumentSnapshot>& docs) {
    engine::WireWriter w(out);
    w.writeListHeader(quint64(docs.size()));
    // Taken after the header, so the difference measures the first document alone. If it took 160
    // bytes and there are 100, room for 160 * 100 * 9 / 8 = 18000 bytes is reserved, an eighth
    // more than the plain estimate.
    const qsizetype start = out.size();
    for (const docstore::DocumentSnapshot& d : docs) {
        writeDocument(w, d);
        // The documents of one result are much alike: room for all, as the first one took.
        if (&d == &docs.first()) out.reserve(start + (out.size() - start) * docs.size() * 9 / 8);
    }
}

// Returns every document or none. Errors collect in the reader and are turned into the result at
// the end.
std::optional<QList<docstore::DocumentSnapshot>> decodeDocuments(QByteArrayView bytes,
                                                                 QString* error) {
    engine::WireReader r(bytes);
    quint64 n = 0;
    QList<docstore::DocumentSnapshot> docs;
    if (r.readListHeader(&n)) {
        docs.reserve(qsizetype(qMin<quint64>(n, 65536)));
        // One object serves the whole list, which is what lets a document reuse the strings of the
        // one before. It ends with this call, while the input is still there for its views.
        FieldsBefore before;
        for (quint64 i = 0; i < n; ++i) {
            auto d = readDocument(r, before);
            if (!d) break;
            docs.append(std::move(*d));
        }
    }
    // Tested only when nothing failed, so an earlier error is not replaced by this one.
    if (!r.failed() && !r.atEnd()) r.fail(QStringLiteral("trailing bytes after the documents"));
    if (r.failed()) return failed<QList<docstore::DocumentSnapshot>>(error, r.error());
    return docs;
}

// These names cross the channel and toError() matches against them, so a changed name is no longer
// understood by the other side.
QString errorCodeName(docstore::Error::Code code) {
    using C = docstore::Error::Code;
    switch (code) {
        case C::InvalidArgument:
            return QStringLiteral("invalid-argument");
        case C::NotFound:
            return QStringLiteral("not-found");
        case C::Unavailable:
            return QStringLiteral("unavailable");
        case C::Corrupt:
            return QStringLiteral("corrupt");
        case C::Io:
            return QStringLiteral("io");
        case C::Internal:
            return QStringLiteral("internal");
    }
    return QStringLiteral("internal");
}

// Finds the code by comparing names. An unknown one becomes Unavailable and is kept in the text:
// code "x" with message "y" reads "cloud database channel: x: y".
docstore::Error toError(const engine::MethodError& error) {
    using C = docstore::Error::Code;
    // A code left out of this list would come back as Unavailable even though errorCodeName() can
    // name it.
    for (C code : {C::InvalidArgument, C::NotFound, C::Unavailable, C::Corrupt, C::Io, C::Internal})
        if (error.code == errorCodeName(code)) return docstore::Error(code, error.message);
    return docstore::Error(
        C::Unavailable,
        QStringLiteral("cloud database channel: %1: %2").arg(error.code, error.message));
}

// The "watchError" key is what tells this event from others; toWatchError() looks for it.
Encodable toWatchErrorEvent(const docstore::Error& error) {
    return engine::makeMap({{QStringLiteral("watchError"), errorCodeName(error.code())},
                            {QStringLiteral("message"), error.message()}});
}

// An empty result means that the event is not an error event, so the caller can go on to read it
// as something else.
std::optional<docstore::Error> toWatchError(const Encodable& event) {
    if (event.kind() != Kind::Map) return std::nullopt;
    const Encodable* code = event.find(Encodable(QStringLiteral("watchError")));
    if (!code || code->kind() != Kind::String) return std::nullopt;
    return toError(engine::MethodError{code->toString(),
                                       event.value(QStringLiteral("message")).toString(),
                                       {}});
}

}  // namespace clouddb
