// The printing plug-in over its channel, through the module's print client: the print dialog
// is answered as a user would, printing to a PDF file, and the printed file is read back.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "impresion.h"
#include "impresion_prueba.h"
#include "plugin_fixture.h"

namespace {

// Turns a thrown ErrorImpresion into its code so tests can compare it as text. An action that ends
// without throwing gives a null string, which matches none of the expected codes; exceptions of
// other types pass through.
QString codigoDeError(const std::function<void()>& accion) {
    try {
        accion();
    } catch (const ErrorImpresion& e) {
        return e.codigo();
    }
    return {};
}

}  // namespace

// QtTest runs init and cleanup around every test and every data row. The usual shape is to arm the
// dialog's answer, start the print call, wait for it, then check the file, in that order, because
// awaitTask does not come back until the call is answered.
class TstPrinting : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { qunsetenv("VELKARO_PRINT_FILE"); }
    void imprimeCadaPaginaEnElArchivo();
    void ajustaLaPaginaAlFormatoElegido();
    void rangoYCopiasDelDialogo();
    void cancelarNoImprime();
    void rechazos_data();
    void rechazos();
    void unTrabajoALaVez();
    void sinImpresoraProponeUnArchivoEnDocumentos();
    void elMotorSeCierraConElDialogoAbierto();
    void laVentanaSeCierraConElDialogoAbierto();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString _salida;
};

// Assigning a new folder deletes the previous one with its contents, so a test that expects no
// output cannot find the file of an earlier one.
void TstPrinting::init() {
    _dir = std::make_unique<QTemporaryDir>();
    _salida = _dir->filePath(QStringLiteral("impreso.pdf"));
    qputenv("VELKARO_PRINT_FILE", _salida.toUtf8());
}

void TstPrinting::imprimeCadaPaginaEnElArchivo() {
    PluginEngine e;
    QPageLayout propuesto;
    QString nombreTrabajo;
    // The lambda only records and accepts. QCOMPARE returns from the function it stands in, so a
    // failed check in here would leave the dialog unanswered and awaitTask waiting; the
    // comparisons come after the call instead.
    alAbrirseElDialogo([&](QPrintDialog* d) {
        propuesto = d->printer()->pageLayout();
        nombreTrabajo = d->printer()->docName();
        d->accept();
    });
    const QByteArray original = documentoDePrueba();
    QVERIFY(awaitTask(imprimirPdf(e.messenger(), original, QStringLiteral("Document"))));

    QCOMPARE(nombreTrabajo, QStringLiteral("Document"));
    // Letter on its side is 11 by 8.5 inches, 792 by 612 points, which is the page size the output
    // is checked against below.
    QCOMPARE(propuesto.pageSize().id(), QPageSize::Letter);
    QCOMPARE(propuesto.orientation(), QPageLayout::Landscape);

    Pdf entrada(original), impreso(leerArchivo(_salida));
    QCOMPARE(impreso.documento.status(), QPdfDocument::Status::Ready);
    QCOMPARE(impreso.documento.pageCount(), kPaginas);
    // A third of 792 by 612, so pages are rendered small but undistorted.
    const QSize tam(264, 204);
    for (int i = 0; i < kPaginas; ++i) {
        QCOMPARE(impreso.documento.pagePointSize(i).toSize(), QSize(792, 612));
        const QImage hecha = gris(impreso.documento, i, tam);
        QVERIFY2(diferencia(hecha, gris(entrada.documento, i, tam)) < 3,
                 qPrintable(QString::number(diferencia(hecha, gris(entrada.documento, i, tam)))));
        // Comparing with the following page, the last one wrapping round to the first, shows that
        // the pages differ enough for the match above to mean something: a swapped or blank page
        // could not pass both checks.
        const int otra = (i + 1) % kPaginas;
        QVERIFY(diferencia(hecha, gris(entrada.documento, otra, tam)) > 20);
        // The document's own text, not a picture of it.
        QCOMPARE(impreso.documento.getAllText(i).text().trimmed(), QString::number(i + 1));
    }
}

