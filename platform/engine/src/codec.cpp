/*
 * Turns Encodable values into a tagged byte stream and back, and builds method calls and replies
 * from such values. A value is one tag byte, then nothing, eight bytes with the lowest first, or a
 * length in groups of seven bits followed by the content; lists and maps carry a count and then
 * their values. WireWriter appends to the caller's QByteArray, while WireReader moves p_ towards
 * end_ and keeps the first error, after which it stands at the end of the input. encode and decode
 * wrap the two for a whole value, and the call and reply functions add a fixed list layout on top.
 */
#include "engine/codec.h"

#include <QStringDecoder>
#include <array>
#include <cstring>

namespace engine {

namespace {

// These numbers are the wire format itself, so changing one makes earlier bytes read differently.
// TagMap has to stay the highest: peekKindFailed takes a larger tag for an unknown one.
enum Tag : quint8 {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInt = 3,
    TagDouble = 4,
    TagString = 5,
    TagBytes = 6,
    TagList = 7,
    TagMap = 8,
};

// Room for `n` more bytes at the end of `out`, to be written through the pointer answered:
// each value goes in with one resize instead of one append for each of its pieces.
char* grow(QByteArray& out, qsizetype n) {
    // The position is kept as an offset because resize may move the buffer. For the same reason
    // the pointer answered holds only until `out` is next resized.
    const qsizetype at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

// Counts the groups of seven bits that putLength will write. Zero still takes one byte, 127 takes
// one, 128 takes two and the largest 64-bit number takes ten.
int lengthSize(quint64 n) {
    int bytes = 1;
    while (n >>= 7) ++bytes;
    return bytes;
}

// Writes the lowest seven bits first and sets the high bit on each byte that has another after it.
// 300 becomes AC 02: its low group 2C with the high bit set, then the 2 that is left. The caller
// must have made room for lengthSize(n) bytes; the answer points just past the last one.
char* putLength(char* p, quint64 n) {
    do {
        quint8 byte = n & 0x7f;
        n >>= 7;
        if (n) byte |= 0x80;
        *p++ = char(byte);
    } while (n);
    return p;
}

void writeHeader(QByteArray& out, quint8 tag, quint64 n) {
    char* p = grow(out, 1 + lengthSize(n));
    *p = char(tag);
    putLength(p + 1, n);
}

// Shifting, rather than copying the word, puts the lowest byte first whatever the byte order of
// the machine. The value 1 goes out as 01 followed by seven zero bytes.
void writeFixed(QByteArray& out, quint8 tag, quint64 bits) {
    char* p = grow(out, 9);
    *p++ = char(tag);
    for (int i = 0; i < 8; ++i) p[i] = char((bits >> (8 * i)) & 0xff);
}

// The UTF-8 length of a text without surrogates (as many bytes as its code units encode to),
// or -1 when it has one: such a text is left to QString::toUtf8.
qsizetype utf8SizeWithoutSurrogates(QStringView s) {
    // U+00E9 counts two bytes and U+20AC three, so "a" followed by U+20AC gives 4. Surrogates
    // can't be counted one unit at a time, since a pair of them makes a single four-byte sequence.
    qsizetype n = 0;
    for (const QChar q : s) {
        const char16_t c = q.unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (c >= 0xD800 && c < 0xE000)
            return -1;
        else
            n += 3;
    }
    return n;
}

// Needs room for exactly the bytes utf8SizeWithoutSurrogates counted, and must not be called when
// that answered -1: a surrogate would be written as a three-byte sequence, which is not valid
// UTF-8. U+20AC comes out as E2 82 AC.
void putUtf8WithoutSurrogates(char* p, QStringView s) {
    for (const QChar q : s) {
        const char16_t c = q.unicode();
        if (c < 0x80) {
            *p++ = char(c);
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
}

// Texts up to this length go through the reader's text cache.
constexpr qsizetype kMaxCachedText = 64;

// The texts it is used for are short: read eight bytes at a time, the last eight (or the
// whole text, when shorter) taken as one word, with the length mixed in.
size_t hashText(QByteArrayView utf8) {
    const char* p = utf8.data();
    const qsizetype n = utf8.size();
    // The length tells apart short texts whose words are equal, such as "a" and "a" followed by a
    // zero byte.
    quint64 h = quint64(n) * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](quint64 word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    if (n >= 8) {
        quint64 word;
        qsizetype i = 0;
        // Stops before the final word, which is read from the end of the text and may overlap the
        // one before it. With 20 bytes the words start at 0, 8 and 12; with exactly 8 the loop
        // doesn't run and the one word starts at 0.
        for (; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            mix(word);
        }
        std::memcpy(&word, p + n - 8, 8);
        mix(word);
    } else {
        quint64 word = 0;
        for (qsizetype i = 0; i < n; ++i) word |= quint64(quint8(p[i])) << (8 * i);
        mix(word);
    }
    // The caller picks a slot from the low bits, so the high ones are folded into them.
    return size_t(h ^ (h >> 29));
}

// Converts without the cache. Plain ASCII, the empty text included, takes the Latin-1 path and
// skips the validity check; invalid UTF-8 answers false and leaves *out as it was.
bool convertText(QByteArrayView utf8, QString* out) {
    qsizetype ascii = 0;
    while (ascii < utf8.size() && quint8(utf8[ascii]) < 0x80) ++ascii;
    if (ascii == utf8.size()) {
        *out = QString::fromLatin1(utf8);
        return true;
    }
    if (!utf8.isValidUtf8()) return false;
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        // A leading U+FEFF is part of the text, not a byte-order mark to drop.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        *out = decoder.decode(utf8);
        return true;
    }
    *out = QString::fromUtf8(utf8);
    return true;
}

// Map keys and short texts repeat from one value to the next in a long list (field names,
// dates, names): read through a small per-thread cache, every copy shares one QString
// instead of allocating its own. Only ASCII texts are kept, each compared by its characters,
// so that a slot costs no more than its QString.
bool decodeText(QByteArrayView utf8, QString* out) {
    // Has to be a power of two, because the slot is picked by masking the hash with kSlots - 1.
    constexpr size_t kSlots = 2048;
    if (utf8.isEmpty()) {
        *out = QString();
        return true;
    }
    if (utf8.size() > kMaxCachedText) return convertText(utf8, out);
    // One cache for each thread, so it needs no lock.
    thread_local std::array<QString, kSlots> cache;
    // Each text has just one slot it can be in. Two texts that fall on the same slot replace each
    // other, which costs a new conversion but never gives a wrong text, since the characters are
    // compared before the slot is used.
    QString& slot = cache[hashText(utf8) & (kSlots - 1)];
    // The slot holds ASCII only, which no other bytes read as Latin-1 can equal.
    if (slot == QLatin1String(utf8.data(), utf8.size())) {
        *out = slot;
        return true;
    }
    if (!convertText(utf8, out)) return false;
    // A sequence of two or three bytes makes one UTF-16 unit and one of four bytes makes two, so a
    // text with anything beyond ASCII ends up shorter than its bytes and is not kept.
    if (out->size() == utf8.size()) slot = *out;  // as many characters as bytes: ASCII
    return true;
}

// The default branch takes TagMap and also whatever lies above it, so the tag must be checked
// against the range first, as peekKindFailed does.
Encodable::Kind kindOfTag(quint8 tag) {
    switch (tag) {
        case TagNull:
            return Encodable::Kind::Null;
        case TagFalse:
        case TagTrue:
            return Encodable::Kind::Bool;
        case TagInt:
            return Encodable::Kind::Int;
        case TagDouble:
            return Encodable::Kind::Double;
        case TagString:
            return Encodable::Kind::String;
        case TagBytes:
            return Encodable::Kind::Bytes;
        case TagList:
            return Encodable::Kind::List;
        default:
            return Encodable::Kind::Map;
    }
}

}  // namespace

// Like the getters below, answers a default when the value is of another kind instead of failing.
// A caller that has to tell false from "not a bool" checks kind() first.
bool Encodable::toBool() const {
    auto p = std::get_if<bool>(&v_);
    return p ? *p : false;
}
qint64 Encodable::toInt() const {
    auto p = std::get_if<qint64>(&v_);
    return p ? *p : 0;
}
// The one getter that converts: an Int is widened, and beyond 2^53 it may be rounded. toInt does
// not take a Double in return.
double Encodable::toDouble() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<qint64>(&v_)) return double(*p);
    return 0.0;
}
QString Encodable::toString() const {
    auto p = std::get_if<QString>(&v_);
    return p ? *p : QString();
}
QByteArray Encodable::toBytes() const {
    auto p = std::get_if<QByteArray>(&v_);
    return p ? *p : QByteArray();
}
EncodableList Encodable::toList() const {
    auto p = std::get_if<EncodableList>(&v_);
    return p ? *p : EncodableList();
}
EncodableMap Encodable::toMap() const {
    auto p = std::get_if<EncodableMap>(&v_);
    return p ? *p : EncodableMap();
}

// Walks the entries in order and answers the first match, so of duplicate keys the earlier one
// wins. Keys compare by operator==, under which Int 1 and Double 1.0 differ. The pointer leads
// into this value's own map and must not be used once that map changes or is gone.
const Encodable* Encodable::find(const Encodable& key) const {
    auto p = std::get_if<EncodableMap>(&v_);
    if (!p) return nullptr;
    for (const auto& entry : *p)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

// A missing key and a key stored with Null look the same here; find tells them apart.
Encodable Encodable::value(const QString& key) const {
    const Encodable* v = find(Encodable(key));
    return v ? *v : Encodable();
}

bool Encodable::operator==(const Encodable& other) const {
    // Different kinds are never equal, and std::get below relies on both sides holding the same
    // one.
    if (v_.index() != other.v_.index()) return false;
    if (auto a = std::get_if<double>(&v_)) {
        // Bitwise, so that NaN round-trips compare equal and 0.0 differs from -0.0.
        const double b = std::get<double>(other.v_);
        return std::memcmp(a, &b, sizeof(double)) == 0;
    }
    return v_ == other.v_;
}

// --- WireWriter --------------------------------------------------------------------------

void WireWriter::writeNull() {
    *grow(out_, 1) = char(TagNull);
}

void WireWriter::writeBool(bool b) {
    *grow(out_, 1) = char(b ? TagTrue : TagFalse);
}

// The cast keeps the two's complement bits, so -1 is written as eight FF bytes and readInt casts
// them back.
void WireWriter::writeInt(qint64 i) {
    writeFixed(out_, TagInt, quint64(i));
}

// The bits are copied rather than converted, which keeps the sign of -0.0 and the exact bits of a
// NaN.
void WireWriter::writeDouble(double d) {
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    writeFixed(out_, TagDouble, bits);
}

void WireWriter::writeString(QStringView s) {
    // Most strings are ASCII: their UTF-8 form is their code units, narrowed in place while
    // they are checked; a string that turns out not to be is written again after its tag.
    const qsizetype n = s.size();
    // Remembers where the tag goes, so that the slow path can cut the buffer back to just after
    // it.
    const qsizetype at = out_.size();
    char* p = grow(out_, 1 + lengthSize(quint64(n)) + n);
    *p = char(TagString);
    char* dst = putLength(p + 1, quint64(n));
    const char16_t* u = s.utf16();
    // Gathers the bits of all code units, and stays below 0x80 only if each unit does. This spares
    // a branch inside the loop: "a" and U+00E9 give 61 | E9 = E9, so the bytes written so far are
    // dropped.
    char16_t high = 0;
    for (qsizetype k = 0; k < n; ++k) {
        high |= u[k];
        dst[k] = char(u[k]);
    }
    if (high < 0x80) return;
    // The length has to go as well as the text, because it counted code units and must count UTF-8
    // bytes. For "a" and U+00E9 it changes from 2 to 3.
    out_.resize(at + 1);
    const qsizetype utf8Size = utf8SizeWithoutSurrogates(s);
    if (utf8Size < 0) {
        const QByteArray utf8 = s.toUtf8();
        writeLength(quint64(utf8.size()));
        out_.append(utf8);
        return;
    }
    // The buffer was resized since p was taken, so p is fetched again.
    p = grow(out_, lengthSize(quint64(utf8Size)) + utf8Size);
    putUtf8WithoutSurrogates(putLength(p, quint64(utf8Size)), s);
}

// Writes a bare length without a tag, for a caller that has already put the tag in place.
void WireWriter::writeLength(quint64 n) {
    putLength(grow(out_, lengthSize(n)), n);
}

void WireWriter::writeBytes(QByteArrayView bytes) {
    char* p = grow(out_, 1 + lengthSize(quint64(bytes.size())) + bytes.size());
    *p = char(TagBytes);
    p = putLength(p + 1, quint64(bytes.size()));
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.isEmpty()) std::memcpy(p, bytes.data(), size_t(bytes.size()));
}

// Starts a bytes value whose size is not known yet: whatever is appended to the buffer until
// endBytes becomes its content. The answer is an offset, since the buffer may move meanwhile, and
// it must be handed to endBytes.
qsizetype WireWriter::beginBytes() {
    *grow(out_, 1) = char(TagBytes);
    const qsizetype at = out_.size();
    // Ten bytes hold the longest possible length, so the content never has to be shifted once its
    // size is known.
    grow(out_, 10);
    return at;
}

// Fills the reserved ten bytes with a padded length: the first nine always carry the high bit, the
// last never does. A size of 5 becomes 85, eight times 80, then 00. readLength reads that as 5,
// though writeBytes would have used a single byte, so equal content can have different bytes on
// the wire.
void WireWriter::endBytes(qsizetype at) {
    quint64 n = quint64(out_.size() - at - 10);
    char* p = out_.data() + at;
    for (int i = 0; i < 10; ++i, n >>= 7) p[i] = char((n & 0x7f) | (i < 9 ? 0x80 : 0));
}

// Writes only the count. The caller must follow it with exactly that many values, which nothing
// here checks.
void WireWriter::writeListHeader(quint64 count) {
    writeHeader(out_, TagList, count);
}

// The count is of entries, so twice as many values must follow, each key before its value.
void WireWriter::writeMapHeader(quint64 count) {
    writeHeader(out_, TagMap, count);
}

// Writes a value with its contents, calling itself for list items and for map keys and values. Map
// entries go out in the order they are stored, without sorting.
void WireWriter::writeValue(const Encodable& v) {
    switch (v.kind()) {
        case Encodable::Kind::Null:
            writeNull();
            break;
        case Encodable::Kind::Bool:
            writeBool(v.toBool());
            break;
        case Encodable::Kind::Int:
            writeInt(v.toInt());
            break;
        case Encodable::Kind::Double:
            writeDouble(v.toDouble());
            break;
        case Encodable::Kind::String:
            writeString(v.toString());
            break;
        case Encodable::Kind::Bytes:
            writeBytes(v.toBytes());
            break;
        case Encodable::Kind::List: {
            const EncodableList list = v.toList();
            writeListHeader(quint64(list.size()));
            for (const Encodable& item : list) writeValue(item);
            break;
        }
        case Encodable::Kind::Map: {
            const EncodableMap map = v.toMap();
            writeMapHeader(quint64(map.size()));
            for (const auto& [key, value] : map) {
                writeValue(key);
                writeValue(value);
            }
            break;
        }
    }
}

// --- WireReader --------------------------------------------------------------------------

bool WireReader::fail(const QString& message) {
    // The first message names the cause, and later ones would only be consequences of it, so it is
    // not replaced.
    if (error_.isEmpty()) error_ = message;
    // Nothing after a failure is read.
    p_ = end_;
    return false;
}

// Tells the kind of the next value without consuming its tag, so the typed read that follows still
// finds it. The comma expressions record the error first and then answer nullopt.
std::optional<Encodable::Kind> WireReader::peekKindFailed() {
    if (failed()) return std::nullopt;
    if (p_ == end_) return fail(QStringLiteral("truncated: value expected")), std::nullopt;
    if (*p_ > TagMap) return fail(QStringLiteral("unknown tag %1").arg(*p_)), std::nullopt;
    return kindOfTag(*p_);
}

// Steps over the tag only when it matches. The other readers rely on this to stand at the payload
// afterwards.
bool WireReader::expect(quint8 tag, const char* what) {
    if (failed()) return false;
    if (p_ == end_) return fail(QStringLiteral("truncated: %1 expected").arg(QLatin1String(what)));
    if (*p_ != tag) return fail(QStringLiteral("%1 expected").arg(QLatin1String(what)));
    ++p_;
    return true;
}

bool WireReader::readNull() {
    return expect(TagNull, "null");
}

bool WireReader::readBool(bool* out) {
    if (failed()) return false;
    // Two tags are good here, so expect, which checks for one, can't be used.
    if (p_ != end_ && (*p_ == TagTrue || *p_ == TagFalse)) {
        *out = *p_++ == TagTrue;
        return true;
    }
    return fail(QStringLiteral("bool expected"));
}

bool WireReader::readInt(qint64* out) {
    quint64 bits;
    if (!expect(TagInt, "int") || !readFixed(&bits)) return false;
    *out = qint64(bits);
    return true;
}

bool WireReader::readDouble(double* out) {
    quint64 bits;
    if (!expect(TagDouble, "double") || !readFixed(&bits)) return false;
    std::memcpy(out, &bits, 8);
    return true;
}

// `shared` sends the text through the per-thread cache, which pays off for texts that repeat. The
// characters are the same either way.
bool WireReader::readString(QString* out, bool shared) {
    QByteArrayView raw;
    if (!expect(TagString, "string") || !readBlob(&raw)) return false;
    if (!(shared ? decodeText(raw, out) : convertText(raw, out)))
        return fail(QStringLiteral("string is not valid UTF-8"));
    return true;
}

// Hands out the raw bytes with no check that they are UTF-8. The view points into the reader's
// input; text() can convert it later and makes the reader fail if it is invalid.
bool WireReader::readStringUncheckedSlow(QByteArrayView* utf8) {
    return expect(TagString, "string") && readBlob(utf8);
}

bool WireReader::text(QByteArrayView utf8, QString* out, bool shared) {
    if (!(shared ? decodeText(utf8, out) : convertText(utf8, out)))
        return fail(QStringLiteral("string is not valid UTF-8"));
    return true;
}

// With a null `text` the bytes are only checked and no QString is made. Either way *utf8 points
// into the reader's input.
bool WireReader::readStringBytes(QByteArrayView* utf8, QString* text) {
    if (!expect(TagString, "string") || !readBlob(utf8)) return false;
    if (!(text ? decodeText(*utf8, text) : utf8->isValidUtf8()))
        return fail(QStringLiteral("string is not valid UTF-8"));
    return true;
}

// Copies nothing, so the view lasts only as long as the input the reader was given. readBytes
// makes a copy that outlives it.
bool WireReader::readBytesView(QByteArrayView* out) {
    return expect(TagBytes, "bytes") && readBlob(out);
}

bool WireReader::readBytes(QByteArray* out) {
    QByteArrayView raw;
    if (!expect(TagBytes, "bytes") || !readBlob(&raw)) return false;
    *out = raw.toByteArray();
    return true;
}

// Every element takes at least one byte, every entry two.
bool WireReader::readListHeader(quint64* count) {
    return expect(TagList, "list") && readCount(count, 1);
}

bool WireReader::readMapHeader(quint64* count) {
    return expect(TagMap, "map") && readCount(count, 2);
}

// Reads one whole value of any kind, calling itself for nested ones. The depth limit bounds the
// recursion, so that deeply nested input ends in an error instead of using up the stack.
std::optional<Encodable> WireReader::readValue(int depth) {
    if (depth > kMaxDepth)
        return fail(QStringLiteral("nesting deeper than %1").arg(kMaxDepth)), std::nullopt;
    const std::optional<Encodable::Kind> kind = peekKind();
    if (!kind) return std::nullopt;
    switch (*kind) {
        case Encodable::Kind::Null:
            if (readNull()) return Encodable();
            break;
        case Encodable::Kind::Bool: {
            bool b;
            if (readBool(&b)) return Encodable(b);
            break;
        }
        case Encodable::Kind::Int: {
            qint64 i;
            if (readInt(&i)) return Encodable(i);
            break;
        }
        case Encodable::Kind::Double: {
            double d;
            if (readDouble(&d)) return Encodable(d);
            break;
        }
        case Encodable::Kind::String: {
            QString s;
            if (readString(&s)) return Encodable(s);
            break;
        }
        case Encodable::Kind::Bytes: {
            QByteArray b;
            if (readBytes(&b)) return Encodable(b);
            break;
        }
        case Encodable::Kind::List: {
            quint64 n;
            if (!readListHeader(&n)) break;
            EncodableList list;
            // The count comes from the input, and an Encodable takes far more memory than the
            // single byte an element may have on the wire. So at most 1024 places are reserved
            // ahead, and a longer list grows as its items are really read.
            list.reserve(qsizetype(qMin<quint64>(n, 1024)));
            for (quint64 i = 0; i < n; ++i) {
                auto item = readValue(depth + 1);
                if (!item) return std::nullopt;
                list.append(std::move(*item));
            }
            return Encodable(list);
        }
        case Encodable::Kind::Map: {
            quint64 n;
            if (!readMapHeader(&n)) break;
            EncodableMap map;
            map.reserve(qsizetype(qMin<quint64>(n, 1024)));
            for (quint64 i = 0; i < n; ++i) {
                // A key may be of any kind, and duplicates are kept as they come.
                auto key = readValue(depth + 1);
                if (!key) return std::nullopt;
                auto value = readValue(depth + 1);
                if (!value) return std::nullopt;
                map.append({std::move(*key), std::move(*value)});
            }
            return Encodable(map);
        }
    }
    // Reached when a typed read failed, which has already recorded the error.
    return std::nullopt;
}

bool WireReader::readFixed(quint64* out) {
    if (remaining() < 8) return fail(QStringLiteral("truncated: 8 bytes expected"));
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i) bits |= quint64(p_[i]) << (8 * i);
    p_ += 8;
    *out = bits;
    return true;
}

