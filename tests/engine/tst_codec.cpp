/*
 * Checks the binary codec in both directions. Values of each kind are encoded, decoded and
 * compared, and the written form of strings is held against bytes built by hand. Broken or hostile
 * input must come back as an error with a text, not as a crash or a huge allocation. The last
 * tests cover the envelopes for method calls and replies, which are encoded lists with a fixed
 * shape. Functions ending in _data supply the rows that the test of the same name fetches one at a
 * time.
 */
#include <QTest>
#include <cmath>
#include <limits>

#include "engine/codec.h"

using namespace engine;

// Lets Encodable be a test data column. It has to stand at global scope, ahead of the first use in
// addColumn and QFETCH.
Q_DECLARE_METATYPE(engine::Encodable)

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void intAndDoubleStayDistinct();
    void stringsAreWrittenAsUtf8_data();
    void stringsAreWrittenAsUtf8();
    void repeatedTextsKeepTheirOwnCharacters();
    void badInput_data();
    void badInput();
    void depthCap();
    void envelopes();
    void repliesThatAreNotReplies();
};

static Encodable nested() {
    // The keys are deliberately out of order, so a codec that sorted them would fail the
    // comparison.
    EncodableMap inner = makeMap({{"z", 1}, {"a", 2.5}, {"m", EncodableList{Encodable(), true}}});
    // An integer key shows that keys need not be strings. The explicit length 2 is needed because
    // the first byte is zero and would end a C string.
    inner.append({Encodable(qint64(7)), QByteArray("\x00\xff", 2)});
    // Adds empty containers at several depths and text whose characters take two, three and four
    // bytes in UTF-8.
    return EncodableList{inner, EncodableList{EncodableList{}}, EncodableMap{}, QStringLiteral("ñü€😀")};
}

void TestCodec::roundTrip_data() {
    QTest::addColumn<Encodable>("value");
    QTest::newRow("null") << Encodable();
    QTest::newRow("false") << Encodable(false);
    QTest::newRow("true") << Encodable(true);
    QTest::newRow("int0") << Encodable(qint64(0));
    QTest::newRow("intMin") << Encodable(std::numeric_limits<qint64>::min());
    QTest::newRow("intMax") << Encodable(std::numeric_limits<qint64>::max());
    QTest::newRow("double") << Encodable(-1.5e300);
    QTest::newRow("negZero") << Encodable(-0.0);
    // NaN differs from itself under plain double comparison, so this row passes only if
    // Encodable's equality treats two NaN values as equal.
    QTest::newRow("nan") << Encodable(std::nan(""));
    QTest::newRow("inf") << Encodable(std::numeric_limits<double>::infinity());
    QTest::newRow("emptyString") << Encodable(QString());
    // QStringLiteral takes its length from the literal, so the zero character stays inside the
    // text and does not end it.
    QTest::newRow("unicode") << Encodable(QStringLiteral("a\0b ñ 😀"));
    QTest::newRow("leadingFeff") << Encodable(QString(QChar(0xFEFF)) + QStringLiteral("abc"));
    QTest::newRow("emptyBytes") << Encodable(QByteArray());
    // 300 no longer fits one length byte: it is written as 0xAC 0x02, that is 44 + 2 * 128.
    QTest::newRow("bytes") << Encodable(QByteArray(300, '\x80'));
    QTest::newRow("longString") << Encodable(QString(200000, QLatin1Char('x')));
    QTest::newRow("nested") << nested();
}

void TestCodec::roundTrip() {
    QFETCH(Encodable, value);
    DecodeResult r = decode(encode(value));
    // Must come before the value is dereferenced, and prints the decoder's message when a row
    // fails.
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(*r.value == value);
    QCOMPARE(r.value->kind(), value.kind());
}

