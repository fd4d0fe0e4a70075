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
// alone is local midnight of that day. The time is read to the microsecond: the date-time holds
// the millisecond, and `micros`, when given, receives the microseconds within it (0 to 999).
std::optional<QDateTime> parseFechaHora(const docstore::Value& valor, int* micros = nullptr);

// Microseconds to milliseconds, rounded toward minus infinity, so that instants before 1970
// keep their second; defined for every value.
constexpr qint64 msDesdeMicros(qint64 us) {
    return us / 1000 - (us % 1000 < 0 ? 1 : 0);
}

// The same reading for a text alone.
std::optional<QDateTime> parseFechaHoraTexto(const QString& texto, int* micros = nullptr);

// An instant to the microsecond, as the store keeps it (a QDateTime stops at the millisecond).
// Durations and the order of punches are taken on these.
struct Instante {
    qint64 us = 0;  // since the epoch

    // A date-time and the microseconds within its millisecond (0 to 999), or the microseconds
    // of a stored timestamp. Both saturate at a quarter of the range, so that the difference of
    // any two instants fits.
    static Instante de(const QDateTime& momento, int micros = 0);
    static Instante deMicros(qint64 us);
    QDateTime local() const;  // to the millisecond

    friend auto operator<=>(const Instante&, const Instante&) = default;
};

// What parseFechaHora reads, as an instant: a stored timestamp is taken as it is, with no local
// time worked out on the way.
std::optional<Instante> instanteDe(const docstore::Value& valor);

// Whole minutes from `desde` to `hasta`, truncated toward zero.
qint64 minutosEntre(Instante desde, Instante hasta);

// Time of day for display: "hh:mm AM"/"hh:mm PM" on the 12-hour clock, in both languages.
QString horaStr(const QDateTime& momento);

// Hours with exactly two decimals and a point as separator: 7.5 gives "7.50".
QString fmtH(double horas);

// A document id from typed input: trimmed, every "/" replaced by "-".
QString idSeguro(const QString& texto);

// Numbers that administrators type: white space at both ends is dropped and a "," counts as
// a decimal point. Nothing for a text that is no finite number ("nan", "inf" and the empty
// text included), and for an integer that does not fit.
std::optional<double> numeroTecleado(const QString& texto);
std::optional<int> enteroTecleado(const QString& texto);

// Plain decimal notation with the fewest digits that read back as the same number, never an
// exponent: 1e7 is "10000000", 0.1 is "0.1", 12.0 is "12".
QString decimalCorto(double d);
// The same for a number shown in an edit field: a whole number keeps one decimal zero, so
// 40 is "40.0" and 3.33 stays "3.33".
QString textoNumero(double d);
