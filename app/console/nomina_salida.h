// The two outputs of a payroll week: the CSV text copied to the clipboard and the PDF summary
// handed to the print dialog. Both are built from the rows and week start the payroll tab holds.
// No widgets; the PDF needs a QGuiApplication (fonts).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "nomina.h"

// The CSV text of the rows, in their order: a header line, then one line per row. Hours with
// two decimals, counts as integers, every line ended by "\n". The name is always quoted, with a
// double quote inside it doubled; the number is quoted only when it holds a comma, a double
// quote or a line break, so that every reader splits the fields as written.
QString csvNomina(const QList<FilaNomina>& filas);

// The PDF summary of the week that starts on `inicio` (its Monday): US Letter landscape with
// 72-point margins, the title, the week line, the table over as many pages as it needs with its
// header on each page, the TOTAL row and a closing line. Throws std::runtime_error when the PDF
// cannot be written.
QByteArray pdfNomina(const QList<FilaNomina>& filas, const QDateTime& inicio);
