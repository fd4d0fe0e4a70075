// The merge of punch batches: the same order as a stable sort of all of them by time, however
// the result is cut into ranges.
#include <QtTest>
#include <algorithm>

#include "orden_registros.h"
#include "principal.h"

namespace {

// Batches of the given sizes; the key of record n (counted over all batches) is key(n). Each
// batch is in key order, as a batch is handed over.
QList<Lote> lotes(const QList<int>& tamanos, const std::function<qint64(int)>& clave) {
    // Batches are numbered by b, but n runs on across them, so the second batch goes on where the
    // first stopped. With sizes 3 and 5, batch 1 gets keys 3 to 7.
    QList<Lote> out;
    int n = 0;
    for (int b = 0; b < tamanos.size(); ++b) {
        QList<std::pair<qint64, QString>> filas;
        for (int j = 0; j < tamanos[b]; ++j, ++n)
            filas.append({clave(n), QStringLiteral("%1-%2").arg(b).arg(j)});
        // The sort must be stable: records with equal keys keep their rising j, and the ids then
        // show whether the merge kept that order. With sizes 3 and 5 and keys n % 7, batch 1 has
        // keys 3, 4, 5, 6, 0 and becomes 1-4, 1-0, 1-1, 1-2, 1-3.
        std::stable_sort(filas.begin(), filas.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        // The two lists run in parallel: claves[j] is the key of registros[j]. The record itself
        // gets an id and no time.
        Lote l;
        for (const auto& [k, id] : filas) {
            Registro r;
            r.id = id;
            l.registros.append(r);
            l.claves.append(k);
        }
        out.append(l);
    }
    return out;
}

}  // namespace

// Checks ordenarLotes against a plain reference. Generated batches are joined in batch order and
// sorted stably by key, and the resulting ids must equal those of the merge. The data function
// crosses batch sizes, key patterns and range counts, so ties, empty batches and surplus ranges
// meet each other.
class TstOrdenRegistros : public QObject {
    Q_OBJECT
private slots:
    void igualQueUnOrdenEstable_data() {
        QTest::addColumn<QList<int>>("tamanos");
        QTest::addColumn<int>("forma");
        QTest::addColumn<int>("rangos");
        const struct {
            const char* nombre;
            QList<int> tamanos;
        } lotesDe[] = {
            {"no batches", {}},
            {"one batch", {300}},
            {"batches of a read", {1024, 1024, 452}},
            {"empty batches among others", {0, 17, 0, 250, 1, 0, 90}},
            {"many small batches", {3, 5, 1, 7, 2, 9, 4, 6, 8, 1, 3, 5, 2, 7, 1, 30}},
        };
        // The position here is the value of forma, so the names must stay in the order of the
        // claves array in the test.
        const char* formas[] = {"seven times",          "one time",   "mostly the first time",
                                "mostly the last time", "two halves", "spread"};
        for (const auto& l : lotesDe)
            for (int f = 0; f < 6; ++f)
                for (int rangos : {1, 2, 3, 7, 64})
                    QTest::addRow("%s, %s, %d ranges", l.nombre, formas[f], rangos)
                        << l.tamanos << f << rangos;
    }
    void igualQueUnOrdenEstable() {
        QFETCH(QList<int>, tamanos);
        QFETCH(int, forma);
        QFETCH(int, rangos);
        const qint64 base = 1741600800000;  // 2025-03-10 10:00 UTC
        // Ties are the hard part, so five patterns have very few distinct keys. The last one steps
        // by 7919 modulo 1009: n = 1 gives base + 356, n = 2 gives base + 203, and keys repeat
        // from n = 1009.
        const std::function<qint64(int)> claves[] = {
            [&](int n) { return base + 60000 * (n % 7); },
            [&](int) { return base; },
            [&](int n) { return n % 50 == 49 ? base + 1 : base; },
            [&](int n) { return n % 50 == 49 ? base - 1 : base; },
            [&](int n) { return n % 2 == 0 ? base : base + 1; },
            [&](int n) { return base + (qint64(n) * 7919) % 1009 - 500; },
        };
        QList<Lote> entrada = lotes(tamanos, claves[forma]);
        // Joining in batch order before a stable sort fixes the tie rule: the earlier batch first,
        // then the earlier position within it.
        QList<std::pair<qint64, QString>> esperado;
        for (const Lote& l : entrada)
            for (qsizetype j = 0; j < l.registros.size(); ++j)
                esperado.append({l.claves[j], l.registros[j].id});
        std::stable_sort(esperado.begin(), esperado.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        QStringList ids;
        for (const auto& e : esperado) ids << e.second;

        const QList<Registro> salida = ordenarLotes(entrada, rangos);
        QStringList obtenidos;
        for (const Registro& r : salida) obtenidos << r.id;
        QCOMPARE(obtenidos, ids);
    }
};

VELKARO_TEST_MAIN(TstOrdenRegistros)
#include "tst_orden_registros.moc"
