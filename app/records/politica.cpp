/*
 * Works out leave earned since 1 January or the hire date, whichever is later, by picking the sick
 * or the vacation half of the policy and applying its method.
 */
#include "politica.h"

#include <algorithm>

double acreditadoSegunPolitica(const ConfigSaldos& politica, const Empleado& empleado, bool enfermedad,
                               const QDateTime& fecha, double horasTrabajadas) {
    const QString& metodo = enfermedad ? politica.sickMetodo : politica.vacMetodo;
    const double horasAnio = enfermedad ? politica.sickHorasAnio : politica.vacHorasAnio;
    const double horasMes = enfermedad ? politica.sickHorasMes : politica.vacHorasMes;
    const double porBloque = enfermedad ? politica.sickPorBloque : politica.vacPorBloque;
    const double bloque = enfermedad ? politica.sickBloqueHoras : politica.vacBloqueHoras;

    const QDateTime local = fecha.toLocalTime();
    QDateTime inicio = QDate(local.date().year(), 1, 1).startOfDay();
    if (!empleado.fechaIngreso.isEmpty()) {
        const std::optional<QDateTime> ingreso = parseFechaHoraTexto(empleado.fechaIngreso);
        if (ingreso && *ingreso > inicio) inicio = *ingreso;
    }
    if (inicio > local) return 0;

    if (metodo == QLatin1String("mes")) {
        const QDate a = inicio.toLocalTime().date();
        const QDate b = local.date();
        // The first and last months count whole: from 15 March to 10 June gives 6 - 3 + 1 = 4
        // months.
        const int meses = (b.year() - a.year()) * 12 + b.month() - a.month() + 1;
        return meses * horasMes;
    }
    if (metodo == QLatin1String("horas")) {
        // Keeps the division below from a zero block.
        if (bloque <= 0) return 0;
        const double h = horasTrabajadas / bloque * porBloque;
        return enfermedad ? std::min(h, 80.0) : h;
    }
    // Any other method text grants the whole yearly amount, even to someone hired mid-year.
    return horasAnio;
}
