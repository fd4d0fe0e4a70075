// The employees tab and the employee editor, on the real store: the register's cards and their
// summary line, access by role, the next number, each check of Save with its notice, what Save
// writes (document, history, audit entry), a number taken meanwhile, the busy state, failures
// of the store, and Delete.
#include <QScrollArea>

#include "camara_falsa.h"
#include "claves.h"
#include "consola_prueba.h"
#include "controles_consola.h"
#include "tema.h"
#include "dialogo_empleado.h"
#include "formulario.h"
#include "foto_reducida.h"
#include "principal.h"
#include "reloj.h"
#include "tab_empleados.h"

namespace {

// The last day of a year, fixed in init(). The tables below lean on it: a shift change dated
// 2026-12-31 counts as today's, one of 2027-01-04 as still to come.
const QDateTime kAhora(QDate(2026, 12, 31), QTime(10, 0));

EntradaHistorial entrada(const char* turno, const char* desde, const char* in = "",
                         const char* out = "") {
    return EntradaHistorial{QString::fromLatin1(turno), QString::fromLatin1(desde),
                            QString::fromLatin1(in), QString::fromLatin1(out)};
}

UsuarioAdmin usuario(const char* nombre, const char* rol) {
    UsuarioAdmin u;
    u.usuario = QString::fromLatin1(nombre);
    u.rol = QString::fromLatin1(rol);
    return u;
}

// The tab inside an application on screen, with the register it was given loaded.
struct TabEnPantalla {
    VelkaroApp app;
    AvisosVistos avisos{app};
    TabEmpleados* tab = nullptr;
    // Waits until the tab shows exactly that many cards. 0 says just that no card is there, not
    // that the register has been read; almacenCaido() therefore also waits for a call to the
    // store.
    bool abrir(int empleados) {
        if (!enPantalla(app) || !loginListo(app)) return false;
        tab = new TabEmpleados;
        app.reemplazar(tab);
        return QTest::qWaitFor([&] { return tab->tarjetas().size() == empleados; }, 5000);
    }
    TarjetaEmpleado* tarjeta(const QString& numero) const {
        for (TarjetaEmpleado* t : tab->tarjetas())
            if (t->empleado().numero == numero) return t;
        return nullptr;
    }
};

// The editor open over the tab, driven as the administrator drives it.
struct Editor {
    // The application under which menus and date pickers are looked up; they are not searched for
    // inside the editor.
    QWidget& raiz;
    // Becomes null once the editor is deleted, so guardar() can tell a finished save by either a
    // null pointer or a closed dialog. The other helpers need the editor alive.
    QPointer<DialogoEmpleado> d;

    template <typename T = QPushButton>
    T* hijo(const char* nombre) const {
        return d->findChild<T*>(QString::fromLatin1(nombre));
    }
    // Clears the field first, as the keys would otherwise be added to the value the editor loaded.
    // The text goes in key by key, blanks included.
    void teclear(const char* campo, const QString& texto) {
        QLineEdit* l = hijo<CampoTexto>(campo)->campo();
        l->clear();
        QTest::keyClicks(l, texto);
    }
    // Chooses item `i` of a drop-down through its menu.
    bool elegir(const char* desplegable, int i) {
        // Two waits: one for the menu to show the item, one for the box to take the choice over.
        // Items count from 0: in the shift box 0, 1 and 2 are shifts 1, 2 and 3, and 3 is the
        // custom shift C.
        Desplegable* caja = hijo<Desplegable>(desplegable);
        caja->boton()->click();
        QPushButton* opcion = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    Dialogo* menu = dialogoAbierto(raiz, QStringLiteral("menuDialog"));
                    opcion = menu ? menu->findChild<QPushButton*>(QStringLiteral("opcion%1").arg(i))
                                  : nullptr;
                    return opcion != nullptr;
                },
                3000))
            return false;
        opcion->click();
        return QTest::qWaitFor([&] { return caja->indice() == i; }, 3000);
    }
    // Moves the date picker opened by `boton` by `dias` days and takes the date.
    bool fecha(const char* boton, int dias) {
        hijo(boton)->click();
        Dialogo* picker = nullptr;
        if (!QTest::qWaitFor([&] { return (picker = dialogoAbierto(raiz, QStringLiteral("fechaDialog"))); },
                             3000))
            return false;
        auto* calendario = picker->findChild<QWidget*>(QStringLiteral("calendario"));
        // One arrow key per day, so 7 presses Right seven times and -2 presses Left twice; 0 takes
        // the date the picker opened with.
        for (int i = 0; i < std::abs(dias); ++i)
            QTest::keyClick(calendario, dias > 0 ? Qt::Key_Right : Qt::Key_Left);
        // The spy is set up before OK is pressed and waits for the editor's redraw, so that
        // callers can read its labels afterwards. wait() counts signals that arrive while it runs,
        // so the redraw has to come after click() returns.
        QSignalSpy dibujo(d, &DialogoEmpleado::redibujado);
        picker->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        return dibujo.wait(3000);
    }
    // A photo from the camera screen.
    bool sacarFoto(VelkaroApp& app) {
        hijo("sacarFotoButton")->click();
        QPushButton* capturar = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    // The camera screen goes on top of the application, so the button is looked up
                    // on the current screen anew at each poll; it is pressed once it is both
                    // visible and enabled.
                    capturar = app.pantallaActual()->findChild<QPushButton*>(QStringLiteral("capturarButton"));
                    return capturar && capturar->isVisibleTo(app.pantallaActual()) && capturar->isEnabled();
                },
                5000))
            return false;
        capturar->click();
        return QTest::qWaitFor([&] { return d->valores().fotoNueva.has_value(); }, 5000);
    }
    // True once the editor has closed, false after 5 seconds with it still open. Tests that expect
    // a refusal press the button themselves and so don't sit out that wait.
    bool guardar() {
        hijo("guardarButton")->click();
        return QTest::qWaitFor([&] { return !d || !d->abierto(); }, 5000);
    }
};

