// The console from the keyboard: the sample-data offer's first focus and Enter, a visible focus
// on every Tab stop, notices clear of the tab bar, the smallest window, and every form control
// opened over the console (saved as PNG files when VELKARO_CAPTURAS names a folder).
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

#include "consola_prueba.h"
#include "controles.h"
#include "formulario.h"
#include "principal.h"
#include "tema.h"

namespace {


// Does nothing when VELKARO_CAPTURAS is unset or empty, so the tests call it freely. With nombre
// "minima" the file is consola-minima.png, and a repeated name replaces the earlier picture.
// QVERIFY returns only from this helper: a failed save marks the test as failed, but the caller
// runs on.
void guardarCaptura(QWidget& raiz, const QString& nombre) {
    const QString carpeta = qEnvironmentVariable("VELKARO_CAPTURAS");
    if (carpeta.isEmpty()) return;
    // mkpath also succeeds when the folder already exists, so every capture can repeat it. Its
    // result is not checked here; a folder that could not be made shows up as a failed save below.
    QDir().mkpath(carpeta);
    QVERIFY(raiz.grab().save(carpeta + QStringLiteral("/consola-") + nombre +
                             QStringLiteral(".png")));
}

// QCoro tasks start at once, so a plain call runs up to the first suspension and returns while the
// dialog waits. The test then drives the dialog from outside, and the picked date is dropped.
QCoro::Task<> abrirFecha(QWidget* desde) {
    QCoro::Task<std::optional<QDate>> t =
        elegirFecha(desde, QDate(2024, 5, 8), QDate(1990, 1, 1), QDate(2024, 5, 8));
    co_await t;
}
QCoro::Task<> abrirHora(QWidget* desde) {
    QCoro::Task<std::optional<QTime>> t = elegirHora(desde, QTime(8, 0));
    co_await t;
}
QCoro::Task<> abrirLista(QWidget* desde) {
    QCoro::Task<std::optional<QVariant>> t =
        elegirDeLista(desde, QStringLiteral("listaDialog"), QStringLiteral("Elige un empleado"),
                      {{QStringLiteral("0001 · Ana Lopez"), QStringLiteral("0001")},
                       {QStringLiteral("0002 · Bruno Diaz"), QStringLiteral("0002")},
                       {QStringLiteral("0003 · Carla Ruiz"), QStringLiteral("0003")}});
    co_await t;
}

}  // namespace

// Qt Test runs init and cleanup around each test function, and around each data row, so the two
// Enter rows get a fresh setup each. Only _carpeta lives across them, for as long as the test
// object.
class TstTeclado : public QObject {
    Q_OBJECT
    QTemporaryDir _carpeta;

private slots:
    // Runs once, before the first test. The notice test still measures the notice after a resize
    // and further waits, so a notice must outlast those steps.
    void initTestCase() { HostAvisos::fijarDuracion(60000); }
    void init() { prepararConsola(_carpeta, QStringLiteral("Super Admin"), QStringLiteral("4821")); }
    // Runs after a failed test too, so the clock and the current admin, which outlive a test's
    // locals, do not leak into the next one.
    void cleanup() {
        Reloj::liberar();
        adminActual.reset();
        QCoreApplication::processEvents();
    }

    // The offer opens with the focus on "Cargar", and Enter (or keypad Enter) loads.
    void ofertaDeMuestraConEnter_data() {
        // The column name and type must match the QFETCH in the test, hence the casts of the keys
        // to int.
        QTest::addColumn<int>("tecla");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void ofertaDeMuestraConEnter() {
        QFETCH(int, tecla);
        // Declared before the console and so destroyed after it: the store outlives the window
        // that uses it. The other tests keep the same order.
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir());
        Dialogo* d = nullptr;
        // The inner parentheses hold an assignment: the macro repeats the lookup until it gives a
        // non-null pointer, which stays in d.
        QTRY_VERIFY((d = dialogoAbierto(c.app, QStringLiteral("muestraDialog"))));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cargarButton"));
        QCOMPARE(d->principal()->objectName(), QStringLiteral("cargarButton"));
        // Set up before the key press, so a signal emitted during the press itself is counted.
        QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(tecla),
                        tecla == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // wait() sees only signals that arrive after it is called, so the count is tested first;
        // otherwise a load that ended within the key press would time out.
        QVERIFY(fin.count() > 0 || fin.wait(10000));
        QCOMPARE(entorno.leerColeccion(QStringLiteral("empleados")).size(), 3);
    }

