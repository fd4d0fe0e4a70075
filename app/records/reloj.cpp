/*
 * Keeps one optional instant that, while set, replaces the system clock.
 */
#include "reloj.h"

#include <optional>

namespace {
std::optional<QDateTime>& fijado() {
    static std::optional<QDateTime> momento;
    return momento;
}
}  // namespace

QDateTime Reloj::ahora() {
    if (fijado()) return *fijado();
    return QDateTime::currentDateTime();
}

// Made local to match what currentDateTime() returns in ahora().
void Reloj::fijar(const QDateTime& momento) { fijado() = momento.toLocalTime(); }

void Reloj::liberar() { fijado().reset(); }
