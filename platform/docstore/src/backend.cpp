/*
 * Holds the rules that turn requested writes into stored documents, and those that decide how a
 * value or a filter meets the field index. A batch goes through checkedWrites, which parses each
 * path and has validateData check the data; applyWrite computes the document a single write leaves
 * behind. Server timestamps pass through both untouched, and resolveMap replaces them in a
 * separate pass. Bad input is reported by throwing Error, and no state is kept between calls.
 */
#include "backend.h"

#include <QRandomGenerator>
#include <cmath>

#include "codec.h"

namespace docstore::detail {

QString newDocumentId() {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The terminating NUL counts in sizeof, hence the - 1. The modulus and the cut-off of 248
    // below both depend on this length.
    static_assert(sizeof kAlphabet - 1 == 62);
    QString id;
    id.reserve(20);
    QRandomGenerator* rng = QRandomGenerator::system();
    while (id.size() < 20) {
        // One 32-bit draw gives up to four candidate bytes. Byte 247 becomes index 61, '9', while
        // byte 250 is dropped and only costs another turn of the loop.
        const quint32 r = rng->generate();
        for (int i = 0; i < 4 && id.size() < 20; ++i) {
            const quint32 b = (r >> (8 * i)) & 0xff;
            // 248 = 4 * 62: dropping the rest keeps every character equally likely.
            if (b < 248) id += QLatin1Char(kAlphabet[b % 62]);
        }
    }
    return id;
}

namespace {

// Whether a value holds a sentinel of the given kind, at any depth.
bool holds(const Value& v, Value::Type sentinel) {
    switch (v.type()) {
        case Value::Type::List:
            for (const Value& e : v.toList())
                if (holds(e, sentinel)) return true;
            return false;
        case Value::Type::Map:
            for (const auto& [k, e] : v.toMap())
                if (holds(e, sentinel)) return true;
            return false;
        default:
            return v.type() == sentinel;
    }
}

bool hasDeleteField(const Value& v) {
    return holds(v, Value::Type::DeleteField);
}

}  // namespace

bool hasServerTimestamp(const Value& v) {
    return holds(v, Value::Type::ServerTimestamp);
}

namespace {

// Rebuilds lists and maps, since a built Value is immutable. With no time, {a: [server-timestamp,
// 3]} becomes {a: [null, 3]}. A delete-field falls to the default and is kept.
Value resolve(const Value& v, std::optional<Timestamp> time) {
    switch (v.type()) {
        case Value::Type::ServerTimestamp:
            return time ? Value(*time) : Value();
        case Value::Type::List: {
            List out;
            out.reserve(v.toList().size());
            for (const Value& e : v.toList()) out.append(resolve(e, time));
            return Value(out);
        }
        case Value::Type::Map: {
            Map out;
            for (const auto& [k, e] : v.toMap()) out.insert(k, resolve(e, time));
            return Value(out);
        }
        default:
            return v;
    }
}

}  // namespace

Map resolveMap(const Map& m, std::optional<Timestamp> time) {
    Map out;
    for (const auto& [k, e] : m) out.insert(k, resolve(e, time));
    return out;
}

void validateData(const Map& data, bool allowDelete) {
    // First, as the walks below and the encoder recurse.
    if (!codec::withinDepth(data))
        throw Error(Error::Code::InvalidArgument,
                    QStringLiteral("the document nests values deeper than %1 levels")
                        .arg(codec::kMaxDepth));
    for (const auto& [key, value] : data) {
        const bool topLevelDelete = value.type() == Value::Type::DeleteField;
        // With allowDelete, {a: delete-field} passes but {a: {b: delete-field}} throws.
        // hasDeleteField is also true for a top-level sentinel, so that case is excluded before
        // asking it.
        if ((topLevelDelete && !allowDelete) || (!topLevelDelete && hasDeleteField(value)))
            throw Error(Error::Code::InvalidArgument,
                        QStringLiteral("delete-field for \"%1\" is only allowed as a top-level "
                                       "value of a merge or an update")
                            .arg(key));
    }
}

std::optional<Map> applyWrite(Write::Kind kind, const std::optional<Map>& old, const Map& data,
                              const QString& path) {
    if (kind == Write::Kind::Remove) return std::nullopt;
    if (kind == Write::Kind::Update && !old)
        throw Error(Error::Code::NotFound, QStringLiteral("no document %1 to update").arg(path));
    Map next;
    // A Set starts from an empty map and so drops the old keys. Other kinds start from the old
    // document, or from empty when there is none, so a merge can create one. Merging {b:
    // delete-field, c: 3} into {a: 1, b: 2} gives {a: 1, c: 3}. Nested maps are replaced whole,
    // not merged.
    if (kind != Write::Kind::Set && old) next = *old;
    for (const auto& [key, value] : data) {
        if (value.type() == Value::Type::DeleteField)
            next.remove(key);
        else
            next.insert(key, value);
    }
    return next;
}

int kindOf(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return KindNull;
        case Value::Type::Bool:
            return KindBool;
        case Value::Type::Int:
            return KindNumber;
        case Value::Type::Double:
            // NaN is unordered and unequal even to itself, so it gets no index kind. Other doubles
            // share the kind of integers.
            return std::isnan(v.toDouble()) ? -1 : KindNumber;
        case Value::Type::Timestamp:
            return KindTimestamp;
        case Value::Type::String:
            return KindString;
        case Value::Type::Bytes:
            return KindBytes;
        default:
            return -1;
    }
}

bool tooLargeToIndex(const Value& v) {
    if (v.type() == Value::Type::Bytes) return v.toBytes().size() > kMaxIndexedBytes;
    if (v.type() != Value::Type::String) return false;
    // The cheap bound avoids a conversion for short texts: 500 units give 1500, which is not over
    // the limit. At 501 units the text is converted, and plain ASCII of that length still fits.
    const QString s = v.toString();
    // A UTF-16 unit takes at most three bytes in UTF-8.
    return s.size() * 3 > kMaxIndexedBytes && s.toUtf8().size() > kMaxIndexedBytes;
}

const char* opSql(Op op) {
    switch (op) {
        case Op::Equal:
            return "=";
        case Op::Less:
            return "<";
        case Op::LessOrEqual:
            return "<=";
        case Op::Greater:
            return ">";
        case Op::GreaterOrEqual:
            return ">=";
    }
    return "=";
}

// Stops at the first bad write by throwing, so a caller gets steps for the whole batch or none.
QList<Step> checkedWrites(const QList<Write>& writes) {
    QList<Step> steps;
    steps.reserve(writes.size());
    for (const Write& w : writes) {
        Step s{w.kind, parseDocumentPath(w.documentPath), {}};
        // Data given with a removal is neither checked nor copied; the step keeps an empty map.
        if (s.kind != Write::Kind::Remove) {
            validateData(w.data, s.kind != Write::Kind::Set);
            s.data = w.data;
        }
        steps.append(std::move(s));
    }
    return steps;
}

// Filters a == 1, b > 2 give b with *ranged true; a == 1, c == 2 give a with *ranged false.
// Without filters the result is empty. If several filters are ranges, the last one's field wins.
QString drivingField(const Query& query, bool* ranged) {
    QString driver;
    for (const Filter& f : query.filters)
        if (isRange(f.op)) driver = f.field;
    *ranged = !driver.isEmpty();
    if (!*ranged && !query.filters.isEmpty()) driver = query.filters.first().field;
    return driver;
}

}  // namespace docstore::detail
