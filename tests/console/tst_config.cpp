// The settings tab on a real store: its sections by role, the company zone and logo, the
// administrator users, the leave policy and the special days, each as an administrator uses
// them, and what the login screen and the weekly payroll then make of them.
#include <QFile>
#include <QFileDialog>
#include <QScrollArea>
#include <QToolButton>

#include "claves.h"
#include "configuracion.h"
#include "consola_prueba.h"
#include "dialogo_usuario.h"
#include "engine/engine.h"
#include "formulario.h"
#include "instalacion.h"
#include "nomina.h"
#include "pantalla_admin.h"
#include "piezas.h"
#include "plugins/file_dialog_plugin.h"
#include "plugins/location_plugin.h"
#include "plugins/names.h"
#include "principal.h"
#include "reloj.h"
#include "seccion_especiales.h"
#include "seccion_saldos.h"
#include "seccion_usuarios.h"
#include "selector_imagen.h"
#include "tab_config.h"
#include "ubicacion.h"

using docstore::Map;
using docstore::Value;

namespace {

// init() copies these two into Instalacion as the centre for an installation without stored
// settings. The literal texts "32.5149" and "-117.0382" in the zone and location tests are the
// same numbers, so they change together with these.
constexpr double kLat = 32.5149;
constexpr double kLng = -117.0382;
// A Wednesday. nuevoDiaEspecial depends on that: the payroll week it computes starts on Monday
// 2024-05-06, so this day is index 2 of horasDia.
const QDate kHoy(2024, 5, 8);

UsuarioAdmin quien(const QString& usuario, const QString& rol) {
    UsuarioAdmin u;
    u.usuario = usuario;
    u.rol = rol;
    return u;
}

// Takes the field's short name: "lat" looks up the object named "latEdit". The search goes through
// all descendants and gives null when nothing matches, and callers use the result directly, so a
// renamed field stops the test at that point.
QLineEdit* campo(const QWidget* w, const char* nombre) {
    return w->findChild<QLineEdit*>(QString::fromLatin1(nombre) + QStringLiteral("Edit"));
}
// Takes the full object name, unlike campo(). Null is a meaningful answer here: seccionesPorRol
// uses it to tell that a role has no such button at all, as opposed to a disabled one.
QPushButton* boton(const QWidget* w, const char* nombre) {
    return w->findChild<QPushButton*>(QString::fromLatin1(nombre));
}
// The texts come in the order of the widget tree, hidden labels included, so comparing with a list
// checks the number and order of the labels as well as their words.
QStringList textos(const QWidget* w, const char* nombre) {
    QStringList r;
    for (auto* l : w->findChildren<QLabel*>(QString::fromLatin1(nombre))) r.append(l->text());
    return r;
}

// Reads the store and not the screen. nullopt means that the document does not exist, which is how
// the tests prove that nothing was written; an existing document without fields would come back as
// an empty Map.
std::optional<Map> general() {
    const docstore::DocumentSnapshot d = leerDoc(Nube::configDoc(QStringLiteral("general")));
    if (!d.exists) return std::nullopt;
    return d.data;
}

// Writes past the tab, so it serves both for the state before the console opens and for a change
// made by another console while it is open.
void fijarGeneral(const Map& m) {
    escribirDoc(Nube::configDoc(QStringLiteral("general")), m);
}

// A small PNG, as the image picker hands over a chosen file.
QByteArray png(const QColor& color, int ancho = 40, int alto = 20) {
    // The proportions matter more than the colour: the logo tests tell one picture from another by
    // the width it is shown at, 2:1 for the default size and 4:1 for 80 x 20.
    QImage img(ancho, alto, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    // The format has to be named because a memory buffer has no file name from which Qt could
    // guess it.
    img.save(&b, "PNG");
    return bytes;
}

// The image picker through the real file-dialog plug-in: the next dialog it shows is answered
// as a person would, with a file written here, or cancelled.
struct Galeria {
    // Removed together with its files when the Galeria goes, so the object has to outlive the pick
    // that reads them.
    QTemporaryDir carpeta;
    engine::EngineProject proyecto;
    std::unique_ptr<engine::ViewController> motor;
    // Dialogs answered so far, cancelled ones included. A test that expects no notice uses it to
    // know that the dialog really came up.
    int dialogos = 0;
    // The order is needed: the engine has to exist before the plug-in can register with it, and
    // the plug-in has to be registered before the picker is pointed at that engine's messenger.
    Galeria() {
        proyecto.appModulePath = QStringLiteral(VELKARO_MODULO_PRUEBA);
        proyecto.entryArguments = {QStringLiteral("sync-ok")};
        motor = std::make_unique<engine::ViewController>(100, 100, proyecto);
        plugins::registerFileDialogPlugin(
            motor->engine()->registrarForPlugin(plugins::kFileDialogPlugin));
        usarMensajeroSelectorImagen(&motor->engine()->messenger());
    }
    // The picker holds a bare pointer to the messenger inside `motor`. A destructor's body runs
    // before the members are destroyed, so the pointer is cleared while the engine is still alive.
    ~Galeria() { usarMensajeroSelectorImagen(nullptr); }
    // A file with these bytes.
    QString archivo(const QString& nombre, const QByteArray& bytes) {
        // `f` closes when the function returns, which flushes the bytes, so the caller gets the
        // path of a complete file.
        const QString ruta = carpeta.filePath(nombre);
        QFile f(ruta);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return ruta;
    }
    // Answers the next file dialog: picks `ruta`, or cancels when it is empty.
    void responder(const QString& ruta) {
        // The tests call this before the click, because the dialog may hold the flow in its own
        // event loop once it opens. A timer keeps running inside that loop and looks every 10 ms
        // for the dialog. One call answers one dialog, after which the timer deletes itself.
        auto* espera = new QTimer;
        espera->setInterval(10);
        QObject::connect(espera, &QTimer::timeout, [this, espera, ruta] {
            // Other modal widgets and a dialog still on its way to the screen are passed over; the
            // timer simply looks again at the next tick.
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            // Stopped before the answer is given, so that events handled while the dialog closes
            // cannot make the timer answer a second time.
            espera->stop();
            espera->deleteLater();
            ++dialogos;
            if (ruta.isEmpty()) {
                d->reject();
                return;
            }
            // This is the object name of the name field in Qt's own file dialog, so the answer
            // depends on that dialog being shown and not the desktop's. The path is absolute, so
            // the folder the dialog opened on does not matter.
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(ruta);
            // QFileDialog declares accept() as protected, so it is reached by name through the
            // meta-object; reject() is public and is called directly above.
            QMetaObject::invokeMethod(d, "accept");
        });
        espera->start();
    }
};

// Every write of the settings and users fails; reads and watches reach the real store.
class EscriturasCaidas : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    // Counts sets and removes together. guardadoQueFalla reads it to prove that two clicks made
    // one write.
    int fallidas = 0;
    // The done callback is dropped and the error goes out from the event loop, after set() has
    // returned, as an answer from a real store would. That gap is what lets a test see the button
    // disabled while the save is running.
    void set(const QString&, const Map&, bool, docstore::DoneCallback,
             docstore::ErrorCallback e) override {
        ++fallidas;
        QTimer::singleShot(0,
                           [e] { e(docstore::Error(docstore::Error::Code::Unavailable, "down")); });
    }
    // The same late failure for deletes; especialQueFalla needs it to see that the card stays.
    void remove(const QString&, docstore::DoneCallback, docstore::ErrorCallback e) override {
        ++fallidas;
        QTimer::singleShot(0,
                           [e] { e(docstore::Error(docstore::Error::Code::Unavailable, "down")); });
    }
};

// The tab inside an application on screen, as the console shows it.
struct Config {
    VelkaroApp app;
    // Built on `app`, so it has to stay declared after it: members are created in this order and
    // destroyed in the reverse one. Its list of texts grows until a test clears it.
    AvisosVistos avisos{app};
    PantallaAdmin* admin = nullptr;
    // Set by abrir() and again by volver(), since coming back may give another TabConfig. Fields
    // or buttons looked up before volver() should be looked up again afterwards.
    TabConfig* tab = nullptr;
    // Goes through the login screen, puts the administrator screen in its place and opens the
    // settings tab. It waits for cfgCargada() so that a test finds the fields already filled.
    // adminActual and the stored documents have to be in place beforehand; the first step that
    // fails gives false.
    bool abrir() {
        if (!enPantalla(app, QSize(1000, 900)) || !loginListo(app)) return false;
        admin = new PantallaAdmin;
        app.reemplazar(admin);
        admin->elegirTab(4);
        // If index 4 held some other tab the cast would give null and abrir() would return false,
        // so a changed tab order shows up here and not as a crash further on.
        tab = qobject_cast<TabConfig*>(admin->tabActual());
        return tab && QTest::qWaitFor([this] { return tab->cfgCargada(); }, 5000);
    }
    // Leaves for the first tab and returns, then waits for the settings to load again. It gives up
    // what was typed, and it also applies a change of adminActual to the page.
    bool volver() {
        admin->elegirTab(0);
        admin->elegirTab(4);
        tab = qobject_cast<TabConfig*>(admin->tabActual());
        return tab && QTest::qWaitFor([this] { return tab->cfgCargada(); }, 5000);
    }
    // Looks through all texts gathered so far, so a notice from an earlier step satisfies it at
    // once. A test that waits for the same text twice clears `avisos.textos` in between.
    bool avisado(const QString& texto) {
        return QTest::qWaitFor([&] { return avisos.textos.contains(texto); }, 5000);
    }
};

// Presses a button whose action completes later, and waits until `listo` holds.
template <typename F>
bool pulsarYEsperar(QPushButton* b, F listo) {
    // click() does nothing on a disabled button, so without this check the failure would come only
    // after the full ten seconds of waiting.
    if (!b || !b->isEnabled()) return false;
    b->click();
    return QTest::qWaitFor(listo, 10000);
}

// Chooses the item of a drop-down with that value as a user does: opens its menu, clicks the row.
bool elegir(Config& c, Desplegable* d, const QString& valor) {
    // The rows of the menu are named opcion0, opcion1 and so on, in the order of opciones(), so
    // the position of the value in that list gives the name of the row to click.
    d->boton()->click();
    Dialogo* menu = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                // Several dialogs can be open at once, as when the role is chosen inside the user
                // dialog. The menu is recognised by being open and having a first row.
                for (auto* m : c.app.findChildren<Dialogo*>())
                    if (m->abierto() && m->findChild<QPushButton*>(QStringLiteral("opcion0")))
                        menu = m;
                return menu != nullptr;
            },
            5000))
        return false;
    const QList<Opcion> opciones = d->opciones();
    for (int i = 0; i < opciones.size(); ++i) {
        if (opciones[i].valor.toString() != valor) continue;
        menu->findChild<QPushButton*>(QStringLiteral("opcion") + QString::number(i))->click();
        // The click is not enough: the drop-down itself has to report the new value before the
        // test goes on, or a save right afterwards could still take the old one.
        return QTest::qWaitFor([&] { return d->valor().toString() == valor; }, 5000);
    }
    // The value is not among the options. The menu is left open and the caller fails its test.
    return false;
}

