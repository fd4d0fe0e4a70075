// The payroll tab: its week, its rows as the payroll computes them, loading and failure, the
// CSV dialog and the printed summary.
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPlainTextEdit>

#include "consola_prueba.h"
#include "controles.h"
#include "engine/channels.h"
#include "engine/messenger.h"
#include "impresion.h"
#include "nomina_salida.h"
#include "plugins/names.h"
#include "principal.h"
#include "reloj.h"
#include "tab_nomina.h"

namespace {

// A Monday, 2024-05-06. Dates in the test week are offsets from it, so fecha(0) is Monday and
// fecha(6) is Sunday 2024-05-12.
const QDate kLunes(2024, 5, 6);

QString fecha(int dia) {
    return fechaStr(kLunes.addDays(dia));
}

// The week of 2024-05-06: Ana works Monday to Thursday, two of them paid special days, and has
// paid vacation on Friday; Beto never clocks in.
void semanaDePrueba() {
    Empleado ana = empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana"));
    guardar(ana);
    guardar(empleadoPrueba(QStringLiteral("0002"), QStringLiteral("Beto")));
    const QString n = QStringLiteral("0001");
    // The 3 late minutes are handed in with the punch rather than worked out from 08:00, and they
    // give Ana her one late arrival. Monday comes to 8.25 h: 08:00 to 16:45 is 8.75 h, less the
    // half hour of lunch.
    marcar(n, fecha(0), "entrada", a(fecha(0), "08:00"), 3);
    marcar(n, fecha(0), "loncheSalida", a(fecha(0), "12:00"));
    marcar(n, fecha(0), "loncheRegreso", a(fecha(0), "12:30"));
    marcar(n, fecha(0), "salida", a(fecha(0), "16:45"));
    // No lunch punches, so nothing is taken off: 06:00 to 19:30 is 13.50 h, long enough to bring
    // in both overtime and double time.
    marcar(n, fecha(1), "entrada", a(fecha(1), "06:00"));
    marcar(n, fecha(1), "salida", a(fecha(1), "19:30"));
    // Only 3 h are punched on each of these days, yet the rows show 8.00, because the special day
    // is paid in full. A result of 3.00 would mean that the special day was not applied.
    for (int d : {2, 3}) {
        marcar(n, fecha(d), "entrada", a(fecha(d), "08:00"));
        marcar(n, fecha(d), "salida", a(fecha(d), "11:00"));
        DiaEspecial e;
        e.fecha = fecha(d);
        e.nombre = QStringLiteral("Fiesta");
        e.pagoCompleto = true;
        e.cierraPlanta = false;
        esperar(Nube::guardarEspecial(e));
    }
    Permiso p;
    p.numero = n;
    p.nombre = ana.nombre;
    p.tipo = QStringLiteral("vacaciones");
    p.desde = p.hasta = fecha(4);
    // Vacation hours are kept per date. These 4.5 h appear as a separate part of Ana's row and
    // stay out of Friday's hours and of her total.
    p.horasPorFecha.insert(fecha(4), 4.5);
    p.pagado = true;
    esperar(Nube::guardarPermiso(p));
}

// Runs the event loop until the tab stops loading, and gives false after 5 seconds. A failed
// computation leaves the flag set, so it ends here as a timeout.
bool cargada(TabNomina& t) {
    return QTest::qWaitFor([&] { return !t.estado().cargando; }, 5000);
}

// Gathers the texts of all labels that share an object name, at any depth, one entry per card.
// With no such label the list is empty, so a comparison also checks how many cards there are.
QStringList textos(const QWidget& w, const QString& nombre) {
    QStringList r;
    for (auto* l : w.findChildren<QLabel*>(nombre)) r.append(l->text());
    return r;
}

// Looks the button up by object name, which does not change with the language. An unknown name
// gives null, and the tests use the result directly, so the names here must match those the tab
// sets.
QPushButton* boton(const QWidget& w, const char* nombre) {
    return w.findChild<QPushButton*>(QString::fromLatin1(nombre));
}

// The printing plug-in's side of the channel: records each job and answers as told.
struct Impresora {
    // The handler below captures this object and the printing code holds a pointer to this
    // messenger, so an Impresora has to stay in place while jobs can still arrive.
    engine::LocalMessenger mensajero;
    QString respuesta = QStringLiteral("impreso");
    QStringList trabajos;
    QList<QByteArray> pdfs;
    Impresora() {
        engine::MethodChannel(mensajero, plugins::kPrintingChannel)
            .setMethodCallHandler([this](const engine::MethodCall& c, engine::MethodResult r) {
                // Job and bytes are recorded before the answer is chosen, so a failing or
                // cancelled print still leaves its entry in both lists, at the same index.
                trabajos.append(c.method + QLatin1Char(':') + c.arguments.value("name").toString());
                pdfs.append(c.arguments.value("pdf").toBytes());
                // Three outcomes: "falla" answers with an error, "impreso" with true, and any
                // other text, such as "cancelado", with false.
                if (respuesta == QLatin1String("falla"))
                    r.error(QStringLiteral("print-failed"), QStringLiteral("no printer"));
                else
                    r.success(respuesta == QLatin1String("impreso"));
            });
        usarMensajeroImpresion(&mensajero);
    }
    // Takes the messenger out of use before it is destroyed, so later tests do not print through a
    // dangling pointer.
    ~Impresora() { usarMensajeroImpresion(nullptr); }
};

// The tab as the console shows it, with the week of semanaDePrueba loaded.
struct NominaEnPantalla {
    // Declared before avisos, which is built from it; the reverse order of destruction lets the
    // listener go first.
    VelkaroApp app;
    AvisosVistos avisos{app};
    TabNomina* tab = nullptr;
    // Waits for the screen and then the login before putting the tab in place, and gives false if
    // any step does not finish. The tab loads on its own once built, so the store must already
    // hold its data and the language must be set when this is called.
    bool abrir() {
        if (!enPantalla(app) || !loginListo(app)) return false;
        tab = new TabNomina;
        app.reemplazar(tab);
        return cargada(*tab);
    }
};

}  // namespace

