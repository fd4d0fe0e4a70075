// The punch screen against a real store with the clock held: the workday it chooses, the
// buttons it offers, and the punch itself (location, fence, photo, lateness, the stored
// document, and every failure on the way).
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "almacen_prueba.h"
#include "camara.h"
#include "camara_falsa.h"
#include "controles.h"
#include "foto_reducida.h"
#include "pantalla_marcaje.h"
#include "pantallas.h"
#include "principal.h"

#ifdef VELKARO_MODULO_PRUEBA
#include <QFile>

#include "configuracion.h"
#include "engine/engine.h"
#include "plugins/location_plugin.h"
#include "plugins/names.h"
#endif

namespace {

// The centre that `guardarConfig` stores by default and the fix that `FuenteFija` reports by
// default are this same point, so a test that sets no position punches at distance 0.
constexpr double kLat = 32.5149;
constexpr double kLng = -117.0382;
// Sphere radius in metres, used by `alNorte` to turn metres into degrees. It has to agree with the
// radius behind `distanciaMetros`, or a point asked for at 150 m would measure differently.
constexpr double kRadioTierra = 6378137.0;

using docstore::Value;

// Fixed answers of the location service.
class FuenteFija : public FuenteUbicacion {
public:
    // The defaults describe a punch that succeeds: service on, permission granted, a fix at the
    // centre. A test changes just the field it is about, and `init` assigns a fresh object so that
    // no change reaches the next test.
    bool activo = true;
    PermisoUbicacion estado = PermisoUbicacion::concedido;
    // The answer to a permission request, kept apart from `estado` so that a test can have
    // denied-then-granted as well as denied-then-denied.
    PermisoUbicacion trasPedir = PermisoUbicacion::concedido;
    std::optional<Posicion> posicion = Posicion{kLat, kLng, 5.0, false};
    bool sinRespuesta = false;  // the position never comes
    // Counts permission requests, which lets a test tell a refusal after asking from a refusal
    // without asking.
    int pedidos = 0;
    // The limit received by the latest position request. It is recorded before the outcome is
    // decided, so it is there also when the request fails or hangs.
    std::chrono::milliseconds limitePedido{0};

    QCoro::Task<bool> servicioActivo() override { co_return activo; }
    QCoro::Task<PermisoUbicacion> permiso() override { co_return estado; }
    // `estado` is left as it was, so a later `permiso()` still gives the earlier answer. A second
    // punch in the same test would therefore ask again.
    QCoro::Task<PermisoUbicacion> pedirPermiso() override {
        ++pedidos;
        co_return trasPedir;
    }
    QCoro::Task<Posicion> posicionActual(std::chrono::milliseconds limite) override {
        limitePedido = limite;
        if (sinRespuesta) {
            // Nobody completes this result, so the coroutine stays suspended here. The request can
            // end only through a time limit kept by the caller, which is what the "mudo" case
            // exercises.
            espera::Resultado<bool> nunca;
            co_await nunca;
        }
        // An empty `posicion` stands for a failed fix. The exception is held by the task and comes
        // out where the caller awaits it, not at the call.
        if (!posicion)
            throw ErrorUbicacion(QStringLiteral("unavailable"), QStringLiteral("no fix"));
        Posicion p = *posicion;  // co_return moves from what it is given
        co_return p;
    }
};

// The real store behind switches: reads, the punch write or the photo store can fail, and the
// photo store can hang.
class ClienteConFallos : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    // The switches are looked at on each call, so one can be turned while a screen is open:
    // `recargaFallida` lets the first load through and then makes the reload fail.
    bool fallarLecturas = false;
    bool fallarAgregar = false;
    bool fallarFotos = false;
    bool retenerFotos = false;

    // Query reads alone obey `fallarLecturas`. Reads that reach the client through another method
    // are not overridden here, so the switch does not touch them.
    void getQuery(const docstore::Query& q, docstore::Callback<docstore::QuerySnapshot> ok,
                  docstore::ErrorCallback e) override {
        if (fallarLecturas) return falla(e);
        _real.getQuery(q, ok, e);
    }
    void add(const QString& c, const docstore::Map& m, docstore::Callback<QString> ok,
             docstore::ErrorCallback e) override {
        if (fallarAgregar) return falla(e);
        _real.add(c, m, ok, e);
    }
    void set(const QString& p, const docstore::Map& m, bool merge, docstore::DoneCallback ok,
             docstore::ErrorCallback e) override {
        // Photo writes are recognised by their path, since `set` serves other documents too; those
        // go on to the real client whatever the switches say. When both photo switches are on,
        // failing wins over holding.
        if (p.contains(QLatin1String("/fotos/"))) {
            if (fallarFotos) return falla(e);
            if (retenerFotos) {
                // Written only once the test lets it go, as a slow network would.
                _retenidas.append([this, p, m, merge] {
                    _real.set(
                        p, m, merge, [] {}, [](auto&) {});
                });
                return;
            }
        }
        _real.set(p, m, merge, ok, e);
    }
    // Starts the held writes in the order they came and forgets them, so a second call does
    // nothing. The writes may finish after this returns, which is why the caller polls for the
    // stored photo. With nothing held, as when the store fails outright, it has no effect.
    void soltarFotos() {
        for (auto& f : _retenidas) f();
        _retenidas.clear();
    }

private:
    // The error is delivered by a zero timer, so it arrives from the event loop after the failing
    // call has returned, as an asynchronous store would report it. The callback is copied into the
    // lambda because the parameter is gone by then.
    static void falla(docstore::ErrorCallback e) {
        QTimer::singleShot(0, [e] {
            e(docstore::Error(docstore::Error::Code::Unavailable, "store unreachable"));
        });
    }
    // Each entry captures `this`, so it must run while the client is alive. Entries that are not
    // released are dropped with the object and their photos are not written.
    QList<std::function<void()>> _retenidas;
};

// Gives a local time, which is what the held clock and the seeds are made of. `fecha` is
// "YYYY-MM-DD" and `hora` may come with or without seconds; text that does not parse gives an
// invalid date-time, not an error.
QDateTime a(const QString& fecha, const QString& hora) {
    return QDateTime(QDate::fromString(fecha, Qt::ISODate), QTime::fromString(hora));
}

