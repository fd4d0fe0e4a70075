// Weekly payroll: the rules on prepared data, and the computation over a seeded store.
#include <QtTest>

#include "almacen_prueba.h"
#include "nomina.h"
#include "principal.h"

using Punches = QList<Registro>;
using Especiales = QMap<QString, DiaEspecial>;
using Permisos = QList<Permiso>;
using Horas = QList<double>;
using Cuentas = QList<int>;
// QTest passes row values through QVariant, so a column type has to be known to Qt's meta-type
// system before addColumn and QFETCH can use it. The aliases also matter to the macro: the comma
// in QMap<QString, DiaEspecial> would otherwise be read as a separator between two arguments.
Q_DECLARE_METATYPE(Punches)
Q_DECLARE_METATYPE(Especiales)
Q_DECLARE_METATYPE(Permisos)

namespace {
// Day 0 in the helpers below, so index 0 is Monday 6 May and index 6 is Sunday 12 May. Moving this
// date to another weekday would shift the expected hours and absences in the tables, which count
// days from here.
const QDate kLunes(2024, 5, 6);  // a Monday

// Offsets outside 0 to 6 are allowed and fall in the neighbouring weeks: dia(-3) is 2024-05-03 and
// dia(7) is the next Monday.
QString dia(int i) { return fechaStr(kLunes.addDays(i)); }


// A clock-in at 08:00 of day i of the week and a clock-out `horas` later.
Punches trabajo(int i, double horas, int tarde = 0, const QString& numero = "1") {
    // Both punches carry the date of day i, whatever the length of the shift. Hours become whole
    // seconds, so 7.25 gives 26100 seconds and a clock-out at 15:15. Only the clock-in carries
    // `tarde`; callers that want half a pair take first() for the entry or last() for the exit.
    const QDateTime entrada(kLunes.addDays(i), QTime(8, 0));
    return {punch(numero, dia(i), "entrada", entrada, tarde),
            punch(numero, dia(i), "salida", entrada.addSecs(qint64(horas * 3600)))};
}

// Returns a map with one entry whose key equals the day's own fecha. The two flags are
// independent, which gives the cases the rules tell apart: paid with the plant open, paid and
// closed, and closed without pay.
Especiales especial(int i, bool pago, bool cierra) {
    DiaEspecial d;
    d.fecha = dia(i);
    d.pagoCompleto = pago;
    d.cierraPlanta = cierra;
    return {{d.fecha, d}};
}

// The leave covers a single day, with the range and the hours map agreeing on it. A test that
// needs a range wider than its hours changes `desde` afterwards, as calculoSobreElAlmacen does.
Permiso permiso(const QString& tipo, int i, double horas, bool pagado = true, const QString& numero = "1") {
    Permiso p;
    p.numero = numero;
    p.tipo = tipo;
    p.desde = p.hasta = dia(i);
    p.horasPorFecha = {{dia(i), horas}};
    p.pagado = pagado;
    return p;
}

// A leave record as read from a document that has no `pagado` key.
Permiso permisoSinPagado(const QString& tipo, int i, double horas) {
    const docstore::Map m{{"numero", "1"},
                          {"tipo", tipo},
                          {"desde", dia(i)},
                          {"hasta", dia(i)},
                          {"horasPorFecha", docstore::Map{{dia(i), horas}}}};
    // Goes through fromDoc instead of filling a Permiso by hand, because the point is the value
    // that reading supplies for the absent key. The row that uses it expects the leave to count as
    // paid.
    return Permiso::fromDoc(docstore::DocumentSnapshot{"p", "empresas/x/permisos/p", true, m});
}

// Leaves everything but number and name at the defaults of Empleado. The rule tables rely on those
// defaults: 8 scheduled hours a day and a working week from Monday to Friday.
Empleado empleado(const QString& numero = "1", const QString& nombre = "Ana") {
    Empleado e;
    e.numero = numero;
    e.nombre = nombre;
    return e;  // shift 1, Monday to Friday
}
}  // namespace

