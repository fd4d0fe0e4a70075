#include "engine/codec.h"

#include <QStringDecoder>
#include <cstring>

namespace engine {

namespace {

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

void writeLength(QByteArray& out, quint64 n) {
    do {
        quint8 byte = n & 0x7f;
        n >>= 7;
        if (n) byte |= 0x80;
        out.append(char(byte));
    } while (n);
}

void writeFixed(QByteArray& out, quint64 bits) {
    char buf[8];
    for (int i = 0; i < 8; ++i) buf[i] = char((bits >> (8 * i)) & 0xff);
    out.append(buf, 8);
}

void encodeInto(QByteArray& out, const Encodable& v) {
    switch (v.kind()) {
    case Encodable::Kind::Null:
        out.append(char(TagNull));
        break;
    case Encodable::Kind::Bool:
        out.append(char(v.toBool() ? TagTrue : TagFalse));
        break;
    case Encodable::Kind::Int:
        out.append(char(TagInt));
        writeFixed(out, quint64(v.toInt()));
        break;
    case Encodable::Kind::Double: {
        out.append(char(TagDouble));
        double d = v.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        writeFixed(out, bits);
        break;
    }
    case Encodable::Kind::String: {
        const QByteArray utf8 = v.toString().toUtf8();
        out.append(char(TagString));
        writeLength(out, quint64(utf8.size()));
        out.append(utf8);
        break;
    }
    case Encodable::Kind::Bytes: {
        const QByteArray bytes = v.toBytes();
        out.append(char(TagBytes));
        writeLength(out, quint64(bytes.size()));
        out.append(bytes);
        break;
    }
    case Encodable::Kind::List: {
        const EncodableList list = v.toList();
        out.append(char(TagList));
        writeLength(out, quint64(list.size()));
        for (const Encodable& item : list) encodeInto(out, item);
        break;
    }
    case Encodable::Kind::Map: {
        const EncodableMap map = v.toMap();
        out.append(char(TagMap));
        writeLength(out, quint64(map.size()));
        for (const auto& [key, value] : map) {
            encodeInto(out, key);
            encodeInto(out, value);
        }
        break;
    }
    }
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : p_(reinterpret_cast<const quint8*>(bytes.constData())), end_(p_ + bytes.size()) {}

    bool atEnd() const { return p_ == end_; }
    const QString& error() const { return error_; }

    std::optional<Encodable> read(int depth) {
        if (depth > kMaxDepth) return fail(QStringLiteral("nesting deeper than %1").arg(kMaxDepth));
        if (p_ == end_) return fail(QStringLiteral("truncated: value expected"));
        const quint8 tag = *p_++;
        switch (tag) {
        case TagNull:
            return Encodable();
        case TagFalse:
            return Encodable(false);
        case TagTrue:
            return Encodable(true);
        case TagInt: {
            quint64 bits;
            if (!readFixed(&bits)) return std::nullopt;
            return Encodable(qint64(bits));
        }
        case TagDouble: {
            quint64 bits;
            if (!readFixed(&bits)) return std::nullopt;
            double d;
            std::memcpy(&d, &bits, 8);
            return Encodable(d);
        }
        case TagString: {
            QByteArray raw;
            if (!readBlob(&raw)) return std::nullopt;
            // A leading U+FEFF is part of the text, not a byte-order mark to drop.
            QStringDecoder decoder(
                QStringDecoder::Utf8,
                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            QString s = decoder.decode(raw);
            if (decoder.hasError()) return fail(QStringLiteral("string is not valid UTF-8"));
            return Encodable(s);
        }
        case TagBytes: {
            QByteArray raw;
            if (!readBlob(&raw)) return std::nullopt;
            return Encodable(raw);
        }
        case TagList: {
            quint64 n;
            // Every element takes at least one byte.
            if (!readCount(&n, 1)) return std::nullopt;
            EncodableList list;
            list.reserve(qsizetype(qMin<quint64>(n, 1024)));
            for (quint64 i = 0; i < n; ++i) {
                auto item = read(depth + 1);
                if (!item) return std::nullopt;
                list.append(std::move(*item));
            }
            return Encodable(list);
        }
        case TagMap: {
            quint64 n;
            // Every entry takes at least two bytes.
            if (!readCount(&n, 2)) return std::nullopt;
            EncodableMap map;
            map.reserve(qsizetype(qMin<quint64>(n, 1024)));
            for (quint64 i = 0; i < n; ++i) {
                auto key = read(depth + 1);
                if (!key) return std::nullopt;
                auto value = read(depth + 1);
                if (!value) return std::nullopt;
                map.append({std::move(*key), std::move(*value)});
            }
            return Encodable(map);
        }
        default:
            return fail(QStringLiteral("unknown tag %1").arg(tag));
        }
    }

private:
    std::nullopt_t fail(const QString& message) {
        if (error_.isEmpty()) error_ = message;
        return std::nullopt;
    }

    quint64 remaining() const { return quint64(end_ - p_); }

    bool readFixed(quint64* out) {
        if (remaining() < 8) return fail(QStringLiteral("truncated: 8 bytes expected")), false;
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i) bits |= quint64(p_[i]) << (8 * i);
        p_ += 8;
        *out = bits;
        return true;
    }

    bool readLength(quint64* out) {
        quint64 n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) return fail(QStringLiteral("truncated: length expected")), false;
            const quint8 byte = *p_++;
            if (shift == 63 && (byte & 0x7e))
                return fail(QStringLiteral("length does not fit 64 bits")), false;
            n |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80)) {
                *out = n;
                return true;
            }
        }
        return fail(QStringLiteral("length does not fit 64 bits")), false;
    }

    bool readCount(quint64* out, quint64 minBytesEach) {
        if (!readLength(out)) return false;
        if (*out > remaining() / minBytesEach)
            return fail(QStringLiteral("count %1 exceeds the remaining %2 bytes")
                            .arg(*out)
                            .arg(remaining())),
                   false;
        return true;
    }

    bool readBlob(QByteArray* out) {
        quint64 n;
        if (!readLength(&n)) return false;
        if (n > remaining())
            return fail(QStringLiteral("length %1 exceeds the remaining %2 bytes")
                            .arg(n)
                            .arg(remaining())),
                   false;
        *out = QByteArray(reinterpret_cast<const char*>(p_), qsizetype(n));
        p_ += n;
        return true;
    }

    const quint8* p_;
    const quint8* end_;
    QString error_;
};

}  // namespace

