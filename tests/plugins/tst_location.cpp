// The location plug-in over its channel with NMEA replays, the app's client of that channel,
// and the company fence.
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <limits>

#include "configuracion.h"
#include "engine/channels.h"
#include "plugin_fixture.h"
#include "plugins/location_plugin.h"
#include "plugins/names.h"
#include "ubicacion.h"

namespace {

// The demo site's fence centre.
constexpr double kLat = 32.5149;
constexpr double kLng = -117.0382;

// The checksum is the XOR of the characters between the $ and the *, both left out, as NMEA 0183
// defines it. It goes out as two uppercase hex digits, so a sum of 7 becomes *07. Without the
// padding, sums below 16 would make malformed sentences.
QByteArray conSuma(const QByteArray& cuerpo) {
    quint8 suma = 0;
    for (char c : cuerpo) suma ^= quint8(c);
    return "$" + cuerpo + "*" + QByteArray::number(suma, 16).rightJustified(2, '0').toUpper() +
           "\r\n";
}

// NMEA writes an angle as whole degrees followed by minutes, with the sign as a letter. With width
// 2, 32.5149 gives 3230.894000,N; with width 3, -117.0382 gives 11702.292000,W. The minutes are
// padded to nine characters so that values under ten keep two digits before the point. Six
// decimals of a minute are about 2e-8 degrees, well inside the 1e-6 the position test allows.
QByteArray grados(double v, int anchoGrados, char pos, char neg) {
    const double a = std::fabs(v);
    const int g = int(a);
    const double minutos = (a - g) * 60;
    return QByteArray::number(g).rightJustified(anchoGrados, '0') +
           QByteArray::number(minutos, 'f', 6).rightJustified(9, '0') + "," + (v < 0 ? neg : pos);
}

// A GGA (fix quality 1, the HDOP given) and an RMC sentence at (lat, lng), one second apart
// each.
QByteArray fijos(double lat, double lng, int cuantos = 3, const QByteArray& hdop = "1.2") {
    QByteArray s;
    for (int i = 0; i < cuantos; ++i) {
        const QByteArray hora = "1200" + QByteArray::number(i).rightJustified(2, '0') + ".00";
        const QByteArray pos = grados(lat, 2, 'N', 'S') + "," + grados(lng, 3, 'E', 'W');
        s += conSuma("GPRMC," + hora + ",A," + pos + ",0.0,0.0,261226,,,A");
        s += conSuma("GPGGA," + hora + "," + pos + ",1,08," + hdop + ",20.0,M,0.0,M,,");
    }
    return s;
}

// A source of the host's own that answers every request at once at the fence centre, and
// keeps the positioning methods each request preferred.
class FuenteAnotadora : public QGeoPositionInfoSource {
public:
    explicit FuenteAnotadora(QList<PositioningMethods>* pedidos)
        : QGeoPositionInfoSource(nullptr), _pedidos(pedidos) {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override {
        return AllPositioningMethods;
    }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override {
        _pedidos->append(preferredPositioningMethods());
        emit positionUpdated(
            QGeoPositionInfo(QGeoCoordinate(kLat, kLng), QDateTime::currentDateTimeUtc()));
    }

private:
    QList<PositioningMethods>* _pedidos;
};

// An engine with only the location plug-in, on the given options.
struct MotorUbicacion {
    std::unique_ptr<engine::ViewController> controlador;
    explicit MotorUbicacion(plugins::LocationOptions opciones) {
        crear();
        plugins::registerLocationPlugin(
            controlador->engine()->registrarForPlugin(plugins::kLocationPlugin),
            std::move(opciones));
    }
    explicit MotorUbicacion(plugins::PositionSourceFactory fuente) {
        crear();
        plugins::registerLocationPlugin(
            controlador->engine()->registrarForPlugin(plugins::kLocationPlugin), std::move(fuente));
    }
    void crear() {
        engine::EngineProject p;
        p.appModulePath = QStringLiteral(TEST_MODULE);
        p.entryArguments = {QStringLiteral("sync-ok")};
        controlador = std::make_unique<engine::ViewController>(100, 100, p);
        Ubicacion::usarMensajero(&controlador->engine()->messenger());
    }
    ~MotorUbicacion() { Ubicacion::usarMensajero(nullptr); }
    engine::BinaryMessenger& mensajero() { return controlador->engine()->messenger(); }
};

// The code of the ErrorUbicacion a task throws; empty when it does not throw.
template <typename T>
QString codigoDeError(QCoro::Task<T> tarea) {
    try {
        // Only ErrorUbicacion is turned into a code. Another exception passes through and fails
        // the test instead of looking like an expected error.
        awaitTask(std::move(tarea));
    } catch (const ErrorUbicacion& e) {
        return e.codigo();
    }
    return {};
}

}  // namespace

// Lets a test table hold an Encodable column and QFETCH read it back.
Q_DECLARE_METATYPE(engine::Encodable)

class TstLocation : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Opening for writing truncates, so the rows of a table can reuse one file name. The file is
    // closed when f goes out of scope, before the caller hands the path to an engine.
    QString escribir(const QString& nombre, const QByteArray& contenido) {
        const QString ruta = dir_.filePath(nombre);
        QFile f(ruta);
        if (!f.open(QIODevice::WriteOnly) || f.write(contenido) != contenido.size()) return {};
        return ruta;
    }

private slots:
    void initTestCase() {
        // Qt Positioning hides the position plug-ins that are not marked testable (the NMEA
        // one among them) from programs that QtTest runs; this test exercises the real one.
        qunsetenv("QT_QTESTLIB_RUNNING");
    }

