// Day aggregates of punches.
#include <QtTest>

#include "jornada.h"
#include "principal.h"

namespace {
// Checks how a flat list of punches is folded into one aggregate per employee and workday, from
// which worked hours, entry, exit and lateness are read. Punches are built either directly from a
// QDateTime, which holds milliseconds, or through the document reader, which keeps the stored
// microseconds. The fold groups by the punch's own workday field, not by the date of its time, so
// a night shift stays whole. This helper builds a local time and needs the milliseconds written
// out, since its format requires them.
QDateTime en(const QString& fecha, const QString& hora) {
    return QDateTime(QDate::fromString(fecha, Qt::ISODate), QTime::fromString(hora, "hh:mm:ss.zzz"));
}
const QString kDia = QStringLiteral("2024-05-06");

// A punch of kDia as read from the store, its time a timestamp `us` microseconds after the
// local time `hora`, or a text when `hora` is one.
Registro leido(const QString& tipo, const QString& hora, qint64 us = 0) {
    // The capital T of an ISO text selects the text form, which carries its own date and ignores
    // `us`. Otherwise milliseconds are scaled to microseconds before `us` is added.
    docstore::Value t =
        hora.contains('T')
            ? docstore::Value(hora)
            : docstore::Value(docstore::Timestamp{en(kDia, hora).toMSecsSinceEpoch() * 1000 + us});
    // The punch goes through fromDoc because the plain helper takes a QDateTime, which would drop
    // the microseconds.
    const docstore::Map m{{"numero", "1"}, {"fecha", kDia}, {"tipo", tipo}, {"fechaHora", t}};
    return Registro::fromDoc(docstore::DocumentSnapshot{"r", "empresas/x/registros/r", true, m});
}
}  // namespace

using Punches = QList<Registro>;
Q_DECLARE_METATYPE(Punches)

class TstJornada : public QObject {
    Q_OBJECT
private slots:
    void horas_data() {
        QTest::addColumn<Punches>("punches");
        QTest::addColumn<double>("horas");
        const QString d = kDia;
        // Hours are the span less the lunch: 8:45 less 0:30 is 8:15, or 8.25. Unlike scheduled
        // hours, no fixed half hour is taken off.
        QTest::newRow("dia con lonche") << Punches{punch("1", d, "entrada", en(d, "08:00:00.000")),
                                                   punch("1", d, "loncheSalida", en(d, "12:00:00.000")),
                                                   punch("1", d, "loncheRegreso", en(d, "12:30:00.000")),
                                                   punch("1", d, "salida", en(d, "16:45:00.000"))}
                                        << 8.25;
        // Seconds are cut, not rounded: 8 h 59 min 59.9 s counts as 539 minutes.
        QTest::newRow("minutos enteros") << Punches{punch("1", d, "entrada", en(d, "08:00:00.000")),
                                                    punch("1", d, "salida", en(d, "16:59:59.900"))}
                                         << 539 / 60.0;
        // A lunch counts only when both of its punches exist; with no return nothing is
        // subtracted.
        QTest::newRow("lonche sin regreso") << Punches{punch("1", d, "entrada", en(d, "08:00:00.000")),
                                                       punch("1", d, "loncheSalida", en(d, "12:00:00.000")),
                                                       punch("1", d, "salida", en(d, "16:00:00.000"))}
                                            << 8.0;
        QTest::newRow("regreso antes de salida a lonche")
            << Punches{punch("1", d, "entrada", en(d, "08:00:00.000")),
                       punch("1", d, "loncheRegreso", en(d, "11:00:00.000")),
                       punch("1", d, "loncheSalida", en(d, "12:00:00.000")),
                       punch("1", d, "salida", en(d, "16:00:00.000"))}
            << 9.0;
        // An exit before the entry gives zero hours, never a negative number.
        QTest::newRow("salida antes de entrada") << Punches{punch("1", d, "entrada", en(d, "16:00:00.000")),
                                                            punch("1", d, "salida", en(d, "08:00:00.000"))}
                                                 << 0.0;
        QTest::newRow("solo salida") << Punches{punch("1", d, "salida", en(d, "16:00:00.000"))} << 0.0;
        // A punch without a time still creates its workday, with no hours in it.
        QTest::newRow("sin hora") << Punches{punch("1", d, "entrada", std::nullopt)} << 0.0;
        // Several lunches merge into one stretch from the first departure, 12:00, to the last
        // return, 12:50. The 50 minutes come off the 9 hours.
        QTest::newRow("dos lonches") << Punches{punch("1", d, "entrada", en(d, "08:00:00.000")),
                                                punch("1", d, "loncheSalida", en(d, "12:00:00.000")),
                                                punch("1", d, "loncheSalida", en(d, "12:10:00.000")),
                                                punch("1", d, "loncheRegreso", en(d, "12:40:00.000")),
                                                punch("1", d, "loncheRegreso", en(d, "12:50:00.000")),
                                                punch("1", d, "salida", en(d, "17:00:00.000"))}
                                     << 9.0 - 50 / 60.0;
        // The exit falls on the next calendar day but carries the entry's workday, so both meet in
        // one aggregate: 22:30 to 06:30 is 8 hours.
        QTest::newRow("nocturno") << Punches{punch("1", d, "entrada", en(d, "22:30:00.000")),
                                             punch("1", d, "salida", en("2024-05-07", "06:30:00.000"))}
                                  << 8.0;
        // The earliest entry and the latest exit count, wherever they stand in the list: 08:00 to
        // 15:00. The unknown type at 20:00 must not extend the day.
        QTest::newRow("entrada mas temprana y salida mas tarde")
            << Punches{punch("1", d, "entrada", en(d, "08:10:00.000")),
                       punch("1", d, "entrada", en(d, "08:00:00.000")),
                       punch("1", d, "salida", en(d, "15:00:00.000")),
                       punch("1", d, "salida", en(d, "14:00:00.000")),
                       punch("1", d, "pausa", en(d, "20:00:00.000"))}
            << 7.0;
    }
    void horas() {
        QFETCH(Punches, punches);
        QFETCH(double, horas);
        const Jornadas j = calcularJornadas(punches);
        QCOMPARE(j.size(), 1);
        const JornadaCalc* dia = j.find("1")->find(kDia);
        QVERIFY(dia);
        QCOMPARE(j.find("1")->size(), 1);  // the night shift's exit stays on its workday
        QCOMPARE(dia->horas(), horas);
    }

