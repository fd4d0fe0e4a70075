// docstore: the value model of stored documents.
//
// A Value is one of: null, bool, int64, double, string, timestamp (microseconds since the
// epoch, UTC), bytes, list, map (insertion-ordered), or one of the two write-only sentinels
// server-timestamp and delete-field. An integer and a real are distinct kinds and stay so
// through a write and a read.
//
// Values are immutable once built and cheap to copy (lists and maps are shared). They are not
// thread-safe to mutate, but a const Value may be read from any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <compare>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace docstore {

// An instant, in microseconds since 1970-01-01T00:00:00Z.
struct Timestamp {
    qint64 micros = 0;
    auto operator<=>(const Timestamp&) const = default;
};

class Value;
class Map;
using List = QList<Value>;

class Value {
    friend class Map;

public:
    enum class Type {
        Null,
        Bool,
        Int,
        Double,
        String,
        Timestamp,
        Bytes,
        List,
        Map,
        ServerTimestamp,  // sentinel: the store's clock at commit
        DeleteField,      // sentinel: remove this key (merge and update only)
    };

    Value();  // null
    Value(std::nullptr_t);
    Value(bool b);
    Value(int i);
    Value(qint64 i);
    Value(double d);
    Value(const QString& s);
    Value(QString&& s);
    Value(const char* utf8);
    Value(Timestamp t);
    Value(const QByteArray& bytes);  // bytes, not text
    Value(QByteArray&& bytes);
    Value(const List& list);
    Value(const Map& map);
    Value(List&& list);
    Value(Map&& map);

    // Values nested to any depth are destroyed without recursion.
    ~Value() {
        if (v_.index() == 7 || v_.index() == 8) releaseNested();
    }
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;

    static Value serverTimestamp();
    static Value deleteField();

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Int || type() == Type::Double; }
    bool isSentinel() const;

    // Accessors return the held value, or a default when the kind differs.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;  // an Int converts to double
    QString toString() const;
    Timestamp toTimestamp() const;
    QByteArray toBytes() const;
    const List& toList() const;
    const Map& toMap() const;

    // Deep equality; an Int and a Double are never equal to each other here.
    bool operator==(const Value& other) const;

    // A short readable form for messages and test failures.
    QString debugString() const;

private:
    enum class SentinelKind { ServerTimestamp, DeleteField };
    // Lists and maps are never changed once they are held here; they are not const only so
    // that the last owner can take their elements apart when it is destroyed.
    using Storage =
        std::variant<std::monostate, bool, qint64, double, QString, Timestamp, QByteArray,
                     std::shared_ptr<List>, std::shared_ptr<Map>, SentinelKind>;
    explicit Value(SentinelKind s);
    void releaseNested();
    Storage v_;
};

// Insertion-ordered string-keyed map. Insert of an existing key replaces the value in place.
// Lookups and inserts take constant time on average: past a few entries the map keeps an
// index of its keys.
class Map {
public:
    using Entry = std::pair<QString, Value>;

    Map() = default;
    Map(std::initializer_list<Entry> entries);

    void insert(const QString& key, const Value& value);
    // Appends an entry whose key the caller knows to be absent (a decoder that has checked).
    void appendUnique(QString key, Value value);
    void reserve(qsizetype n);
    bool remove(const QString& key);
    const Value* find(const QString& key) const;  // nullptr when absent
    Value value(const QString& key) const;        // null when absent
    bool contains(const QString& key) const { return find(key) != nullptr; }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    QStringList keys() const;

    QList<Entry>::const_iterator begin() const { return entries_.begin(); }
    QList<Entry>::const_iterator end() const { return entries_.end(); }

    bool operator==(const Map& other) const { return entries_ == other.entries_; }

private:
    friend class Value;
    // Moves the values that are lists or maps out to `out` (Value's destructor).
    void takeNested(std::vector<Value>& out);

    // Maps of up to this many entries are searched in order; larger ones through index_.
    static constexpr qsizetype kIndexFrom = 16;
    qsizetype position(const QString& key) const;  // -1 when absent
    void indexFrom(qsizetype first);

    QList<Entry> entries_;
    QHash<QString, qsizetype> index_;  // key -> position in entries_, once indexed
};

// Equality as stored: unlike operator==, a double equals only the same bits, so that a change
// from 0.0 to -0.0 (or between two NaNs) counts as a change. Maps compare in order.
bool identical(const Value& a, const Value& b);
bool identical(const Map& a, const Map& b);

}  // namespace docstore