// Reads what putLength and endBytes write: AC 02 gives 2C + (2 << 7) = 44 + 256 = 300. Zero
// padding is accepted, as the ten-byte form of endBytes needs it.
bool WireReader::readLength(quint64* out) {
    quint64 n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p_ == end_) return fail(QStringLiteral("truncated: length expected"));
        const quint8 byte = *p_++;
        // Nine bytes have filled 63 bits, so the tenth has room for one more. Any other bit set in
        // it would be shifted out and lost.
        if (shift == 63 && (byte & 0x7e))
            return fail(QStringLiteral("length does not fit 64 bits"));
        n |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            *out = n;
            return true;
        }
    }
    return fail(QStringLiteral("length does not fit 64 bits"));
}

bool WireReader::readCount(quint64* out, quint64 minBytesEach) {
    if (!readLength(out)) return false;
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause. With
    // 5 bytes left, a list may claim 5 elements and a map 2 entries.
    if (*out > remaining() / minBytesEach)
        return fail(
            QStringLiteral("count %1 exceeds the remaining %2 bytes").arg(*out).arg(remaining()));
    return true;
}

bool WireReader::readBlob(QByteArrayView* out) {
    quint64 n;
    if (!readLength(&n)) return false;
    // Has to come before the cast to qsizetype and the move of p_, which are right only for a
    // length that fits the input.
    if (n > remaining())
        return fail(
            QStringLiteral("length %1 exceeds the remaining %2 bytes").arg(n).arg(remaining()));
    *out = QByteArrayView(reinterpret_cast<const char*>(p_), qsizetype(n));
    p_ += n;
    return true;
}

