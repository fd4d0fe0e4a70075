// The one clock of the application. Everything that asks for "now" asks here, so tests can
// hold time still. GUI thread only.
#pragma once

#include <QDateTime>

class Reloj {
public:
    // Local now, or the fixed instant while a test holds one.
    static QDateTime ahora();

    // Tests only: hold the clock at `momento` until liberar().
    static void fijar(const QDateTime& momento);
    static void liberar();
};
