#include "nomina_salida.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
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

// A spreadsheet runs a cell that starts with one of these as a formula (a tab or a carriage
// return in front hides one). Typed names and numbers are text: such a cell gets an apostrophe
// in front, which a spreadsheet reads as "this is text" and does not show.
QString comoTexto(const QString& texto) {
    static const QString activos = QStringLiteral("=+-@\t\r");
    if (!texto.isEmpty() && activos.contains(texto.front())) return QLatin1Char('\'') + texto;
    return texto;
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
    // Paper is not a grid of 72 pixels per inch: outlines and advances as designed.
    f.setHintingPreference(QFont::PreferNoHinting);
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
          _metricasNegrita(_tablaNegrita, &escritor),
          _crudas{QRawFont::fromFont(QFont(_tabla, &escritor)),
                  QRawFont::fromFont(QFont(_tablaNegrita, &escritor))} {}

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
        _medidaEncabezado = medir(encabezado, true);
        // The header never stands alone at the foot of a page.
        if (_y + _medidaEncabezado.alto + medir(primera, false).alto > kAltoUtil) nuevaPagina();
        _tramo = _y;
        dibujarFila(_encabezado, true, kFondoEncabezado, _medidaEncabezado);
    }

    void fila(const Celdas& celdas, bool negrita) {
        const Medida medida = medir(celdas, negrita);
        if (_y + medida.alto > kAltoUtil) {
            cerrarTramo();
            nuevaPagina();
            _tramo = _y;
            dibujarFila(_encabezado, true, kFondoEncabezado, _medidaEncabezado);
        }
        dibujarFila(celdas, negrita, Qt::transparent, medida);
    }

    void terminarTabla() { cerrarTramo(); }

