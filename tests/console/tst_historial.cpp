// The punch history: what a search lists and how each card reads, the photo viewer, and the
// three changes with their audit entries, written together or not at all.
#include <QLineEdit>
#include <QListView>

#include "consola_prueba.h"
#include "controles.h"
#include "dialogo.h"
#include "formulario.h"
#include "principal.h"
#include "reloj.h"
#include "sesion.h"
#include "tab_historial.h"

using docstore::Map;
using docstore::Value;

namespace {

// The day the tests take as today: init() fixes the clock to 10:00 on it. Many expected texts
// spell the date out ("2024-05-08 09:00 AM", "Desde: 2024-05-02"), so changing it here means
// changing those literals and the neighbouring dates too.
const QString kHoy = QStringLiteral("2024-05-08");

// The tab on screen, once its first search has ended.
struct Historial {
    // Declared before avisos, which is built from it; members are constructed in this order and
    // destroyed in reverse.
    VelkaroApp app;
    AvisosVistos avisos{app};
    // Null until abrir() creates the tab and passes it to app.reemplazar(); Historial itself never
    // deletes it. The helpers below use it unchecked, so a test has to verify abrir() first.
    TabHistorial* tab = nullptr;
    // Returns false when the window does not come up or no search ends within 5 s. The wait sees
    // only a signal sent after it starts, so the first search has to end from the event loop, not
    // inside reemplazar().
    bool abrir() {
        if (!enPantalla(app, QSize(1100, 760))) return false;
        tab = new TabHistorial;
        QSignalSpy fin(tab, &TabHistorial::busquedaTerminada);
        app.reemplazar(tab);
        return fin.wait(5000);
    }
    // With VELKARO_CAPTURAS set, the window as it looks now, into that folder.
    void captura(const char* nombre) {
        // With the variable unset or empty this returns at once and a normal run writes no files.
        // Otherwise captura("lista") saves historial_lista.png.
        const QString carpeta = qEnvironmentVariable("VELKARO_CAPTURAS");
        if (carpeta.isEmpty()) return;
        QDir().mkpath(carpeta);
        // Lets pending layout and paint events run, so that the grab shows the state the test has
        // just reached.
        QTest::qWait(30);
        app.grab().save(carpeta + QStringLiteral("/historial_") + QString::fromLatin1(nombre) +
                        QStringLiteral(".png"));
    }
    // Runs a search and waits for its end.
    bool buscar() {
        // The spy has to exist before _buscar(). The count is looked at first because wait() would
        // miss a search that had already ended inside the call. True means the search ended, not
        // that it succeeded: busquedaFallida relies on that.
        QSignalSpy fin(tab, &TabHistorial::busquedaTerminada);
        tab->_buscar();
        return fin.count() > 0 || fin.wait(5000);
    }
    // One text per punch, title and second line joined by " | ", in the order of the tab's own
    // state rather than read from the painted cards. A comparison with it therefore checks content
    // and order together.
    QStringList lineas() const {
        QStringList l;
        for (const Registro& r : tab->estado()._registros)
            l.append(TabHistorial::tituloDe(r) + QStringLiteral(" | ") + TabHistorial::lineaDe(r));
        return l;
    }
    // Looks the dialog up afresh at each call and gives null when none of that name is open, so it
    // can serve as a wait condition for both opening and closing. Keep the pointer only while the
    // dialog is known to be open.
    Dialogo* dialogo(const char* nombre) const {
        return dialogoAbierto(app, QString::fromLatin1(nombre));
    }
    // Null when either the dialog or the button is missing. Most callers click the result
    // directly, so they have to wait for the dialog first.
    QPushButton* boton(const char* dialogoNombre, const char* nombre) const {
        Dialogo* d = dialogo(dialogoNombre);
        return d ? d->findChild<QPushButton*>(QString::fromLatin1(nombre)) : nullptr;
    }
    // Types a reason into the open reason dialog and saves it.
    bool motivo(const QString& texto) {
        // Waits up to 3 s, since the reason dialog may open only after an earlier step has
        // finished.
        if (!QTest::qWaitFor([this] { return dialogo("motivoDialog") != nullptr; }, 3000))
            return false;
        auto* campo =
            dialogo("motivoDialog")->findChild<QLineEdit*>(QStringLiteral("motivoCampoEdit"));
        if (!campo) return false;
        // Replaces whatever the field held, so a second call after a refused reason starts clean.
        campo->setText(texto);
        // A true result says that the button was pressed, not that the reason was accepted: with a
        // reason of spaces motivo() still returns true while the dialog stays open.
        boton("motivoDialog", "guardarButton")->click();
        return true;
    }
    // Picks a time in the open time picker.
    bool hora(int h, int m) {
        if (!QTest::qWaitFor([this] { return dialogo("horaDialog") != nullptr; }, 3000))
            return false;
        Dialogo* d = dialogo("horaDialog");
        // The numbers go in without leading zeros: hora(9, 0) types "9" and "0". The fields are
        // not checked for null, so a renamed field would crash here instead of failing a check.
        d->findChild<QLineEdit*>(QStringLiteral("horaEdit"))->setText(QString::number(h));
        d->findChild<QLineEdit*>(QStringLiteral("minutoEdit"))->setText(QString::number(m));
        boton("horaDialog", "okButton")->click();
        return true;
    }
};

// Only builds the employee; the caller saves it. An empty fotoId stands for an employee without a
// profile photo, as in the verFoto rows.
Empleado conFoto(const QString& numero, const QString& nombre, const QString& fotoId) {
    Empleado e = empleadoPrueba(numero, nombre);
    e.fotoId = fotoId;
    return e;
}

// A small JPEG as the store keeps photos.
QString fotoBase64(const QColor& color) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    // The buffer writes straight into bytes, so bytes must be declared first and outlive it. It
    // has to be open for writing before save() can encode into it.
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPEG");
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(bytes.toBase64());
}

