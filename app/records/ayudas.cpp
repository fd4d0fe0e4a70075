/*
 * Turns stored times and typed numbers into values, and dates, times and numbers into text. A
 * stored value is sorted by its type: timestamps are converted directly, texts go through one
 * pattern and are then checked part by part, giving nothing at the first part out of range. A time
 * travels as a date-time to the millisecond plus the microseconds left over, which Instante joins
 * again into one number for subtraction.
 */
#include "ayudas.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

QString fechaStr(const QDate& dia) {
    const int y = dia.year();
    // Widened before the sign is dropped, and padded without it, so year -44 gives "-0044". An
    // invalid date has zero for all three parts and gives "0000-00-00".
    QString anio = QString::number(y < 0 ? -qint64(y) : qint64(y)).rightJustified(4, QLatin1Char('0'));
    if (y < 0) anio.prepend(QLatin1Char('-'));
    return anio + QLatin1Char('-') + QString::number(dia.month()).rightJustified(2, QLatin1Char('0')) +
           QLatin1Char('-') + QString::number(dia.day()).rightJustified(2, QLatin1Char('0'));
}

QString fechaStr(const QDateTime& momento) { return fechaStr(momento.date()); }

namespace {

// Calendar date, optional time with optional fraction, optional zone after the time.
// Compiled once, before the first match, on whichever thread reads punches first.
const QRegularExpression& patronIso() {
    static const QRegularExpression re = [] {
        QRegularExpression r(
            QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                           R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                           R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
        r.optimize();
        return r;
    }();
    return re;
}

}  // namespace

std::optional<QDateTime> parseFechaHoraTexto(const QString& texto, int* micros) {
    const QRegularExpressionMatch m = patronIso().match(texto);
    if (!m.hasMatch()) return std::nullopt;
    const QDate dia(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks only digits; this rejects dates such as February 30.
    if (!dia.isValid()) return std::nullopt;
    // startOfDay gives the first moment that exists on that day, which is later than 00:00 where a
    // clock change skips midnight. `micros` is not written on this path, so parseFechaHora zeroes
    // it beforehand.
    if (!m.hasCaptured(4)) return dia.startOfDay();

    const int h = m.captured(4).toInt();
    const int min = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
    const int s = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    // Fractions finer than the microsecond are dropped.
    const int fraccion =
        m.hasCaptured(7) ? m.captured(7).left(6).leftJustified(6, QLatin1Char('0')).toInt() : 0;
    if (h > 23 || min > 59 || s > 59) return std::nullopt;
    // The fraction was padded to six digits: ".5" becomes 500000, hence 500 ms and 0 µs, and
    // ".1234567" becomes 123456, hence 123 ms and 456 µs.
    const QTime hora(h, min, s, fraccion / 1000);
    if (micros) *micros = fraccion % 1000;

    if (!m.hasCaptured(8)) {
        const QDateTime local(dia, hora);
        if (local.isValid()) return local;
        // A wall time skipped by a clock change is read on the offset in force before the
        // change, which moves it forward by the length of the gap.
        const int antes = QDateTime(dia.addDays(-1), QTime(12, 0)).offsetFromUtc();
        // Where clocks jump from 02:00 at UTC-5 to 03:00 at UTC-4, 02:30 is read as 07:30 UTC and
        // comes out as 03:30.
        const QDateTime movido = QDateTime(dia, hora, QTimeZone(antes)).toLocalTime();
        if (!movido.isValid()) return std::nullopt;
        return movido;
    }
    int desfase = 0;
    // A "Z" fills group 8 but not the sign in group 9, so the offset stays 0. "-05:30" gives 19800
    // seconds, then -19800.
    if (m.hasCaptured(9)) {
        const int zh = m.captured(10).toInt();
        const int zm = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
        if (zh > 23 || zm > 59) return std::nullopt;
        desfase = (zh * 60 + zm) * 60;
        if (m.captured(9) == QLatin1String("-")) desfase = -desfase;
    }
    const QDateTime instante(dia, hora, QTimeZone(desfase));
    if (!instante.isValid()) return std::nullopt;
    return instante.toLocalTime();
}

std::optional<QDateTime> parseFechaHora(const docstore::Value& valor, int* micros) {
    if (micros) *micros = 0;
    switch (valor.type()) {
        case docstore::Value::Type::Timestamp: {
            const qint64 us = valor.toTimestamp().micros;
            const qint64 ms = msDesdeMicros(us);
            // The remainder is never negative, as ms was rounded down: -1 µs gives ms -1 and 999
            // µs.
            if (micros) *micros = static_cast<int>(us - ms * 1000);
            return QDateTime::fromMSecsSinceEpoch(ms);
        }
        case docstore::Value::Type::String: return parseFechaHoraTexto(valor.toString(), micros);
        default: return std::nullopt;
    }
}

namespace {
// About 73,000 years either side of 1970.
constexpr qint64 kLimiteUs = std::numeric_limits<qint64>::max() / 4;
}

Instante Instante::de(const QDateTime& momento, int micros) {
    // Clamped while still in milliseconds, since the multiplication by 1000 could overflow
    // otherwise.
    const qint64 ms = std::clamp(momento.toMSecsSinceEpoch(), -kLimiteUs / 1000, kLimiteUs / 1000);
    return Instante{ms * 1000 + micros};
}

Instante Instante::deMicros(qint64 us) {
    return Instante{std::clamp(us, -kLimiteUs, kLimiteUs)};
}

std::optional<Instante> instanteDe(const docstore::Value& valor) {
    if (valor.type() == docstore::Value::Type::Timestamp)
        return Instante::deMicros(valor.toTimestamp().micros);
    int micros = 0;
    const std::optional<QDateTime> momento = parseFechaHora(valor, &micros);
    if (!momento) return std::nullopt;
    return Instante::de(*momento, micros);
}

QDateTime Instante::local() const {
    return QDateTime::fromMSecsSinceEpoch(msDesdeMicros(us));
}

qint64 minutosEntre(Instante desde, Instante hasta) {
    // Both ends are clamped again because `us` is a public field that can hold any value.
    // 59.999999 seconds count as 0 minutes, and -90 seconds as -1.
    return (Instante::deMicros(hasta.us).us - Instante::deMicros(desde.us).us) / 60'000'000;
}

QString horaStr(const QDateTime& momento) {
    static const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    return enUs.toString(momento.time(), QStringLiteral("hh:mm AP"));
}

QString fmtH(double horas) { return QString::number(horas, 'f', 2); }

QString idSeguro(const QString& texto) {
    QString id = texto.trimmed();
    id.replace(QLatin1Char('/'), QLatin1Char('-'));
    return id;
}

std::optional<double> numeroTecleado(const QString& texto) {
    QString t = texto.trimmed();
    // A comma is never a thousands separator: "1,234" reads as 1.234, and "1,234.5" is rejected
    // for its two points.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<int> enteroTecleado(const QString& texto) {
    bool ok = false;
    const int i = texto.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return i;
}

QString decimalCorto(double d) {
    // The longest plain form of a double: 309 integer digits, or "0." and 324 fraction digits.
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    return QString::fromLatin1(buffer, r.ptr - buffer);
}

QString textoNumero(double d) {
    QString t = decimalCorto(d);
    // Infinity and NaN have no point either and must not get a ".0".
    if (std::isfinite(d) && !t.contains(QLatin1Char('.'))) t += QStringLiteral(".0");
    return t;
}
