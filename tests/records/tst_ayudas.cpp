// Date, time and number texts, stored-time reading, document ids, the clock and the
// installation file.
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>
#include <limits>

#include "ayudas.h"
#include "instalacion.h"
#include "principal.h"
#include "reloj.h"

using docstore::Value;
// Test data columns travel through QVariant, which needs the type registered before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(docstore::Value)

class TstAyudas : public QObject {
    Q_OBJECT
private slots:
    void fecha_data() {
        QTest::addColumn<QDateTime>("momento");
        QTest::addColumn<QString>("texto");
        QTest::newRow("fin de dia") << QDateTime(QDate(2025, 1, 1), QTime(23, 59)) << "2025-01-01";
        QTest::newRow("fin de anio") << QDateTime(QDate(2024, 12, 31), QTime(0, 0)) << "2024-12-31";
        QTest::newRow("relleno") << QDateTime(QDate(2025, 3, 7), QTime(12, 0)) << "2025-03-07";
        // Years are padded to four digits but never cut: 987 becomes "0987" and 12345 keeps its
        // five.
        QTest::newRow("anio corto") << QDateTime(QDate(987, 6, 5), QTime(12, 0)) << "0987-06-05";
        QTest::newRow("anio largo") << QDateTime(QDate(12345, 1, 2), QTime(12, 0)) << "12345-01-02";
        // The fields of the date-time itself: 2025-01-02 02:00 UTC is still January 1st here.
        QTest::newRow("utc") << QDateTime(QDate(2025, 1, 2), QTime(2, 0), Qt::UTC) << "2025-01-02";
        // The same instant as the row above, but eight hours behind UTC in winter: 18:00 on
        // January 1st.
        QTest::newRow("utc a local")
            << QDateTime(QDate(2025, 1, 2), QTime(2, 0), Qt::UTC).toLocalTime() << "2025-01-01";
    }
    void fecha() {
        QFETCH(QDateTime, momento);
        QFETCH(QString, texto);
        QCOMPARE(fechaStr(momento), texto);
    }