// A punch with every field the time clock writes.
QString marcarCompleto(const QString& numero, const QString& nombre, const QString& fecha,
                       const QString& tipo, const QDateTime& momento, const QString& fotoId = {},
                       bool gpsFalso = false, bool sinFoto = false, bool corregido = false,
                       int tarde = 0) {
    // Inserts the same thirteen fields, in the same order, that agregarFaltante expects of a punch
    // added by hand. corregirHora compares all of them before and after a correction, so a field
    // left out here would go unchecked there. Returns the new document's id.
    Map m;
    m.insert(QStringLiteral("numero"), numero);
    m.insert(QStringLiteral("nombre"), nombre);
    m.insert(QStringLiteral("tipo"), tipo);
    m.insert(QStringLiteral("fecha"), fecha);
    // The timestamp counts microseconds, hence the factor of 1000 on Qt's milliseconds. The moment
    // is independent of fecha: a night-shift exit has fecha 2024-05-07 and a moment on the 8th.
    m.insert(QStringLiteral("fechaHora"),
             Value(docstore::Timestamp{momento.toMSecsSinceEpoch() * 1000}));
    m.insert(QStringLiteral("lat"), 25.5);
    m.insert(QStringLiteral("lng"), -100.25);
    m.insert(QStringLiteral("precision"), 8.0);
    m.insert(QStringLiteral("gpsFalso"), gpsFalso);
    m.insert(QStringLiteral("sinFoto"), sinFoto);
    m.insert(QStringLiteral("fotoId"), fotoId);
    m.insert(QStringLiteral("corregido"), corregido);
    // The cast stores a 64-bit integer, the same type agregarFaltante compares tardeMin with.
    m.insert(QStringLiteral("tardeMin"), qint64(tarde));
    return agregarDoc(Nube::col(QStringLiteral("registros")), m);
}

// Ana and Luis, each with today's entry.
void dosConEntrada() {
    // The order of the numbers matters to the callers: after the entry for everyone, Ana is option
    // 1 and Luis option 2 in the employee selector.
    guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
    guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Luis")));
    marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"),
           a(kHoy, QStringLiteral("08:00")));
    marcar(QStringLiteral("0002"), kHoy, QStringLiteral("entrada"),
           a(kHoy, QStringLiteral("08:30")));
}

// The audit entries as they stand in the test store, so a test can check both how many were
// written and what they hold.
QList<docstore::DocumentSnapshot> cambios(AlmacenPrueba& entorno) {
    return entorno.leerColeccion(QStringLiteral("cambios"));
}

// A client whose batch writes fail, as a store that went away would.
class SinEscritura : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    // Drops the whole batch: neither the real client nor the success callback is called, so
    // nothing of the change can reach the store.
    void commit(const QList<docstore::Write>&, docstore::DoneCallback,
                docstore::ErrorCallback e) override {
        // The failure comes from the event loop, after commit() has returned, as a network error
        // would. The lambda holds its own copy of the callback because the parameter is gone by
        // then.
        QTimer::singleShot(0,
                           [e] { e(docstore::Error(docstore::Error::Code::Unavailable, "gone")); });
    }
};

// A client whose reads of punches answer in the order the test releases them.
class LecturasRetenidas : public ClienteReenvio {
public:
    using ClienteReenvio::ClienteReenvio;
    void getQuery(const docstore::Query& q, docstore::Callback<docstore::QuerySnapshot> ok,
                  docstore::ErrorCallback e) override {
        // Holds back only queries on a collection whose path ends in "/registros", and only while
        // retener is set. Other queries, such as those for employees, go straight through, so the
        // tab can still fill its selector.
        if (!q.collection.endsWith(QLatin1String("/registros")) || !retener)
            return _real.getQuery(q, ok, e);
        // Keeps copies of the query and both callbacks. The real query runs when the test calls
        // the entry, not when the tab asked, and the entry's position records the order in which
        // the searches started.
        retenidas.append([this, q, ok, e] { _real.getQuery(q, ok, e); });
    }
    // Off at first so that the search made by abrir() can end; a test turns it on once the tab is
    // up.
    bool retener = false;
    // Entries stay in the list after they are called, so their indexes do not shift: the test can
    // release 1 and then 0.
    QList<std::function<void()>> retenidas;
};

}  // namespace

// Qt Test runs each private slot as a test, with init() and cleanup() around every test and every
// data row; a slot ending in _data supplies the rows of its namesake. Each test creates its store
// before its Historial, so the window is destroyed while the store still exists.
class TstHistorial : public QObject {
    Q_OBJECT
private slots:
    // Set once for the whole run, before the first test, because initTestCase() is not repeated.
    void initTestCase() { HostAvisos::fijarDuracion(20); }
    // Fixes everything outside the store that the expected values depend on: Spanish texts, the
    // clock at 10:00 of kHoy, and the administrator whose user name "marta" must appear as
    // hechoPor in the audit entry.
    void init() {
        idiomaEs = true;
        Reloj::fijar(a(kHoy, QStringLiteral("10:00")));
        UsuarioAdmin u;
        u.usuario = QStringLiteral("marta");
        u.rol = QStringLiteral("RH");
        adminActual = u;
    }
    // Runs after a failed test too, so the fixed clock and the administrator do not leak into the
    // next one. Events still queued are handled here rather than in the middle of that next test.
    void cleanup() {
        Reloj::liberar();
        adminActual.reset();
        QCoreApplication::processEvents();
    }

