#include "nomina_salida.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "ayudas.h"

namespace {

// --- CSV ------------------------------------------------------------------------------------

QString entreComillas(const QString& texto) {
    QString t = texto;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

bool pideComillas(const QString& texto) {
    for (const QChar c : texto)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r'))
            return true;
    return false;
}

// --- PDF ------------------------------------------------------------------------------------

// Points throughout: the writer runs at 72 dots per inch.
constexpr int kPuntosPorPulgada = 72;
constexpr double kMargen = 72;
constexpr double kAnchoUtil = 792 - 2 * kMargen;
constexpr double kAltoUtil = 612 - 2 * kMargen;
constexpr double kRellenoH = 4;  // inside a cell, left and right
constexpr double kRellenoV = 7;  // inside a cell, above and below
constexpr double kColumnaNombre = 228;
constexpr int kColumnas = 7;
constexpr double kColumnaCifra = (kAnchoUtil - kColumnaNombre) / (kColumnas - 1);

const QColor kRaya(0x55, 0x55, 0x55);
const QColor kFondoEncabezado(0xE6, 0xE8, 0xEE);

QFont fuente(double puntos, bool negrita = false) {
    QFont f(QStringLiteral("Helvetica"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(puntos);
    f.setBold(negrita);
    return f;
}

using Celdas = std::array<QString, kColumnas>;

// The pages as they fill: the painter, the height used on the current page and the table's
// look. A table row that starts a page repeats the table header above it.
class Paginas {
public:
    Paginas(QPdfWriter& escritor, QPainter& pintor)
        : _escritor(escritor),
          _pintor(pintor),
          _tabla(fuente(10)),
          _tablaNegrita(fuente(10, true)),
          _metricas(_tabla, &escritor),
          _metricasNegrita(_tablaNegrita, &escritor) {}

    // A block of text across the width, in `f`, below what is already on the page.
    void parrafo(const QString& texto, const QFont& f) {
        const QFontMetricsF m(f, &_escritor);
        const QRectF caja =
            m.boundingRect(QRectF(0, 0, kAnchoUtil, kAltoUtil), Qt::TextWordWrap, texto);
        reservar(caja.height());
        _pintor.setFont(f);
        _pintor.setPen(Qt::black);
        _pintor.drawText(QRectF(0, _y, kAnchoUtil, caja.height()), Qt::TextWordWrap, texto);
        _y += caja.height();
    }

    // Vertical space; none at the top of a page.
    void espacio(double alto) {
        if (_y > 0) _y += alto;
    }

    void empezarTabla(const Celdas& encabezado, const Celdas& primera) {
        _encabezado = encabezado;
        // The header never stands alone at the foot of a page.
        if (_y + altoFila(encabezado, true) + altoFila(primera, false) > kAltoUtil) nuevaPagina();
        fila(encabezado, true, kFondoEncabezado);
    }

    void fila(const Celdas& celdas, bool negrita, const QColor& fondo = Qt::transparent) {
        const double alto = altoFila(celdas, negrita);
        if (_y + alto > kAltoUtil) {
            nuevaPagina();
            fila(_encabezado, true, kFondoEncabezado);
        }
        dibujarFila(celdas, negrita, fondo, alto);
        _y += alto;
    }

private:
    void reservar(double alto) {
        if (_y > 0 && _y + alto > kAltoUtil) nuevaPagina();
    }

    void nuevaPagina() {
        if (!_escritor.newPage()) throw std::runtime_error("the PDF writer cannot start a page");
        _y = 0;
    }

    const QFontMetricsF& metricas(bool negrita) const {
        return negrita ? _metricasNegrita : _metricas;
    }

    double anchoColumna(int i) const { return i == 0 ? kColumnaNombre : kColumnaCifra; }

    // The name wraps at blanks inside its column, and anywhere when one of its words is wider
    // than the column.
    int ajusteNombre(const QString& nombre, const QFontMetricsF& m) const {
        for (const QString& palabra : nombre.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (m.horizontalAdvance(palabra) > kColumnaNombre - 2 * kRellenoH)
                return Qt::TextWrapAnywhere;
        return Qt::TextWordWrap;
    }

    // A row never grows past half a page; its text is cut at the cell's edge.
    double altoFila(const Celdas& celdas, bool negrita) const {
        const QFontMetricsF& m = metricas(negrita);
        const QRectF nombre =
            m.boundingRect(QRectF(0, 0, kColumnaNombre - 2 * kRellenoH, kAltoUtil),
                           ajusteNombre(celdas[0], m), celdas[0]);
        const double alto = std::max(nombre.height(), m.height()) + 2 * kRellenoV;
        const double tope = kAltoUtil / 2;
        return std::min(alto, tope);
    }

    void dibujarFila(const Celdas& celdas, bool negrita, const QColor& fondo, double alto) {
        if (fondo.alpha() > 0) _pintor.fillRect(QRectF(0, _y, kAnchoUtil, alto), fondo);
        _pintor.setFont(negrita ? _tablaNegrita : _tabla);
        _pintor.setPen(Qt::black);
        double x = 0;
        for (int i = 0; i < kColumnas; ++i) {
            const double ancho = anchoColumna(i);
            const QRectF texto(x + kRellenoH, _y + kRellenoV, ancho - 2 * kRellenoH,
                               alto - 2 * kRellenoV);
            const int alineacion = i == 0
                                       ? Qt::AlignLeft | ajusteNombre(celdas[0], metricas(negrita))
                                       : Qt::AlignRight;
            _pintor.save();
            _pintor.setClipRect(texto);
            _pintor.drawText(texto, alineacion | Qt::AlignTop, celdas[i]);
            _pintor.restore();
            x += ancho;
        }
        QPen raya(kRaya);
        raya.setWidthF(0.5);
        _pintor.setPen(raya);
        _pintor.setBrush(Qt::NoBrush);
        _pintor.drawRect(QRectF(0, _y, kAnchoUtil, alto));
        x = 0;
        for (int i = 0; i + 1 < kColumnas; ++i) {
            x += anchoColumna(i);
            _pintor.drawLine(QPointF(x, _y), QPointF(x, _y + alto));
        }
    }

    QPdfWriter& _escritor;
    QPainter& _pintor;
    const QFont _tabla;
    const QFont _tablaNegrita;
    const QFontMetricsF _metricas;
    const QFontMetricsF _metricasNegrita;
    Celdas _encabezado;
    double _y = 0;
};

Celdas celdasDe(const FilaNomina& f) {
    return {f.nombre,
            fmtH(f.regulares),
            fmtH(f.extra),
            fmtH(f.doble),
            fmtH(f.total()),
            QString::number(f.tardanzas),
            QString::number(f.faltas)};
}

}  // namespace

QString csvNomina(const QList<FilaNomina>& filas) {
    QString csv = QStringLiteral(
        "Empleado,Numero,Reg,Extra,Doble,Total,Tardanzas,Faltas,Festivos,VacacionesH,"
        "EnfermedadH\n");
    const QLatin1Char coma(',');
    for (const FilaNomina& f : filas) {
        csv += entreComillas(f.nombre) + coma;
        csv += (pideComillas(f.numero) ? entreComillas(f.numero) : f.numero) + coma;
        csv += fmtH(f.regulares) + coma + fmtH(f.extra) + coma + fmtH(f.doble) + coma;
        csv += fmtH(f.total()) + coma;
        csv += QString::number(f.tardanzas) + coma + QString::number(f.faltas) + coma;
        csv += QString::number(f.festivos) + coma;
        csv += fmtH(f.vacacionesH) + coma + fmtH(f.enfermedadH) + QLatin1Char('\n');
    }
    return csv;
}

QByteArray pdfNomina(const QList<FilaNomina>& filas, const QDateTime& inicio) {
    QByteArray bytes;
    QBuffer salida(&bytes);
    salida.open(QIODevice::WriteOnly);
    {
        QPdfWriter escritor(&salida);
        escritor.setResolution(kPuntosPorPulgada);
        escritor.setTitle(QStringLiteral("Payroll summary / Resumen de nomina"));
        escritor.setCreator(QStringLiteral("velkaro"));
        if (!escritor.setPageLayout(
                QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape,
                            QMarginsF(kMargen, kMargen, kMargen, kMargen), QPageLayout::Point)))
            throw std::runtime_error("the PDF writer refuses the page layout");
        QPainter pintor;
        if (!pintor.begin(&escritor)) throw std::runtime_error("cannot paint on the PDF writer");
        Paginas paginas(escritor, pintor);

        paginas.parrafo(QStringLiteral("Payroll summary / Resumen de nomina"), fuente(18, true));
        paginas.parrafo(QStringLiteral("Week of %1 to %2")
                            .arg(fechaStr(inicio), fechaStr(inicio.date().addDays(6))),
                        fuente(11));
        paginas.espacio(12);

        double regulares = 0, extra = 0, doble = 0, total = 0;
        for (const FilaNomina& f : filas) {
            regulares += f.regulares;
            extra += f.extra;
            doble += f.doble;
            total += f.total();
        }
        const Celdas totales{QStringLiteral("TOTAL"),
                             fmtH(regulares),
                             fmtH(extra),
                             fmtH(doble),
                             fmtH(total),
                             QString(),
                             QString()};
        paginas.empezarTabla(
            {QStringLiteral("Employee"), QStringLiteral("Regular"), QStringLiteral("Overtime"),
             QStringLiteral("Double"), QStringLiteral("Total"), QStringLiteral("Late"),
             QStringLiteral("Absent")},
            filas.isEmpty() ? totales : celdasDe(filas.first()));
        for (const FilaNomina& f : filas) paginas.fila(celdasDe(f), false);
        paginas.fila(totales, true);

        paginas.espacio(16);
        paginas.parrafo(
            QStringLiteral("Regular hours are those up to 8 a day, overtime those from 8 "
                           "to 12, double time those over 12. Total = Regular + "
                           "Overtime + Double."),
            fuente(9));
        if (!pintor.end()) throw std::runtime_error("the PDF could not be finished");
    }
    return bytes;
}