bool Encodable::toBool() const {
    auto p = std::get_if<bool>(&v_);
    return p ? *p : false;
}
qint64 Encodable::toInt() const {
    auto p = std::get_if<qint64>(&v_);
    return p ? *p : 0;
}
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

const Encodable* Encodable::find(const Encodable& key) const {
    auto p = std::get_if<EncodableMap>(&v_);
    if (!p) return nullptr;
    for (const auto& entry : *p)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

Encodable Encodable::value(const QString& key) const {
    const Encodable* v = find(Encodable(key));
    return v ? *v : Encodable();
}

bool Encodable::operator==(const Encodable& other) const {
    if (v_.index() != other.v_.index()) return false;
    if (auto a = std::get_if<double>(&v_)) {
        // Bitwise, so that NaN round-trips compare equal and 0.0 differs from -0.0.
        const double b = std::get<double>(other.v_);
        return std::memcmp(a, &b, sizeof(double)) == 0;
    }
    return v_ == other.v_;
}

EncodableMap makeMap(std::initializer_list<std::pair<QString, Encodable>> entries) {
    EncodableMap map;
    map.reserve(qsizetype(entries.size()));
    for (const auto& [k, v] : entries) map.append({Encodable(k), v});
    return map;
}

QByteArray encode(const Encodable& value) {
    QByteArray out;
    encodeInto(out, value);
    return out;
}

DecodeResult decode(const QByteArray& bytes) {
    Reader reader(bytes);
    auto value = reader.read(0);
    if (!value) return {std::nullopt, reader.error()};
    if (!reader.atEnd()) return {std::nullopt, QStringLiteral("trailing bytes after the value")};
    return {std::move(value), QString()};
}

QByteArray encodeMethodCall(const MethodCall& call) {
    return encode(EncodableList{Encodable(call.method), call.arguments});
}

std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes, QString* error) {
    auto set = [error](const QString& e) {
        if (error) *error = e;
        return std::nullopt;
    };
    DecodeResult r = decode(bytes);
    if (!r.ok()) return set(r.error);
    const EncodableList list = r.value->toList();
    if (r.value->kind() != Encodable::Kind::List || list.size() != 2 ||
        list[0].kind() != Encodable::Kind::String)
        return set(QStringLiteral("not a method call"));
    return MethodCall{list[0].toString(), list[1]};
}

QByteArray encodeSuccessReply(const Encodable& result) {
    return encode(EncodableList{Encodable(0), result});
}

QByteArray encodeErrorReply(const MethodError& error) {
    return encode(EncodableList{Encodable(1), Encodable(error.code), Encodable(error.message),
                                error.details});
}

Reply decodeReply(const QByteArray& bytes) {
    Reply reply;
    if (bytes.isEmpty()) {
        reply.error = {QStringLiteral("no-handler"), QStringLiteral("no handler on the channel"), {}};
        return reply;
    }
    DecodeResult r = decode(bytes);
    if (!r.ok()) {
        reply.error = {QStringLiteral("decode-error"), r.error, {}};
        return reply;
    }
    const EncodableList list = r.value->toList();
    if (r.value->kind() == Encodable::Kind::List && list.size() == 2 &&
        list[0] == Encodable(0)) {
        reply.ok = true;
        reply.result = list[1];
        return reply;
    }
    if (r.value->kind() == Encodable::Kind::List && list.size() == 4 &&
        list[0] == Encodable(1) && list[1].kind() == Encodable::Kind::String &&
        list[2].kind() == Encodable::Kind::String) {
        reply.error = {list[1].toString(), list[2].toString(), list[3]};
        return reply;
    }
    reply.error = {QStringLiteral("decode-error"), QStringLiteral("not a reply"), {}};
    return reply;
}

}  // namespace engine
