// Shift schedule rules of Empleado.
#include <QtTest>

#include "estado.h"
#include "principal.h"
#include "registros.h"

// Lets a whole Empleado be a table column; it must stand at global scope, ahead of the tests that
// use it.
Q_DECLARE_METATYPE(Empleado)

namespace {
// The last two times are the record's own custom times. They are separate from those inside a
// history entry and serve as a fallback for them.
Empleado empleado(const QString& turno, QList<EntradaHistorial> historial = {}, const QString& entrada = {},
                  const QString& salida = {}) {
    Empleado e;
    e.turno = turno;
    e.historialTurnos = std::move(historial);
    e.entradaCustom = entrada;
    e.salidaCustom = salida;
    return e;
}
}  // namespace

class TstHorario : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each row as well. tablaDeTurnos() leaves the language in English,
    // so without the reset the next row would fail on its Spanish names.
    void init() { idiomaEs = true; }
    // Runs even when a check has ended the test early, so a clock fixed by proximoCambio() cannot
    // leak into another test.
    void cleanup() { Reloj::liberar(); }

    void tablaDeTurnos_data() {
        QTest::addColumn<Empleado>("e");
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("salida");
        QTest::addColumn<double>("horas");
        QTest::addColumn<bool>("cruza");
        QTest::addColumn<QString>("es");
        QTest::addColumn<QString>("en");
        // The hours are the span less half an hour: 06:00 to 14:30 is 8.5, which gives 8.
        QTest::newRow("1") << empleado("1") << "06:00" << "14:30" << 8.0 << false << "Turno 1 (06:00 - 14:30)"
                           << "Shift 1 (06:00 - 14:30)";
        QTest::newRow("2") << empleado("2") << "14:00" << "22:30" << 8.0 << false << "Turno 2 (14:00 - 22:30)"
                           << "Shift 2 (14:00 - 22:30)";
        // The out time is earlier than the in time, so it belongs to the next day: 1.5 hours
        // before midnight and 6.5 after, less 0.5, is 7.5.
        QTest::newRow("3") << empleado("3") << "22:30" << "06:30" << 7.5 << true << "Turno 3 (22:30 - 06:30)"
                           << "Shift 3 (22:30 - 06:30)";
        QTest::newRow("4") << empleado("4") << "22:30" << "06:30" << 7.5 << true << "Turno 4 (22:30 - 06:30)"
                           << "Shift 4 (22:30 - 06:30)";
        // An empty code gets the same hours as 3 and 4. Its name keeps two spaces because nothing
        // stands between them.
        QTest::newRow("vacio") << empleado("") << "22:30" << "06:30" << 7.5 << true << "Turno  (22:30 - 06:30)"
                               << "Shift  (22:30 - 06:30)";
        // Without times C falls back to 08:00 and 17:00: 9 hours less 0.5.
        QTest::newRow("C sin horas") << empleado("C") << "08:00" << "17:00" << 8.5 << false
                                     << "Personalizado (08:00 - 17:00)" << "Custom (08:00 - 17:00)";
        QTest::newRow("C nocturno") << empleado("C", {}, "22:00", "06:00") << "22:00" << "06:00" << 7.5 << true
                                    << "Personalizado (22:00 - 06:00)" << "Custom (22:00 - 06:00)";
        // Equal times mean a full day and not an empty one: 24 less 0.5, ending on the next day.
        QTest::newRow("C igual") << empleado("C", {}, "08:00", "08:00") << "08:00" << "08:00" << 23.5 << true
                                 << "Personalizado (08:00 - 08:00)" << "Custom (08:00 - 08:00)";
        // 20 minutes less 30 would be negative, so the hours stop at 0.
        QTest::newRow("C corto") << empleado("C", {}, "08:00", "08:20") << "08:00" << "08:20" << 0.0 << false
                                 << "Personalizado (08:00 - 08:20)" << "Custom (08:00 - 08:20)";
        // The default fills only the missing time: 08:00 to 18:45 is 10.75, less 0.5.
        QTest::newRow("C solo salida") << empleado("C", {}, "", "18:45") << "08:00" << "18:45" << 10.25 << false
                                       << "Personalizado (08:00 - 18:45)" << "Custom (08:00 - 18:45)";
        // An hour of one digit is valid and is shown as typed, without a leading zero.
        QTest::newRow("C hora de una cifra") << empleado("C", {}, "7:05", "15:35") << "7:05" << "15:35" << 8.0
                                             << false << "Personalizado (7:05 - 15:35)" << "Custom (7:05 - 15:35)";
        // 24:00 is the end of the day: a late shift up to midnight does not cross it.
        QTest::newRow("C 16:00 a 24:00") << empleado("C", {}, "16:00", "24:00") << "16:00" << "24:00"
                                         << 7.5 << false << "Personalizado (16:00 - 24:00)"
                                         << "Custom (16:00 - 24:00)";
        // As an in time 24:00 is minute 1440. The out time, 480, is smaller and moves to the next
        // day, 1920, which leaves 480 minutes, or 8 hours less 0.5.
        QTest::newRow("C 24:00 a 08:00") << empleado("C", {}, "24:00", "08:00") << "24:00" << "08:00"
                                         << 7.5 << true << "Personalizado (24:00 - 08:00)"
                                         << "Custom (24:00 - 08:00)";
        // Written as a calculation because 1439 / 60 has no short decimal form.
        QTest::newRow("C hasta 23:59") << empleado("C", {}, "00:00", "23:59") << "00:00" << "23:59"
                                       << 1439 / 60.0 - 0.5 << false << "Personalizado (00:00 - 23:59)"
                                       << "Custom (00:00 - 23:59)";
    }
    void tablaDeTurnos() {
        QFETCH(Empleado, e);
        QFETCH(QString, entrada);
        QFETCH(QString, salida);
        QFETCH(double, horas);
        QFETCH(bool, cruza);
        QFETCH(QString, es);
        QFETCH(QString, en);
        // Any date would do, since no row has a history and the dated getters fall back to the
        // record's own shift.
        const QString f = "2025-03-10";
        QCOMPARE(e.horaEntradaEn(f), entrada);
        QCOMPARE(e.horaSalidaEn(f), salida);
        QCOMPARE(e.horaEntrada(), entrada);
        QCOMPARE(e.horaSalida(), salida);
        QCOMPARE(e.horasProgramadasEn(f), horas);
        QCOMPARE(e.cruzaMedianocheEn(f), cruza);
        QCOMPARE(e.turnoTxtEn(f), es);
        QCOMPARE(e.turnoTxt(), es);
        // The same object must answer in the other language at once, so a name may not be kept
        // from an earlier call.
        idiomaEs = false;
        QCOMPARE(e.turnoTxtEn(f), en);
        QCOMPARE(e.turnoTxt(), en);
    }

    void historial_data() {
        QTest::addColumn<Empleado>("e");
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("salida");
        // The stored code 3 is in neither entry, so a result of 3 shows that no entry applied.
        const Empleado dos = empleado("3", {{"2", "2024-03-01", "", ""}, {"1", "2024-06-01", "", ""}});
        QTest::newRow("antes") << dos << "2024-02-29" << "3" << "22:30" << "06:30";
        // The start date itself belongs to the new shift.
        QTest::newRow("primer dia") << dos << "2024-03-01" << "2" << "14:00" << "22:30";
        QTest::newRow("en medio") << dos << "2024-05-31" << "2" << "14:00" << "22:30";
        QTest::newRow("segundo") << dos << "2024-06-01" << "1" << "06:00" << "14:30";
        // The same entries in reverse order: the latest start date that has been reached decides,
        // not the place in the list.
        const Empleado desordenado = empleado("3", {{"1", "2024-06-01", "", ""}, {"2", "2024-03-01", "", ""}});
        QTest::newRow("orden de lista no importa") << desordenado << "2024-07-01" << "1" << "06:00" << "14:30";
        // An entry without a start date holds from the beginning, until a dated one is reached.
        const Empleado sinDesde = empleado("1", {{"2", "", "", ""}, {"C", "2024-05-01", "07:00", "15:00"}});
        QTest::newRow("sin desde aplica") << sinDesde << "2024-04-30" << "2" << "14:00" << "22:30";
        QTest::newRow("con desde gana") << sinDesde << "2024-05-01" << "C" << "07:00" << "15:00";
        // Here the undated entry comes last and still loses to the dated one.
        const Empleado sinDesdeTarde = empleado("1", {{"C", "2024-05-01", "07:00", "15:00"}, {"2", "", "", ""}});
        QTest::newRow("sin desde no desplaza") << sinDesdeTarde << "2024-05-02" << "C" << "07:00" << "15:00";
        // On equal dates the later entry in the list wins, so a change appended for the same day
        // takes effect.
        const Empleado iguales = empleado("1", {{"2", "2024-05-01", "", ""}, {"3", "2024-05-01", "", ""}});
        QTest::newRow("misma fecha gana la ultima") << iguales << "2024-05-01" << "3" << "22:30" << "06:30";
        // The two times are resolved separately: the entry has no in time, so the record's 09:30
        // is used, while its own 18:00 wins over the record's 16:00.
        const Empleado custom =
            empleado("1", {{"C", "2024-01-01", "", "18:00"}}, "09:30", "16:00");
        QTest::newRow("C entrada del registro") << custom << "2024-02-01" << "C" << "09:30" << "18:00";
        // The empty code is returned as it stands and does not fall back to the record's shift 1;
        // its hours are those of shift 3.
        const Empleado vacio = empleado("1", {{"", "2024-01-01", "", ""}});
        QTest::newRow("turno vacio como 3") << vacio << "2024-02-01" << "" << "22:30" << "06:30";
    }
    void historial() {
        QFETCH(Empleado, e);
        QFETCH(QString, fecha);
        QFETCH(QString, turno);
        QFETCH(QString, entrada);
        QFETCH(QString, salida);
        QCOMPARE(e.turnoEn(fecha), turno);
        QCOMPARE(e.horaEntradaEn(fecha), entrada);
        QCOMPARE(e.horaSalidaEn(fecha), salida);
    }

    // The undated getter reads the stored code and ignores the history, so the two names may
    // differ for one employee.
    void getterMuestraTurnoGuardado() {
        const Empleado e = empleado("1", {{"2", "2024-03-01", "", ""}});
        QCOMPARE(e.turnoTxt(), QStringLiteral("Turno 1 (06:00 - 14:30)"));
        QCOMPARE(e.turnoTxtEn("2024-04-01"), QStringLiteral("Turno 2 (14:00 - 22:30)"));
        // Before the first entry there is no result, so callers have to test it before they
        // dereference it.
        QVERIFY(!e._historialEn("2024-02-01"));
        QCOMPARE(e._historialEn("2024-04-01")->turno, QStringLiteral("2"));
    }

    // One bad time is enough to fail, whether it is the in or the out time, so the rows put the
    // fault in either.
    void horaMalformadaFalla_data() {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QString>("salida");
        QTest::newRow("sin dos puntos") << "0800" << "17:00";
        QTest::newRow("no numero") << "08:00" << "cinco:00";
        QTest::newRow("minutos vacios") << "08:" << "17:00";
        // Only digits make a part: no blanks, no sign.
        QTest::newRow("blanco delante") << " 8:00" << "17:00";
        QTest::newRow("blanco en los minutos") << "08: 00" << "17:00";
        QTest::newRow("blanco al final") << "08:00" << "17:00 ";
        QTest::newRow("signo mas") << "+8:00" << "17:00";
        QTest::newRow("signo menos") << "-1:00" << "17:00";
        // 24:00 ends a day; nothing lies past it.
        QTest::newRow("24:01") << "24:01" << "08:00";
        QTest::newRow("24:61") << "24:61" << "08:00";
        QTest::newRow("25:00") << "08:00" << "25:00";
        // Minutes end at 59; 08:60 is not carried over to 09:00.
        QTest::newRow("minuto 60") << "08:60" << "17:00";
    }
    void horaMalformadaFalla() {
        QFETCH(QString, entrada);
        QFETCH(QString, salida);
        const Empleado e = empleado("C", {}, entrada, salida);
        // Both calculations must throw for themselves, as a caller may use either one without the
        // other.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.horasProgramadasEn("2025-01-01"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, e.cruzaMedianocheEn("2025-01-01"));
        // Names never fail.
        QVERIFY(e.turnoTxtEn("2025-01-01").contains(entrada));
    }

    void proximoCambio() {
        // One minute before midnight on the 10th: the entry of that day is already in force, and
        // the 11th is still to come.
        Reloj::fijar(QDateTime(QDate(2024, 5, 10), QTime(23, 59)));
        // The order is mixed on purpose: the first entry is later than the nearest change, and the
        // last is long past.
        const Empleado e = empleado("1", {{"3", "2024-05-17", "", ""},
                                          {"2", "2024-05-10", "", ""},
                                          {"C", "2024-05-11", "", ""},
                                          {"1", "2024-05-11", "", ""},
                                          {"2", "2024-01-01", "", ""}});
        const std::optional<EntradaHistorial> p = e.proximoCambio();
        QVERIFY(p);
        QCOMPARE(p->desde, QStringLiteral("2024-05-11"));
        QCOMPARE(p->turno, QStringLiteral("C"));  // the first of equal dates
        // At 00:00 on the 17th the last change has begun. Only dates after today count, so none is
        // left.
        Reloj::fijar(QDateTime(QDate(2024, 5, 17), QTime(0, 0)));
        QVERIFY(!e.proximoCambio());
        // An employee without a history has no change ahead.
        QVERIFY(!Empleado().proximoCambio());
    }
};

VELKARO_TEST_MAIN(TstHorario)
#include "tst_horario.moc"
