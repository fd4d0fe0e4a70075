// A new installation tried from start to end through the real screens, offscreen, on the real
// store: the administrator starts empty, adds an employee with a photo from a file, a PIN and
// shift 3; the employee signs in and punches; the administrator schedules a shift change for
// next week, records two vacation days and sees the balance drop. With VELKARO_CAPTURAS set to
// a folder, each screen and dialog on the way is saved there as a PNG.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QToolButton>

#include "camara_falsa.h"
#include "consola_prueba.h"
#include "controles.h"
#include "dialogo_empleado.h"
#include "dialogo_permiso.h"
#include "engine/channels.h"
#include "engine/messenger.h"
#include "formulario.h"
#include "instalacion.h"
#include "pantalla_admin.h"
#include "pantalla_marcaje.h"
#include "pantalla_saldos.h"
#include "piezas.h"
#include "plugins/names.h"
#include "principal.h"
#include "reloj.h"
#include "selector_imagen.h"
#include "tab_empleados.h"
#include "ubicacion.h"

namespace {

// The same point is saved as the company's position and reported as the employee's, so the two
// coincide exactly when the punch is made.
constexpr double kLat = 32.5149;
constexpr double kLng = -117.0382;

// The site's own position, always granted.
class FuenteEnSitio : public FuenteUbicacion {
public:
    // These answers complete without suspending, so the run neither waits for a real position
    // service nor depends on one.
    QCoro::Task<bool> servicioActivo() override { co_return true; }
    QCoro::Task<PermisoUbicacion> permiso() override { co_return PermisoUbicacion::concedido; }
    QCoro::Task<PermisoUbicacion> pedirPermiso() override { co_return PermisoUbicacion::concedido; }
    // The time limit is ignored because the position is ready at once.
    QCoro::Task<Posicion> posicionActual(std::chrono::milliseconds) override {
        Posicion p{kLat, kLng, 5.0, false};
        co_return p;
    }
};

// A plain 640 by 480 picture in one colour. The run uses different colours for the camera and for
// the file, which keeps the two pictures apart.
QByteArray jpeg(const QColor& color) {
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG", 90);
    return bytes;
}

// The file-dialog plug-in's side of the channel, as a user choosing one file: the file's bytes.
struct SelectorDeArchivo {
    // The handler registered below captures this object, and the image picker is given a pointer
    // to this messenger, so the object has to stay where it is while either may be used.
    engine::LocalMessenger mensajero;
    QString archivo;
    SelectorDeArchivo() {
        // The channel object is a temporary and ends with this statement, while the handler goes
        // on answering through the messenger.
        engine::MethodChannel(mensajero, plugins::kFileDialogChannel)
            .setMethodCallHandler([this](const engine::MethodCall&, engine::MethodResult r) {
                // The path is read when the call arrives, not when the handler is set, so the test
                // can fill in archivo after construction. A file that cannot be opened is answered
                // as an error instead of leaving the caller without a reply.
                QFile f(archivo);
                if (!f.open(QIODevice::ReadOnly)) return r.error(QStringLiteral("read-failed"), f.errorString());
                r.success(engine::Encodable(f.readAll()));
            });
        usarMensajeroSelectorImagen(&mensajero);
    }
    // Takes the pointer back before the messenger is destroyed, since members go after the
    // destructor's body has run.
    ~SelectorDeArchivo() { usarMensajeroSelectorImagen(nullptr); }
};

// Looks at the current screen again and again for up to 5 seconds, because the change of screen
// follows the click with some delay. It returns null if no screen of type T appears, and the
// caller checks for that.
template <typename T>
T* esperarPantalla(VelkaroApp& app) {
    T* p = nullptr;
    const bool hay =
        QTest::qWaitFor([&] { return (p = qobject_cast<T*>(app.pantallaActual())) != nullptr; }, 5000);
    return hay ? p : nullptr;
}

// The same wait for a dialog, found by its object name; null after 5 seconds without it.
Dialogo* esperarDialogo(VelkaroApp& app, const char* nombre) {
    Dialogo* d = nullptr;
    const bool hay = QTest::qWaitFor(
        [&] { return (d = dialogoAbierto(app, QString::fromLatin1(nombre))) != nullptr; }, 5000);
    return hay ? d : nullptr;
}

// Chooses item `i` of a drop-down of `dentro` through its menu.
bool elegirOpcion(VelkaroApp& app, QWidget* dentro, const char* desplegable, int i) {
    auto* caja = dentro->findChild<Desplegable*>(QString::fromLatin1(desplegable));
    caja->boton()->click();
    Dialogo* menu = esperarDialogo(app, "menuDialog");
    if (!menu) return false;
    menu->findChild<QPushButton*>(QStringLiteral("opcion%1").arg(i))->click();
    return QTest::qWaitFor([&] { return caja->indice() == i; }, 3000);
}

// Takes the date `dias` days on from where the picker that `boton` opens starts.
bool elegirDia(VelkaroApp& app, QPushButton* boton, int dias) {
    boton->click();
    Dialogo* picker = esperarDialogo(app, "fechaDialog");
    if (!picker) return false;
    auto* calendario = picker->findChild<QWidget*>(QStringLiteral("calendario"));
    for (int i = 0; i < dias; ++i) QTest::keyClick(calendario, Qt::Key_Right);
    picker->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    // Waits for the picker to close, so that the next step acts on the dialog beneath it.
    return QTest::qWaitFor([&] { return !dialogoAbierto(app, QStringLiteral("fechaDialog")); }, 3000);
}

// Sends the text as single key presses, so the field handles it as typing, unlike the setText()
// used on the login screen.
void teclear(QWidget* dentro, const char* campo, const QString& texto) {
    QTest::keyClicks(dentro->findChild<CampoTexto*>(QString::fromLatin1(campo))->campo(), texto);
}

// The loop returns at its first pass: it gives the text of the first matching label in the card,
// or an empty string when the card has none. The card itself must exist.
QString texto(QWidget* dentro, const char* tarjeta, const char* etiqueta) {
    for (auto* l : dentro->findChild<QWidget*>(QString::fromLatin1(tarjeta))
                       ->findChildren<QLabel*>(QString::fromLatin1(etiqueta)))
        return l->text();
    return QString();
}

}  // namespace

