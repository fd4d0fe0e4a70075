// The console's screen benchmarks open the console as a signed-in administrator would, on a
// company whose one-time offer of sample employees has already been made.
#pragma once

#include <QString>

#include "preferencias.h"
#include "sesion.h"

inline void entrarComoAdministrador(const QString& empresa) {
    guardarPreferencia(QStringLiteral("muestra_ofrecida_") + empresa, true);
    UsuarioAdmin admin;
    admin.usuario = QStringLiteral("admin");
    admin.rol = QStringLiteral("Super Admin");
    adminActual = admin;
}
