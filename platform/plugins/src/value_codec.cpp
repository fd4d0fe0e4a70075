#include "clouddb/value_codec.h"

#include <limits>

namespace clouddb {

using engine::Encodable;
using engine::EncodableList;
using engine::EncodableMap;
using Kind = engine::Encodable::Kind;

namespace {

enum SpecialKey : qint64 { KeyTimestamp = 0, KeyServerTimestamp = 1, KeyDeleteField = 2 };

Encodable special(SpecialKey key, const Encodable& payload) {
    return EncodableMap{{Encodable(qint64(key)), payload}};
}

template <typename T>
std::optional<T> failed(QString* error, const QString& message) {
    if (error) *error = message;
    return std::nullopt;
}

}  // namespace

Encodable toEncodable(const docstore::Value& value) {
    using T = docstore::Value::Type;
    switch (value.type()) {
    case T::Null: return Encodable();
    case T::Bool: return Encodable(value.toBool());
    case T::Int: return Encodable(value.toInt());
    case T::Double: return Encodable(value.toDouble());
    case T::String: return Encodable(value.toString());
    case T::Bytes: return Encodable(value.toBytes());
    case T::Timestamp: return special(KeyTimestamp, Encodable(value.toTimestamp().micros));
    case T::ServerTimestamp: return special(KeyServerTimestamp, Encodable());
    case T::DeleteField: return special(KeyDeleteField, Encodable());
    case T::List: {
        EncodableList list;
        for (const docstore::Value& v : value.toList()) list.append(toEncodable(v));
        return list;
    }
    case T::Map: {
        EncodableMap map;
        for (const auto& [k, v] : value.toMap()) map.append({Encodable(k), toEncodable(v)});
        return map;
    }
    }
    return Encodable();
}

std::optional<docstore::Map> toMap(const Encodable& e, QString* error) {
    if (e.kind() != Kind::Map) return failed<docstore::Map>(error, QStringLiteral("map expected"));
    docstore::Map map;
    for (const auto& [k, v] : e.toMap()) {
        if (k.kind() != Kind::String)
            return failed<docstore::Map>(error, QStringLiteral("map key is not a string"));
        if (map.contains(k.toString()))
            return failed<docstore::Map>(error, QStringLiteral("duplicate key %1").arg(k.toString()));
        auto value = toValue(v, error);
        if (!value) return std::nullopt;
        map.appendUnique(k.toString(), std::move(*value));
    }
    return map;
}

std::optional<docstore::Value> toValue(const Encodable& e, QString* error) {
    switch (e.kind()) {
    case Kind::Null: return docstore::Value();
    case Kind::Bool: return docstore::Value(e.toBool());
    case Kind::Int: return docstore::Value(e.toInt());
    case Kind::Double: return docstore::Value(e.toDouble());
    case Kind::String: return docstore::Value(e.toString());
    case Kind::Bytes: return docstore::Value(e.toBytes());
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
        if (entries.size() == 1 && entries[0].first.kind() == Kind::Int) {
            const Encodable& payload = entries[0].second;
            switch (entries[0].first.toInt()) {
            case KeyTimestamp:
                if (payload.kind() == Kind::Int)
                    return docstore::Value(docstore::Timestamp{payload.toInt()});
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
    for (const docstore::Filter& f : q.filters)
        filters.append(Encodable(EncodableList{f.field, qint64(f.op), toEncodable(f.value)}));
    return engine::makeMap({{QStringLiteral("collection"), q.collection},
                            {QStringLiteral("filters"), filters},
                            {QStringLiteral("limit"), qint64(q.limit)}});
}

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
        if (!doc) return std::nullopt;
        snapshot.docs.append(*doc);
    }
    return snapshot;
}

std::optional<docstore::Query> toQuery(const Encodable& e, QString* error) {
    const Encodable collection = e.value(QStringLiteral("collection"));
    const Encodable filters = e.value(QStringLiteral("filters"));
    const Encodable limit = e.value(QStringLiteral("limit"));
    if (e.kind() != Kind::Map || collection.kind() != Kind::String ||
        filters.kind() != Kind::List || limit.kind() != Kind::Int || limit.toInt() < 0 ||
        limit.toInt() > std::numeric_limits<int>::max())
        return failed<docstore::Query>(error, QStringLiteral("malformed query"));
    docstore::Query q;
    q.collection = collection.toString();
    q.limit = int(limit.toInt());
    for (const Encodable& f : filters.toList()) {
        const EncodableList parts = f.toList();
        if (parts.size() != 3 || parts[0].kind() != Kind::String || parts[1].kind() != Kind::Int ||
            parts[1].toInt() < qint64(docstore::Op::Equal) ||
            parts[1].toInt() > qint64(docstore::Op::GreaterOrEqual))
            return failed<docstore::Query>(error, QStringLiteral("malformed filter"));
        auto value = toValue(parts[2], error);
        if (!value) return std::nullopt;
        q.filters.append(docstore::Filter{parts[0].toString(), docstore::Op(parts[1].toInt()), *value});
    }
    return q;
}

QString errorCodeName(docstore::Error::Code code) {
    using C = docstore::Error::Code;
    switch (code) {
    case C::InvalidArgument: return QStringLiteral("invalid-argument");
    case C::NotFound: return QStringLiteral("not-found");
    case C::Unavailable: return QStringLiteral("unavailable");
    case C::Corrupt: return QStringLiteral("corrupt");
    case C::Io: return QStringLiteral("io");
    case C::Internal: return QStringLiteral("internal");
    }
    return QStringLiteral("internal");
}

docstore::Error toError(const engine::MethodError& error) {
    using C = docstore::Error::Code;
    for (C code : {C::InvalidArgument, C::NotFound, C::Unavailable, C::Corrupt, C::Io, C::Internal})
        if (error.code == errorCodeName(code)) return docstore::Error(code, error.message);
    return docstore::Error(C::Unavailable,
                           QStringLiteral("cloud database channel: %1: %2").arg(error.code, error.message));
}

}  // namespace clouddb