// The tab on an empty register with a camera, and the editor for a new employee open over it.
struct EditorNuevo {
    // The order of the members matters: `ed` holds a reference to t.app, so `t` comes before it,
    // and the camera comes first so that it outlives the application. The destructor takes the
    // camera out of use before the members go.
    ServicioCamaraFalso camara;
    TabEnPantalla t;
    Editor ed{t.app, {}};
    EditorNuevo() { usarServicioCamara(&camara); }
    ~EditorNuevo() { usarServicioCamara(nullptr); }
    bool abrir();
};

// Opens the editor from the tab: for the card of `numero`, or for a new employee.
DialogoEmpleado* abrirEditor(TabEnPantalla& t, const QString& numero = {}) {
    // An empty number presses the add button; otherwise the card of that number is clicked, and it
    // has to be on display. Null after one second means that no editor opened, which acceso() uses
    // to see a refusal.
    if (numero.isEmpty())
        t.tab->botonAgregar()->click();
    else
        QTest::mouseClick(t.tarjeta(numero), Qt::LeftButton);
    DialogoEmpleado* d = nullptr;
    const bool abierto = QTest::qWaitFor(
        [&] {
            d = qobject_cast<DialogoEmpleado*>(dialogoAbierto(t.app, QStringLiteral("empleadoDialog")));
            return d != nullptr;
        },
        1000);
    return abierto ? d : nullptr;
}

bool EditorNuevo::abrir() {
    if (!t.abrir(0)) return false;
    ed.d = abrirEditor(t);
    return ed.d != nullptr;
}

QList<docstore::Map> cambios(AlmacenPrueba& a) {
    QList<docstore::Map> r;
    for (const auto& d : a.leerColeccion(QStringLiteral("cambios"))) r.append(d.data);
    return r;
}

std::optional<Empleado> guardado(const QString& numero) {
    return esperar(Nube::buscarEmpleado(numero));
}

// An existing employee with a photo, on shift 1 since 2024-01-01.
Empleado conFoto(const char* numero, const char* nombre) {
    // Sets the id of a photo but stores none, so a test may still expect an empty photo
    // collection; eliminar() stores the photo it needs itself. The PIN is kept as a hash, which
    // cambioDeTurno() compares before and after a save.
    Empleado e = empleadoPrueba(QString::fromLatin1(numero), QString::fromLatin1(nombre));
    e.fotoId = QStringLiteral("perfil_") + e.numero;
    e.historialTurnos = {EntradaHistorial{QStringLiteral("1"), QStringLiteral("2024-01-01"), {}, {}}};
    e.pin = hashClave(QStringLiteral("1111"));
    return e;
}

