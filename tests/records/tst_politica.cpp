// Leave accrual by the company's policy.
#include <QtTest>

#include "politica.h"
#include "principal.h"

// Runs acreditadoSegunPolitica over a table of methods, hire dates and hours worked, always with a
// policy whose other leave kind is set differently. The expected numbers rest on the defaults of
// ConfigSaldos: 40 hours a year, 3.33 a month, and one hour per 30 worked. A second test covers
// block sizes that cannot divide.
class TstPolitica : public QObject {
    Q_OBJECT
private slots:
    void acreditado_data() {
        QTest::addColumn<QString>("metodo");
        QTest::addColumn<bool>("enfermedad");
        QTest::addColumn<QString>("ingreso");
        QTest::addColumn<QDateTime>("fecha");
        QTest::addColumn<double>("trabajadas");
        QTest::addColumn<double>("esperado");
        const QDateTime jul2(QDate(2024, 7, 2), QTime(10, 0));
        QTest::newRow("anio 1 enero") << "anio" << false << "" << QDateTime(QDate(2024, 1, 1), QTime(0, 0)) << 0.0
                                      << 40.0;
        QTest::newRow("anio 31 dic") << "anio" << true << "" << QDateTime(QDate(2024, 12, 31), QTime(23, 0))
                                     << 0.0 << 40.0;
        // The yearly grant is not prorated: someone hired the day before already has all 40 hours.
        QTest::newRow("anio contratado ayer") << "anio" << false << "2024-07-01" << jul2 << 0.0 << 40.0;
        QTest::newRow("anio contratado manana") << "anio" << false << "2024-07-03" << jul2 << 0.0 << 0.0;
        QTest::newRow("mes contratado manana") << "mes" << false << "2024-07-03" << jul2 << 0.0 << 0.0;
        QTest::newRow("horas contratado manana") << "horas" << false << "2024-07-03" << jul2 << 300.0 << 0.0;
        QTest::newRow("contratado hoy") << "anio" << false << "2024-07-02" << jul2 << 0.0 << 40.0;
        // The hire time counts, not just the day: 11:00 is still ahead of the 10:00 asked about,
        // so nothing is accrued, while a bare date of the same day counts from its start.
        QTest::newRow("contratado hoy a una hora posterior")
            << "anio" << false << "2024-07-02T11:00:00" << jul2 << 0.0 << 0.0;
        QTest::newRow("mes julio") << "mes" << false << "" << jul2 << 0.0 << 7 * 3.33;
        // The month of hire counts in full, as does the current one: March to July is 5 months, so
        // 16.65 hours.
        QTest::newRow("mes desde marzo 15") << "mes" << true << "2024-03-15" << jul2 << 0.0 << 5 * 3.33;
        QTest::newRow("mes primer dia del mes") << "mes" << false << "2024-07-01" << jul2 << 0.0 << 3.33;
        QTest::newRow("mes anio anterior") << "mes" << false << "2019-05-05" << jul2 << 0.0 << 7 * 3.33;
        // Part blocks count: 95 hours give 3.1667, not 3.
        QTest::newRow("horas") << "horas" << false << "" << jul2 << 95.0 << 95.0 / 30;
        // 2500 / 30 is 83.33, which sick leave cuts to 80 and vacation, in the next row, keeps.
        QTest::newRow("horas tope enfermedad") << "horas" << true << "" << jul2 << 2500.0 << 80.0;
        QTest::newRow("horas sin tope vacaciones") << "horas" << false << "" << jul2 << 2500.0 << 2500.0 / 30;
        // An unreadable hire date acts like an empty one, so the months run from January.
        QTest::newRow("fecha ilegible") << "mes" << false << "15/03/2024" << jul2 << 0.0 << 7 * 3.33;
        // An empty or unknown method falls back to the yearly grant. The names are case-sensitive,
        // so "Mes" is unknown; the 500 hours would show up as 16.67 if the hours method were used.
        QTest::newRow("metodo vacio") << "" << false << "" << jul2 << 500.0 << 40.0;
        QTest::newRow("metodo desconocido") << "Mes" << true << "" << jul2 << 500.0 << 40.0;
    }
    void acreditado() {
        QFETCH(QString, metodo);
        QFETCH(bool, enfermedad);
        QFETCH(QString, ingreso);
        QFETCH(QDateTime, fecha);
        QFETCH(double, trabajadas);
        QFETCH(double, esperado);
        ConfigSaldos p;
        // The kind not asked for holds different numbers, so a mix-up shows.
        (enfermedad ? p.sickMetodo : p.vacMetodo) = metodo;
        (enfermedad ? p.vacMetodo : p.sickMetodo) = QStringLiteral("horas");
        (enfermedad ? p.vacHorasAnio : p.sickHorasAnio) = 999;
        (enfermedad ? p.vacBloqueHoras : p.sickBloqueHoras) = 1;
        Empleado e;
        e.fechaIngreso = ingreso;
        QCOMPARE(acreditadoSegunPolitica(p, e, enfermedad, fecha, trabajadas), esperado);
    }

    // Without a guard, 300 hours over a block of 0 would be infinite and over -5 would be -60.
    // Both must give 0 for both kinds of leave.
    void bloqueNoPositivo() {
        for (double bloque : {0.0, -5.0}) {
            ConfigSaldos p;
            p.sickMetodo = p.vacMetodo = "horas";
            p.sickBloqueHoras = p.vacBloqueHoras = bloque;
            QCOMPARE(acreditadoSegunPolitica(p, Empleado(), true, QDateTime(QDate(2024, 7, 2), QTime(9, 0)), 300), 0.0);
            QCOMPARE(acreditadoSegunPolitica(p, Empleado(), false, QDateTime(QDate(2024, 7, 2), QTime(9, 0)), 300), 0.0);
        }
    }
};

VELKARO_TEST_MAIN(TstPolitica)
#include "tst_politica.moc"
