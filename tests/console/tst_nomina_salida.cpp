// The payroll week's CSV text and PDF summary, read back as a spreadsheet and a PDF reader would.
#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

#include "ayudas.h"
#include "nomina_salida.h"

// Rows built by fila() go through csvNomina() or pdfNomina(), and the tests examine what comes
// out. The CSV is compared as exact text and then once more field by field through leerCsv(). The
// PDF bytes are loaded into PdfLeido, which gives back the text lines of a page and the boxes, in
// points, where pieces of text lie. The layout checks therefore rest on measured positions, while
// the content checks rest on lines compared as strings. Each test makes its own rows and document,
// so none depends on another having run.
Q_DECLARE_METATYPE(FilaNomina)

namespace {

// The line break is part of the header, so an empty list of rows must give exactly this text and
// nothing after it.
const QString kEncabezadoCsv = QStringLiteral(
    "Empleado,Numero,Reg,Extra,Doble,Total,Tardanzas,Faltas,Festivos,VacacionesH,EnfermedadH\n");
// The seven header cells as text extraction returns them: one line, with a single blank between
// cells.
const QString kEncabezadoPdf = QStringLiteral("Employee Regular Overtime Double Total Late Absent");
// 2024-05-06 is a Monday, so the week line of the PDF must end on the Sunday six days later,
// 2024-05-12.
const QDateTime kLunes = QDate(2024, 5, 6).startOfDay();

// Holidays, vacation, sick hours and hours per day keep the defaults of FilaNomina; a test that
// needs them sets them on the result. The expected CSV lines count on the first three being zero.
FilaNomina fila(const QString& nombre, const QString& numero, double regulares, double extra = 0,
                double doble = 0, int tardanzas = 0, int faltas = 0) {
    FilaNomina f;
    f.nombre = nombre;
    f.numero = numero;
    f.regulares = regulares;
    f.extra = extra;
    f.doble = doble;
    f.tardanzas = tardanzas;
    f.faltas = faltas;
    return f;
}

// A plain RFC 4180 reader: fields split at commas outside quotes, "" inside quotes is one ".
QList<QStringList> leerCsv(const QString& texto) {
    QList<QStringList> lineas;
    QStringList campos;
    QString campo;
    bool enComillas = false;
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar c = texto[i];
        if (enComillas) {
            // This case has to come before the closing quote: in "Jesus ""Chuy"" Lara" the first
            // of each pair would otherwise end the quoted part. The extra ++i steps over the
            // second quote of the pair.
            if (c == QLatin1Char('"') && i + 1 < texto.size() && texto[i + 1] == QLatin1Char('"'))
                campo += c, ++i;
            else if (c == QLatin1Char('"'))
                enComillas = false;
            else
                campo += c;
        } else if (c == QLatin1Char('"')) {
            // The opening quote is not stored, so a quoted field and a bare one read back alike.
            enComillas = true;
        } else if (c == QLatin1Char(',')) {
            // The field is stored even when empty, so two commas in a row still count as a field
            // and the columns stay in place.
            campos << campo, campo.clear();
        } else if (c == QLatin1Char('\n')) {
            // The last field has no comma after it, so the line break stores it together with the
            // line.
            lineas << (campos << campo), campos.clear(), campo.clear();
        } else {
            campo += c;
        }
    }
    return lineas;
}

// The PDF as a reader sees it: pages, their size and the lines of text on each.
struct PdfLeido {
    // The buffer keeps a pointer to the bytes and the document reads from the buffer, so this
    // works on the member bytes and not on the argument, which has been moved from.
    explicit PdfLeido(QByteArray datos) : bytes(std::move(datos)), buffer(&bytes) {
        buffer.open(QIODevice::ReadOnly);
        documento.load(&buffer);
    }
    bool listo() const { return documento.status() == QPdfDocument::Status::Ready; }
    QString texto(int pagina) { return documento.getAllText(pagina).text(); }
    // Accepts both kinds of line break and drops empty lines, so the counts and positions the
    // tests use refer to lines that hold text.
    QStringList lineas(int pagina) {
        return texto(pagina).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }
    // Where a piece of a page's text lies, in points from the page's top left corner.
    QRectF caja(int pagina, const QString& pieza, qsizetype desde = 0) {
        // The position found in the page's text doubles as the character index for the selection
        // below. With desde, a caller reaches a later occurrence of a word that stands on the page
        // more than once.
        const qsizetype i = texto(pagina).indexOf(pieza, desde);
        // Text that is not found gives a null rectangle, for which isEmpty() is true.
        if (i < 0) return {};
        return documento.getSelectionAtIndex(pagina, int(i), int(pieza.size())).boundingRectangle();
    }

