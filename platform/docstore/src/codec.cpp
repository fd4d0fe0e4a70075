#include "codec.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// The last 0 to 7 bytes of a text as one word, for the loops below that read a text 8 bytes
// at a time.
quint64 tailWord(const char* p, qsizetype n) {
    quint64 w = 0;
    for (qsizetype i = 0; i < n; ++i) w |= quint64(quint8(p[i])) << (8 * i);
    return w;
}

// A hash of short texts for the decoder's caches, a word at a time.
size_t hashText(QByteArrayView utf8) {
    const char* p = utf8.data();
    qsizetype n = utf8.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    if (n > 0) {
        h = (h ^ tailWord(p, n)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    h *= 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
}

bool isAscii(QByteArrayView bytes) {
    const char* p = bytes.data();
    qsizetype n = bytes.size();
    quint64 any = 0;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        any |= w;
    }
    any |= tailWord(p, n);
    return (any & 0x8080808080808080ull) == 0;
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

// A text as stored; nothing when the bytes are not valid UTF-8. Most stored texts are ASCII,
// which is checked a word at a time and widened without decoding.
std::optional<QString> textOf(QByteArrayView utf8) {
    if (isAscii(utf8)) return QString::fromLatin1(utf8.data(), utf8.size());
    if (!validUtf8(utf8)) return std::nullopt;
    return QString::fromUtf8(utf8);
}

// Copies `from` into `to`, in the room `to` has already when it is enough: the caches below
// keep the bytes of what they hold, and a slot taken over by another text of no greater
// length then costs no allocation.
void copyBytes(QByteArray& to, QByteArrayView from) {
    to.resize(from.size());
    std::memcpy(to.data(), from.data(), size_t(from.size()));
}

// What a thread's decoder keeps from one document to the next.
//
// Field names and short texts repeat from one document to the next (keys, dates, names, punch
// types). Decoding them through a small cache lets every copy share one QString instead of
// allocating (and later freeing) each anew, which is most of the cost of reading a large
// result.
//
// The documents of one collection mostly have the same keys in the same order: the keys of
// the last top-level map are kept by position, and a key whose bytes are those of the key
// in its place there is taken as it is, without hashing it. Those keys are distinct from each
// other (each passed the check for a repeated key when it was taken in, against the keys
// before it), so a map whose keys so far are all the kept ones has no key twice so far.
struct DecodeCache {
    static constexpr size_t kSlots = 4096;
    struct Slot {
        QByteArray utf8;
        QString text;
    };
    struct Key {
        QByteArray utf8;
        QString text;
        size_t hash;
    };
    std::array<Slot, kSlots> texts;
    std::vector<Key> keys;

    // A short text through the cache; nothing when the bytes are not valid UTF-8.
    std::optional<QString> text(QByteArrayView utf8, size_t hash) {
        Slot& slot = texts[hash & (kSlots - 1)];
        if (QByteArrayView(slot.utf8) != utf8) {
            std::optional<QString> t = textOf(utf8);
            if (!t) return std::nullopt;
            slot.text = std::move(*t);
            copyBytes(slot.utf8, utf8);
        }
        return slot.text;
    }
};

DecodeCache& decodeCache() {
    thread_local DecodeCache cache;
    return cache;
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
        : p_(reinterpret_cast<const quint8*>(in.data())),
          end_(p_ + in.size()),
          cache_(decodeCache()) {}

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
                std::optional<QString> t = text(b);
                if (!t) return false;
                out = Value(std::move(*t));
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
        // A small top-level map takes its keys from those of the last one while they agree
        // (see DecodeCache); from the first that differs on, the kept keys are this map's.
        std::vector<DecodeCache::Key>* kept = depth == 0 && n <= kSmall ? &cache_.keys : nullptr;
        bool agrees = kept != nullptr;
        for (quint64 i = 0; i < n; ++i) {
            QByteArrayView keyBytes;
            Value v;
            if (!blob(keyBytes) || !value(v, depth)) return false;
            if (agrees && i < kept->size() && QByteArrayView((*kept)[i].utf8) == keyBytes) {
                const DecodeCache::Key& k = (*kept)[i];
                hashes[i] = k.hash;
                out.appendUnique(k.text, std::move(v));
                continue;
            }
            if (agrees) {
                kept->resize(size_t(i));
                agrees = false;
            }
            const size_t h = hashText(keyBytes);
            std::optional<QString> key = text(keyBytes, h);
            if (!key) return false;
            if (n <= kSmall) {
                for (quint64 j = 0; j < i; ++j)
                    if (hashes[j] == h && out.contains(*key)) return false;
                hashes[i] = h;
            } else if (out.contains(*key)) {
                return false;
            }
            if (kept) {
                DecodeCache::Key& k = kept->emplace_back();
                copyBytes(k.utf8, keyBytes);
                k.text = *key;
                k.hash = h;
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
    // A text as stored; nothing when the bytes are not valid UTF-8. `hash` is hashText(utf8).
    std::optional<QString> text(QByteArrayView utf8, size_t hash) {
        if (utf8.isEmpty()) return QString(QLatin1String(""));
        if (utf8.size() > kMaxCachedText) return textOf(utf8);
        return cache_.text(utf8, hash);
    }
    std::optional<QString> text(QByteArrayView utf8) {
        return text(utf8, utf8.isEmpty() || utf8.size() > kMaxCachedText ? 0 : hashText(utf8));
    }

    const quint8* p_;
    const quint8* end_;
    DecodeCache& cache_;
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