// The button exists just for roles that see the users section. When no dialog opens, or one of
// another type, the cast gives null and the caller has to check it.
DialogoUsuario* dialogoUsuario(Config& c) {
    boton(c.tab, "nuevoUsuarioButton")->click();
    return qobject_cast<DialogoUsuario*>(dialogoAbierto(c.app, QStringLiteral("usuarioDialog")));
}

// Does not open anything, because the tests reach this dialog in three ways: the new button, the
// edit button of a card and a direct call to _dialogoEspecial().
DialogoEspecial* dialogoEspecial(Config& c) {
    return qobject_cast<DialogoEspecial*>(dialogoAbierto(c.app, QStringLiteral("especialDialog")));
}

// Saves a user through the dialog; true once it has closed, false when a notice came first.
bool crearUsuario(Config& c, const QString& nombre, const QString& clave, const QString& rol) {
    DialogoUsuario* d = dialogoUsuario(c);
    if (!d) return false;
    // The dialog may be deleted once it closes, so a plain pointer could not be asked about it
    // afterwards. A null QPointer counts as closed.
    QPointer<DialogoUsuario> vivo(d);
    campo(d, "usuarioNuevo")->setText(nombre);
    campo(d, "contrasenaNueva")->setText(clave);
    // The dialog opens on RH, so that role needs no choice and the drop-down stays untouched.
    if (rol != QLatin1String("RH") &&
        !elegir(c, d->findChild<Desplegable*>(QStringLiteral("rolSelector")), rol))
        return false;
    // Taken before the click. The list may already hold older notices, so it is the growth of the
    // list, not its content, that tells of a new one.
    const qsizetype antes = c.avisos.textos.size();
    if (!pulsarYEsperar(boton(d, "guardarButton"), [&] {
            return vivo.isNull() || !vivo->abierto() || c.avisos.textos.size() > antes;
        }))
        return false;
    return vivo.isNull() || !vivo->abierto();
}

}  // namespace

