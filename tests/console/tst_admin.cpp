// The console shell: its tabs, its app bar, logout, and the one-time offer of sample data.
#include <QThreadPool>
#include <QToolButton>

#include "claves.h"
#include "consola_prueba.h"
#include "instalacion.h"
#include "pantalla_admin.h"
#include "piezas.h"
#include "principal.h"
#include "reloj.h"
#include "tab_empleados.h"
#include "tab_config.h"
#include "tab_historial.h"
#include "tab_nomina.h"
#include "tab_panel_dia.h"

namespace {

// A usable sample PIN, in contrast to the values in sinPinUtil_data. The notices expected in
// cargar_data spell out the same digits, so the two have to change together.
const QString kPin = QStringLiteral("4821");

// The key is built from empresaIdActual at the moment of the call: under "acme" it is
// muestra_ofrecida_acme. AlmacenPrueba clears that variable when destroyed, so this is meaningful
// only while a fixture lives.
QString marcador() {
    return QStringLiteral("muestra_ofrecida_") + empresaIdActual;
}
// Opens the preferences afresh on each call, so it sees what the console stored meanwhile; a key
// that was never written reads as false.
bool marcadorPuesto() {
    return abrirPreferencias()->value(marcador(), false).toBool();
}

// Whether the offer that follows the first frame has ended.
bool ofertaTerminada(QSignalSpy& fin) {
    // QSignalSpy::wait only notices a signal that arrives after it is called, so one already
    // recorded has to be looked for first. The spy must exist before the signal is sent.
    return fin.count() > 0 || fin.wait(5000);
}

}  // namespace

// The tests share process-wide state: the signed-in administrator, the language, the preferences,
// the clock and the installation file. Qt Test calls init() before each test function and each
// data row, which resets all of these, so no test depends on the marker or the PIN file left by
// another. Each test then makes its own store and console.
class TstAdmin : public QObject {
    Q_OBJECT
    QTemporaryDir _carpeta;

private slots:
    void initTestCase() { HostAvisos::fijarDuracion(20); }
    // Rewrites velkaro.ini as well, so a row that deletes the file or saves a bad PIN does not
    // affect the next one. Tests that need another language or role change it after this and
    // before they build the console.
    void init() { prepararConsola(_carpeta, QStringLiteral("Admin"), kPin); }
    // Runs after a failed test too, when the QVERIFY that failed has already returned from the
    // test function and its locals are gone.
    void cleanup() {
        Reloj::liberar();
        adminActual.reset();
        QCoreApplication::processEvents();
    }