void TestCodec::stringsAreWrittenAsUtf8_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QStringLiteral("entrada 06:01");
    // 0x7f and 0x80 lie on either side of the point where UTF-8 goes from one byte to two.
    QTest::newRow("last one-byte, first two-byte") << QString::fromUtf16(u"\u007f\u0080");
    QTest::newRow("latin-1 name") << QStringLiteral("José Ángel Treviño");
    QTest::newRow("non-ascii first") << QStringLiteral("Ñandú");
    QTest::newRow("last two-byte, first three-byte") << QString::fromUtf16(u"\u07ff\u0800");
    QTest::newRow("leading feff") << QString::fromUtf16(u"\ufeffabc");
    QTest::newRow("noncharacters") << QString::fromUtf16(u"\ufffe\uffff");
    QTest::newRow("surrogate pair") << QStringLiteral("a😀b");
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + QStringLiteral("x");
    QTest::newRow("lone low surrogate") << QStringLiteral("x") + QString(QChar(0xDC00));
    // 100 characters become 200 bytes, so the length is 0xC8 0x01. Writing the character count
    // would give the single byte 0x64.
    QTest::newRow("its length a byte longer") << QString(100, QChar(0xE9));
    QTest::newRow("long, mixed") << QString(150, QChar(0xE9)) + QString(150, QLatin1Char('e'));
}

// A string goes out as its UTF-8 form, with its length in bytes (not in characters): the form
// QString::toUtf8 gives, lone surrogates included.
void TestCodec::stringsAreWrittenAsUtf8() {
    QFETCH(QString, text);
    const QByteArray utf8 = text.toUtf8();
    QByteArray expected(1, '\x05');
    // The length goes out seven bits at a time, lowest first, with 0x80 set while more follow. 200
    // gives 0xC8, then 1. The test for the end comes after the append, so a length of zero still
    // takes one byte.
    for (quint64 n = quint64(utf8.size());; n >>= 7) {
        expected.append(char((n & 0x7f) | (n >= 0x80 ? 0x80 : 0)));
        if (n < 0x80) break;
    }
    expected += utf8;
    // Existing content shows that the writer appends to the buffer and leaves earlier bytes alone.
    QByteArray written("prefix");
    WireWriter(written).writeString(text);
    QCOMPARE(written, "prefix" + expected);
}

// Short texts that repeat share a string through a cache of limited size: many texts of one
// length, differing in one character, each read back as itself however they collide there.
void TestCodec::repeatedTextsKeepTheirOwnCharacters() {
    EncodableList texts;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 5000; ++i)
            texts.append(QStringLiteral("empleado-%1-fecha").arg(i, 4, 10, QLatin1Char('0')));
    // The same number of characters but not of bytes: six against five in UTF-8. Neither may be
    // returned for the other.
    texts.append(QStringLiteral("Jesús"));
    texts.append(QStringLiteral("Jesus"));
    texts.append(QStringLiteral("Jesús"));
    const DecodeResult r = decode(encode(texts));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(*r.value == Encodable(texts));
}

void TestCodec::intAndDoubleStayDistinct() {
    // The same number as integer and as double must keep its kind, and the two decoded values must
    // not compare equal.
    DecodeResult i = decode(encode(Encodable(qint64(3))));
    DecodeResult d = decode(encode(Encodable(3.0)));
    QCOMPARE(i.value->kind(), Encodable::Kind::Int);
    QCOMPARE(d.value->kind(), Encodable::Kind::Double);
    QVERIFY(!(*i.value == *d.value));
    // Map order is kept, not sorted.
    Encodable m = makeMap({{"b", 1}, {"a", 2}});
    QCOMPARE(decode(encode(m)).value->toMap().first().first.toString(), QStringLiteral("b"));
}