    void posicionDeUnaGrabacion_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<bool>("dentro");
        QTest::newRow("at the centre") << kLat << kLng << true;
        // 111319.49 m is one degree of latitude on the sphere of the distance function, so 120 m
        // is about 0.00108 degrees, inside the 150 m fence.
        QTest::newRow("120 m north") << kLat + 120 / 111319.49 << kLng << true;
        // A degree of longitude shrinks with the cosine of the latitude, here about 0.843, so 400
        // m east needs about 0.00426 degrees.
        QTest::newRow("400 m east")
            << kLat << kLng + 400 / (111319.49 * std::cos(kLat * M_PI / 180)) << false;
    }
    // A replayed position comes through the channel as it was recorded, marked as mocked,
    // with the accuracy that its dilution of precision gives.
    void posicionDeUnaGrabacion() {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(bool, dentro);
        const QString ruta = escribir(QStringLiteral("p.nmea"), fijos(lat, lng));
        MotorUbicacion m({ruta});
        QVERIFY(awaitTask(Ubicacion::servicioActivo()));
        QCOMPARE(awaitTask(Ubicacion::permiso()), PermisoUbicacion::concedido);
        const Posicion p = awaitTask(Ubicacion::posicionActual(std::chrono::seconds(10)));
        QVERIFY(std::fabs(p.lat - lat) < 1e-6);
        QVERIFY(std::fabs(p.lng - lng) < 1e-6);
        QCOMPARE(p.precision, 12.0);  // HDOP 1.2 x 5 m, doubled to the 95 % radius
        QVERIFY(p.simulada);
        const EnCerca c = dentroDeCerca(kLat, kLng, 150, p.lat, p.lng);
        QCOMPARE(c.dentro, dentro);
    }

    // The accuracy stored with a punch comes from the receiver's dilution of precision; a
    // value that cannot be an accuracy is none, and one too large to mean anything is capped
    // at the largest error a position on the Earth can have.
    void precisionDelReceptor_data() {
        QTest::addColumn<QByteArray>("hdop");
        QTest::addColumn<double>("precision");
        const double mayor = 6378137.0 * M_PI;
        QTest::newRow("1.2") << QByteArray("1.2") << 12.0;
        QTest::newRow("0") << QByteArray("0.0") << 0.0;
        QTest::newRow("negative") << QByteArray("-1.2") << 0.0;
        QTest::newRow("beyond the Earth") << QByteArray("9999999") << mayor;
        QTest::newRow("overflow") << QByteArray("1e308") << mayor;
    }
    void precisionDelReceptor() {
        QFETCH(QByteArray, hdop);
        QFETCH(double, precision);
        MotorUbicacion m({escribir(QStringLiteral("hdop.nmea"), fijos(kLat, kLng, 3, hdop))});
        const Posicion p = awaitTask(Ubicacion::posicionActual(std::chrono::seconds(10)));
        QCOMPARE(p.precision, precision);
    }

    // The punch asks for high accuracy: the source is asked for satellite positioning. A call
    // that asks for no accuracy takes any method; one that asks for another is refused.
    void altaPrecisionPideSatelites() {
        QList<QGeoPositionInfoSource::PositioningMethods> pedidos;
        MotorUbicacion m([&pedidos] { return new FuenteAnotadora(&pedidos); });
        const Posicion p = awaitTask(Ubicacion::posicionActual(std::chrono::seconds(5)));
        QVERIFY(std::fabs(p.lat - kLat) < 1e-9);
        QVERIFY(!p.simulada);
        QCOMPARE(pedidos, QList<QGeoPositionInfoSource::PositioningMethods>{
                              QGeoPositionInfoSource::SatellitePositioningMethods});

        auto pedir = [&](const engine::Encodable& args) {
            std::optional<QString> respuesta;
            engine::MethodChannel(m.mensajero(), plugins::kLocationChannel)
                .invokeMethod(
                    "getCurrentPosition", args,
                    [&](const engine::Encodable&) { respuesta = QString(); },
                    [&](const engine::MethodError& e) { respuesta = e.code; });
            return QTest::qWaitFor([&] { return respuesta.has_value(); }, 5000) ? *respuesta
                                                                                : "no answer";
        };
        QCOMPARE(pedir(engine::makeMap({{"timeLimitMs", 1000}})), QString());
        QCOMPARE(pedidos.last(), QGeoPositionInfoSource::AllPositioningMethods);
        QCOMPARE(pedir(engine::makeMap({{"timeLimitMs", 1000}, {"accuracy", "low"}})),
                 QStringLiteral("invalid-argument"));
        QCOMPARE(pedidos.size(), 2);
    }

    // A FIFO named as the replay or as the installation file is no file: nothing waits for a
    // writer that never comes; the service is off and no position comes.
    void fifoNoEsArchivo() {
        const QString fifo = dir_.filePath(QStringLiteral("gps.fifo"));
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(plugins::locationOptionsFrom(fifo).nmeaSource, QString());
        MotorUbicacion m({fifo});
        QVERIFY(!awaitTask(Ubicacion::servicioActivo()));
        QCOMPARE(codigoDeError(Ubicacion::posicionActual(std::chrono::seconds(5))),
                 QStringLiteral("unavailable"));
    }

    // The set-up's demo replay stands at the fence centre: inside, and mocked.
    void grabacionDelSetup() {
        const QString ini = dir_.filePath(QStringLiteral("data/velkaro.ini"));
        QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("data"))));
        // The function returns the name to store in the settings, relative to the ini file's
        // directory, and locationOptionsFrom resolves it from there.
        const QString fuente = escribirGrabacionDemo(ini, QStringLiteral("demo.nmea"), kLat, kLng);
        QCOMPARE(fuente, QStringLiteral("demo.nmea"));
        {
            // The inner scope destroys the QSettings, which writes the ini to disk before
            // locationOptionsFrom reads it.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("instalacion/fuenteNmea"), fuente);
        }
        MotorUbicacion m(plugins::locationOptionsFrom(ini));
        const Posicion p = awaitTask(Ubicacion::posicionActual(std::chrono::seconds(10)));
        QVERIFY(p.simulada);
        const EnCerca c = dentroDeCerca(kLat, kLng, 150, p.lat, p.lng);
        QVERIFY(c.dentro);
        QVERIFY(c.distancia < 0.5);
    }

    void limiteVencido_data() {
        QTest::addColumn<QByteArray>("grabacion");
        QTest::addColumn<bool>("esperaElLimite");
        QByteArray sinFijo;
        for (int i = 0; i < 5; ++i) {
            // Sentences without a fix: RMC with status V and GGA with quality 0, for the seconds 0
            // to 4.
            const QByteArray hora = "12000" + QByteArray::number(i) + ".00";
            sinFijo += conSuma("GPRMC," + hora + ",V,,,,,,,261226,,,N") +
                       conSuma("GPGGA," + hora + ",,,,,0,00,99.9,,M,,M,,");
        }
        // This recording may run out before the limit, so only the code and the upper bound are
        // checked. The next row appends just the sixth pair of fijos, the one at second 5, by
        // cutting off the text of the first five.
        QTest::newRow("no fix at all") << sinFijo << false;
        // Replayed in its own time: the fix comes 5 s after the first sentence.
        QTest::newRow("fix after the limit")
            << sinFijo + fijos(kLat, kLng, 6).mid(fijos(kLat, kLng, 5).size()) << true;
    }
    // No position within the time limit is a timeout, answered by the plug-in, not before the
    // limit when the replay still runs.
    void limiteVencido() {
        QFETCH(QByteArray, grabacion);
        QFETCH(bool, esperaElLimite);
        MotorUbicacion m({escribir(QStringLiteral("tarde.nmea"), grabacion)});
        QElapsedTimer t;
        t.start();
        QCOMPARE(codigoDeError(Ubicacion::posicionActual(std::chrono::milliseconds(400))),
                 QStringLiteral("timeout"));
        // The limit is 400 ms; the one millisecond of slack allows for elapsed() cutting to whole
        // milliseconds.
        if (esperaElLimite) QVERIFY(t.elapsed() >= 399);
        // Four seconds is still before the late fix at second 5, so the answer came from the limit
        // and not from the end of the replay.
        QVERIFY(t.elapsed() < 4000);
    }

    // A plug-in that never answers cannot hold the caller past its limit.
    void limiteDelCliente() {
        MotorUbicacion m(plugins::LocationOptions{});
        std::optional<engine::MethodResult> retenida;
        engine::MethodChannel(m.mensajero(), plugins::kLocationChannel)
            .setMethodCallHandler(
                [&](const engine::MethodCall&, engine::MethodResult r) { retenida.emplace(r); });
        QCOMPARE(codigoDeError(Ubicacion::posicionActual(std::chrono::milliseconds(200))),
                 QStringLiteral("timeout"));
        QVERIFY(retenida);
    }

    // A replay file that is not there: the service is off and no position comes.
    void grabacionAusente() {
        MotorUbicacion m({dir_.filePath(QStringLiteral("no-existe.nmea"))});
        QVERIFY(!awaitTask(Ubicacion::servicioActivo()));
        // The code is unavailable and not timeout: a missing source is told apart from one that is
        // merely slow.
        QCOMPARE(codigoDeError(Ubicacion::posicionActual(std::chrono::seconds(5))),
                 QStringLiteral("unavailable"));
    }

    void argumentosInvalidos_data() {
        QTest::addColumn<engine::Encodable>("args");
        QTest::newRow("no limit") << engine::Encodable(engine::makeMap({}));
        QTest::newRow("limit 0") << engine::Encodable(engine::makeMap({{"timeLimitMs", 0}}));
        QTest::newRow("limit as text")
            << engine::Encodable(engine::makeMap({{"timeLimitMs", "20000"}}));
        // The limit is valid here, so the filter alone causes the refusal.
        QTest::newRow("negative distance filter") << engine::Encodable(
            engine::makeMap({{"timeLimitMs", 1000}, {"distanceFilter", -1.0}}));
    }
    void argumentosInvalidos() {
        QFETCH(engine::Encodable, args);
        MotorUbicacion m({escribir(QStringLiteral("a.nmea"), fijos(kLat, kLng))});
        std::optional<engine::MethodError> error;
        // Calls the channel directly, because posicionActual takes a duration and could not send a
        // limit as text.
        engine::MethodChannel(m.mensajero(), plugins::kLocationChannel)
            .invokeMethod("getCurrentPosition", args, {},
                          [&](const engine::MethodError& e) { error = e; });
        // The reply arrives through the event loop, which QTRY_VERIFY keeps running while it
        // waits.
        QTRY_VERIFY(error);
        QCOMPARE(error->code, QStringLiteral("invalid-argument"));
    }

    void sinMensajero() {
        Ubicacion::usarMensajero(nullptr);
        QCOMPARE(codigoDeError(Ubicacion::servicioActivo()), QStringLiteral("no-handler"));
    }

    void opcionesDelArchivo_data() {
        QTest::addColumn<QString>("valor");
        QTest::addColumn<QString>("esperado");
        // A null value means that the key is not written at all, which the test body tells by
        // isNull.
        QTest::newRow("absent") << QString() << QString();
        QTest::newRow("relative replay")
            << "demo.nmea" << dir_.filePath(QStringLiteral("demo.nmea"));
        QTest::newRow("absolute replay") << "/srv/gps/log.nmea"
                                         << "/srv/gps/log.nmea";
        QTest::newRow("serial") << "serial:/dev/ttyUSB0"
                                << "serial:/dev/ttyUSB0";
    }
    void opcionesDelArchivo() {
        QFETCH(QString, valor);
        QFETCH(QString, esperado);
        const QString ini = dir_.filePath(QStringLiteral("velkaro.ini"));
        // The rows share one ini path, and QSettings would keep the keys a previous row left
        // there.
        QFile::remove(ini);
        {
            QSettings s(ini, QSettings::IniFormat);
            // An unrelated key makes sure the file exists in the absent row too; a file that does
            // not exist is checked separately below.
            s.setValue(QStringLiteral("instalacion/pinMuestra"), QStringLiteral("1234"));
            if (!valor.isNull()) s.setValue(QStringLiteral("instalacion/fuenteNmea"), valor);
        }
        QCOMPARE(plugins::locationOptionsFrom(ini).nmeaSource, esperado);
        QCOMPARE(plugins::locationOptionsFrom(dir_.filePath(QStringLiteral("none.ini"))).nmeaSource,
                 QString());
    }

    // One degree along a meridian on the sphere of radius 6,378,137 m.
    void distanciaHaversine() {
        QVERIFY(std::fabs(distanciaMetros(0, 0, 1, 0) - 6378137.0 * M_PI / 180) < 1e-6);
        QVERIFY(std::fabs(distanciaMetros(kLat, kLng, kLat, kLng)) < 1e-9);
        // Antipodes are the far end of the range, half a circumference or about 20,037,508 m. The
        // haversine term is 1 there, the edge of the arcsine's domain, and a NaN from rounding
        // past it would fail this comparison.
        QVERIFY(std::fabs(distanciaMetros(0, 0, 0, 180) - 6378137.0 * M_PI) < 1e-3);
    }

    void cerca_data() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const double porMetro = 1 / 111319.49;
        const double a150 = kLat + 150 * porMetro;
        QTest::addColumn<double>("latCentro");
        QTest::addColumn<double>("radio");
        QTest::addColumn<double>("lat");
        QTest::addColumn<bool>("dentro");
        QTest::addColumn<long>("metros");  // the rounded distance of the notice; -1: not checked
        // The radius is the very distance the function computes for this point, so equal values
        // meet and the boundary has to count as inside.
        QTest::newRow("at the radius")
            << kLat << distanciaMetros(kLat, kLng, a150, kLng) << a150 << true << 150L;
        // 150.4 m rounds to the same 150 as the radius and is still outside: the decision uses the
        // unrounded distance.
        QTest::newRow("0.4 m beyond") << kLat << 150.0 << kLat + 150.4 * porMetro << false << 150L;
        QTest::newRow("radius 0 at the centre") << kLat << 0.0 << kLat << true << 0L;
        // An unusable radius closes the fence but leaves the distance valid, here 10 m.
        QTest::newRow("NaN radius") << kLat << nan << kLat + 10 * porMetro << false << 10L;
        // An infinite radius does not let everyone in; even a position at the centre is outside.
        QTest::newRow("infinite radius") << kLat << inf << kLat << false << 0L;
        QTest::newRow("negative radius") << kLat << -1.0 << kLat << false << 0L;
        QTest::newRow("NaN centre") << nan << 150.0 << kLat << false << -1L;
        QTest::newRow("NaN position") << kLat << 150.0 << nan << false << -1L;
    }
    void cerca() {
        QFETCH(double, latCentro);
        QFETCH(double, radio);
        QFETCH(double, lat);
        QFETCH(bool, dentro);
        QFETCH(long, metros);
        const EnCerca c = dentroDeCerca(latCentro, kLng, radio, lat, kLng);
        QCOMPARE(c.dentro, dentro);
        // Rounding a NaN with lround has no defined value, so the rows with -1 check for NaN
        // instead.
        if (metros >= 0)
            QCOMPARE(std::lround(c.distancia), metros);
        else
            QVERIFY(std::isnan(c.distancia));
    }
};

QTEST_MAIN(TstLocation)
#include "tst_location.moc"