// A point due north of the company centre at `metros` by the haversine distance, nudged so
// that the distance does not exceed `metros` by rounding.
Posicion alNorte(double metros) {
    // Along a meridian the haversine distance is just radius times the angle, so metres divided by
    // the radius is the angle in radians. For 150 m that is 0.0000235 rad, or about 0.001347
    // degrees. The loop then moves one representable double at a time towards the centre until
    // rounding no longer puts the point beyond `metros`; at 0 m it does not run.
    double lat = kLat + metros / kRadioTierra * 180.0 / M_PI;
    while (distanciaMetros(kLat, kLng, lat, kLng) > metros) lat = std::nextafter(lat, kLat);
    return Posicion{lat, kLng, 4.0, false};
}

// A small real JPEG, wider than the reduction's 512.
QByteArray jpegDePrueba() {
    // The picture is made and encoded in memory, so the tests need no image file. At 800 pixels
    // wide it cannot pass through the reduction unchanged.
    QImage img(800, 600, QImage::Format_RGB32);
    img.fill(QColor(20, 120, 200));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return bytes;
}

struct Semilla {
    int dia;  // days from the workday of the test's "today": 0 today, -1 yesterday, ...
    QString tipo;
    QString hora;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Semilla>)

class TstMarcaje : public QObject {
    Q_OBJECT

    std::unique_ptr<AlmacenPrueba> entorno;
    // Wraps the client of `entorno`, but takes part only once a test hands it to
    // `Nube::usarCliente`. Until then its switches change nothing.
    std::unique_ptr<ClienteConFallos> cliente;
    FuenteFija fuente;
    ServicioCamaraFalso camara;

    // Stores the employee and also makes that same employee the signed-in one through the global
    // `empleadoActual`, which `cleanup` empties. `entradaCustom` matters for shift "C"; the tests
    // with shifts "1" and "3" leave it empty.
    void guardarEmpleado(const QString& turno, const QString& entradaCustom = QString()) {
        Empleado e;
        e.numero = QStringLiteral("0001");
        e.nombre = QStringLiteral("Ana Lopez");
        e.turno = turno;
        e.entradaCustom = entradaCustom;
        entorno->escribir(QStringLiteral("empleados/0001"), e.toMap());
        empleadoActual = e;
    }
    // Must be called before `abrir`, which waits for the company name written here. Calling it
    // again writes the same document, and a screen that is already open picks the change up, as
    // `ajustesEnVivo` relies on.
    void guardarConfig(double radio = 150, int tolerancia = 5, double lat = kLat,
                       double lng = kLng) {
        ConfigVelk c;
        c.empresa = QStringLiteral("Acme Planta");
        c.lat = lat;
        c.lng = lng;
        c.radioMetros = radio;
        c.toleranciaMin = tolerancia;
        entorno->escribir(QStringLiteral("config/general"), c.toMap());
    }
    // Puts a punch straight into the store, past the screen and its checks. The document carries
    // five keys, with no lateness or position, so a test that reads those must look at the punch
    // made by the screen.
    void sembrar(const QString& fecha, const QString& tipo, const QString& hora) {
        // `fecha` is used both as the workday and as the calendar date of the time, so a punch
        // made after midnight for the previous workday cannot be seeded this way. The timestamp
        // counts microseconds, hence the factor of 1000 on the milliseconds.
        const QDateTime t = a(fecha, hora);
        agregarDoc(entorno->empresa(QStringLiteral("registros")),
                   docstore::Map{{QStringLiteral("numero"), QStringLiteral("0001")},
                                 {QStringLiteral("nombre"), QStringLiteral("Ana Lopez")},
                                 {QStringLiteral("tipo"), tipo},
                                 {QStringLiteral("fecha"), fecha},
                                 {QStringLiteral("fechaHora"),
                                  Value(docstore::Timestamp{t.toMSecsSinceEpoch() * 1000})}});
    }
    // The punch screen on display once its first load is done.
    PantallaMarcaje* abrir(VelkaroApp& app) {
        // Gives null when the screen is not ready within five seconds, so each caller checks the
        // pointer before using it.
        auto* p = new PantallaMarcaje;
        app.reemplazar(p);
        // Loaded, with the settings that the test wrote.
        if (!QTest::qWaitFor(
                [p] {
                    // Both conditions are needed. The end of loading does not by itself show that
                    // the stored settings have arrived, and a punch made before that would be
                    // judged by another radius and tolerance.
                    return !p->estado().cargando &&
                           p->estado().cfg.empresa == QLatin1String("Acme Planta");
                },
                5000))
            return nullptr;
        return p;
    }
    // Reads the offered punches from the object names: "loncheSalidaButton" without its last six
    // letters is "loncheSalida". Help and logout follow the same naming and are left out by name.
    // The order is that of the child widgets, and the tests compare it, so moving a button on the
    // screen changes the result.
    static QStringList botonesDe(PantallaMarcaje* p) {
        QStringList tipos;
        for (auto* b : p->findChildren<QPushButton*>()) {
            // `isVisibleTo(p)` asks whether the button would show if the screen were shown, so it
            // also works in the tests that put no window on display.
            if (b->objectName().endsWith(QLatin1String("Button")) && b->isVisibleTo(p) &&
                b->objectName() != QLatin1String("ayudaButton") &&
                b->objectName() != QLatin1String("salirButton"))
                tipos << b->objectName().chopped(6);
        }
        return tipos;
    }
    // A hidden button of the same name is passed over, and null means that this punch is not on
    // offer.
    static QPushButton* boton(PantallaMarcaje* p, const QString& tipo) {
        for (auto* b : p->findChildren<QPushButton*>(tipo + QStringLiteral("Button")))
            if (b->isVisibleTo(p)) return b;
        return nullptr;
    }
    // Presses a punch button and, when the camera screen comes up, leaves it by its back
    // control.
    static bool marcarSinFoto(VelkaroApp& app, PantallaMarcaje* p, const QString& tipo) {
        // The camera screen comes up only after the location and the fence have been accepted, so
        // a refused punch makes this wait run out and return false. Tests of a refusal click the
        // button themselves.
        QPushButton* b = boton(p, tipo);
        if (!b) return false;
        b->click();
        if (!QTest::qWaitFor([&] { return qobject_cast<PantallaCamara*>(app.pantallaActual()); },
                             5000))
            return false;
        app.pantallaActual()->findChild<QPushButton*>(QStringLiteral("atrasButton"))->click();
        // `marcando` drops when the punch ends in whatever way, so true means finished, not
        // stored. `escrituraFallida` gets true here with nothing written, and callers check the
        // store separately.
        return QTest::qWaitFor([p] { return !p->estado().marcando; }, 5000);
    }
    // Presses a punch button and takes the picture once the camera is ready.
    static bool marcarConFoto(VelkaroApp& app, PantallaMarcaje* p, const QString& tipo) {
        QPushButton* b = boton(p, tipo);
        if (!b) return false;
        b->click();
        QPushButton* capturar = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    // The current screen is asked for again on each poll, because it changes from
                    // the punch screen to the camera screen while this waits. The button must be
                    // visible as well as present, since that is the sign that the camera is ready.
                    capturar = app.pantallaActual()->findChild<QPushButton*>(
                        QStringLiteral("capturarButton"));
                    return capturar && capturar->isVisibleTo(app.pantallaActual());
                },
                5000))
            return false;
        capturar->click();
        return QTest::qWaitFor([p] { return !p->estado().marcando; }, 5000);
    }
    QList<docstore::DocumentSnapshot> punches() {
        return entorno->leerColeccion(QStringLiteral("registros"));
    }
    // The first argument of `mostrado` is the text of the notice. The second, read directly by
    // some tests, is true for an error and false for a confirmation.
    static QStringList textos(const QSignalSpy& avisos) {
        QStringList t;
        for (const auto& a : avisos) t << a.at(0).toString();
        return t;
    }

