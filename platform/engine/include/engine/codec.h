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
#include <QByteArrayView>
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
DecodeResult decode(QByteArrayView bytes);

// The wire form written piece by piece, for encoders that map their own values straight onto
// it without building an Encodable first. A list or map header announces how many elements
// (entries: key, then value) follow; writing exactly that many is the caller's part.
class WireWriter {
public:
    explicit WireWriter(QByteArray& out) : out_(out) {}
    void writeNull();
    void writeBool(bool b);
    void writeInt(qint64 i);
    void writeDouble(double d);
    void writeString(QStringView s);
    void writeBytes(QByteArrayView bytes);
    void writeListHeader(quint64 count);
    void writeMapHeader(quint64 count);
    void writeValue(const Encodable& value);
    // Bytes whose content is written after the call, straight into the output: beginBytes()
    // leaves room for the length and answers where, endBytes() fills it in. The length takes
    // its widest form, which the reader accepts like any other.
    qsizetype beginBytes();
    void endBytes(qsizetype at);

private:
    void writeLength(quint64 n);

    QByteArray& out_;
};

// Reads the wire form piece by piece with the checks of decode(): each read checks the kind
// and every length against the bytes that remain. The first failure is kept in error() and
// every later read fails too. The bytes must outlive the reader.
class WireReader {
public:
    explicit WireReader(QByteArrayView bytes)
        : p_(reinterpret_cast<const quint8*>(bytes.data())), end_(p_ + bytes.size()) {}

    bool atEnd() const { return p_ == end_; }
    bool failed() const { return !error_.isEmpty(); }
    const QString& error() const { return error_; }
    // Records a failure found by the caller (a value of the right kind that is still wrong).
    bool fail(const QString& message);

    // The kind of the next value, not consumed; nullopt (and a failure) at the end or on an
    // unknown tag.
    Q_ALWAYS_INLINE std::optional<Encodable::Kind> peekKind() {
        // Tags 0 to 8 in the order of Kind, false and true both Bool.
        if (p_ != end_ && *p_ <= 8 && error_.isEmpty())
            return Encodable::Kind(*p_ - (*p_ >= 2 ? 1 : 0));
        return peekKindFailed();
    }
    bool readNull();
    bool readBool(bool* out);
    bool readInt(qint64* out);
    bool readDouble(double* out);
    // Short texts are read through a per-thread cache, so that a text that repeats (a map
    // key, a date) shares one QString; `shared` false reads a text known to be unique (an id)
    // without it.
    bool readString(QString* out, bool shared = true);
    // A string's UTF-8 bytes (checked to be UTF-8), pointing into the input: for a caller that
    // only compares it, or wants them beside the text (`text`, when given, as readString).
    bool readStringBytes(QByteArrayView* utf8, QString* text = nullptr);
    // A string's bytes, pointing into the input, not yet checked to be UTF-8: for a caller that
    // compares them with bytes known to be valid first, and otherwise hands them to text().
    Q_ALWAYS_INLINE bool readStringUnchecked(QByteArrayView* utf8) {
        // The common case in place: a short string, its length in one byte.
        if (end_ - p_ >= 2 && p_[0] == 5 && p_[1] < 0x80 && p_[1] <= end_ - p_ - 2 &&
            error_.isEmpty()) {
            *utf8 = QByteArrayView(reinterpret_cast<const char*>(p_ + 2), p_[1]);
            p_ += 2 + p_[1];
            return true;
        }
        return readStringUncheckedSlow(utf8);
    }
    // The text of bytes from readStringUnchecked(), as readString reads it; a failure when
    // they are not UTF-8.
    bool text(QByteArrayView utf8, QString* out, bool shared = true);
    bool readBytes(QByteArray* out);
    // Bytes, pointing into the input.
    bool readBytesView(QByteArrayView* out);
    bool readListHeader(quint64* count);
    bool readMapHeader(quint64* count);
    // Any value; `depth` is the nesting depth of the value read, capped at kMaxDepth.
    std::optional<Encodable> readValue(int depth = 0);

private:
    std::optional<Encodable::Kind> peekKindFailed();
    bool readStringUncheckedSlow(QByteArrayView* utf8);
    bool expect(quint8 tag, const char* what);
    bool readFixed(quint64* out);
    bool readLength(quint64* out);
    bool readCount(quint64* out, quint64 minBytesEach);
    bool readBlob(QByteArrayView* out);
    quint64 remaining() const { return quint64(end_ - p_); }

    const quint8* p_;
    const quint8* end_;
    QString error_;
};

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
