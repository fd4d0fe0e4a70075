// The register's rules: the next number, the editor's checks, the history and document Save
// writes, the audit entry of a shift change, and the hours of leave records.
#include <QtTest>

#include "ficha_empleado.h"
#include "principal.h"

namespace {

EntradaHistorial entrada(const char* turno, const char* desde, const char* in = "",
                         const char* out = "") {
    // The values go in by position: code, start date, in time, out time. All four are strings, so
    // a new member order in the struct would mix them up without a compile error.
    return EntradaHistorial{QString::fromLatin1(turno), QString::fromLatin1(desde),
                            QString::fromLatin1(in), QString::fromLatin1(out)};
}

// Sets the number alone, so siguiente() shows that the next number needs no other field.
Empleado conNumero(const QString& n) {
    Empleado e;
    e.numero = n;
    return e;
}

// An employee as the editor finds it: shift 1 since 2024-01-01.
Empleado existente() {
    Empleado e;
    e.numero = QStringLiteral("0007");
    e.nombre = QStringLiteral("Ana Rios");
    e.turno = QStringLiteral("1");
    e.fotoId = QStringLiteral("perfil_0007");
    // This entry agrees with e.turno, so before an edit the stored code and the shift in force on
    // kHoy are the same.
    e.historialTurnos = {entrada("1", "2024-01-01")};
    return e;
}

// The rules take today as an argument, so the expected dates here do not depend on the clock. It
// is the last day of a year, which puts a change dated tomorrow or later in 2027.
const QString kHoy = QStringLiteral("2026-12-31");

}  // namespace

// Lets QList<EntradaHistorial> be a column type in historial_data(). The macro has to stand at
// global scope, ahead of the first use of the type.
Q_DECLARE_METATYPE(EntradaHistorial)