    // The range runs from the date 518,400 seconds before the opening to today, by workday
    // date: an exit after midnight counts under its workday; the list is newest first with a
    // punch without time last.
    void rangoYOrden() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        marcar(QStringLiteral("0001"), QStringLiteral("2024-05-01"), QStringLiteral("entrada"),
               a(QStringLiteral("2024-05-01"), QStringLiteral("08:00")));
        // The oldest punch that still counts. Six days before 2024-05-08 10:00 is 2024-05-02
        // 10:00, yet this one of 08:00 must be listed, because whole dates are compared and not
        // times. The punch of the 1st falls just outside.
        marcar(QStringLiteral("0001"), QStringLiteral("2024-05-02"), QStringLiteral("entrada"),
               a(QStringLiteral("2024-05-02"), QStringLiteral("08:00")));
        // The exit of the 7th's night shift, made on the 8th.
        marcar(QStringLiteral("0001"), QStringLiteral("2024-05-07"), QStringLiteral("salida"),
               a(kHoy, QStringLiteral("02:00")));
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"),
               a(kHoy, QStringLiteral("09:00")));
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("loncheSalida"), std::nullopt);
        // A workday after today, to prove the upper end of the range: it must be missing from the
        // expected list.
        marcar(QStringLiteral("0001"), QStringLiteral("2024-05-09"), QStringLiteral("entrada"),
               a(QStringLiteral("2024-05-09"), QStringLiteral("08:00")));
        Historial h;
        QVERIFY(h.abrir());
        QCOMPARE(fechaStr(h.tab->estado()._desde), QStringLiteral("2024-05-02"));
        QCOMPARE(h.tab->findChild<QPushButton*>(QStringLiteral("desdeButton"))->text(),
                 QStringLiteral("Desde: 2024-05-02"));
        QCOMPARE(h.tab->findChild<QPushButton*>(QStringLiteral("hastaButton"))->text(),
                 QStringLiteral("Hasta: 2024-05-08"));
        // The title takes the name stored in the punch ("x"), not the employee's "Ana". The night
        // exit shows its workday, the 7th, beside a time from the 8th. The punch without time
        // comes after even the oldest one, and its line ends in the space that would precede the
        // time.
        QCOMPARE(h.lineas(),
                 (QStringList{
                     "x · Entrada | 2024-05-08 09:00 AM", "x · Salida | 2024-05-07 02:00 AM",
                     "x · Entrada | 2024-05-02 08:00 AM", "x · Salida a lonche | 2024-05-08 "}));
        QVERIFY(h.tab->lista()->isVisible());
        h.captura("lista");

        // From after To: nothing matches.
        h.tab->findChild<QPushButton*>(QStringLiteral("desdeButton"))->click();
        QTRY_VERIFY(h.dialogo("fechaDialog"));
        h.tab->estado();
        Dialogo* d = h.dialogo("fechaDialog");
        // Forward a week with the keyboard, then OK.
        for (int i = 0; i < 7; ++i) QTest::keyClick(d->focusWidget(), Qt::Key_Down);
        // Seven days forward take From from 2024-05-02 to 2024-05-09, one day past To. The spy is
        // made after the dialog has been worked and before OK, so it catches the search that the
        // new date starts.
        QSignalSpy fin(h.tab, &TabHistorial::busquedaTerminada);
        h.boton("fechaDialog", "okButton")->click();
        QVERIFY(fin.wait(5000));
        QVERIFY(h.tab->estado()._desde.date() > h.tab->estado()._hasta.date());
        // The store does hold a punch on the 9th, the new From, so an empty list shows that To
        // still applies.
        QVERIFY(h.tab->estado()._registros.isEmpty());
        QVERIFY(h.tab->findChild<QLabel*>(QStringLiteral("sinMarcajesLabel"))->isVisible());
    }

    // Punches of the same time keep the order of the read (by workday date), and so do the
    // punches without time, last.
    void igualesEnOrdenDeLectura() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        const QString ayer = QStringLiteral("2024-05-07");
        // The punches of the 8th are saved before those of the 7th, so the order of saving differs
        // from the order by workday and cannot pass for it.
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("loncheSalida"), std::nullopt);
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"),
               a(kHoy, QStringLiteral("08:00")));
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("loncheRegreso"),
               a(kHoy, QStringLiteral("09:00")));
        marcar(QStringLiteral("0001"), ayer, QStringLiteral("salida"),
               a(kHoy, QStringLiteral("08:00")));
        marcar(QStringLiteral("0001"), ayer, QStringLiteral("loncheRegreso"), std::nullopt);
        Historial h;
        QVERIFY(h.abrir());
        // The read gives the 7th before the 8th. Sorting newest first puts 09:00 on top; the two
        // punches of 08:00 on the 8th tie, so the exit with workday 7 stays ahead of the entry
        // with workday 8. The two without time keep the same order. An unstable sort, or sorting
        // upwards and reversing, could break this.
        QCOMPARE(h.lineas(), (QStringList{"x · Regreso de lonche | 2024-05-08 09:00 AM",
                                          "x · Salida | 2024-05-07 08:00 AM",
                                          "x · Entrada | 2024-05-08 08:00 AM",
                                          "x · Regreso de lonche | 2024-05-07 ",
                                          "x · Salida a lonche | 2024-05-08 "}));
    }

    // The second line: the stored date, the time, then the flags in their fixed order.
    void lineaDeLaTarjeta_data() {
        // The columns must match the values of each row in order and type, and the names used by
        // QFETCH in the test.
        QTest::addColumn<bool>("gps");
        QTest::addColumn<bool>("sinFoto");
        QTest::addColumn<bool>("corregido");
        QTest::addColumn<int>("tarde");
        QTest::addColumn<QString>("linea");
        // With tardeMin at 0 no lateness is shown; the last row shows that a single minute is
        // enough for it to appear.
        QTest::newRow("sin marcas") << false << false << false << 0 << "2024-05-08 08:05 AM";
        QTest::newRow("las cuatro")
            << true << true << true << 12
            << "2024-05-08 08:05 AM · ⚠ GPS falso · ⚠ sin foto · corregido · tarde 12 min";
        QTest::newRow("solo tarde 1")
            << false << false << false << 1 << "2024-05-08 08:05 AM · tarde 1 min";
    }
    void lineaDeLaTarjeta() {
        QFETCH(bool, gps);
        QFETCH(bool, sinFoto);
        QFETCH(bool, corregido);
        QFETCH(int, tarde);
        QFETCH(QString, linea);
        // The record is built in memory: lineaDe() and tituloDe() are static and depend on the
        // record alone, so this test needs neither store nor window.
        Registro r;
        r.nombre = QStringLiteral("Ana");
        r.tipo = QStringLiteral("entrada");
        r.fecha = kHoy;
        r.momento = Instante::de(a(kHoy, QStringLiteral("08:05")));
        r.gpsFalso = gps;
        r.sinFoto = sinFoto;
        r.corregido = corregido;
        r.tardeMin = tarde;
        QCOMPARE(TabHistorial::lineaDe(r), linea);
        QCOMPARE(TabHistorial::tituloDe(r), QStringLiteral("Ana · Entrada"));
    }

    // The employee selector lists everyone first, then each employee; a choice filters.
    void filtroPorEmpleado() {
        AlmacenPrueba entorno;
        dosConEntrada();
        Historial h;
        QVERIFY(h.abrir());
        QCOMPARE(h.tab->estado()._registros.size(), 2);
        auto* selector = h.tab->findChild<Desplegable*>(QStringLiteral("empleadoDesplegable"));
        QCOMPARE(selector->texto(), QStringLiteral("Todos los empleados"));
        // Everyone, Ana and Luis. The menu's buttons are numbered from 0, so "opcion2" below is
        // Luis.
        QCOMPARE(selector->opciones().size(), 3);
        QSignalSpy fin(h.tab, &TabHistorial::busquedaTerminada);
        selector->boton()->click();
        QTRY_VERIFY(h.dialogo("menuDialog"));
        h.boton("menuDialog", "opcion2")->click();
        QVERIFY(fin.wait(5000));
        // The filter holds the employee's number, not the position in the menu; with everyone
        // listed it is unset.
        QCOMPARE(h.tab->estado()._filtro, std::optional<QString>(QStringLiteral("0002")));
        QCOMPARE(h.tab->estado()._registros.size(), 1);
        QCOMPARE(h.tab->estado()._registros[0].numero, QStringLiteral("0002"));
    }

    // Overlapping searches: the one started last decides, whichever ends last.
    void laUltimaBusquedaDecide() {
        AlmacenPrueba entorno;
        LecturasRetenidas cliente(*entorno.cliente);
        // Installed before the window opens and declared before Historial, so it outlives the tab
        // that reads through it. Until retener is set it lets every query pass.
        Nube::usarCliente(&cliente);
        dosConEntrada();
        Historial h;
        QVERIFY(h.abrir());
        // Set only now: held any earlier, the first search would never end and abrir() would fail.
        cliente.retener = true;
        h.tab->_buscar();  // everyone
        // Then one employee: started later, released first.
        auto* selector = h.tab->findChild<Desplegable*>(QStringLiteral("empleadoDesplegable"));
        selector->boton()->click();
        QTRY_VERIFY(h.dialogo("menuDialog"));
        h.boton("menuDialog", "opcion1")->click();
        // Both searches are now waiting: index 0 is the one for everyone, index 1 the one for Ana.
        // Without this wait the second entry might not exist yet when it is released.
        QTRY_COMPARE(cliente.retenidas.size(), 2);
        QSignalSpy fin(h.tab, &TabHistorial::busquedaTerminada);
        // The newer search answers first, with Ana's single punch.
        cliente.retenidas[1]();
        QVERIFY(fin.wait(5000));
        QCOMPARE(h.tab->estado()._registros.size(), 1);
        // Now the older one answers with both punches. If the tab took it, the list would grow to
        // two and contradict the chosen filter.
        cliente.retenidas[0]();
        // A fixed wait, because the right outcome is that nothing changes and there is no new
        // state to wait for.
        QTest::qWait(200);
        QCOMPARE(h.tab->estado()._registros.size(), 1);
        QCOMPARE(h.tab->estado()._registros[0].numero, QStringLiteral("0001"));
        QVERIFY(!h.tab->estado()._cargando);
    }

    // A search that fails stops the indicator and says so; the list shown stays.
    void busquedaFallida() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"),
               a(kHoy, QStringLiteral("08:00")));
        Historial h;
        QVERIFY(h.abrir());
        ClienteCaido caido;
        Nube::usarCliente(&caido);
        // Checks only that the search ended; that it failed shows in the notice and in the list
        // being left as it was.
        QVERIFY(h.buscar());
        // The failing client is declared after Historial and so destroyed before it; the store's
        // own client has to be back in use by then.
        Nube::usarCliente(entorno.cliente.get());
        QVERIFY(!h.tab->estado()._cargando);
        QCOMPARE(h.tab->estado()._registros.size(), 1);
        // value(0) gives an empty text while no notice has been recorded, so the retry can poll
        // without reading past the end of the list.
        QTRY_COMPARE(h.avisos.textos.value(0), QStringLiteral("No se pudieron leer los marcajes"));
        QVERIFY(h.avisos.errores.value(0));
    }

    // The viewer: the profile photo beside the punch's, the punch's alone, or the text for
    // none; an unknown number shows no profile column.
    void verFoto_data() {
        QTest::addColumn<bool>("perfil");
        QTest::addColumn<bool>("deMarcaje");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<QStringList>("vistas");
        QTest::addColumn<QString>("sinFoto");
        // Each row names the photo views that must exist and the text shown in place of a missing
        // photo, empty for none. The text depends on what else is visible: "Sin foto" beside a
        // profile photo, the full sentence when there is nothing to show.
        QTest::newRow("perfil y marcaje")
            << true << true << "0001" << QStringList{"fotoPerfil", "fotoMarcaje"} << "";
        QTest::newRow("perfil sin marcaje")
            << true << false << "0001" << QStringList{"fotoPerfil"} << "Sin foto";
        QTest::newRow("solo marcaje")
            << false << true << "0001" << QStringList{"fotoMarcaje"} << "";
        QTest::newRow("ninguna") << false << false << "0001" << QStringList{}
                                 << "Este marcaje no tiene foto";
        // Both photos are stored, but no employee has the number 0999, so the profile photo cannot
        // be reached from the punch.
        QTest::newRow("numero desconocido")
            << true << true << "0999" << QStringList{"fotoMarcaje"} << "";
    }
    void verFoto() {
        QFETCH(bool, perfil);
        QFETCH(bool, deMarcaje);
        QFETCH(QString, numero);
        QFETCH(QStringList, vistas);
        QFETCH(QString, sinFoto);
        AlmacenPrueba entorno;
        // The photos are saved under the very ids that the employee and the punch refer to below;
        // a photo a row leaves out also leaves its reference empty.
        if (perfil) esperar(Nube::guardarFoto(QStringLiteral("perfil_0001"), fotoBase64(Qt::blue)));
        if (deMarcaje) esperar(Nube::guardarFoto(QStringLiteral("m1"), fotoBase64(Qt::red)));
        guardar(conFoto(QStringLiteral("0001"), QStringLiteral("Ana"),
                        perfil ? QStringLiteral("perfil_0001") : QString()));
        marcarCompleto(numero, QStringLiteral("Ana"), kHoy, QStringLiteral("entrada"),
                       a(kHoy, QStringLiteral("08:00")),
                       deMarcaje ? QStringLiteral("m1") : QString());
        Historial h;
        QVERIFY(h.abrir());
        h.tab->_verFoto(h.tab->estado()._registros.value(0));
        QTRY_VERIFY(h.dialogo("fotoDialog"));
        Dialogo* d = h.dialogo("fotoDialog");
        QCOMPARE(d->titulo()->text(), QStringLiteral("Ana · Entrada"));
        if (vistas.size() == 2) h.captura("foto");
        // Goes through both names whatever the row expects, so a view that should not be there
        // fails as surely as a missing one.
        for (const char* n : {"fotoPerfil", "fotoMarcaje"}) {
            auto* vista = d->findChild<QLabel*>(QString::fromLatin1(n));
            QCOMPARE(vista != nullptr, vistas.contains(QString::fromLatin1(n)));
            // A pixmap that is not null proves that the stored Base64 was read and decoded, not
            // just that a label was created.
            if (vista) QVERIFY(!vista->pixmap().isNull());
        }
        auto* texto = d->findChild<QLabel*>(QStringLiteral("sinFotoLabel"));
        // A missing label counts as an empty text, which is how the rows say that none is
        // expected.
        QCOMPARE(texto ? texto->text() : QString(), sinFoto);
    }

    // The correction keeps the old calendar date and changes exactly fechaHora and corregido;
    // its audit entry names the old and the new time, the trimmed reason and who made it.
    void corregirHora() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        // The exit of the 7th's night shift, at 02:10 on the 8th.
        const QString id =
            marcarCompleto(QStringLiteral("0001"), QStringLiteral("Ana"),
                           QStringLiteral("2024-05-07"), QStringLiteral("salida"),
                           a(kHoy, QStringLiteral("02:10")), QString(), false, false, false, 7);
        // The whole document as stored before the change, for the comparison field by field
        // further down.
        const Map antes = leerDoc(Nube::col(QStringLiteral("registros")) + "/" + id).data;
        Historial h;
        QVERIFY(h.abrir());
        QSignalSpy hecho(h.tab, &TabHistorial::cambioTerminado);
        // A correction goes through two dialogs, time and then reason, and writes only after the
        // second. The helpers must be called in that order.
        h.tab->_corregirHora(h.tab->estado()._registros.value(0));
        QTRY_VERIFY(h.dialogo("horaDialog"));
        h.captura("hora");
        QVERIFY(h.hora(3, 45));
        QTRY_VERIFY(h.dialogo("motivoDialog"));
        h.captura("motivo");
        // A reason of spaces is refused: the dialog stays.
        QVERIFY(h.motivo(QStringLiteral("   ")));
        // Checked right after the press: motivo() has returned true, so only the dialog still
        // being open shows the refusal.
        QVERIFY(h.dialogo("motivoDialog"));
        QVERIFY(h.motivo(QStringLiteral("  olvido la salida ")));
        QVERIFY(hecho.wait(5000));

        const Map despues = leerDoc(Nube::col(QStringLiteral("registros")) + "/" + id).data;
        // No field may be added or lost. The loop then compares the values, so fecha stays
        // 2024-05-07 and tardeMin stays 7 even though the time moved.
        QCOMPARE(despues.keys(), antes.keys());
        for (const QString& k : antes.keys()) {
            if (k == QLatin1String("fechaHora") || k == QLatin1String("corregido")) continue;
            QCOMPARE(despues.value(k), antes.value(k));
        }
        QCOMPARE(despues.value(QStringLiteral("corregido")), Value(true));
        // 03:45 is set on the 8th, the calendar date of the old 02:10, and not on the workday in
        // fecha. Taking the 7th would move the exit almost a whole day back.
        QCOMPARE(despues.value(QStringLiteral("fechaHora")),
                 Value(docstore::Timestamp{a(kHoy, QStringLiteral("03:45")).toMSecsSinceEpoch() *
                                           1000}));
        const auto entradas = cambios(entorno);
        QCOMPARE(entradas.size(), 1);
        const Map c = entradas[0].data;
        QCOMPARE(c.value(QStringLiteral("registroId")), Value(id));
        QCOMPARE(c.value(QStringLiteral("empleado")), Value(QStringLiteral("0001 Ana")));
        QCOMPARE(c.value(QStringLiteral("campo")), Value(QStringLiteral("hora salida")));
        QCOMPARE(c.value(QStringLiteral("antes")), Value(QStringLiteral("02:10 AM")));
        QCOMPARE(c.value(QStringLiteral("despues")), Value(QStringLiteral("03:45 AM")));
        QCOMPARE(c.value(QStringLiteral("motivo")), Value(QStringLiteral("olvido la salida")));
        QCOMPARE(c.value(QStringLiteral("hechoPor")), Value(QStringLiteral("marta")));
        // Only the type is checked here, not the moment the entry carries.
        QCOMPARE(c.value(QStringLiteral("fechaHora")).type(), Value::Type::Timestamp);
        // The list shows the change at once.
        QTRY_COMPARE(
            h.lineas().value(0),
            QStringLiteral("Ana · Salida | 2024-05-07 03:45 AM · corregido · tarde 7 min"));
    }

    // A punch without time cannot be corrected; it can be deleted, with an empty `antes`. The
    // deletion keeps the photo document.
    void borrarSinHora() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        const QString id =
            marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"), std::nullopt);
        Historial h;
        QVERIFY(h.abrir());
        // A copy, so the same punch serves for both attempts whatever the tab does to its list
        // meanwhile.
        const Registro r = h.tab->estado()._registros.value(0);
        h.tab->_corregirHora(r);
        // Gives a dialog the time to appear before its absence is checked; without it the next
        // line would prove little.
        QTest::qWait(50);
        QVERIFY(!h.dialogo("horaDialog"));
        QSignalSpy hecho(h.tab, &TabHistorial::cambioTerminado);
        h.tab->_borrarRegistro(r);
        QVERIFY(h.motivo(QStringLiteral("duplicado")));
        QVERIFY(hecho.wait(5000));
        QVERIFY(!leerDoc(Nube::col(QStringLiteral("registros")) + "/" + id).exists);
        const auto entradas = cambios(entorno);
        QCOMPARE(entradas.size(), 1);
        QCOMPARE(entradas[0].data.value(QStringLiteral("campo")),
                 Value(QStringLiteral("eliminar entrada")));
        // An empty text, not a null value: the field is written even when there is no time to
        // record.
        QCOMPARE(entradas[0].data.value(QStringLiteral("antes")), Value(QString()));
        QCOMPARE(entradas[0].data.value(QStringLiteral("despues")), Value(QString()));
        QCOMPARE(entradas[0].data.value(QStringLiteral("registroId")), Value(id));
        // Retried, since the list may be refreshed after cambioTerminado has been sent.
        QTRY_VERIFY(h.tab->estado()._registros.isEmpty());
    }

    // The missing punch: with everyone listed, the picker first (which switches the filter even
    // when the dialog is then cancelled); the new document's fields in order; the chosen date
    // kept as the workday date, also for an exit after midnight.
    void agregarFaltante() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Luis")));
        Historial h;
        QVERIFY(h.abrir());
        h.tab->_agregarFaltante();
        QTRY_VERIFY(h.dialogo("elegirEmpleadoDialog"));
        // This picker has no entry for everyone, so Luis is option 1 here, while in the filter
        // selector he is option 2.
        QCOMPARE(h.boton("elegirEmpleadoDialog", "opcion1")->text(), QStringLiteral("0002 · Luis"));
        h.captura("elegirEmpleado");
        h.boton("elegirEmpleadoDialog", "opcion1")->click();
        QTRY_VERIFY(h.dialogo("faltanteDialog"));
        // The choice becomes the tab's filter as soon as it is made, before anything is added.
        QCOMPARE(h.tab->estado()._filtro, std::optional<QString>(QStringLiteral("0002")));
        // Cancelled: nothing written, the filter stays.
        h.boton("faltanteDialog", "cancelarButton")->click();
        QTRY_VERIFY(!h.dialogo("faltanteDialog"));
        QVERIFY(entorno.leerColeccion(QStringLiteral("registros")).isEmpty());
        QCOMPARE(h.tab->estado()._filtro, std::optional<QString>(QStringLiteral("0002")));

        // Again, now for the listed employee: an exit at 01:30 on the chosen date.
        h.tab->_agregarFaltante();
        // The filter already names Luis, so the picker is skipped and the dialog opens directly.
        QTRY_VERIFY(h.dialogo("faltanteDialog"));
        Dialogo* d = h.dialogo("faltanteDialog");
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("faltanteFechaLabel"))->text(), kHoy);
        // The button writes the hour without a leading zero, unlike the cards and the audit entry,
        // which show "01:30 AM".
        QCOMPARE(h.boton("faltanteDialog", "horaButton")->text(), QStringLiteral("6:00 AM"));
        h.captura("faltante");
        // Chooses the type without opening the menu: sets the value, then sends elegido by hand so
        // that whatever listens to the selector learns of it.
        d->findChild<Desplegable*>(QStringLiteral("tipoDesplegable"))
            ->fijarValor(QStringLiteral("salida"));
        emit d->findChild<Desplegable*>(QStringLiteral("tipoDesplegable"))
            ->elegido(QStringLiteral("salida"));
        h.boton("faltanteDialog", "horaButton")->click();
        QVERIFY(h.hora(1, 30));
        QTRY_COMPARE(h.boton("faltanteDialog", "horaButton")->text(), QStringLiteral("1:30 AM"));
        QSignalSpy hecho(h.tab, &TabHistorial::cambioTerminado);
        h.boton("faltanteDialog", "agregarButton")->click();
        // Without a reason the dialog stays and nothing is written.
        QTRY_VERIFY(h.dialogo("motivoDialog"));
        h.boton("motivoDialog", "cancelarButton")->click();
        QTRY_VERIFY(!h.dialogo("motivoDialog"));
        QVERIFY(h.dialogo("faltanteDialog"));
        QVERIFY(entorno.leerColeccion(QStringLiteral("registros")).isEmpty());
        // The dialog kept its type and time through the cancelled reason, so nothing is entered
        // again; the document checked below proves that they survived.
        h.boton("faltanteDialog", "agregarButton")->click();
        QVERIFY(h.motivo(QStringLiteral("no marco")));
        QVERIFY(hecho.wait(5000));
        QTRY_VERIFY(!h.dialogo("faltanteDialog"));

        const auto registros = entorno.leerColeccion(QStringLiteral("registros"));
        QCOMPARE(registros.size(), 1);
        const Map m = registros[0].data;
        // The order is compared as well as the names, so a new field has to be added at the right
        // place in this list.
        QCOMPARE(m.keys(), (QStringList{"numero", "nombre", "tipo", "fecha", "fechaHora", "lat",
                                        "lng", "precision", "gpsFalso", "sinFoto", "fotoId",
                                        "corregido", "tardeMin"}));
        QCOMPARE(m.value(QStringLiteral("numero")), Value(QStringLiteral("0002")));
        QCOMPARE(m.value(QStringLiteral("nombre")), Value(QStringLiteral("Luis")));
        QCOMPARE(m.value(QStringLiteral("tipo")), Value(QStringLiteral("salida")));
        // An exit at 01:30 could belong to the night shift of the 7th, but the date chosen in the
        // dialog is kept as it is, and the time falls on that same date.
        QCOMPARE(m.value(QStringLiteral("fecha")), Value(kHoy));
        QCOMPARE(m.value(QStringLiteral("fechaHora")),
                 Value(docstore::Timestamp{a(kHoy, QStringLiteral("01:30")).toMSecsSinceEpoch() *
                                           1000}));
        // The key is present, as the list of keys has shown, and its value is null: a punch added
        // by hand has no position.
        QVERIFY(m.value(QStringLiteral("lat")).isNull());
        QCOMPARE(m.value(QStringLiteral("sinFoto")), Value(true));
        QCOMPARE(m.value(QStringLiteral("corregido")), Value(true));
        QCOMPARE(m.value(QStringLiteral("tardeMin")), Value(qint64(0)));
        const auto entradas = cambios(entorno);
        QCOMPARE(entradas.size(), 1);
        // Ties the entry to the punch by the id the store holds, so an entry written with another
        // id would fail.
        QCOMPARE(entradas[0].data.value(QStringLiteral("registroId")), Value(registros[0].id));
        QCOMPARE(entradas[0].data.value(QStringLiteral("empleado")),
                 Value(QStringLiteral("0002 Luis")));
        QCOMPARE(entradas[0].data.value(QStringLiteral("campo")),
                 Value(QStringLiteral("agregar salida")));
        QCOMPARE(entradas[0].data.value(QStringLiteral("antes")), Value(QString()));
        QCOMPARE(entradas[0].data.value(QStringLiteral("despues")),
                 Value(QStringLiteral("01:30 AM")));
        QTRY_COMPARE(h.lineas(),
                     (QStringList{"Luis · Salida | 2024-05-08 01:30 AM · ⚠ sin foto · corregido"}));
    }

    // With no employees the picker offers nothing and can only be closed: nothing is written.
    void faltanteSinEmpleados() {
        AlmacenPrueba entorno;
        Historial h;
        QVERIFY(h.abrir());
        h.tab->_agregarFaltante();
        QTRY_VERIFY(h.dialogo("elegirEmpleadoDialog"));
        // The first option would be opcion0, so its absence means that the list of choices is
        // empty.
        QVERIFY(!h.boton("elegirEmpleadoDialog", "opcion0"));
        QTest::keyClick(h.dialogo("elegirEmpleadoDialog"), Qt::Key_Escape);
        QTRY_VERIFY(!h.dialogo("elegirEmpleadoDialog"));
        QVERIFY(!h.dialogo("faltanteDialog"));
        // Closing without a choice leaves the filter unset, so the list still covers everyone.
        QVERIFY(!h.tab->estado()._filtro);
    }

    // A change that cannot be written leaves nothing of itself: no corrected time without its
    // entry, no entry for a punch that stays, no added punch without its entry. The
    // administrator is told, and the missing-punch dialog stays open.
    void cambioQueFalla_data() {
        QTest::addColumn<QString>("cambio");
        // The row's value selects the branch in the test below; the three take different dialogs
        // but meet at the reason.
        QTest::newRow("hora") << "hora";
        QTest::newRow("borrar") << "borrar";
        QTest::newRow("faltante") << "faltante";
    }
    void cambioQueFalla() {
        QFETCH(QString, cambio);
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        const QString id =
            marcarCompleto(QStringLiteral("0001"), QStringLiteral("Ana"), kHoy,
                           QStringLiteral("entrada"), a(kHoy, QStringLiteral("08:00")));
        // Read before the change, to compare both the number of punches and the content of the one
        // there is.
        const auto antes = entorno.leerColeccion(QStringLiteral("registros"));
        Historial h;
        QVERIFY(h.abrir());
        SinEscritura falla(*entorno.cliente);
        // Swapped in after the tab has loaded its list, so the failure can only strike the change
        // itself.
        Nube::usarCliente(&falla);
        QSignalSpy hecho(h.tab, &TabHistorial::cambioTerminado);
        const Registro r = h.tab->estado()._registros.value(0);
        if (cambio == QLatin1String("hora")) {
            h.tab->_corregirHora(r);
            QVERIFY(h.hora(9, 0));
        } else if (cambio == QLatin1String("borrar")) {
            // A deletion asks for no time: the reason dialog is its first step.
            h.tab->_borrarRegistro(r);
        } else {
            h.tab->estado();
            h.tab->_agregarFaltante();
            QTRY_VERIFY(h.dialogo("elegirEmpleadoDialog"));
            h.boton("elegirEmpleadoDialog", "opcion0")->click();
            QTRY_VERIFY(h.dialogo("faltanteDialog"));
            // Accepts the dialog's initial type and time; what would be added does not matter,
            // since the write fails.
            h.boton("faltanteDialog", "agregarButton")->click();
        }
        QVERIFY(h.motivo(QStringLiteral("prueba")));
        // The signal also comes when the change fails, so it marks the end of the attempt and not
        // its success.
        QVERIFY(hecho.wait(5000));
        // Puts the store's own client back before the checks and before the failing one, declared
        // after Historial, is destroyed.
        Nube::usarCliente(entorno.cliente.get());
        QCOMPARE(entorno.leerColeccion(QStringLiteral("registros")).size(), antes.size());
        QCOMPARE(entorno.leerColeccion(QStringLiteral("registros"))[0].data, antes[0].data);
        QVERIFY(cambios(entorno).isEmpty());
        QVERIFY(h.avisos.textos.contains(
            QStringLiteral("No se pudo guardar el cambio: no se escribio nada")));
        // For the missing punch the dialog must still be open, so the administrator can try again
        // without re-entering the data; for the other two it must not exist at all.
        QCOMPARE(h.dialogo("faltanteDialog") != nullptr, cambio == QLatin1String("faltante"));
        Q_UNUSED(id);
    }

    // The card's menu, from the keyboard: Enter on the focused card opens it; its three choices.
    void menuDeLaTarjeta() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        marcar(QStringLiteral("0001"), kHoy, QStringLiteral("entrada"),
               a(kHoy, QStringLiteral("08:00")));
        Historial h;
        QVERIFY(h.abrir());
        QListView* lista = h.tab->lista();
        // The key press needs both the focus and a current index: the menu opens for the current
        // card, and here none has been picked with the mouse.
        lista->setFocus();
        lista->setCurrentIndex(lista->model()->index(0, 0));
        QTest::keyClick(lista, Qt::Key_Return);
        QTRY_VERIFY(h.dialogo("menuDialog"));
        QCOMPARE(h.boton("menuDialog", "opcion0")->text(), QStringLiteral("Ver foto"));
        QCOMPARE(h.boton("menuDialog", "opcion1")->text(), QStringLiteral("Corregir hora"));
        QCOMPARE(h.boton("menuDialog", "opcion2")->text(), QStringLiteral("Eliminar"));
        h.captura("menu");
        // Choosing Eliminar does not delete yet: it leads to the reason dialog, and the test stops
        // there without confirming.
        h.boton("menuDialog", "opcion2")->click();
        QTRY_VERIFY(h.dialogo("motivoDialog"));
        QCOMPARE(h.dialogo("motivoDialog")->titulo()->text(), QStringLiteral("Eliminar marcaje"));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this .cpp and
// not in a header; without it the class's meta-object code would be missing at link time.
VELKARO_TEST_MAIN(TstHistorial)
#include "tst_historial.moc"
