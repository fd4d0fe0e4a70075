// The merge of punches read in batches into one list in time order.
#pragma once

#include <QList>
#include <exception>

#include "registros.h"

// Punches read together, in time order, each with its sort key (Instante::us, microseconds
// since the epoch; a punch without time has the key of 2000-01-01 00:00 local).
struct Lote {
    QList<Registro> registros;  // in time order
    QList<qint64> claves;       // sort key of each record
    std::exception_ptr fallo;   // a record that could not be read, when read on a pool thread
};

// The records of batches read one after the other, merged in time order; on equal times the
// earlier batch comes first, so the read order holds among punches of the same time. The
// result is cut into up to `rangos` ranges of time, merged on as many cores at once; 0: one
// range per 1,024 records, at most one per pool thread. The records are moved out of the
// batches.
QList<Registro> ordenarLotes(QList<Lote>& lotes, qsizetype rangos = 0);