    void parse_data() {
        QTest::addColumn<Value>("valor");
        QTest::addColumn<QDateTime>("esperado");  // invalid: none
        const QDateTime mediodiaUtc(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC);
        QTest::newRow("timestamp") << Value(docstore::Timestamp{mediodiaUtc.toMSecsSinceEpoch() * 1000})
                                   << mediodiaUtc.toLocalTime();
        // Timestamps count microseconds. The extra 1999 make one whole millisecond, and the
        // remaining 999 are dropped, not rounded up to a second one.
        QTest::newRow("timestamp micros") << Value(docstore::Timestamp{mediodiaUtc.toMSecsSinceEpoch() * 1000 + 1999})
                                          << mediodiaUtc.addMSecs(1).toLocalTime();
        // Below zero the division rounds down: -1 microsecond gives millisecond -1, where plain
        // integer division would give 0.
        QTest::newRow("timestamp before 1970")
            << Value(docstore::Timestamp{-1}) << QDateTime::fromMSecsSinceEpoch(-1);
        // The same rounding at the limit: -9223372036854775.808 goes down to ...776. Getting there
        // by subtracting from the value first would overflow.
        QTest::newRow("smallest timestamp")
            << Value(docstore::Timestamp{std::numeric_limits<qint64>::min()})
            << QDateTime::fromMSecsSinceEpoch(-9223372036854776);
        QTest::newRow("texto local") << Value("2025-03-07 08:15:00") << QDateTime(QDate(2025, 3, 7), QTime(8, 15));
        QTest::newRow("texto T") << Value("2025-03-07T08:15") << QDateTime(QDate(2025, 3, 7), QTime(8, 15));
        QTest::newRow("fraccion") << Value("2025-03-07T08:15:00.123456")
                                  << QDateTime(QDate(2025, 3, 7), QTime(8, 15, 0, 123));
        // A wall time that the spring clock change skips is taken on the offset before it.
        QTest::newRow("hueco de primavera") << Value("2024-03-10T02:30:00") << QDateTime(QDate(2024, 3, 10), QTime(3, 30));
        // A date alone means local midnight.
        QTest::newRow("solo fecha") << Value("2025-03-07") << QDateTime(QDate(2025, 3, 7), QTime(0, 0));
        QTest::newRow("zona Z") << Value("2025-03-07T12:00:00Z") << mediodiaUtc.toLocalTime();
        // 14:00 at two hours ahead of UTC is 12:00 UTC, or 04:00 local. A text with a zone keeps
        // its instant and is then shown in local time.
        QTest::newRow("zona desfase") << Value("2025-03-07T14:00:00+02:00") << mediodiaUtc.toLocalTime();
        QTest::newRow("dd/mm/aaaa") << Value("07/03/2025") << QDateTime();
        QTest::newRow("mes 13") << Value("2025-13-07") << QDateTime();
        QTest::newRow("basura") << Value("ayer") << QDateTime();
        QTest::newRow("vacio") << Value("") << QDateTime();
        // Plain numbers are not taken as a count since 1970, whatever their size.
        QTest::newRow("entero") << Value(qint64(1741335300000)) << QDateTime();
        QTest::newRow("real") << Value(1.5) << QDateTime();
        QTest::newRow("nulo") << Value() << QDateTime();
        // A server timestamp still to be filled in has no time to read.
        QTest::newRow("pendiente") << Value::serverTimestamp() << QDateTime();
    }
    void parse() {
        QFETCH(Value, valor);
        QFETCH(QDateTime, esperado);
        const std::optional<QDateTime> r = parseFechaHora(valor);
        // An invalid date-time in the table stands for "no value expected".
        if (!esperado.isValid()) {
            QVERIFY(!r);
            return;
        }
        QVERIFY(r);
        // Instant and time spec are checked separately because comparing two QDateTime values
        // looks at the instant alone, and a UTC result would pass.
        QCOMPARE(r->toMSecsSinceEpoch(), esperado.toMSecsSinceEpoch());
        QCOMPARE(r->timeSpec(), Qt::LocalTime);
    }

    void hora_data() {
        QTest::addColumn<QTime>("hora");
        QTest::addColumn<QString>("texto");
        // On the twelve-hour clock hour 0 is written 12 AM and hour 12 is 12 PM; 13 goes back to
        // 01.
        QTest::newRow("medianoche y media") << QTime(0, 30) << "12:30 AM";
        QTest::newRow("mediodia") << QTime(12, 0) << "12:00 PM";
        QTest::newRow("tarde") << QTime(13, 5) << "01:05 PM";
        QTest::newRow("ultimo minuto") << QTime(23, 59) << "11:59 PM";
        QTest::newRow("manana") << QTime(9, 7) << "09:07 AM";
    }
    void hora() {
        QFETCH(QTime, hora);
        QFETCH(QString, texto);
        // The clocks go forward on this date, skipping 02:00 to 03:00. No row falls in that hour,
        // so the texts keep the hour given.
        QCOMPARE(horaStr(QDateTime(QDate(2025, 3, 9), hora)), texto);
    }

    void horas_data() {
        QTest::addColumn<double>("h");
        QTest::addColumn<QString>("texto");
        QTest::newRow("cero") << 0.0 << "0.00";
        QTest::newRow("cuarenta") << 40.0 << "40.00";
        QTest::newRow("media") << 7.5 << "7.50";
        QTest::newRow("tercio") << 1.0 / 3 << "0.33";
        QTest::newRow("redondeo") << 2.666 << "2.67";
        QTest::newRow("miles sin separador") << 1234.5 << "1234.50";
    }
    void horas() {
        QFETCH(double, h);
        QFETCH(QString, texto);
        QCOMPARE(fmtH(h), texto);
        // 2.005 has no exact binary form and may round to either side, so only the length is
        // fixed: one digit, the point and two decimals.
        QCOMPARE(fmtH(2.005).size(), 4);
    }

