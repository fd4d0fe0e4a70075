/*
 * Carries an employee's data from the form to what gets stored, and works out hours of leave and
 * of work. On saving, the values are checked first, then the shift history is extended, and that
 * history goes into the finished record, which needs it to settle the current shift. Nothing is
 * written to the store here: each function returns its result to the caller.
 */
#include "ficha_empleado.h"

#include <algorithm>
#include <cmath>

#include "ayudas.h"
#include "jornada.h"

QString siguienteNumero(const QList<Empleado>& empleados) {
    qint64 mayor = 0;
    for (const Empleado& e : empleados) {
        bool ok = false;
        const qint64 n = e.numero.trimmed().toLongLong(&ok, 10);
        // Numbers that are not plain integers are skipped. "0007", "12" and "A3" give "0013", an
        // empty list gives "0001", and after 9999 the text grows to five digits. Gaps are not
        // filled.
        if (ok && n > mayor) mayor = n;
    }
    return QStringLiteral("%1").arg(mayor + 1, 4, 10, QLatin1Char('0'));
}

ValoresEmpleado ValoresEmpleado::de(const std::optional<Empleado>& e, const QString& numero,
                                    const QString& hoy) {
    // The PIN of an existing employee is not copied into the values, which is why comprobarGuardar
    // asks for one only when the employee is new.
    ValoresEmpleado v;
    v.fechaCambio = hoy;
    if (!e) {
        v.numero = numero;
        return v;
    }
    v.numero = e->numero;
    v.nombre = e->nombre;
    v.cargo = e->cargo;
    v.fechaIngreso = e->fechaIngreso;
    v.turno = e->turno;
    v.entradaCustom = e->entradaCustom;
    v.salidaCustom = e->salidaCustom;
    v.dias = e->dias;
    v.activo = e->activo;
    v.fotoId = e->fotoId;
    return v;
}

bool turnoCambiado(const ValoresEmpleado& v, const Empleado& e) {
    if (v.turno != e.turno) return true;
    // Custom hours count only under shift "C"; a difference left in those fields under another
    // shift is no change.
    return v.turno == QLatin1String("C") &&
           (v.entradaCustom != e.entradaCustom || v.salidaCustom != e.salidaCustom);
}

FalloGuardar comprobarGuardar(const ValoresEmpleado& v, bool nuevo) {
    // One failure is reported at a time, in this order: name or PIN, photo, custom hours.
    if (v.nombre.trimmed().isEmpty() || (nuevo && v.pin.trimmed().isEmpty()))
        return FalloGuardar::NombrePin;
    if (v.fotoId.isEmpty() && (!v.fotoNueva || v.fotoNueva->isEmpty())) return FalloGuardar::Foto;
    if (v.turno == QLatin1String("C") && (v.entradaCustom.isEmpty() || v.salidaCustom.isEmpty()))
        return FalloGuardar::HorasCustom;
    return FalloGuardar::Ninguno;
}

namespace {
EntradaHistorial entradaDe(const ValoresEmpleado& v, const QString& desde) {
    EntradaHistorial h;
    h.turno = v.turno;
    h.desde = desde;
    if (v.turno == QLatin1String("C")) {
        h.entrada = v.entradaCustom;
        h.salida = v.salidaCustom;
    }
    return h;
}
}  // namespace

QList<EntradaHistorial> historialAlGuardar(const ValoresEmpleado& v, const Empleado* e,
                                           const QString& hoy) {
    if (!e) return {entradaDe(v, v.fechaIngreso.isEmpty() ? hoy : v.fechaIngreso)};
    QList<EntradaHistorial> h = e->historialTurnos;
    // Earlier entries stay untouched. Going from A to B with change date 2024-03-10 adds one entry
    // for B from that day; saving without a shift change adds none.
    if (turnoCambiado(v, *e)) h.append(entradaDe(v, v.fechaCambio));
    return h;
}

