// Day aggregates of punches: one per employee and workday. Pure; nothing is kept between calls.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "mapa_ordenado.h"
#include "registros.h"

// The times are the punches' instants to the microsecond (Instante::local() for display).
struct JornadaCalc {
    std::optional<Instante> entrada;        // earliest clock-in
    std::optional<Instante> loncheSalida;   // first lunch-out met
    std::optional<Instante> loncheRegreso;  // last lunch-back met
    std::optional<Instante> salida;         // latest clock-out
    int tardeMin = 0;                       // largest lateness among the clock-ins

    // Worked hours: presence minus the punched lunch, in whole minutes, at least 0.
    double horas() const;
};

// Employee number → workday date → aggregate; both levels in first-met order.
using JornadasPorDia = MapaOrdenado<QString, JornadaCalc>;
using Jornadas = MapaOrdenado<QString, JornadasPorDia>;

// Folds punches, in the order given (oldest first, as the punch queries deliver them).
Jornadas calcularJornadas(const QList<Registro>& registros);