    // Five tabs in order, labelled in the current language; the day panel comes first.
    void tabsEnOrden_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<QStringList>("etiquetas");
        QTest::newRow("es") << true
                            << QStringList{"Hoy", "Empleados", "Historial", "Nomina", "Config"};
        QTest::newRow("en") << false
                            << QStringList{"Today", "Employees", "History", "Payroll", "Settings"};
    }
    void tabsEnOrden() {
        QFETCH(bool, es);
        QFETCH(QStringList, etiquetas);
        fijarIdioma(es);
        // The store is declared before the console in these tests, so the console is destroyed
        // first, while Nube still points at a live client.
        AlmacenPrueba entorno;
        // One registered employee is enough to keep the sample data question from opening over the
        // console.
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        Consola c;
        QVERIFY(c.abrir());
        auto* nav = c.admin->findChild<QWidget*>(QStringLiteral("navegacionAdmin"));
        QVERIFY(nav);
        const auto botones = nav->findChildren<QToolButton*>();
        QCOMPARE(botones.size(), 5);
        QStringList vistas;
        // Starting at -1 lets a first button at x = 0 pass. Positions are compared besides the
        // texts because the order of child objects alone does not prove the order on screen.
        int x = -1;
        for (auto* b : botones) {
            vistas.append(b->text());
            QVERIFY2(b->geometry().x() > x, "the tabs are laid out in order");
            x = b->geometry().x();
        }
        QCOMPARE(vistas, etiquetas);
        QCOMPARE(c.admin->tab(), 0);
        QVERIFY(qobject_cast<TabPanelDia*>(c.admin->tabActual()));
        QVERIFY(botones[0]->isChecked());
        // Starts at 1 because tab 0 is already shown. Checking each time that button 0 is off
        // shows that the selection moves instead of adding up.
        for (int i = 1; i < 5; ++i) {
            botones[i]->click();
            QCOMPARE(c.admin->tab(), i);
            QVERIFY(botones[i]->isChecked());
            QVERIFY(!botones[0]->isChecked());
            if (i == 2) {
                auto* historial = qobject_cast<TabHistorial*>(c.admin->tabActual());
                QVERIFY(historial);
                // Waits for the history's load to end before the next click, which would otherwise
                // discard the tab halfway through it.
                QTRY_VERIFY(!historial->estado()._cargando);
            } else if (i == 3) {
                auto* nomina = qobject_cast<TabNomina*>(c.admin->tabActual());
                QVERIFY(nomina);
                // Its reads end before the store closes with the test.
                QTRY_VERIFY(!nomina->estado().cargando);
            } else if (i == 1) {
                QVERIFY(qobject_cast<TabEmpleados*>(c.admin->tabActual()));
            } else {
                QVERIFY(qobject_cast<TabConfig*>(c.admin->tabActual()));
            }
        }
    }

    // A switch discards the tab shown, a computation in flight included; coming back starts
    // afresh; choosing the tab shown keeps it.
    void cambioDescartaLaPestana() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        Consola c;
        QVERIFY(c.abrir());
        // A QPointer turns null when its widget is destroyed, which makes the discarding visible
        // without touching a dangling pointer.
        QPointer<QWidget> panel = c.admin->tabActual();
        c.admin->elegirTab(0);
        QCOMPARE(c.admin->tabActual(), panel.data());

        c.admin->elegirTab(3);
        // No events are processed between the switch and this check, so the old tab has to be
        // destroyed inside elegirTab; a deferred deletion would fail here.
        QVERIFY(panel.isNull());
        auto* nomina = qobject_cast<TabNomina*>(c.admin->tabActual());
        QVERIFY(nomina);
        nomina->moverSemana(-1);
        // Confirms that a computation really is in flight; otherwise leaving the tab below would
        // prove nothing about stopping one.
        QVERIFY(nomina->estado().cargando);
        QPointer<QWidget> viejaNomina = nomina;
        // Leaving while the payroll reads: its computation stops with the tab.
        c.admin->elegirTab(0);
        QVERIFY(viejaNomina.isNull());
        auto* nuevo = qobject_cast<TabPanelDia*>(c.admin->tabActual());
        QVERIFY(nuevo);
        QTRY_COMPARE(nuevo->tarjetas().size(), 1);
        c.admin->elegirTab(3);
        auto* otra = qobject_cast<TabNomina*>(c.admin->tabActual());
        // The clock stands at Wednesday 2024-05-08, whose week starts on Monday 2024-05-06. The
        // discarded tab had moved one week back, to 2024-04-29, so this date shows that its week
        // was not carried over.
        QCOMPARE(otra->estado().inicio.date(), QDate(2024, 5, 6));
        QTRY_VERIFY(!otra->estado().cargando);
        QCOMPARE(otra->estado().filas.size(), 1);
    }

    // The small line, and help for the audience of the signed-in role.
    void barraDeApp_data() {
        // The language decides the first word of the line, while the role appears in it as stored.
        // Admin, Super Admin and RH get the human resources guide; a role outside those, such as
        // Invitado, gets the administrator guide.
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QString>("linea");
        QTest::addColumn<QString>("tituloAyuda");
        QTest::newRow("es admin") << true << "Admin"
                                  << "Velkaro · ana (Admin)"
                                  << "GUIA DE RECURSOS HUMANOS";
        QTest::newRow("en super") << false << "Super Admin"
                                  << "Attendance · ana (Super Admin)"
                                  << "HR GUIDE";
        QTest::newRow("en rh") << false << "RH"
                               << "Attendance · ana (RH)"
                               << "HR GUIDE";
        QTest::newRow("otro rol") << false << "Invitado"
                                  << "Attendance · ana (Invitado)"
                                  << "ADMIN GUIDE";
    }
    void barraDeApp() {
        QFETCH(bool, es);
        QFETCH(QString, rol);
        QFETCH(QString, linea);
        QFETCH(QString, tituloAyuda);
        fijarIdioma(es);
        // Changes only the role of the "ana" that init() signed in, before the console is built
        // and composes its line.
        adminActual->rol = rol;
        AlmacenPrueba entorno;
        entorno.escribir(QStringLiteral("config/general"), {{"empresa", "Acme Norte"}});
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        Consola c;
        QVERIFY(c.abrir());
        QCOMPARE(c.admin->findChild<QLabel*>(QStringLiteral("lineaAdmin"))->text(), linea);
        auto* nombre = c.admin->findChild<NombreEmpresa*>();
        QVERIFY(nombre);
        // The name comes from the store after the console is already on screen, so it is polled,
        // whereas the line above is compared at once.
        QTRY_COMPARE(nombre->texto(), QStringLiteral("Acme Norte"));

        c.admin->findChild<QPushButton*>(QStringLiteral("ayudaButton"))->click();
        Dialogo* ayuda = dialogoAbierto(c.app, QStringLiteral("ayudaDialog"));
        QVERIFY(ayuda);
        // Including the blank line after the title makes the match cover the whole title, not just
        // the beginning of a longer one.
        QVERIFY(ayuda->findChild<QLabel*>(QStringLiteral("ayudaTexto"))
                    ->text()
                    .startsWith(tituloAyuda + QStringLiteral("\n\n")));
        ayuda->cerrar();
        c.admin->findChild<QPushButton*>(QStringLiteral("creditosButton"))->click();
        QVERIFY(dialogoAbierto(c.app, QStringLiteral("creditosDialog")));
    }

    // Logout clears the signed-in user and replaces the console by a new login screen; the next
    // console starts on the day panel.
    void salir() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        Consola c;
        QVERIFY(c.abrir());
        c.admin->elegirTab(3);
        // Lets the payroll finish reading, so that this test covers logout alone; leaving during a
        // read is covered by cambioDescartaLaPestana.
        QTRY_VERIFY(!qobject_cast<TabNomina*>(c.admin->tabActual())->estado().cargando);
        QPointer<PantallaAdmin> vieja = c.admin;
        c.admin->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        QVERIFY(!adminActual);
        QVERIFY(qobject_cast<PantallaLogin*>(c.app.pantallaActual()));
        // A depth of 1 means that the login screen took the console's place and was not stacked on
        // top of it.
        QCOMPARE(c.app.profundidad(), 1);
        // Unlike a discarded tab, the old console may outlive the click that replaced it, since
        // its own button is still handling that click; hence the polling.
        QTRY_VERIFY(vieja.isNull());
        auto* otra = new PantallaAdmin;
        c.app.reemplazar(otra);
        // The previous console was left on tab 3, so a 0 here shows that the chosen tab is not
        // remembered between consoles.
        QCOMPARE(otra->tab(), 0);
        QVERIFY(qobject_cast<TabPanelDia*>(otra->tabActual()));
    }

    // A register that holds anyone gets no offer and leaves the marker unset; once it is empty
    // at a later opening, the offer comes.
    void registroConEmpleados() {
        AlmacenPrueba entorno;
        // The employee is inactive on purpose: anyone in the register, active or not, holds back
        // the offer.
        guardar(empleadoPrueba(QStringLiteral("0009"), QStringLiteral("Zoe"), false));
        {
            // The block destroys the first console before the second opens, while the store and
            // the preferences carry over, as between two openings of the application.
            Consola c;
            QVERIFY(c.abrir());
            QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
            QVERIFY(ofertaTerminada(fin));
            QVERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
            QVERIFY(!marcadorPuesto());
        }
        esperar(Nube::borrarEmpleado(QStringLiteral("0009")));
        Consola c;
        QVERIFY(c.abrir());
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        QVERIFY(marcadorPuesto());
    }

    // Without a usable sample PIN in the installation file the question is not asked and the
    // marker stays unset; once the file has a PIN, the offer comes.
    void sinPinUtil_data() {
        // The rows cover an empty PIN, one that is too short, one of four characters with a letter
        // among them, and a missing file. In the last row the pin column is not used.
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("sinArchivo");
        QTest::newRow("sin pin") << "" << false;
        QTest::newRow("tres cifras") << "482" << false;
        QTest::newRow("letras") << "48a1" << false;
        QTest::newRow("sin archivo") << "" << true;
    }
    void sinPinUtil() {
        QFETCH(QString, pin);
        QFETCH(bool, sinArchivo);
        const QString ruta = _carpeta.filePath(QStringLiteral("velkaro.ini"));
        if (sinArchivo) {
            QVERIFY(QFile::remove(ruta));
        } else {
            Instalacion inst;
            inst.pinMuestra = pin;
            QVERIFY(inst.guardar(ruta));
        }
        AlmacenPrueba entorno;
        {
            Consola c;
            QVERIFY(c.abrir());
            QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
            QVERIFY(ofertaTerminada(fin));
            QVERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
            QVERIFY(!marcadorPuesto());
        }
        // The file is saved while no console exists, so the next one has to read it anew. The
        // offer can still come because the refused attempt left the marker unset.
        Instalacion inst;
        inst.pinMuestra = kPin;
        QVERIFY(inst.guardar(ruta));
        Consola c;
        QVERIFY(c.abrir());
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
    }

    // Declining, or a tap outside, writes nothing; the offer does not come again for that
    // company, but another company on the machine gets its own.
    void sinCargar_data() {
        QTest::addColumn<QString>("como");
        QTest::newRow("empezar vacio") << "empezarVacio";
        QTest::newRow("toque fuera") << "fuera";
    }
    void sinCargar() {
        QFETCH(QString, como);
        AlmacenPrueba entorno;
        {
            Consola c;
            QVERIFY(c.abrir());
            QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
            QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
            Dialogo* d = dialogoAbierto(c.app, QStringLiteral("muestraDialog"));
            QCOMPARE(d->titulo()->text(), QStringLiteral("Datos de muestra"));
            QCOMPARE(d->findChild<QLabel*>(QStringLiteral("muestraTexto"))->text(),
                     QStringLiteral("¿Cargar datos de muestra ficticios para practicar?"));
            // The marker is already set while the question is open, before any answer. That is why
            // closing the console without answering also uses up the offer.
            QVERIFY(marcadorPuesto());
            // The click goes to the dialog widget itself, near its corner at (4, 4), and not to
            // one of its buttons; the dialog takes that as a tap outside.
            if (como == QLatin1String("fuera"))
                QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(4, 4));
            else
                d->findChild<QPushButton*>(QStringLiteral("empezarVacioButton"))->click();
            QVERIFY(ofertaTerminada(fin));
            QVERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
            QVERIFY(entorno.leerColeccion(QStringLiteral("empleados")).isEmpty());
            QVERIFY(c.avisos.textos.isEmpty());
        }
        {
            Consola c;
            QVERIFY(c.abrir());
            QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
            QVERIFY(ofertaTerminada(fin));
            QVERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        }
        // Changes the marker's key from muestra_ofrecida_acme to muestra_ofrecida_beta and the
        // paths to those of "beta", which has no employees in this store. The first company's
        // marker stays set.
        empresaIdActual = QStringLiteral("beta");
        Consola c;
        QVERIFY(c.abrir());
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
    }

    // Loading writes the three sample employees with the PIN's hash and names the PIN.
    void cargar_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("es") << true << "Datos de muestra cargados: 3 empleados, PIN 4821";
        QTest::newRow("en") << false << "Sample data loaded: 3 employees, PIN 4821";
    }
    void cargar() {
        QFETCH(bool, es);
        QFETCH(QString, aviso);
        fijarIdioma(es);
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir());
        QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        auto* cargar = dialogoAbierto(c.app, QStringLiteral("muestraDialog"))
                           ->findChild<QPushButton*>(QStringLiteral("cargarButton"));
        QCOMPARE(cargar->text(), es ? QStringLiteral("Cargar") : QStringLiteral("Load"));
        cargar->click();
        QVERIFY(ofertaTerminada(fin));
        // The notice is polled because it need not have been shown yet when the offer reports its
        // end. Comparing the whole list also rules out a second notice.
        QTRY_COMPARE(c.avisos.textos, QStringList{aviso});
        QCOMPARE(c.avisos.errores, QList<bool>{false});

        const auto docs = entorno.leerColeccion(QStringLiteral("empleados"));
        QCOMPARE(docs.size(), 3);
        const QStringList numeros{"0001", "0002", "0003"};
        const QStringList turnos{"1", "1", "2"};
        const QStringList cargos{"Operador", "Operadora", "Operador"};
        // Relies on the collection coming back in order of document id; the id check in the loop
        // fails if it does not.
        for (int i = 0; i < 3; ++i) {
            const Empleado e = Empleado::fromMap(docs[i].data);
            QCOMPARE(docs[i].id, numeros[i]);
            QCOMPARE(e.numero, numeros[i]);
            QCOMPARE(e.turno, turnos[i]);
            QCOMPARE(e.cargo, cargos[i]);
            QVERIFY(!e.nombre.isEmpty());
            QCOMPARE(e.dias, (QList<int>{1, 2, 3, 4, 5}));
            QVERIFY(e.activo);
            QVERIFY(e.fotoId.isEmpty() && e.entradaCustom.isEmpty() && e.salidaCustom.isEmpty());
            QVERIFY(e.historialTurnos.isEmpty());
            // The hiring date is the day of the fixed clock, not the real one.
            QCOMPARE(e.fechaIngreso, QStringLiteral("2024-05-08"));
            QVERIFY(e.pin.startsWith(QStringLiteral("$argon2id$")));
            // The stored text is an Argon2id hash, so the PIN is checked through claveCoincide
            // instead of being compared as text.
            QVERIFY(claveCoincide(e.pin, kPin));
        }
        // The day panel follows the register: the three show at once.
        auto* panel = qobject_cast<TabPanelDia*>(c.admin->tabActual());
        QTRY_COMPARE(panel->tarjetas().size(), 3);
    }

    // Every failure ends the offer without a notice; what was stored before it stays.
    void fallosSinAviso_data() {
        // The second column is the marker expected afterwards. A failed read ends the offer before
        // the question, so the marker stays unset; a failed write comes after the question, when
        // it is already set.
        QTest::addColumn<QString>("falla");
        QTest::addColumn<bool>("marcador");
        QTest::newRow("lectura") << "lectura" << false;
        QTest::newRow("escritura") << "escritura" << true;
    }
    void fallosSinAviso() {
        QFETCH(QString, falla);
        QFETCH(bool, marcador);
        AlmacenPrueba entorno;
        // Declared before the console so that it outlives it: the console may call this client
        // until it is destroyed.
        ClienteCaido caido;
        if (falla == QLatin1String("lectura")) Nube::usarCliente(&caido);
        Consola c;
        QVERIFY(c.abrir());
        QSignalSpy fin(c.admin, &PantallaAdmin::ofertaTerminada);
        if (falla != QLatin1String("lectura")) {
            QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
            // The client is swapped only once the question is open, so the earlier read has
            // succeeded and the failure falls on what follows the answer.
            if (falla == QLatin1String("escritura")) Nube::usarCliente(&caido);
            dialogoAbierto(c.app, QStringLiteral("muestraDialog"))
                ->findChild<QPushButton*>(QStringLiteral("cargarButton"))
                ->click();
        }
        QVERIFY(ofertaTerminada(fin));
        QCOMPARE(marcadorPuesto(), marcador);
        QVERIFY(c.avisos.textos.isEmpty());
        // Puts the real client back before reading; through the unreachable one, leerColeccion
        // would throw instead of showing that the register is empty.
        Nube::usarCliente(entorno.cliente.get());
        QVERIFY(entorno.leerColeccion(QStringLiteral("empleados")).isEmpty());
    }

    // A console closed while the offer waits, on the question or once "load" was chosen: the
    // offer stops at its next check; nothing is written and no notice shows.
    void cerradaDuranteLaOferta_data() {
        QTest::addColumn<bool>("trasCargar");
        QTest::newRow("pregunta abierta") << false;
        QTest::newRow("tras cargar") << true;
    }
    void cerradaDuranteLaOferta() {
        QFETCH(bool, trasCargar);
        AlmacenPrueba entorno;
        Consola c;
        QVERIFY(c.abrir());
        QTRY_VERIFY(dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        // Without this wait the logout could come before the offer had taken the answer, and the
        // row would test the same case as the open question.
        if (trasCargar) {
            dialogoAbierto(c.app, QStringLiteral("muestraDialog"))
                ->findChild<QPushButton*>(QStringLiteral("cargarButton"))
                ->click();
            // The offer takes the answer and starts on the PINs' hashes.
            QTRY_VERIFY(QThreadPool::globalInstance()->activeThreadCount() > 0);
        }
        // click() activates the button directly, so it works even with the dialog open over the
        // console.
        c.admin->findChild<QPushButton*>(QStringLiteral("salirButton"))->click();
        QVERIFY(!dialogoAbierto(c.app, QStringLiteral("muestraDialog")));
        // The PINs' hashes done, and the offer resumed after them.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        // waitForDone blocks this thread without running its event loop, so an offer waiting for
        // the hashes cannot resume until events are processed here. Without this pause the checks
        // below would pass simply because nothing had run yet.
        QTest::qWait(50);
        QVERIFY(entorno.leerColeccion(QStringLiteral("empleados")).isEmpty());
        QVERIFY(c.avisos.textos.isEmpty());
        // Holds in both rows, because the marker was set when the question was asked.
        QVERIFY(marcadorPuesto());
    }
};

// Prepares the environment before the application object is created, so the markers and the
// installation file of these tests stay in temporary folders. The moc file included below is
// needed because the Q_OBJECT class is defined in this source file.
VELKARO_TEST_MAIN(TstAdmin)
#include "tst_admin.moc"
