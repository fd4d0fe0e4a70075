#include "docstore/value.h"

#include <QStringList>

namespace docstore {

namespace {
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
Value::Value(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
Value::Value(Timestamp t) : v_(t) {}
Value::Value(const QByteArray& bytes) : v_(bytes) {}
Value::Value(const List& list) : v_(std::make_shared<const List>(list)) {}
Value::Value(const Map& map) : v_(std::make_shared<const Map>(map)) {}
Value::Value(List&& list) : v_(std::make_shared<const List>(std::move(list))) {}
Value::Value(Map&& map) : v_(std::make_shared<const Map>(std::move(map))) {}
Value::Value(SentinelKind s) : v_(s) {}

Value Value::serverTimestamp() { return Value(SentinelKind::ServerTimestamp); }
Value Value::deleteField() { return Value(SentinelKind::DeleteField); }

Value::Type Value::type() const {
    switch (v_.index()) {
        case 0: return Type::Null;
        case 1: return Type::Bool;
        case 2: return Type::Int;
        case 3: return Type::Double;
        case 4: return Type::String;
        case 5: return Type::Timestamp;
        case 6: return Type::Bytes;
        case 7: return Type::List;
        case 8: return Type::Map;
        default:
            return std::get<SentinelKind>(v_) == SentinelKind::ServerTimestamp
                       ? Type::ServerTimestamp
                       : Type::DeleteField;
    }
}

bool Value::isSentinel() const { return std::holds_alternative<SentinelKind>(v_); }

bool Value::toBool() const {
    const bool* b = std::get_if<bool>(&v_);
    return b ? *b : false;
}

qint64 Value::toInt() const {
    if (const qint64* i = std::get_if<qint64>(&v_)) return *i;
    return 0;
}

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

const List& Value::toList() const {
    const auto* l = std::get_if<std::shared_ptr<const List>>(&v_);
    return l ? **l : emptyList();
}

const Map& Value::toMap() const {
    const auto* m = std::get_if<std::shared_ptr<const Map>>(&v_);
    return m ? **m : emptyMap();
}

bool Value::operator==(const Value& other) const {
    if (v_.index() != other.v_.index()) return false;
    switch (type()) {
        case Type::List: return toList() == other.toList();
        case Type::Map: return toMap() == other.toMap();
        case Type::Double: {
            // Bitwise-identical NaNs count as equal so that an unchanged document compares equal.
            const double a = toDouble(), b = other.toDouble();
            return a == b || (a != a && b != b);
        }
        default: return v_ == other.v_;
    }
}

QString Value::debugString() const {
    switch (type()) {
        case Type::Null: return QStringLiteral("null");
        case Type::Bool: return toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case Type::Int: return QString::number(toInt());
        case Type::Double: return QString::number(toDouble(), 'g', 17) + QLatin1Char('d');
        case Type::String: return QLatin1Char('"') + toString() + QLatin1Char('"');
        case Type::Timestamp: return QStringLiteral("ts(%1)").arg(toTimestamp().micros);
        case Type::Bytes: return QStringLiteral("bytes(%1)").arg(toBytes().size());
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
        case Type::ServerTimestamp: return QStringLiteral("<serverTimestamp>");
        case Type::DeleteField: return QStringLiteral("<deleteField>");
    }
    return {};
}

Map::Map(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) insert(e.first, e.second);
}

void Map::insert(const QString& key, const Value& value) {
    for (Entry& e : entries_) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    entries_.append({key, value});
}

bool Map::remove(const QString& key) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) {
            entries_.removeAt(i);
            return true;
        }
    }
    return false;
}

const Value* Map::find(const QString& key) const {
    // Keys of one document mostly differ in length or first letter; test those before the
    // full comparison, which is not inlined.
    const qsizetype n = key.size();
    const QChar first = n ? key.front() : QChar();
    for (const Entry& e : entries_) {
        if (e.first.size() != n || (n && e.first.front() != first)) continue;
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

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

}  // namespace docstore
