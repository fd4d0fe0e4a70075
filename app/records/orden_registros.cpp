#include "orden_registros.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

namespace {

// One batch as the merge reads it: its records and their keys, taken before the cores start,
// so that no core touches the lists themselves.
struct Fuente {
    Registro* registros;
    const qint64* claves;
};

// Merges records desde[i] to hasta[i] - 1 of every batch i into `destino`, in time order; on
// equal times the earlier batch comes first.
void mezclar(const QList<Fuente>& fuentes, const QList<qsizetype>& desde,
             const QList<qsizetype>& hasta, Registro* destino) {
    std::vector<qsizetype> siguiente(desde.cbegin(), desde.cend());
    using Cabeza = std::pair<qint64, qsizetype>;  // the next key of a batch, and the batch
    std::priority_queue<Cabeza, std::vector<Cabeza>, std::greater<>> cabezas;
    for (qsizetype i = 0; i < fuentes.size(); ++i)
        if (siguiente[i] < hasta[i]) cabezas.push({fuentes[i].claves[siguiente[i]], i});
    while (!cabezas.empty()) {
        const qsizetype i = cabezas.top().second;
        cabezas.pop();
        const Fuente& f = fuentes[i];
        qsizetype& j = siguiente[i];
        // Take from this batch while it stays first.
        do {
            *destino++ = std::move(f.registros[j]);
            ++j;
        } while (j < hasta[i] && (cabezas.empty() || Cabeza{f.claves[j], i} < cabezas.top()));
        if (j < hasta[i]) cabezas.push({f.claves[j], i});
    }
}

}  // namespace

QList<Registro> ordenarLotes(QList<Lote>& lotes, qsizetype rangos) {
    if (lotes.size() == 1) return std::move(lotes.first().registros);
    qsizetype total = 0;
    for (const Lote& l : lotes) total += l.registros.size();
    constexpr qsizetype kPorRango = 1024;
    if (rangos == 0)
        rangos =
            std::min<qsizetype>(total / kPorRango, QThreadPool::globalInstance()->maxThreadCount());
    rangos = std::max<qsizetype>(rangos, 1);
    // Range bounds from a sample of every batch's keys.
    QList<qint64> cortes;
    if (rangos > 1 && total > 0) {
        QList<qint64> muestra;
        for (const Lote& l : lotes)
            for (qsizetype j = 0; j < l.claves.size();
                 j += std::max<qsizetype>(1, l.claves.size() / 16))
                muestra.append(l.claves[j]);
        std::sort(muestra.begin(), muestra.end());
        for (qsizetype r = 1; r < rangos; ++r) {
            const qint64 c = muestra[r * muestra.size() / rangos];
            if (cortes.isEmpty() || c > cortes.last()) cortes.append(c);
        }
    }
    // bordes[r][i]: where range r starts in batch i, at the first key not below its bound, so
    // that equal keys all fall in one range; the last row is the end of every batch.
    QList<QList<qsizetype>> bordes{QList<qsizetype>(lotes.size(), 0)};
    for (const qint64 c : std::as_const(cortes)) {
        QList<qsizetype> fila(lotes.size());
        for (qsizetype i = 0; i < lotes.size(); ++i)
            fila[i] = std::lower_bound(lotes[i].claves.begin(), lotes[i].claves.end(), c) -
                      lotes[i].claves.begin();
        bordes.append(fila);
    }
    QList<qsizetype> fin(lotes.size());
    for (qsizetype i = 0; i < lotes.size(); ++i) fin[i] = lotes[i].claves.size();
    bordes.append(fin);

    QList<Fuente> fuentes;
    for (Lote& l : lotes) fuentes.append(Fuente{l.registros.data(), l.claves.constData()});
    QList<Registro> lista(total);
    Registro* destino = lista.data();
    // The cores only read the bounds and the sources: no shared list is copied or detached there.
    const QList<QList<qsizetype>>& limites = bordes;
    auto rango = [&](qsizetype r) {
        qsizetype inicio = 0;
        for (const qsizetype b : limites[r]) inicio += b;
        mezclar(fuentes, limites[r], limites[r + 1], destino + inicio);
    };
    QList<qsizetype> todos;
    for (qsizetype r = 0; r + 1 < bordes.size(); ++r) todos.append(r);
    if (todos.size() == 1)
        rango(0);
    else
        QtConcurrent::blockingMap(todos, rango);
    return lista;
}
