#include "codec.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cstring>

#include "docstore/client.h"

namespace docstore::codec {

namespace {

constexpr quint8 kFormat = 1;

enum Tag : quint8 {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInt = 3,
    TagDouble = 4,
    TagString = 5,
    TagTimestamp = 6,
    TagBytes = 7,
    TagList = 8,
    TagMap = 9,
};

// Texts up to this length go through the decoder's text cache.
constexpr qsizetype kMaxCachedText = 64;

// FNV-1a: quick on the short texts it is used for.
size_t hashText(QByteArrayView utf8) {
    quint64 h = 14695981039346656037ull;
    for (char c : utf8) h = (h ^ quint8(c)) * 1099511628211ull;
    return size_t(h ^ (h >> 29));
}

// A text of the encoder's: UTF-8 with no overlong form, no surrogate and nothing past
// U+10FFFF (RFC 3629), so that two different byte strings never decode to one text.
bool validUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    const quint8* end = p + bytes.size();
    while (p < end) {
        const quint8 c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        quint8 lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += n + 1;
    }
    return true;
}

// Field names and short texts repeat from one document to the next (keys, dates, names, punch
// types). Decoding them through a small per-thread cache lets every copy share one QString
// instead of allocating (and later freeing) each anew, which is most of the cost of reading
// a large result.
// A short text through the cache; a null QString when the bytes are not valid UTF-8.
QString cachedText(QByteArrayView utf8, size_t hash) {
    constexpr size_t kSlots = 4096;
    struct Slot {
        QByteArray utf8;
        QString text;
    };
    thread_local std::array<Slot, kSlots> cache;
    Slot& slot = cache[hash & (kSlots - 1)];
    if (slot.utf8.size() != utf8.size() ||
        std::memcmp(slot.utf8.constData(), utf8.data(), size_t(utf8.size())) != 0) {
        if (!validUtf8(utf8)) return QString();
        slot.utf8 = utf8.toByteArray();
        slot.text = QString::fromUtf8(utf8);
    }
    return slot.text;
}

// A text as stored; nothing when the bytes are not valid UTF-8. `hash` is hashText(utf8) when
// the text is short enough for the cache.
std::optional<QString> decodeText(QByteArrayView utf8, size_t hash) {
    if (utf8.isEmpty()) return QString(QLatin1String(""));
    if (utf8.size() > kMaxCachedText) {
        if (!validUtf8(utf8)) return std::nullopt;
        return QString::fromUtf8(utf8);
    }
    QString text = cachedText(utf8, hash);
    if (text.isNull()) return std::nullopt;
    return text;
}

std::optional<QString> decodeText(QByteArrayView utf8) {
    return decodeText(utf8, utf8.size() > kMaxCachedText ? 0 : hashText(utf8));
}

// Reservations made before the entries are read, however many the input announces: each
// level of a nested value would otherwise reserve for the whole of the remaining input.
constexpr qsizetype kMaxReserve = 1024;

void putVarint(QByteArray& out, quint64 v) {
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

void putFixed64(QByteArray& out, quint64 v) {
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

void putBlob(QByteArray& out, const QByteArray& b) {
    putVarint(out, static_cast<quint64>(b.size()));
    out.append(b);
}

void putMap(QByteArray& out, const Map& m, int depth);

void putValue(QByteArray& out, const Value& v, int depth) {
    if (depth > kMaxDepth) throw Error(Error::Code::InvalidArgument, "document nested too deeply");
    switch (v.type()) {
        case Value::Type::Null:
            out.append(char(TagNull));
            return;
        case Value::Type::Bool:
            out.append(char(v.toBool() ? TagTrue : TagFalse));
            return;
        case Value::Type::Int:
            out.append(char(TagInt));
            putFixed64(out, static_cast<quint64>(v.toInt()));
            return;
        case Value::Type::Double: {
            out.append(char(TagDouble));
            const double d = v.toDouble();
            quint64 bits;
            std::memcpy(&bits, &d, sizeof bits);
            putFixed64(out, bits);
            return;
        }
        case Value::Type::String:
            out.append(char(TagString));
            putBlob(out, v.toString().toUtf8());
            return;
        case Value::Type::Timestamp:
            out.append(char(TagTimestamp));
            putFixed64(out, static_cast<quint64>(v.toTimestamp().micros));
            return;
        case Value::Type::Bytes:
            out.append(char(TagBytes));
            putBlob(out, v.toBytes());
            return;
        case Value::Type::List:
            out.append(char(TagList));
            putVarint(out, static_cast<quint64>(v.toList().size()));
            for (const Value& e : v.toList()) putValue(out, e, depth + 1);
            return;
        case Value::Type::Map:
            out.append(char(TagMap));
            putMap(out, v.toMap(), depth + 1);
            return;
        case Value::Type::ServerTimestamp:
        case Value::Type::DeleteField:
            break;
    }
    throw Error(Error::Code::Internal, "a sentinel value cannot be stored");
}

void putMap(QByteArray& out, const Map& m, int depth) {
    putVarint(out, static_cast<quint64>(m.size()));
    for (const auto& [key, value] : m) {
        putBlob(out, key.toUtf8());
        putValue(out, value, depth);
    }
}

class Reader {
public:
    explicit Reader(QByteArrayView in)
        : p_(reinterpret_cast<const quint8*>(in.data())), end_(p_ + in.size()) {}

    bool atEnd() const { return p_ == end_; }
    qsizetype remaining() const { return end_ - p_; }

    bool byte(quint8& out) {
        if (p_ == end_) return false;
        out = *p_++;
        return true;
    }

    bool varint(quint64& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            quint8 b;
            if (!byte(b)) return false;
            if (shift == 63 && b > 1) return false;
            out |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }

    bool fixed64(quint64& out) {
        if (remaining() < 8) return false;
        out = 0;
        for (int i = 0; i < 8; ++i) out |= quint64(p_[i]) << (8 * i);
        p_ += 8;
        return true;
    }

    bool blob(QByteArrayView& out) {
        quint64 n;
        if (!varint(n) || n > quint64(remaining())) return false;
        out = QByteArrayView(reinterpret_cast<const char*>(p_), qsizetype(n));
        p_ += n;
        return true;
    }

    bool value(Value& out, int depth) {
        if (depth > kMaxDepth) return false;
        quint8 tag;
        if (!byte(tag)) return false;
        switch (tag) {
            case TagNull:
                out = Value();
                return true;
            case TagFalse:
                out = Value(false);
                return true;
            case TagTrue:
                out = Value(true);
                return true;
            case TagInt: {
                quint64 v;
                if (!fixed64(v)) return false;
                out = Value(static_cast<qint64>(v));
                return true;
            }
            case TagDouble: {
                quint64 bits;
                if (!fixed64(bits)) return false;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out = Value(d);
                return true;
            }
            case TagTimestamp: {
                quint64 v;
                if (!fixed64(v)) return false;
                out = Value(Timestamp{static_cast<qint64>(v)});
                return true;
            }
            case TagString: {
                QByteArrayView b;
                if (!blob(b)) return false;
                std::optional<QString> text = decodeText(b);
                if (!text) return false;
                out = Value(std::move(*text));
                return true;
            }
            case TagBytes: {
                QByteArrayView b;
                if (!blob(b)) return false;
                out = Value(b.toByteArray());
                return true;
            }
            case TagList: {
                quint64 n;
                // Every element takes at least one byte.
                if (!varint(n) || n > quint64(remaining())) return false;
                List list;
                list.reserve(std::min(qsizetype(n), kMaxReserve));
                for (quint64 i = 0; i < n; ++i) {
                    Value e;
                    if (!value(e, depth + 1)) return false;
                    list.append(std::move(e));
                }
                out = Value(std::move(list));
                return true;
            }
            case TagMap: {
                Map m;
                if (!map(m, depth + 1)) return false;
                out = Value(std::move(m));
                return true;
            }
            default:
                return false;
        }
    }

    bool map(Map& out, int depth) {
        quint64 n;
        // Every entry takes at least two bytes (key length and value tag).
        if (!varint(n) || n > quint64(remaining()) / 2) return false;
        out.reserve(std::min(qsizetype(n), kMaxReserve));
        // Duplicate keys make the document invalid. Keys are valid UTF-8, so two keys are the
        // same text exactly when they are the same bytes: for a small map the hashes of the
        // key bytes met so far are kept, and only a key with an equal hash is compared in
        // full; a larger map looks the key up in its own index.
        constexpr quint64 kSmall = 32;
        size_t hashes[kSmall];
        for (quint64 i = 0; i < n; ++i) {
            QByteArrayView keyBytes;
            Value v;
            if (!blob(keyBytes) || !value(v, depth)) return false;
            const size_t h = hashText(keyBytes);
            std::optional<QString> key = decodeText(keyBytes, h);
            if (!key) return false;
            if (n <= kSmall) {
                for (quint64 j = 0; j < i; ++j)
                    if (hashes[j] == h && out.contains(*key)) return false;
                hashes[i] = h;
            } else if (out.contains(*key)) {
                return false;
            }
            out.appendUnique(std::move(*key), std::move(v));
        }
        return true;
    }

    // Passes over one value without building it.
    bool skip(int depth) {
        if (depth > kMaxDepth) return false;
        quint8 tag;
        if (!byte(tag)) return false;
        quint64 n;
        QByteArrayView b;
        switch (tag) {
            case TagNull:
            case TagFalse:
            case TagTrue:
                return true;
            case TagInt:
            case TagDouble:
            case TagTimestamp:
                return fixed64(n);
            case TagString:
            case TagBytes:
                return blob(b);
            case TagList:
                if (!varint(n) || n > quint64(remaining())) return false;
                for (quint64 i = 0; i < n; ++i)
                    if (!skip(depth + 1)) return false;
                return true;
            case TagMap:
                if (!varint(n) || n > quint64(remaining()) / 2) return false;
                for (quint64 i = 0; i < n; ++i)
                    if (!blob(b) || !skip(depth + 1)) return false;
                return true;
            default:
                return false;
        }
    }

private:
    const quint8* p_;
    const quint8* end_;
};

}  // namespace

std::optional<QList<std::optional<Value>>> topLevelValues(QByteArrayView bytes,
                                                           const QList<QByteArray>& keys) {
    Reader r(bytes);
    quint8 format;
    quint64 n;
    if (!r.byte(format) || format != kFormat || !r.varint(n) || n > quint64(r.remaining()) / 2)
        return std::nullopt;
    QList<std::optional<Value>> out(keys.size());
    for (quint64 i = 0; i < n; ++i) {
        QByteArrayView key;
        if (!r.blob(key)) return std::nullopt;
        const qsizetype at = keys.indexOf(key);
        if (at < 0) {
            if (!r.skip(0)) return std::nullopt;
            continue;
        }
        Value v;
        if (!r.value(v, 0)) return std::nullopt;
        out[at] = std::move(v);
    }
    if (!r.atEnd()) return std::nullopt;
    return out;
}

bool withinDepth(const Map& data) {
    // Iterative, so that a value of any depth is measured without recursion.
    struct Pending {
        const Value* value;
        int depth;
    };
    QList<Pending> todo;
    for (const auto& entry : data) todo.append({&entry.second, 0});
    while (!todo.isEmpty()) {
        const Pending p = todo.takeLast();
        if (p.depth > kMaxDepth) return false;
        if (p.value->type() == Value::Type::List) {
            for (const Value& e : p.value->toList()) todo.append({&e, p.depth + 1});
        } else if (p.value->type() == Value::Type::Map) {
            for (const auto& entry : p.value->toMap()) todo.append({&entry.second, p.depth + 1});
        }
    }
    return true;
}

QByteArray encode(const Map& data) {
    QByteArray out;
    out.append(char(kFormat));
    putMap(out, data, 0);
    return out;
}

std::optional<Map> decode(QByteArrayView bytes) {
    Reader r(bytes);
    quint8 format;
    if (!r.byte(format) || format != kFormat) return std::nullopt;
    Map m;
    if (!r.map(m, 0) || !r.atEnd()) return std::nullopt;
    return m;
}

}  // namespace docstore::codec