// One slot holds the whole run, since each step builds on what the earlier ones left in the store.
// The temporary folder keeps the settings file and the photo for as long as the test object lives.
class TstRecorrido : public QObject {
    Q_OBJECT
    QTemporaryDir _carpeta;
    // Numbers the saved pictures, so that sorting by name gives the order of the run, for example
    // 01-muestra.png. It stays at 0 when nothing is saved.
    int _captura = 0;

    void captura(VelkaroApp& app, const char* nombre) {
        const QString dir = qEnvironmentVariable("VELKARO_CAPTURAS");
        // Pending events run even when no picture is wanted, so the steps go the same way with and
        // without a folder.
        QCoreApplication::processEvents();
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        app.grab().save(QStringLiteral("%1/%2-%3.png")
                            .arg(dir)
                            .arg(++_captura, 2, 10, QLatin1Char('0'))
                            .arg(QLatin1String(nombre)));
    }
    // Used twice, before and after the employee's turn. Each time it waits for a login screen to
    // be ready and returns true once the administrator's screen is up. The password must match the
    // one that recorrido() puts in the current installation.
    bool entrarAdmin(VelkaroApp& app) {
        PantallaLogin* login = loginListo(app);
        if (!login) return false;
        Login l(login);
        l.chipAdmin()->click();
        l.usuario()->setText(QStringLiteral("admin"));
        l.contrasena()->setText(QStringLiteral("respaldo-9371"));
        l.entrar()->click();
        return esperarPantalla<PantallaAdmin>(app) != nullptr;
    }

private slots:
    void recorrido() {
        borrarPreferencias();
        HostAvisos::fijarDuracion(20);
        // The texts expected further down are the Spanish ones.
        idiomaEs = true;
        // A Tuesday at 23:00, half an hour into shift 3, which runs from 22:30 to 06:30. The fixed
        // date also makes the scheduled change fall on Monday 2026-03-16.
        Reloj::fijar(QDateTime(QDate(2026, 3, 10), QTime(23, 0)));
        Instalacion::actual() = {};
        Instalacion::actual().contrasenaRespaldo = QStringLiteral("respaldo-9371");
        // A separate object from the current installation above: the one written to the file sets
        // the sample PIN, while the password is set in the shared one.
        Instalacion inst;
        inst.pinMuestra = QStringLiteral("1357");
        const QString ini = _carpeta.filePath(QStringLiteral("velkaro.ini"));
        QVERIFY(inst.guardar(ini));
        PantallaAdmin::usarInstalacion(ini);
        // The functions build a new screen at each login, so pointers to an earlier administrator
        // screen or its tabs must be fetched again after signing in.
        fijarDestinosLogin({[] { return new PantallaMarcaje; }, [] { return new PantallaAdmin; }});
        // The store, position source, camera and file picker are all declared before the app.
        // Locals are destroyed in reverse order, so the app goes first and never outlives what it
        // works with.
        AlmacenPrueba entorno;
        ConfigVelk cfg;
        cfg.empresa = QStringLiteral("Planta Norte");
        cfg.lat = kLat;
        cfg.lng = kLng;
        // Waits for the save to finish, so the app finds the company's position from its first
        // read.
        esperar(Nube::guardarConfig(cfg));
        FuenteEnSitio fuente;
        usarFuenteUbicacion(&fuente);
        ServicioCamaraFalso camara;
        camara.foto = jpeg(QColor(200, 120, 40));
        usarServicioCamara(&camara);
        SelectorDeArchivo selector;
        selector.archivo = _carpeta.filePath(QStringLiteral("marta.jpg"));
        {
            // The inner block closes the file at its end, which writes out all its bytes before
            // the picker's handler opens it.
            QFile f(selector.archivo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(jpeg(QColor(40, 140, 90)));
        }

        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(1100, 760)));
        // The administrator signs in and starts empty.
        QVERIFY(entrarAdmin(app));
        Dialogo* muestra = esperarDialogo(app, "muestraDialog");
        QVERIFY(muestra);
        captura(app, "muestra");
        muestra->findChild<QPushButton*>(QStringLiteral("empezarVacioButton"))->click();
        auto* admin = qobject_cast<PantallaAdmin*>(app.pantallaActual());
        admin->findChild<QToolButton*>(QStringLiteral("empleadosTab"))->click();
        auto* tab = qobject_cast<TabEmpleados*>(admin->tabActual());
        QVERIFY(tab);
        QTRY_VERIFY(tab->muestraVacio());
        captura(app, "empleados-vacio");