    // The order of these three matters: each is built after the one it reads from, and destruction
    // runs backwards, so the document goes before its buffer and the buffer before its bytes.
    QByteArray bytes;
    QBuffer buffer;
    QPdfDocument documento;
};

}  // namespace

class TstNominaSalida : public QObject {
    Q_OBJECT
private slots:
    void csvLineas_data();
    void csvLineas();
    void csvLeidoPorUnLectorEstandar();
    void pdfUnaPagina();
    void pdfNombreLargoEnSuColumna_data();
    void pdfNombreLargoEnSuColumna();
    void pdfMuchasFilasOcupanVariasPaginas();
};

// Each row gives the expected text after the header. The name is quoted in every case, the number
// just where its content calls for it, and the sixth column is regular plus overtime plus double.
void TstNominaSalida::csvLineas_data() {
    QTest::addColumn<QList<FilaNomina>>("filas");
    QTest::addColumn<QString>("cuerpo");

    QTest::newRow("sin filas") << QList<FilaNomina>{} << QString();
    // 40 + 2.5 + 0 gives the total 42.50, and the number stays the text 0007 instead of becoming
    // 7.
    QTest::newRow("ejemplo con ceros a la izquierda")
        << QList<FilaNomina>{fila("Ana Ruiz", "0007", 40, 2.5, 0, 1)}
        << QStringLiteral("\"Ana Ruiz\",0007,40.00,2.50,0.00,42.50,1,0,0,0.00,0.00\n");
    QTest::newRow("coma en el nombre")
        << QList<FilaNomina>{fila("Ruiz, Ana", "12", 8)}
        << QStringLiteral("\"Ruiz, Ana\",12,8.00,0.00,0.00,8.00,0,0,0,0.00,0.00\n");
    QTest::newRow("comillas en el nombre se duplican")
        << QList<FilaNomina>{fila("Jesus \"Chuy\" Lara", "3", 45.5)}
        << QStringLiteral("\"Jesus \"\"Chuy\"\" Lara\",3,45.50,0.00,0.00,45.50,0,0,0,0.00,0.00\n");
    QTest::newRow("numero con coma entre comillas")
        << QList<FilaNomina>{fila("Eva", "A,1", 0)}
        << QStringLiteral("\"Eva\",\"A,1\",0.00,0.00,0.00,0.00,0,0,0,0.00,0.00\n");
    // Typed text that a spreadsheet would run as a formula is kept as text.
    QTest::newRow("formula en el nombre")
        << QList<FilaNomina>{fila("=HYPERLINK(\"http://x\",\"y\")", "5", 1)}
        << QStringLiteral(
               "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",5,1.00,0.00,0.00,1.00,0,0,0,0.00,0.00\n");
    // The apostrophe goes before the first character of either field, even when the sign is a tab
    // or the number looks like a plain negative such as -2. It does not by itself put quotes
    // around the number.
    QTest::newRow("signos al frente")
        << QList<FilaNomina>{fila("+Ana", "@1", 1), fila("-Eva", "-2", 1), fila("\tLuis", "=1+1", 1)}
        << QStringLiteral(
               "\"'+Ana\",'@1,1.00,0.00,0.00,1.00,0,0,0,0.00,0.00\n"
               "\"'-Eva\",'-2,1.00,0.00,0.00,1.00,0,0,0,0.00,0.00\n"
               "\"'\tLuis\",'=1+1,1.00,0.00,0.00,1.00,0,0,0,0.00,0.00\n");
    // A sign further in changes nothing: the first character alone decides.
    QTest::newRow("signo dentro, no al frente")
        << QList<FilaNomina>{fila("Ana-Maria = 1", "12-3", 1)}
        << QStringLiteral("\"Ana-Maria = 1\",12-3,1.00,0.00,0.00,1.00,0,0,0,0.00,0.00\n");

    // The total is 40 + 4 + 1.25 = 45.25; the 4.5 vacation hours and 8 sick hours have their own
    // columns and are not added. The hours per day have no column at all.
    FilaNomina completa = fila("Luis", "0100", 40, 4, 1.25, 2, 1);
    completa.festivos = 2;
    completa.vacacionesH = 4.5;
    completa.enfermedadH = 8;
    completa.horasDia = {13.25, 8, 8, 8, 8, 0, 0};
    // 7.125 is exact in binary, so the expected 7.13 fixes how a half is rounded: away from zero,
    // not to the even 7.12.
    FilaNomina segunda = fila("Mar", "0101", 7.125, 0, 0, 0, 3);
    QTest::newRow("dos filas en su orden, sin horas por dia")
        << QList<FilaNomina>{completa, segunda}
        << QStringLiteral(
               "\"Luis\",0100,40.00,4.00,1.25,45.25,2,1,2,4.50,8.00\n"
               "\"Mar\",0101,7.13,0.00,0.00,7.13,0,3,0,0.00,0.00\n");
}

void TstNominaSalida::csvLineas() {
    QFETCH(QList<FilaNomina>, filas);
    QFETCH(QString, cuerpo);
    QCOMPARE(csvNomina(filas), kEncabezadoCsv + cuerpo);
}

void TstNominaSalida::csvLeidoPorUnLectorEstandar() {
    // A comma and quotes in one name, and quotes in a number, must come back unchanged. No value
    // starts with a formula sign, since the added apostrophe would make the text read back differ
    // from the source.
    const QList<FilaNomina> filas{fila("Ruiz, \"Ana\"", "0007", 40, 2.5),
                                  fila("O'Neil", "\"8\"", 1), fila("Lara", "9", 2)};
    const QString csv = csvNomina(filas);
    QVERIFY(csv.endsWith(QLatin1Char('\n')));
    QVERIFY(!csv.contains(QLatin1Char('\r')));
    const QList<QStringList> leidas = leerCsv(csv);
    // One line more than the rows, for the header; the loop below skips it with i + 1.
    QCOMPARE(leidas.size(), filas.size() + 1);
    for (const QStringList& campos : leidas) QCOMPARE(campos.size(), 11);
    for (qsizetype i = 0; i < filas.size(); ++i) {
        QCOMPARE(leidas[i + 1][0], filas[i].nombre);
        QCOMPARE(leidas[i + 1][1], filas[i].numero);
        // Column 5 is the total, counted from zero.
        QCOMPARE(leidas[i + 1][5], fmtH(filas[i].total()));
    }
}

void TstNominaSalida::pdfUnaPagina() {
    const QList<FilaNomina> filas{fila("Ana Ruiz", "0007", 40, 2.5, 0, 1, 0),
                                  fila("Luis Mar", "0008", 38, 0, 1.5, 2, 3)};
    PdfLeido pdf(pdfNomina(filas, kLunes));
    QVERIFY(pdf.listo());
    QCOMPARE(pdf.documento.pageCount(), 1);
    // 792 by 612 points is 11 by 8.5 inches at 72 points to the inch: letter paper lying on its
    // side.
    QCOMPARE(pdf.documento.pagePointSize(0), QSizeF(792, 612));

    const QStringList lineas = pdf.lineas(0);
    // The TOTAL row adds up each column, 40 + 38 = 78.00, and its last figure is also the sum of
    // the row totals, 42.50 + 39.50 = 82.00. Zeros written under Late or Absent would lengthen
    // that line and fail the comparison.
    const QStringList esperadas{
        QStringLiteral("Payroll summary / Resumen de nomina"),
        QStringLiteral("Week of 2024-05-06 to 2024-05-12"),
        kEncabezadoPdf,
        QStringLiteral("Ana Ruiz 40.00 2.50 0.00 42.50 1 0"),
        QStringLiteral("Luis Mar 38.00 0.00 1.50 39.50 2 3"),
        QStringLiteral("TOTAL 78.00 2.50 1.50 82.00"),
    };
    QCOMPARE(lineas.mid(0, esperadas.size()), esperadas);
    QCOMPARE(lineas.size(), esperadas.size() + 1);  // and the closing line

    // Everything inside the 72-point margins; the title at the top left corner of that box.
    const QRectF todo = pdf.documento.getAllText(0).boundingRectangle();
    // The box is the page less 72 points on each side: 792 - 144 = 648 wide and 612 - 144 = 468
    // high.
    QVERIFY2(QRectF(72, 72, 648, 468).contains(todo), qPrintable(QDebug::toString(todo)));
    const QRectF titulo = pdf.caja(0, QStringLiteral("Payroll summary"));
    QVERIFY(titulo.left() < 76 && titulo.top() < 80);
    QVERIFY(pdf.caja(0, QStringLiteral("Payroll summary")).height() >
            1.4 * pdf.caja(0, QStringLiteral("Week of")).height());

    // The TOTAL row leaves the Late and Absent cells empty: nothing of it reaches the column
    // under "Late", where the rows above write their counts.
    const QRectF total = pdf.caja(0, QStringLiteral("TOTAL 78.00 2.50 1.50 82.00"));
    const QRectF late = pdf.caja(0, QStringLiteral("Late"));
    // The search starts at the employee's name, so the piece is taken from that row: 2 late and 3
    // absent.
    const QRectF cuenta = pdf.caja(0, QStringLiteral(" 2 3"), pdf.texto(0).indexOf("Luis Mar"));
    QVERIFY(!total.isEmpty() && !late.isEmpty() && !cuenta.isEmpty());
    // Shows first that the counts do reach past the left edge of "Late"; that makes the edge a
    // fair mark for the empty cells checked next.
    QVERIFY(cuenta.right() > late.left());
    QVERIFY2(total.right() < late.left() - 20, qPrintable(QDebug::toString(total)));

    // The closing line is smaller type, below the table: its word "Regular" against the
    // header's.
    const qsizetype inicioCierre = pdf.texto(0).indexOf(lineas.last());
    const QRectF cierre = pdf.caja(0, lineas.last());
    QVERIFY(cierre.top() > total.bottom() + 16);
    QVERIFY(pdf.caja(0, QStringLiteral("Regular"), inicioCierre).height() <
            0.95 * pdf.caja(0, QStringLiteral("Regular")).height());
}

// The second column is the text that joins the lines back into the name: a blank where the break
// replaced one, nothing where a single long word had to be cut.
void TstNominaSalida::pdfNombreLargoEnSuColumna_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("entreLineas");  // what stood where a line ends
    QTest::newRow("at blanks")
        << QStringLiteral(
               "María José de la Concepción Fernández Villanueva y Rodríguez de Arellano")
        << QStringLiteral(" ");
    QTest::newRow("one word wider than the column")
        << QStringLiteral("Supercalifragilisticoespialidosoextraordinariamentelarguisimo")
        << QString();
    // Here each accent is a separate character after its letter. Both sides are composed before
    // they are compared, so the PDF may give back either form.
    QTest::newRow("combining accents")
        << QStringLiteral(
               "Jose\u0301 Mari\u0301a Gonza\u0301lez de la Fuente Villarreal Rodri\u0301guez")
        << QStringLiteral(" ");
}