    // Stored times keep the microsecond: whole minutes are cut from the true difference, and
    // punches within one millisecond are told apart.
    void microsegundos_data() {
        QTest::addColumn<Punches>("punches");
        QTest::addColumn<int>("minutos");
        // The entry is 500 µs past eight, which leaves 239 min 59.9995 s, so 239 whole minutes.
        // Dropping the microseconds first would give 240.
        QTest::newRow("entrada medio milisegundo tarde")
            << Punches{leido("entrada", "08:00:00.000", 500), leido("salida", "12:00:00.000")}
            << 239;
        QTest::newRow("en texto") << Punches{leido("entrada", kDia + "T08:00:00.000500"),
                                             leido("salida", kDia + "T12:00:00")}
                                  << 239;
        // The lunch is cut to whole minutes by itself: it lacks 400 µs of half an hour, counts 29,
        // and is taken from the 480 of the full span.
        QTest::newRow("lonche un poco corto")
            << Punches{leido("entrada", "08:00:00.000"), leido("loncheSalida", "12:00:00.000", 400),
                       leido("loncheRegreso", "12:30:00.000"), leido("salida", "16:00:00.000")}
            << 480 - 29;
        // Both exits share a millisecond. The one at 700 µs completes the 240th minute after an
        // entry at 500 µs; the one at 300 µs would leave 239.
        QTest::newRow("la salida mas tarde dentro del milisegundo")
            << Punches{leido("entrada", "08:00:00.000", 500), leido("salida", "12:00:00.000", 300),
                       leido("salida", "12:00:00.000", 700)}
            << 240;
        // The same for entries: from 300 µs to the exit at 500 µs there are 240 full minutes, from
        // 700 µs only 239.
        QTest::newRow("la entrada mas temprana dentro del milisegundo")
            << Punches{leido("entrada", "08:00:00.000", 700), leido("entrada", "08:00:00.000", 300),
                       leido("salida", "12:00:00.000", 500)}
            << 240;
    }
    void microsegundos() {
        QFETCH(Punches, punches);
        QFETCH(int, minutos);
        QCOMPARE(calcularJornadas(punches).find("1")->find(kDia)->horas(), minutos / 60.0);
    }

    // Lateness is the largest among the entries, not that of the entry kept: 07:58 is the earliest
    // and has 0, yet the day shows 3. The largest stands in the middle so that taking the first or
    // the last would fail.
    void entradaYTardanza() {
        const QString d = kDia;
        const Jornadas j = calcularJornadas({punch("1", d, "entrada", en(d, "07:58:00.000"), 0),
                                             punch("1", d, "entrada", en(d, "08:03:00.000"), 3),
                                             punch("1", d, "entrada", en(d, "08:01:00.000"), 1)});
        const JornadaCalc* dia = j.find("1")->find(d);
        QCOMPARE(dia->entrada->local(), en(d, "07:58:00.000"));
        QCOMPARE(dia->tardeMin, 3);
        QVERIFY(!dia->salida);
    }

    // Employees and days keep the order in which they first appear, with no sorting: "9" stays
    // before "2" and the 8th before the 6th. A repeated day adds no second key. The shared time
    // lies on the 6th, which shows that the workday comes from the punch's field.
    void ordenDeAparicion() {
        const QDateTime t = en(kDia, "08:00:00.000");
        const Jornadas j = calcularJornadas({punch("9", "2024-05-08", "entrada", t), punch("2", "2024-05-07", "entrada", t),
                                             punch("9", "2024-05-06", "salida", std::nullopt),
                                             punch("2", "2024-05-07", "salida", t)});
        QCOMPARE(j.keys(), (QStringList{"9", "2"}));
        QCOMPARE(j.find("9")->keys(), (QStringList{"2024-05-08", "2024-05-06"}));
        QCOMPARE(j.find("2")->keys(), (QStringList{"2024-05-07"}));
        QVERIFY(calcularJornadas({}).isEmpty());
    }
};

VELKARO_TEST_MAIN(TstJornada)
#include "tst_jornada.moc"
