// Leave accrual: hours of sick or vacation leave earned in the current calendar year. Pure.
#pragma once

#include <QDateTime>

#include "registros.h"

// Hours earned by `politica` for `empleado` up to `fecha` (sick when `enfermedad`, else
// vacation); `horasTrabajadas` are the hours worked in the year, used by the "horas" method.
double acreditadoSegunPolitica(const ConfigSaldos& politica, const Empleado& empleado, bool enfermedad,
                               const QDateTime& fecha, double horasTrabajadas);
