// Field readers shared by the record types. Internal to this library.
#pragma once

#include <QString>

#include "docstore/client.h"
#include "docstore/value.h"

namespace lectura {

using docstore::Map;
using docstore::Value;

[[noreturn]] void falla(const QString& campo, const QString& esperado, const Value& v);

// The text form of any value: a number becomes its decimal text (integers as integers, reals
// in the shortest plain decimals that read back as the same number, never with an exponent).
QString comoTexto(const Value& v);

QString texto(const Map& m, const QString& campo, const QString& porDefecto = QString());
bool salvoFalso(const Map& m, const QString& campo);
bool soloVerdadero(const Map& m, const QString& campo);
int entero(const Map& m, const QString& campo, int porDefecto);
int enteroDe(const Value& v, const QString& campo);
double real(const Map& m, const QString& campo, double porDefecto);
double realDe(const Value& v, const QString& campo);
// Missing, null or a number; anything else fails.
void numeroOpcional(const Map& m, const QString& campo);

// The same rules on a value already looked up, nullptr when the key is missing.
QString texto(const Value* v, const QString& porDefecto = QString());
bool soloVerdadero(const Value* v);
int entero(const Value* v, const QString& campo, int porDefecto);
void numeroOpcional(const Value* v, const QString& campo);

}  // namespace lectura
