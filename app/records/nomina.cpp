/*
 * Works out the weekly payroll rows from punches, special days and leave, and holds them for the
 * payroll tab. _calcular awaits the four reads one after another and passes the results to
 * filasNomina, which does the arithmetic on its arguments alone. Several computations may overlap,
 * and a generation counter lets only the newest publish its rows. The change signal goes out when
 * a computation starts and again when it publishes.
 */
#include "nomina.h"

#include <QPointer>
#include <algorithm>

#include "docstore/async.h"
#include "nube.h"

FilaNomina totalesNomina(const QList<FilaNomina>& filas) {
    FilaNomina t;
    for (const FilaNomina& f : filas) {
        t.regulares += f.regulares;
        t.extra += f.extra;
        t.doble += f.doble;
    }
    return t;
}

QList<FilaNomina> filasNomina(const QList<Empleado>& empleados, const QList<Registro>& registros,
                              const QMap<QString, DiaEspecial>& especiales, const QList<Permiso>& permisos,
                              const QDate& lunes, const QString& hoy) {
    const Jornadas jornadas = calcularJornadas(registros);
    QString fechas[7];
    for (int i = 0; i < 7; ++i) fechas[i] = fechaStr(lunes.addDays(i));
    const JornadasPorDia sinJornadas;

    QList<FilaNomina> filas;
    filas.reserve(empleados.size());
    for (const Empleado& e : empleados) {
        FilaNomina f;
        f.nombre = e.nombre;
        f.numero = e.numero;
        const JornadasPorDia* propias = jornadas.find(e.numero);
        if (!propias) propias = &sinJornadas;

        for (int i = 0; i < 7; ++i) {
            const QString& fecha = fechas[i];
            const JornadaCalc* j = propias->find(fecha);
            double h = j ? j->horas() : 0.0;
            const bool laborable = e.dias.contains(lunes.addDays(i).dayOfWeek());
            // A scheduled day counts as an absence until there is a clock-in, today included;
            // other punches alone do not prevent it.
            bool falta = laborable && fecha <= hoy && (!j || !j->entrada);

            if (auto it = especiales.constFind(fecha); it != especiales.constEnd()) {
                const DiaEspecial& d = *it;
                if (d.pagoCompleto) {
                    if (j && j->entrada) {
                        // A clock-in on a fully paid day guarantees the scheduled hours: 3 worked
                        // on a 7.5 hour shift pay 7.5, while 9 worked stay 9.
                        h = std::max(h, e.horasProgramadasEn(fecha));
                        ++f.festivos;
                        falta = false;
                    } else if (d.cierraPlanta && laborable) {
                        // Without a clock-in the day is paid only if the plant closes on one of
                        // the employee's work days.
                        h = e.horasProgramadasEn(fecha);
                        ++f.festivos;
                        falta = false;
                    }
                }
                if (d.cierraPlanta) falta = false;
            }

            for (const Permiso& p : permisos) {
                if (p.numero != e.numero || !p.pagado) continue;
                const auto it = p.horasPorFecha.constFind(fecha);
                // Written as a negation so that NaN is skipped along with zero and negative hours.
                if (it == p.horasPorFecha.constEnd() || !(*it > 0)) continue;
                if (p.tipo == QLatin1String("vacaciones")) f.vacacionesH += *it;
                else if (p.tipo == QLatin1String("enfermedad")) f.enfermedadH += *it;
                // Paid leave of any type excuses the day, though only the two types above add
                // hours to the row.
                falta = false;
            }

            f.horasDia[i] = h;
            // Each day is split on its own: 13.5 hours give 8 regular, 4 extra and 1.5 double.
            // Leave hours are not part of h.
            f.regulares += std::min(h, 8.0);
            f.extra += std::clamp(h - 8.0, 0.0, 4.0);
            f.doble += h > 12.0 ? h - 12.0 : 0.0;
            if (j && j->tardeMin > 0) ++f.tardanzas;
            if (falta) ++f.faltas;
        }
        filas.append(std::move(f));
    }
    return filas;
}

EstadoNomina::EstadoNomina(QObject* parent) : QObject(parent) {}

EstadoNomina::~EstadoNomina() = default;

QCoro::Task<> EstadoNomina::_calcular() {
    // The object may be destroyed during a wait. The pointer then turns null, so it is checked
    // after each co_await before any member is used.
    QPointer<EstadoNomina> self(this);
    const quint64 generacion = ++_generacion;
    // The week is fixed here: every read and date of this computation belongs to it.
    const QDate lunes = inicio.toLocalTime().date();
    const QDateTime desde = lunes.startOfDay();
    // The start of Sunday is enough, since the range queries compare dates and include both ends.
    const QDateTime hasta = lunes.addDays(6).startOfDay();

    cargando = true;
    emit cambio();

    // Each wait is on a named object, and each task is built in a statement of its own: GCC 12
    // destroys twice the temporaries of a co_await expression (awaiters, by-value arguments).
    docstore::FirstValueAwaiter<QList<Empleado>> primeraLista(
        [](docstore::Callback<QList<Empleado>> ok, docstore::ErrorCallback fail) {
            return Nube::empleados(std::move(ok), std::move(fail));
        });
    const QList<Empleado> empleados = co_await primeraLista;
    if (!self) co_return;
    QCoro::Task<QList<Registro>> tareaRegistros = Nube::registrosRango(desde, hasta);
    const QList<Registro> registros = co_await tareaRegistros;
    if (!self) co_return;
    QCoro::Task<QMap<QString, DiaEspecial>> tareaEspeciales = Nube::especialesMapa(desde, hasta);
    const QMap<QString, DiaEspecial> especiales = co_await tareaEspeciales;
    if (!self) co_return;
    QCoro::Task<QList<Permiso>> tareaPermisos = Nube::permisosRango(desde, hasta);
    const QList<Permiso> permisos = co_await tareaPermisos;
    if (!self) co_return;

    QList<FilaNomina> nuevas =
        filasNomina(empleados, registros, especiales, permisos, lunes, fechaStr(Reloj::ahora()));
    // Leaves `cargando` as it is, because the newer computation is the one to clear it.
    if (generacion != _generacion) co_return;  // a newer computation owns the state now
    filas = std::move(nuevas);
    cargando = false;
    emit cambio();
}
