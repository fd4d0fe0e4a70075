// The store gateway over a real store in a temporary folder.
#include <QtTest>

#include "almacen_prueba.h"
#include "principal.h"

using docstore::List;
using docstore::Map;
using docstore::Timestamp;
using docstore::Value;

namespace {
// Timestamps count microseconds while QDateTime gives milliseconds, so the last three digits are
// always 000. Tests that need finer times build the Timestamp directly.
Timestamp ts(const QDateTime& t) { return Timestamp{t.toMSecsSinceEpoch() * 1000}; }

// Takes the time as a Value so that a test can store it as a timestamp, a text, a null or a time
// to be set by the store. The other fields have valid types, so a test can spoil a single one and
// know what caused the error.
Map punch(const QString& numero, const QString& fecha, const QString& tipo, const Value& fechaHora) {
    Map m;
    m.insert("numero", numero);
    m.insert("nombre", "N" + numero);
    m.insert("tipo", tipo);
    m.insert("fecha", fecha);
    m.insert("fechaHora", fechaHora);
    m.insert("lat", 25.0);
    m.insert("lng", -100.0);
    m.insert("precision", 5.0);
    m.insert("gpsFalso", false);
    m.insert("sinFoto", true);
    m.insert("fotoId", "");
    m.insert("corregido", false);
    m.insert("tardeMin", 0);
    return m;
}

// Returns the id of the new document, which is how the tests recognise a punch later in an ordered
// result.
QString agregar(const QString& coleccion, const Map& m) {
    return agregarDoc(Nube::col(coleccion), m);
}

// Unlike agregar, the caller chooses the id. It also bypasses the gateway's own save functions, so
// a test can write documents they would not produce.
void poner(const QString& path, const Map& m) { escribirDoc(path, m); }

Empleado empleado(const QString& numero, const QString& nombre) {
    Empleado e;
    e.numero = numero;
    e.nombre = nombre;
    return e;
}

// Reduces a result to its ids, so one comparison checks the length, the members and the order.
QStringList ids(const QList<Registro>& l) {
    QStringList r;
    for (const Registro& x : l) r << x.id;
    return r;
}
}  // namespace

// Tests create an AlmacenPrueba first when they need a working store, wait for single operations
// with esperar and for live ones with QTRY checks, which run the event loop. A live operation goes
// on only while its Subscription is kept, so each is held in a variable. Tests about failures
// install a ClienteCaido or no client at all.
class TstNube : public QObject {
    Q_OBJECT
private slots:
    void rutas() {
        empresaIdActual = "acme";
        QCOMPARE(Nube::col("empleados"), QStringLiteral("empresas/acme/empleados"));
        QCOMPARE(Nube::configDoc("general"), QStringLiteral("empresas/acme/config/general"));
        empresaIdActual = "otra";  // read at every call
        QCOMPARE(Nube::col("fotos"), QStringLiteral("empresas/otra/fotos"));
        // The company id is a global that outlives the test, so it is put back to empty.
        empresaIdActual.clear();
    }

    void empleadosEnOrdenYEnVivo() {
        AlmacenPrueba a;
        for (const Empleado& e : {empleado("1", "alfa"), empleado("2", "Beta"), empleado("3", "Ámbar")})
            esperar(Nube::guardarEmpleado(e));
        QList<QStringList> entregas;
        QList<docstore::Error> errores;
        docstore::Subscription s = Nube::empleados(
            [&](QList<Empleado> l) {
                QStringList nombres;
                for (const Empleado& e : l) nombres << e.nombre;
                entregas << nombres;
            },
            [&](const docstore::Error& e) { errores << e; });
        QTRY_COMPARE(entregas.size(), 1);
        // The order goes by character code and not by language rules: B is 0x42, a is 0x61 and Á
        // is 0xC1. A locale-aware sort would put Beta last.
        QCOMPARE(entregas[0], (QStringList{"Beta", "alfa", "Ámbar"}));

        // A document that does not read turns that delivery into an error; the next good one
        // is built again from scratch.
        poner(Nube::col("empleados") + "/4", Map{{"nombre", "Zeta"}, {"dias", List{"lunes"}}});
        // The bad document fails the whole delivery: the error arrives once and no list without
        // the bad employee is handed over. The message names the field, so the document can be
        // found and corrected.
        QTRY_COMPARE(errores.size(), 1);
        QCOMPARE(errores[0].code(), docstore::Error::Code::InvalidArgument);
        QVERIFY(errores[0].message().contains("dias"));
        esperar(Nube::borrarEmpleado("4"));
        // The subscription survived the error. Deleting the bad document is a change like any
        // other and brings the complete list again.
        QTRY_COMPARE(entregas.size(), 2);
        QCOMPARE(entregas[1], (QStringList{"Beta", "alfa", "Ámbar"}));
        s.reset();
    }

