/*
 * Folds punches into one aggregate per employee and workday, from which horas() derives the time
 * worked.
 */
#include "jornada.h"

double JornadaCalc::horas() const {
    if (!entrada || !salida) return 0;
    double h = minutosEntre(*entrada, *salida) / 60.0;
    // Lunch counts only when both punches exist: 08:00 to 17:00 with lunch from 12:00 to 12:30
    // gives 9 - 0.5 = 8.5.
    if (loncheSalida && loncheRegreso) h -= minutosEntre(*loncheSalida, *loncheRegreso) / 60.0;
    return h < 0 ? 0.0 : h;
}

Jornadas calcularJornadas(const QList<Registro>& registros) {
    Jornadas jornadas;
    for (const Registro& r : registros) {
        // Created before the time is checked, so a punch without one still leaves an aggregate for
        // its day.
        JornadaCalc& j = jornadas[r.numero][r.fecha];
        const std::optional<Instante> instante = r.instante();
        if (!instante) continue;
        const Instante t = *instante;
        if (r.tipo == QLatin1String("entrada")) {
            if (!j.entrada || t < *j.entrada) j.entrada = t;
            if (r.tardeMin > j.tardeMin) j.tardeMin = r.tardeMin;
        } else if (r.tipo == QLatin1String("loncheSalida")) {
            if (!j.loncheSalida) j.loncheSalida = t;
        } else if (r.tipo == QLatin1String("loncheRegreso")) {
            j.loncheRegreso = t;
        } else if (r.tipo == QLatin1String("salida")) {
            if (!j.salida || t > *j.salida) j.salida = t;
        }
    }
    return jornadas;
}