// The code under test reads global state: the signed-in administrator, the installation, the
// clock, the language and the store's client. init() sets the first four for each test. Inside a
// test the AlmacenPrueba is declared before the Config, so the window is destroyed before the
// store it reads.
class TstConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Short notices keep the run quick. The tests look for a text in the list of AvisosVistos,
        // so it does not matter that the notice has already left the screen.
        HostAvisos::fijarDuracion(20);
        // Qt Positioning hides the NMEA source from programs that QtTest runs unless this is
        // unset; "Use my location" goes through the real plug-in.
        qunsetenv("QT_QTESTLIB_RUNNING");
    }
    void init() {
        borrarPreferencias();
        fijarIdioma(false);
        // The role with the most rights is the starting point. Tests about other roles change
        // adminActual before they open the tab.
        adminActual = quien(QStringLiteral("jefe"), QStringLiteral("Super Admin"));
        // The whole record is reset first and the three values are set after it; the other way
        // round the reset would wipe them.
        Instalacion::actual() = {};
        Instalacion::actual().latCentro = kLat;
        Instalacion::actual().lngCentro = kLng;
        Instalacion::actual().contrasenaRespaldo = QStringLiteral("4821");
        // A new special day starts on this date, so the tests can expect fixed dates in the dialog
        // whatever day they run on.
        Reloj::fijar(QDateTime(kHoy, QTime(9, 30)));
    }
    void cleanup() {
        Reloj::liberar();
        adminActual.reset();
        // Runs the events still queued, so that they are handled here and not in the middle of the
        // next test.
        QCoreApplication::processEvents();
    }

    // ---- The page by role ------------------------------------------------------------------

    // The zone for every role, editable with its buttons only for a Super Admin; logo and
    // users for Admin and Super Admin; policy and special days for everyone, in order.
    void seccionesPorRol_data() {
        QTest::addColumn<QString>("rol");
        // `editable` covers the zone's fields and its two buttons, `admin` the logo and users
        // sections. Admin is the row where the two differ: it sees both sections but cannot change
        // the zone.
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("admin");
        QTest::newRow("RH") << "RH" << false << false;
        QTest::newRow("Admin") << "Admin" << false << true;
        QTest::newRow("Super Admin") << "Super Admin" << true << true;
    }
    void seccionesPorRol() {
        QFETCH(QString, rol);
        QFETCH(bool, editable);
        QFETCH(bool, admin);
        // Set before abrir(), because the role decides which sections and buttons the page is
        // built with.
        adminActual->rol = rol;
        AlmacenPrueba entorno;
        // The latitude differs from the default of 32.5149, so finding "31.5" in the field proves
        // that the stored settings were loaded.
        fijarGeneral({{"empresa", "Acme"}, {"lat", 31.5}, {"lng", -116.25}});
        Config c;
        QVERIFY(c.abrir());
        for (const char* n : {"empresa", "lat", "lng", "radio", "tolerancia", "lonche"}) {
            QVERIFY2(campo(c.tab, n)->isVisible(), n);
            QCOMPARE(campo(c.tab, n)->isEnabled(), editable);
        }
        QCOMPARE(campo(c.tab, "lat")->text(), QStringLiteral("31.5"));
        // The fields stay on the page disabled for the lower roles, whereas the buttons are not
        // created, hence the comparison with null.
        QCOMPARE(boton(c.tab, "guardarZonaButton") != nullptr, editable);
        QCOMPARE(boton(c.tab, "ubicacionButton") != nullptr, editable);
        auto* logo = c.tab->findChild<QWidget*>(QStringLiteral("seccionLogo"));
        auto* usuarios = c.tab->findChild<QWidget*>(QStringLiteral("seccionUsuarios"));
        QCOMPARE(logo != nullptr, admin);
        QCOMPARE(usuarios != nullptr, admin);
        auto* saldos = c.tab->findChild<QWidget*>(QStringLiteral("seccionSaldos"));
        auto* especiales = c.tab->findChild<QWidget*>(QStringLiteral("seccionEspeciales"));
        QVERIFY(saldos->isVisible() && especiales->isVisible());
        // Top to bottom: zone, logo, users, policy, special days.
        QList<QWidget*> orden{campo(c.tab, "empresa")};
        if (admin) orden << logo << usuarios;
        orden << saldos << especiales;
        // Starts below 0 so that a first element at the very top passes; after that each one has
        // to start strictly lower than the one before.
        int y = -1;
        for (QWidget* w : orden) {
            // The widgets may have different parents, so their own y values cannot be compared;
            // mapTo() turns each into a height within the tab.
            const int arriba = w->mapTo(c.tab, QPoint(0, 0)).y();
            QVERIFY(arriba > y);
            y = arriba;
        }
    }

    // ---- Company zone ----------------------------------------------------------------------

    // A latitude or longitude that is no number, 0 or off the globe, and a radius of 0 or
    // less, write nothing; numbers that are missing take their defaults.
    void leerZona_data() {
        QTest::addColumn<QStringList>("campos");  // lat, lng, radio, tolerancia, lonche
        QTest::addColumn<int>("error");
        QTest::addColumn<double>("radio");
        QTest::addColumn<int>("tolerancia");
        QTest::addColumn<int>("lonche");
        // The errors travel as int so that the enum needs no registration with QtTest. A row with
        // 0 is a reading without error.
        const int centro = int(LecturaZona::Error::centro);
        const int radio = int(LecturaZona::Error::radio);
        QTest::newRow("valores") << QStringList{"32.5", "-117", "80", "7", "45"} << 0 << 80.0 << 7
                                 << 45;
        // An empty radius and an empty lunch take 150 and 60, and a tolerance of "5.5" gives 5:
        // none of the three is an error.
        QTest::newRow("defaults") << QStringList{"32.5", "-117", "", "5.5", ""} << 0 << 150.0 << 5
                                  << 60;
        // A decimal comma is read as a point in the coordinates and in the radius, so "99,5" gives
        // 99.5, while letters in the two minute fields give 5 and 60.
        QTest::newRow("coma") << QStringList{"32,5", "-117,25", "99,5", "x", "y"} << 0 << 99.5 << 5
                              << 60;
        QTest::newRow("lat letras")
            << QStringList{"abc", "-117", "", "", ""} << centro << 0.0 << 0 << 0;
        QTest::newRow("lat vacia")
            << QStringList{"", "-117", "", "", ""} << centro << 0.0 << 0 << 0;
        QTest::newRow("lat cero") << QStringList{"0", "-117", "", "", ""} << centro << 0.0 << 0
                                  << 0;
        QTest::newRow("lng cero") << QStringList{"32.5", "0.0", "", "", ""} << centro << 0.0 << 0
                                  << 0;
        // Qt's number reading accepts "nan" and "inf" as valid numbers, so these rows check that
        // being read as a number is not enough for a coordinate.
        QTest::newRow("lat nan") << QStringList{"nan", "-117", "", "", ""} << centro << 0.0 << 0
                                 << 0;
        QTest::newRow("lng inf") << QStringList{"32.5", "inf", "", "", ""} << centro << 0.0 << 0
                                 << 0;
        QTest::newRow("lat 91") << QStringList{"91", "-117", "", "", ""} << centro << 0.0 << 0 << 0;
        QTest::newRow("lng -181") << QStringList{"32.5", "-181", "", "", ""} << centro << 0.0 << 0
                                  << 0;
        // The limits themselves belong to the range: 90 and 180 pass, while 91 and -181 in the
        // rows above are refused.
        QTest::newRow("polo") << QStringList{"90", "180", "10", "", ""} << 0 << 10.0 << 5 << 60;
        // A radius typed as 0 or less is refused, in contrast to an empty one, which takes the
        // default of 150.
        QTest::newRow("radio cero")
            << QStringList{"32.5", "-117", "0", "", ""} << radio << 0.0 << 0 << 0;
        QTest::newRow("radio negativo")
            << QStringList{"32.5", "-117", "-5", "", ""} << radio << 0.0 << 0 << 0;
        // In the radius "nan" counts as a missing number and takes 150, whereas in a coordinate
        // the same text is an error.
        QTest::newRow("radio nan")
            << QStringList{"32.5", "-117", "nan", "", ""} << 0 << 150.0 << 5 << 60;
    }
    void leerZona() {
        QFETCH(QStringList, campos);
        QFETCH(int, error);
        QFETCH(double, radio);
        QFETCH(int, tolerancia);
        QFETCH(int, lonche);
        // The values are in the order name, latitude, longitude, radius, tolerance, lunch. The
        // name has spaces on both sides to check that they are trimmed.
        const FormZona f{
            QStringLiteral(" Acme "), campos[0], campos[1], campos[2], campos[3], campos[4]};
        // The leading :: is needed because the test method has the same name and would hide the
        // free function. The logo id is handed in separately, as it is not something the form
        // holds.
        const LecturaZona l = ::leerZona(f, QStringLiteral("logo_empresa"));
        QCOMPARE(int(l.error), error);
        // With an error the configuration is not looked at; the zeros in those rows just fill the
        // columns.
        if (error) return;
        QCOMPARE(l.config.empresa, QStringLiteral("Acme"));
        QCOMPARE(l.config.radioMetros, radio);
        QCOMPARE(l.config.toleranciaMin, tolerancia);
        QCOMPARE(l.config.loncheMaxMin, lonche);
        QCOMPARE(l.config.logoId, QStringLiteral("logo_empresa"));
    }

    // Stored settings as the form shows them: shortest coordinates, whole metres.
    void formZona_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("radio");
        QTest::addColumn<QString>("textoLat");
        QTest::addColumn<QString>("textoRadio");
        // A whole coordinate keeps one decimal, "32.0", while the radius is rounded to metres
        // without any: 149.6 gives "150" and, in the next row, 80.4 gives "80".
        QTest::newRow("entera") << 32.0 << 149.6 << "32.0"
                                << "150";
        QTest::newRow("decimales") << 32.514912 << 80.4 << "32.514912"
                                   << "80";
        // A half is rounded away from zero, so -3.5 gives "-4" and not "-3".
        QTest::newRow("negativa") << -0.5 << -3.5 << "-0.5"
                                  << "-4";
    }
    void formZona() {
        QFETCH(double, lat);
        QFETCH(double, radio);
        QFETCH(QString, textoLat);
        QFETCH(QString, textoRadio);
        ConfigVelk cfg;
        cfg.lat = lat;
        cfg.radioMetros = radio;
        cfg.toleranciaMin = 7;
        const FormZona f = formZonaDe(cfg);
        QCOMPARE(f.lat, textoLat);
        QCOMPARE(f.radio, textoRadio);
        QCOMPARE(f.tolerancia, QStringLiteral("7"));
    }

    // Without a settings document the form shows the defaults, and "Save zone" creates it.
    void zonaSinDocumento() {
        AlmacenPrueba entorno;
        Config c;
        QVERIFY(c.abrir());
        QCOMPARE(campo(c.tab, "empresa")->text(), QStringLiteral("Dravelin"));
        // With nothing stored, the centre comes from the installation values that init() set.
        QCOMPARE(campo(c.tab, "lat")->text(), QStringLiteral("32.5149"));
        QCOMPARE(campo(c.tab, "lng")->text(), QStringLiteral("-117.0382"));
        QCOMPARE(campo(c.tab, "radio")->text(), QStringLiteral("150"));
        QCOMPARE(campo(c.tab, "tolerancia")->text(), QStringLiteral("5"));
        QCOMPARE(campo(c.tab, "lonche")->text(), QStringLiteral("60"));
        // Emptied on purpose, so that the save and not the form has to supply 150 and 60.
        campo(c.tab, "radio")->setText(QString());
        campo(c.tab, "tolerancia")->setText(QStringLiteral("5.5"));
        campo(c.tab, "lonche")->setText(QString());
        QVERIFY(pulsarYEsperar(boton(c.tab, "guardarZonaButton"),
                               [] { return general().has_value(); }));
        QVERIFY(c.avisado(QStringLiteral("Settings saved")));
        const Map m = *general();
        QCOMPARE(m.value(QStringLiteral("empresa")), Value(QStringLiteral("Dravelin")));
        QCOMPARE(m.value(QStringLiteral("lat")), Value(kLat));
        // The metres are expected as a double and the minutes as 64-bit integers, the types other
        // readers of the document will find.
        QCOMPARE(m.value(QStringLiteral("radioMetros")), Value(150.0));
        QCOMPARE(m.value(QStringLiteral("toleranciaMin")), Value(qint64(5)));
        QCOMPARE(m.value(QStringLiteral("loncheMaxMin")), Value(qint64(60)));
        // Without a logo the key is missing altogether; it is not stored as an empty text.
        QVERIFY(!m.contains(QStringLiteral("logoId")));
    }

    // An invalid centre or radius gives its notice and leaves the stored settings as they were.
    void zonaRechazada_data() {
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("lat vacia") << ""
                                   << "80"
                                   << "Invalid GPS center";
        QTest::newRow("lat cero") << "0"
                                  << "80"
                                  << "Invalid GPS center";
        QTest::newRow("lat 95") << "95"
                                << "80"
                                << "Invalid GPS center";
        QTest::newRow("radio cero") << "32.6"
                                    << "0"
                                    << "Invalid radius: enter the meters, above 0";
    }
    void zonaRechazada() {
        QFETCH(QString, lat);
        QFETCH(QString, radio);
        QFETCH(QString, aviso);
        AlmacenPrueba entorno;
        // A default ConfigVelk holds kLat and a radius of 150. The rows type other values, 80 or 0
        // metres for instance, so a write that slipped through would show in the last two checks.
        fijarGeneral(ConfigVelk().toMap());
        Config c;
        QVERIFY(c.abrir());
        campo(c.tab, "lat")->setText(lat);
        campo(c.tab, "radio")->setText(radio);
        boton(c.tab, "guardarZonaButton")->click();
        QVERIFY(c.avisado(aviso));
        // `errores` runs alongside `textos`: its last entry tells whether the last notice was
        // shown as an error.
        QCOMPARE(c.avisos.errores.last(), true);
        QCOMPARE(general()->value(QStringLiteral("lat")), Value(kLat));
        QCOMPARE(general()->value(QStringLiteral("radioMetros")), Value(150.0));
    }

    // A save the store refuses says so, and its button, disabled while it runs, works again.
    void guardadoQueFalla_data() {
        QTest::addColumn<QString>("boton");
        QTest::newRow("zona") << "guardarZonaButton";
        QTest::newRow("politica") << "guardarPoliticaButton";
    }
    void guardadoQueFalla() {
        QFETCH(QString, boton);
        AlmacenPrueba entorno;
        // Wraps the client of the test store, so the tab goes on reading real data while its
        // writes fail.
        EscriturasCaidas caido(*entorno.cliente);
        Config c;
        QVERIFY(c.abrir());
        // Swapped in after the tab has opened, so that the failure touches the save alone.
        Nube::usarCliente(&caido);
        // Looked up directly because the local variable `boton` hides the helper of that name.
        auto* guardar = c.tab->findChild<QPushButton*>(boton);
        guardar->click();
        // Holds because the failure arrives from the event loop, which has not run since the
        // click.
        QVERIFY(!guardar->isEnabled());
        // A second click during the save has no effect on a disabled button; the count of 1 below
        // confirms it.
        guardar->click();
        QVERIFY(c.avisado(QStringLiteral("Could not save; try again")));
        QVERIFY(guardar->isEnabled());
        QCOMPARE(caido.fallidas, 1);
        // `caido` is a local object, so the real client goes back before it is destroyed.
        Nube::usarCliente(entorno.cliente.get());
    }

    // Typing is kept until it is saved; leaving the tab and coming back shows what is stored,
    // and a change by another console does not overwrite what the fields hold.
    void tecleoDescartado() {
        AlmacenPrueba entorno;
        fijarGeneral({{"empresa", "Acme"}});
        Config c;
        QVERIFY(c.abrir());
        campo(c.tab, "empresa")->setText(QStringLiteral("Otra"));
        fijarGeneral({{"empresa", "Acme Norte"}});
        // The title bar follows the stored settings. Once it shows the new name the change has
        // reached this console, and checking that the field still says "Otra" means something.
        QTRY_COMPARE(c.admin->findChild<NombreEmpresa*>()->texto(), QStringLiteral("Acme Norte"));
        QCOMPARE(campo(c.tab, "empresa")->text(), QStringLiteral("Otra"));
        QVERIFY(c.volver());
        QCOMPARE(campo(c.tab, "empresa")->text(), QStringLiteral("Acme Norte"));
    }

    // "Use my location" through the location plug-in: the fields take the position, nothing
    // is stored until the save; without a position source, its notice.
    void usarMiUbicacion_data() {
        QTest::addColumn<bool>("conFuente");
        QTest::newRow("posicion") << true;
        QTest::newRow("sin fuente") << false;
    }
    void usarMiUbicacion() {
        QFETCH(bool, conFuente);
        QTemporaryDir carpeta;
        // The file is written just for the first row. In the second one the plug-in gets a path
        // where nothing exists, and so has no source of positions.
        const QString replay = carpeta.filePath(QStringLiteral("gps.nmea"));
        if (conFuente) {
            QFile f(replay);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The position differs from the default centre, so a change in the fields can be seen.
            // The recording is stamped with the real time, not with the fixed clock of init().
            f.write(grabacionNmeaDemo(31.25, -116.5, QDateTime::currentDateTimeUtc()));
        }
        engine::EngineProject proyecto;
        proyecto.appModulePath = QStringLiteral(VELKARO_MODULO_PRUEBA);
        proyecto.entryArguments = {QStringLiteral("sync-ok")};
        engine::ViewController motor(100, 100, proyecto);
        QVERIFY(motor.engine());
        plugins::registerLocationPlugin(
            motor.engine()->registrarForPlugin(plugins::kLocationPlugin), {replay});
        // A global pointer into `motor`, which is local to this test; it is cleared at the end,
        // before the engine goes.
        Ubicacion::usarMensajero(&motor.engine()->messenger());
        {
            // The inner block destroys the window and the store while the engine and its messenger
            // are still in place.
            AlmacenPrueba entorno;
            Config c;
            QVERIFY(c.abrir());
            boton(c.tab, "ubicacionButton")->click();
            if (conFuente) {
                // The replay keeps minutes to six decimals: the position comes back within a
                // few centimetres, written as the shortest text of the number received.
                auto cerca = [](const QString& t, double v) {
                    // The first half checks the form of the text: writing its number again must
                    // give the same text. The second allows 1e-6 degrees, about 11 cm of latitude.
                    return textoNumero(t.toDouble()) == t && qAbs(t.toDouble() - v) < 1e-6;
                };
                // A longer wait than elsewhere, because the replay passes through the real
                // positioning code. Both coordinates are filled together, so the longitude is
                // checked without waiting.
                QTRY_VERIFY_WITH_TIMEOUT(cerca(campo(c.tab, "lat")->text(), 31.25), 15000);
                QVERIFY(cerca(campo(c.tab, "lng")->text(), -116.5));
                QVERIFY(!general());
                boton(c.tab, "guardarZonaButton")->click();
                QTRY_VERIFY(general().has_value());
                // Compared with the number in the field, not with 31.25: the save has to store
                // exactly what the form showed.
                QCOMPARE(general()->value(QStringLiteral("lat")),
                         Value(campo(c.tab, "lat")->text().toDouble()));
            } else {
                QVERIFY(c.avisado(QStringLiteral("Location not available here")));
                QCOMPARE(campo(c.tab, "lat")->text(), QStringLiteral("32.5149"));
            }
        }
        Ubicacion::usarMensajero(nullptr);
    }

    // ---- Company logo ----------------------------------------------------------------------

    // An upload stores the reduced photo and merges the logo id; a save of the zone in the
    // same visit keeps it, and the title bar shows the logo. A removal deletes both, and the
    // next save has no logo id.
    void subirYQuitarLogo() {
        AlmacenPrueba entorno;
        fijarGeneral({{"empresa", "Acme"}, {"lat", 31.5}, {"lng", -116.25}});
        Galeria galeria;
        Config c;
        QVERIFY(c.abrir());
        QCOMPARE(textos(c.tab, "sinLogoLabel"), QStringList{"No logo yet"});
        QCOMPARE(boton(c.tab, "subirLogoButton")->text(), QStringLiteral("Upload logo"));
        // Wider than the limit of 512 on purpose: 1200 x 600 has to come out as 512 x 256, with
        // its proportions kept.
        galeria.responder(galeria.archivo(QStringLiteral("ancho.png"), png(Qt::red, 1200, 600)));
        boton(c.tab, "subirLogoButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Logo saved")));
        QCOMPARE(galeria.dialogos, 1);
        QCOMPARE(c.tab->logoId(), QStringLiteral("logo_empresa"));
        // The number goes up with each change made here: 1 after the upload, 2 after the second
        // one and 3 after the removal. It lets the view notice a new photo although the id remains
        // the same.
        QCOMPARE(c.tab->logoVer(), 1);
        QCOMPARE(general()->value(QStringLiteral("logoId")), Value(QStringLiteral("logo_empresa")));
        // The upload touches the logo id alone; the company name written at the start has to
        // survive it.
        QCOMPARE(general()->value(QStringLiteral("empresa")), Value(QStringLiteral("Acme")));
        const auto foto =
            leerDoc(Nube::col(QStringLiteral("fotos")) + QStringLiteral("/logo_empresa"));
        // Asked of the picker at most 512 wide.
        QCOMPARE(imagenDeBase64(foto.data.value(QStringLiteral("datos")).toString()).size(),
                 QSize(512, 256));
        QTRY_VERIFY(c.tab->vistaLogo() && c.tab->vistaLogo()->tieneImagen());
        QCOMPARE(c.tab->vistaLogo()->objectName(), QStringLiteral("logoCfg_1"));
        QCOMPARE(c.tab->vistaLogo()->sizeHint().height(), 64);
        QTRY_VERIFY(c.admin->findChild<LogoEmpresa*>()->tieneImagen());
        QCOMPARE(boton(c.tab, "subirLogoButton")->text(), QStringLiteral("Change logo"));
        // Another logo under the same id: the title bar shows it at once.
        LogoEmpresa* barra = c.admin->findChild<LogoEmpresa*>();
        // The logo is 2:1, so 72 wide means 36 high, plus 12 of fixed space. The next one is 80 x
        // 20, or 4:1, and gives 144 + 12 at the same height.
        QCOMPARE(barra->sizeHint().width(), 72 + 12);
        galeria.responder(galeria.archivo(QStringLiteral("otro.png"), png(Qt::blue, 80, 20)));
        // "Logo saved" is already in the list from the first upload, and avisado() would accept
        // that old entry without waiting.
        c.avisos.textos.clear();
        boton(c.tab, "subirLogoButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Logo saved")));
        QCOMPARE(c.tab->logoVer(), 2);
        // `barra` was looked up before the second upload, so this also checks that the same widget
        // changes its picture.
        QTRY_COMPARE(barra->sizeHint().width(), 144 + 12);

        boton(c.tab, "guardarZonaButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Settings saved")));
        QCOMPARE(general()->value(QStringLiteral("logoId")), Value(QStringLiteral("logo_empresa")));

        boton(c.tab, "quitarLogoButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Logo removed")));
        QVERIFY(!general()->contains(QStringLiteral("logoId")));
        QVERIFY(
            !leerDoc(Nube::col(QStringLiteral("fotos")) + QStringLiteral("/logo_empresa")).exists);
        QCOMPARE(c.tab->logoVer(), 3);
        QTRY_VERIFY(!c.admin->findChild<LogoEmpresa*>()->tieneImagen());
        QVERIFY(!c.tab->vistaLogo());
        // "Settings saved" was already seen after the earlier save, so the list is emptied before
        // waiting for it again.
        c.avisos.textos.clear();
        boton(c.tab, "guardarZonaButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Settings saved")));
        QVERIFY(!general()->contains(QStringLiteral("logoId")));
    }

    // A cancelled pick says nothing; an empty file and a file that cannot be read have their
    // notices; nothing is stored.
    void subirLogoSinImagen_data() {
        QTest::addColumn<int>("caso");  // 0 cancelled, 1 empty, 2 a file that reading refuses
        QTest::addColumn<QString>("aviso");
        QTest::newRow("cancelado") << 0 << "";
        QTest::newRow("vacio") << 1 << "That image could not be read; pick another one";
        QTest::newRow("ilegible") << 2 << "That image could not be opened; pick another one";
    }
    void subirLogoSinImagen() {
        QFETCH(int, caso);
        QFETCH(QString, aviso);
        AlmacenPrueba entorno;
        Galeria galeria;
        Config c;
        QVERIFY(c.abrir());
        // An empty path makes the Galeria cancel. /proc/self/mem is a Linux file that exists and
        // opens but whose reading fails at the start, which gives the third case without depending
        // on file permissions.
        galeria.responder(caso == 0   ? QString()
                          : caso == 1 ? galeria.archivo(QStringLiteral("vacio.png"), {})
                                      : QStringLiteral("/proc/self/mem"));
        boton(c.tab, "subirLogoButton")->click();
        QTRY_COMPARE(galeria.dialogos, 1);
        // The button works again once the pick has ended, so this marks the moment from which a
        // notice can be expected.
        QTRY_VERIFY(boton(c.tab, "subirLogoButton")->isEnabled());
        if (aviso.isEmpty()) {
            // That something does not appear cannot be waited for, so a late notice is given 50 ms
            // to show itself.
            QTest::qWait(50);
            QVERIFY(c.avisos.textos.isEmpty());
        } else {
            QVERIFY(c.avisado(aviso));
        }
        QVERIFY(!general());
        QCOMPARE(c.tab->logoVer(), 0);
    }

    // A save pressed with Space leaves the focus where it was: while it runs the focus is on
    // no control a key would press (the next one in the chain may be a user's delete button),
    // and when it ends the button, or the one built in its place, has it again.
    void focoDuranteUnGuardado_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("logo") << "subirLogoButton" << "Logo saved";
        QTest::newRow("zona") << "guardarZonaButton" << "Settings saved";
        QTest::newRow("politica") << "guardarPoliticaButton" << "Policy saved";
    }
    void focoDuranteUnGuardado() {
        QFETCH(QString, nombre);
        QFETCH(QString, aviso);
        AlmacenPrueba entorno;
        fijarGeneral({{"empresa", "Acme"}, {"lat", 31.5}, {"lng", -116.25}});
        Galeria galeria;
        galeria.responder(galeria.archivo(QStringLiteral("logo.png"), png(Qt::red, 40, 40)));
        Config c;
        QVERIFY(c.abrir());
        c.app.activateWindow();
        // Qt gives the keyboard focus just to widgets of the active window; without this,
        // hasFocus() below would be false.
        QVERIFY(QTest::qWaitForWindowActive(&c.app));
        QPushButton* b = boton(c.tab, qPrintable(nombre));
        QVERIFY(b);
        b->setFocus(Qt::TabFocusReason);
        QVERIFY(b->hasFocus());
        QStringList enfocados;
        // Records the buttons that receive the focus from here on, because one that had it for a
        // moment would be gone from sight at the end. Fields and other widgets are left out, since
        // Space does not press them.
        QObject::connect(qApp, &QApplication::focusChanged, &c.app,
                         [&enfocados](QWidget*, QWidget* ahora) {
                             if (qobject_cast<QAbstractButton*>(ahora))
                                 enfocados << ahora->objectName();
                         });
        // A key press and not click(), as the focus is the point of the test and the button has to
        // be pressed the way a keyboard user does it.
        QTest::keyClick(b, Qt::Key_Space);
        QVERIFY(c.avisado(aviso));
        // The file dialog's closing gives the window back its activation, as a window manager
        // does.
        c.app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&c.app));
        // Looked up again by name: after the save the button may be a new object, and `b` may no
        // longer exist.
        QTRY_COMPARE(QApplication::focusWidget(), boton(c.tab, qPrintable(nombre)));
        for (const QString& otro : enfocados) QCOMPARE(otro, nombre);
    }

    // A logo set from another console shows here; a later save writes back the logo id this
    // tab knows, which came from the first settings record.
    void logoDeOtraConsola() {
        AlmacenPrueba entorno;
        fijarGeneral({{"empresa", "Acme"}, {"lat", 31.5}, {"lng", -116.25}});
        Config c;
        QVERIFY(c.abrir());
        // The photo goes in before the id that points to it, so the photo is already there when
        // the tab learns of the id.
        esperar(Nube::guardarFoto(QStringLiteral("logo_empresa"),
                                  QString::fromLatin1(png(Qt::blue).toBase64())));
        esperar(Nube::fusionarLogoId(QStringLiteral("logo_empresa")));
        QTRY_VERIFY(c.tab->vistaLogo() && c.tab->vistaLogo()->tieneImagen());
        // The picture follows the live settings, but the id used for saving stays as it was when
        // the tab loaded, which here is empty.
        QCOMPARE(c.tab->logoId(), QString());
        // The photo replaced under the same id shows too.
        esperar(Nube::guardarFoto(QStringLiteral("logo_empresa"),
                                  QString::fromLatin1(png(Qt::green, 80, 20).toBase64())));
        // The picture in the tab is 64 high, so 80 x 20 at 4:1 gives a width of 256.
        QTRY_COMPARE(c.tab->vistaLogo()->sizeHint().width(), 256);
        boton(c.tab, "guardarZonaButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Settings saved")));
        // The tab's own id is empty, and an empty id is written as no key at all.
        QVERIFY(!general()->contains(QStringLiteral("logoId")));
    }

    // ---- Administrator users ---------------------------------------------------------------

    // Every user shows with name and role as stored (no role: empty); one's own row and any
    // row named admin have no delete button; a Super Admin's row has one only for another
    // Super Admin, and never the last one's.
    void listaDeUsuarios_data() {
        QTest::addColumn<QString>("yo");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QStringList>("borrables");
        QTest::newRow("admin") << "ana"
                               << "Admin" << QStringList{"rosa", "sinrol"};
        QTest::newRow("super") << "jefe"
                               << "Super Admin" << QStringList{"ana", "otra", "rosa", "sinrol"};
    }
    void listaDeUsuarios() {
        QFETCH(QString, yo);
        QFETCH(QString, rol);
        QFETCH(QStringList, borrables);
        // Replaces the user of init(). In both rows the name is also one of the stored users, so
        // the list contains one's own row.
        adminActual = quien(yo, rol);
        AlmacenPrueba entorno;
        // An empty role leaves the key out of the document, which is how the user without a role
        // is made.
        auto usuario = [](const char* id, const char* nombre, const char* rol) {
            Map m{{"usuario", nombre}, {"contrasena", "x"}};
            if (*rol) m.insert(QStringLiteral("rol"), QString::fromLatin1(rol));
            escribirDoc(
                Nube::col(QStringLiteral("usuarios")) + QLatin1Char('/') + QLatin1String(id), m);
        };
        // In capitals and with the lowest role: the row is protected by its name, whatever its
        // case, and not by its role.
        usuario("ADMIN", "ADMIN", "RH");
        usuario("ana", "ana", "Admin");
        usuario("jefe", "jefe", "Super Admin");
        usuario("otra", "otra", "Super Admin");
        usuario("rosa", "rosa", "RH");
        usuario("sinrol", "sinrol", "");
        Config c;
        QVERIFY(c.abrir());
        // The users arrive through their own live list, apart from the settings that abrir() waits
        // for.
        QTRY_COMPARE(c.tab->usuarios()->filas().size(), 6);
        // The order is that of the document ids, where capitals come before small letters. The
        // positions used further down depend on it.
        QCOMPARE(textos(c.tab, "usuarioTitulo"),
                 (QStringList{"ADMIN", "ana", "jefe", "otra", "rosa", "sinrol"}));
        QCOMPARE(textos(c.tab, "usuarioRol"),
                 (QStringList{"RH", "Admin", "Super Admin", "Super Admin", "RH", ""}));
        QStringList conBoton;
        for (auto* t : c.tab->findChildren<QWidget*>(QStringLiteral("tarjetaUsuario")))
            if (t->findChild<QPushButton*>(QStringLiteral("borrarUsuarioButton")))
                conBoton.append(t->findChild<QLabel*>(QStringLiteral("usuarioTitulo"))->text());
        QCOMPARE(conBoton, borrables);

        // A delete takes the row away through the live list.
        auto* tarjeta = c.tab->findChildren<QWidget*>(QStringLiteral("tarjetaUsuario"))[4];
        tarjeta->findChild<QPushButton*>(QStringLiteral("borrarUsuarioButton"))->click();
        QTRY_COMPARE(c.tab->usuarios()->filas().size(), 5);
        QVERIFY(!textos(c.tab, "usuarioTitulo").contains(QStringLiteral("rosa")));
        if (rol == QLatin1String("Super Admin")) {
            // With one Super Admin left, its row loses the button.
            auto* otra = c.tab->findChildren<QWidget*>(QStringLiteral("tarjetaUsuario"))[3];
            otra->findChild<QPushButton*>(QStringLiteral("borrarUsuarioButton"))->click();
            QTRY_COMPARE(c.tab->usuarios()->filas().size(), 4);
            // Signs in as somebody who is not in the list. The row of "jefe" is then not one's
            // own, so the missing button can come just from the rule about the last Super Admin.
            // volver() is needed for the page to take up the new user.
            adminActual = quien(QStringLiteral("admin"), QStringLiteral("Super Admin"));
            QVERIFY(c.volver());
            QTRY_COMPARE(c.tab->usuarios()->filas().size(), 4);
            for (auto* t : c.tab->findChildren<QWidget*>(QStringLiteral("tarjetaUsuario")))
                if (t->findChild<QLabel*>(QStringLiteral("usuarioTitulo"))->text() ==
                    QLatin1String("jefe"))
                    QVERIFY(!t->findChild<QPushButton*>(QStringLiteral("borrarUsuarioButton")));
        }
    }

    // An Admin is offered two roles, a Super Admin three; each opening starts empty on "RH".
    void rolesOfrecidos_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QStringList>("roles");
        QTest::newRow("admin") << "Admin" << QStringList{"RH", "Admin"};
        QTest::newRow("super") << "Super Admin" << QStringList{"RH", "Admin", "Super Admin"};
    }
    void rolesOfrecidos() {
        QFETCH(QString, rol);
        QFETCH(QStringList, roles);
        // The roles offered depend on who is signed in, so this comes before the tab opens.
        adminActual->rol = rol;
        AlmacenPrueba entorno;
        Config c;
        QVERIFY(c.abrir());
        DialogoUsuario* d = dialogoUsuario(c);
        QVERIFY(d);
        QCOMPARE(d->titulo()->text(), QStringLiteral("New user"));
        auto* selector = d->findChild<Desplegable*>(QStringLiteral("rolSelector"));
        QStringList vistos;
        for (const Opcion& o : selector->opciones()) vistos.append(o.texto);
        QCOMPARE(vistos, roles);
        QCOMPARE(selector->valor().toString(), QStringLiteral("RH"));
        QCOMPARE(campo(d, "contrasenaNueva")->echoMode(), QLineEdit::Password);
        // Typed and then cancelled: the second dialog has to open empty and the store has to
        // remain without users.
        campo(d, "usuarioNuevo")->setText(QStringLiteral("x"));
        boton(d, "cancelarButton")->click();
        QVERIFY(!d->abierto());
        DialogoUsuario* otro = dialogoUsuario(c);
        QCOMPARE(campo(otro, "usuarioNuevo")->text(), QString());
        QVERIFY(entorno.leerColeccion(QStringLiteral("usuarios")).isEmpty());
    }

    // The name is stored trimmed under its safe id, the password hashed exactly as typed;
    // a name or password missing keeps the dialog open without writing; the same name again
    // replaces the user.
    void crearUsuarios() {
        AlmacenPrueba entorno;
        Config c;
        QVERIFY(c.abrir());
        DialogoUsuario* d = dialogoUsuario(c);
        // First a name made of spaces with a password, then a name without a password; both
        // attempts have to be turned away without a notice.
        campo(d, "usuarioNuevo")->setText(QStringLiteral("   "));
        campo(d, "contrasenaNueva")->setText(QStringLiteral("clave"));
        boton(d, "guardarButton")->click();
        campo(d, "usuarioNuevo")->setText(QStringLiteral("rosa"));
        campo(d, "contrasenaNueva")->setText(QString());
        boton(d, "guardarButton")->click();
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // mistaken write time to reach the store.
        QTest::qWait(100);
        QVERIFY(d->abierto());
        QVERIFY(c.avisos.textos.isEmpty());
        QVERIFY(entorno.leerColeccion(QStringLiteral("usuarios")).isEmpty());
        d->cerrar();

        // The slash would split the path of the document, so "  Ventas/Norte " is stored under the
        // id "Ventas-Norte" while the name field keeps the slash. The password has spaces at both
        // ends to show that it is not trimmed.
        QVERIFY(crearUsuario(c, QStringLiteral("  Ventas/Norte "), QStringLiteral(" mi clave "),
                             QStringLiteral("Admin")));
        auto docs = entorno.leerColeccion(QStringLiteral("usuarios"));
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].id, QStringLiteral("Ventas-Norte"));
        // The order of the keys is checked too, not just which ones there are.
        QCOMPARE(docs[0].data.keys(), (QStringList{"usuario", "contrasena", "rol"}));
        QCOMPARE(docs[0].data.value(QStringLiteral("usuario")),
                 Value(QStringLiteral("Ventas/Norte")));
        QCOMPARE(docs[0].data.value(QStringLiteral("rol")), Value(QStringLiteral("Admin")));
        const QString guardada = docs[0].data.value(QStringLiteral("contrasena")).toString();
        QVERIFY(guardada != QLatin1String(" mi clave "));
        QVERIFY(claveCoincide(guardada, QStringLiteral(" mi clave ")));
        QVERIFY(!claveCoincide(guardada, QStringLiteral("mi clave")));
        QTRY_COMPARE(textos(c.tab, "usuarioTitulo"), QStringList{"Ventas/Norte"});

        // The same name leads to the same id, so there is still one document, now with the other
        // password and the role RH.
        QVERIFY(crearUsuario(c, QStringLiteral("Ventas/Norte"), QStringLiteral("otra"),
                             QStringLiteral("RH")));
        docs = entorno.leerColeccion(QStringLiteral("usuarios"));
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].data.value(QStringLiteral("rol")), Value(QStringLiteral("RH")));
        QVERIFY(claveCoincide(docs[0].data.value(QStringLiteral("contrasena")).toString(),
                              QStringLiteral("otra")));
        // Names that differ in case are two users.
        QVERIFY(crearUsuario(c, QStringLiteral("ventas/norte"), QStringLiteral("x"),
                             QStringLiteral("RH")));
        QCOMPARE(entorno.leerColeccion(QStringLiteral("usuarios")).size(), 2);
        // Creating a user gives no notice on success; the closed dialog is the sign.
        // usuarioEntraAlLogin relies on that too.
        QVERIFY(c.avisos.textos.isEmpty());
    }

    // An Admin cannot replace a Super Admin, and nobody takes away the last Super Admin's
    // role: a notice, the dialog stays open, nothing is written.
    void reemplazoVetado_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QString>("rolNuevo");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("admin") << "Admin"
                               << "Admin"
                               << "Only a Super Admin can delete or change a Super Admin";
        QTest::newRow("ultimo") << "Super Admin"
                                << "RH"
                                << "At least one Super Admin must remain";
    }
    void reemplazoVetado() {
        QFETCH(QString, rol);
        QFETCH(QString, rolNuevo);
        QFETCH(QString, aviso);
        // Signed in as "ana", who is not in the store. That leaves "jefe" as the only stored Super
        // Admin, even in the row where "ana" has that role.
        adminActual = quien(QStringLiteral("ana"), rol);
        AlmacenPrueba entorno;
        const Map jefe{{"usuario", "jefe"}, {"contrasena", "vieja"}, {"rol", "Super Admin"}};
        escribirDoc(Nube::col(QStringLiteral("usuarios")) + QStringLiteral("/jefe"), jefe);
        Config c;
        QVERIFY(c.abrir());
        QVERIFY(!crearUsuario(c, QStringLiteral("jefe"), QStringLiteral("nueva"), rolNuevo));
        QVERIFY(c.avisado(aviso));
        QVERIFY(dialogoAbierto(c.app, QStringLiteral("usuarioDialog")));
        QVERIFY(boton(dialogoAbierto(c.app, QStringLiteral("usuarioDialog")), "guardarButton")
                    ->isEnabled());
        // Compares the whole document, so a changed password would be noticed as well as a changed
        // role.
        QVERIFY(identical(
            leerDoc(Nube::col(QStringLiteral("usuarios")) + QStringLiteral("/jefe")).data, jefe));
    }

    // A write the store refuses leaves the dialog open with a notice.
    void usuarioQueFalla() {
        AlmacenPrueba entorno;
        EscriturasCaidas caido(*entorno.cliente);
        Config c;
        QVERIFY(c.abrir());
        // Only after the tab is open, so that its loading is not affected; the dialog's save is
        // the first write that fails.
        Nube::usarCliente(&caido);
        QVERIFY(!crearUsuario(c, QStringLiteral("rosa"), QStringLiteral("clave"),
                              QStringLiteral("RH")));
        QVERIFY(c.avisado(QStringLiteral("Could not save; try again")));
        QVERIFY(dialogoAbierto(c.app, QStringLiteral("usuarioDialog")));
        Nube::usarCliente(entorno.cliente.get());
    }

    // The fallback account creates a Super Admin, who then signs in at the login screen; the
    // fallback no longer does.
    void usuarioEntraAlLogin() {
        adminActual = quien(QStringLiteral("admin"), QStringLiteral("Super Admin"));
        AlmacenPrueba entorno;
        destinosDePrueba();
        Config c;
        QVERIFY(c.abrir());
        QVERIFY(crearUsuario(c, QStringLiteral("Marta"), QStringLiteral(" 9 de mayo "),
                             QStringLiteral("Super Admin")));
        c.admin->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        // Returns true for either outcome, a session opened or a notice shown, and the caller
        // checks which. False means that no answer came at all.
        auto entrar = [&](const QString& usuario, const QString& clave) {
            PantallaLogin* p = loginListo(c.app);
            if (!p) return false;
            Login l(p);
            l.chipAdmin()->click();
            l.usuario()->setText(usuario);
            l.contrasena()->setText(clave);
            l.entrar()->click();
            return QTest::qWaitFor(
                [&] {
                    return qobject_cast<PantallaSesion*>(c.app.pantallaActual()) != nullptr ||
                           !c.avisos.textos.isEmpty();
                },
                10000);
        };
        // The list of notices is still empty here, so entrar() really waits for the answer to this
        // attempt.
        QVERIFY(entrar(QStringLiteral("admin"), QStringLiteral("4821")));
        QCOMPARE(c.avisos.textos, QStringList{"Wrong user or password"});
        // The old notice would end the second wait immediately, before the session screen had come
        // up.
        c.avisos.textos.clear();
        c.app.reemplazar(new PantallaLogin);
        // Typed in small letters although the user was created as "Marta": the login ignores the
        // case, and the session takes the name as it is stored.
        QVERIFY(entrar(QStringLiteral("marta"), QStringLiteral(" 9 de mayo ")));
        QVERIFY(qobject_cast<PantallaSesion*>(c.app.pantallaActual()));
        QCOMPARE(adminActual->usuario, QStringLiteral("Marta"));
        QCOMPARE(adminActual->rol, QStringLiteral("Super Admin"));
    }

    // ---- Leave policy ----------------------------------------------------------------------

    void num_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<double>("valor");
        // Spaces around the number and a decimal comma are accepted. The 30 in other rows is the
        // fallback the test passes in; 0 and -4 are numbers and are returned as they are.
        QTest::newRow("coma") << " 2,5 " << 2.5;
        QTest::newRow("letras") << "abc" << 30.0;
        QTest::newRow("vacio") << "" << 30.0;
        QTest::newRow("cero") << "0" << 0.0;
        QTest::newRow("negativo") << "-4" << -4.0;
        QTest::newRow("nan") << "nan" << 30.0;
    }
    void num() {
        QFETCH(QString, texto);
        QFETCH(double, valor);
        QCOMPARE(SeccionSaldos::_num(texto, 30), valor);
    }

    // A document lacking keys shows the defaults as 40.0, 3.33, 1.0 and 30.0; a stored method
    // outside the three shows under its own text and is saved back so; typed numbers are read
    // leniently.
    void politica() {
        AlmacenPrueba entorno;
        escribirDoc(Nube::configDoc(QStringLiteral("saldos")),
                    {{"sickMetodo", "semestral"}, {"vacHorasAnio", 80}, {"vacMetodo", "mes"}});
        Config c;
        QVERIFY(c.abrir());
        SeccionSaldos* s = c.tab->saldos();
        // The policy has its own document and loads separately, so cfgCargada() says nothing about
        // it.
        QTRY_VERIFY(s->cargada());
        QCOMPARE(campo(s, "sickHorasAnio")->text(), QStringLiteral("40.0"));
        QCOMPARE(campo(s, "sickHorasMes")->text(), QStringLiteral("3.33"));
        QCOMPARE(campo(s, "sickPorBloque")->text(), QStringLiteral("1.0"));
        QCOMPARE(campo(s, "sickBloqueHoras")->text(), QStringLiteral("30.0"));
        QCOMPARE(campo(s, "vacHorasAnio")->text(), QStringLiteral("80.0"));
        auto* sick = s->findChild<Desplegable*>(QStringLiteral("sickMetodoSelector"));
        auto* vac = s->findChild<Desplegable*>(QStringLiteral("vacMetodoSelector"));
        QCOMPARE(sick->texto(), QStringLiteral("semestral"));
        // Three known methods plus the stored one, which is offered as an extra option so that a
        // save can keep it. The other drop-down holds a known method and has three.
        QCOMPARE(sick->opciones().size(), 4);
        QCOMPARE(vac->texto(), QStringLiteral("Per month"));
        QCOMPARE(vac->opciones().size(), 3);

        // One of each kind: "2,5" is stored as 2.5, "abc" falls back to 1.0, and "0" stays 0 and
        // does not become the default.
        campo(s, "sickHorasMes")->setText(QStringLiteral("2,5"));
        campo(s, "sickPorBloque")->setText(QStringLiteral("abc"));
        campo(s, "vacBloqueHoras")->setText(QStringLiteral("0"));
        // Choosing a method keeps the numbers.
        QVERIFY(elegir(c, vac, QStringLiteral("horas")));
        QCOMPARE(s->metodoVac(), QStringLiteral("horas"));
        QCOMPARE(vac->texto(), QStringLiteral("Per hours worked"));
        QCOMPARE(campo(s, "vacBloqueHoras")->text(), QStringLiteral("0"));
        boton(s, "guardarPoliticaButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Policy saved")));
        const ConfigSaldos g =
            ConfigSaldos::fromMap(leerDoc(Nube::configDoc(QStringLiteral("saldos"))).data);
        QCOMPARE(g.sickMetodo, QStringLiteral("semestral"));
        QCOMPARE(g.sickHorasMes, 2.5);
        QCOMPARE(g.sickPorBloque, 1.0);
        QCOMPARE(g.vacMetodo, QStringLiteral("horas"));
        QCOMPARE(g.vacHorasAnio, 80.0);
        QCOMPARE(g.vacBloqueHoras, 0.0);
        // Its own save does not refill the form.
        campo(s, "sickHorasAnio")->setText(QStringLiteral("41"));
        escribirDoc(Nube::configDoc(QStringLiteral("saldos")), {{"sickHorasAnio", 12}});
        // Gives the outside change time to reach the form, as there is no sign to wait for when it
        // is ignored.
        QTest::qWait(100);
        QCOMPARE(campo(s, "sickHorasAnio")->text(), QStringLiteral("41"));
    }

    // ---- Special days ----------------------------------------------------------------------

    void salidaDeTexto_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QTime>("hora");  // invalid: none
        // An invalid QTime in the column stands for nullopt, meaning no early out, which is
        // different from the 12:00 given for a text that cannot be read.
        QTest::newRow("vacia") << "" << QTime();
        QTest::newRow("manana") << "07:05" << QTime(7, 5);
        QTest::newRow("tarde") << "14:30" << QTime(14, 30);
        QTest::newRow("sin ceros") << "7:5" << QTime(7, 5);
        // Letters and numbers out of range both give 12:00, so an unreadable text still means that
        // there is an early out. Missing minutes count as 0, and seconds are dropped.
        QTest::newRow("letras") << "ab:cd" << QTime(12, 0);
        QTest::newRow("segundos") << "08:15:59" << QTime(8, 15);
        QTest::newRow("solo hora") << "9" << QTime(9, 0);
        QTest::newRow("fuera") << "25:75" << QTime(12, 0);
    }
    void salidaDeTexto() {
        QFETCH(QString, texto);
        QFETCH(QTime, hora);
        // The :: reaches the free function, which the test method of the same name hides.
        const std::optional<QTime> leida = ::salidaDeTexto(texto);
        QCOMPARE(leida.has_value(), hora.isValid());
        if (leida) QCOMPARE(*leida, hora);
    }

    void subtitulo_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<bool>("pago");
        QTest::addColumn<bool>("cierra");
        QTest::addColumn<QString>("salida");
        QTest::addColumn<QString>("texto");
        // The parts come in a fixed order, pay, closed plant and early out, joined by " · ". The
        // pay is there in all three rows; the other two are left out when the plant is open or the
        // time is empty.
        QTest::newRow("ejemplo") << true << false << true << "13:00"
                                 << "Pago normal · Planta cerrada · Salida 13:00";
        QTest::newRow("completo") << true << true << false << ""
                                  << "Dia completo pagado";
        QTest::newRow("en") << false << true << false << "15:30"
                            << "Full day paid · Out 15:30";
    }
    void subtitulo() {
        QFETCH(bool, es);
        QFETCH(bool, pago);
        QFETCH(bool, cierra);
        QFETCH(QString, salida);
        QFETCH(QString, texto);
        // Changes the global language directly; init() sets it back to English before the next
        // test.
        idiomaEs = es;
        DiaEspecial d;
        d.pagoCompleto = pago;
        d.cierraPlanta = cierra;
        d.salidaAnticipada = salida;
        QCOMPARE(subtituloEspecial(d), texto);
    }

    // A new day starts today, paid in full, plant open, no early out; the name is required;
    // saved, it shows in the list, and the week's payroll counts it.
    void nuevoDiaEspecial() {
        AlmacenPrueba entorno;
        Config c;
        QVERIFY(c.abrir());
        SeccionEspeciales* s = c.tab->especiales();
        QTRY_VERIFY(s->findChild<QLabel*>(QStringLiteral("sinEspecialesLabel"))->isVisible());
        boton(s, "nuevoEspecialButton")->click();
        DialogoEspecial* d = dialogoEspecial(c);
        QVERIFY(d);
        QCOMPARE(d->titulo()->text(), QStringLiteral("New special day"));
        // The date is that of the fixed clock, 2024-05-08, not the day of the run.
        QCOMPARE(textos(d, "fechaEspecialLabel"), QStringList{"2024-05-08"});
        QCOMPARE(textos(d, "salidaEspecialLabel"), QStringList{"Not set"});
        QVERIFY(d->findChild<Interruptor*>(QStringLiteral("pagoCompletoSwitch"))->isChecked());
        QVERIFY(!d->findChild<Interruptor*>(QStringLiteral("cierraPlantaSwitch"))->isChecked());
        campo(d, "nombreEspecial")->setText(QStringLiteral("   "));
        boton(d, "guardarButton")->click();
        QVERIFY(c.avisado(QStringLiteral("The name is required")));
        QVERIFY(d->abierto());
        campo(d, "nombreEspecial")->setText(QStringLiteral(" Aniversario "));
        // Sets the time without going through the picker, which has its own test in selectores().
        d->fijarSalida(QTime(7, 5));
        QCOMPARE(textos(d, "salidaEspecialLabel"), QStringList{"7:05 AM"});
        d->findChild<Interruptor*>(QStringLiteral("cierraPlantaSwitch"))->click();
        // Taken before the save, since a dialog that closes may be deleted, and null then counts
        // as closed.
        QPointer<DialogoEspecial> vivo(d);
        boton(d, "guardarButton")->click();
        QTRY_VERIFY(vivo.isNull() || !vivo->abierto());
        // The date is the id of the document, so a date can hold one special day and saving it
        // again replaces the first.
        const auto doc =
            leerDoc(Nube::col(QStringLiteral("especiales")) + QStringLiteral("/2024-05-08"));
        // Compares the full document: the name is trimmed, and the time that the dialog shows as
        // "7:05 AM" is stored with 24 hours and two digits.
        QVERIFY(identical(doc.data, Map{{"fecha", "2024-05-08"},
                                        {"nombre", "Aniversario"},
                                        {"pagoCompleto", true},
                                        {"cierraPlanta", true},
                                        {"salidaAnticipada", "07:05"}}));
        QTRY_COMPARE(textos(s, "especialTitulo"), QStringList{"2024-05-08 · Aniversario"});
        QCOMPARE(textos(s, "especialSubtitulo"),
                 QStringList{"Full day paid · Plant closed · Out 07:05"});
        QVERIFY(!s->findChild<QLabel*>(QStringLiteral("sinEspecialesLabel"))->isVisible());

        // The payroll of that week: the closed plant pays the scheduled day and is no absence.
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        EstadoNomina nomina;
        // The Monday of that week. The days of horasDia count from it, so the Wednesday saved
        // above is index 2.
        nomina.inicio = QDate(2024, 5, 6).startOfDay();
        esperar(nomina._calcular());
        QCOMPARE(nomina.filas.size(), 1);
        QCOMPARE(nomina.filas[0].festivos, 1);
        // The test records no work for the employee, so hours on that day can come just from the
        // special day.
        QVERIFY(nomina.filas[0].horasDia[2] > 0);
    }

    // Editing starts from the stored day (an early out with letters at 12:00); a changed date
    // writes the day under the new date and leaves the old one; 2:30 in the afternoon is
    // stored as 14:30; a delete takes a day away.
    void editarDiaEspecial() {
        AlmacenPrueba entorno;
        DiaEspecial dia;
        dia.fecha = QStringLiteral("2024-12-24");
        dia.nombre = QStringLiteral("Nochebuena");
        dia.pagoCompleto = false;
        dia.cierraPlanta = true;
        dia.salidaAnticipada = QStringLiteral("ab:cd");
        // Waits for the write, so the day is in the store before the console opens.
        esperar(Nube::guardarEspecial(dia));
        Config c;
        QVERIFY(c.abrir());
        SeccionEspeciales* s = c.tab->especiales();
        QTRY_COMPARE(s->dias().size(), 1);
        boton(s, "editarEspecialButton")->click();
        DialogoEspecial* d = dialogoEspecial(c);
        QVERIFY(d);
        QCOMPARE(d->titulo()->text(), QStringLiteral("Edit special day"));
        QCOMPARE(textos(d, "fechaEspecialLabel"), QStringList{"2024-12-24"});
        QCOMPARE(campo(d, "nombreEspecial")->text(), QStringLiteral("Nochebuena"));
        // The stored "ab:cd" cannot be read as a time, so the dialog starts at 12:00 and not
        // without an early out.
        QCOMPARE(d->salida(), std::optional<QTime>(QTime(12, 0)));
        QVERIFY(!d->findChild<Interruptor*>(QStringLiteral("pagoCompletoSwitch"))->isChecked());
        QVERIFY(d->findChild<Interruptor*>(QStringLiteral("cierraPlantaSwitch"))->isChecked());
        // A new date means a new document id, and that is why the save adds a second day in place
        // of changing the first.
        d->fijarFecha(QDate(2024, 12, 31));
        d->fijarSalida(QTime(14, 30));
        QPointer<DialogoEspecial> vivo(d);
        boton(d, "guardarButton")->click();
        QTRY_VERIFY(vivo.isNull() || !vivo->abierto());
        QTRY_COMPARE(s->dias().size(), 2);
        QCOMPARE(textos(s, "especialTitulo"),
                 (QStringList{"2024-12-24 · Nochebuena", "2024-12-31 · Nochebuena"}));
        // The list is in order of date, so position 1 is the day just saved and position 0 the
        // original.
        QCOMPARE(s->dias()[1].salidaAnticipada, QStringLiteral("14:30"));
        // Still the unreadable text: opening and saving the dialog did not touch the old document.
        QCOMPARE(s->dias()[0].salidaAnticipada, QStringLiteral("ab:cd"));
        s->findChildren<QPushButton*>(QStringLiteral("borrarEspecialButton"))[0]->click();
        QTRY_COMPARE(s->dias().size(), 1);
        QCOMPARE(s->dias()[0].fecha, QStringLiteral("2024-12-31"));
    }

    // A stored date that does not read opens the dialog on today's date; the pickers open on
    // the dialog's values, and a cancelled pick changes nothing.
    void selectores() {
        AlmacenPrueba entorno;
        Config c;
        QVERIFY(c.abrir());
        DiaEspecial raro;
        // Not in the year-month-day form the application writes, so it cannot be read as a date.
        raro.fecha = QStringLiteral("24/12/2024");
        raro.nombre = QStringLiteral("x");
        // Called directly because this day is not in the store and so has no card with an edit
        // button.
        c.tab->_dialogoEspecial(raro);
        DialogoEspecial* d = dialogoEspecial(c);
        QVERIFY(d);
        QCOMPARE(d->fecha(), kHoy);
        boton(d, "elegirSalidaButton")->click();
        Dialogo* hora = nullptr;
        // The condition contains an assignment: the macro evaluates it again and again until the
        // dialog is found, and `hora` then points to it.
        QTRY_VERIFY((hora = dialogoAbierto(c.app, QStringLiteral("horaDialog"))));
        boton(hora, "cancelarButton")->click();
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("horaDialog")));
        QVERIFY(!d->salida());
        QCOMPARE(textos(d, "salidaEspecialLabel"), QStringList{"Not set"});
        boton(d, "elegirFechaButton")->click();
        Dialogo* fecha = nullptr;
        QTRY_VERIFY((fecha = dialogoAbierto(c.app, QStringLiteral("fechaDialog"))));
        QVERIFY(fecha->focusWidget());
        // The key goes to the widget with the focus inside the picker. The right arrow moves one
        // day on, from the 8th to the 9th, which also shows that the picker opened on the dialog's
        // date.
        QTest::keyClick(fecha->focusWidget(), Qt::Key_Right);
        boton(fecha, "okButton")->click();
        QTRY_COMPARE(d->fecha(), kHoy.addDays(1));
        QCOMPARE(textos(d, "fechaEspecialLabel"), QStringList{"2024-05-09"});
    }

    // A save the store refuses keeps the dialog open with a notice; a refused delete keeps
    // the card, with its notice.
    void especialQueFalla() {
        AlmacenPrueba entorno;
        DiaEspecial dia;
        dia.fecha = QStringLiteral("2024-07-04");
        dia.nombre = QStringLiteral("Independencia");
        esperar(Nube::guardarEspecial(dia));
        EscriturasCaidas caido(*entorno.cliente);
        Config c;
        QVERIFY(c.abrir());
        QTRY_COMPARE(c.tab->especiales()->dias().size(), 1);
        // The list has to be loaded first, as the delete needs a card to press.
        Nube::usarCliente(&caido);
        boton(c.tab, "borrarEspecialButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Could not delete; try again")));
        // The list shows what is stored, and the refused delete left the document where it was.
        QCOMPARE(c.tab->especiales()->dias().size(), 1);
        boton(c.tab, "nuevoEspecialButton")->click();
        DialogoEspecial* d = dialogoEspecial(c);
        campo(d, "nombreEspecial")->setText(QStringLiteral("Fiesta"));
        boton(d, "guardarButton")->click();
        QVERIFY(c.avisado(QStringLiteral("Could not save; try again")));
        QVERIFY(d->abierto());
        // Enabled again after the failure, so the user can retry without typing the day a second
        // time.
        QVERIFY(boton(d, "guardarButton")->isEnabled());
        Nube::usarCliente(entorno.cliente.get());
    }
};

// The moc file included below is needed because TstConfig declares Q_OBJECT inside a .cpp file;
// without it the class would have no meta-object and the program would not link.
VELKARO_TEST_MAIN(TstConfig)
#include "tst_config.moc"
