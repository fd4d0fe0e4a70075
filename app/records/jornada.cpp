#include "jornada.h"

namespace {
// Whole minutes between two instants, truncated toward zero.
qint64 minutosEntre(const QDateTime& desde, const QDateTime& hasta) {
    return desde.msecsTo(hasta) / 60000;
}
}  // namespace

double JornadaCalc::horas() const {
    if (!entrada || !salida) return 0;
    double h = minutosEntre(*entrada, *salida) / 60.0;
    if (loncheSalida && loncheRegreso) h -= minutosEntre(*loncheSalida, *loncheRegreso) / 60.0;
    return h < 0 ? 0.0 : h;
}

Jornadas calcularJornadas(const QList<Registro>& registros) {
    Jornadas jornadas;
    for (const Registro& r : registros) {
        JornadaCalc& j = jornadas[r.numero][r.fecha];
        if (!r.fechaHora) continue;
        const QDateTime& t = *r.fechaHora;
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