private slots:
    // The state shared by the application (store client, location source, camera service, time
    // scale, clock, signed-in employee) is global, so each test starts from a fixed one and
    // `cleanup` gives it back. A test that needs other values overrides them after this.
    void init() {
        borrarPreferencias();
        idiomaEs = true;
        entorno = std::make_unique<AlmacenPrueba>();
        cliente = std::make_unique<ClienteConFallos>(*entorno->cliente);
        // Assigning a fresh object resets the fields while the address stays the same, so the
        // pointer registered on the next line is good for the whole test.
        fuente = FuenteFija();
        usarFuenteUbicacion(&fuente);
        camara.camaras.clear();  // no camera: the camera screen shows its error
        camara.foto = jpegDePrueba();
        usarServicioCamara(&camara);
        // Time limits shrink a thousandfold: 20 s becomes 20 ms and 30 s becomes 30 ms, so a test
        // of an expired limit ends at once. Tests that need real work to finish within a limit set
        // the scale back to 1.
        espera::fijarEscalaLimites(0.001);
        HostAvisos::fijarDuracion(20);
        // The clock stands still at this time until a test sets another, so lateness, workday and
        // photo name can be worked out exactly in advance.
        Reloj::fijar(a(QStringLiteral("2026-03-10"), QStringLiteral("09:00")));
    }
    void cleanup() {
        // Lets events that are already queued run while the store and the fakes still exist.
        QCoreApplication::processEvents();
        // The globals are pointed away from the test's own objects before those are destroyed;
        // otherwise `Nube` would keep a pointer to the failing client after its end.
        Nube::usarCliente(entorno->cliente.get());
        espera::fijarEscalaLimites(1);
        Reloj::liberar();
        usarFuenteUbicacion(nullptr);
        usarServicioCamara(nullptr);
        empleadoActual.reset();
        entorno.reset();
        cliente.reset();
    }

    // Every Tab stop of the punch screen shows the focus; on a punch button it is a white ring
    // that reads on the button's colour.
    void focoVisible() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        VelkaroApp app;
        QVERIFY(enPantalla(app));
        // Keyboard focus belongs to the active window, so without the activation the Tab stops
        // would have no focus to show.
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QPushButton* entrada = boton(p, QStringLiteral("entrada"));
        QVERIFY(entrada);
        int paradas = 0;
        // Walks the Tab stops from the entry button, collecting the names of those that show no
        // focus. The minimum number of stops below is needed because a walk that found none would
        // return an empty list too and pass.
        const QStringList sinFoco = paradasSinFocoVisible(entrada, 20, &paradas);
        QVERIFY2(paradas >= 3, qPrintable(QString::number(paradas)));
        QVERIFY2(sinFoco.isEmpty(), qPrintable(sinFoco.join(QStringLiteral(", "))));
        // Focus is given with the reason that the Tab key gives, so the picture grabbed next is
        // what a keyboard user sees.
        entrada->setFocus(Qt::TabFocusReason);
        const QImage con = entrada->grab().toImage();
        int blancos = 0;
        // Counts pure white pixels in the row at y = 5. Blended edge pixels do not count, and the
        // text of the button cannot make up the number: on a button 400 wide, at least 201 pixels
        // of that row must be white.
        for (int x = 0; x < con.width(); ++x)
            blancos += con.pixelColor(x, 5) == QColor(Qt::white) ? 1 : 0;
        // A white line along the top edge, across most of the button.
        QVERIFY2(blancos > con.width() / 2, qPrintable(QString::number(blancos)));
    }

    // Which date the screen works on, and the buttons that follow that workday's last punch.
    void jornadaElegida_data() {
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("ahora");         // "YYYY-MM-DD HH:MM:SS"
        QTest::addColumn<QStringList>("semillas");  // "fecha tipo HH:MM:SS"
        QTest::addColumn<QString>("jornada");
        QTest::addColumn<QStringList>("botones");
        const QStringList nada;
        QTest::newRow("day shift, nothing")
            << "1"
            << "2026-03-10 09:00:00" << nada << "2026-03-10" << QStringList{"entrada"};
        // The open entry holds the workday: at 06:10 on the 11th the night that began on the 10th
        // still needs its exit, so the screen stays on the 10th.
        QTest::newRow("night entry still open at 06:10")
            << "3"
            << "2026-03-11 06:10:00" << QStringList{"2026-03-10 entrada 22:40:00"} << "2026-03-10"
            << QStringList{"loncheSalida", "salida"};
        // Without any punch, the night shift still belongs to the date before during the early
        // morning, so an entry at 05:00 on the 11th counts for the 10th.
        QTest::newRow("night shift, nothing, 05:00")
            << "3"
            << "2026-03-11 05:00:00" << nada << "2026-03-10" << QStringList{"entrada"};
        // The boundary itself is already the new day: at 06:30:00 the workday moves on to the
        // 11th.
        QTest::newRow("night shift, nothing, 06:30 exactly")
            << "3"
            << "2026-03-11 06:30:00" << nada << "2026-03-11" << QStringList{"entrada"};
        // A finished night is still the workday at 05:00, so there is nothing to press; the screen
        // does not start a new day early.
        QTest::newRow("night shift, complete yesterday, 05:00")
            << "3"
            << "2026-03-11 05:00:00"
            << QStringList{"2026-03-10 entrada 22:30:00", "2026-03-10 salida 23:50:00"}
            << "2026-03-10" << QStringList();
        // The open workday of yesterday is kept at 09:00 for a day shift as well, and the only
        // step offered is the one that follows its last punch.
        QTest::newRow("forgot yesterday's exit")
            << "1"
            << "2026-03-11 09:00:00"
            << QStringList{"2026-03-10 entrada 06:01:00", "2026-03-10 loncheSalida 10:00:00"}
            << "2026-03-10" << QStringList{"loncheRegreso"};
        // One punch today outweighs the day left open yesterday, so the missing exit of the 10th
        // is no longer on offer.
        QTest::newRow("today has a punch")
            << "1"
            << "2026-03-11 09:00:00"
            << QStringList{"2026-03-10 entrada 06:01:00", "2026-03-11 entrada 06:02:00"}
            << "2026-03-11" << QStringList{"loncheSalida", "salida"};
        // Only the date just before today can be held open; an older open day is ignored and today
        // starts with an entry.
        QTest::newRow("open two days back does not count")
            << "1"
            << "2026-03-11 09:00:00" << QStringList{"2026-03-09 entrada 06:01:00"} << "2026-03-11"
            << QStringList{"entrada"};
        // The first hours after the clock moved forward: yesterday is the calendar date before.
        QTest::newRow("yesterday across a clock change")
            << "1"
            << "2026-03-09 00:30:00" << QStringList{"2026-03-08 entrada 06:01:00"} << "2026-03-08"
            << QStringList{"loncheSalida", "salida"};
    }
    void jornadaElegida() {
        QFETCH(QString, turno);
        QFETCH(QString, ahora);
        QFETCH(QStringList, semillas);
        QFETCH(QString, jornada);
        QFETCH(QStringList, botones);
        guardarEmpleado(turno);
        guardarConfig();
        // Each seed reads "date type time". The date comes first because the count further down
        // finds the workday's seeds by the start of the text.
        for (const QString& s : semillas) {
            const QStringList p = s.split(QLatin1Char(' '));
            sembrar(p[0], p[1], p[2]);
        }
        // The clock is set before the screen exists, since the workday is chosen while it loads.
        Reloj::fijar(QDateTime::fromString(ahora, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        // The clock-change row shows why yesterday must be a calendar step: where an hour was
        // skipped on 8 March, 24 hours before 00:30 on the 9th is 23:30 on the 7th, and the entry
        // of the 8th would be missed.
        QCOMPARE(p->estado().fechaJornada, jornada);
        QCOMPARE(botonesDe(p), botones);
        // The list shows the workday's punches in time order, under "Hoy" also for yesterday.
        QCOMPARE(p->findChild<QLabel*>(QStringLiteral("hoyLabel"))->text(), QStringLiteral("Hoy"));
        int deLaJornada = 0;
        for (const QString& s : semillas) deLaJornada += s.startsWith(jornada) ? 1 : 0;
        // Punches of another date must not be listed. In "today has a punch" there are two seeds,
        // but one card.
        QCOMPARE(p->findChildren<QWidget*>(QStringLiteral("registroTarjeta")).size(), deLaJornada);
        // The "no punches" label has to exist exactly when the list is empty, so both a missing
        // and a left-over label fail.
        QCOMPARE(p->findChild<QLabel*>(QStringLiteral("sinRegistrosLabel")) != nullptr,
                 deLaJornada == 0);
    }

    // The buttons that follow each last punch; a complete day shows its card instead.
    void botonesPorUltimoTipo_data() {
        QTest::addColumn<QStringList>("tipos");
        QTest::addColumn<QStringList>("botones");
        QTest::addColumn<bool>("completa");
        QTest::newRow("entrada") << QStringList{"entrada"} << QStringList{"loncheSalida", "salida"}
                                 << false;
        QTest::newRow("loncheSalida")
            << QStringList{"entrada", "loncheSalida"} << QStringList{"loncheRegreso"} << false;
        QTest::newRow("loncheRegreso") << QStringList{"entrada", "loncheSalida", "loncheRegreso"}
                                       << QStringList{"salida"} << false;
        QTest::newRow("salida") << QStringList{"entrada", "salida"} << QStringList() << true;
        // A last punch of a type that the screen does not know offers no button, yet it does not
        // count as a complete day either.
        QTest::newRow("unknown type")
            << QStringList{"entrada", "descanso"} << QStringList() << false;
    }
    void botonesPorUltimoTipo() {
        QFETCH(QStringList, tipos);
        QFETCH(QStringList, botones);
        QFETCH(bool, completa);
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        // Stored out of time order: the list and the last type follow the times.
        for (int i = tipos.size() - 1; i >= 0; --i)
            sembrar(QStringLiteral("2026-03-10"), tipos[i],
                    QTime(6, 0).addSecs(i * 3600).toString(QStringLiteral("HH:mm:ss")));
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QCOMPARE(p->estado().ultimoTipo(), tipos.last());
        QCOMPARE(botonesDe(p), botones);
        QCOMPARE(p->findChild<QWidget*>(QStringLiteral("jornadaCompletaTarjeta")) != nullptr,
                 completa);
        // With three types the store receives 08:00, 07:00 and 06:00 in that order, so a first
        // card reading 06:00 shows that the screen sorts by time and not by arrival.
        const auto horas = p->findChildren<QLabel*>(QStringLiteral("registroHora"));
        QCOMPARE(horas.size(), tipos.size());
        QCOMPARE(horas.first()->text(), QStringLiteral("06:00 AM"));
    }

    // A whole day, entry to exit, with a mocked position and no camera: each punch is stored
    // with the 13 keys in order and their kinds, the screen confirms it and reloads.
    void jornadaCompletaYDocumento() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        // About 11 m north of the centre, well inside the 150 m fence. Coordinates, accuracy and
        // the mocked flag all differ from the defaults of `FuenteFija`, so finding them in the
        // document shows that they came from this fix.
        fuente.posicion = Posicion{kLat + 0.0001, kLng, 7.5, true};
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(480, 900)));
        // The spy is connected before the first punch, since notices shown earlier would be lost
        // to it.
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        // While the punch waits for the camera, its buttons are disabled and spin.
        boton(p, QStringLiteral("entrada"))->click();
        QTRY_VERIFY(qobject_cast<PantallaCamara*>(app.pantallaActual()));
        QVERIFY(p->estado().marcando);
        QVERIFY(!boton(p, QStringLiteral("entrada"))->isEnabled());
        QVERIFY(boton(p, QStringLiteral("entrada"))->findChild<Giro*>()->isVisibleTo(p));
        // Logout stays available during a punch; `salirDuranteElMarcaje` tests what pressing it
        // then does.
        QVERIFY(p->findChild<QPushButton*>(QStringLiteral("salirButton"))->isEnabled());
        app.pantallaActual()->findChild<QPushButton*>(QStringLiteral("atrasButton"))->click();
        QTRY_VERIFY(!p->estado().marcando);
        const QStringList dia{"entrada", "loncheSalida", "loncheRegreso", "salida"};
        // The entry was made step by step above to look at the buttons in between, so the loop
        // starts with the second type. The order matters: each type is on offer only after the one
        // before it.
        for (const QString& tipo : dia.mid(1)) {
            QVERIFY2(marcarSinFoto(app, p, tipo), qPrintable(tipo));
            // Checked without waiting, so the reload must already be complete when `marcando`
            // drops.
            QCOMPARE(p->estado().ultimoTipo(), tipo);
        }
        QTRY_COMPARE(textos(avisos), QStringList(4, QStringLiteral("Marcaje registrado")));
        QVERIFY(p->findChild<QWidget*>(QStringLiteral("jornadaCompletaTarjeta")));
        QVERIFY(botonesDe(p).isEmpty());
        QCOMPARE(p->findChildren<QWidget*>(QStringLiteral("registroTarjeta")).size(), 4);
        // The 20 s limit of the position request, seen through the scale of 0.001.
        QCOMPARE(fuente.limitePedido, std::chrono::milliseconds(20));

        const auto docs = punches();
        QCOMPARE(docs.size(), 4);
        const QStringList claves{"numero", "nombre",    "tipo",      "fecha",    "fechaHora",
                                 "lat",    "lng",       "precision", "gpsFalso", "sinFoto",
                                 "fotoId", "corregido", "tardeMin"};
        QStringList guardados;
        for (const auto& d : docs) {
            // Compared as a list, so a key that is missing, added or moved fails the test.
            QCOMPARE(d.data.keys(), claves);
            guardados << d.data.value(QStringLiteral("tipo")).toString();
            const docstore::Map& m = d.data;
            QCOMPARE(m.value(QStringLiteral("numero")), Value(QStringLiteral("0001")));
            QCOMPARE(m.value(QStringLiteral("nombre")), Value(QStringLiteral("Ana Lopez")));
            QCOMPARE(m.value(QStringLiteral("fecha")), Value(QStringLiteral("2026-03-10")));
            QCOMPARE(m.value(QStringLiteral("fechaHora")).type(), Value::Type::Timestamp);
            QCOMPARE(m.value(QStringLiteral("lat")), Value(kLat + 0.0001));
            QCOMPARE(m.value(QStringLiteral("lng")), Value(kLng));
            QCOMPARE(m.value(QStringLiteral("precision")), Value(7.5));
            QCOMPARE(m.value(QStringLiteral("gpsFalso")), Value(true));
            QCOMPARE(m.value(QStringLiteral("sinFoto")), Value(true));
            QCOMPARE(m.value(QStringLiteral("fotoId")), Value(QString()));
            QCOMPARE(m.value(QStringLiteral("corregido")), Value(false));
            // 09:00 against 06:00 with a tolerance of 5: 175 for the entry, 0 for the others.
            QCOMPARE(
                m.value(QStringLiteral("tardeMin")),
                Value(m.value(QStringLiteral("tipo")).toString() == QLatin1String("entrada") ? 175
                                                                                             : 0));
        }
        // Both lists are sorted because the order in which the documents are read back is not part
        // of what is tested.
        guardados.sort();
        QStringList esperados = dia;
        esperados.sort();
        QCOMPARE(guardados, esperados);
    }

    // A distance equal to the radius passes; beyond it, or with a fence that is no number,
    // every punch is refused with the rounded distance.
    void cerca_data() {
        QTest::addColumn<double>("radio");
        QTest::addColumn<double>("latCentro");
        QTest::addColumn<double>("metros");
        QTest::addColumn<QString>("aviso");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // The limit belongs to the fence: 150 m against a radius of 150 is accepted. `alNorte`
        // keeps rounding from pushing this point outside.
        QTest::newRow("at the radius") << 150.0 << kLat << 150.0 << "Marcaje registrado";
        // The comparison uses the exact distance and only the notice rounds it, so 150.4 m is
        // refused although the text says 150.
        QTest::newRow("just beyond")
            << 150.0 << kLat << 150.4
            << "Estas fuera de la empresa (a 150 m). El marcaje no se registro.";
        QTest::newRow("far") << 150.0 << kLat << 1234.6
                             << "Estas fuera de la empresa (a 1235 m). El marcaje no se registro.";
        // A comparison with NaN is false, so a check that refuses when the distance is greater
        // than the radius would let everyone in. The punch has to be refused even at the centre
        // itself.
        QTest::newRow("radius NaN")
            << nan << kLat << 0.0
            << "Estas fuera de la empresa (a 0 m). El marcaje no se registro.";
        // Here a plain comparison would accept, as 10 is less than infinity, so a radius that is
        // not finite has to be refused in its own right.
        QTest::newRow("radius infinite")
            << inf << kLat << 10.0
            << "Estas fuera de la empresa (a 10 m). El marcaje no se registro.";
        // Not even distance 0 lies within a radius of -1.
        QTest::newRow("radius negative")
            << -1.0 << kLat << 0.0
            << "Estas fuera de la empresa (a 0 m). El marcaje no se registro.";
        // With no usable centre the distance is NaN too, and the notice shows a question mark in
        // place of a number.
        QTest::newRow("centre NaN")
            << 150.0 << nan << 0.0
            << "Estas fuera de la empresa (a ? m). El marcaje no se registro.";
    }
    void cerca() {
        QFETCH(double, radio);
        QFETCH(double, latCentro);
        QFETCH(double, metros);
        QFETCH(QString, aviso);
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig(radio, 5, latCentro);
        // The point is measured from `kLat`, not from `latCentro`, so the position stays valid
        // when the stored centre is NaN.
        fuente.posicion = alNorte(metros);
        VelkaroApp app;
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        const bool pasa = aviso == QLatin1String("Marcaje registrado");
        if (pasa) {
            QVERIFY(marcarSinFoto(app, p, QStringLiteral("entrada")));
        } else {
            // A refused punch ends by itself, so there is no camera screen to leave. The check
            // after it confirms that the fence is decided before the camera is opened.
            boton(p, QStringLiteral("entrada"))->click();
            QTRY_VERIFY(!p->estado().marcando);
            QVERIFY(!qobject_cast<PantallaCamara*>(app.pantallaActual()));
        }
        QTRY_COMPARE(avisos.count(), 1);
        QCOMPARE(avisos.at(0).at(0).toString(), aviso);
        QCOMPARE(avisos.at(0).at(1).toBool(), !pasa);
        QCOMPARE(punches().size(), pasa ? 1 : 0);
        // An accepted entry moves the screen on to the exit button, while a refused one gives the
        // same entry button back, enabled.
        QVERIFY(boton(p, pasa ? QStringLiteral("salida") : QStringLiteral("entrada"))->isEnabled());
    }

    // The lateness of an entry, measured from the shift start on the workday date, less the
    // tolerance; the other types store 0.
    void tardanza_data() {
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("ahora");
        QTest::addColumn<QStringList>("antes");  // punched first, at the same time
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<int>("tardeMin");
        QTest::addColumn<QString>("fecha");
        // Only whole minutes count: 5 min 59 s after 06:00 is within the tolerance of 5.
        QTest::newRow("06:05:59") << "1"
                                  << "2026-03-10 06:05:59" << QStringList() << "entrada" << 0
                                  << "2026-03-10";
        // One second later the sixth minute is complete, and 6 less 5 gives 1.
        QTest::newRow("06:06:00") << "1"
                                  << "2026-03-10 06:06:00" << QStringList() << "entrada" << 1
                                  << "2026-03-10";
        // Ten minutes early would come out negative, so the result is held at 0.
        QTest::newRow("early 05:50")
            << "1"
            << "2026-03-10 05:50:00" << QStringList() << "entrada" << 0 << "2026-03-10";
        // Five hours after the shift start would give 295 for an entry; for another type the value
        // stays 0.
        QTest::newRow("lunch out, late") << "1"
                                         << "2026-03-10 11:00:00" << QStringList{"entrada"}
                                         << "loncheSalida" << 0 << "2026-03-10";
        QTest::newRow("exit, late")
            << "1"
            << "2026-03-10 23:00:00" << QStringList{"entrada"} << "salida" << 0 << "2026-03-10";
        // 00:40 on the workday chosen by the overnight rule, for a shift from 22:30.
        QTest::newRow("overnight entry 00:40")
            << "3"
            << "2026-03-11 00:40:00" << QStringList() << "entrada" << 125 << "2026-03-10";
        // A custom start that is no clock time gives no lateness, however late the entry.
        QTest::newRow("start 8am") << "C@8am"
                                   << "2026-03-10 09:00:00" << QStringList() << "entrada" << 0
                                   << "2026-03-10";
        // Read as 08:30 this start would give 30 - 5 = 25, so the 0 shows that the text is
        // rejected and not repaired.
        QTest::newRow("start 8.30") << "C@8.30"
                                    << "2026-03-10 09:00:00" << QStringList() << "entrada" << 0
                                    << "2026-03-10";
        // 24:00 is the midnight that ends the workday date: ten minutes before it is early,
        // twenty after it is late (the workday held open by the overnight rule).
        QTest::newRow("start 24:00, 23:50") << "C@24:00"
                                            << "2026-03-10 23:50:00" << QStringList()
                                            << "entrada" << 0 << "2026-03-10";
        QTest::newRow("start 24:00, 00:20") << "C@24:00"
                                            << "2026-03-11 00:20:00" << QStringList()
                                            << "entrada" << 15 << "2026-03-10";
    }
    void tardanza() {
        QFETCH(QString, turno);
        QFETCH(QString, ahora);
        QFETCH(QStringList, antes);
        QFETCH(QString, tipo);
        QFETCH(int, tardeMin);
        QFETCH(QString, fecha);
        // "C@start" is the custom shift with that start.
        guardarEmpleado(turno.section(QLatin1Char('@'), 0, 0), turno.section(QLatin1Char('@'), 1));
        guardarConfig(150, 5);
        Reloj::fijar(QDateTime::fromString(ahora, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The earlier punches are seeded and not pressed, so that the screen offers the type under
        // test as soon as it opens.
        for (const QString& t : antes) sembrar(fecha, t, QStringLiteral("06:00:00"));
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QCOMPARE(p->estado().fechaJornada, fecha);
        QVERIFY(marcarSinFoto(app, p, tipo));
        bool visto = false;
        // A seeded entry may be in the store as well and has no lateness, so only documents of the
        // type just punched are compared. `visto` keeps the test from passing when there is none.
        for (const auto& d : punches()) {
            if (d.data.value(QStringLiteral("tipo")).toString() != tipo) continue;
            visto = true;
            QCOMPARE(d.data.value(QStringLiteral("tardeMin")), Value(tardeMin));
            QCOMPARE(d.data.value(QStringLiteral("fecha")), Value(fecha));
        }
        QVERIFY(visto);
    }

    // Each way the position fails says why and stores nothing; the buttons come back.
    void posicionFallida_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<int>("pedidos");
        // The checks have an order: with the service off, the permission is not even asked for.
        QTest::newRow("service off") << "apagado"
                                     << "Activa la ubicacion del telefono" << 0;
        QTest::newRow("denied, asked, denied")
            << "denegado"
            << "El permiso de ubicacion es obligatorio para marcar" << 1;
        // A permanent denial gives the same notice as an ordinary one but without a request, so
        // the count of requests is what tells the two apart.
        QTest::newRow("denied for ever, not asked")
            << "siempre"
            << "El permiso de ubicacion es obligatorio para marcar" << 0;
        QTest::newRow("no fix") << "error"
                                << "No se pudo obtener tu ubicacion" << 0;
        // The source stays silent and the limit ends the wait, after 20 ms at this scale. The user
        // sees the same text as for a failed fix.
        QTest::newRow("20 s pass") << "mudo"
                                   << "No se pudo obtener tu ubicacion" << 0;
    }
    void posicionFallida() {
        QFETCH(QString, caso);
        QFETCH(QString, aviso);
        QFETCH(int, pedidos);
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        if (caso == QLatin1String("apagado")) fuente.activo = false;
        if (caso == QLatin1String("denegado")) {
            fuente.estado = PermisoUbicacion::denegado;
            fuente.trasPedir = PermisoUbicacion::denegado;
        }
        if (caso == QLatin1String("siempre")) fuente.estado = PermisoUbicacion::denegadoSiempre;
        if (caso == QLatin1String("error")) fuente.posicion.reset();
        if (caso == QLatin1String("mudo")) fuente.sinRespuesta = true;
        VelkaroApp app;
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        boton(p, QStringLiteral("entrada"))->click();
        QTRY_VERIFY(!p->estado().marcando);
        // The whole list is compared, so a second notice for the same failure would fail too.
        QCOMPARE(textos(avisos), QStringList{aviso});
        QCOMPARE(avisos.at(0).at(1).toBool(), true);
        QCOMPARE(fuente.pedidos, pedidos);
        QVERIFY(boton(p, QStringLiteral("entrada"))->isEnabled());
        QVERIFY(punches().isEmpty());
    }

    // Permission denied and then granted on request goes on to the punch.
    void permisoConcedidoAlPedirlo() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        // The fake still reports "denied" to `permiso()` after the request, so the punch has to go
        // by the answer of the request itself.
        fuente.estado = PermisoUbicacion::denegado;
        fuente.trasPedir = PermisoUbicacion::concedido;
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QVERIFY(marcarSinFoto(app, p, QStringLiteral("entrada")));
        QCOMPARE(fuente.pedidos, 1);
        QCOMPARE(punches().size(), 1);
    }

    // A picture is reduced and stored under "reg_<numero>_<ms>", and the punch names it.
    void conFoto() {
        // Reducing and storing a real picture takes longer than the 20 ms left by the default
        // scale, and an expired limit would turn this into a punch without photo.
        espera::fijarEscalaLimites(1);
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        camara.camaras = QStringList{QStringLiteral("Frontal")};
        Nube::usarCliente(cliente.get());
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QVERIFY(marcarConFoto(app, p, QStringLiteral("entrada")));
        const auto docs = punches();
        QCOMPARE(docs.size(), 1);
        // Since the clock is held, the milliseconds read here are those the screen used for the
        // name, and the photo and the punch can be compared with one expected text.
        const QString id =
            QStringLiteral("reg_0001_") + QString::number(Reloj::ahora().toMSecsSinceEpoch());
        QCOMPARE(docs[0].data.value(QStringLiteral("sinFoto")), Value(false));
        QCOMPARE(docs[0].data.value(QStringLiteral("fotoId")), Value(id));
        const auto fotos = entorno->leerColeccion(QStringLiteral("fotos"));
        QCOMPARE(fotos.size(), 1);
        QCOMPARE(fotos[0].id, id);
        const QString guardada = fotos[0].data.value(QStringLiteral("datos")).toString();
        QCOMPARE(guardada, fotoBase64Reducida(camara.foto));
        // No camera may be left open once the picture is taken.
        QCOMPARE(*camara.abiertas, 0);
    }

    // The photo store failing or passing its 20 s leaves the punch without photo; a store that
    // completes later is named by no punch.
    void fotoSinGuardar_data() {
        QTest::addColumn<bool>("tarda");
        QTest::newRow("store fails") << false;
        QTest::newRow("20 s pass") << true;
    }
    void fotoSinGuardar() {
        QFETCH(bool, tarda);
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        camara.camaras = QStringList{QStringLiteral("Frontal")};
        (tarda ? cliente->retenerFotos : cliente->fallarFotos) = true;
        // The time scale stays at 0.001, so in the case of the held photo the 20 s limit is over
        // after 20 ms.
        Nube::usarCliente(cliente.get());
        VelkaroApp app;
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QVERIFY(marcarConFoto(app, p, QStringLiteral("entrada")));
        QCOMPARE(textos(avisos), QStringList{QStringLiteral("Marcaje registrado")});
        // Released only after the punch has ended, which makes the photo late. It then appears in
        // the store, while the punch, read afterwards, still has no photo. In the failing case
        // nothing was held and no photo appears.
        cliente->soltarFotos();
        QTRY_COMPARE(entorno->leerColeccion(QStringLiteral("fotos")).size(), tarda ? 1 : 0);
        const auto docs = punches();
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].data.value(QStringLiteral("sinFoto")), Value(true));
        QCOMPARE(docs[0].data.value(QStringLiteral("fotoId")), Value(QString()));
    }

    // When the camera's 30 s pass the punch is stored while the camera screen stays open; a
    // picture taken then is stored nowhere.
    void limiteDeCamara() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        camara.camaras = QStringList{QStringLiteral("Frontal")};
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        // Nobody takes the picture, so the camera limit, 30 ms at this scale, ends the punch by
        // itself.
        boton(p, QStringLiteral("entrada"))->click();
        QTRY_VERIFY(!p->estado().marcando);
        auto* pantallaCamara = qobject_cast<PantallaCamara*>(app.pantallaActual());
        QVERIFY(pantallaCamara);
        QCOMPARE(punches().size(), 1);
        QCOMPARE(punches()[0].data.value(QStringLiteral("sinFoto")), Value(true));
        QPushButton* capturar = nullptr;
        QTRY_VERIFY(
            (capturar = pantallaCamara->findChild<QPushButton*>(QStringLiteral("capturarButton"))));
        capturar->click();
        QTRY_COMPARE(app.pantallaActual(), p);
        // That something is not stored cannot be waited for, so a short fixed pause gives a stray
        // photo write the time to show up.
        QTest::qWait(50);
        QVERIFY(entorno->leerColeccion(QStringLiteral("fotos")).isEmpty());
        QCOMPARE(punches().size(), 1);
    }

    // Leaving the camera screen by its back control goes on at once, long before the 30 s.
    void atrasDeLaCamaraNoEspera() {
        // With limits at full length, a back control that did not end the wait would hold the
        // punch for 30 s. The bound of 10 s below lies clear of that and still leaves room for a
        // slow machine.
        espera::fijarEscalaLimites(1);
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QElapsedTimer t;
        t.start();
        QVERIFY(marcarSinFoto(app, p, QStringLiteral("entrada")));
        QVERIFY(t.elapsed() < 10000);
        QCOMPARE(punches().size(), 1);
    }

    // A failed write stores nothing, confirms nothing and gives the buttons back; the failure
    // passes out of the punch.
    void escrituraFallida() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        cliente->fallarAgregar = true;
        Nube::usarCliente(cliente.get());
        VelkaroApp app;
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QVERIFY(marcarSinFoto(app, p, QStringLiteral("entrada")));
        QVERIFY(avisos.isEmpty());
        QVERIFY(boton(p, QStringLiteral("entrada"))->isEnabled());
        QVERIFY(punches().isEmpty());
        // A failure started by a click does not reach the test, so the punch is called directly
        // and its task awaited to see the exception. Nobody leaves the camera screen this time;
        // the shortened limit lets the punch go on to the write.
        QVERIFY_THROWS_EXCEPTION(docstore::Error, esperar(p->_marcar(QStringLiteral("entrada"))));
        QVERIFY(!p->estado().marcando);
    }

    // A reload that fails after the write keeps the punch and the loading indicator.
    void recargaFallida() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        Nube::usarCliente(cliente.get());
        VelkaroApp app;
        // The window must really be on display, because `isVisible` further down is false for a
        // widget whose window is not shown.
        QVERIFY(enPantalla(app, QSize(480, 800)));
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        // Turned on only now, since the first load in `abrir` needs its reads. The write itself is
        // not affected by this switch.
        cliente->fallarLecturas = true;
        QVERIFY(marcarSinFoto(app, p, QStringLiteral("entrada")));
        // The confirmation comes after the reload, so a failed reload leaves the stored punch
        // without a notice.
        QVERIFY(avisos.isEmpty());
        QVERIFY(p->estado().cargando);
        QVERIFY(p->findChild<QWidget*>(QStringLiteral("marcajeCargando"))->isVisible());
        QVERIFY(p->findChild<QPushButton*>(QStringLiteral("salirButton"))->isEnabled());
        // The failing reads are still switched on in `cliente`, so the real client is put back
        // before the store is examined.
        Nube::usarCliente(entorno->cliente.get());
        QCOMPARE(punches().size(), 1);
    }

    // A logout while the punch waits for the camera ends it: a new login screen, nobody
    // signed in, nothing written, even once the camera's time has passed.
    void salirDuranteElMarcaje() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        camara.camaras = QStringList{QStringLiteral("Frontal")};
        // At this scale the camera limit of 30 s is 300 ms: long enough to log out while the
        // camera is open, short enough to be sat out below.
        espera::fijarEscalaLimites(0.01);
        VelkaroApp app;
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        boton(p, QStringLiteral("entrada"))->click();
        QTRY_VERIFY(qobject_cast<PantallaCamara*>(app.pantallaActual()));
        // The camera screen is on top, so the button is pressed on the punch screen underneath.
        // The login screen must be there as soon as the click returns, with no other screen below
        // it.
        p->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        QVERIFY(qobject_cast<PantallaLogin*>(app.pantallaActual()));
        QCOMPARE(app.profundidad(), 1);
        QVERIFY(!empleadoActual);
        // Longer than the 300 ms of the camera, so a punch that had survived the logout would have
        // been written by now.
        QTest::qWait(400);
        QVERIFY(punches().isEmpty());
        QTRY_COMPARE(*camara.abiertas, 0);
    }

    // The settings follow the live document: a radius changed while the screen is open holds
    // for the next punch.
    void ajustesEnVivo() {
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig(150);
        // 100 m lies inside the first radius of 150 and outside the later one of 50, so the
        // position can stay the same and the change of settings alone decides.
        fuente.posicion = alNorte(100);
        VelkaroApp app;
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaMarcaje* p = abrir(app);
        QVERIFY(p);
        QTRY_COMPARE(p->findChild<QLabel*>(QStringLiteral("empresaLabel"))->text(),
                     QStringLiteral("Acme Planta"));
        guardarConfig(50);
        // The new radius arrives through the live document some time after the write; a punch made
        // before that would still be accepted.
        QTRY_COMPARE(p->estado().cfg.radioMetros, 50.0);
        boton(p, QStringLiteral("entrada"))->click();
        QTRY_VERIFY(!p->estado().marcando);
        QCOMPARE(textos(avisos),
                 QStringList{"Estas fuera de la empresa (a 100 m). El marcaje no se registro."});
    }

