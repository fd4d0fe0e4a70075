#include "preferencias.h"

#include <stdexcept>

std::unique_ptr<QSettings> abrirPreferencias() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("velkaro"), QStringLiteral("velkaro"));
}

void guardarPreferencia(const QString& clave, const QVariant& valor) {
    auto prefs = abrirPreferencias();
    prefs->setValue(clave, valor);
    prefs->sync();
    if (prefs->status() != QSettings::NoError)
        throw std::runtime_error("the local preferences could not be written");
}
