// The same random operation sequences applied to the embedded store and to the server store:
// every outcome, every delivery of a query watch and of a document watch, and the final
// state are the same on both (server timestamps, which each backend takes from its own clock,
// compared as "a time of now").
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

#include "docstore/local_client.h"
#include "pg_test.h"
#include "pgstore/server_client.h"
#include "test_util.h"

using namespace docstore;
using namespace docstore::test;

namespace {

// Times after 2001 were set by a clock: the same "now" for both backends.
Value normalized(const Value& v) {
    switch (v.type()) {
        case Value::Type::Timestamp:
            // The generator's own timestamps are 0, -5 and 100 microseconds, far below the limit,
            // so they are still compared exactly.
            return v.toTimestamp().micros > 1000000000000000LL ? Value("<now>") : v;
        case Value::Type::List: {
            List out;
            for (const Value& e : v.toList()) out.append(normalized(e));
            return out;
        }
        // A server timestamp may sit inside a map, as in {"when": now}, so containers are rebuilt
        // value by value.
        case Value::Type::Map: {
            Map out;
            for (const auto& [k, e] : v.toMap()) out.insert(k, normalized(e));
            return out;
        }
        default:
            return v;
    }
}

// Keeps the order of the documents, so the same documents sorted differently count as a
// difference.
QString describe(const QuerySnapshot& s) {
    QString out;
    for (const DocumentSnapshot& d : s.docs)
        out += d.id + '=' + normalized(Value(d.data)).debugString() + "; ";
    return out;
}
// A missing document reads differently from one that exists with no fields.
QString describe(const DocumentSnapshot& d) {
    return d.exists ? d.path + '=' + normalized(Value(d.data)).debugString() : d.path + " (none)";
}

// Source of the random choices in a run, all drawn from one generator. Adding, removing or moving
// a draw changes what a given seed produces from there on.
class Random {
public:
    explicit Random(quint32 seed) : rng_(seed) {}
    int below(int n) { return int(rng_.bounded(n)); }

    Value scalar() {
        // Values on which two stores could easily disagree. 2^53 + 1 has no exact double, so
        // comparing integers through doubles would make it equal to 2^53; 7 and 7.0, or 0, 0.0 and
        // -0.0, differ in type or sign only. U+1F600 sorts before U+FF5E by UTF-16 units but after
        // it by UTF-8 bytes. The byte arrays and one string hold zeros that a C string would cut
        // off.
        static const QList<Value> pool = {
            Value(), Value(true), Value(false), Value(0), Value(-3), Value(7),
            Value(qint64(1) << 53), Value((qint64(1) << 53) + 1), Value(std::numeric_limits<qint64>::min()),
            Value(std::numeric_limits<qint64>::max()), Value(0.0), Value(-0.0), Value(0.5), Value(7.0),
            Value(double(qint64(1) << 53)), Value(9007199254740993.0), Value(1e300), Value(-1e-300),
            Value(std::numeric_limits<double>::infinity()),
            Value(-std::numeric_limits<double>::infinity()), Value(""), Value("a"), Value("B"),
            Value("\u00e1"), Value("\U0001F600"), Value(QString(QChar(0)) + "z"), Value("\uff5e"),
            Value(QByteArray()), Value(QByteArray("\0", 1)), Value(QByteArray("\xff\x01", 2)),
            Value(Timestamp{0}), Value(Timestamp{-5}), Value(Timestamp{100}),
        };
        return pool[below(int(pool.size()))];
    }
    Value value(bool allowSentinels) {
        const int k = below(10);
        if (k == 0) return List{scalar(), scalar()};
        if (k == 1) return Map{{"y", scalar()}, {"x", scalar()}};
        if (k == 2 && allowSentinels) return Value::serverTimestamp();
        if (k == 3 && allowSentinels) return Map{{"when", Value::serverTimestamp()}};
        return scalar();
    }
    // Draws up to three fields from a, b and c, so empty data occurs and successive writes touch
    // the same fields. With deletes, about one field in five is a deletion.
    Map data(bool deletes) {
        Map m;
        const int n = below(4);
        for (int i = 0; i < n; ++i) {
            const QString field = QString(QChar('a' + below(3)));
            m.insert(field, deletes && below(5) == 0 ? Value::deleteField() : value(true));
        }
        return m;
    }
    // Only five document ids, so writes meet both existing and absent documents. A Set never
    // carries a field deletion at its top level, and a Remove carries no data.
    Write write(const QString& col) {
        const auto kind = Write::Kind(below(4));
        const QString path = col + QStringLiteral("/d%1").arg(below(5));
        return Write{kind, path,
                     kind == Write::Kind::Remove ? Map() : data(kind != Write::Kind::Set)};
    }
    Query query(const QString& col) {
        // One query in three gets a limit of 1 to 3; the others pass 0, like the closing read of
        // the whole collection.
        Query q{col, {}, below(3) == 0 ? 1 + below(3) : 0};
        const int n = below(3);
        // Filters use the same three field names and the same scalars as the writes, so that they
        // have a chance to match. Whatever combination comes out is kept, since errors are
        // compared too.
        for (int i = 0; i < n; ++i)
            q = q.where(QString(QChar('a' + below(3))), Op(below(5)), scalar());
        return q;
    }

private:
    QRandomGenerator rng_;
};

}  // namespace