// A name wider than its column goes on in lines inside the column, the row's figures level with
// its first line, every letter of it on the page.
void TstNominaSalida::pdfNombreLargoEnSuColumna() {
    QFETCH(QString, nombre);
    QFETCH(QString, entreLineas);
    PdfLeido pdf(pdfNomina({fila(nombre, "1", 40, 2.5)}, kLunes));
    QVERIFY(pdf.listo());
    const QString texto = pdf.texto(0);
    // The bottom of the header and the top of TOTAL enclose the single employee row, however many
    // lines its name takes.
    const double arriba = pdf.caja(0, QStringLiteral("Employee")).bottom();
    const double abajo = pdf.caja(0, QStringLiteral("TOTAL")).top();
    // 40 + 2.5 gives 42.50 in the employee row and again in the TOTAL row; the search returns the
    // first, which is the employee's.
    const QRectF cifra = pdf.caja(0, QStringLiteral("42.50"));

    QList<double> renglones;  // the top of each line, in order
    QStringList lineas;
    qsizetype ultima = -1;  // the line of the last letter; a blank has no box of its own
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QRectF c = pdf.documento.getSelectionAtIndex(0, int(i), 1).boundingRectangle();
        // A blank without a box joins the line of the character just before it. This must run
        // before ultima is reset, and a blank after a skipped character, such as a figure of
        // another column, is left out.
        if (c.isEmpty() && texto[i] == QLatin1Char(' ') && ultima >= 0) lineas[ultima] += texto[i];
        ultima = -1;
        // The name column runs from the left margin at 72 to 72 + 228 = 300 points. Characters
        // that start beyond it are the row's figures and are not part of the name.
        if (c.isEmpty() || c.top() < arriba || c.bottom() > abajo || c.left() > 72 + 228) continue;
        // Inside the column, and above the rule over the TOTAL row.
        QVERIFY2(c.right() <= 72 + 228 - 3, qPrintable(texto.mid(i, 1)));
        QVERIFY2(c.bottom() < abajo - 5, qPrintable(texto.mid(i, 1)));
        // Tops less than 3 points apart count as the same line, measured against the first
        // character seen on it, as the boxes of different letters need not be equally high.
        qsizetype linea = 0;
        while (linea < renglones.size() && qAbs(renglones[linea] - c.top()) >= 3) ++linea;
        if (linea == renglones.size()) renglones << c.top(), lineas << QString();
        lineas[linea] += texto[i];
        ultima = linea;
    }
    QVERIFY2(lineas.size() >= 2, qPrintable(lineas.join('|')));
    // The blank at a line's end is trimmed here because entreLineas puts it back when the lines
    // are joined.
    for (QString& l : lineas) l = l.trimmed().normalized(QString::NormalizationForm_C);
    QCOMPARE(lineas.join(entreLineas), nombre.normalized(QString::NormalizationForm_C));
    QVERIFY(qAbs(cifra.top() - renglones.first()) < 3);
}