    void buscarEmpleadoPorIdSeguro() {
        AlmacenPrueba a;
        esperar(Nube::guardarEmpleado(empleado("1024", "Ana")));
        // A slash inside a number would split the document path in two, so it is stored under a-7.
        // The lookup below applies the same conversion and accepts the number as it was typed.
        esperar(Nube::guardarEmpleado(empleado("a/7", "Luis")));
        // Spaces around the number are dropped before the lookup. The result is an optional, empty
        // when the employee does not exist, as with 999 below.
        QCOMPARE(esperar(Nube::buscarEmpleado("  1024 "))->nombre, QStringLiteral("Ana"));
        const docstore::DocumentSnapshot d = leerDoc(Nube::col("empleados") + "/a-7");
        QVERIFY(d.exists);
        // Pins the number of fields written for an employee. A field added to or dropped from
        // saving has to be reflected here.
        QCOMPARE(d.data.keys().size(), 12);
        QCOMPARE(esperar(Nube::buscarEmpleado("a/7"))->nombre, QStringLiteral("Luis"));
        QVERIFY(!esperar(Nube::buscarEmpleado("999")));
        esperar(Nube::borrarEmpleado(" 1024"));
        QVERIFY(!esperar(Nube::buscarEmpleado("1024")));
    }

    void ordenDeMarcajes() {
        AlmacenPrueba a;
        const QDateTime base(QDate(2025, 3, 10), QTime(8, 0));
        // Written out of time order, the exit before the entry, so that the result cannot be right
        // merely by following the order of insertion.
        const QString tarde = agregar("registros", punch("1", "2025-03-10", "salida", ts(base.addSecs(8 * 3600))));
        const QString temprano = agregar("registros", punch("1", "2025-03-10", "entrada", ts(base)));
        const QString texto = agregar("registros", punch("1", "2025-03-10", "loncheSalida", "2025-03-10T12:00:00"));
        const QString sinHora = agregar("registros", punch("1", "2025-03-10", "loncheRegreso", Value()));
        // A punch without time sorts as 2000-01-01 00:00, so an earlier real time comes first.
        const QString viejo =
            agregar("registros", punch("1", "2025-03-10", "salida", ts(QDateTime(QDate(1999, 12, 31), QTime(23, 0)))));
        const QString otroDia = agregar("registros", punch("1", "2025-03-11", "entrada", ts(base.addDays(1))));
        // This punch and the next two are there to be left out of the day: another employee, and
        // the days after and before. The first of them does belong to the range read further down,
        // which is not limited to one employee.
        agregar("registros", punch("2", "2025-03-10", "entrada", ts(base)));
        agregar("registros", punch("1", "2025-03-12", "entrada", ts(base.addDays(2))));
        agregar("registros", punch("1", "2025-03-09", "entrada", ts(base.addDays(-1))));

        const QList<Registro> dia = esperar(Nube::registrosDe("1", "2025-03-10"));
        // The sort keys are 1999-12-31 23:00, then 2000-01-01 for the punch without time, then
        // 08:00, 12:00 and 16:00. The time stored as text takes its place among the timestamps,
        // and is read as local time.
        QCOMPARE(ids(dia), (QStringList{viejo, sinHora, temprano, texto, tarde}));
        QCOMPARE(*dia[3].fechaHora(), QDateTime(QDate(2025, 3, 10), QTime(12, 0)));
        QVERIFY(esperar(Nube::registrosDe(" 1", "2025-03-10")).isEmpty());  // no idSeguro here

        // Only the calendar dates of the ends count, both included.
        const QList<Registro> rango = esperar(Nube::registrosRango(QDateTime(QDate(2025, 3, 10), QTime(23, 59)),
                                                                   QDateTime(QDate(2025, 3, 11), QTime(0, 0))));
        // Little more than a day's change lies between the two ends, yet both whole days are read.
        // The seven are the five of employee 1 on the 10th, the one of employee 2 and the one on
        // the 11th; the 9th and the 12th stay out.
        QCOMPARE(rango.size(), 7);
        QCOMPARE(rango.first().id, viejo);
        QCOMPARE(rango[1].id, sinHora);
        QCOMPARE(rango.last().id, otroDia);
    }