Empleado empleadoAGuardar(const ValoresEmpleado& v, QList<EntradaHistorial> historial,
                          const QString& pinGuardado, const QString& hoy) {
    Empleado d;
    d.numero = v.numero;
    d.nombre = v.nombre.trimmed();
    // The PIN arrives already in its stored form; the typed one in `v.pin` is not used here.
    d.pin = pinGuardado;
    d.turno = v.turno;
    d.historialTurnos = std::move(historial);
    // turnoEn is asked on the record itself, so shift and history must be in place before this
    // call. The record gets the shift for `hoy`, which can differ from the chosen one when the
    // change takes effect on another date.
    d.turno = d.turnoEn(hoy);
    d.dias = v.dias;
    // The same choice of days is stored the same way whatever order they were picked in: 5, 1, 3
    // becomes 1, 3, 5.
    std::sort(d.dias.begin(), d.dias.end());
    d.activo = v.activo;
    d.fotoId = v.fotoId;
    d.fechaIngreso = v.fechaIngreso;
    d.cargo = v.cargo.trimmed();
    d.entradaCustom = v.entradaCustom;
    d.salidaCustom = v.salidaCustom;
    return d;
}

Nube::Cambio cambioDeTurno(const ValoresEmpleado& v, const Empleado& e, const QString& usuario) {
    Nube::Cambio c;
    c.registroId = QStringLiteral("empleado_") + idSeguro(e.numero);
    c.empleado = e.nombre + QStringLiteral(" (#") + e.numero + QLatin1Char(')');
    c.campo = QStringLiteral("turno");
    // `e` must be the employee as it was before the change, or both sides would show the new
    // shift.
    c.antes = QStringLiteral("Turno ") + e.turno;
    c.despues = (v.turno == QLatin1String("C")
                     ? QStringLiteral("Personalizado ") + v.entradaCustom + QLatin1Char('-') +
                           v.salidaCustom
                     : QStringLiteral("Turno ") + v.turno) +
                QStringLiteral(" desde ") + v.fechaCambio;
    c.motivo = QStringLiteral("Cambio de turno");
    c.hechoPor = usuario;
    return c;
}

// ---- Leave ---------------------------------------------------------------------------------

double numeroTecleado(const QString& texto, double porDefecto) {
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double n = t.toDouble(&ok);
    return ok && std::isfinite(n) ? n : porDefecto;
}

QMap<QString, double> horasDePermiso(const Empleado& e, const QDate& desde, const QDate& hasta,
                                     const QString& horas) {
    QMap<QString, double> porFecha;
    const double h = numeroTecleado(horas, 0);
    // Typed hours apply to a single day only, and then even to a day the employee does not
    // normally work. Over a longer range they are ignored and the schedule decides.
    if (h > 0 && desde == hasta) {
        porFecha.insert(fechaStr(desde), h);
        return porFecha;
    }
    // Calendar dates, not 24-hour steps: a change of the clocks neither skips nor repeats one.
    for (QDate d = desde; d.isValid() && d <= hasta; d = d.addDays(1)) {
        // Qt counts days from Monday as 1 to Sunday as 7. For someone working Monday to Friday,
        // leave from Friday to Monday gives two entries.
        if (!e.dias.contains(d.dayOfWeek())) continue;
        const QString f = fechaStr(d);
        porFecha.insert(f, e.horasProgramadasEn(f));
    }
    return porFecha;
}

double horasUsadas(const QList<Permiso>& permisos, const QString& tipo, int anio) {
    const QString prefijo = QString::number(anio);
    double total = 0;
    for (const Permiso& p : permisos) {
        // Each date is counted by its own year, so paid leave of 8 hours a day from December 30 to
        // January 2 adds 16 hours to the old year.
        if (p.tipo != tipo || !p.pagado) continue;
        for (auto it = p.horasPorFecha.cbegin(); it != p.horasPorFecha.cend(); ++it)
            if (it.key().startsWith(prefijo)) total += it.value();
    }
    return total;
}

double horasTrabajadas(const QList<Registro>& registros, const QString& numero) {
    const Jornadas jornadas = calcularJornadas(registros);
    // Points into `jornadas`, which must outlive it; null when there are no workdays for that
    // number, and the total is then 0.
    const JornadasPorDia* dias = jornadas.find(numero);
    double total = 0;
    if (!dias) return total;
    for (const auto& [fecha, j] : *dias) total += j.horas();
    return total;
}
