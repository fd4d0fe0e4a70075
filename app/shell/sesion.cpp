/*
 * Defines the two session values, both empty at program start.
 */
#include "sesion.h"

std::optional<Empleado> empleadoActual;
std::optional<UsuarioAdmin> adminActual;