        // A new employee: a photo from a file, a PIN and shift 3.
        tab->botonAgregar()->click();
        // The cast of a null pointer is null as well, so the single check below covers both a
        // dialog that never opened and one of another type.
        auto* ed = qobject_cast<DialogoEmpleado*>(esperarDialogo(app, "empleadoDialog"));
        QVERIFY(ed);
        captura(app, "empleado-nuevo");
        ed->findChild<QPushButton*>(QStringLiteral("elegirFotoButton"))->click();
        // The photo comes back through the channel some time after the click. Saving before it
        // arrives would store the employee without it.
        QTRY_VERIFY(ed->valores().fotoNueva.has_value());
        teclear(ed, "nombreCampo", QStringLiteral("Marta Quiroga"));
        teclear(ed, "cargoCampo", QStringLiteral("Operadora"));
        teclear(ed, "pinCampo", QStringLiteral("2468"));
        QVERIFY(elegirOpcion(app, ed, "turnoDesplegable", 2));
        captura(app, "empleado-lleno");
        ed->findChild<QPushButton*>(QStringLiteral("guardarButton"))->click();
        QTRY_COMPARE(tab->tarjetas().size(), 1);
        // No number was typed in the dialog: the first employee of an empty store is given 0001,
        // which the sign-in below uses.
        QCOMPARE(tab->tarjetas()[0]->resumen(), QStringLiteral("#0001 · Operadora · Turno 3 (22:30 - 06:30)"));
        // The picture gets a wait of its own, as the card can be there before its photo is shown.
        QTRY_VERIFY(tab->tarjetas()[0]->avatar()->muestraFoto());
        captura(app, "empleados-uno");

        // The employee signs in at the clock and clocks in.
        admin->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        PantallaLogin* login = loginListo(app);
        QVERIFY(login);
        Login l(login);
        l.chipEmpleado()->click();
        l.numero()->setText(QStringLiteral("0001"));
        l.pin()->setText(QStringLiteral("2468"));
        l.entrar()->click();
        auto* marcaje = esperarPantalla<PantallaMarcaje>(app);
        QVERIFY(marcaje);
        // The buttons are looked for after loading has ended, when the screen knows the employee's
        // state.
        QTRY_VERIFY(!marcaje->estado().cargando);
        captura(app, "marcaje");
        QPushButton* entrada = nullptr;
        // The search is repeated at each try, because the button may not exist yet or may exist
        // and still be hidden.
        QTRY_VERIFY((entrada = marcaje->findChild<QPushButton*>(QStringLiteral("entradaButton"))) &&
                    entrada->isVisible());
        entrada->click();
        QPushButton* capturar = nullptr;
        // The current screen is asked for anew at each try: the click on the entry button leads
        // away from the clock screen to the one that takes the picture.
        QTRY_VERIFY((capturar = app.pantallaActual()->findChild<QPushButton*>(QStringLiteral("capturarButton"))) &&
                    capturar->isVisibleTo(app.pantallaActual()));
        capturar->click();
        QTRY_COMPARE(entorno.leerColeccion(QStringLiteral("registros")).size(), 1);
        // The run must return to the very same clock screen, not to a new one, so the pointer
        // taken before the picture is still good for the steps below.
        QTRY_COMPARE(app.pantallaActual(), marcaje);
        QTRY_VERIFY(!marcaje->estado().marcando);
        captura(app, "marcado");
        marcaje->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();