void TstPrinting::ajustaLaPaginaAlFormatoElegido() {
    PluginEngine e;
    alAbrirseElDialogo([](QPrintDialog* d) {
        // Changes the printer as the dialog's controls would, so the sheet chosen there must win
        // over the proposed landscape Letter.
        d->printer()->setPageSize(QPageSize(QPageSize::A4));
        d->printer()->setPageOrientation(QPageLayout::Portrait);
        d->accept();
    });
    const QByteArray original = documentoDePrueba();
    QVERIFY(awaitTask(imprimirPdf(e.messenger(), original, QStringLiteral("Document"))));

    Pdf entrada(original), impreso(leerArchivo(_salida));
    QCOMPARE(impreso.documento.pageCount(), kPaginas);
    const QSizeF a4 = impreso.documento.pagePointSize(0);
    // A4 is 210 by 297 mm, about 595.3 by 841.9 points, hence the tolerance of one point.
    QVERIFY2(qAbs(a4.width() - 595) < 1 && qAbs(a4.height() - 842) < 1,
             qPrintable(QDebug::toString(a4)));
    // The landscape page spans the sheet's width, centred between two blank bands.
    const QSize hoja(210, 297);
    // The image has one pixel per millimetre. The page, scaled to 210 wide, is 162.27 high,
    // rounded to 162, and (297 - 162) / 2 leaves 67 rows above it.
    const int alto = qRound(210 * 612.0 / 792);
    const int arriba = (297 - alto) / 2;
    for (int i = 0; i < kPaginas; ++i) {
        const QImage hecha = gris(impreso.documento, i, hoja);
        // The bands checked are 65 rows high, rows 0 to 64 and 232 to 296. The two rows nearest
        // the computed edge are left out because rounding and smoothing may put some grey there.
        QImage blanco(210, arriba - 2, QImage::Format_Grayscale8);
        blanco.fill(255);
        QCOMPARE(diferencia(hecha.copy(0, 0, 210, arriba - 2), blanco), 0.0);
        QCOMPARE(diferencia(hecha.copy(0, 297 - arriba + 2, 210, arriba - 2), blanco), 0.0);
        const QImage franja = hecha.copy(0, arriba, 210, alto);
        // Looser than the limit of 3 used for unscaled pages: the strip is cut at whole pixels
        // while the page's true edges fall between them.
        QVERIFY(diferencia(franja, gris(entrada.documento, i, franja.size())) < 6);
    }
}

void TstPrinting::rangoYCopiasDelDialogo() {
    PluginEngine e;
    bool encontrados = false;
    alAbrirseElDialogo([&](QPrintDialog* d) {
        auto* rango = d->findChild<QAbstractButton*>(QStringLiteral("printRange"));
        auto* desde = d->findChild<QSpinBox*>(QStringLiteral("from"));
        auto* hasta = d->findChild<QSpinBox*>(QStringLiteral("to"));
        auto* copias = d->findChild<QSpinBox*>(QStringLiteral("copies"));
        // The controls are looked up by object name, which depends on the dialog in use. If one is
        // missing the dialog is accepted anyway, so that the call finishes and the test can skip
        // afterwards.
        encontrados = rango && desde && hasta && copias;
        if (encontrados) {
            rango->click();
            desde->setValue(2);
            hasta->setValue(3);
            copias->setValue(2);
        }
        d->accept();
    });
    const QByteArray original = documentoDePrueba();
    QVERIFY(awaitTask(imprimirPdf(e.messenger(), original, QStringLiteral("Document"))));
    if (!encontrados) QSKIP("this print dialog names its page range and copies differently");

    Pdf entrada(original), impreso(leerArchivo(_salida));
    // Zero-based page indexes. Uncollated copies would give 1, 1, 2, 2 and fail on the second
    // sheet.
    const QList<int> esperadas{1, 2, 1, 2};  // pages 2 and 3, collated, twice
    QCOMPARE(impreso.documento.pageCount(), esperadas.size());
    const QSize tam(132, 102);
    for (int i = 0; i < esperadas.size(); ++i)
        QVERIFY(diferencia(gris(impreso.documento, i, tam),
                           gris(entrada.documento, esperadas[i], tam)) < 3);
}

void TstPrinting::cancelarNoImprime() {
    // Through the messenger the module's entry sets; none set, no dialog.
    QCOMPARE(codigoDeError([] { awaitTask(imprimirPdf(documentoDePrueba(), "Document")); }),
             QStringLiteral("no-handler"));
    PluginEngine e;
    // The overload without a messenger uses the one set here. It is cleared again before the
    // checks, since a failed check returns at once and would leave a pointer to the destroyed
    // engine for later tests.
    usarMensajeroImpresion(&e.messenger());
    alAbrirseElDialogo([](QPrintDialog* d) { d->reject(); });
    const bool impreso = awaitTask(imprimirPdf(documentoDePrueba(), QStringLiteral("Document")));
    usarMensajeroImpresion(nullptr);
    QVERIFY(!impreso);
    QVERIFY(!QFile::exists(_salida));
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void TstPrinting::rechazos_data() {
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("trabajo");
    QTest::newRow("not a PDF") << QByteArray("%PDF-1.4 nothing more") << QStringLiteral("Document");
    QTest::newRow("no bytes") << QByteArray() << QStringLiteral("Document");
    // A name made of blanks counts as no name.
    QTest::newRow("no job name") << documentoDePrueba() << QStringLiteral("  ");
}

// No answer to a dialog is armed: bad arguments must be refused before one opens.
void TstPrinting::rechazos() {
    QFETCH(QByteArray, pdf);
    QFETCH(QString, trabajo);
    PluginEngine e;
    QCOMPARE(codigoDeError([&] { awaitTask(imprimirPdf(e.messenger(), pdf, trabajo)); }),
             QStringLiteral("invalid-argument"));
    QVERIFY(!QApplication::activeModalWidget());
}

void TstPrinting::unTrabajoALaVez() {
    PluginEngine e;
    auto primero = std::make_shared<TaskOutcome<bool>>();
    // Long enough that its printing is still under way when the next call comes.
    constexpr int kLargo = 400;
    // driveTask starts the call without waiting for it. The outcome is shared, so the test can
    // look at it while the task is still going.
    driveTask(imprimirPdf(e.messenger(), documentoDePrueba(kLargo), QStringLiteral("Document")),
              primero);
    QTRY_VERIFY(qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()));

    QCOMPARE(codigoDeError([&] {
                 awaitTask(imprimirPdf(e.messenger(), documentoDePrueba(), QStringLiteral("Otro")));
             }),
             QStringLiteral("busy"));
    // The refusal must not end or replace the job that was there first.
    QVERIFY(!primero->done);
    qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())->accept();

    // The pages print on a worker thread: the event loop serves the next call meanwhile.
    QCOMPARE(codigoDeError([&] {
                 awaitTask(imprimirPdf(e.messenger(), documentoDePrueba(), QStringLiteral("Otro")));
             }),
             QStringLiteral("busy"));
    // Still unfinished after the second refusal, so "busy" was answered during the printing and
    // not just before it.
    QVERIFY(!primero->done);
    waitForOutcome(primero);
    QVERIFY(*primero->value);
    QCOMPARE(Pdf(leerArchivo(_salida)).documento.pageCount(), kLargo);
}