// Language, clock and store client are global to the process, so init and cleanup reset the first
// two, and each test builds its own AlmacenPrueba. That store is declared before the tab: it has
// to be there when the tab starts its first load, and it outlives the tab at the end of the test.
class TstTabNomina : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HostAvisos::fijarDuracion(20); }
    void init() {
        idiomaEs = false;
        // Sunday noon of the test week: a new tab opens on the week of kLunes, and its Monday to
        // Friday are already past, so missing punches can count as absences.
        Reloj::fijar(QDateTime(kLunes.addDays(6), QTime(12, 0)));
    }
    // Events still queued are run here, so that they do not spill over into the next test.
    void cleanup() {
        Reloj::liberar();
        QCoreApplication::processEvents();
    }

    // The tab opens on the week from the Monday of today to the coming Sunday.
    void semanaInicial_data() {
        QTest::addColumn<QDate>("hoy");
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("etiqueta");
        QTest::newRow("miercoles") << QDate(2024, 5, 8) << false << "Week 2024-05-06 → 2024-05-12";
        QTest::newRow("lunes") << QDate(2024, 5, 6) << false << "Week 2024-05-06 → 2024-05-12";
        // The week ends on Sunday, so this day goes back six days to 2024-05-06 and not forward to
        // the Monday after.
        QTest::newRow("domingo") << QDate(2024, 5, 12) << true << "Semana 2024-05-06 → 2024-05-12";
    }
    void semanaInicial() {
        QFETCH(QDate, hoy);
        QFETCH(bool, es);
        QFETCH(QString, etiqueta);
        idiomaEs = es;
        // Half an hour before midnight: the start must still be midnight of Monday, with nothing
        // of the current time carried over.
        Reloj::fijar(QDateTime(hoy, QTime(23, 30)));
        AlmacenPrueba entorno;
        TabNomina t;
        QCOMPARE(t.estado().inicio, QDate(2024, 5, 6).startOfDay());
        QCOMPARE(t.findChild<QLabel*>(QStringLiteral("semanaLabel"))->text(), etiqueta);
        // The checks above need no loaded rows. This wait only lets the load finish while the
        // store still exists.
        QVERIFY(cargada(t));
    }

    // The arrows step whole calendar weeks, also across a change of the clocks; the label moves
    // at once and the loading indicator shows until the new rows are in.
    void flechas() {
        // Clock changes lie on both sides of this week: 2024-10-27 in much of Europe, 2024-11-03
        // in much of the United States. In such a zone a step of 168 hours would miss midnight:
        // from 2024-10-28 00:00 it would reach 2024-11-03 23:00. Comparing with startOfDay catches
        // that.
        Reloj::fijar(QDateTime(QDate(2024, 10, 30), QTime(12, 0)));
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        TabNomina t;
        // A child of a hidden window never counts as visible, so the checks on the indicator need
        // the tab shown.
        t.show();
        QVERIFY(cargada(t));
        auto* semana = t.findChild<QLabel*>(QStringLiteral("semanaLabel"));
        auto* giro = t.findChild<Giro*>(QStringLiteral("nominaCargando"));
        QCOMPARE(semana->text(), QStringLiteral("Week 2024-10-28 → 2024-11-03"));
        boton(t, "semanaSiguienteButton")->click();
        QCOMPARE(semana->text(), QStringLiteral("Week 2024-11-04 → 2024-11-10"));
        QCOMPARE(t.estado().inicio, QDate(2024, 11, 4).startOfDay());
        // No events run between the click and these checks, so they see the state the click itself
        // leaves: new week, loading on, old rows still held.
        QVERIFY(t.estado().cargando);
        QVERIFY(giro->isVisible() && giro->girando());
        // The rows held belong to the week before: they are not exported under this one.
        QVERIFY(!t.estado().filas.isEmpty());
        QVERIFY(!boton(t, "pdfButton")->isEnabled() && !boton(t, "csvButton")->isEnabled());
        QVERIFY(cargada(t));
        QVERIFY(!giro->isVisible());
        QVERIFY(boton(t, "pdfButton")->isEnabled() && boton(t, "csvButton")->isEnabled());
        // A future week: a row of zeros, no absences.
        QCOMPARE(
            textos(t, QStringLiteral("partesFila")),
            QStringList{"Regular: 0.00 · Overtime: 0.00 · Double: 0.00 · Late: 0 · Absent: 0"});
        boton(t, "semanaAnteriorButton")->click();
        QCOMPARE(semana->text(), QStringLiteral("Week 2024-10-28 → 2024-11-03"));
        QCOMPARE(t.estado().inicio, QDate(2024, 10, 28).startOfDay());
        // Clicked while the week before is still loading: the start moves on at once to
        // 2024-10-21, without waiting for that load.
        boton(t, "semanaAnteriorButton")->click();
        QCOMPARE(t.estado().inicio, QDate(2024, 10, 21).startOfDay());
        QVERIFY(cargada(t));
    }

    // The cards show the rows that the payroll computation gives for the week, with the totals.
    void filasDelCalculo() {
        idiomaEs = true;
        AlmacenPrueba entorno;
        semanaDePrueba();
        TabNomina t;
        t.show();
        QVERIFY(cargada(t));
        // The same computation run apart from the tab, on the same store and week. Comparing with
        // it shows that the tab alters nothing; the literal texts further down pin the figures
        // themselves.
        EstadoNomina calculo;
        calculo.inicio = kLunes.startOfDay();
        esperar(calculo._calcular());
        QCOMPARE(t.estado().filas.size(), calculo.filas.size());
        for (int i = 0; i < calculo.filas.size(); ++i) {
            QCOMPARE(t.estado().filas[i].numero, calculo.filas[i].numero);
            QCOMPARE(t.estado().filas[i].horasDia, calculo.filas[i].horasDia);
            QCOMPARE(t.estado().filas[i].total(), calculo.filas[i].total());
        }
        QCOMPARE(textos(t, QStringLiteral("nombreFila")), (QStringList{"Ana", "Beto"}));
        // 8.25 + 13.50 + 8.00 + 8.00 = 37.75; the 4.50 h of vacation are not part of it.
        QCOMPARE(textos(t, QStringLiteral("totalFila")), (QStringList{"37.75 h", "0.00 h"}));
        QCOMPARE(textos(t, QStringLiteral("diasFila")),
                 (QStringList{"Dias (L-D): 8.25 · 13.50 · 8.00 · 8.00 · 0.00 · 0.00 · 0.00",
                              "Dias (L-D): 0.00 · 0.00 · 0.00 · 0.00 · 0.00 · 0.00 · 0.00"}));
        // Monday splits into 8 regular and 0.25 overtime, Tuesday into 8 regular, 4 overtime and
        // 1.50 double, and the special days give 8 regular each: 32.00, 4.25 and 1.50. The parts
        // for holidays and vacation are left out of a row that has none, as Beto's shows.
        QCOMPARE(textos(t, QStringLiteral("partesFila")),
                 (QStringList{"Regular: 32.00 · Extra: 4.25 · Doble: 1.50 · Tardanzas: 1 · "
                              "Faltas: 0 · Festivos: 2 · Vacaciones: 4.50 h",
                              "Regular: 0.00 · Extra: 0.00 · Doble: 0.00 · Tardanzas: 0 · "
                              "Faltas: 5"}));
        QCOMPARE(
            textos(t, QStringLiteral("totalesTexto")),
            QStringList{"TOTALES · Regular: 32.00 · Extra: 4.25 · Doble: 1.50 · Total: 37.75 h"});
        QVERIFY(boton(t, "pdfButton")->isEnabled());
        QVERIFY(boton(t, "csvButton")->isEnabled());
        QCOMPARE(boton(t, "pdfButton")->toolTip(), QStringLiteral("PDF"));
        QCOMPARE(boton(t, "csvButton")->toolTip(), QStringLiteral("CSV"));
    }

    // Without employees: the totals card alone, all zero, and nothing to export.
    void sinEmpleados() {
        AlmacenPrueba entorno;
        TabNomina t;
        QVERIFY(cargada(t));
        QCOMPARE(
            textos(t, QStringLiteral("totalesTexto")),
            QStringList{"TOTALS · Regular: 0.00 · Overtime: 0.00 · Double: 0.00 · Total: 0.00 h"});
        QVERIFY(t.findChildren<QWidget*>(QStringLiteral("filaNomina")).isEmpty());
        // Here the load is over and there are no rows; in flechas there are rows but the load is
        // not over. Export needs both conditions.
        QVERIFY(!boton(t, "pdfButton")->isEnabled());
        QVERIFY(!boton(t, "csvButton")->isEnabled());
    }

    // A failed computation leaves the loading indicator on; an arrow starts a new one.
    void falloDejaCargando() {
        AlmacenPrueba entorno;
        guardar(empleadoPrueba(QStringLiteral("0001"), QStringLiteral("Ana")));
        ClienteCaido caido;
        // Switched only after the employee is saved, since that write has to go through the
        // working client.
        Nube::usarCliente(&caido);
        TabNomina t;
        t.show();
        // First make sure the tab has really asked the store, then allow 50 ms for the failure to
        // arrive. Without both, the flag could still be on simply because nothing had happened
        // yet.
        QTRY_VERIFY(caido.llamadas > 0);
        QTest::qWait(50);
        QVERIFY(t.estado().cargando);
        QVERIFY(t.findChild<Giro*>(QStringLiteral("nominaCargando"))->isVisible());
        QVERIFY(!boton(t, "csvButton")->isEnabled());
        // The working client goes back before the arrows are used, because each click starts a
        // load. Forward and back ends on the week the tab opened with.
        Nube::usarCliente(entorno.cliente.get());
        boton(t, "semanaSiguienteButton")->click();
        boton(t, "semanaAnteriorButton")->click();
        QVERIFY(cargada(t));
        QCOMPARE(textos(t, QStringLiteral("nombreFila")), QStringList{"Ana"});
    }

    // The CSV dialog shows the text of the rows; each copy puts it on the clipboard with a
    // notice, and the dialog stays until it is closed.
    void dialogoCsv_data() {
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("copiar");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("es") << true << "Copiar"
                            << "Copiado";
        QTest::newRow("en") << false << "Copy"
                            << "Copied";
    }
    void dialogoCsv() {
        QFETCH(bool, es);
        QFETCH(QString, copiar);
        QFETCH(QString, aviso);
        fijarIdioma(es);
        AlmacenPrueba entorno;
        semanaDePrueba();
        NominaEnPantalla n;
        QVERIFY(n.abrir());
        auto& app = n.app;
        auto& avisos = n.avisos;
        auto* t = n.tab;
        // A known text beforehand, and another one between the two clicks, so that each match can
        // only come from the click just made.
        QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
        boton(*t, "csvButton")->click();
        Dialogo* d = dialogoAbierto(app, QStringLiteral("csvDialog"));
        QVERIFY(d);
        QCOMPARE(d->titulo()->text(), QStringLiteral("CSV"));
        const QString csv = csvNomina(t->estado().filas);
        // The header is in Spanish in both rows of the data table: the language changes the button
        // and the notice, not the CSV.
        QVERIFY(csv.startsWith(QStringLiteral("Empleado,Numero,Reg,")));
        auto* vista = d->findChild<QPlainTextEdit*>(QStringLiteral("csvTexto"));
        QCOMPARE(vista->toPlainText(), csv);
        QVERIFY(vista->isReadOnly());
        QVERIFY(vista->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto* b = d->findChild<QPushButton*>(QStringLiteral("copiarButton"));
        QCOMPARE(b->text(), copiar);
        b->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), csv);
        QGuiApplication::clipboard()->setText(QStringLiteral("otra cosa"));
        b->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), csv);
        QVERIFY(d->abierto());
        // Notices appear with a delay, so the test waits for them: one for each copy, neither
        // marked as an error.
        QTRY_COMPARE(avisos.textos, (QStringList{aviso, aviso}));
        QCOMPARE(avisos.errores, (QList<bool>{false, false}));
        d->findChild<QPushButton*>(QStringLiteral("cerrarButton"))->click();
        QVERIFY(!dialogoAbierto(app, QStringLiteral("csvDialog")));
    }

    // The PDF button hands the week's summary to the print dialog as the job "Document"; what
    // the dialog answers, failure included, shows nothing.
    void imprimir_data() {
        QTest::addColumn<QString>("respuesta");
        QTest::newRow("impreso") << "impreso";
        QTest::newRow("cancelado") << "cancelado";
        QTest::newRow("falla") << "falla";
    }
    void imprimir() {
        QFETCH(QString, respuesta);
        fijarIdioma(true);
        AlmacenPrueba entorno;
        semanaDePrueba();
        Impresora impresora;
        impresora.respuesta = respuesta;
        NominaEnPantalla n;
        QVERIFY(n.abrir());
        auto* t = n.tab;
        boton(*t, "pdfButton")->click();
        QTRY_COMPARE(impresora.trabajos, QStringList{"printPdf:Document"});

        // A named copy, because QBuffer reads through a pointer to the array. Bytes, buffer and
        // document are declared in this order so that each outlives the one reading from it.
        QByteArray bytes = impresora.pdfs.first();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument pdf;
        pdf.load(&buffer);
        QTRY_COMPARE(pdf.status(), QPdfDocument::Status::Ready);
        QCOMPARE(pdf.pageCount(), 1);
        // In points, at 72 to the inch: 11 by 8.5 inches, a letter page lying on its side.
        QCOMPARE(pdf.pagePointSize(0).toSize(), QSize(792, 612));
        const QString texto = pdf.getAllText(0).text();
        // The title carries both languages and the week line is in English even though the console
        // is set to Spanish here.
        for (const char* pieza :
             {"Payroll summary / Resumen de nomina", "Week of 2024-05-06 to 2024-05-12", "Ana",
              "Beto", "37.75", "TOTAL"})
            QVERIFY2(texto.contains(QString::fromUtf8(pieza)), pieza);
        // An absence cannot be waited for, so the printer's answer gets 30 ms to come back before
        // the test checks that no notice appeared.
        QTest::qWait(30);
        QVERIFY(n.avisos.textos.isEmpty());
        QVERIFY(sigueMostrada(t));
        // The tab goes on: another job goes out.
        boton(*t, "pdfButton")->click();
        // The second job must go out after each kind of answer, so a failure or a cancel may not
        // leave the button blocked.
        QTRY_COMPARE(impresora.trabajos.size(), 2);
    }
};

VELKARO_TEST_MAIN(TstTabNomina)
#include "tst_tab_nomina.moc"