class TstFichaEmpleado : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row. Column names and
    // types here must match the QFETCH lines, or the test aborts.
    void siguiente_data() {
        QTest::addColumn<QStringList>("numeros");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("registro vacio") << QStringList{} << "0001";
        // The largest number read counts: 7 and 12 are read, A-3 is skipped, and 12 + 1 is padded
        // to four digits.
        QTest::newRow("0007 12 A-3") << QStringList{"0007", "12", "A-3"} << "0013";
        QTest::newRow("blancos") << QStringList{" 41 "} << "0042";
        // Neither text reads as a number, so the result is the one for an empty register.
        QTest::newRow("nada legible") << QStringList{"A-3", ""} << "0001";
        // Four digits are a minimum width, not a limit: 9999 + 1 grows to five. The largest number
        // comes first here, so taking the last one would give 0003.
        QTest::newRow("9999") << QStringList{"9999", "0002"} << "10000";
    }
    void siguiente() {
        QFETCH(QStringList, numeros);
        QFETCH(QString, esperado);
        QList<Empleado> l;
        for (const QString& n : numeros) l.append(conNumero(n));
        QCOMPARE(siguienteNumero(l), esperado);
    }

    // The checks run in their order; the first that fails is the one reported.
    void comprobar_data() {
        QTest::addColumn<bool>("nuevo");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("fotoId");
        QTest::addColumn<QString>("fotoNueva");  // "-" for none
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("salida");
        // The enum travels as int, so it needs no metatype declaration; comprobar() casts the
        // result in the same way.
        QTest::addColumn<int>("fallo");
        using F = FalloGuardar;
        QTest::newRow("todo bien") << true << "Ana" << "1234" << "" << "b64" << "C" << "17:00"
                                   << int(F::Ninguno);
        // Both the name and the photo are missing here, and the name is the one reported. A name
        // of blanks counts as empty.
        QTest::newRow("nombre en blanco antes que la foto")
            << true << "  " << "1234" << "" << "-" << "1" << "" << int(F::NombrePin);
        // A PIN of one blank counts as empty too. The photo id is filled so that only the PIN can
        // fail.
        QTest::newRow("nuevo sin pin") << true << "Ana" << " " << "x" << "-" << "1" << ""
                                       << int(F::NombrePin);
        // The PIN is required of a new employee only; an existing one may be saved with the field
        // left empty.
        QTest::newRow("existente sin pin") << false << "Ana" << "" << "x" << "-" << "1" << ""
                                           << int(F::Ninguno);
        QTest::newRow("sin foto") << false << "Ana" << "" << "" << "-" << "1" << ""
                                  << int(F::Foto);
        // Here a new photo is present but has no content, which counts as no photo. It differs
        // from "-", where no new photo is set.
        QTest::newRow("foto nueva vacia") << false << "Ana" << "" << "" << "" << "1" << ""
                                          << int(F::Foto);
        QTest::newRow("C sin salida") << false << "Ana" << "" << "x" << "-" << "C" << ""
                                      << int(F::HorasCustom);
        // The same empty out time that fails for C passes for shift 2, because the custom times
        // are checked for C alone.
        QTest::newRow("horas vacias fuera de C") << false << "Ana" << "" << "x" << "-" << "2" << ""
                                                 << int(F::Ninguno);
    }
    void comprobar() {
        QFETCH(bool, nuevo);
        QFETCH(QString, nombre);
        QFETCH(QString, pin);
        QFETCH(QString, fotoId);
        QFETCH(QString, fotoNueva);
        QFETCH(QString, turno);
        QFETCH(QString, salida);
        QFETCH(int, fallo);
        ValoresEmpleado v;
        v.nombre = nombre;
        v.pin = pin;
        v.fotoId = fotoId;
        // Leaves fotoNueva unset for "-", while an empty text in the table still sets it, to an
        // empty value.
        if (fotoNueva != QLatin1String("-")) v.fotoNueva = fotoNueva;
        v.turno = turno;
        // The in time is filled for all rows, so a missing custom time can only be the out time.
        v.entradaCustom = QStringLiteral("08:00");
        v.salidaCustom = salida;
        QCOMPARE(int(comprobarGuardar(v, nuevo)), fallo);
    }

    // What Save writes for an existing employee: the history, the stored code and the audit.
    void historial_data() {
        QTest::addColumn<QList<EntradaHistorial>>("antes");
        QTest::addColumn<QString>("turnoAntes");
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("fechaCambio");
        QTest::addColumn<bool>("cambia");
        // The code that ends up in the document's turno, which may differ from the one chosen in
        // the form.
        QTest::addColumn<QString>("guardado");
        QTest::addColumn<QString>("despues");
        const QList<EntradaHistorial> uno{entrada("1", "2024-01-01")};
        // No change means no new entry. The last column stays empty because historial() compares
        // it only when the shift changes.
        QTest::newRow("el mismo codigo") << uno << "1" << "1" << kHoy << false << "1" << "";
        QTest::newRow("cambio desde hoy")
            << uno << "1" << "2" << kHoy << true << "2" << "Turno 2 desde 2026-12-31";
        // The new entry starts after kHoy, so the document keeps code 1, the shift in force today,
        // while the audit text already names shift 3.
        QTest::newRow("cambio futuro conserva el codigo de hoy")
            << uno << "1" << "3" << "2027-01-04" << true << "1" << "Turno 3 desde 2027-01-04";
        // With no earlier entry there is no shift to keep until the change, so code 2 is stored at
        // once although its entry starts in 2027.
        QTest::newRow("sin historial: el codigo a la vez")
            << QList<EntradaHistorial>{} << "1" << "2" << "2027-02-01" << true << "2"
            << "Turno 2 desde 2027-02-01";
        // Two entries now start on kHoy, and the one later in the list wins, so the appended shift
        // 3 replaces shift 2. The bytes of toLatin1() live until the end of the statement, and
        // entrada() copies them.
        QTest::newRow("el mismo dia que una entrada anterior gana")
            << QList<EntradaHistorial>{entrada("1", "2024-01-01"), entrada("2", kHoy.toLatin1())}
            << "2" << "3" << kHoy << true << "3" << "Turno 3 desde 2026-12-31";
        // The new entry holds from 2026-03-01 until the entry of 2026-06-01 takes over. On kHoy
        // shift 2 is therefore in force and stays the stored code.
        QTest::newRow("antes de una entrada posterior vale solo hasta ella")
            << QList<EntradaHistorial>{entrada("1", "2024-01-01"), entrada("2", "2026-06-01")}
            << "2" << "3" << "2026-03-01" << true << "2" << "Turno 3 desde 2026-03-01";
    }
    void historial() {
        QFETCH(QList<EntradaHistorial>, antes);
        QFETCH(QString, turnoAntes);
        QFETCH(QString, turno);
        QFETCH(QString, fechaCambio);
        QFETCH(bool, cambia);
        QFETCH(QString, guardado);
        QFETCH(QString, despues);
        Empleado e = existente();
        e.historialTurnos = antes;
        e.turno = turnoAntes;
        // The second argument is the number for a new employee, as nuevo() shows, so none is
        // passed for an existing one.
        ValoresEmpleado v = ValoresEmpleado::de(e, QString(), kHoy);
        v.turno = turno;
        v.fechaCambio = fechaCambio;
        QCOMPARE(turnoCambiado(v, e), cambia);
        const QList<EntradaHistorial> h = historialAlGuardar(v, &e, kHoy);
        QList<EntradaHistorial> esperado = antes;
        // The change goes at the end even when its date is earlier than an existing entry's: the
        // list is neither sorted nor rewritten. It has no times, since no row chooses C.
        if (cambia) esperado.append(EntradaHistorial{turno, fechaCambio, {}, {}});
        QCOMPARE(h, esperado);
        // The stored code is worked out from h and kHoy, so the history has to be built first and
        // passed in.
        const Empleado d = empleadoAGuardar(v, h, e.pin, kHoy);
        QCOMPARE(d.turno, guardado);
        if (cambia) QCOMPARE(cambioDeTurno(v, e, QStringLiteral("rh1")).despues, despues);
    }

    // A custom shift whose times change: a new entry with the times; the audit's whole entry.
    void customConHorasNuevas() {
        Empleado e = existente();
        e.turno = QStringLiteral("C");
        e.entradaCustom = QStringLiteral("08:00");
        e.salidaCustom = QStringLiteral("17:00");
        ValoresEmpleado v = ValoresEmpleado::de(e, QString(), kHoy);
        // Values just loaded from the employee must not count as a change, or a plain Save would
        // add an entry.
        QVERIFY(!turnoCambiado(v, e));
        v.salidaCustom = QStringLiteral("18:30");
        QVERIFY(turnoCambiado(v, e));
        // The code is still C, yet new times alone give a new entry, which carries both times and
        // not just the edited one.
        QCOMPARE(historialAlGuardar(v, &e, kHoy).last(),
                 entrada("C", "2026-12-31", "08:00", "18:30"));
        // No date of today is passed here, so the 2026-12-31 in the text below comes from the
        // change date that de() filled in from kHoy.
        const Nube::Cambio c = cambioDeTurno(v, e, QStringLiteral("rh1"));
        QCOMPARE(c.registroId, QStringLiteral("empleado_0007"));
        QCOMPARE(c.empleado, QStringLiteral("Ana Rios (#0007)"));
        QCOMPARE(c.campo, QStringLiteral("turno"));
        // The state before is given by the bare code, without times or date; the state after
        // spells out both.
        QCOMPARE(c.antes, QStringLiteral("Turno C"));
        QCOMPARE(c.despues, QStringLiteral("Personalizado 08:00-18:30 desde 2026-12-31"));
        QCOMPARE(c.motivo, QStringLiteral("Cambio de turno"));
        QCOMPARE(c.hechoPor, QStringLiteral("rh1"));
        // Back to shift 1: the custom times stay in the document, the entry has none.
        v.turno = QStringLiteral("1");
        // e has not been modified, so this call starts again from its original history and the C
        // entry built above is not in h.
        const QList<EntradaHistorial> h = historialAlGuardar(v, &e, kHoy);
        QCOMPARE(h.last(), entrada("1", "2026-12-31"));
        const Empleado d = empleadoAGuardar(v, h, e.pin, kHoy);
        QCOMPARE(d.entradaCustom, QStringLiteral("08:00"));
        // The document keeps the edited 18:30 from the form, not the 17:00 that e still holds.
        QCOMPARE(d.salidaCustom, QStringLiteral("18:30"));
    }

    // A new employee: the first entry from the hire date (else today), trimmed texts, the days
    // in ascending order, an empty set of days accepted.
    void nuevo() {
        ValoresEmpleado v = ValoresEmpleado::de(std::nullopt, QStringLiteral("0004"), kHoy);
        QCOMPARE(v.numero, QStringLiteral("0004"));
        QCOMPARE(v.turno, QStringLiteral("1"));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE(v.dias, (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(v.activo);
        // A null employee means there is no history to extend, so the result is a single entry.
        QCOMPARE(historialAlGuardar(v, nullptr, kHoy), QList<EntradaHistorial>{entrada("1", "2026-12-31")});
        v.turno = QStringLiteral("C");
        v.entradaCustom = QStringLiteral("09:00");
        v.salidaCustom = QStringLiteral("15:00");
        v.fechaIngreso = QStringLiteral("2025-02-03");
        v.nombre = QStringLiteral("  Luis Paz ");
        v.cargo = QStringLiteral(" Mecanico ");
        // Given out of order on purpose: the saved document must hold 1, 3, 6.
        v.dias = {6, 1, 3};
        const QList<EntradaHistorial> h = historialAlGuardar(v, nullptr, kHoy);
        QCOMPARE(h, QList<EntradaHistorial>{entrada("C", "2025-02-03", "09:00", "15:00")});
        // The third argument is stored as the PIN just as it is given; the form's own PIN is not
        // set in this test.
        Empleado d = empleadoAGuardar(v, h, QStringLiteral("hash"), kHoy);
        QCOMPARE(d.nombre, QStringLiteral("Luis Paz"));
        QCOMPARE(d.cargo, QStringLiteral("Mecanico"));
        QCOMPARE(d.dias, (QList<int>{1, 3, 6}));
        QCOMPARE(d.turno, QStringLiteral("C"));
        QCOMPARE(d.pin, QStringLiteral("hash"));
        v.dias.clear();
        // An empty set is kept as it is and not replaced by the Monday to Friday that de()
        // proposes.
        QVERIFY(empleadoAGuardar(v, h, {}, kHoy).dias.isEmpty());
    }

    void numeroTecleado_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<double>("valor");
        QTest::newRow("coma") << " 4,5 " << 4.5;
        QTest::newRow("punto") << "3.25" << 3.25;
        QTest::newRow("vacio") << "" << 0.0;
        QTest::newRow("texto") << "cuatro" << 0.0;
        QTest::newRow("infinito") << "inf" << 0.0;
        // A negative number is returned as typed; limiting the range is left to the caller.
        QTest::newRow("negativo") << "-2" << -2.0;
    }
    void numeroTecleado() {
        QFETCH(QString, texto);
        QFETCH(double, valor);
        // The :: is needed because the slot has the same name and hides the free function. The 0
        // is the fallback for text that gives no number.
        QCOMPARE(::numeroTecleado(texto, 0), valor);
    }

    // The hours a leave record holds, for an employee on shift 1 from Monday to Friday.
    void horasDePermiso_data() {
        QTest::addColumn<QDate>("desde");
        QTest::addColumn<QDate>("hasta");
        QTest::addColumn<QString>("horas");
        QTest::addColumn<QStringList>("fechas");
        QTest::addColumn<double>("total");
        // Hours typed for a single day are taken even when it is not a work day; 2024-05-12 is a
        // Sunday.
        QTest::newRow("4,5 un domingo") << QDate(2024, 5, 12) << QDate(2024, 5, 12) << "4,5"
                                        << QStringList{"2024-05-12"} << 4.5;
        // With no hours typed the shift decides: 06:00 to 14:30 is 8.5 hours, less half an hour,
        // which gives 8.
        QTest::newRow("un dia completo") << QDate(2024, 5, 13) << QDate(2024, 5, 13) << ""
                                         << QStringList{"2024-05-13"} << 8.0;
        // Saturday and Sunday get no key at all, so two work days of 8 hours add up to 16.
        QTest::newRow("viernes a lunes") << QDate(2024, 5, 10) << QDate(2024, 5, 13) << ""
                                         << QStringList{"2024-05-10", "2024-05-13"} << 16.0;
        // Typed hours hold for one day only. Over two days the shift's hours are used, 8 + 8, not
        // 3 or 6.
        QTest::newRow("3 horas sobre dos dias se ignoran")
            << QDate(2024, 5, 13) << QDate(2024, 5, 14) << "3"
            << QStringList{"2024-05-13", "2024-05-14"} << 16.0;
        QTest::newRow("hasta antes de desde") << QDate(2024, 5, 14) << QDate(2024, 5, 13) << ""
                                              << QStringList{} << 0.0;
        QTest::newRow("solo fin de semana") << QDate(2024, 5, 11) << QDate(2024, 5, 12) << "0"
                                            << QStringList{} << 0.0;
        // US clocks change on the Sunday inside this range. The walk must go by calendar date, so
        // that a day of 23 hours neither drops nor repeats one.
        QTest::newRow("cambio de hora de marzo")
            << QDate(2024, 3, 8) << QDate(2024, 3, 11) << ""
            << QStringList{"2024-03-08", "2024-03-11"} << 16.0;
        // The same for the day of 25 hours in autumn.
        QTest::newRow("cambio de hora de noviembre")
            << QDate(2024, 11, 1) << QDate(2024, 11, 4) << ""
            << QStringList{"2024-11-01", "2024-11-04"} << 16.0;
    }
    void horasDePermiso() {
        QFETCH(QDate, desde);
        QFETCH(QDate, hasta);
        QFETCH(QString, horas);
        QFETCH(QStringList, fechas);
        QFETCH(double, total);
        Empleado e;
        const QMap<QString, double> m = ::horasDePermiso(e, desde, hasta, horas);
        // QMap keeps its keys sorted and ISO dates sort as text, so the expected dates are listed
        // in ascending order.
        QCOMPARE(m.keys(), fechas);
        double suma = 0;
        // A range loop over a QMap yields the values, here the hours, not the keys.
        for (double h : m) suma += h;
        QCOMPARE(suma, total);
    }

    // A work day whose shift schedules 0 hours is stored with 0; the shift in force on each date
    // gives its hours.
    void horasPorTurnoDeCadaDia() {
        Empleado e;
        e.turno = QStringLiteral("C");
        // 08:00 to 08:20 is less than the half hour taken off, so the result stops at 0 and does
        // not go negative.
        e.historialTurnos = {entrada("C", "2024-05-01", "08:00", "08:20"),
                             entrada("3", "2024-05-14")};
        const QMap<QString, double> m =
            ::horasDePermiso(e, QDate(2024, 5, 13), QDate(2024, 5, 14), QString());
        // The default of -1 tells a stored 0 from a missing date; with the usual default of 0 both
        // would pass.
        QCOMPARE(m.value(QStringLiteral("2024-05-13"), -1), 0.0);
        // From the 14th shift 3 is in force: 22:30 to 06:30 is 8 hours, less half an hour.
        QCOMPARE(m.value(QStringLiteral("2024-05-14")), 7.5);
    }

    // Paid records of the type, by the dates of the year only.
    void usadas() {
        Permiso navidad;
        navidad.tipo = QStringLiteral("vacaciones");
        // Three dates fall in 2025 and two in 2026, so at 8 hours a day one record gives 24 and
        // 16. The copies below need this loop to have run first.
        for (const char* f : {"2025-12-29", "2025-12-30", "2025-12-31", "2026-01-01", "2026-01-02"})
            navidad.horasPorFecha.insert(QString::fromLatin1(f), 8);
        // Were unpaid leave counted, the 2025 total would be 48 instead of 24.
        Permiso sinPago = navidad;
        sinPago.pagado = false;
        Permiso permiso = navidad;
        permiso.tipo = QStringLiteral("permiso");
        Permiso enfermedad;
        enfermedad.tipo = QStringLiteral("enfermedad");
        enfermedad.horasPorFecha.insert(QStringLiteral("2026-03-02"), 4.5);
        Permiso futuro = navidad;
        // Replaces the copied dates, so this record adds nothing to the years asked for below.
        futuro.horasPorFecha = {{QStringLiteral("2027-01-04"), 8}};
        const QList<Permiso> todos{navidad, sinPago, permiso, enfermedad, futuro};
        QCOMPARE(horasUsadas(todos, QStringLiteral("vacaciones"), 2025), 24.0);
        QCOMPARE(horasUsadas(todos, QStringLiteral("vacaciones"), 2026), 16.0);
        QCOMPARE(horasUsadas(todos, QStringLiteral("enfermedad"), 2026), 4.5);
        QCOMPARE(horasUsadas(todos, QStringLiteral("permiso"), 2026), 16.0);
        QCOMPARE(horasUsadas(todos, QStringLiteral("vacaciones"), 2024), 0.0);
    }
};

// The class is defined in this .cpp, so the moc output has to be included below it for its
// meta-object to be compiled.
VELKARO_TEST_MAIN(TstFichaEmpleado)
#include "tst_ficha_empleado.moc"