    // Tab reaches only controls that show it: each stop looks different with the focus.
    void cadaParadaDeTabSeVe() {
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir());
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        // The offer has to go first, so that the Tab walk covers the console and not the dialog.
        dialogoAbierto(c.app, QStringLiteral("muestraDialog"))->cerrar();
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        int paradas = 0;
        const QStringList sinFoco = paradasSinFocoVisible(
            c.admin->findChild<QPushButton*>(QStringLiteral("ayudaButton")), 40, &paradas);
        // Guards the next check: a walk that stopped after 3 places could return an empty list and
        // pass without proving much.
        QVERIFY2(paradas >= 8, qPrintable(QString::number(paradas)));
        QVERIFY2(sinFoco.isEmpty(), qPrintable(sinFoco.join(QStringLiteral(", "))));
    }

    // A notice stands above the tab bar, never over its labels.
    void avisoSobreLasPestanas() {
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir());
        aviso(c.admin, QStringLiteral("Guardado"));
        QTRY_VERIFY(c.app.avisos()->isVisible());
        auto* nav = c.admin->findChild<QWidget*>(QStringLiteral("navegacionAdmin"));
        // The bar's top is mapped into the window's coordinates, since its own position is
        // relative to its parent.
        const int arribaNav = nav->mapTo(&c.app, QPoint(0, 0)).y();
        // QRect::bottom() is the last row inside the rectangle. A notice at y 500 with height 40
        // ends at 539, so a bar starting at 540 passes and one at 539 fails.
        QVERIFY2(c.app.avisos()->geometry().bottom() < arribaNav,
                 qPrintable(QStringLiteral("%1 / %2").arg(c.app.avisos()->geometry().bottom()).arg(arribaNav)));
        // Still so after the window shrinks.
        c.app.resize(kAnchoMinimo, kAltoMinimo);
        QTRY_COMPARE(c.app.size(), QSize(kAnchoMinimo, kAltoMinimo));
        // The bar's top is mapped again on each try, because arribaNav still holds the position
        // from before the shrink.
        QTRY_VERIFY(c.app.avisos()->geometry().bottom() < nav->mapTo(&c.app, QPoint(0, 0)).y());
    }

    // The window cannot be made smaller than the size at which the tabs still read.
    void tamanoMinimo() {
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir(QSize(200, 150)));
        QCOMPARE(c.app.minimumSize(), QSize(kAnchoMinimo, kAltoMinimo));
        // Qt clamps a resize to the minimum size, so asking for 200 by 150 must leave the window
        // at the minimum or above.
        c.app.resize(200, 150);
        QCoreApplication::processEvents();
        QVERIFY(c.app.width() >= kAnchoMinimo && c.app.height() >= kAltoMinimo);
        for (auto* b : c.admin->findChildren<QToolButton*>()) {
            if (b->property("rol").toString() != QLatin1String("pestana")) continue;
            // Measured with the button's own font. A label 60 pixels wide needs a button of at
            // least 68.
            const int texto = b->fontMetrics().horizontalAdvance(b->text());
            QVERIFY2(b->width() >= texto + 8, qPrintable(b->text()));
        }
        guardarCaptura(c.app, QStringLiteral("minima"));
        navegarA(c.admin, new PantallaLogin);
        QTRY_VERIFY(loginListo(c.app));
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        guardarCaptura(c.app, QStringLiteral("login-minima"));
    }

    // Every control over the console, as a person sees it.
    void controlesSobreLaConsola() {
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir());
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        guardarCaptura(c.app, QStringLiteral("oferta"));
        dialogoAbierto(c.app, QStringLiteral("muestraDialog"))->cerrar();
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));

        // A form as the editors build it, in a dialog.
        auto* d = new Dialogo(c.admin, QStringLiteral("formularioDialog"),
                              QStringLiteral("Editar empleado"));
        d->fijarAncho(520);
        auto* foto = new FotoCircular(QStringLiteral("foto"), 44);
        d->cuerpo()->addWidget(foto, 0, Qt::AlignHCenter);
        auto* nombre = new CampoTexto(QStringLiteral("nombre"), QStringLiteral("Nombre completo"));
        nombre->fijarTexto(QStringLiteral("Ana Lopez"));
        d->cuerpo()->addWidget(nombre);
        auto* pin = new CampoTexto(QStringLiteral("pin"), QStringLiteral("PIN"),
                                   CampoTexto::Clase::Numero);
        pin->fijarPista(QStringLiteral("Vacio = sin cambio"));
        d->cuerpo()->addWidget(pin);
        auto* turno = new Desplegable(QStringLiteral("turno"), QStringLiteral("Turno"));
        turno->agregarOpcion(QStringLiteral("Turno 1 (06:00-14:30)"), QStringLiteral("1"));
        turno->agregarOpcion(QStringLiteral("Turno 2 (14:00-22:30)"), QStringLiteral("2"));
        // Selects by the stored value "1", not by the visible text.
        turno->fijarValor(QStringLiteral("1"));
        d->cuerpo()->addWidget(turno);
        auto* dias = new ChipsDias(QStringLiteral("dias"));
        dias->fijarDias({1, 2, 3, 4, 5});
        d->cuerpo()->addWidget(dias);
        auto* activo = new Interruptor(QStringLiteral("activo"), QStringLiteral("Activo"),
                                       QStringLiteral("Quien venga cobra el dia completo aunque "
                                                      "salga temprano"));
        activo->setChecked(true);
        d->cuerpo()->addWidget(activo);
        auto* fila = new QHBoxLayout;
        auto* menu = new BotonMenu(QStringLiteral("menu"), QStringLiteral("Opciones"));
        menu->agregarOpcion(QStringLiteral("Ver foto"), QStringLiteral("foto"));
        menu->agregarOpcion(QStringLiteral("Corregir hora"), QStringLiteral("hora"));
        menu->agregarOpcion(QStringLiteral("Eliminar"), QStringLiteral("borrar"));
        fila->addWidget(menu);
        fila->addWidget(botonBorrar(QStringLiteral("borrar"), QStringLiteral("Eliminar")));
        fila->addWidget(botonDeIcono(QStringLiteral("editar"), icono(Icono::Editar, tema::navy),
                                     QStringLiteral("Editar"), false));
        for (Icono i : {Icono::Cartera, Icono::AgregarPersona, Icono::Celebracion, Icono::Botiquin,
                        Icono::Sombrilla, Icono::CalendarioOcupado})
            fila->addWidget(botonDeIcono(QString(), icono(i, tema::navy), QString(), false));
        fila->addStretch();
        d->cuerpo()->addLayout(fila);
        d->agregarBoton(QStringLiteral("Cancelar"), QStringLiteral("cancelarButton"), "planoClaro");
        d->agregarBoton(QStringLiteral("Guardar"), QStringLiteral("guardarButton"), "relleno");
        // Goes into the parent of the navigation bar, not into the form, so the captures show it
        // as part of the console behind the dialog.
        colocarFlotante(botonFlotante(QStringLiteral("agregar"), QStringLiteral("Agregar")),
                        c.admin->findChild<QWidget*>(QStringLiteral("navegacionAdmin"))->parentWidget());
        d->abrir();
        // The photo was added first, yet the focus must land on the inner field of the name
        // control.
        QCOMPARE(QApplication::focusWidget(), nombre->campo());
        guardarCaptura(c.app, QStringLiteral("formulario"));
        // The Tab reason makes this count as keyboard focus, which styles may draw differently
        // from a click.
        activo->setFocus(Qt::TabFocusReason);
        guardarCaptura(c.app, QStringLiteral("formulario-foco-interruptor"));
        turno->boton()->click();
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("menuDialog")));
        guardarCaptura(c.app, QStringLiteral("desplegable"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("menuDialog")));
        // Escape must close only the topmost dialog; the form under it stays open for the next
        // controls.
        QVERIFY(d->abierto());

        // The returned task is not awaited: waiting here would block the lines that operate the
        // dialog.
        abrirFecha(d);
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("fechaDialog")));
        guardarCaptura(c.app, QStringLiteral("fecha"));
        c.app.findChild<QPushButton*>(QStringLiteral("mesAnioButton"))->click();
        guardarCaptura(c.app, QStringLiteral("fecha-anios"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The focus widget is looked up afresh, as the first Escape may have moved it. Both
        // presses must be used up by the date dialog, since the form has to be still open
        // afterwards.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("fechaDialog")));
        QVERIFY(d->abierto());

        abrirHora(d);
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("horaDialog")));
        guardarCaptura(c.app, QStringLiteral("hora"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("horaDialog")));

        // Same pattern as the date and the time: start without awaiting, wait for the dialog by
        // name, capture it, then dismiss it with Escape.
        abrirLista(d);
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("listaDialog")));
        guardarCaptura(c.app, QStringLiteral("lista"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!dialogoAbierto(c.app, QStringLiteral("listaDialog")));

    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below for its
// meta-object code to be built.
VELKARO_TEST_MAIN(TstTeclado)
#include "tst_teclado.moc"