    void id_data() {
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<QString>("id");
        QTest::newRow("blancos") << "  1024\t" << "1024";
        QTest::newRow("barras") << "a/b/c" << "a-b-c";
        // Blanks go at the ends only; one inside the id stays.
        QTest::newRow("blanco interior") << " a b " << "a b";
        QTest::newRow("intacto") << "X_9.z" << "X_9.z";
    }
    void id() {
        QFETCH(QString, tecleado);
        QFETCH(QString, id);
        QCOMPARE(idSeguro(tecleado), id);
    }

    // Typed numbers: blanks dropped, "," as the decimal point; no number, no value.
    void numeroTecleado_data() {
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<bool>("hay");
        QTest::addColumn<double>("valor");
        QTest::newRow("coma") << " 2,5 " << true << 2.5;
        QTest::newRow("punto") << "3.33" << true << 3.33;
        QTest::newRow("negativo") << "-117.0382" << true << -117.0382;
        QTest::newRow("cero") << "0" << true << 0.0;
        QTest::newRow("vacio") << "" << false << 0.0;
        QTest::newRow("blancos") << "   " << false << 0.0;
        QTest::newRow("letras") << "abc" << false << 0.0;
        // The whole text must be a number; a valid beginning such as "1.2" is not enough.
        QTest::newRow("dos puntos") << "1.2.3" << false << 0.0;
        // Qt's own conversion accepts these words as numbers, so they have to be refused
        // explicitly.
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("infinity") << "-Infinity" << false << 0.0;
        // Too large for a double: no value, rather than infinity.
        QTest::newRow("desborde") << "1e999" << false << 0.0;
    }
    void numeroTecleado() {
        QFETCH(QString, tecleado);
        QFETCH(bool, hay);
        QFETCH(double, valor);
        // The "::" is needed because the test slot has the same name and would hide the function
        // under test.
        const std::optional<double> leido = ::numeroTecleado(tecleado);
        QCOMPARE(leido.has_value(), hay);
        // Reading an empty optional is undefined, so the value is compared only when one is
        // expected and, by the check above, present.
        if (hay) QCOMPARE(*leido, valor);
    }

    void enteroTecleado_data() {
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<bool>("hay");
        QTest::addColumn<int>("valor");
        QTest::newRow("blancos") << " 12 " << true << 12;
        QTest::newRow("negativo") << "-3" << true << -3;
        // A fraction is refused, not rounded or cut to 5, with a point or a comma alike.
        QTest::newRow("decimal") << "5.5" << false << 0;
        QTest::newRow("coma") << "5,5" << false << 0;
        QTest::newRow("vacio") << "" << false << 0;
        // Beyond the largest 32-bit int, 2147483647; it must not wrap round to some other number.
        QTest::newRow("desborde") << "99999999999" << false << 0;
    }
    void enteroTecleado() {
        QFETCH(QString, tecleado);
        QFETCH(bool, hay);
        QFETCH(int, valor);
        const std::optional<int> leido = ::enteroTecleado(tecleado);
        QCOMPARE(leido.has_value(), hay);
        if (hay) QCOMPARE(*leido, valor);
    }

    // The shortest text that reads back; a whole number keeps one decimal zero.
    void textoNumero_data() {
        QTest::addColumn<double>("valor");
        QTest::addColumn<QString>("texto");
        QTest::newRow("entero") << 40.0 << "40.0";
        QTest::newRow("decimales") << 3.33 << "3.33";
        QTest::newRow("uno") << 1.0 << "1.0";
        QTest::newRow("cero") << 0.0 << "0.0";
        QTest::newRow("coordenada") << -117.0382 << "-117.0382";
        // Large and small values are written out in full, without an exponent.
        QTest::newRow("grande") << 1e7 << "10000000.0";
        QTest::newRow("pequeno") << 0.0001 << "0.0001";
        // Sixteen digits are what it takes to read back the same double; fewer would give a
        // neighbouring one.
        QTest::newRow("tercio") << 1.0 / 3 << "0.3333333333333333";
    }
    void textoNumero() {
        QFETCH(double, valor);
        QFETCH(QString, texto);
        QCOMPARE(::textoNumero(valor), texto);
        // The text must survive a round trip through the reader of typed numbers. Wrapped in
        // optionals, the values are compared exactly, without the tolerance QCOMPARE allows plain
        // doubles.
        QCOMPARE(::numeroTecleado(texto), std::optional<double>(valor));
    }