        // The administrator schedules shift 1 from next week: the card shows it pending.
        QVERIFY(entrarAdmin(app));
        // Signing in built new screens, so both pointers are taken again before use.
        admin = qobject_cast<PantallaAdmin*>(app.pantallaActual());
        admin->findChild<QToolButton*>(QStringLiteral("empleadosTab"))->click();
        tab = qobject_cast<TabEmpleados*>(admin->tabActual());
        QTRY_COMPARE(tab->tarjetas().size(), 1);
        QTest::mouseClick(tab->tarjetas()[0], Qt::LeftButton);
        ed = qobject_cast<DialogoEmpleado*>(esperarDialogo(app, "empleadoDialog"));
        QVERIFY(ed);
        QVERIFY(elegirOpcion(app, ed, "turnoDesplegable", 0));
        // Six days on from 2026-03-10 is 2026-03-16, the date the card must show below.
        QVERIFY(elegirDia(app, ed->findChild<QPushButton*>(QStringLiteral("cambioButton")), 6));
        captura(app, "empleado-cambio");
        ed->findChild<QPushButton*>(QStringLiteral("guardarButton"))->click();
        // The shift in force is still 3; the change appears after the arrow with its starting
        // date.
        QTRY_COMPARE(tab->tarjetas()[0]->resumen(),
                     QStringLiteral("#0001 · Operadora · Turno 3 (22:30 - 06:30) · → Turno 1 desde 2026-03-16"));
        captura(app, "empleados-pendiente");

        // Two vacation days, and the balance drops.
        tab->tarjetas()[0]->botonSaldos()->click();
        auto* saldos = esperarPantalla<PantallaSaldos>(app);
        QVERIFY(saldos);
        // The balances are read after the hours have arrived, as the label's text depends on them.
        QTRY_VERIFY(saldos->horasLeidas());
        // The days shown are hours divided by 7.5: 40 / 7.5 = 5.33, written as 5.3.
        QCOMPARE(texto(saldos, "saldoVacaciones", "disponibleLabel"), QStringLiteral("Disponible: 40.00 h (5.3 dias)"));
        captura(app, "saldos");
        saldos->findChild<QPushButton*>(QStringLiteral("registrarButton"))->click();
        auto* permiso = qobject_cast<DialogoPermiso*>(esperarDialogo(app, "permisoDialog"));
        QVERIFY(permiso);
        // Moving the end date one day on makes a leave of two days, as both the first and the last
        // count: 2 x 7.5 = 15 hours.
        QVERIFY(elegirDia(app, permiso->findChild<QPushButton*>(QStringLiteral("hastaButton")), 1));
        teclear(permiso, "notaCampo", QStringLiteral("Viaje familiar"));
        captura(app, "permiso");
        permiso->findChild<QPushButton*>(QStringLiteral("guardarButton"))->click();
        // 40 - 15 = 25 hours, and 25 / 7.5 = 3.33, shown as 3.3. The wait covers the time the save
        // takes to reach the screen.
        QTRY_COMPARE(texto(saldos, "saldoVacaciones", "disponibleLabel"),
                     QStringLiteral("Disponible: 25.00 h (3.3 dias)"));
        // The hours credited stay at 40; the leave is counted under used hours, and the difference
        // is what the label above shows.
        QCOMPARE(texto(saldos, "saldoVacaciones", "acreditadoLabel"),
                 QStringLiteral("Acreditado este ano: 40.00 h · Usado: 15.00 h"));
        captura(app, "saldos-despues");

        // An empty widget takes the place of the last screen before the camera and position source
        // are withdrawn, so no screen of the run is current when they go.
        app.reemplazar(new QWidget);
        QCoreApplication::processEvents();
        // The two services were registered as pointers to locals of this function, so they are
        // cleared before those locals end. The file picker clears its own in its destructor.
        usarServicioCamara(nullptr);
        usarFuenteUbicacion(nullptr);
        Reloj::liberar();
    }
};

VELKARO_TEST_MAIN(TstRecorrido)
#include "tst_recorrido.moc"
