// Text forms of dates, clock times and hour amounts, the reading of stored times, and document
// ids from typed input. Pure functions: no state, no store, no language.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

#include "docstore/value.h"

// "YYYY-MM-DD" of the date-time's own calendar date (a local date-time gives its local date).
// The year is zero-padded to at least four digits and never cut.
QString fechaStr(const QDateTime& momento);
QString fechaStr(const QDate& dia);

// A stored timestamp, or an ISO 8601 date or date-time text, as a local date-time; nothing for
// any other value or for a text that does not parse. A text without zone is local time; a date
// alone is local midnight of that day.
std::optional<QDateTime> parseFechaHora(const docstore::Value& valor);

// Microseconds to milliseconds, rounded toward minus infinity, so that instants before 1970
// keep their second; defined for every value.
constexpr qint64 msDesdeMicros(qint64 us) {
    return us / 1000 - (us % 1000 < 0 ? 1 : 0);
}

// The same reading for a text alone.
std::optional<QDateTime> parseFechaHoraTexto(const QString& texto);

// Time of day for display: "hh:mm AM"/"hh:mm PM" on the 12-hour clock, in both languages.
QString horaStr(const QDateTime& momento);

// Hours with exactly two decimals and a point as separator: 7.5 gives "7.50".
QString fmtH(double horas);

// A document id from typed input: trimmed, every "/" replaced by "-".
QString idSeguro(const QString& texto);