private:
    // Text as glyphs taken straight from the font's character map, each at the sum of the
    // advances before it. Letters of alphabetic scripts without combining marks need no shaping
    // beyond kerning, which a table does without; any other text (another script, a combining
    // mark, a character the font lacks) is left to drawText, with `glifos` empty.
    struct Corrida {
        QList<quint32> glifos;
        QList<QPointF> posiciones;
        double ancho = 0;
    };

    // How a row is laid out: its height, the name's wrapping (0: on one line) and the width of
    // each cell's text on one line, the name's glyphs.
    struct Medida {
        double alto = 0;
        int ajusteNombre = 0;
        std::array<double, kColumnas> anchos{};
        Corrida nombre;
    };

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

    static double anchoColumna(int i) { return i == 0 ? kColumnaNombre : kColumnaCifra; }

    Corrida componer(const QString& texto, bool negrita) const {
        Corrida c;
        const QRawFont& cruda = _crudas[negrita];
        const auto simple = [](QChar ch) {
            const QChar::Script s = ch.script();
            return s == QChar::Script_Latin || s == QChar::Script_Common ||
                   s == QChar::Script_Greek || s == QChar::Script_Cyrillic;
        };
        const QList<quint32> indices = std::all_of(texto.begin(), texto.end(), simple)
                                           ? cruda.glyphIndexesForString(texto)
                                           : QList<quint32>();
        if (indices.isEmpty() || indices.size() != texto.size() || indices.contains(0)) {
            c.ancho = metricas(negrita).horizontalAdvance(texto);
            return c;
        }
        c.glifos = indices;
        c.posiciones.reserve(indices.size());
        for (const QPointF& avance : cruda.advancesForGlyphIndexes(indices)) {
            c.posiciones.append(QPointF(c.ancho, 0));
            c.ancho += avance.x();
        }
        return c;
    }

    // The table's figures and labels repeat: each is composed once.
    const Corrida& corrida(const QString& texto, bool negrita) {
        QHash<QString, Corrida>& corridas = _corridas[negrita];
        auto it = corridas.find(texto);
        if (it == corridas.end()) it = corridas.insert(texto, componer(texto, negrita));
        return *it;
    }

    // Breaks a composed name into lines no wider than `ancho`, at blanks, and inside a word
    // that is wider than a line. Returns the number of lines; each line's glyphs stand
    // `interlinea` below the one before.
    static int envolver(Corrida& c, const QString& texto, double ancho, double interlinea) {
        const qsizetype n = c.glifos.size();
        QList<double> avances(n);
        for (qsizetype k = 0; k < n; ++k)
            avances[k] = (k + 1 < n ? c.posiciones[k + 1].x() : c.ancho) - c.posiciones[k].x();
        int lineas = 1;
        double x = 0;  // used on the current line
        const auto poner = [&](qsizetype k) {
            c.posiciones[k] = QPointF(x, (lineas - 1) * interlinea);
            x += avances[k];
        };
        for (qsizetype k = 0; k < n;) {
            if (texto[k] == QLatin1Char(' ')) {
                poner(k++);
                continue;
            }
            qsizetype fin = k;
            double palabra = 0;
            while (fin < n && texto[fin] != QLatin1Char(' ')) palabra += avances[fin++];
            if (x > 0 && x + palabra > ancho) ++lineas, x = 0;
            for (; k < fin; ++k) {
                if (x > 0 && x + avances[k] > ancho) ++lineas, x = 0;
                poner(k);
            }
        }
        return lineas;
    }

    // A name wider than its column wraps at blanks, and anywhere when one of its words is
    // wider than the column. A row never grows past half a page.
    Medida medir(const Celdas& celdas, bool negrita) {
        const QFontMetricsF& m = metricas(negrita);
        Medida medida;
        medida.nombre = componer(celdas[0], negrita);
        medida.anchos[0] = medida.nombre.ancho;
        for (int i = 1; i < kColumnas; ++i) medida.anchos[i] = corrida(celdas[i], negrita).ancho;
        double altoTexto = m.height();
        const double cabe = kColumnaNombre - 2 * kRellenoH;
        const bool renglones = celdas[0].contains(QLatin1Char('\n'));
        if (medida.anchos[0] > cabe && !renglones && !medida.nombre.glifos.isEmpty()) {
            const int lineas = envolver(medida.nombre, celdas[0], cabe, m.lineSpacing());
            altoTexto = m.height() + (lineas - 1) * m.lineSpacing();
            medida.anchos[0] = cabe;
        }
        if (renglones || medida.anchos[0] > cabe || altoTexto + 2 * kRellenoV > kAltoUtil / 2) {
            medida.ajusteNombre = Qt::TextWordWrap;
            for (const QString& palabra : celdas[0].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (m.horizontalAdvance(palabra) > cabe) medida.ajusteNombre = Qt::TextWrapAnywhere;
            altoTexto = std::max(altoTexto, m.boundingRect(QRectF(0, 0, cabe, kAltoUtil),
                                                           medida.ajusteNombre, celdas[0])
                                                .height());
        }
        medida.alto = std::min(altoTexto + 2 * kRellenoV, kAltoUtil / 2);
        return medida;
    }

    // Text on one line is drawn at its baseline, the row's text as one run of glyphs where it
    // can; only a wrapped name or a figure wider than its cell is cut at the cell's edge. The
    // rules of the table's stretch on a page are drawn together when the stretch ends.
    void dibujarFila(const Celdas& celdas, bool negrita, const QColor& fondo,
                     const Medida& medida) {
        const double alto = medida.alto;
        if (fondo.alpha() > 0) _pintor.fillRect(QRectF(0, _y, kAnchoUtil, alto), fondo);
        _pintor.setFont(negrita ? _tablaNegrita : _tabla);
        _pintor.setPen(Qt::black);
        const double linea = _y + kRellenoV + metricas(negrita).ascent();
        QList<quint32> glifos;
        QList<QPointF> posiciones;
        double x = 0;
        for (int i = 0; i < kColumnas; ++i) {
            const double columna = anchoColumna(i);
            const QRectF caja(x + kRellenoH, _y + kRellenoV, columna - 2 * kRellenoH,
                              alto - 2 * kRellenoV);
            x += columna;
            if (i == 0 && medida.ajusteNombre) {
                _pintor.save();
                _pintor.setClipRect(caja);
                _pintor.drawText(caja, Qt::AlignLeft | Qt::AlignTop | medida.ajusteNombre,
                                 celdas[0]);
                _pintor.restore();
            } else if (medida.anchos[i] > caja.width()) {
                _pintor.save();
                _pintor.setClipRect(caja);
                _pintor.drawText(QPointF(caja.left(), linea), celdas[i]);
                _pintor.restore();
            } else {
                const Corrida& c = i == 0 ? medida.nombre : corrida(celdas[i], negrita);
                const QPointF origen(i == 0 ? caja.left() : caja.right() - c.ancho, linea);
                if (c.glifos.isEmpty()) {
                    _pintor.drawText(origen, celdas[i]);
                } else {
                    glifos += c.glifos;
                    for (const QPointF& p : c.posiciones) posiciones.append(p + origen);
                }
            }
        }
        if (!glifos.isEmpty()) {
            QGlyphRun corrida;
            corrida.setRawFont(_crudas[negrita]);
            corrida.setGlyphIndexes(glifos);
            corrida.setPositions(posiciones);
            _pintor.drawGlyphRun(QPointF(), corrida);
        }
        _y += alto;
        _rayas.append(QLineF(0, _y, kAnchoUtil, _y));
    }

    void cerrarTramo() {
        if (_tramo < 0) return;
        _rayas.append(QLineF(0, _tramo, kAnchoUtil, _tramo));
        double x = 0;
        for (int i = 0; i <= kColumnas; ++i) {
            _rayas.append(QLineF(x, _tramo, x, _y));
            if (i < kColumnas) x += anchoColumna(i);
        }
        QPen raya(kRaya);
        raya.setWidthF(0.5);
        _pintor.setPen(raya);
        _pintor.drawLines(_rayas);
        _rayas.clear();
        _tramo = -1;
    }

    QPdfWriter& _escritor;
    QPainter& _pintor;
    const QFont _tabla;
    const QFont _tablaNegrita;
    const QFontMetricsF _metricas;
    const QFontMetricsF _metricasNegrita;
    Celdas _encabezado;
    Medida _medidaEncabezado;
    QList<QLineF> _rayas;  // the rules of the stretch, drawn when it ends
    double _tramo = -1;    // top of the table's stretch on this page; -1 outside the table
    QRawFont _crudas[2];
    QHash<QString, Corrida> _corridas[2];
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
        const QString numero = comoTexto(f.numero);
        csv += entreComillas(comoTexto(f.nombre)) + coma;
        csv += (pideComillas(numero) ? entreComillas(numero) : numero) + coma;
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
    bytes.reserve(512 * 1024);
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

        const FilaNomina suma = totalesNomina(filas);
        const Celdas totales{QStringLiteral("TOTAL"),
                             fmtH(suma.regulares),
                             fmtH(suma.extra),
                             fmtH(suma.doble),
                             fmtH(suma.total()),
                             QString(),
                             QString()};
        paginas.empezarTabla(
            {QStringLiteral("Employee"), QStringLiteral("Regular"), QStringLiteral("Overtime"),
             QStringLiteral("Double"), QStringLiteral("Total"), QStringLiteral("Late"),
             QStringLiteral("Absent")},
            filas.isEmpty() ? totales : celdasDe(filas.first()));
        for (const FilaNomina& f : filas) paginas.fila(celdasDe(f), false);
        paginas.fila(totales, true);
        paginas.terminarTabla();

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