void TestCodec::badInput_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unknownTag") << QByteArray("\x09", 1);
    // An integer needs eight bytes after its tag, and only two are there.
    QTest::newRow("truncatedInt") << QByteArray("\x03\x01\x02", 3);
    QTest::newRow("truncatedDouble") << QByteArray("\x04\x01\x02\x03\x04\x05\x06\x07", 8);
    // Declares five bytes but has three. The literal is split because "\x05abc" would be read as
    // one long hex escape.
    QTest::newRow("stringPastEnd") << QByteArray("\x05\x05" "abc", 5);
    // Nine length bytes give 2^63 - 1, so adding it to a read position would overflow a signed
    // 64-bit number.
    QTest::newRow("hugeStringLength") << QByteArray("\x05\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10);
    // Ten length bytes give 2^64 - 1, which would turn into -1 if stored in a signed size.
    QTest::newRow("lengthOverflow") << QByteArray("\x06\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11);
    QTest::newRow("unterminatedLength") << QByteArray("\x06\x80\x80", 3);
    // Announces 4294967295 elements with one byte left, so the count must not be used to reserve
    // memory unchecked.
    QTest::newRow("hugeListCount") << QByteArray("\x07\xff\xff\xff\xff\x0f\x00", 7);
    QTest::newRow("hugeMapCount") << QByteArray("\x08\x80\x80\x80\x80\x80\x80\x80\x80\x01", 10);
    QTest::newRow("listShort") << QByteArray("\x07\x03\x00\x00", 4);
    QTest::newRow("mapMissingValue") << QByteArray("\x08\x01\x00\x00\x05", 5);
    // 0xC3 opens a two-byte character, but 0x28 cannot continue one.
    QTest::newRow("invalidUtf8") << QByteArray("\x05\x02\xc3\x28", 4);
    QTest::newRow("loneSurrogateUtf8") << QByteArray("\x05\x03\xed\xa0\x80", 5);
    // The first byte is already a complete null, so decoding must also insist that the whole input
    // is used up.
    QTest::newRow("trailingBytes") << QByteArray("\x00\x00", 2);
    QByteArray truncatedNested = encode(nested());
    // The cut falls in the last character of the closing string, so the error turns up only after
    // much valid data.
    truncatedNested.chop(1);
    QTest::newRow("truncatedNested") << truncatedNested;
}

void TestCodec::badInput() {
    QFETCH(QByteArray, bytes);
    DecodeResult r = decode(bytes);
    QVERIFY(!r.ok());
    QVERIFY(!r.error.isEmpty());
}

void TestCodec::depthCap() {
    // Wraps a null in the given number of lists: deep(2) is a list holding a list holding null.
    auto deep = [](int levels) {
        Encodable v;
        for (int i = 0; i < levels; ++i) v = EncodableList{v};
        return v;
    };
    // The two calls pin the limit exactly: kMaxDepth lists are accepted and one more is refused.
    QVERIFY(decode(encode(deep(kMaxDepth))).ok());
    QVERIFY(!decode(encode(deep(kMaxDepth + 1))).ok());
    // A million nested list headers must be refused, not recursed into.
    QByteArray bomb;
    // Each pair of bytes is a list with one element. With the closing null the input is well
    // formed, so its depth is the only reason to refuse it.
    for (int i = 0; i < 1000000; ++i) bomb.append("\x07\x01", 2);
    bomb.append('\x00');
    QVERIFY(!decode(bomb).ok());
}

void TestCodec::envelopes() {
    auto call = decodeMethodCall(encodeMethodCall({"get", makeMap({{"path", "a/b"}})}));
    QVERIFY(call);
    QCOMPARE(call->method, QStringLiteral("get"));
    QCOMPARE(call->arguments.value("path").toString(), QStringLiteral("a/b"));

    Reply ok = decodeReply(encodeSuccessReply(EncodableList{1, 2}));
    QVERIFY(ok.ok);
    QCOMPARE(ok.result.toList().size(), 2);

    Reply err = decodeReply(encodeErrorReply({"not-found", "missing", Encodable(5)}));
    QVERIFY(!err.ok);
    QCOMPARE(err.error.code, QStringLiteral("not-found"));
    QCOMPARE(err.error.message, QStringLiteral("missing"));
    QCOMPARE(err.error.details.toInt(), 5);

    QString why;
    // The list decodes, but 1 is no method name. The second argument receives the reason and may
    // be left out, as in the call below.
    QVERIFY(!decodeMethodCall(encode(EncodableList{1, 2}), &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!decodeMethodCall(QByteArray("\x07\x02\x05", 3)));
}

void TestCodec::repliesThatAreNotReplies() {
    // Empty bytes are the messenger's answer for a channel without a handler, so they get a code
    // of their own and do not count as damaged data.
    QCOMPARE(decodeReply(QByteArray()).error.code, QStringLiteral("no-handler"));
    QCOMPARE(decodeReply(QByteArray("\x07", 1)).error.code, QStringLiteral("decode-error"));
    // Two elements would fit a success, but a success starts with 0 and not with 2.
    QCOMPARE(decodeReply(encode(EncodableList{2, 1})).error.code, QStringLiteral("decode-error"));
    // Four elements as in an error reply, but the code is the number 5 where a string belongs.
    QCOMPARE(decodeReply(encode(EncodableList{1, 5, "m", Encodable()})).error.code,
             QStringLiteral("decode-error"));
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
