// Readers and writers of the record documents, and the stored form of secrets.
#include <QtTest>

#include "estado.h"
#include "principal.h"
#include "registros.h"

using docstore::List;
using docstore::Map;
using docstore::Value;

// Checks how records are built from stored documents, how they are written back, and how a typed
// secret is matched against its stored form. Most tests follow one path: a Map or a
// DocumentSnapshot goes through fromMap or fromDoc, then the fields or the map returned by toMap
// are compared with what is expected. The tests with a _data partner run once for each row, and
// the metatype declared here lets a Value travel in a column. Two pieces of shared state matter:
// the language flag, which is set again before each run, and the installation centre, which one
// test changes and puts back.
Q_DECLARE_METATYPE(docstore::Value)

namespace {
// Wraps a map as the snapshot of an existing document: the third field, true, is the existence
// flag. The id is also the last part of the path, so a test that checks the id of a record only
// has to pick this argument.
docstore::DocumentSnapshot doc(const QString& id, const Map& data) {
    return docstore::DocumentSnapshot{id, QStringLiteral("empresas/x/c/") + id, true, data};
}
}  // namespace

// Each private slot is a test, apart from init and the functions that end in _data, which fill the
// rows for the slot of the same name. QCOMPARE and QVERIFY return from the slot when they fail, so
// later checks in a slot can rely on the earlier ones.
class TstRegistros : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each data row. Without it, the rows
    // of textos that switch to English would leave that language on for whatever runs next.
    void init() { idiomaEs = true; }

    void empleadoVacioTomaDefectos() {
        const Empleado e = Empleado::fromMap(Map());
        QCOMPARE(e.numero, QString());
        QCOMPARE(e.turno, QStringLiteral("1"));
        QCOMPARE(e.dias, (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(e.activo);
        QVERIFY(e.historialTurnos.isEmpty());
        // Nulls behave like missing keys.
        const Empleado n = Empleado::fromMap(Map{{"turno", nullptr}, {"dias", nullptr}, {"activo", nullptr}});
        QCOMPARE(n.turno, QStringLiteral("1"));
        QCOMPARE(n.dias.size(), 5);
        QVERIFY(n.activo);
    }

    // The rows pin how a stored value of another kind becomes text, using numero as the sample
    // field. Integers, reals and booleans are converted instead of rejected, unlike the number,
    // list and map fields in lecturaFalla.
    void reglaDeTexto_data() {
        QTest::addColumn<Value>("guardado");
        QTest::addColumn<QString>("leido");
        QTest::newRow("texto") << Value("A-7") << "A-7";
        QTest::newRow("entero") << Value(qint64(12)) << "12";
        QTest::newRow("real entero") << Value(12.0) << "12";
        QTest::newRow("real") << Value(12.5) << "12.5";
        // Together with the seventeen-digit row below, this rules out a fixed precision. Seventeen
        // significant digits would turn 0.1 into 0.10000000000000001, while fewer would lose the
        // final 4 of 0.30000000000000004. The text has to be the shortest one that still reads
        // back as the same real.
        QTest::newRow("real corto") << Value(0.1) << "0.1";
        // Plain decimals at any size: a number kept as a real reads as the integer's text.
        QTest::newRow("real de ocho cifras") << Value(1e7) << "10000000";
        // This value is above the 64-bit integer range, which ends near 9.2e18, so the digits
        // cannot be produced by casting the real to qint64 first.
        QTest::newRow("real enorme") << Value(1e21) << "1000000000000000000000";
        // Small reals must not fall into exponent form either: 1.5e-7 is written out with six
        // zeros after the point and then 15.
        QTest::newRow("real diminuto") << Value(1.5e-7) << "0.00000015";
        QTest::newRow("real negativo largo") << Value(-12345678901.25) << "-12345678901.25";
        QTest::newRow("real de diecisiete cifras")
            << Value(0.30000000000000004) << "0.30000000000000004";
        QTest::newRow("negativo") << Value(qint64(-3)) << "-3";
        QTest::newRow("booleano") << Value(true) << "true";
        QTest::newRow("nulo da defecto") << Value() << "";
    }
    void reglaDeTexto() {
        QFETCH(Value, guardado);
        QFETCH(QString, leido);
        QCOMPARE(Empleado::fromMap(Map{{"numero", guardado}}).numero, leido);
    }

    // Two reading rules share these rows. Under salvoFalso only a stored boolean false gives
    // false; under soloVerdadero only a stored boolean true gives true. The integer 0 and the text
    // "false" are not booleans, so they give true under the first rule and false under the second.
    void booleanos_data() {
        QTest::addColumn<Value>("guardado");
        QTest::addColumn<bool>("salvoFalso");
        QTest::addColumn<bool>("soloVerdadero");
        QTest::newRow("false") << Value(false) << false << false;
        QTest::newRow("true") << Value(true) << true << true;
        QTest::newRow("texto false") << Value("false") << true << false;
        QTest::newRow("entero 1") << Value(1) << true << false;
        QTest::newRow("entero 0") << Value(0) << true << false;
        QTest::newRow("nulo") << Value() << true << false;
    }
    void booleanos() {
        QFETCH(Value, guardado);
        QFETCH(bool, salvoFalso);
        QFETCH(bool, soloVerdadero);
        // activo and pagoCompleto follow the first rule, so a null leaves them on. cierraPlanta
        // and corregido follow the second, so a null leaves them off. Moving a field from one rule
        // to the other changes the meaning of documents that lack the key.
        QCOMPARE(Empleado::fromMap(Map{{"activo", guardado}}).activo, salvoFalso);
        QCOMPARE(DiaEspecial::fromMap(Map{{"pagoCompleto", guardado}}).pagoCompleto, salvoFalso);
        QCOMPARE(DiaEspecial::fromMap(Map{{"cierraPlanta", guardado}}).cierraPlanta, soloVerdadero);
        QCOMPARE(Registro::fromDoc(doc("r", Map{{"corregido", guardado}})).corregido, soloVerdadero);
    }

    void numeros() {
        QCOMPARE(Registro::fromDoc(doc("r", Map{{"tardeMin", 7.9}})).tardeMin, 7);
        // The negative case separates cutting toward zero from rounding down: -7.9 gives -7, where
        // a floor would give -8.
        QCOMPARE(Registro::fromDoc(doc("r", Map{{"tardeMin", -7.9}})).tardeMin, -7);
        const ConfigVelk c = ConfigVelk::fromMap(Map{{"toleranciaMin", 5.0}, {"radioMetros", 150}});
        QCOMPARE(c.toleranciaMin, 5);
        QCOMPARE(c.radioMetros, 150.0);
        // The integer read back from a real stays an integer in the written map.
        QCOMPARE(c.toMap().value("toleranciaMin").type(), Value::Type::Int);
        // The written type follows the field and not the input: radioMetros was given as the
        // integer 150 and is still written as a real.
        QCOMPARE(c.toMap().value("radioMetros").type(), Value::Type::Double);
        // List elements follow the same cut as single integer fields, so 2.7 becomes 2 and is
        // neither rounded to 3 nor dropped.
        QCOMPARE(Empleado::fromMap(Map{{"dias", List{1, 2.7, 6}}}).dias, (QList<int>{1, 2, 6}));
    }

    // A value of the wrong kind where a number, a list or a map belongs fails the whole read,
    // naming the field.
    void lecturaFalla_data() {
        // tipo chooses the reader, campo is the key that holds the bad value, and valor is that
        // value. The map has no other key, so the error can only come from this field.
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<Value>("valor");
        // One bad element is enough: the valid 1 before it does not save the list, and "3" is not
        // parsed as a number even though it looks like one.
        QTest::newRow("dias elemento texto") << "empleado" << "dias" << Value(List{1, "3"});
        QTest::newRow("dias no lista") << "empleado" << "dias" << Value("1,2");
        // An empty map is still a map, so emptiness does not make it pass as an empty list. The
        // toleranciaMin row makes the same point with an empty list where an integer belongs.
        QTest::newRow("historial no lista") << "empleado" << "historialTurnos" << Value(Map());
        QTest::newRow("historial elemento") << "empleado" << "historialTurnos" << Value(List{"C"});
        QTest::newRow("tardeMin texto") << "registro" << "tardeMin" << Value("7");
        QTest::newRow("lat texto") << "registro" << "lat" << Value("19.4");
        // A boolean is not taken as 0 or 1 where a number is expected.
        QTest::newRow("precision bool") << "registro" << "precision" << Value(true);
        QTest::newRow("horas no mapa") << "permiso" << "horasPorFecha" << Value(List{8});
        QTest::newRow("horas valor texto") << "permiso" << "horasPorFecha"
                                           << Value(Map{{"2025-03-10", "8"}});
        QTest::newRow("config real") << "config" << "radioMetros" << Value("150");
        QTest::newRow("config entero") << "config" << "toleranciaMin" << Value(List{});
        QTest::newRow("saldos") << "saldos" << "vacHorasMes" << Value("3.33");
    }
    void lecturaFalla() {
        QFETCH(QString, tipo);
        QFETCH(QString, campo);
        QFETCH(Value, valor);
        const Map m{{campo, valor}};
        try {
            // Any tipo that matches none of the four names goes to ConfigSaldos in the last
            // branch, so a new kind of record needs its own branch here as well as its rows.
            if (tipo == "empleado") Empleado::fromMap(m);
            else if (tipo == "registro") Registro::fromDoc(doc("r", m));
            else if (tipo == "permiso") Permiso::fromDoc(doc("p", m));
            else if (tipo == "config") ConfigVelk::fromMap(m);
            else ConfigSaldos::fromMap(m);
            // Reached only when the reader returns normally. An exception of another type is not
            // caught below and does not count as the expected failure.
            QFAIL("the reader accepted a value of the wrong kind");
        } catch (const docstore::Error& e) {
            QCOMPARE(e.code(), docstore::Error::Code::InvalidArgument);
            // The message must contain the key, so that whoever reads the error can tell which
            // field of the document is wrong.
            QVERIFY2(e.message().contains(campo), qPrintable(e.message()));
        }
    }

    // The accepting side of lecturaFalla: a real, an integer and a null are all fine in position
    // fields. With no fechaHora in the map the record is still built, and its momento stays empty.
    void registroPosicionValidaSeAcepta() {
        const Registro r = Registro::fromDoc(doc("r1", Map{{"lat", 19.4}, {"lng", 1}, {"precision", nullptr}}));
        QCOMPARE(r.id, QStringLiteral("r1"));
        QVERIFY(!r.momento);
    }

    void registroFechaHora() {
        const QDateTime esperado(QDate(2025, 3, 7), QTime(8, 15));
        QCOMPARE(Registro::fromDoc(doc("r", Map{{"fechaHora", "2025-03-07 08:15:00"}})).fechaHora(), esperado);
        // A Timestamp counts microseconds, hence the factor of 1000 over the milliseconds Qt
        // returns. The text form and the Timestamp must lead to the same local date-time.
        const docstore::Timestamp ts{esperado.toMSecsSinceEpoch() * 1000};
        QCOMPARE(Registro::fromDoc(doc("r", Map{{"fechaHora", ts}})).fechaHora(), esperado);
        QCOMPARE(Registro::fromDoc(doc("r", Map{{"fechaHora", ts}})).momento, Instante{ts.micros});
        // A bare integer is neither text nor a Timestamp. It does not throw, as a wrong kind does
        // in the number fields; the moment is just left empty.
        QVERIFY(!Registro::fromDoc(doc("r", Map{{"fechaHora", qint64(1741335300000)}})).momento);
        // A snapshot of a missing document reads as an empty map.
        docstore::DocumentSnapshot falta{"x", "a/b", false, Map{{"tipo", "entrada"}}};
        // The snapshot does carry a tipo, so the empty result shows that the existence flag
        // decides and the data is ignored.
        QCOMPARE(Registro::fromDoc(falta).tipo, QString());
    }

    // The stored time keeps its microsecond; the local date-time holds the millisecond.
    void registroMicrosegundos_data() {
        // us is the rest, from 0 to 999, left after the whole milliseconds held by fechaHora. For
        // base + 1500 the split is 1 ms and 500 us.
        QTest::addColumn<Value>("guardado");
        QTest::addColumn<QDateTime>("fechaHora");
        QTest::addColumn<int>("us");
        const QDateTime ocho(QDate(2025, 3, 7), QTime(8, 0));
        const qint64 base = ocho.toMSecsSinceEpoch() * 1000;
        QTest::newRow("marca") << Value(docstore::Timestamp{base + 1500}) << ocho.addMSecs(1)
                               << 500;
        // The split must round down, also below zero: one microsecond before eight o'clock is -1
        // ms plus 999 us, since -1000 + 999 = -1. Cutting toward zero would give 0 ms and a
        // negative rest. The next row repeats this on the negative side of the epoch.
        QTest::newRow("marca un us antes")
            << Value(docstore::Timestamp{base - 1}) << ocho.addMSecs(-1) << 999;
        QTest::newRow("marca antes de 1970")
            << Value(docstore::Timestamp{-1}) << QDateTime::fromMSecsSinceEpoch(-1) << 999;
        QTest::newRow("texto") << Value("2025-03-07T08:00:00.001500") << ocho.addMSecs(1) << 500;
        // Digits past the sixth are cut and not rounded: .0005009 is 500.9 us and reads as 500.
        QTest::newRow("texto con mas cifras")
            << Value("2025-03-07T08:00:00.0005009") << ocho << 500;
        // A short fraction is read as a decimal part, so .25 means 250 ms and not 25.
        QTest::newRow("texto al milisegundo")
            << Value("2025-03-07T08:00:00.25") << ocho.addMSecs(250) << 0;
    }
    void registroMicrosegundos() {
        QFETCH(Value, guardado);
        QFETCH(QDateTime, fechaHora);
        QFETCH(int, us);
        const Registro r = Registro::fromDoc(doc("r", Map{{"fechaHora", guardado}}));
        QCOMPARE(r.fechaHora(), std::optional<QDateTime>(fechaHora));
        // Puts the two parts together again, to show that nothing of the stored time is lost
        // between the local date-time and the full count.
        QCOMPARE(r.instante()->us, fechaHora.toMSecsSinceEpoch() * 1000 + us);
    }

    // An entry is rebuilt from the four known fields, not copied. The extra key nota disappears on
    // writing, and entrada and salida, absent from the input, are written as empty texts.
    void historialSeReescribeConCuatroClaves() {
        const Map guardado{{"historialTurnos", List{Map{{"turno", "C"}, {"desde", "2025-01-06"}, {"nota", "x"}}}}};
        const Empleado e = Empleado::fromMap(guardado);
        QCOMPARE(e.historialTurnos.size(), 1);
        QCOMPARE(e.historialTurnos[0].entrada, QString());
        QCOMPARE(e.historialTurnos[0].salida, QString());
        const Map escrito = e.toMap().value("historialTurnos").toList().at(0).toMap();
        // The list comparison also checks order: the keys come in the order they were written,
        // which is not alphabetical.
        QCOMPARE(escrito.keys(), (QStringList{"turno", "desde", "entrada", "salida"}));
        QCOMPARE(escrito.value("desde").toString(), QStringLiteral("2025-01-06"));
        QCOMPARE(escrito.value("salida").toString(), QString());
    }

    void escritoresEnOrden() {
        QCOMPARE(Empleado().toMap().keys(),
                 (QStringList{"numero", "nombre", "pin", "turno", "dias", "activo", "fotoId", "fechaIngreso",
                              "cargo", "entradaCustom", "salidaCustom", "historialTurnos"}));
        const Map p = Permiso().toMap();
        QCOMPARE(p.keys(), (QStringList{"numero", "nombre", "tipo", "desde", "hasta", "horasPorFecha", "pagado",
                                        "nota", "registradoPor", "creadoEn"}));
        // Even a default Permiso writes a server-time marker here and not a time taken from this
        // machine.
        QCOMPARE(p.value("creadoEn").type(), Value::Type::ServerTimestamp);
        QCOMPARE(DiaEspecial().toMap().keys(),
                 (QStringList{"fecha", "nombre", "pagoCompleto", "cierraPlanta", "salidaAnticipada"}));
        QCOMPARE(ConfigSaldos().toMap().keys(),
                 (QStringList{"sickMetodo", "sickHorasAnio", "sickHorasMes", "sickPorBloque", "sickBloqueHoras",
                              "vacMetodo", "vacHorasAnio", "vacHorasMes", "vacPorBloque", "vacBloqueHoras"}));
        QCOMPARE(ConfigSaldos().toMap().value("sickHorasAnio").type(), Value::Type::Double);
        ConfigVelk c;
        QCOMPARE(c.toMap().keys(),
                 (QStringList{"empresa", "lat", "lng", "radioMetros", "toleranciaMin", "loncheMaxMin"}));
        c.logoId = "logo_empresa";
        // logoId is the one optional key: it is missing from the list above while empty, and goes
        // last once it is set.
        QCOMPARE(c.toMap().keys().last(), QStringLiteral("logoId"));
    }

    // The values differ from the defaults on purpose, such as turno "C" against "1" and days 6 and
    // 7 against 1 to 5. If a writer dropped one of these keys, the reader would fill in the
    // default and the comparison would fail.
    void idaYVuelta() {
        Empleado e;
        e.numero = "7";
        e.nombre = "Ana";
        e.turno = "C";
        e.dias = {6, 7};
        e.activo = false;
        e.entradaCustom = "09:00";
        e.historialTurnos = {{"2", "2025-01-01", "", ""}};
        const Empleado l = Empleado::fromMap(e.toMap());
        QCOMPARE(l.toMap(), e.toMap());
        Permiso p;
        p.tipo = "vacaciones";
        p.horasPorFecha = {{"2025-03-10", 8.0}, {"2025-03-11", 4.5}};
        p.pagado = false;
        // The id is not part of the written map, so it has to come from the snapshot. The map
        // still holds the creadoEn marker, which the reader must accept without throwing.
        const Permiso q = Permiso::fromDoc(doc("id9", p.toMap()));
        QCOMPARE(q.id, QStringLiteral("id9"));
        QCOMPARE(q.horasPorFecha, p.horasPorFecha);
        QVERIFY(!q.pagado);
        // The total is the sum over the dates: 8.0 + 4.5 = 12.5.
        QCOMPARE(q.totalHoras(), 12.5);
    }

    void configPorDefecto() {
        // An absent lat or lng is filled from this shared installation object, so the centre must
        // be set before fromMap runs.
        Instalacion::actual().latCentro = 25.5;
        Instalacion::actual().lngCentro = -100.25;
        const ConfigVelk c = ConfigVelk::fromMap(Map());
        QCOMPARE(c.empresa, QStringLiteral("Dravelin"));
        QCOMPARE(c.lat, 25.5);
        QCOMPARE(c.lng, -100.25);
        QCOMPARE(c.radioMetros, 150.0);
        QCOMPARE(c.toleranciaMin, 5);
        QCOMPARE(c.loncheMaxMin, 60);
        QVERIFY(!c.toMap().contains("logoId"));
        // Puts the shared object back to its default state, so that the centre used above does not
        // reach later tests.
        Instalacion::actual() = Instalacion();
        const ConfigSaldos s = ConfigSaldos::fromMap(Map());
        QCOMPARE(s.vacMetodo, QStringLiteral("anio"));
        QCOMPARE(s.sickHorasMes, 3.33);
        QCOMPARE(s.vacBloqueHoras, 30.0);
    }

    // An unknown tipo is treated differently by the two records: Registro shows it as stored,
    // while Permiso shows the general word for other. A null in Permiso is a third case with its
    // own text.
    void textos_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("tipoRegistro");
        QTest::addColumn<QString>("textoRegistro");
        QTest::addColumn<Value>("tipoPermiso");
        QTest::addColumn<QString>("textoPermiso");
        QTest::newRow("es entrada") << true << "entrada" << "Entrada" << Value() << "Permiso";
        QTest::newRow("en entrada") << false << "entrada" << "Clock in" << Value() << "Leave";
        QTest::newRow("es lonche") << true << "loncheSalida" << "Salida a lonche" << Value("vacaciones")
                                   << "Vacaciones";
        QTest::newRow("en regreso") << false << "loncheRegreso" << "Lunch back" << Value("enfermedad") << "Sick";
        QTest::newRow("en salida") << false << "salida" << "Clock out" << Value("otro") << "Other";
        QTest::newRow("es otro") << true << "pausa" << "pausa" << Value("x") << "Otro";
        // The match is exact in case: "Vacaciones" is not the known "vacaciones" and ends as
        // Other.
        QTest::newRow("en otro") << false << "pausa" << "pausa" << Value("Vacaciones") << "Other";
    }
    void textos() {
        QFETCH(bool, es);
        QFETCH(QString, tipoRegistro);
        QFETCH(QString, textoRegistro);
        QFETCH(Value, tipoPermiso);
        QFETCH(QString, textoPermiso);
        idiomaEs = es;
        Registro r;
        r.tipo = tipoRegistro;
        QCOMPARE(r.tipoTxt(), textoRegistro);
        QCOMPARE(Permiso::fromDoc(doc("p", Map{{"tipo", tipoPermiso}})).tipoTxt(), textoPermiso);
    }

    // The roles are nested: a Super Admin also passes the Admin and RH checks, and an Admin passes
    // the RH one. Names are compared exactly, so "admin" in lower case has no rights at all.
    void roles_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("sup");
        QTest::addColumn<bool>("adm");
        QTest::addColumn<bool>("rh");
        QTest::newRow("super") << "Super Admin" << true << true << true;
        QTest::newRow("admin") << "Admin" << false << true << true;
        QTest::newRow("rh") << "RH" << false << false << true;
        QTest::newRow("minusculas") << "admin" << false << false << false;
        QTest::newRow("vacio") << "" << false << false << false;
    }
    void roles() {
        QFETCH(QString, rol);
        QFETCH(bool, sup);
        QFETCH(bool, adm);
        QFETCH(bool, rh);
        UsuarioAdmin u = UsuarioAdmin::fromMap(Map{{"rol", rol}});
        QCOMPARE(u.esSuper(), sup);
        QCOMPARE(u.esAdmin(), adm);
        QCOMPARE(u.esRH(), rh);
        // A missing rol reads as RH, whereas a stored empty text, as in the last row, stays empty
        // and grants nothing.
        QCOMPARE(UsuarioAdmin::fromMap(Map()).rol, QStringLiteral("RH"));
    }

    // These stored values are plain text and are compared as they are, without trimming or folding
    // case. An empty stored value matches only an empty input.
    void claveEnClaro_data() {
        QTest::addColumn<QString>("guardado");
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<bool>("coincide");
        QTest::newRow("igual") << "1234" << "1234" << true;
        QTest::newRow("blanco final") << "1234" << "1234 " << false;
        QTest::newRow("mayusculas") << "Clave" << "clave" << false;
        QTest::newRow("vacio con vacio") << "" << "" << true;
        QTest::newRow("vacio con algo") << "" << "1234" << false;
        QTest::newRow("algo con vacio") << "1234" << "" << false;
        QTest::newRow("acentos") << "año" << "año" << true;
        // Every code unit counts, also one that has no UTF-8 form of its own.
        const QString suelto = QStringLiteral("12") + QChar(0xD800);
        // Encoding both sides before comparing could replace the lone surrogate with a substitute
        // character and make different texts equal. These rows try U+FFFD, a question mark and
        // another lone surrogate as the stored value.
        QTest::newRow("sustituto suelto contra reemplazo") << QStringLiteral("12") + QChar(0xFFFD) << suelto << false;
        QTest::newRow("sustituto suelto contra interrogacion") << "12?" << suelto << false;
        QTest::newRow("sustitutos distintos") << QStringLiteral("12") + QChar(0xDC00) << suelto << false;
        QTest::newRow("sustituto igual") << suelto << suelto << true;
    }
    void claveEnClaro() {
        QFETCH(QString, guardado);
        QFETCH(QString, tecleado);
        QFETCH(bool, coincide);
        QCOMPARE(claveCoincide(guardado, tecleado), coincide);
    }

    // The salt differs on each call, so two hashes of one secret cannot be compared as texts;
    // claveCoincide has to recompute from the salt kept inside the stored form.
    void claveConHash() {
        const QString a = hashClave("1234");
        const QString b = hashClave("1234");
        QVERIFY(a.startsWith("$argon2id$"));
        QVERIFY(a != b);  // fresh salt every time
        QVERIFY(!a.contains("1234$"));
        QVERIFY(claveCoincide(a, "1234"));
        QVERIFY(claveCoincide(b, "1234"));
        QVERIFY(!claveCoincide(a, "1235"));
        QVERIFY(!claveCoincide(a, "1234 "));
        QVERIFY(!claveCoincide(a, ""));
        // A plain comparison would say yes here, since both sides are equal. The stored form must
        // therefore be recognised as a hash and never fall back to comparing texts.
        QVERIFY(!claveCoincide(a, a));  // the stored form itself is not the secret
        const QString vacio = hashClave("");
        QVERIFY(claveCoincide(vacio, ""));
        QVERIFY(!claveCoincide(vacio, "0"));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, and it has to come after the class.
VELKARO_TEST_MAIN(TstRegistros)
#include "tst_registros.moc"