void TstPrinting::sinImpresoraProponeUnArchivoEnDocumentos() {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) QSKIP("this machine has a printer");
    qunsetenv("VELKARO_PRINT_FILE");
    // Both variables steer where Qt looks for the Documents folder: the home folder itself and the
    // user's folder settings under the configuration folder. They are put back before the outcome
    // is checked.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", _dir->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", _dir->filePath("config").toUtf8());
    QVERIFY(QDir(_dir->path()).mkpath("Documents"));

    PluginEngine e;
    alAbrirseElDialogo([](QPrintDialog* d) { d->accept(); });
    const bool impreso =
        awaitTask(imprimirPdf(e.messenger(), documentoDePrueba(), "Payroll/../week"));
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    QVERIFY(impreso);
    // Each of the four characters in "/../" becomes an underscore, so the job name yields one file
    // name inside Documents and cannot lead to another folder.
    QCOMPARE(
        Pdf(leerArchivo(_dir->filePath("Documents/Payroll____week.pdf"))).documento.pageCount(),
        kPaginas);
}

void TstPrinting::elMotorSeCierraConElDialogoAbierto() {
    auto e = std::make_unique<PluginEngine>();
    auto resultado = std::make_shared<TaskOutcome<bool>>();
    driveTask(imprimirPdf(e->messenger(), documentoDePrueba(), QStringLiteral("Document")),
              resultado);
    QTRY_VERIFY(qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()));
    QPointer<QWidget> dialogo = QApplication::activeModalWidget();
    // The dialog must be gone when reset returns: the QPointer is checked straight away, with no
    // event loop in between to carry out a deferred deletion.
    e.reset();
    QVERIFY(dialogo.isNull());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!QFile::exists(_salida));
    // The caller hears that its call was dropped.
    QTRY_VERIFY(resultado->done);
    QCOMPARE(codigoDeError([&] { std::rethrow_exception(resultado->error); }),
             QStringLiteral("abandoned"));
}

// The window the dialog belongs to goes while it is open: the dialog goes with it, once, and
// the call is answered "abandoned".
void TstPrinting::laVentanaSeCierraConElDialogoAbierto() {
    PluginEngine e;
    auto ventana = std::make_unique<QWidget>();
    ventana->resize(300, 200);
    ventana->show();
    // The dialog takes the active window as its parent, so the window has to be active before the
    // call starts; the parent is confirmed further down.
    QApplication::setActiveWindow(ventana.get());
    QVERIFY(QTest::qWaitForWindowActive(ventana.get()));
    auto resultado = std::make_shared<TaskOutcome<bool>>();
    driveTask(imprimirPdf(e.messenger(), documentoDePrueba(), QStringLiteral("Document")),
              resultado);
    QTRY_VERIFY(qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()));
    QPointer<QWidget> dialogo = QApplication::activeModalWidget();
    QCOMPARE(dialogo->parentWidget(), ventana.get());
    // Deleting a widget deletes its children, so Qt itself destroys the dialog here while the
    // print call is still waiting on it.
    ventana.reset();
    QVERIFY(dialogo.isNull());
    QTRY_VERIFY(resultado->done);
    // rethrow_exception needs a non-null exception pointer, so this is checked first.
    QVERIFY(resultado->error);
    QCOMPARE(codigoDeError([&] { std::rethrow_exception(resultado->error); }),
             QStringLiteral("abandoned"));
    QVERIFY(!QFile::exists(_salida));
    // The plug-in takes the next job.
    alAbrirseElDialogo([](QPrintDialog* d) { d->reject(); });
    // A rejected dialog gives false. A job still held from the closed window would give "busy"
    // instead.
    QVERIFY(
        !awaitTask(imprimirPdf(e.messenger(), documentoDePrueba(), QStringLiteral("Document"))));
}

QTEST_MAIN(TstPrinting)
#include "tst_printing.moc"