// Makes every write under a path that holds `trozo` fail, while `falla` is set.
class ClienteQueFalla : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    // Part of a document or collection path. An empty text is contained in every path and would
    // make them all match, so set it before the client is used.
    QString trozo;
    bool falla = true;
    void set(const QString& p, const docstore::Map& m, bool merge, docstore::DoneCallback ok,
             docstore::ErrorCallback e) override {
        if (falla && p.contains(trozo)) return fallar(e);
        _real.set(p, m, merge, ok, e);
    }
    void add(const QString& c, const docstore::Map& m, docstore::Callback<QString> ok,
             docstore::ErrorCallback e) override {
        if (falla && c.contains(trozo)) return fallar(e);
        _real.add(c, m, ok, e);
    }
    void remove(const QString& p, docstore::DoneCallback ok, docstore::ErrorCallback e) override {
        if (falla && p.contains(trozo)) return fallar(e);
        _real.remove(p, ok, e);
    }
    void commit(const QList<docstore::Write>& w, docstore::DoneCallback ok,
                docstore::ErrorCallback e) override {
        // One matching document fails the whole batch and nothing is passed on, which keeps the
        // all-or-none behaviour of a real commit.
        for (const docstore::Write& x : w)
            if (falla && x.documentPath.contains(trozo)) return fallar(e);
        _real.commit(w, ok, e);
    }

private:
    // Reports the error from the event loop, after the store call has returned, as an asynchronous
    // store would. The callback is copied into the timer because the caller's argument is gone by
    // then.
    static void fallar(docstore::ErrorCallback e) {
        QTimer::singleShot(0, [e] { e(docstore::Error(docstore::Error::Code::Io, "disk full")); });
    }
};

}  // namespace

// Lets a QVariant carry history entries, which the `historial` column of resumen_data() needs. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(EntradaHistorial)

