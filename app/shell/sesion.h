// Who is signed in. Process-wide, GUI thread only; set by the sign-ins and cleared by the
// logouts.
#pragma once

#include <optional>

#include "registros.h"

extern std::optional<Empleado> empleadoActual;
extern std::optional<UsuarioAdmin> adminActual;