    void reloj() {
        // On this night the clocks go back and 01:30 occurs twice.
        const QDateTime fijo(QDate(2024, 11, 3), QTime(1, 30));
        Reloj::fijar(fijo);
        QCOMPARE(Reloj::ahora(), fijo);
        // The fixed time is shared by everything that asks Reloj, so it is released before the
        // test ends; the last check then allows a minute against the system clock.
        Reloj::liberar();
        QVERIFY(qAbs(Reloj::ahora().secsTo(QDateTime::currentDateTime())) < 60);
    }

    void instalacion() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("velkaro.ini");
        // A file that does not exist gives no value instead of default settings.
        QVERIFY(!Instalacion::leer(path));
        Instalacion i;
        // Holds "=" and ";", which have a meaning of their own in an ini file and must come back
        // unchanged.
        i.contrasenaRespaldo = "s3cr=t;x";
        // The leading zero is lost if this is ever stored or read as a number.
        i.pinMuestra = "0427";
        i.latCentro = 25.6866;
        i.lngCentro = -100.3161;
        i.fuenteNmea = "demo.nmea";
        QVERIFY(i.guardar(path));
        const std::optional<Instalacion> l = Instalacion::leer(path);
        QVERIFY(l);
        QCOMPARE(l->contrasenaRespaldo, i.contrasenaRespaldo);
        QCOMPARE(l->pinMuestra, QStringLiteral("0427"));
        QCOMPARE(l->latCentro, i.latCentro);
        QCOMPARE(l->lngCentro, i.lngCentro);
        QCOMPARE(l->fuenteNmea, i.fuenteNmea);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("[instalacion]"));
        QVERIFY(!i.guardar(dir.path()));  // a folder cannot be written as a file
    }

    // A private folder and every folder made on the way to it are 0700 under any umask; the
    // folders that were there keep their permissions. A file on the way is no folder.
    void carpetaPrivadaSinUmask() {
        QTemporaryDir dir;
        // Qt's permission flags use one hexadecimal digit each for owner, user, group and others,
        // so this is mode 0755 and must not be written in octal.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
        // With no mask, a folder created with default permissions would come out as 0777, so 0700
        // below can come only from the function itself. The mask belongs to the whole process and
        // is restored before the first check that could return.
        const mode_t antes = ::umask(0);
        const bool hecha = carpetaPrivada(dir.filePath("a/b/c"));
        ::umask(antes);
        QVERIFY(hecha);
        // Gives the nine permission bits, or -1 when the path cannot be read, which matches no
        // expected mode.
        auto modo = [](const QString& ruta) {
            struct stat st {};
            return ::stat(QFile::encodeName(ruta).constData(), &st) == 0 ? int(st.st_mode & 0777)
                                                                         : -1;
        };
        QCOMPARE(modo(dir.path()), 0755);
        for (const char* carpeta : {"a", "a/b", "a/b/c"})
            QCOMPARE(modo(dir.filePath(carpeta)), 0700);
        QFile archivo(dir.filePath("archivo"));
        QVERIFY(archivo.open(QIODevice::WriteOnly));
        archivo.close();
        // First a file in the middle of the path, then a file at its end: neither may be reported
        // as a private folder.
        QVERIFY(!carpetaPrivada(dir.filePath("archivo/d")));
        QVERIFY(!carpetaPrivada(dir.filePath("archivo")));
    }
};

// Sets the time zone before the tests run. The rows that turn UTC into local time and those on
// clock-change dates depend on it.
VELKARO_TEST_MAIN(TstAyudas)
#include "tst_ayudas.moc"