class TestDifferential : public QObject {
    Q_OBJECT
private slots:
    void sameOnBothBackends() {
        const QHash<QString, QString> env = pgtest::readEnv(pgtest::sharedClusterDir());
        // Empty when the cluster's settings file could not be opened; stops before connecting with
        // blank options.
        QVERIFY(!env.isEmpty());
        // Declared before the store and the clients, so it is destroyed after them and the folder
        // outlives the open store.
        QTemporaryDir dir;
        StoreOptions so;
        so.pollIntervalMs = 20;
        std::unique_ptr<Store> store = Store::open(dir.filePath("d.store"), so);
        LocalClient embedded(*store);
        pgstore::ServerClient server(pgtest::optionsFrom(env));
        // Index 0 is the embedded store and 1 the server in the arrays below; the embedded result
        // is the expected side of the comparisons.
        Client* backends[2] = {&embedded, &server};

        // Unset, unreadable, zero or negative values all give 2000.
        const int sequences = qEnvironmentVariableIntValue("VELKARO_DIFF_SEQUENCES") > 0
                                  ? qEnvironmentVariableIntValue("VELKARO_DIFF_SEQUENCES")
                                  : 2000;
        const quint32 seed = qEnvironmentVariableIsSet("VELKARO_DIFF_SEED")
                                 ? quint32(qEnvironmentVariable("VELKARO_DIFF_SEED").toUInt())
                                 : QRandomGenerator::global()->generate();
        // Logged so that a failing run can be repeated through VELKARO_DIFF_SEED.
        qInfo("seed %u, %d sequences", seed, sequences);
        Random r(seed);
        // Collections of this run alone, whatever ran before on the server.
        const QString run =
            QString::number(seed, 16) + '-' + QString::number(QDateTime::currentMSecsSinceEpoch());
        int operations = 0, deliveries = 0;
        for (int s = 0; s < sequences; ++s) {
            // A failed check in this function returns at once; this stops the run after a failure
            // recorded inside a called function, hence s - 1.
            if (QTest::currentTestFailed()) {
                qInfo("sequence %d failed", s - 1);
                return;
            }
            const QString col = QStringLiteral("empresas/diff%1-%2/docs").arg(run).arg(s);
            const Query q = r.query(col);
            const QString watched = col + QStringLiteral("/d%1").arg(r.below(5));
            // New recorders for each sequence, so the counts compared at its end start from zero.
            Recorder<QuerySnapshot> qw[2];
            Recorder<DocumentSnapshot> dw[2];
            for (int b = 0; b < 2; ++b) {
                qw[b].sub = backends[b]->watchQuery(q, qw[b].onValue(), qw[b].onError());
                dw[b].sub = backends[b]->watchDocument(watched, dw[b].onValue(), dw[b].onError());
            }
            // Both watches start from the same state: a first delivery read after the first
            // write would fold it in, on one backend and not the other.
            const auto primeras = [&qw, &dw] {
                // An error counts as a first delivery, since a query may be refused instead of
                // answered.
                for (int b = 0; b < 2; ++b)
                    if (qw[b].values.size() + qw[b].errors.size() < 1 ||
                        dw[b].values.size() + dw[b].errors.size() < 1)
                        return false;
                return true;
            };
            // Deliveries arrive through the event loop, so it has to run while waiting. After ten
            // seconds the check below reports the failure.
            for (QDeadlineTimer limite(10000); !primeras() && !limite.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QVERIFY2(primeras(), "a watch gave no first delivery");
            const int ops = 3 + r.below(6);
            for (int i = 0; i < ops; ++i) {
                // At least one write, and each further one with a chance of one in three, so about
                // two batches in three hold a single write.
                QList<Write> batch{r.write(col)};
                while (r.below(3) == 0) batch.append(r.write(col));
                // Printed before the batch is applied, so the last batch in the log is the one
                // that failed.
                if (qEnvironmentVariableIsSet("VELKARO_DIFF_TRACE"))
                    for (const Write& w : batch)
                        qInfo("%d %s %s", int(w.kind), qPrintable(w.documentPath),
                              qPrintable(Value(w.data).debugString()));
                Result<bool> out[2];
                for (int b = 0; b < 2; ++b) {
                    // A lone Set goes through the clients' single-write call and everything else
                    // through commit, so both ways of writing are exercised.
                    if (batch.size() == 1 && batch[0].kind == Write::Kind::Set)
                        out[b] = test::set(*backends[b], batch[0].documentPath, batch[0].data);
                    else
                        out[b] = test::commit(*backends[b], batch);
                }
                // Two writes that never ended would both lack an error and pass the next
                // comparison.
                QVERIFY2(out[0].done() && out[1].done(), "a write did not end");
                QCOMPARE(out[1].error.has_value(), out[0].error.has_value());
                // Only the codes have to agree; the wording of an error may differ between
                // backends.
                if (out[0].error) QCOMPARE(out[1].code(), out[0].code());
                ++operations;
            }
            // A read after the writes: every delivery for them has been posted before it.
            const Result<QuerySnapshot> end[2] = {test::query(embedded, Query{col, {}, 0}),
                                                  test::query(server, Query{col, {}, 0})};
            QCoreApplication::processEvents();
            QVERIFY(end[0].value && end[1].value);
            // Reads the collection without filter or limit, so it shows differences in documents
            // that the watched query leaves out.
            QCOMPARE(describe(*end[1].value), describe(*end[0].value));
            // Waits for the slower side. The sum would accept one value against one error, so the
            // errors are compared on their own below; together they make the value counts equal,
            // and index k valid on both sides.
            QTRY_COMPARE(qw[1].values.size() + qw[1].errors.size(),
                         qw[0].values.size() + qw[0].errors.size());
            QTRY_COMPARE(dw[1].values.size(), dw[0].values.size());
            QCOMPARE(qw[1].errors.size(), qw[0].errors.size());
            // Compared one by one, so a differing intermediate state fails even when the final
            // state agrees.
            for (qsizetype k = 0; k < qw[0].values.size(); ++k)
                QCOMPARE(describe(qw[1].values[k]), describe(qw[0].values[k]));
            for (qsizetype k = 0; k < dw[0].values.size(); ++k)
                QCOMPARE(describe(dw[1].values[k]), describe(dw[0].values[k]));
            // Counting one side is enough, as both have just been found equal.
            deliveries += int(qw[0].values.size() + dw[0].values.size());
        }
        qInfo("%d operations, %d deliveries compared", operations, deliveries);
    }
};

// Needs an application object for the event loop, but no display.
QTEST_GUILESS_MAIN(TestDifferential)
#include "tst_pgstore_differential.moc"
