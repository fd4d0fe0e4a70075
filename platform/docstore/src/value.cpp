/*
 * Implements a value that holds one of several kinds in a variant, and the map type that nests
 * such values. Lists and maps sit behind shared pointers, so they need care when compared and when
 * released. The accessors never throw on a kind mismatch; they give a default instead. A map keeps
 * its entries in insertion order and adds a key-to-position index once it outgrows a linear
 * search, so every change to the entries has to keep that index in step. Two comparisons exist:
 * operator== treats doubles numerically, identical() is stricter.
 */
#include "docstore/value.h"

#include <QStringList>
#include <cstring>

namespace docstore {

namespace {
// Shared empties let toList() and toMap() return a reference even when the value is of another
// kind.
const List& emptyList() {
    static const List l;
    return l;
}
const Map& emptyMap() {
    static const Map m;
    return m;
}
}  // namespace

Value::Value() : v_(std::monostate{}) {}
Value::Value(std::nullptr_t) : v_(std::monostate{}) {}
Value::Value(bool b) : v_(b) {}
Value::Value(int i) : v_(static_cast<qint64>(i)) {}
Value::Value(qint64 i) : v_(i) {}
Value::Value(double d) : v_(d) {}
Value::Value(const QString& s) : v_(s) {}
Value::Value(QString&& s) : v_(std::move(s)) {}
Value::Value(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
Value::Value(Timestamp t) : v_(t) {}
Value::Value(const QByteArray& bytes) : v_(bytes) {}
Value::Value(QByteArray&& bytes) : v_(std::move(bytes)) {}
Value::Value(const List& list) : v_(std::make_shared<List>(list)) {}
Value::Value(const Map& map) : v_(std::make_shared<Map>(map)) {}
Value::Value(List&& list) : v_(std::make_shared<List>(std::move(list))) {}
Value::Value(Map&& map) : v_(std::make_shared<Map>(std::move(map))) {}

// The last owner of a list or map moves the nested values out of it before letting it go, and
// so on down, with a list of its own instead of the call stack. A list whose elements another
// QList still shares is let go as it is: its elements outlive this value.
void Value::releaseNested() {
    std::vector<Value> pending;
    auto takeApart = [&pending](Value& v) {
        if (auto* l = std::get_if<std::shared_ptr<List>>(&v.v_)) {
            // The null test comes first because moving from a shared_ptr leaves it empty, and the
            // later tests dereference it.
            if (*l && l->use_count() == 1 && (*l)->isDetached())
                for (Value& e : **l)
                    if (e.v_.index() == 7 || e.v_.index() == 8) pending.push_back(std::move(e));
            l->reset();
        } else if (auto* m = std::get_if<std::shared_ptr<Map>>(&v.v_)) {
            if (*m && m->use_count() == 1) (*m)->takeNested(pending);
            m->reset();
        }
    };
    takeApart(*this);
    while (!pending.empty()) {
        // Moved out before pop_back() because takeApart() may grow `pending`, which would
        // invalidate a reference into it. For [[[1]]] the vector receives [[1]], then [1]; the
        // integer is not pushed and the loop ends.
        Value v = std::move(pending.back());
        pending.pop_back();
        takeApart(v);
    }
}

// Leaves the keys in place but hollows out nested values, so the map is fit only for being
// released afterwards. Shared entries are left alone, since another map still reads them.
void Map::takeNested(std::vector<Value>& out) {
    if (!entries_.isDetached()) return;
    for (Entry& e : entries_)
        if (e.second.v_.index() == 7 || e.second.v_.index() == 8)
            out.push_back(std::move(e.second));
}
Value::Value(SentinelKind s) : v_(s) {}

Value Value::serverTimestamp() {
    return Value(SentinelKind::ServerTimestamp);
}
Value Value::deleteField() {
    return Value(SentinelKind::DeleteField);
}

// Depends on the order of the variant's alternatives, as do the literal 7 (list) and 8 (map) in
// releaseNested() and takeNested(): reordering them means changing all three. Both sentinels share
// one alternative and are told apart by its content.
Value::Type Value::type() const {
    switch (v_.index()) {
        case 0:
            return Type::Null;
        case 1:
            return Type::Bool;
        case 2:
            return Type::Int;
        case 3:
            return Type::Double;
        case 4:
            return Type::String;
        case 5:
            return Type::Timestamp;
        case 6:
            return Type::Bytes;
        case 7:
            return Type::List;
        case 8:
            return Type::Map;
        default:
            return std::get<SentinelKind>(v_) == SentinelKind::ServerTimestamp
                       ? Type::ServerTimestamp
                       : Type::DeleteField;
    }
}

bool Value::isSentinel() const {
    return std::holds_alternative<SentinelKind>(v_);
}

bool Value::toBool() const {
    const bool* b = std::get_if<bool>(&v_);
    return b ? *b : false;
}

// A double is not converted: Value(2.5).toInt() is 0, not 2.
qint64 Value::toInt() const {
    if (const qint64* i = std::get_if<qint64>(&v_)) return *i;
    return 0;
}

// Integers are widened, so Value(3) gives 3.0. Beyond 2^53 this can round: 9007199254740993
// becomes 9007199254740992.
double Value::toDouble() const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    if (const qint64* i = std::get_if<qint64>(&v_)) return static_cast<double>(*i);
    return 0.0;
}

QString Value::toString() const {
    const QString* s = std::get_if<QString>(&v_);
    return s ? *s : QString();
}

Timestamp Value::toTimestamp() const {
    const Timestamp* t = std::get_if<Timestamp>(&v_);
    return t ? *t : Timestamp{};
}

QByteArray Value::toBytes() const {
    const QByteArray* b = std::get_if<QByteArray>(&v_);
    return b ? *b : QByteArray();
}

// The reference stays good only while some owner keeps the list alive. A value emptied by
// releaseNested() holds a null pointer and must not be read here.
const List& Value::toList() const {
    const auto* l = std::get_if<std::shared_ptr<List>>(&v_);
    return l ? **l : emptyList();
}

const Map& Value::toMap() const {
    const auto* m = std::get_if<std::shared_ptr<Map>>(&v_);
    return m ? **m : emptyMap();
}

// Kinds must match first, so Int 1 and Double 1.0 differ. Lists and maps need their own cases
// because comparing the variants would compare the pointers, not the contents.
bool Value::operator==(const Value& other) const {
    if (v_.index() != other.v_.index()) return false;
    switch (type()) {
        case Type::List:
            return toList() == other.toList();
        case Type::Map:
            return toMap() == other.toMap();
        case Type::Double: {
            // Bitwise-identical NaNs count as equal so that an unchanged document compares equal.
            const double a = toDouble(), b = other.toDouble();
            // `a != a` is true only for NaN, so any two NaNs match; 0.0 and -0.0 match as well.
            return a == b || (a != a && b != b);
        }
        default:
            return v_ == other.v_;
    }
}

QString Value::debugString() const {
    switch (type()) {
        case Type::Null:
            return QStringLiteral("null");
        case Type::Bool:
            return toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case Type::Int:
            return QString::number(toInt());
        case Type::Double:
            // Seventeen significant digits tell any two finite doubles apart, and the suffix
            // separates 2.0 ("2d") from the integer 2 ("2").
            return QString::number(toDouble(), 'g', 17) + QLatin1Char('d');
        case Type::String:
            return QLatin1Char('"') + toString() + QLatin1Char('"');
        case Type::Timestamp:
            return QStringLiteral("ts(%1)").arg(toTimestamp().micros);
        case Type::Bytes:
            // Only the size is shown, so different contents of equal length print alike.
            return QStringLiteral("bytes(%1)").arg(toBytes().size());
        case Type::List: {
            QStringList parts;
            for (const Value& v : toList()) parts << v.debugString();
            return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        case Type::Map: {
            QStringList parts;
            for (const auto& [k, v] : toMap()) parts << k + QStringLiteral(": ") + v.debugString();
            return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        case Type::ServerTimestamp:
            return QStringLiteral("<serverTimestamp>");
        case Type::DeleteField:
            return QStringLiteral("<deleteField>");
    }
    return {};
}

// A repeated key keeps its first place and takes the last value: {a:1, b:2, a:3} becomes {a:3,
// b:2}.
Map::Map(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) insert(e.first, e.second);
}

qsizetype Map::position(const QString& key) const {
    // The index is complete only above this size; at or below it, it is kept empty and the entries
    // are searched in order.
    if (entries_.size() > kIndexFrom) return index_.value(key, -1);
    // Keys of one document mostly differ in length or first letter; test those before the
    // full comparison, which is not inlined.
    const qsizetype n = key.size();
    // front() may not be called on an empty string, hence the tests of `n` here and in the loop.
    const QChar first = n ? key.front() : QChar();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const QString& k = entries_[i].first;
        if (k.size() != n || (n && k.front() != first)) continue;
        if (k == key) return i;
    }
    return -1;
}

// Brings the index up to date for the entries from `first` on, building it whole when the map
// has just grown past the size searched in order.
void Map::indexFrom(qsizetype first) {
    // Clearing on the way down matters: a leftover index would look filled when the map grows
    // again, and the full rebuild would be skipped.
    if (entries_.size() <= kIndexFrom) {
        index_.clear();
        return;
    }
    // The insertion that crosses the limit passes only the last position, yet none of the earlier
    // entries are indexed.
    if (index_.isEmpty()) first = 0;
    for (qsizetype i = first; i < entries_.size(); ++i) index_.insert(entries_[i].first, i);
}

void Map::insert(const QString& key, const Value& value) {
    const qsizetype i = position(key);
    if (i >= 0) {
        entries_[i].second = value;
        return;
    }
    entries_.append({key, value});
    indexFrom(entries_.size() - 1);
}

// Does no lookup: the caller guarantees that the key is absent. A duplicate would be stored twice,
// and position() would find the first one in a small map but the last one in an indexed map.
void Map::appendUnique(QString key, Value value) {
    entries_.emplaceBack(std::move(key), std::move(value));
    if (entries_.size() > kIndexFrom) indexFrom(entries_.size() - 1);
}

void Map::reserve(qsizetype n) {
    entries_.reserve(n);
    if (n > kIndexFrom) index_.reserve(n);
}

bool Map::remove(const QString& key) {
    const qsizetype i = position(key);
    if (i < 0) return false;
    entries_.removeAt(i);
    // Later entries have moved down by one, so their positions are rewritten from `i`: removing
    // position 2 of 0 to 4 turns 3 and 4 into 2 and 3. The removed key must go too, or it would
    // still lead to a position.
    index_.remove(key);
    indexFrom(i);
    return true;
}

// The pointer leads into the entries, so use it before the map is next changed.
const Value* Map::find(const QString& key) const {
    const qsizetype i = position(key);
    return i >= 0 ? &entries_[i].second : nullptr;
}

// A missing key and a stored null look the same here; find() distinguishes them.
Value Map::value(const QString& key) const {
    const Value* v = find(key);
    return v ? *v : Value();
}

QStringList Map::keys() const {
    QStringList out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out << e.first;
    return out;
}

// Order counts: {a:1, b:2} and {b:2, a:1} are not identical. The size check also keeps `j` within
// `b`.
bool identical(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    // Copies of one map share its entries: nothing to compare.
    if (a.isEmpty() || &*a.begin() == &*b.begin()) return true;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !identical(i->second, j->second)) return false;
    return true;
}

// Doubles by their bits; the rest as operator== compares them.
bool identical(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Value::Type::Double: {
            const double x = a.toDouble(), y = b.toDouble();
            // Here 0.0 and -0.0 differ, and NaNs match only with the same bits. Lists and maps
            // recurse through identical() so that this also holds for nested doubles.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case Value::Type::List: {
            const List& x = a.toList();
            const List& y = b.toList();
            if (x.size() != y.size()) return false;
            for (qsizetype i = 0; i < x.size(); ++i)
                if (!identical(x[i], y[i])) return false;
            return true;
        }
        case Value::Type::Map:
            return identical(a.toMap(), b.toMap());
        default:
            return a == b;
    }
}

}  // namespace docstore
