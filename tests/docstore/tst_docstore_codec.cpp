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