// Keeps the entries in the order given and doesn't merge equal keys; find then answers the first.
EncodableMap makeMap(std::initializer_list<std::pair<QString, Encodable>> entries) {
    EncodableMap map;
    map.reserve(qsizetype(entries.size()));
    for (const auto& [k, v] : entries) map.append({Encodable(k), v});
    return map;
}

QByteArray encode(const Encodable& value) {
    QByteArray out;
    WireWriter(out).writeValue(value);
    return out;
}

// The bytes must hold exactly one value. Anything after it is an error, and the value already read
// is dropped. Texts and byte arrays are copied out, so the result doesn't depend on the input
// staying alive.
DecodeResult decode(QByteArrayView bytes) {
    WireReader reader(bytes);
    auto value = reader.readValue(0);
    if (!value) return {std::nullopt, reader.error()};
    if (!reader.atEnd()) return {std::nullopt, QStringLiteral("trailing bytes after the value")};
    return {std::move(value), QString()};
}

DecodeResult decode(const QByteArray& bytes) {
    return decode(QByteArrayView(bytes));
}

QByteArray encodeMethodCall(const MethodCall& call) {
    return encode(EncodableList{Encodable(call.method), call.arguments});
}

// `error` may be null, and is written only on failure.
std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes, QString* error) {
    auto set = [error](const QString& e) {
        if (error) *error = e;
        return std::nullopt;
    };
    DecodeResult r = decode(bytes);
    if (!r.ok()) return set(r.error);
    // toList answers an empty list for another kind, so the size check below also keeps list[0]
    // from being read where there is none.
    const EncodableList list = r.value->toList();
    if (r.value->kind() != Encodable::Kind::List || list.size() != 2 ||
        list[0].kind() != Encodable::Kind::String)
        return set(QStringLiteral("not a method call"));
    return MethodCall{list[0].toString(), list[1]};
}