void TstNominaSalida::pdfMuchasFilasOcupanVariasPaginas() {
    QList<FilaNomina> filas;
    double regulares = 0, extra = 0, doble = 0;
    // The remainders vary the figures from row to row. 1.25 is exact in binary, so the sums kept
    // here carry no rounding error into the expected TOTAL line.
    for (int i = 0; i < 500; ++i) {
        FilaNomina f =
            fila(QStringLiteral("Empleado %1").arg(i, 3, 10, QLatin1Char('0')),
                 QString::number(1000 + i), 40, i % 5, i % 7 == 0 ? 1.25 : 0, i % 3, i % 2);
        // One name takes two lines, yet it must count once in the list of names gathered below.
        if (i == 250)
            f.nombre = QStringLiteral("Empleado 250 de nombre muy largo que ocupa dos lineas");
        regulares += f.regulares, extra += f.extra, doble += f.doble;
        filas << f;
    }
    PdfLeido pdf(pdfNomina(filas, kLunes));
    QVERIFY(pdf.listo());
    const int paginas = pdf.documento.pageCount();
    QVERIFY(paginas > 1);

    QStringList nombres;
    for (int p = 0; p < paginas; ++p) {
        QCOMPARE(pdf.documento.pagePointSize(p), QSizeF(792, 612));
        const QRectF todo = pdf.documento.getAllText(p).boundingRectangle();
        QVERIFY2(QRectF(72, 72, 648, 468).contains(todo), qPrintable(QString::number(p)));

        const QStringList lineas = pdf.lineas(p);
        const qsizetype encabezado = p == 0 ? 2 : 0;  // below the title and the week line
        QCOMPARE(lineas.value(encabezado), kEncabezadoPdf);
        QCOMPARE(lineas.count(kEncabezadoPdf), 1);
        // The filter respects case, so "Total" in the header is not counted.
        QCOMPARE(lineas.filter(QStringLiteral("TOTAL")).size(), p == paginas - 1 ? 1 : 0);
        // Keeps the first two words, for example "Empleado 250", which leaves out the figures and
        // the rest of the long name.
        for (const QString& l : lineas)
            if (l.startsWith(QLatin1String("Empleado ")))
                nombres << l.section(QLatin1Char(' '), 0, 1);
    }
    // Equal counts and then equal order show that no row is lost, repeated or moved at a page
    // break.
    QCOMPARE(nombres.size(), filas.size());
    for (int i = 0; i < filas.size(); ++i)
        QCOMPARE(nombres[i], filas[i].nombre.section(QLatin1Char(' '), 0, 1));
    const QStringList ultima = pdf.lineas(paginas - 1);
    QVERIFY(ultima.contains(
        QStringLiteral("TOTAL %1 %2 %3 %4")
            .arg(fmtH(regulares), fmtH(extra), fmtH(doble), fmtH(regulares + extra + doble))));
}

QTEST_MAIN(TstNominaSalida)
#include "tst_nomina_salida.moc"