// The rule tests call filasNomina directly with prepared lists, so they need neither store nor
// clock and pass `hoy` as text. The later tests seed a store, set `inicio` on an EstadoNomina and
// wait for _calcular, following its progress through `cambio` and `cargando`. Those that depend on
// today's date fix Reloj first.
class TstNomina : public QObject {
    Q_OBJECT
private slots:
    // QTest runs this after every test function and every data row, also when a check has failed
    // and returned early. A clock fixed in one test therefore does not reach the next.
    void cleanup() { Reloj::liberar(); }

    // One employee (shift 1, Monday to Friday) in the week of kLunes. `hoy` before the week
    // keeps every day from being an absence unless the row is about absences.
    void reglas_data() {
        QTest::addColumn<Punches>("punches");
        QTest::addColumn<Especiales>("especiales");
        QTest::addColumn<Permisos>("permisos");
        QTest::addColumn<QString>("hoy");
        QTest::addColumn<Horas>("horasDia");
        QTest::addColumn<Horas>("partes");    // regulares, extra, doble, vacacionesH, enfermedadH
        QTest::addColumn<Cuentas>("cuentas");  // tardanzas, faltas, festivos
        const QString antes = "2024-05-05";
        // Seven zeros, one per day from Monday to Sunday. The parentheses matter: with braces this
        // would be a list of two numbers, 7 and 0.
        const Horas cero(7, 0.0);

        // The split is made per day: the first 8 hours are regular, the next 4 are extra and what
        // lies beyond 12 is double. So 13.5 gives 8, 4 and 1.5.
        QTest::newRow("13.5 horas") << trabajo(0, 13.5) << Especiales() << Permisos() << antes
                                    << Horas{13.5, 0, 0, 0, 0, 0, 0} << Horas{8, 4, 1.5, 0, 0} << Cuentas{0, 0, 0};
        // A short day does not absorb the extra of a long one. Monday gives 8 + 2 and Tuesday 7.25
        // + 0, hence 15.25 regular and 2 extra, although the two days together average more than
        // 8.
        QTest::newRow("10 y 7.25 horas") << trabajo(0, 10) + trabajo(1, 7.25) << Especiales() << Permisos() << antes
                                         << Horas{10, 7.25, 0, 0, 0, 0, 0} << Horas{15.25, 2, 0, 0, 0}
                                         << Cuentas{0, 0, 0};
        // Each 9-hour day gives 8 regular and 1 extra, so the 45 hours end as 40 and 5.
        QTest::newRow("sin regla semanal")
            << trabajo(0, 9) + trabajo(1, 9) + trabajo(2, 9) + trabajo(3, 9) + trabajo(4, 9) << Especiales()
            << Permisos() << antes << Horas{9, 9, 9, 9, 9, 0, 0} << Horas{40, 5, 0, 0, 0} << Cuentas{0, 0, 0};
        QTest::newRow("semana futura vacia") << Punches() << Especiales() << Permisos() << antes << cero
                                             << Horas{0, 0, 0, 0, 0} << Cuentas{0, 0, 0};
        // Absences are counted up to and including `hoy`. With Wednesday as today and no punches,
        // Monday, Tuesday and Wednesday make 3, while Thursday and Friday are not judged yet.
        QTest::newRow("hoy sin entrada es falta") << Punches() << Especiales() << Permisos() << dia(2) << cero
                                                  << Horas{0, 0, 0, 0, 0} << Cuentas{0, 3, 0};
        // An open clock-in is enough to be present, although it yields no hours until there is a
        // clock-out. Only Monday and Tuesday remain as absences.
        QTest::newRow("hoy con entrada") << Punches{trabajo(2, 1).first()} << Especiales() << Permisos() << dia(2)
                                         << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 2, 0};
        // The reverse case: presence is decided by the clock-in, so a lone clock-out gives neither
        // hours nor attendance.
        QTest::newRow("solo salida es falta") << Punches{trabajo(0, 8).last()} << Especiales() << Permisos()
                                              << dia(0) << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 1, 0};
        // Work on a day outside the schedule is paid like other work, here 4 regular hours.
        // Saturday and Sunday are not working days for this employee, so with today on Sunday the
        // absences stop at 5.
        QTest::newRow("sabado trabajado") << trabajo(5, 4) << Especiales() << Permisos() << dia(6)
                                          << Horas{0, 0, 0, 0, 0, 4, 0} << Horas{4, 0, 0, 0, 0} << Cuentas{0, 5, 0};
        // The count is of late arrivals, not of minutes: 5 and 12 minutes give 2, and the clock-in
        // with 0 minutes is on time.
        QTest::newRow("tardanzas") << trabajo(0, 8, 5) + trabajo(1, 8, 0) + trabajo(2, 8, 12) << Especiales()
                                   << Permisos() << antes << Horas{8, 8, 8, 0, 0, 0, 0} << Horas{24, 0, 0, 0, 0}
                                   << Cuentas{2, 0, 0};

        // On a paid holiday with the plant open, a worked day is raised to the scheduled hours: 3
        // becomes 8. The next row shows that this is a minimum and not a fixed amount, since 10
        // worked hours stay 10 and split into 8 and 2.
        QTest::newRow("festivo pagado con 3 horas") << trabajo(0, 3) << especial(0, true, false) << Permisos()
                                                    << dia(0) << Horas{8, 0, 0, 0, 0, 0, 0}
                                                    << Horas{8, 0, 0, 0, 0} << Cuentas{0, 0, 1};
        QTest::newRow("festivo pagado con 10 horas") << trabajo(0, 10) << especial(0, true, false) << Permisos()
                                                     << dia(0) << Horas{10, 0, 0, 0, 0, 0, 0}
                                                     << Horas{8, 2, 0, 0, 0} << Cuentas{0, 0, 1};
        // With the plant open the holiday pay depends on a clock-in. Without one the day earns
        // nothing, is not counted as a holiday and is an absence like any other working day.
        QTest::newRow("festivo pagado sin entrada") << Punches() << especial(0, true, false) << Permisos() << dia(0)
                                                    << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 1, 0};
        // A paid closure needs no punches, and it is credited even when the day lies after `hoy`.
        // In the next row Tuesday is credited in the same way, while Monday stays an absence.
        QTest::newRow("cierre pagado futuro") << Punches() << especial(0, true, true) << Permisos() << antes
                                              << Horas{8, 0, 0, 0, 0, 0, 0} << Horas{8, 0, 0, 0, 0}
                                              << Cuentas{0, 0, 1};
        QTest::newRow("cierre pagado pasado") << Punches() << especial(1, true, true) << Permisos() << dia(1)
                                              << Horas{0, 8, 0, 0, 0, 0, 0} << Horas{8, 0, 0, 0, 0}
                                              << Cuentas{0, 1, 1};
        // The closure falls on a day the employee would not work anyway, so it brings neither
        // hours nor a holiday. The 5 absences are Monday to Friday.
        QTest::newRow("cierre pagado en sabado") << Punches() << especial(5, true, true) << Permisos() << dia(6)
                                                 << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 5, 0};
        // An unpaid closure excuses the day without paying it: no hours, no absence, and no
        // holiday counted either.
        QTest::newRow("cierre sin pago") << Punches() << especial(0, false, true) << Permisos() << dia(0) << cero
                                         << Horas{0, 0, 0, 0, 0} << Cuentas{0, 0, 0};

        // Paid leave goes to its own total and never into the day's hours or the regular ones, so
        // horasDia stays at zero. It also removes the absence of that day.
        QTest::newRow("vacaciones pagadas") << Punches() << Especiales() << Permisos{permiso("vacaciones", 0, 8)}
                                            << dia(0) << cero << Horas{0, 0, 0, 8, 0} << Cuentas{0, 0, 0};
        QTest::newRow("enfermedad pagada") << Punches() << Especiales() << Permisos{permiso("enfermedad", 0, 8)}
                                           << dia(0) << cero << Horas{0, 0, 0, 0, 8} << Cuentas{0, 0, 0};
        // For vacation, being unpaid cancels both effects: the hours are not added and the day
        // remains an absence.
        QTest::newRow("sin pago deja la falta")
            << Punches() << Especiales() << Permisos{permiso("vacaciones", 0, 8, false)} << dia(0) << cero
            << Horas{0, 0, 0, 0, 0} << Cuentas{0, 1, 0};
        // Other kinds of leave have no hours column here but still excuse the day. Two hours on
        // Tuesday are enough; the leave need not cover the whole shift.
        QTest::newRow("permiso quita la falta") << Punches() << Especiales()
                                                << Permisos{permiso("permiso", 0, 8), permiso("otro", 1, 2)}
                                                << dia(1) << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 0, 0};
        QTest::newRow("cero horas se ignora") << Punches() << Especiales() << Permisos{permiso("vacaciones", 0, 0)}
                                              << dia(0) << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 1, 0};
        // Leaves of the same kind on the same day are added without being capped at the shift: 4 +
        // 4.5 gives 8.5 although the day has 8 scheduled hours.
        QTest::newRow("dos registros suman")
            << Punches() << Especiales() << Permisos{permiso("vacaciones", 3, 4), permiso("vacaciones", 3, 4.5)}
            << antes << cero << Horas{0, 0, 0, 8.5, 0} << Cuentas{0, 0, 0};
        // Everything in this row belongs to employee 2. The hours, the 3 minutes of lateness and
        // the leave must all be passed over, leaving employee 1 with a plain absence.
        QTest::newRow("permiso de otro numero") << trabajo(0, 8, 3, "2") << Especiales()
                                                << Permisos{permiso("vacaciones", 0, 8, true, "2")} << dia(0)
                                                << cero << Horas{0, 0, 0, 0, 0} << Cuentas{0, 1, 0};
        QTest::newRow("permiso sin pagado es pagado")
            << Punches() << Especiales() << Permisos{permisoSinPagado("enfermedad", 1, 6)} << dia(1) << cero
            << Horas{0, 0, 0, 0, 6} << Cuentas{0, 1, 0};
        // Lateness recorded at clock-in counts whatever the day is.
        QTest::newRow("tarde en festivo pagado") << trabajo(0, 3, 5) << especial(0, true, false) << Permisos()
                                                 << dia(0) << Horas{8, 0, 0, 0, 0, 0, 0} << Horas{8, 0, 0, 0, 0}
                                                 << Cuentas{1, 0, 1};
        QTest::newRow("tarde con planta cerrada sin pago")
            << trabajo(1, 4, 7) << especial(1, false, true) << Permisos() << antes << Horas{0, 4, 0, 0, 0, 0, 0}
            << Horas{4, 0, 0, 0, 0} << Cuentas{1, 0, 0};
        // The two credits do not exclude each other: Wednesday gives 8 regular hours from the
        // closure and 8 vacation hours from the leave. Monday and Tuesday are the 2 absences.
        QTest::newRow("cierre pagado y vacaciones") << Punches() << especial(2, true, true)
                                                    << Permisos{permiso("vacaciones", 2, 8)} << dia(2)
                                                    << Horas{0, 0, 8, 0, 0, 0, 0} << Horas{8, 0, 0, 8, 0}
                                                    << Cuentas{0, 2, 1};
    }
    void reglas() {
        QFETCH(Punches, punches);
        QFETCH(Especiales, especiales);
        QFETCH(Permisos, permisos);
        QFETCH(QString, hoy);
        QFETCH(Horas, horasDia);
        QFETCH(Horas, partes);
        QFETCH(Cuentas, cuentas);
        const QList<FilaNomina> filas = filasNomina({empleado()}, punches, especiales, permisos, kLunes, hoy);
        // Checked before filas[0] is read, since indexing an empty list would be invalid. QCOMPARE
        // returns from the function when it fails.
        QCOMPARE(filas.size(), 1);
        const FilaNomina& f = filas[0];
        QCOMPARE(f.nombre, QStringLiteral("Ana"));
        QCOMPARE(f.horasDia, horasDia);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE((Horas{f.regulares, f.extra, f.doble, f.vacacionesH, f.enfermedadH}), partes);
        QCOMPARE((Cuentas{f.tardanzas, f.faltas, f.festivos}), cuentas);
    }

    // The scheduled hours of a special day come from the shift in force on its date: shift 1
    // (8 hours) until the change, then the custom shift 08:00 to 18:30 (10 hours).
    void turnoVigenteCadaDia_data() {
        QTest::addColumn<QString>("desde");
        QTest::addColumn<Punches>("punches");
        QTest::addColumn<Especiales>("especiales");
        QTest::addColumn<Horas>("horasDia");
        QTest::addColumn<Horas>("partes");  // regulares, extra, doble
        Especiales martesYJueves = especial(1, true, true);
        // This overload of insert merges the other map into the first, so the result holds Tuesday
        // and Thursday.
        martesYJueves.insert(especial(3, true, true));
        // Tuesday still has 8 hours and Thursday already has 10, which splits into 8 + 2, so the
        // week has 16 regular and 2 extra. The next row moves the change to Thursday itself and
        // expects the same: a shift applies from its first day.
        QTest::newRow("cambio el miercoles") << dia(2) << Punches() << martesYJueves
                                             << Horas{0, 8, 0, 10, 0, 0, 0} << Horas{16, 2, 0};
        QTest::newRow("cambio el mismo jueves") << dia(3) << Punches() << martesYJueves
                                                << Horas{0, 8, 0, 10, 0, 0, 0} << Horas{16, 2, 0};
        // A change on Friday comes after both special days, so each keeps the 8 hours of the old
        // shift and nothing is extra.
        QTest::newRow("cambio el viernes") << dia(4) << Punches() << martesYJueves
                                           << Horas{0, 8, 0, 8, 0, 0, 0} << Horas{16, 0, 0};
        // Tuesday is an ordinary day here and keeps its 3 worked hours. Thursday is an open paid
        // holiday and is raised to the 10 hours of the new shift, so regular is 3 + 8 and extra is
        // 2.
        QTest::newRow("festivo abierto tras el cambio")
            << dia(2) << trabajo(1, 3) + trabajo(3, 3) << especial(3, true, false)
            << Horas{0, 3, 0, 10, 0, 0, 0} << Horas{11, 2, 0};
    }
    void turnoVigenteCadaDia() {
        QFETCH(QString, desde);
        QFETCH(Punches, punches);
        QFETCH(Especiales, especiales);
        QFETCH(Horas, horasDia);
        QFETCH(Horas, partes);
        Empleado e = empleado();
        // The history holds only the change; the dates before it fall back to the employee's
        // default shift. The span from 08:00 to 18:30 is 10.5 hours, but the schedule counts as
        // 10.
        e.historialTurnos = {{"C", desde, "08:00", "18:30"}};
        const QList<FilaNomina> filas =
            filasNomina({e}, punches, especiales, {}, kLunes, "2024-05-05");
        QCOMPARE(filas[0].horasDia, horasDia);
        QCOMPARE((Horas{filas[0].regulares, filas[0].extra, filas[0].doble}), partes);
        // Holds because every special day in these rows is paid and is either a closure or a day
        // with punches. An open holiday without a clock-in would not be counted.
        QCOMPARE(filas[0].festivos, int(especiales.size()));
    }

    void horarioMalformadoFalla() {
        Empleado e = empleado();
        e.turno = "C";
        // "8" is not an hour and minute, and a special day is what makes the computation ask for
        // the scheduled hours. The error must reach the caller instead of turning into a day of
        // zero hours.
        e.entradaCustom = "8";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 filasNomina({e}, {}, especial(0, true, true), {}, kLunes, "2024-05-05"));
        // Without a special day the schedule is not consulted.
        QCOMPARE(filasNomina({e}, {}, {}, {}, kLunes, "2024-05-05").size(), 1);
        // Rows come from the list of employees, not from the punches, so punches alone produce
        // nothing.
        QVERIFY(filasNomina({}, trabajo(0, 8), {}, {}, kLunes, "2024-05-05").isEmpty());
    }

    // The full computation over a store: four reads, the rows in name order, every employee.
    void calculoSobreElAlmacen() {
        AlmacenPrueba a;
        Empleado beta = empleado("2", "Beta");
        beta.activo = false;
        esperar(Nube::guardarEmpleado(beta));
        esperar(Nube::guardarEmpleado(empleado("1", "alfa")));
        // Only the 9 hours of Monday belong in the result. The others lie on the day before the
        // week, on the Monday after it, or under number 99, which has no employee.
        sembrarMarcajes(trabajo(0, 9) + trabajo(-1, 8) + trabajo(7, 8) + trabajo(1, 8, 0, "99"));
        DiaEspecial d = especial(3, true, true).first();
        esperar(Nube::guardarEspecial(d));
        Permiso p = permiso("vacaciones", 4, 8);
        // The hours stay on Friday; only the range now starts before the week. The leave must be
        // found by overlap, since its start date is outside.
        p.desde = dia(-3);  // overlaps the week from before it
        esperar(Nube::guardarPermiso(p));

        Reloj::fijar(QDateTime(kLunes.addDays(2), QTime(9, 0)));  // Wednesday
        EstadoNomina estado;
        estado.inicio = kLunes.startOfDay();
        QList<bool> cargando;
        connect(&estado, &EstadoNomina::cambio, [&] { cargando << estado.cargando; });
        esperar(estado._calcular());
        // One change when loading starts and one when the rows are ready, with nothing in between.
        QCOMPARE(cargando, (QList<bool>{true, false}));
        QCOMPARE(estado.filas.size(), 2);
        const FilaNomina& b = estado.filas[0];
        const FilaNomina& f = estado.filas[1];
        // Beta comes before alfa because upper case sorts before lower case. Being inactive does
        // not remove the employee from the payroll.
        QCOMPARE(b.nombre, QStringLiteral("Beta"));
        QCOMPARE(b.faltas, 3);  // inactive, no punches: Monday to Wednesday
        QCOMPARE(b.festivos, 1);
        QCOMPARE(f.numero, QStringLiteral("1"));
        // Monday has the 9 worked hours and Thursday the 8 of the closure. Friday stays at 0, as
        // its 8 hours are vacation. The 2 absences are Tuesday and Wednesday, the latter being
        // today without a clock-in.
        QCOMPARE(f.horasDia, (Horas{9, 0, 0, 8, 0, 0, 0}));
        QCOMPARE(f.extra, 1.0);
        QCOMPARE(f.faltas, 2);
        QCOMPARE(f.vacacionesH, 8.0);
    }

    // The stored microsecond counts: 08:00:00.000500 to 12:00:00 is 239 whole minutes, and a
    // lunch from 12:00:00.000400 to 12:30 is 29.
    void microsegundosDelAlmacen() {
        AlmacenPrueba a;
        esperar(Nube::guardarEmpleado(empleado()));
        // QDateTime holds whole milliseconds, so the microseconds are added to the count after the
        // conversion.
        const auto marca = [](int i, QTime hora, qint64 us) {
            return docstore::Timestamp{
                QDateTime(kLunes.addDays(i), hora).toMSecsSinceEpoch() * 1000 + us};
        };
        const struct {
            int dia;
            const char* tipo;
            QTime hora;
            qint64 us;
        } marcajes[] = {
            {0, "entrada", QTime(8, 0), 500},       {0, "salida", QTime(12, 0), 0},
            {1, "entrada", QTime(8, 0), 0},         {1, "loncheSalida", QTime(12, 0), 400},
            {1, "loncheRegreso", QTime(12, 30), 0}, {1, "salida", QTime(16, 0), 0},
        };
        for (const auto& m : marcajes)
            agregarDoc(Nube::col("registros"),
                       docstore::Map{{"numero", "1"},
                                     {"tipo", m.tipo},
                                     {"fecha", dia(m.dia)},
                                     {"fechaHora", marca(m.dia, m.hora, m.us)}});
        Reloj::fijar(QDateTime(kLunes.addDays(-1), QTime(12, 0)));
        EstadoNomina estado;
        estado.inicio = kLunes.startOfDay();
        esperar(estado._calcular());
        // Monday lacks half a millisecond to reach 240 minutes and must give 239, which times cut
        // to milliseconds would miss. On Tuesday the 480 minutes of the shift lose a lunch of 29,
        // leaving 451.
        QCOMPARE(estado.filas[0].horasDia, (Horas{239 / 60.0, 8.0 - 29 / 60.0, 0, 0, 0, 0, 0}));
    }

    // A week over the autumn clock change: the dates step by calendar days and hours are
    // measured between instants (Sunday 00:30 to 05:30 across the change is six hours).
    void semanaConCambioDeHorario_data() {
        QTest::addColumn<QDate>("lunes");
        QTest::addColumn<double>("domingo");
        // The Sundays are 3 November and 10 March 2024, when clocks change in United States time
        // zones. The punches are in local time, so 6 and 4 hours hold only where the local zone
        // has those changes; elsewhere the same span is 5.
        QTest::newRow("otono") << QDate(2024, 10, 28) << 6.0;
        QTest::newRow("primavera") << QDate(2024, 3, 4) << 4.0;
    }
    void semanaConCambioDeHorario() {
        QFETCH(QDate, lunes);
        QFETCH(double, domingo);
        AlmacenPrueba a;
        esperar(Nube::guardarEmpleado(empleado()));
        const QDate dom = lunes.addDays(6);
        // The second pair is on the Monday after the week and must stay out. In a week with a
        // clock change, seven steps of 24 hours do not land on the next midnight, so a range built
        // that way could take in or lose part of a day.
        sembrarMarcajes({punch("1", fechaStr(dom), "entrada", QDateTime(dom, QTime(0, 30))),
                         punch("1", fechaStr(dom), "salida", QDateTime(dom, QTime(5, 30))),
                         punch("1", fechaStr(dom.addDays(1)), "entrada", QDateTime(dom.addDays(1), QTime(8, 0))),
                         punch("1", fechaStr(dom.addDays(1)), "salida", QDateTime(dom.addDays(1), QTime(9, 0)))});
        EstadoNomina estado;
        estado.inicio = lunes.startOfDay();
        Reloj::fijar(QDateTime(lunes.addDays(-1), QTime(12, 0)));
        esperar(estado._calcular());
        QCOMPARE(estado.filas.size(), 1);
        QCOMPARE(estado.filas[0].horasDia, (Horas{0, 0, 0, 0, 0, 0, domingo}));
    }

    // Two computations in flight: only the newer one's rows are ever shown.
    void calculoSuperadoSeDescarta() {
        AlmacenPrueba a;
        esperar(Nube::guardarEmpleado(empleado()));
        sembrarMarcajes(trabajo(0, 5) + trabajo(7, 9));
        Reloj::fijar(QDateTime(kLunes.addDays(-1), QTime(12, 0)));
        EstadoNomina estado;
        QList<QPair<bool, double>> vistos;  // cargando, Monday's hours
        connect(&estado, &EstadoNomina::cambio, [&] {
            // The value -1 stands for an empty list, so that it cannot be confused with a Monday
            // of 0 hours.
            vistos << qMakePair(estado.cargando, estado.filas.isEmpty() ? -1.0 : estado.filas[0].horasDia[0]);
        });
        estado.inicio = kLunes.startOfDay();
        // A QCoro task starts running when it is called, not when it is awaited. The first
        // computation has therefore already taken its week when `inicio` changes on the next line.
        QCoro::Task<> primero = estado._calcular();
        estado.inicio = kLunes.addDays(7).startOfDay();
        QCoro::Task<> segundo = estado._calcular();
        esperar(std::move(primero));
        esperar(std::move(segundo));
        QCOMPARE(estado.filas[0].horasDia[0], 9.0);
        QVERIFY(!estado.cargando);
        // Looks at all the recorded changes and not just the end state: 5 hours shown for a moment
        // and then replaced would also be wrong.
        for (const auto& v : vistos) QVERIFY2(v.second != 5.0, "rows of the superseded week were shown");
        QCOMPARE(vistos.last(), qMakePair(false, 9.0));

        // The week is fixed when a computation starts.
        estado.inicio = kLunes.startOfDay();
        // Nothing newer replaces this computation; only `inicio` moves while it runs. The rows
        // must still be those of the week it began with, hence 5 hours.
        QCoro::Task<> tercero = estado._calcular();
        estado.inicio = kLunes.addDays(14).startOfDay();
        esperar(std::move(tercero));
        QCOMPARE(estado.filas[0].horasDia[0], 5.0);
    }

    void lecturaFallidaDejaCargando() {
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        empresaIdActual = "acme";
        EstadoNomina estado;
        estado.inicio = kLunes.startOfDay();
        FilaNomina anterior;
        anterior.nombre = "anterior";
        // Rows from an earlier computation, put there to see that a failed read neither clears nor
        // replaces them.
        estado.filas = {anterior};
        int cambios = 0;
        connect(&estado, &EstadoNomina::cambio, [&] { ++cambios; });
        QVERIFY_THROWS_EXCEPTION(docstore::Error, esperar(estado._calcular()));
        // The failure goes to the caller through the task and the state stays as loading. The
        // single change is the one sent at the start; nothing announces an end.
        QVERIFY(estado.cargando);
        QCOMPARE(estado.filas.size(), 1);
        QCOMPARE(estado.filas[0].nombre, QStringLiteral("anterior"));
        QCOMPARE(cambios, 1);
        // The client is a local object, so the gateway must let go of its address before the
        // function returns.
        Nube::usarCliente(nullptr);
    }

    void horarioMalformadoDejaCargando() {
        AlmacenPrueba a;
        Empleado e = empleado();
        e.turno = "C";
        e.salidaCustom = "17h";
        esperar(Nube::guardarEmpleado(e));
        // The reads succeed here; what fails is the computation afterwards. The closure is needed
        // for that, because without a special day the malformed exit time would not be looked at.
        esperar(Nube::guardarEspecial(especial(0, true, true).first()));
        EstadoNomina estado;
        estado.inicio = kLunes.startOfDay();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, esperar(estado._calcular()));
        QVERIFY(estado.cargando);
        QVERIFY(estado.filas.isEmpty());
    }

    // The state may go away while its reads are under way.
    void estadoDestruidoDuranteLaLectura() {
        AlmacenPrueba a;
        esperar(Nube::guardarEmpleado(empleado()));
        auto* estado = new EstadoNomina;
        estado->inicio = kLunes.startOfDay();
        int cambios = 0;
        connect(estado, &EstadoNomina::cambio, [&] { ++cambios; });
        QCoro::Task<> t = estado->_calcular();
        // The task is held apart from the object it works for, so it can outlive it. Once resumed
        // it has to finish without touching the deleted state: the one change counted was sent
        // inside the call, before the delete.
        delete estado;
        esperar(std::move(t));
        QCOMPARE(cambios, 1);
    }

private:
    // Writes the punches as documents with the field names the gateway reads. The time is copied
    // as microseconds, so nothing is rounded on the way. Each punch must have a `momento`, since
    // it is dereferenced without a check.
    static void sembrarMarcajes(const Punches& punches) {
        for (const Registro& r : punches) {
            docstore::Map m;
            m.insert("numero", r.numero);
            m.insert("nombre", r.nombre);
            m.insert("tipo", r.tipo);
            m.insert("fecha", r.fecha);
            m.insert("fechaHora", docstore::Timestamp{r.momento->us});
            m.insert("tardeMin", r.tardeMin);
            agregarDoc(Nube::col("registros"), m);
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it has to be
// included here, after the class. Without it the test would not link.
VELKARO_TEST_MAIN(TstNomina)
#include "tst_nomina.moc"
