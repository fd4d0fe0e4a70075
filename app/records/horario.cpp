// Shift schedule rules of Empleado.
#include <optional>
#include <stdexcept>

#include "estado.h"
#include "registros.h"

namespace {

struct Horario {
    QString entrada;
    QString salida;
};

// The time table; "C" takes the given custom times, each falling back on its own.
Horario horarioDe(const QString& codigo, const QString& entradaC, const QString& salidaC) {
    // Custom times are ignored for "1" and "2"; just "C" looks at them.
    if (codigo == QLatin1String("1")) return {QStringLiteral("06:00"), QStringLiteral("14:30")};
    if (codigo == QLatin1String("2")) return {QStringLiteral("14:00"), QStringLiteral("22:30")};
    if (codigo == QLatin1String("C"))
        return {entradaC.isEmpty() ? QStringLiteral("08:00") : entradaC,
                salidaC.isEmpty() ? QStringLiteral("17:00") : salidaC};
    // Any code other than "1", "2" and "C", the empty one included, gets the night hours, so an
    // unknown code never fails here.
    return {QStringLiteral("22:30"), QStringLiteral("06:30")};
}

// A part of a clock time: decimal digits only (no sign, no blanks), at most `mayor`.
std::optional<int> parteDeHora(const QString& parte, int mayor) {
    if (parte.isEmpty()) return std::nullopt;
    int n = 0;
    for (const QChar c : parte) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        n = n * 10 + (c.unicode() - '0');
        // Testing the bound after each digit also keeps n from overflowing on a long run of
        // digits. Leading zeros pass, so "6" and "06" read the same.
        if (n > mayor) return std::nullopt;
    }
    return n;
}

QString nombreTurno(const QString& codigo, const QString& entrada, const QString& salida) {
    const QString horas =
        QStringLiteral(" (") + entrada + QStringLiteral(" - ") + salida + QLatin1Char(')');
    if (codigo == QLatin1String("C"))
        return txt(QStringLiteral("Personalizado"), QStringLiteral("Custom")) + horas;
    return txt(QStringLiteral("Turno "), QStringLiteral("Shift ")) + codigo + horas;
}

}  // namespace

// Minutes since midnight, so "14:30" gives 14 * 60 + 30 = 870. Just the first two parts are read:
// "06:00:59" counts as 360. Any other text throws, and the exception passes through the schedule
// methods that call this.
int minutosDeHora(const QString& hora) {
    const QStringList partes = hora.split(QLatin1Char(':'));
    const std::optional<int> h = partes.size() >= 2 ? parteDeHora(partes[0], 24) : std::nullopt;
    const std::optional<int> m = partes.size() >= 2 ? parteDeHora(partes[1], 59) : std::nullopt;
    // 24:00 is the end of the day; nothing lies past it.
    if (!h || !m || (*h == 24 && *m != 0))
        throw std::runtime_error(
            QStringLiteral("not a clock time: \"%1\"").arg(hora).toStdString());
    return *h * 60 + *m;
}

// Picks the entry with the latest start not after `fecha`, whatever the order of the list. An
// empty start counts as in force since ever. With starts at none, 1 March and 1 June, a day in
// April gets the March entry. Dates compare as text, so they must share one format that sorts by
// date.
std::optional<EntradaHistorial> Empleado::_historialEn(const QString& fecha) const {
    std::optional<EntradaHistorial> elegida;
    QString mejor;
    for (const EntradaHistorial& h : historialTurnos) {
        if (!(h.desde.isEmpty() || h.desde <= fecha)) continue;
        // With >= the later of two entries with the same start wins, and an entry without a start
        // can be chosen while `mejor` is still empty.
        if (h.desde >= mejor) {
            elegida = h;
            mejor = h.desde;
        }
    }
    return elegida;
}

// Before the first history entry, or with no history, the employee's own code applies.
QString Empleado::turnoEn(const QString& fecha) const {
    const std::optional<EntradaHistorial> h = _historialEn(fecha);
    return h ? h->turno : turno;
}

QString Empleado::horaEntradaEn(const QString& fecha) const {
    const std::optional<EntradaHistorial> h = _historialEn(fecha);
    const QString codigo = h ? h->turno : turno;
    // The entry's custom time comes first, then the employee's. The exit side is passed empty
    // because its result is not used.
    const QString custom = h && !h->entrada.isEmpty() ? h->entrada : entradaCustom;
    return horarioDe(codigo, custom, QString()).entrada;
}

QString Empleado::horaSalidaEn(const QString& fecha) const {
    const std::optional<EntradaHistorial> h = _historialEn(fecha);
    const QString codigo = h ? h->turno : turno;
    const QString custom = h && !h->salida.isEmpty() ? h->salida : salidaCustom;
    return horarioDe(codigo, QString(), custom).salida;
}

double Empleado::horasProgramadasEn(const QString& fecha) const {
    int d = minutosDeHora(horaSalidaEn(fecha)) - minutosDeHora(horaEntradaEn(fecha));
    // An exit at or before the entry falls on the next day: 22:30 to 06:30 gives 390 - 1350 =
    // -960, then 480 minutes, and 7.5 hours after the half hour taken off below.
    if (d <= 0) d += 1440;
    const double horas = d / 60.0 - 0.5;
    // A custom shift shorter than half an hour would otherwise come out negative.
    return horas < 0 ? 0.0 : horas;
}

bool Empleado::cruzaMedianocheEn(const QString& fecha) const {
    // Equal times count as crossing, in line with horasProgramadasEn, which takes them as a full
    // day.
    return minutosDeHora(horaEntradaEn(fecha)) >= minutosDeHora(horaSalidaEn(fecha));
}

QString Empleado::turnoTxtEn(const QString& fecha) const {
    return nombreTurno(turnoEn(fecha), horaEntradaEn(fecha), horaSalidaEn(fecha));
}

QString Empleado::horaEntrada() const {
    return horarioDe(turno, entradaCustom, salidaCustom).entrada;
}

QString Empleado::horaSalida() const {
    return horarioDe(turno, entradaCustom, salidaCustom).salida;
}

QString Empleado::turnoTxt() const {
    return nombreTurno(turno, horaEntrada(), horaSalida());
}

std::optional<EntradaHistorial> Empleado::proximoCambio() const {
    const QString hoy = fechaStr(Reloj::ahora());
    std::optional<EntradaHistorial> candidata;
    for (const EntradaHistorial& h : historialTurnos) {
        // Strictly after today, so a change that starts today is no longer upcoming. Of two
        // entries with the same date the first in the list stays.
        if (h.desde > hoy && (!candidata || h.desde < candidata->desde)) candidata = h;
    }
    return candidata;
}