class TstTabEmpleados : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HostAvisos::fijarDuracion(20); }
    void init() {
        fijarIdioma(true);
        // Admin and not RH, because some tests need the Delete button, which RH does not get. The
        // name ana comes back as hechoPor in the audit entry.
        adminActual = usuario("ana", "Admin");
        Reloj::fijar(kAhora);
    }
    void cleanup() {
        Reloj::liberar();
        adminActual.reset();
        QCoreApplication::processEvents();
    }

    // The summary line of a card, piece by piece.
    void resumen_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("cargo");
        QTest::addColumn<QString>("turno");
        QTest::addColumn<QString>("ingreso");
        QTest::addColumn<bool>("activo");
        QTest::addColumn<QList<EntradaHistorial>>("historial");
        QTest::addColumn<QString>("linea");
        // The entry of 2024 lies in the past and adds nothing; the one of 2027-01-04 is still to
        // come and puts the arrow part at the end of the line.
        QTest::newRow("el ejemplo")
            << true << "Operador" << "1" << "2024-03-01" << true
            << QList<EntradaHistorial>{entrada("1", "2024-03-01"), entrada("2", "2027-01-04")}
            << "#0007 · Operador · Turno 1 (06:00 - 14:30) · Ingreso: 2024-03-01 · → Turno 2 "
               "desde 2027-01-04";
        // An empty job or hire date drops out together with its separator.
        QTest::newRow("sin cargo ni ingreso") << true << "" << "2" << "" << true
                                              << QList<EntradaHistorial>{}
                                              << "#0007 · Turno 2 (14:00 - 22:30)";
        QTest::newRow("inactivo, en ingles")
            << false << "Mechanic" << "C" << "2025-01-02" << false << QList<EntradaHistorial>{}
            << "#0007 · Mechanic · Custom (08:00 - 17:00) · Hired: 2025-01-02 · Inactive";
        // The three future entries are not in date order. The line names the earliest, 2027-01-04,
        // and neither the first in the list nor the last.
        QTest::newRow("varios cambios futuros: el primero")
            << false << "" << "1" << "" << true
            << QList<EntradaHistorial>{entrada("3", "2027-03-01"), entrada("2", "2027-01-04"),
                                       entrada("C", "2027-02-01")}
            << "#0007 · Shift 1 (06:00 - 14:30) · → Shift 2 from 2027-01-04";
        // A change dated today has already begun, so no arrow appears. The line still says shift
        // 1: it shows the stored code and not the history.
        QTest::newRow("un cambio de hoy no esta pendiente")
            << true << "" << "1" << "" << false
            << QList<EntradaHistorial>{entrada("2", "2026-12-31")}
            << "#0007 · Turno 1 (06:00 - 14:30) · Inactivo";
    }
    void resumen() {
        QFETCH(bool, es);
        QFETCH(QString, cargo);
        QFETCH(QString, turno);
        QFETCH(QString, ingreso);
        QFETCH(bool, activo);
        QFETCH(QList<EntradaHistorial>, historial);
        QFETCH(QString, linea);
        fijarIdioma(es);
        AlmacenPrueba entorno;
        Empleado e = empleadoPrueba(QStringLiteral("0007"), QStringLiteral("Ana"), activo);
        e.cargo = cargo;
        e.turno = turno;
        e.fechaIngreso = ingreso;
        e.historialTurnos = historial;
        guardar(e);
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        QCOMPARE(t.tab->tarjetas().first()->resumen(), linea);
        QCOMPARE(t.tab->tarjetas().first()->nombre(), QStringLiteral("Ana"));
    }

    // Every employee, inactive ones in their place by name; an empty register shows the text and
    // the add button; the list follows the store.
    void registroEnVivo() {
        AlmacenPrueba entorno;
        TabEnPantalla t;
        QVERIFY(t.abrir(0));
        QVERIFY(t.tab->muestraVacio());
        QCOMPARE(t.tab->findChild<QLabel*>(QStringLiteral("sinEmpleadosLabel"))->text(),
                 QStringLiteral("Todavia no hay empleados"));
        QVERIFY(t.tab->botonAgregar()->isVisible());
        // Stored as Carla, Beto, Ana, and sorting by number would give Ana, Carla, Beto, so the
        // order expected below can come from the names alone.
        guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Carla")));
        guardar(empleadoPrueba(QStringLiteral("0003"), QStringLiteral("Beto"), false));
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        QTRY_COMPARE(t.tab->tarjetas().size(), 3);
        QStringList nombres;
        for (TarjetaEmpleado* c : t.tab->tarjetas()) nombres.append(c->nombre());
        QCOMPARE(nombres, (QStringList{"Ana", "Beto", "Carla"}));
        QVERIFY(!t.tab->muestraVacio());
        QVERIFY(t.tab->tarjetas()[1]->resumen().endsWith(QStringLiteral(" · Inactivo")));
        // The delete goes straight to the store, and the card has to vanish without the tab being
        // touched.
        esperar(Nube::borrarEmpleado(QStringLiteral("0001")));
        QTRY_COMPARE(t.tab->tarjetas().size(), 2);
    }

    // A store that cannot be reached shows the empty register.
    void almacenCaido() {
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        empresaIdActual = QStringLiteral("acme");
        {
            // The block ends the application before the client it may still call is taken out and
            // destroyed.
            TabEnPantalla t;
            QVERIFY(t.abrir(0));
            // An empty list looks the same before the store is asked and after it fails; waiting
            // for a call makes sure that the tab has at least asked.
            QTRY_VERIFY(caido.llamadas > 0);
            QVERIFY(t.tab->muestraVacio());
        }
        Nube::usarCliente(nullptr);
    }

    // Who may open the editor, and who gets Delete; a new employee never has it.
    void acceso_data() {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("abre");
        QTest::addColumn<bool>("borra");
        QTest::newRow("RH") << "RH" << true << false;
        QTest::newRow("Admin") << "Admin" << true << true;
        QTest::newRow("Super Admin") << "Super Admin" << true << true;
        // Roles are compared with upper and lower case told apart, so admin opens nothing.
        QTest::newRow("admin en minusculas") << "admin" << false << false;
    }
    void acceso() {
        QFETCH(QString, rol);
        QFETCH(bool, abre);
        QFETCH(bool, borra);
        adminActual->rol = rol;
        AlmacenPrueba entorno;
        guardar(conFoto("0001", "Ana"));
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        DialogoEmpleado* d = abrirEditor(t, QStringLiteral("0001"));
        QCOMPARE(d != nullptr, abre);
        if (!abre) {
            QCOMPARE(t.avisos.textos, QStringList{"Solo administradores o RH editan empleados"});
            QCOMPARE(t.avisos.errores, QList<bool>{true});
            QVERIFY(!abrirEditor(t));
            return;
        }
        QCOMPARE(d->titulo()->text(), QStringLiteral("Editar empleado"));
        auto* eliminar = d->findChild<QPushButton*>(QStringLiteral("eliminarButton"));
        // Missing and hidden both count as not having Delete; for a new employee further down the
        // button must not exist at all.
        QCOMPARE(eliminar != nullptr && eliminar->isVisible(), borra);
        // Closed first, so that the next search for an open editor cannot find this one.
        d->cerrar();
        DialogoEmpleado* n = abrirEditor(t);
        QVERIFY(n);
        QCOMPARE(n->titulo()->text(), QStringLiteral("Empleado nuevo"));
        QVERIFY(!n->findChild<QPushButton*>(QStringLiteral("eliminarButton")));
    }

    // A new employee's number comes from the register as it stands when the editor opens.
    void numeroSiguiente() {
        AlmacenPrueba entorno;
        // The highest number read as digits is 12, so the next is 13, padded to four places: 0013.
        // A-3 is no number and is passed over.
        for (const char* n : {"0007", "12", "A-3"})
            guardar(empleadoPrueba(QString::fromLatin1(n), QString::fromLatin1(n)));
        TabEnPantalla t;
        QVERIFY(t.abrir(3));
        // A second press while the register is read opens no second editor.
        t.tab->botonAgregar()->click();
        DialogoEmpleado* d = abrirEditor(t);
        QVERIFY(d);
        // Time for a second editor to appear, were both presses to open one.
        QTest::qWait(50);
        int abiertos = 0;
        // Counts open dialogs and not just existing ones, as a closed editor may not have been
        // deleted yet.
        for (auto* x : t.app.findChildren<DialogoEmpleado*>()) abiertos += x->abierto();
        QCOMPARE(abiertos, 1);
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("numeroLabel"))->text(), QStringLiteral("0013"));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("automaticoLabel"))->text(),
                 QStringLiteral("(automatico)"));
    }

    // The checks of Save in their order, each with its notice; nothing is written.
    void comprobaciones_data() {
        // How far the form is filled in, each step on top of the earlier ones: 1 the name, 2 the
        // PIN, 3 the photo and the custom shift without hours.
        QTest::addColumn<int>("hasta");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("sin nada") << 0 << "Nombre y PIN son obligatorios";
        QTest::newRow("sin PIN") << 1 << "Nombre y PIN son obligatorios";
        QTest::newRow("sin foto") << 2
                                  << "La foto del empleado es obligatoria: saca o elige una foto "
                                     "antes de guardar";
        QTest::newRow("C sin horas")
            << 3 << "Elige la hora de entrada y salida del horario personalizado";
    }
    void comprobaciones() {
        QFETCH(int, hasta);
        QFETCH(QString, aviso);
        AlmacenPrueba entorno;
        EditorNuevo n;
        QVERIFY(n.abrir());
        TabEnPantalla& t = n.t;
        Editor& ed = n.ed;
        if (hasta >= 1) ed.teclear("nombreCampo", QStringLiteral("Ana"));
        if (hasta >= 2) ed.teclear("pinCampo", QStringLiteral("4321"));
        if (hasta >= 3) {
            QVERIFY(ed.sacarFoto(t.app));
            QVERIFY(ed.elegir("turnoDesplegable", 3));
            QVERIFY(ed.hijo<QWidget>("entradaButton")->isVisible());
        }
        ed.hijo("guardarButton")->click();
        QTRY_COMPARE(t.avisos.textos, QStringList{aviso});
        QCOMPARE(t.avisos.errores, QList<bool>{true});
        QVERIFY(ed.d->abierto());
        QCOMPARE(ed.d->valores().nombre, hasta >= 1 ? QStringLiteral("Ana") : QString());
        QVERIFY(entorno.leerColeccion(QStringLiteral("empleados")).isEmpty());
        // In the last row a photo has been taken, yet it stays with the editor until a save goes
        // through.
        QVERIFY(entorno.leerColeccion(QStringLiteral("fotos")).isEmpty());
    }

    // A new employee: the photo, the PIN as a salted hash, the first history entry, no audit.
    void empleadoNuevo() {
        AlmacenPrueba entorno;
        EditorNuevo n;
        QVERIFY(n.abrir());
        TabEnPantalla& t = n.t;
        Editor& ed = n.ed;
        auto* estado = ed.hijo<TextoColor>("estadoFotoLabel");
        QCOMPARE(estado->text(), QStringLiteral("La foto es obligatoria"));
        QCOMPARE(estado->color(), tema::rojo);
        QVERIFY(ed.sacarFoto(t.app));
        QCOMPARE(estado->text(), QStringLiteral("Foto lista"));
        QCOMPARE(estado->color(), tema::verdeEntrada);
        ed.teclear("nombreCampo", QStringLiteral("  Luis Paz "));
        ed.teclear("cargoCampo", QStringLiteral("Mecanico"));
        ed.teclear("pinCampo", QStringLiteral("4321"));
        // Item 2 is shift 3. A new employee has no earlier shift to change from, so the row with
        // the change date stays hidden.
        QVERIFY(ed.elegir("turnoDesplegable", 2));
        QVERIFY(!ed.hijo<QWidget>("cambioFila")->isVisible());
        QVERIFY(ed.guardar());
        const std::optional<Empleado> e = guardado(QStringLiteral("0001"));
        QVERIFY(e);
        QCOMPARE(e->nombre, QStringLiteral("Luis Paz"));
        QCOMPARE(e->cargo, QStringLiteral("Mecanico"));
        QCOMPARE(e->turno, QStringLiteral("3"));
        QVERIFY(e->pin != QLatin1String("4321"));
        // A salted hash differs from one hashing to the next, so the PIN is checked by
        // claveCoincide() and not against a fixed text.
        QVERIFY(claveCoincide(e->pin, QStringLiteral("4321")));
        QCOMPARE(e->fotoId, QStringLiteral("perfil_0001"));
        QCOMPARE(e->historialTurnos,
                 QList<EntradaHistorial>{entrada("3", fechaStr(kAhora).toLatin1())});
        QCOMPARE(e->dias, (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(e->activo);
        const docstore::DocumentSnapshot foto = leerDoc(entorno.empresa(QStringLiteral("fotos/perfil_0001")));
        // What is stored is the reduced picture, so the camera's photo goes through the same
        // reduction before comparing.
        QCOMPARE(foto.data.value(QStringLiteral("datos")).toString(), fotoBase64Reducida(n.camara.foto));
        QVERIFY(cambios(entorno).isEmpty());
        QTRY_COMPARE(t.tab->tarjetas().size(), 1);
        QVERIFY(t.avisos.textos.isEmpty());
    }

    // A shift change of an existing employee: the history entry, the stored code and the audit
    // entry, by the change date.
    void cambioDeTurno_data() {
        QTest::addColumn<bool>("conHistorial");
        QTest::addColumn<int>("dias");
        QTest::addColumn<QString>("guardado");
        QTest::addColumn<bool>("pendiente");
        // From today: the stored code becomes 2 at once and nothing is pending.
        QTest::newRow("desde hoy") << true << 0 << "2" << false;
        // A week on is 2027-01-07: the stored code stays 1, and the card announces shift 2 as a
        // change to come.
        QTest::newRow("la semana que viene") << true << 7 << "1" << true;
        // With no history to hold the current shift, the code changes at once even though the date
        // lies ahead; the card still shows the change as pending.
        QTest::newRow("sin historial: a la vez") << false << 7 << "2" << true;
    }
    void cambioDeTurno() {
        QFETCH(bool, conHistorial);
        QFETCH(int, dias);
        QFETCH(QString, guardado);
        QFETCH(bool, pendiente);
        AlmacenPrueba entorno;
        Empleado antes = conFoto("0005", "Ana Rios");
        if (!conHistorial) antes.historialTurnos.clear();
        guardar(antes);
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        Editor ed{t.app, abrirEditor(t, QStringLiteral("0005"))};
        QVERIFY(ed.d);
        QVERIFY(!ed.hijo<QWidget>("cambioFila")->isVisible());
        QVERIFY(ed.elegir("turnoDesplegable", 1));
        QVERIFY(ed.hijo<QWidget>("cambioFila")->isVisible());
        // For 0 days the picker is left alone, which checks that the change date starts as today.
        if (dias) QVERIFY(ed.fecha("cambioButton", dias));
        const QString desde = fechaStr(kAhora.addDays(dias));
        QCOMPARE(ed.hijo<QLabel>("cambioLabel")->text(), desde);
        QVERIFY(ed.guardar());
        // The fetched column `guardado` hides the function of the same name, hence the leading ::.
        const std::optional<Empleado> e = ::guardado(QStringLiteral("0005"));
        QCOMPARE(e->turno, guardado);
        // The new entry is added behind the old ones: 1 + 1 = 2, or 0 + 1 = 1 without a history.
        QCOMPARE(e->historialTurnos.size(), antes.historialTurnos.size() + 1);
        QCOMPARE(e->historialTurnos.last(), entrada("2", desde.toLatin1()));
        // The PIN was not typed, so its hash must come through unchanged.
        QCOMPARE(e->pin, antes.pin);
        const QList<docstore::Map> c = cambios(entorno);
        QCOMPARE(c.size(), 1);
        // The lists are compared in order, so the fields must also come back in this sequence.
        QCOMPARE(c[0].keys(), (QStringList{"registroId", "empleado", "campo", "antes", "despues",
                                           "motivo", "hechoPor", "fechaHora"}));
        QCOMPARE(c[0].value("registroId").toString(), QStringLiteral("empleado_0005"));
        QCOMPARE(c[0].value("empleado").toString(), QStringLiteral("Ana Rios (#0005)"));
        QCOMPARE(c[0].value("campo").toString(), QStringLiteral("turno"));
        QCOMPARE(c[0].value("antes").toString(), QStringLiteral("Turno 1"));
        QCOMPARE(c[0].value("despues").toString(), QStringLiteral("Turno 2 desde ") + desde);
        QCOMPARE(c[0].value("motivo").toString(), QStringLiteral("Cambio de turno"));
        QCOMPARE(c[0].value("hechoPor").toString(), QStringLiteral("ana"));
        QTRY_COMPARE(t.tarjeta(QStringLiteral("0005"))->resumen().contains(QStringLiteral("→ Turno 2 desde ")),
                     pendiente);
    }

    // Choosing another shift and then the stored one again hides the row and changes nothing.
    void cambioYVuelta() {
        AlmacenPrueba entorno;
        const Empleado antes = conFoto("0005", "Ana Rios");
        guardar(antes);
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        Editor ed{t.app, abrirEditor(t, QStringLiteral("0005"))};
        QVERIFY(ed.elegir("turnoDesplegable", 2));
        QVERIFY(ed.hijo<QWidget>("cambioFila")->isVisible());
        QVERIFY(ed.elegir("turnoDesplegable", 0));
        QVERIFY(!ed.hijo<QWidget>("cambioFila")->isVisible());
        // Another field is changed, so that the save has something to write and the history can be
        // seen to stay as it was.
        ed.teclear("cargoCampo", QStringLiteral("Supervisor"));
        QVERIFY(ed.guardar());
        const std::optional<Empleado> e = guardado(QStringLiteral("0005"));
        QCOMPARE(e->cargo, QStringLiteral("Supervisor"));
        QCOMPARE(e->historialTurnos, antes.historialTurnos);
        QVERIFY(cambios(entorno).isEmpty());
    }

    // Another console saved an employee under the number this editor was given: nothing of it
    // is overwritten, the editor takes the next free number and says so; Save then writes that.
    void numeroTomado() {
        AlmacenPrueba entorno;
        EditorNuevo n;
        QVERIFY(n.abrir());
        TabEnPantalla& t = n.t;
        Editor& ed = n.ed;
        QCOMPARE(ed.d->valores().numero, QStringLiteral("0001"));
        Empleado otro = conFoto("0001", "Otra Persona");
        guardar(otro);
        ed.teclear("nombreCampo", QStringLiteral("Luis"));
        ed.teclear("pinCampo", QStringLiteral("4321"));
        QVERIFY(ed.sacarFoto(t.app));
        ed.hijo("guardarButton")->click();
        QTRY_COMPARE(t.avisos.textos.size(), 1);
        QCOMPARE(t.avisos.textos[0],
                 QStringLiteral("El numero 0001 ya es de otro empleado; este sera el 0002. Revisa y "
                                "pulsa Guardar de nuevo"));
        QVERIFY(ed.d->abierto());
        QCOMPARE(ed.hijo<QLabel>("numeroLabel")->text(), QStringLiteral("0002"));
        QCOMPARE(guardado(QStringLiteral("0001"))->nombre, QStringLiteral("Otra Persona"));
        // The photo id is built from the number, so a photo stored too early would have landed on
        // perfil_0001, the other employee's.
        QVERIFY(entorno.leerColeccion(QStringLiteral("fotos")).isEmpty());
        // The second press saves without typing anything again; number and photo id both follow
        // the new 0002.
        QVERIFY(ed.guardar());
        QCOMPARE(guardado(QStringLiteral("0002"))->nombre, QStringLiteral("Luis"));
        QCOMPARE(guardado(QStringLiteral("0002"))->fotoId, QStringLiteral("perfil_0002"));
        QCOMPARE(guardado(QStringLiteral("0001"))->nombre, QStringLiteral("Otra Persona"));
    }

    // A second press while a save is under way writes nothing twice.
    void guardarDosVeces() {
        AlmacenPrueba entorno;
        guardar(conFoto("0005", "Ana Rios"));
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        Editor ed{t.app, abrirEditor(t, QStringLiteral("0005"))};
        QVERIFY(ed.elegir("turnoDesplegable", 1));
        auto* boton = ed.hijo("guardarButton");
        boton->click();
        // Looked at before the event loop runs, while the write is still pending.
        QVERIFY(ed.d->ocupado() && !boton->isEnabled());
        boton->click();
        // Return goes to the dialog itself, past the disabled button, and must not start a second
        // save either.
        QTest::keyClick(ed.d, Qt::Key_Return);
        QTRY_VERIFY(!ed.d || !ed.d->abierto());
        QTest::qWait(50);
        QCOMPARE(cambios(entorno).size(), 1);
        // The original entry and one new; a second save would have added a third.
        QCOMPARE(guardado(QStringLiteral("0005"))->historialTurnos.size(), 2);
    }

    // A store that fails during Save or Delete: an error notice, nothing of the save stored, the
    // editor open with its values, and a second try that stores it all.
    void almacenFalla() {
        AlmacenPrueba entorno;
        guardar(conFoto("0005", "Ana Rios"));
        ClienteQueFalla cliente(*entorno.cliente);
        // Hits the employee documents but not the audit collection, so a save that wrote the two
        // separately could leave an audit entry behind.
        cliente.trozo = QStringLiteral("/empleados/");
        Nube::usarCliente(&cliente);
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        Editor ed{t.app, abrirEditor(t, QStringLiteral("0005"))};
        ed.teclear("nombreCampo", QStringLiteral("Ana Maria Rios"));
        QVERIFY(ed.elegir("turnoDesplegable", 1));
        ed.hijo("guardarButton")->click();
        QTRY_COMPARE(t.avisos.textos, QStringList{"No se pudo guardar en la base de datos; intenta de nuevo"});
        // All or none: no audit entry of a change that was not stored.
        QVERIFY(cambios(entorno).isEmpty());
        QCOMPARE(t.avisos.errores, QList<bool>{true});
        QVERIFY(ed.d->abierto() && !ed.d->ocupado() && ed.hijo("guardarButton")->isEnabled());
        QCOMPARE(ed.d->valores().nombre, QStringLiteral("Ana Maria Rios"));
        // Reads still pass through the failing client, which blocks writes alone, so the stored
        // state can be checked here.
        QCOMPARE(guardado(QStringLiteral("0005"))->nombre, QStringLiteral("Ana Rios"));
        ed.hijo("eliminarButton")->click();
        QTRY_COMPARE(t.avisos.textos.size(), 2);
        QCOMPARE(t.avisos.textos[1], QStringLiteral("No se pudo eliminar el empleado; intenta de nuevo"));
        QVERIFY(ed.d->abierto());
        QVERIFY(guardado(QStringLiteral("0005")));
        cliente.falla = false;
        QVERIFY(ed.guardar());
        QCOMPARE(guardado(QStringLiteral("0005"))->nombre, QStringLiteral("Ana Maria Rios"));
        QCOMPARE(guardado(QStringLiteral("0005"))->turno, QStringLiteral("2"));
        QCOMPARE(cambios(entorno).size(), 1);
        // `cliente` is destroyed before `entorno`, so Nube has to point at the real client again
        // by then.
        Nube::usarCliente(entorno.cliente.get());
    }

    // Delete removes the document at once; the photo and the punches stay.
    void eliminar() {
        AlmacenPrueba entorno;
        guardar(conFoto("0005", "Ana Rios"));
        // conFoto() stores no photo, so the one that must survive the delete is put there here.
        esperar(Nube::guardarFoto(QStringLiteral("perfil_0005"), QStringLiteral("abc")));
        marcar(QStringLiteral("0005"), QStringLiteral("2026-12-30"), QStringLiteral("entrada"), kAhora);
        TabEnPantalla t;
        QVERIFY(t.abrir(1));
        Editor ed{t.app, abrirEditor(t, QStringLiteral("0005"))};
        ed.hijo("eliminarButton")->click();
        QTRY_VERIFY(!ed.d || !ed.d->abierto());
        QVERIFY(!guardado(QStringLiteral("0005")));
        QTRY_VERIFY(t.tab->muestraVacio());
        QCOMPARE(entorno.leerColeccion(QStringLiteral("fotos")).size(), 1);
        QCOMPARE(entorno.leerColeccion(QStringLiteral("registros")).size(), 1);
    }
};

VELKARO_TEST_MAIN(TstTabEmpleados)
#include "tst_tab_empleados.moc"