    // Punches within one millisecond are ordered by their microseconds, stored as timestamps
    // or as texts, in every punch query.
    void ordenAlMicrosegundo() {
        AlmacenPrueba a;
        const qint64 ocho = QDateTime(QDate(2025, 3, 10), QTime(8, 0)).toMSecsSinceEpoch() * 1000;
        // The ids run against the times on purpose: a is the latest and d the earliest. With times
        // cut to milliseconds, a, b and c would tie and come back in id order, a, b, c, instead of
        // b, c, a.
        poner(Nube::col("registros") + "/a",
              punch("1", "2025-03-10", "entrada", Timestamp{ocho + 700}));
        poner(Nube::col("registros") + "/b",
              punch("1", "2025-03-10", "entrada", Timestamp{ocho + 300}));
        poner(Nube::col("registros") + "/c",
              punch("1", "2025-03-10", "entrada", "2025-03-10T08:00:00.000500"));
        // One microsecond before eight, which is already another millisecond, second and minute.
        // It must come first.
        poner(Nube::col("registros") + "/d",
              punch("1", "2025-03-10", "entrada", Timestamp{ocho - 1}));
        const QStringList esperado{"d", "b", "c", "a"};
        QCOMPARE(ids(esperar(Nube::registrosDe("1", "2025-03-10"))), esperado);
        QCOMPARE(ids(esperar(Nube::registrosRango(QDate(2025, 3, 10).startOfDay(),
                                                  QDate(2025, 3, 10).startOfDay()))),
                 esperado);
        QList<Registro> vivo;
        docstore::Subscription s = Nube::registrosDelDia(
            "2025-03-10", [&](QList<Registro> l) { vivo = l; }, [](const docstore::Error&) {});
        QTRY_COMPARE(ids(vivo), esperado);
    }

    // A range read in parts of two: the order is by time over all of them, and punches of the
    // same time keep the store's order (date, then id) across the parts.
    void rangoEnPartes() {
        docstore::StoreOptions opciones;
        // Makes the store return at most two rows at a time, so that seven punches need four
        // parts.
        opciones.queryPartRows = 2;
        AlmacenPrueba a(opciones);
        const QDateTime ocho(QDate(2025, 3, 10), QTime(8, 0));
        // The rows are listed as the store returns them, by date and then by id. Several are out
        // of time order within their part and across parts, so neither sorting each part alone nor
        // joining the parts as they come gives the expected result.
        const struct {
            const char* id;
            const char* fecha;
            QDateTime hora;
        } marcajes[] = {
            {"a", "2025-03-10", ocho.addSecs(3600)},  // part 1
            {"b", "2025-03-10", ocho},
            {"c", "2025-03-10", ocho.addSecs(3600)},  // part 2
            {"d", "2025-03-10", ocho.addSecs(-60)},
            {"e", "2025-03-11", ocho.addSecs(14 * 3600)},  // part 3: a night shift of the 11th
            {"f", "2025-03-11", ocho.addDays(1)},
            {"g", "2025-03-12", ocho.addDays(2)},  // part 4
        };
        for (const auto& m : marcajes)
            poner(Nube::col("registros") + "/" + m.id, punch("1", m.fecha, "entrada", ts(m.hora)));
        const QList<Registro> rango = esperar(
            Nube::registrosRango(QDate(2025, 3, 10).startOfDay(), QDate(2025, 3, 12).startOfDay()));
        // d is at 07:59 and goes first although it is in the second part. a and c share 09:00 and
        // sit in different parts; a stays ahead because the store gave it first.
        QCOMPARE(ids(rango), (QStringList{"d", "b", "a", "c", "e", "f", "g"}));
        QCOMPARE(rango[1].fechaHora(), std::optional<QDateTime>(ocho));
        // The punch happened at 22:00 on the 10th but belongs to the 11th. The range is chosen by
        // the stored fecha and sorted by the instant, and sorting must not alter the date.
        QCOMPARE(rango[4].fecha, QStringLiteral("2025-03-11"));
    }