#ifdef VELKARO_MODULO_PRUEBA
    // The application's own path to a position: the location plug-in over its channel, fed by
    // an NMEA replay. A replayed position is stored as mocked; one outside the fence is refused.
    void posicionPorElCanal_data() {
        QTest::addColumn<double>("metrosAlNorte");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("at the centre") << 0.0 << "Marcaje registrado";
        QTest::newRow("400 m north")
            << 400.0 << "Estas fuera de la empresa (a 400 m). El marcaje no se registro.";
    }
    void posicionPorElCanal() {
        QFETCH(double, metrosAlNorte);
        QFETCH(QString, aviso);
        // Qt Positioning hides its NMEA plug-in from programs that QtTest runs.
        qunsetenv("QT_QTESTLIB_RUNNING");
        // The replay delivers its positions in real time, so the position limit must have its full
        // length.
        espera::fijarEscalaLimites(1);
        // Takes away the fake source set by `init`, which sends the request through the messenger
        // given to `Ubicacion` below.
        usarFuenteUbicacion(nullptr);
        const QString replay = entorno->dir.filePath(QStringLiteral("demo.nmea"));
        {
            // The braces end the life of the file object, which closes it and writes out its
            // buffer before the plug-in reads the replay.
            QFile f(replay);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(grabacionNmeaDemo(alNorte(metrosAlNorte).lat, kLng,
                                      QDateTime::currentDateTimeUtc()));
        }
        engine::EngineProject proyecto;
        proyecto.appModulePath = QStringLiteral(VELKARO_MODULO_PRUEBA);
        proyecto.entryArguments = {QStringLiteral("sync-ok")};
        // Declared before the application, so that the engine and its messenger outlive the
        // screens that ask it for a position.
        engine::ViewController motor(100, 100, proyecto);
        QVERIFY(motor.engine());
        // The plug-in is registered with the replay as its source before `Ubicacion` receives the
        // messenger, so the first request already finds someone answering on the channel.
        plugins::registerLocationPlugin(
            motor.engine()->registrarForPlugin(plugins::kLocationPlugin), {replay});
        Ubicacion::usarMensajero(&motor.engine()->messenger());
        guardarEmpleado(QStringLiteral("1"));
        guardarConfig();
        {
            // The inner scope destroys the application and its screens before the messenger is
            // taken away.
            VelkaroApp app;
            QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
            PantallaMarcaje* p = abrir(app);
            QVERIFY(p);
            const bool dentro = aviso == QLatin1String("Marcaje registrado");
            if (dentro) {
                QVERIFY(marcarSinFoto(app, p, QStringLiteral("entrada")));
            } else {
                boton(p, QStringLiteral("entrada"))->click();
                // A position from the replay can take longer than the default wait of the macro,
                // which is five seconds.
                QTRY_VERIFY_WITH_TIMEOUT(!p->estado().marcando, 15000);
            }
            QTRY_COMPARE(textos(avisos), QStringList{aviso});
            const auto docs = punches();
            QCOMPARE(docs.size(), dentro ? 1 : 0);
            if (dentro) QCOMPARE(docs[0].data.value(QStringLiteral("gpsFalso")), Value(true));
        }
        // The messenger belongs to `motor`, which ends with this function, so the global pointer
        // to it is cleared first.
        Ubicacion::usarMensajero(nullptr);
    }
#endif
};

// The class is declared with `Q_OBJECT` in a source file, so its generated meta-object code has to
// be included here, after the class.
VELKARO_TEST_MAIN(TstMarcaje)
#include "tst_marcaje.moc"
