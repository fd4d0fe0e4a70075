/*
 * Turns loosely typed store values into the text, flags and numbers that the record types hold. A
 * reader looks the field up in the map, gives the default when it is missing or null, and
 * otherwise converts the value. Text accepts every type and flags never fail, while numbers of the
 * wrong type end in falla, which throws an InvalidArgument error naming the field.
 */
#include "lectura.h"

#include <QDateTime>
#include <cmath>
#include <limits>

#include "ayudas.h"

namespace lectura {

using Type = docstore::Value::Type;

// Never returns, which is why enteroDe can end on a call to it without a return value.
void falla(const QString& campo, const QString& esperado, const Value& v) {
    throw docstore::Error(docstore::Error::Code::InvalidArgument,
                          QStringLiteral("field '%1': expected %2, found %3")
                              .arg(campo, esperado, v.debugString()));
}


QString comoTexto(const Value& v) {
    switch (v.type()) {
        case Type::Null: return QString();
        case Type::String: return v.toString();
        case Type::Int: return QString::number(v.toInt());
        case Type::Double: return decimalCorto(v.toDouble());
        case Type::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case Type::Timestamp: {
            // The text is in UTC with milliseconds; anything finer is lost.
            const qint64 us = v.toTimestamp().micros;
            const qint64 ms = msDesdeMicros(us);
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
        }
        case Type::Bytes: return QString::fromLatin1(v.toBytes().toBase64());
        default: return v.debugString();
    }
}

QString texto(const Value* v, const QString& porDefecto) {
    if (!v || v->isNull()) return porDefecto;
    return comoTexto(*v);
}

QString texto(const Map& m, const QString& campo, const QString& porDefecto) {
    return texto(m.find(campo), porDefecto);
}

// True unless the field holds the boolean false: a missing field, a null, a 0 or the text "false"
// all give true.
bool salvoFalso(const Map& m, const QString& campo) {
    const Value* v = m.find(campo);
    return !(v && v->type() == Type::Bool && !v->toBool());
}

// The opposite default: just the boolean true counts, so 1 or "true" gives false.
bool soloVerdadero(const Value* v) { return v && v->type() == Type::Bool && v->toBool(); }

bool soloVerdadero(const Map& m, const QString& campo) { return soloVerdadero(m.find(campo)); }

int enteroDe(const Value& v, const QString& campo) {
    if (v.type() == Type::Int) {
        const qint64 i = v.toInt();
        // Values outside the range of int stop at its limits instead of wrapping round.
        return static_cast<int>(std::clamp<qint64>(i, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    }
    if (v.type() == Type::Double) {
        // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. NaN is refused because it
        // has no place in the clamp below, while an infinity ends at a limit.
        const double d = std::trunc(v.toDouble());
        if (std::isnan(d)) falla(campo, QStringLiteral("a number"), v);
        return static_cast<int>(std::clamp<double>(d, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    }
    falla(campo, QStringLiteral("an integer"), v);
}

int entero(const Value* v, const QString& campo, int porDefecto) {
    if (!v || v->isNull()) return porDefecto;
    return enteroDe(*v, campo);
}

int entero(const Map& m, const QString& campo, int porDefecto) {
    return entero(m.find(campo), campo, porDefecto);
}

double realDe(const Value& v, const QString& campo) {
    if (!v.isNumber()) falla(campo, QStringLiteral("a number"), v);
    return v.toDouble();
}

double real(const Map& m, const QString& campo, double porDefecto) {
    const Value* v = m.find(campo);
    if (!v || v->isNull()) return porDefecto;
    return realDe(*v, campo);
}

// Checks without converting, for callers that keep the value as it is.
void numeroOpcional(const Value* v, const QString& campo) {
    if (v && !v->isNull() && !v->isNumber()) falla(campo, QStringLiteral("a number"), *v);
}

void numeroOpcional(const Map& m, const QString& campo) { numeroOpcional(m.find(campo), campo); }

}  // namespace lectura
