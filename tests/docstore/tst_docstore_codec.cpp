// The stored binary form: every kind survives, and damaged bytes are refused without crashing.
#include <QRandomGenerator>
#include <QtTest>
#include <limits>

#include "codec.h"
#include "docstore/client.h"

using namespace docstore;

Q_DECLARE_METATYPE(docstore::Value)

namespace {

Map sample() {
    return Map{
        {"entero", qint64(5)},
        {"real", 5.0},
        {"min", std::numeric_limits<qint64>::min()},
        {"max", std::numeric_limits<qint64>::max()},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"negcero", -0.0},
        {"texto", QStringLiteral("Año ñandú \U0001F600")},
        {"vacio", QString()},
        {"si", true},
        {"no", false},
        {"nulo", Value()},
        {"cuando", Timestamp{-1234567}},
        {"bytes", QByteArray("a\0b\xff", 4)},
        {"lista", List{1, 2.5, "x", List{}, Map{}}},
        {"mapa", Map{{"z", 1}, {"a", Map{{"m", List{Value(), true}}}}}},
    };
}

}  // namespace

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsKindsAndOrder() {
        const Map in = sample();
        const std::optional<Map> out = codec::decode(codec::encode(in));
        QVERIFY(out);
        QCOMPARE(out->keys(), in.keys());
        QVERIFY(*out == in);
        QCOMPARE(out->value("entero").type(), Value::Type::Int);
        QCOMPARE(out->value("real").type(), Value::Type::Double);
        QVERIFY(std::signbit(out->value("negcero").toDouble()));
        QCOMPARE(out->value("mapa").toMap().keys(), QStringList({"z", "a"}));
        QCOMPARE(out->value("bytes").toBytes(), QByteArray("a\0b\xff", 4));
    }

    void sentinelsAreNeverEncoded_data() {
        QTest::addColumn<Value>("value");
        QTest::newRow("server timestamp") << Value::serverTimestamp();
        QTest::newRow("delete field") << Value::deleteField();
        QTest::newRow("nested") << Value(List{Map{{"x", Value::serverTimestamp()}}});
    }
    void sentinelsAreNeverEncoded() {
        QFETCH(Value, value);
        QVERIFY_THROWS_EXCEPTION(Error, codec::encode(Map{{"k", value}}));
    }

    // Every proper prefix is refused: lengths and counts are checked against what remains.
    void truncatedInputIsRefused() {
        const QByteArray bytes = codec::encode(sample());
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY2(!codec::decode(QByteArrayView(bytes).first(n)),
                     qPrintable(QString::number(n)));
        QVERIFY(!codec::decode(bytes + QByteArray(1, '\0')));
    }

    // The values under some keys, read past the others (nested ones too), are those decode()
    // gives; a cut or lengthened input is refused.
    void topLevelValuesPassOverTheRest() {
        const Map m = sample();
        const QByteArray bytes = codec::encode(m);
        const QList<QByteArray> keys{"cuando", "texto", "falta", "mapa", "nulo"};
        const auto values = codec::topLevelValues(bytes, keys);
        QVERIFY(values);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const Value* want = m.find(QString::fromUtf8(keys[i]));
            QCOMPARE(values->at(i).has_value(), want != nullptr);
            if (want) QVERIFY(identical(*values->at(i), *want));
        }
        for (qsizetype n = 0; n < bytes.size(); ++n)
            QVERIFY2(!codec::topLevelValues(QByteArrayView(bytes).first(n), keys),
                     qPrintable(QString::number(n)));
        QVERIFY(!codec::topLevelValues(bytes + QByteArray(1, '\0'), keys));
    }

    void hostileInputIsRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("wrong format") << QByteArray("\x02\x00", 2);
        QTest::newRow("huge map count")
            << QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10);
        QTest::newRow("huge string") << QByteArray("\x01\x01\x01k\x05\xff\xff\xff\xff\x0f", 10);
        QTest::newRow("huge list") << QByteArray("\x01\x01\x01k\x08\xff\xff\xff\xff\x0f", 10);
        QTest::newRow("varint overflow")
            << QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 11);
        QTest::newRow("unknown tag") << QByteArray("\x01\x01\x01k\x0e", 5);
        QTest::newRow("duplicate key") << QByteArray("\x01\x02\x01k\x00\x01k\x00", 8);
        // A large map is checked another way than a small one; a repeat at its end is refused.
        QByteArray large("\x01\x28", 2);  // 40 entries
        for (int i = 0; i < 39; ++i)
            large += char(3) + QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1() +
                     char(0);
        large += QByteArray("\x03k07\x00", 5);
        QTest::newRow("duplicate key, large map") << large;
        // Texts and keys that are not UTF-8 as the encoder writes it.
        QTest::newRow("text: stray continuation byte")
            << QByteArray("\x01\x01\x01k\x05\x01\x80", 7);
        QTest::newRow("text: overlong slash") << QByteArray("\x01\x01\x01k\x05\x02\xc0\xaf", 8);
        QTest::newRow("text: surrogate") << QByteArray("\x01\x01\x01k\x05\x03\xed\xa0\x80", 9);
        QTest::newRow("text: past U+10FFFF")
            << QByteArray("\x01\x01\x01k\x05\x04\xf4\x90\x80\x80", 10);
        QTest::newRow("text: cut sequence") << QByteArray("\x01\x01\x01k\x05\x02\xe2\x82", 8);
        QByteArray longText("\x01\x01\x01k\x05\x64", 6);  // 100 bytes: past the text cache
        longText += QByteArray(99, 'a') + "\xff";
        QTest::newRow("long text: invalid byte") << longText;
        QTest::newRow("key: invalid byte") << QByteArray("\x01\x01\x01\xff\x00", 5);
        // Two different invalid keys would both decode to U+FFFD: one document, one key twice.
        QTest::newRow("keys that decode alike")
            << QByteArray("\x01\x02\x01\xfe\x00\x01\xff\x00", 8);
        QByteArray deep("\x01\x01\x01k", 4);
        for (int i = 0; i < 5000; ++i) deep += QByteArray("\x08\x01", 2);
        deep += QByteArray(1, '\0');
        QTest::newRow("nesting too deep") << deep;
    }
    void hostileInputIsRefused() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!codec::decode(bytes));
    }

    // Texts of every UTF-8 length survive, and the keys of a large map keep their order.
    void validTextsAndLargeMapsRoundTrip() {
        Map m{{"t", QStringLiteral("a\u00e9\u20ac\U0001F600\uFFFD")},
              {QStringLiteral("\u00f1"), 1}};
        for (int i = 0; i < 3000; ++i) m.insert(QStringLiteral("k%1").arg(2999 - i), i);
        const std::optional<Map> out = codec::decode(codec::encode(m));
        QVERIFY(out);
        QVERIFY(*out == m);
        QCOMPARE(out->keys(), m.keys());
    }

    // Documents decoded one after another share what the decoder kept of the one before (keys
    // by position, short texts): each still reads as its own bytes say, and a repeated key is
    // refused however the documents before it looked.
    void documentsInARowEachReadAsTheirOwn_data() {
        QTest::addColumn<QList<QByteArray>>("docs");
        QTest::addColumn<QList<bool>>("valid");
        // Maps of one top-level key "a"/"b"/... to null, in the encoder's form.
        auto doc = [](std::initializer_list<const char*> keys) {
            QByteArray b("\x01", 1);
            b += char(keys.size());
            for (const char* k : keys) b += char(qstrlen(k)) + QByteArray(k) + char(0);
            return b;
        };
        QTest::newRow("a key differs in its place, same length")
            << QList<QByteArray>{doc({"numero", "nombre", "tipo"}), doc({"numero", "nombra", "tipo"}),
                                 doc({"numero", "nombre", "tipo"})}
            << QList<bool>{true, true, true};
        QTest::newRow("fewer, then more keys")
            << QList<QByteArray>{doc({"a", "b", "c", "d"}), doc({"a", "b"}), doc({"a", "b", "c", "e", "f"})}
            << QList<bool>{true, true, true};
        QTest::newRow("keys moved to other places")
            << QList<QByteArray>{doc({"a", "b", "c"}), doc({"c", "a", "b"}), doc({"b", "c", "a"})}
            << QList<bool>{true, true, true};
        // The kept keys must never come to hold one key twice: after these, a document whose
        // keys all agree with them would pass unchecked.
        QTest::newRow("a repeat met after a changed first key")
            << QList<QByteArray>{doc({"q", "z"}), doc({"z", "z"}), doc({"z", "z"})}
            << QList<bool>{true, false, false};
        QTest::newRow("a repeat among agreeing keys")
            << QList<QByteArray>{doc({"a", "b", "c"}), doc({"a", "b", "a"}), doc({"a", "b", "b"}),
                                 doc({"a", "b", "c"})}
            << QList<bool>{true, false, false, true};
    }
    void documentsInARowEachReadAsTheirOwn() {
        QFETCH(QList<QByteArray>, docs);
        QFETCH(QList<bool>, valid);
        for (int round = 0; round < 2; ++round) {
            for (qsizetype i = 0; i < docs.size(); ++i) {
                const std::optional<Map> m = codec::decode(docs[i]);
                QCOMPARE(m.has_value(), valid[i]);
                if (!m) continue;
                // The keys as the bytes spell them, in order.
                QStringList want;
                const QByteArray& b = docs[i];
                for (qsizetype at = 3; at < b.size(); at += 2 + quint8(b[at - 1]))
                    want << QString::fromUtf8(b.mid(at, quint8(b[at - 1])));
                QCOMPARE(m->keys(), want);
            }
        }
    }

    // Texts decode to what they say whichever path takes them: all ASCII, or with a character
    // of more bytes before, across or after an 8-byte word, short enough for the text cache
    // or not. Each is read between others that would take the same place in a cache.
    void textsReadAsStored_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii, one word") << QStringLiteral("entrada1");
        QTest::newRow("ascii, word and tail") << QStringLiteral("2025-03-10T");
        QTest::newRow("accent in the first word") << QStringLiteral("Jos\u00e9 \u00c1ngel");
        QTest::newRow("accent across words") << QStringLiteral("Garc\u00eda L\u00f3pez");
        QTest::newRow("accent in the tail") << QStringLiteral("Villarreal Trevi\u00f1o");
        QTest::newRow("four-byte character") << QStringLiteral("foto \U0001F600 7");
        QTest::newRow("long, past the cache") << QString(70, QLatin1Char('x')) + QStringLiteral("\u00f1");
        QTest::newRow("long ascii") << QString(90, QLatin1Char('y'));
    }
    void textsReadAsStored() {
        QFETCH(QString, text);
        // Texts of every length up to the case's and beyond, so the case's text takes a place
        // held before by a longer or shorter one.
        QList<QByteArray> others;
        for (int i = 0; i < 6000; ++i)
            others << codec::encode(Map{{"t", QStringLiteral("%1").arg(i).repeated(1 + i % 9)}});
        const QByteArray mine = codec::encode(Map{{"t", text}, {"u", text.left(text.size() - 1)}});
        for (int round = 0; round < 3; ++round) {
            for (qsizetype i = 0; i < others.size(); ++i) {
                const std::optional<Map> m = codec::decode(others[i]);
                QVERIFY(m);
                QCOMPARE(m->value("t").toString(),
                         QStringLiteral("%1").arg(i).repeated(1 + int(i) % 9));
            }
            const std::optional<Map> m = codec::decode(mine);
            QVERIFY(m);
            QCOMPARE(m->value("t").toString(), text);
            QCOMPARE(m->value("u").toString(), text.left(text.size() - 1));
        }
        // The same text with one byte made invalid, in each place, is refused.
        const QByteArray utf8 = text.toUtf8();
        for (qsizetype at = 0; at < utf8.size(); ++at) {
            QByteArray bad = utf8;
            bad[at] = char(0xff);
            QVERIFY2(!codec::decode(codec::encode(Map{{"t", QString()}}).chopped(2) +
                                    char(5) + char(bad.size()) + bad),
                     qPrintable(QString::number(at)));
        }
    }

    // A map finds, replaces and removes keys the same way whether or not it is large enough
    // to keep an index of them, also as it crosses that size either way.
    void mapKeepsOrderAtEverySize_data() {
        QTest::addColumn<int>("keys");
        for (int n : {5, 16, 17, 40, 5000}) QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void mapKeepsOrderAtEverySize() {
        QFETCH(int, keys);
        Map m;
        QStringList order;
        QHash<QString, int> expected;
        auto put = [&](const QString& k, int v) {
            if (!expected.contains(k)) order << k;
            expected[k] = v;
            m.insert(k, v);
        };
        for (int i = 0; i < keys; ++i) put(QStringLiteral("c%1").arg((i * 7919) % keys), i);
        for (int i = 0; i < keys; i += 3) put(QStringLiteral("c%1").arg(i), -i);  // replaced
        for (int i = 1; i < keys; i += 2) {  // every odd key removed, small maps shrink past it
            const QString k = QStringLiteral("c%1").arg(i);
            QVERIFY(m.remove(k));
            order.removeOne(k);
            expected.remove(k);
        }
        QVERIFY(!m.remove(QStringLiteral("c1")));
        put(QStringLiteral("nuevo"), 1);
        Map copy = m;
        copy.insert(QStringLiteral("solo en la copia"), 2);
        QCOMPARE(m.keys(), order);
        QCOMPARE(m.size(), qsizetype(order.size()));
        for (const QString& k : order) QCOMPARE(m.value(k), Value(expected[k]));
        QVERIFY(!m.contains(QStringLiteral("solo en la copia")));
        QVERIFY(copy.contains(QStringLiteral("solo en la copia")));
        for (int i = 0; i < keys; ++i) m.appendUnique(QStringLiteral("d%1").arg(i), i);
        QCOMPARE(m.value(QStringLiteral("d%1").arg(keys - 1)), Value(keys - 1));
        QCOMPARE(m.value(QStringLiteral("nuevo")), Value(1));
    }

    // Random damage either decodes to some map or is refused; it never crashes.
    void flippedBytesNeverCrash() {
        const QByteArray good = codec::encode(sample());
        QRandomGenerator rng(42);
        int refused = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray bad = good;
            const int flips = 1 + int(rng.bounded(4));
            for (int i = 0; i < flips; ++i)
                bad[rng.bounded(int(bad.size()))] = char(rng.bounded(256));
            if (!codec::decode(bad)) ++refused;
        }
        QVERIFY(refused > 0);
    }
};

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_docstore_codec.moc"
