// Process-wide values shared by every screen. GUI thread only.
#pragma once

#include <QString>

// The company whose document holds every path; set once at start-up.
extern QString empresaIdActual;
// true: Spanish texts; false: English.
extern bool idiomaEs;

// The Spanish or the English text of a pair, by idiomaEs at the moment of the call.
inline QString txt(const QString& es, const QString& en) { return idiomaEs ? es : en; }