    // More punches in one part than the gateway reads in one piece, all of one day at seven
    // times: every piece holds each time, and equal times keep the store's order (by id)
    // across pieces.
    void rangoEnVariosTrozos() {
        docstore::StoreOptions opciones;
        // Larger than the number of punches, so the store delivers them in a single part and the
        // division into pieces is left to the gateway.
        opciones.queryPartRows = 5000;
        AlmacenPrueba a(opciones);
        constexpr int kMarcajes = 2500;
        const QDateTime ocho(QDate(2025, 3, 10), QTime(8, 0));
        int escritos = 0;
        // The writes are started without waiting for each one, and the callbacks count them. The
        // index is padded to four digits so that the text order of the ids is also the numeric
        // order; otherwise p10 would come before p9.
        for (int i = 0; i < kMarcajes; ++i)
            Nube::cliente().set(
                Nube::col("registros") + QStringLiteral("/p%1").arg(i, 4, 10, QLatin1Char('0')),
                punch(QString::number(i), "2025-03-10", "entrada", ts(ocho.addSecs(60 * (i % 7)))),
                false, [&escritos] { ++escritos; },
                [](const docstore::Error& e) { qFatal("%s", e.what()); });
        // Runs the event loop until every write has reported, with up to a minute for it. The
        // query below must not start while some are still pending.
        QTRY_COMPARE_WITH_TIMEOUT(escritos, kMarcajes, 60000);
        // The time of punch i is i % 7 minutes past eight. The expected order is therefore all
        // indexes with remainder 0, then remainder 1 and so on, each group rising: 0, 7, 14, and
        // later 1, 8, 15.
        QStringList esperado;
        for (int minuto = 0; minuto < 7; ++minuto)
            for (int i = minuto; i < kMarcajes; i += 7)
                esperado << QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
        const QList<Registro> rango = esperar(
            Nube::registrosRango(QDate(2025, 3, 10).startOfDay(), QDate(2025, 3, 10).startOfDay()));
        QCOMPARE(ids(rango), esperado);
        // The last group has remainder 6, and the largest such index below 2500 is 7 * 356 + 6 =
        // 2498, at 08:06.
        QCOMPARE(rango.last().numero, QStringLiteral("2498"));
        QCOMPARE(*rango.last().fechaHora(), ocho.addSecs(6 * 60));
    }

    void lecturaFallidaFallaLaConsulta_data() {
        QTest::addColumn<int>("filasPorParte");
        QTest::addColumn<int>("buenos");  // good punches read before the bad one
        QTest::newRow("one part") << 0 << 0;
        // With two rows per part, the five good punches and the bad one form three parts, and the
        // bad one is the second row of the last. Parts already read well must not be returned as a
        // partial result.
        QTest::newRow("a later part") << 2 << 5;
    }
    void lecturaFallidaFallaLaConsulta() {
        QFETCH(int, filasPorParte);
        QFETCH(int, buenos);
        docstore::StoreOptions opciones;
        opciones.queryPartRows = filasPorParte;
        AlmacenPrueba a(opciones);
        // The ids a0 to a4 sort before z on the same date, which keeps the good punches ahead of
        // the bad one in the store's order.
        for (int i = 0; i < buenos; ++i)
            poner(Nube::col("registros") + QStringLiteral("/a%1").arg(i),
                  punch("1", "2025-03-10", "entrada", Value()));
        Map malo = punch("1", "2025-03-10", "entrada", Value());
        // The right number in the wrong type: a text is not converted, and the query fails
        // instead.
        malo.insert("lat", "25.0");
        poner(Nube::col("registros") + "/z", malo);
        // A try block is used because the code and the message are checked too, not just the type
        // of the exception.
        try {
            esperar(Nube::registrosRango(QDate(2025, 3, 10).startOfDay(), QDate(2025, 3, 10).startOfDay()));
            QFAIL("a punch that does not read was accepted");
        } catch (const docstore::Error& e) {
            QCOMPARE(e.code(), docstore::Error::Code::InvalidArgument);
            QVERIFY(e.message().contains("lat"));
        }
    }

