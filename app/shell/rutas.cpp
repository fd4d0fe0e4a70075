/*
 * Keeps the login screen's factory in a function-local static, ready whenever it is first used,
 * even during static initialisation.
 */
#include "rutas.h"

namespace {

std::function<QWidget*()>& ruta() {
    static std::function<QWidget*()> r;
    return r;
}

}  // namespace

void fijarRutaLogin(std::function<QWidget*()> r) {
    ruta() = std::move(r);
}

QWidget* rutaLogin() {
    if (!ruta()) {
        qWarning("no login screen is set");
        return new QWidget;
    }
    return ruta()();
}