// The first item tells the two replies apart: 0 with the result after it, or 1 with code, message
// and details. decodeReply checks the number of items too, so the layouts must change together.
QByteArray encodeSuccessReply(const Encodable& result) {
    return encode(EncodableList{Encodable(0), result});
}

QByteArray encodeErrorReply(const MethodError& error) {
    return encode(EncodableList{Encodable(1), Encodable(error.code), Encodable(error.message),
                                error.details});
}

Reply decodeReply(const QByteArray& bytes) {
    Reply reply;
    // An encoded reply has at least its list tag, so empty bytes can't be one and stand for a
    // channel nobody answered.
    if (bytes.isEmpty()) {
        reply.error = {
            QStringLiteral("no-handler"), QStringLiteral("no handler on the channel"), {}};
        return reply;
    }
    DecodeResult r = decode(bytes);
    if (!r.ok()) {
        reply.error = {QStringLiteral("decode-error"), r.error, {}};
        return reply;
    }
    const EncodableList list = r.value->toList();
    if (r.value->kind() == Encodable::Kind::List && list.size() == 2 && list[0] == Encodable(0)) {
        reply.ok = true;
        reply.result = list[1];
        return reply;
    }
    if (r.value->kind() == Encodable::Kind::List && list.size() == 4 && list[0] == Encodable(1) &&
        list[1].kind() == Encodable::Kind::String && list[2].kind() == Encodable::Kind::String) {
        reply.error = {list[1].toString(), list[2].toString(), list[3]};
        return reply;
    }
    reply.error = {QStringLiteral("decode-error"), QStringLiteral("not a reply"), {}};
    return reply;
}

}  // namespace engine
