// engine: the one binary encoding of values on named channels.
//
// A value is one of: null, bool, int64, double, string, bytes, list, map. A map keeps its
// entries in order and its keys may be of any kind. An int64 and a double are distinct kinds.
//
// Wire form: one tag byte, then the payload. Integers and doubles are 8 bytes little-endian;
// strings (UTF-8), bytes, lists and maps start with their length as an unsigned LEB128 number.
//
// decode() never trusts a length: every length is checked against the bytes that remain, the
// nesting depth is capped at kMaxDepth, and a malformed or truncated input is an error.
//
// Thread-safety: Encodable values are plain values; a const one may be read from any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace engine {

class Encodable;
using EncodableList = QList<Encodable>;
using EncodableMap = QList<std::pair<Encodable, Encodable>>;

class Encodable {
public:
    enum class Kind { Null, Bool, Int, Double, String, Bytes, List, Map };

    Encodable() = default;  // null
    Encodable(std::nullptr_t) {}
    Encodable(bool b) : v_(b) {}
    Encodable(int i) : v_(qint64(i)) {}
    Encodable(qint64 i) : v_(i) {}
    Encodable(double d) : v_(d) {}
    Encodable(const QString& s) : v_(s) {}
    Encodable(const char* utf8) : v_(QString::fromUtf8(utf8)) {}
    Encodable(const QByteArray& bytes) : v_(bytes) {}
    Encodable(const EncodableList& list) : v_(list) {}
    Encodable(const EncodableMap& map) : v_(map) {}

    Kind kind() const { return Kind(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Accessors return the held value, or a default when the kind differs.
    bool toBool() const;
    qint64 toInt() const;
    double toDouble() const;
    QString toString() const;
    QByteArray toBytes() const;
    EncodableList toList() const;
    EncodableMap toMap() const;

    // For a map: the value of the first entry whose key equals `key`, or nullptr.
    const Encodable* find(const Encodable& key) const;
    // For a map: the value under the string key, or null.
    Encodable value(const QString& key) const;

    // Deep equality; an int and a double are never equal.
    bool operator==(const Encodable& other) const;

private:
    std::variant<std::monostate, bool, qint64, double, QString, QByteArray, EncodableList,
                 EncodableMap>
        v_;
};

// Builds a map with string keys, in the given order.
EncodableMap makeMap(std::initializer_list<std::pair<QString, Encodable>> entries);

inline constexpr int kMaxDepth = 64;

QByteArray encode(const Encodable& value);

struct DecodeResult {
    std::optional<Encodable> value;  // set on success
    QString error;                   // set on failure
    bool ok() const { return value.has_value(); }
};

// Decodes exactly one value that spans the whole input.
DecodeResult decode(const QByteArray& bytes);

// --- Envelopes ---------------------------------------------------------------------------

struct MethodCall {
    QString method;
    Encodable arguments;
};

struct MethodError {
    QString code;
    QString message;
    Encodable details;
};

// A method call: [method, arguments].
QByteArray encodeMethodCall(const MethodCall& call);
std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes, QString* error = nullptr);

// A reply: [0, result] or [1, code, message, details].
QByteArray encodeSuccessReply(const Encodable& result);
QByteArray encodeErrorReply(const MethodError& error);

struct Reply {
    bool ok = false;
    Encodable result;   // when ok
    MethodError error;  // when !ok
};
// An empty or malformed reply decodes to an error reply (codes "no-handler", "decode-error").
Reply decodeReply(const QByteArray& bytes);

}  // namespace engine