    void marcajeNuevoPrimeroSinHora() {
        AlmacenPrueba a;
        // An hour ago, so that the time the store gives to the new punch is later than both
        // earlier ones.
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-3600);
        const QString hoy = fechaStr(QDateTime::currentDateTime());
        const QString p1 = agregar("registros", punch("1", hoy, "entrada", ts(antes)));
        const QString p2 = agregar("registros", punch("2", hoy, "entrada", ts(antes.addSecs(60))));
        agregar("registros", punch("3", "2000-01-01", "entrada", ts(antes)));
        QList<QList<Registro>> entregas;
        docstore::Subscription s =
            Nube::registrosDelDia(hoy, [&](QList<Registro> l) { entregas << l; }, [](const docstore::Error&) {});
        QTRY_COMPARE(entregas.size(), 1);
        QCOMPARE(ids(entregas[0]), (QStringList{p1, p2}));

        // A punch with a store-assigned time is delivered twice: first as pending, still without a
        // time, and then with the time filled in. That makes three deliveries together with the
        // initial one.
        const QString nuevo = agregar("registros", punch("4", hoy, "entrada", Value::serverTimestamp()));
        QTRY_COMPARE(entregas.size(), 3);
        // While pending it has no `momento` and sorts as 2000-01-01, which puts it first. Once the
        // time is known it moves to the end, so its position in the list cannot be used to
        // identify it between deliveries.
        QCOMPARE(ids(entregas[1]), (QStringList{nuevo, p1, p2}));
        QVERIFY(!entregas[1][0].momento);
        QCOMPARE(ids(entregas[2]), (QStringList{p1, p2, nuevo}));
        QVERIFY(entregas[2][2].momento);
    }

    void permisos() {
        AlmacenPrueba a;
        auto permiso = [](const QString& numero, const QString& desde, const QString& hasta) {
            Permiso p;
            p.numero = numero;
            p.desde = desde;
            p.hasta = hasta;
            p.horasPorFecha = {{desde, 8.0}};
            return p;
        };
        // Measured against the week of 10 to 16 March: the first leave ends on its first day, the
        // second starts on its last day, the third starts a day too late and the fourth ends a day
        // too early.
        esperar(Nube::guardarPermiso(permiso("1", "2025-03-01", "2025-03-10")));
        esperar(Nube::guardarPermiso(permiso("1", "2025-03-16", "2025-03-20")));
        esperar(Nube::guardarPermiso(permiso("1", "2025-03-17", "2025-03-18")));
        esperar(Nube::guardarPermiso(permiso("2", "2025-02-01", "2025-03-09")));
        const QList<Permiso> semana =
            esperar(Nube::permisosRango(QDate(2025, 3, 10).startOfDay(), QDate(2025, 3, 16).startOfDay()));
        QStringList desdes;
        for (const Permiso& p : semana) desdes << p.desde;
        // Touching the week by a single day at either end is enough, so both limits are inclusive.
        QCOMPARE(desdes, (QStringList{"2025-03-01", "2025-03-16"}));
        // The leave comes back whole: hours on dates outside the requested week are kept, and a
        // caller that adds hours has to pick its own dates.
        QCOMPARE(semana[0].horasPorFecha.value("2025-03-01"), 8.0);
        QVERIFY(!semana[0].id.isEmpty());

        QList<QStringList> entregas;
        docstore::Subscription s = Nube::permisosDe(
            "1",
            [&](QList<Permiso> l) {
                QStringList d;
                for (const Permiso& p : l) d << p.desde;
                entregas << d;
            },
            [](const docstore::Error&) {});
        QTRY_COMPARE(entregas.size(), 1);
        // One employee's leaves, the latest start first, which is the opposite of the order in the
        // range query above. The leave of employee 2 is absent.
        QCOMPARE(entregas[0], (QStringList{"2025-03-17", "2025-03-16", "2025-03-01"}));
        // The id comes from the earlier query, where index 1 is the leave that starts on 16 March.
        // Deleting it triggers the second delivery.
        esperar(Nube::borrarPermiso(semana[1].id));
        QTRY_COMPARE(entregas.size(), 2);
        QCOMPARE(entregas[1], (QStringList{"2025-03-17", "2025-03-01"}));
    }

    void especiales() {
        AlmacenPrueba a;
        // A store with no special days answers with an empty map and not with an error.
        QVERIFY(esperar(Nube::especialesMapa(QDate(2025, 3, 10).startOfDay(), QDate(2025, 3, 16).startOfDay())).isEmpty());
        DiaEspecial d;
        d.fecha = "2025-03-17";
        d.nombre = "Natalicio";
        d.cierraPlanta = true;
        esperar(Nube::guardarEspecial(d));
        // The same object with another date is saved as a second document, since the date serves
        // as the id. 1 January lies outside the week queried below and must not appear in the map.
        d.fecha = "2025-01-01";
        esperar(Nube::guardarEspecial(d));
        // The map is keyed by the document id, even where the stored fecha says otherwise.
        poner(Nube::col("especiales") + "/2025-03-19", Map{{"fecha", "2025-03-18"}, {"nombre", "Movido"}});
        const auto mapa = esperar(Nube::especialesMapa(QDate(2025, 3, 17).startOfDay(), QDate(2025, 3, 23).startOfDay()));
        // The entry of the 19th keeps its stored fecha of the 18th. Code that looks a day up must
        // use the key, as the two can differ.
        QCOMPARE(mapa.keys(), (QStringList{"2025-03-17", "2025-03-19"}));
        QVERIFY(mapa.value("2025-03-17").cierraPlanta);
        QCOMPARE(mapa.value("2025-03-19").fecha, QStringLiteral("2025-03-18"));
        esperar(Nube::borrarEspecial("2025-03-19"));

        QList<QStringList> entregas;
        docstore::Subscription s = Nube::especiales(
            [&](QList<DiaEspecial> l) {
                QStringList f;
                for (const DiaEspecial& x : l) f << x.fecha;
                entregas << f;
            },
            [](const docstore::Error&) {});
        QTRY_COMPARE(entregas.size(), 1);
        // Ordered by date and not by when they were saved: 1 January was written second. The
        // document deleted by its id, 2025-03-19, is gone from the list as well.
        QCOMPARE(entregas[0], (QStringList{"2025-01-01", "2025-03-17"}));
        esperar(Nube::borrarEspecial("2025-01-01"));
        QTRY_COMPARE(entregas.size(), 2);
        QCOMPARE(entregas[1], (QStringList{"2025-03-17"}));
    }

    void configuracion() {
        AlmacenPrueba a;
        // Changes an installation-wide default before anything is stored, to see that it reaches
        // the configuration delivered when there is no document.
        Instalacion::actual().latCentro = 10.5;
        QList<ConfigVelk> entregas;
        QList<docstore::Error> errores;
        docstore::Subscription s = Nube::config([&](ConfigVelk c) { entregas << c; },
                                                [&](const docstore::Error& e) { errores << e; });
        // A missing document still gives one delivery, made of defaults, so a listener gets a
        // usable configuration from the start.
        QTRY_COMPARE(entregas.size(), 1);
        QCOMPARE(entregas[0].empresa, QStringLiteral("Dravelin"));
        QCOMPARE(entregas[0].lat, 10.5);
        ConfigVelk c;
        c.empresa = "Acme";
        c.logoId = "logo_empresa";
        esperar(Nube::guardarConfig(c));
        QTRY_COMPARE(entregas.size(), 2);
        QCOMPARE(entregas[1].empresa, QStringLiteral("Acme"));
        QCOMPARE(entregas[1].logoId, QStringLiteral("logo_empresa"));
        // Saving without a logo removes the key: the whole document is replaced.
        c.logoId.clear();
        esperar(Nube::guardarConfig(c));
        QTRY_COMPARE(entregas.size(), 3);
        QVERIFY(!leerDoc(Nube::configDoc("general")).data.contains("logoId"));
        // A text where a number belongs. The listener gets an error and no configuration, neither
        // a partial one nor the defaults.
        poner(Nube::configDoc("general"), Map{{"radioMetros", "cien"}});
        QTRY_COMPARE(errores.size(), 1);
        // The installation settings are shared by the whole program, so the altered latitude is
        // undone for the tests that follow.
        Instalacion::actual() = Instalacion();

        QList<ConfigSaldos> saldos;
        docstore::Subscription s2 =
            Nube::configSaldos([&](ConfigSaldos c) { saldos << c; }, [](const docstore::Error&) {});
        // The balance settings behave the same way: defaults first, 40 sick hours among them, and
        // the saved values after that.
        QTRY_COMPARE(saldos.size(), 1);
        QCOMPARE(saldos[0].sickHorasAnio, 40.0);
        ConfigSaldos p;
        p.vacMetodo = "mes";
        esperar(Nube::guardarConfigSaldos(p));
        QTRY_COMPARE(saldos.size(), 2);
        QCOMPARE(saldos[1].vacMetodo, QStringLiteral("mes"));
    }

    void fotos() {
        AlmacenPrueba a;
        // A photo that does not exist is an empty optional and not an exception.
        QVERIFY(!esperar(Nube::leerFoto("x")));
        esperar(Nube::guardarFoto("reg_1_17", "QUJD"));
        esperar(Nube::guardarFoto("logo_empresa", "TE9HTw=="));
        QCOMPARE(*esperar(Nube::leerFoto("reg_1_17")), QStringLiteral("QUJD"));
        const Map guardada = leerDoc(Nube::col("fotos") + "/reg_1_17").data;
        // The keys come back in the order they were written. `creadaEn` is added by the gateway,
        // as the caller gives just an id and the data.
        QCOMPARE(guardada.keys(), (QStringList{"datos", "creadaEn"}));
        QCOMPARE(guardada.value("creadaEn").type(), Value::Type::Timestamp);
        poner(Nube::col("fotos") + "/vacia", Map{{"creadaEn", 1}});
        // A document without `datos` gives an optional that holds an empty text. This is a
        // different answer from a missing photo, so callers should test the optional before the
        // text.
        QCOMPARE(*esperar(Nube::leerFoto("vacia")), QString());
        // Called without an id, it removes the company logo. The punch photo saved beside it must
        // remain.
        esperar(Nube::borrarFoto());
        QVERIFY(!esperar(Nube::leerFoto("logo_empresa")));
        QVERIFY(esperar(Nube::leerFoto("reg_1_17")));

        // The empty id is answered without the store.
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        QVERIFY(!esperar(Nube::leerFoto("")));
        // The count of calls shows that the answer was given before reaching the client; a failing
        // client alone would not tell the two cases apart.
        QCOMPARE(caido.llamadas, 0);
    }

    void bitacoras() {
        AlmacenPrueba a;
        esperar(Nube::registrarAcceso("Empleado 7", "Ingreso a marcaje"));
        Nube::Cambio c;
        c.registroId = "r1";
        c.empleado = "7 Ana";
        c.campo = "hora entrada";
        c.antes = "08:00 AM";
        c.despues = "08:05 AM";
        c.motivo = "Reloj";
        c.hechoPor = "root";
        esperar(Nube::registrarCambio(c));
        const auto accesos = leerColeccion(Nube::col("accesos"));
        QCOMPARE(accesos.docs.size(), 1);
        QCOMPARE(accesos.docs[0].data.keys(), (QStringList{"quien", "detalle", "fechaHora"}));
        QCOMPARE(accesos.docs[0].data.value("quien").toString(), QStringLiteral("Empleado 7"));
        const auto cambios = leerColeccion(Nube::col("cambios"));
        QCOMPARE(cambios.docs.size(), 1);
        // The first seven keys are the members of Cambio filled in above, and fechaHora is added
        // by the gateway, so the caller has no time to supply.
        QCOMPARE(cambios.docs[0].data.keys(), (QStringList{"registroId", "empleado", "campo", "antes", "despues",
                                                          "motivo", "hechoPor", "fechaHora"}));
        QCOMPARE(cambios.docs[0].data.value("despues").toString(), QStringLiteral("08:05 AM"));
    }

    // The access log completes normally whatever goes wrong; other operations report it.
    void accesoTragaErrores() {
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        empresaIdActual = "acme";
        esperar(Nube::registrarAcceso("Admin root", "Ingreso (RH)"));
        // Shows that the write was attempted and its failure dropped, as opposed to the call doing
        // nothing.
        QCOMPARE(caido.llamadas, 1);
        QVERIFY_THROWS_EXCEPTION(docstore::Error, esperar(Nube::registrarCambio(Nube::Cambio{})));
        QVERIFY_THROWS_EXCEPTION(docstore::Error, esperar(Nube::buscarEmpleado("1")));

        // The second way to fail: no client installed. Logging an access still completes, while
        // saving a leave throws.
        Nube::usarCliente(nullptr);
        esperar(Nube::registrarAcceso("Admin root", "Ingreso (RH)"));
        QVERIFY_THROWS_EXCEPTION(docstore::Error, esperar(Nube::guardarPermiso(Permiso())));

        AlmacenPrueba a;
        // The third way: the store works, but an empty company id leaves an empty segment in the
        // path. The log swallows this one too, and saving a photo reports it.
        empresaIdActual.clear();  // the path is not valid
        esperar(Nube::registrarAcceso("Admin root", "Ingreso (RH)"));
        QVERIFY_THROWS_EXCEPTION(docstore::Error, esperar(Nube::guardarFoto("x", "y")));
    }

    // Without a client a live operation reports the error as its one event, later, from the
    // event loop; a subscription given up before then hears nothing.
    void sinClienteEnVivo_data() {
        QTest::addColumn<QString>("operacion");
        for (const char* o :
             {"empleados", "registrosDelDia", "permisosDe", "especiales", "config", "configSaldos"})
            QTest::newRow(o) << o;
    }
    void sinClienteEnVivo() {
        QFETCH(QString, operacion);
        Nube::usarCliente(nullptr);
        empresaIdActual = "acme";
        QList<docstore::Error> errores;
        int valores = 0;
        // Opens the operation named by the data row, so every kind of live read goes through the
        // same checks. `contar` takes its argument as auto because each operation delivers a
        // different type. Both callbacks run after this lambda has returned, which works because
        // the variables they capture belong to the test function.
        const auto abrir = [&] {
            const auto alError = [&](const docstore::Error& e) { errores << e; };
            const auto contar = [&](auto) { ++valores; };
            if (operacion == "empleados") return Nube::empleados(contar, alError);
            if (operacion == "registrosDelDia")
                return Nube::registrosDelDia("2025-03-10", contar, alError);
            if (operacion == "permisosDe") return Nube::permisosDe("1", contar, alError);
            if (operacion == "especiales") return Nube::especiales(contar, alError);
            if (operacion == "config") return Nube::config(contar, alError);
            return Nube::configSaldos(contar, alError);
        };
        docstore::Subscription s = abrir();
        // The caller must have its Subscription in hand before any callback runs, even when the
        // failure is already known at the time of the call.
        QVERIFY(errores.isEmpty());  // not inside the call
        QTRY_COMPARE(errores.size(), 1);
        QCOMPARE(errores[0].code(), docstore::Error::Code::Unavailable);
        // Gives the event loop time to bring a second error, since the check just above would
        // already have passed with the first.
        QTest::qWait(10);
        QCOMPARE(errores.size(), 1);
        QCOMPARE(valores, 0);

        docstore::Subscription dejada = abrir();
        // The error is already on its way but the event loop has not run yet. Giving up the
        // subscription has to cancel it, so the count stays at 1.
        dejada.reset();
        QTest::qWait(10);
        QCOMPARE(errores.size(), 1);
        empresaIdActual.clear();
    }

    void errorDelAlmacenEnVivo() {
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        int errores = 0;
        int valores = 0;
        // Here a client exists and fails by itself, unlike the previous test. The listener sees
        // the same pattern: one error and no value.
        docstore::Subscription s = Nube::especiales([&](QList<DiaEspecial>) { ++valores; },
                                                    [&](const docstore::Error&) { ++errores; });
        QTRY_COMPARE(errores, 1);
        QCOMPARE(valores, 0);
        // The failing client is a local object, so its address is withdrawn before it goes out of
        // scope.
        Nube::usarCliente(nullptr);
    }
};

VELKARO_TEST_MAIN(TstNube)
#include "tst_nube.moc"
