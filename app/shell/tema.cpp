/*
 * Gives the application its look in two layers: a palette for the whole QApplication and a style
 * sheet on one root widget. The sheet is a template whose @names hojaDeEstilo() replaces with the
 * theme's colours and pixel sizes, and aplicar() installs both layers. Widgets choose their rules
 * through the `rol` property that rol() sets, so the names callers pass must match the sheet's
 * selectors. The remaining functions paint focus rings and backgrounds or lay out a card, and keep
 * no state between calls.
 */
#include "tema.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace tema {

namespace {

// Covers what the sheet does not style, and widgets outside the root that carries the sheet, since
// the palette is set on the application.
QPalette paleta() {
    QPalette p;
    p.setColor(QPalette::Window, superficie);
    p.setColor(QPalette::WindowText, texto);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, contenedor);
    p.setColor(QPalette::Text, texto);
    p.setColor(QPalette::PlaceholderText, gris);
    p.setColor(QPalette::Button, contenedor);
    p.setColor(QPalette::ButtonText, navy);
    p.setColor(QPalette::Highlight, navy);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, texto);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, azul);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, primarioContenedor);
    p.setColor(QPalette::Mid, bordeSuave);
    p.setColor(QPalette::Dark, borde);
    // setColor() without a group writes the active, inactive and disabled groups alike, so these
    // three must follow the general colours; placed earlier they would be overwritten and disabled
    // text would look enabled.
    p.setColor(QPalette::Disabled, QPalette::Text, deshabilitado);
    p.setColor(QPalette::Disabled, QPalette::WindowText, deshabilitado);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, deshabilitado);
    return p;
}

// The sheet names colours and sizes as @name; hojaDeEstilo() puts the theme's values in.
const char* const kPlantilla = R"(
QPushButton {
  border: 2px solid transparent; border-radius: 18px; padding: 7px 18px; outline: none;
  background: @primarioContenedor; color: @navy; font-weight: 600; font-size: @normalpx;
}
QPushButton:hover { background: #C9D5FA; }
QPushButton:pressed { background: #B8C8F5; }
QPushButton:focus { border-color: @foco; }
QPushButton:disabled { background: #E3E3E8; color: @deshabilitado; }
QPushButton[rol="relleno"] { background: @navy; color: white; }
QPushButton[rol="relleno"]:hover { background: #143A7A; }
QPushButton[rol="relleno"]:focus { border-color: @foco; }
QPushButton[rol="relleno"]:disabled { background: @navy; color: white; }
QPushButton[rol="relleno"][grande="true"] {
  border-radius: 25px; padding: 0; font-size: @destacadapx; font-weight: bold;
}
QPushButton[rol="peligro"] { background: @rojo; color: white; }
QPushButton[rol="peligro"]:hover { background: #C23224; }
QPushButton[rol="plano"] { background: transparent; color: white; padding: 4px 10px; }
QPushButton[rol="plano"]:hover { background: rgba(255,255,255,0.14); }
QPushButton[rol="plano"]:focus { border-color: rgba(255,255,255,0.85); }
QPushButton[rol="icono"], QPushButton[rol="iconoClaro"] {
  background: transparent; border-radius: 20px; padding: 0;
}
QPushButton[rol="icono"]:hover { background: rgba(255,255,255,0.14); }
QPushButton[rol="icono"]:focus { border-color: rgba(255,255,255,0.85); }
QPushButton[rol="iconoClaro"]:hover { background: @contenedor; }
QPushButton[rol="planoClaro"] { background: transparent; color: @navy; padding: 4px 12px; }
QPushButton[rol="planoClaro"]:hover { background: @contenedor; }
QPushButton[rol="chip"] {
  border: 1px solid @borde; border-radius: 8px; background: white; color: @textoSecundario;
  padding: 6px 10px;
}
QPushButton[rol="chip"]:hover { background: #F1F0F7; }
QPushButton[rol="chip"]:checked {
  border-color: @primarioContenedor; background: @primarioContenedor; color: @navy;
}
QPushButton[rol="chip"]:checked:hover { background: #CCD8FC; }
QPushButton[rol="chip"]:focus { border: 2px solid @foco; padding: 5px 9px; }
QLineEdit {
  border: 1px solid @borde; border-radius: 8px; padding: 10px 10px; background: white;
  color: @texto; font-size: @campopx; selection-background-color: @navy;
}
QLineEdit:focus { border: 2px solid @navy; padding: 9px 9px; }
QLineEdit[echoMode="2"] { lineedit-password-character: 8226; }
QLineEdit[rol="campoReloj"] {
  border: 1px solid @bordeSuave; border-radius: 12px; background: @primarioContenedor;
  color: @navy; font-size: 40px; font-weight: bold; padding: 0;
}
QLineEdit[rol="campoReloj"]:focus { border: 3px solid @navy; background: white; }
QPushButton[rol="desplegable"] {
  border: 1px solid @borde; border-radius: 8px; padding: 10px 40px 10px 12px; background: white;
  color: @texto; font-size: @campopx; font-weight: normal; text-align: left;
}
QPushButton[rol="desplegable"]:hover { background: #F6F5FB; }
QPushButton[rol="desplegable"]:focus { border: 2px solid @navy; padding: 9px 39px 9px 11px; }
QPushButton[rol="desplegable"]:disabled { background: #F1F1F4; color: @deshabilitado; border-color: @bordeSuave; }
QPushButton[rol="opcionLista"] {
  border: 2px solid transparent; border-radius: 8px; padding: 8px 14px; background: transparent;
  color: @texto; font-size: @campopx; font-weight: normal; text-align: left;
}
QPushButton[rol="opcionLista"]:hover { background: @contenedor; }
QPushButton[rol="opcionLista"]:checked { background: @primarioContenedor; color: @navy; font-weight: 600; }
QPushButton[rol="opcionLista"]:focus { border-color: @foco; }
QPushButton[rol="flotante"] {
  background: @navy; border: 3px solid transparent; border-radius: 28px; padding: 0;
}
QPushButton[rol="flotante"]:hover { background: #143A7A; }
QPushButton[rol="flotante"]:focus { border-color: @foco; }
QPushButton[rol="iconoClaro"]:focus { border-color: @foco; }
QLabel { background: transparent; color: @texto; }
QLabel[rol="titulo"] { color: @navy; font-size: @grandepx; font-weight: bold; }
QLabel[rol="tituloDialogo"] { color: @navy; font-size: @tituloDialogopx; font-weight: bold; }
QLabel[rol="nombre"] { color: @navy; font-size: @nombrepx; font-weight: bold; }
QLabel[rol="reloj"] { color: @navy; font-size: @portadapx; font-weight: bold; }
QLabel[rol="texto"] { color: @texto; font-size: @normalpx; }
QLabel[rol="textoGrande"] { color: @navy; font-size: @grandepx; font-weight: bold; }
QLabel[rol="textoReloj"] { color: @navy; font-size: 40px; font-weight: bold; }
QLabel[rol="textoDestacado"] { color: @texto; font-size: @destacadapx; font-weight: bold; }
QLabel[rol="textoFuerte"] { color: @texto; font-size: @normalpx; font-weight: 600; }
QLabel[rol="textoSecundario"] { color: @gris; font-size: @pequenapx; }
QLabel[rol="etiquetaCampo"] { color: @textoSecundario; font-size: @pequenapx; font-weight: 600; }
QLabel[rol="sobreOscuro"] { color: white; }
QLabel[rol="sobreOscuroSuave"] { color: rgba(255,255,255,0.85); font-size: @campopx; }
QLabel[rol="pie"] { color: rgba(255,255,255,0.6); font-size: @piepx; }
QLabel[rol="aviso"] { color: white; font-size: @normalpx; }
QLabel[rol="tituloBarra"] { color: white; font-size: @tituloBarrapx; font-weight: bold; }
QWidget[rol="tarjeta"] { background: white; border-radius: 20px; }
QWidget[rol="tarjetaDialogo"] { background: @superficie; border-radius: 20px; }
QWidget[rol="tarjetaMenu"] { background: white; border: 1px solid @bordeSuave; border-radius: 12px; }
QWidget[rol="barraTitulo"] { background: @navy; }
QWidget[rol="pantallaClara"] { background: @superficie; }
QWidget[rol="barraPestanas"] { background: white; border-top: 1px solid @bordeSuave; }
QToolButton[rol="pestana"] {
  border: none; border-radius: 14px; background: transparent; color: @textoSecundario;
  font-size: @piepx; padding: 4px 14px;
}
QToolButton[rol="pestana"]:hover { background: @contenedor; }
QToolButton[rol="pestana"]:checked { background: @primarioContenedor; color: @navy; font-weight: 600; }
QToolButton[rol="pestana"]:focus { border: 2px solid @foco; }
QLabel[rol="lineaBarra"] { color: rgba(255,255,255,0.85); font-size: @piepx; }
QLabel[rol="chipVerde"], QLabel[rol="chipNaranja"], QLabel[rol="chipRojo"], QLabel[rol="chipGris"] {
  color: white; border-radius: 10px; padding: 2px 9px; font-size: @piepx; font-weight: 600;
}
QLabel[rol="chipVerde"] { background: @verdeEntrada; }
QLabel[rol="chipNaranja"] { background: @naranjaSalidaLonche; }
QLabel[rol="chipRojo"] { background: @rojo; }
QLabel[rol="chipGris"] { background: @gris; }
QWidget[rol="tarjetaTotales"] { background: @navy; border-radius: 16px; }
QLabel[rol="textoTotales"] { color: white; font-size: @normalpx; font-weight: bold; }
QLabel[rol="nombreFila"] { color: @texto; font-size: @campopx; font-weight: bold; }
QLabel[rol="totalFila"] { color: @navy; font-size: @campopx; font-weight: bold; }
QPlainTextEdit[rol="textoPlano"] {
  background: white; border: 1px solid @bordeSuave; border-radius: 8px; color: @texto;
  font-family: monospace; font-size: @pequenapx; selection-background-color: @navy;
}
QScrollArea { background: transparent; border: 2px solid transparent; border-radius: 10px; }
QScrollArea:focus { border-color: @foco; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(128,128,140,0.45); border-radius: 3px; min-height: 32px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

// Gives "#RRGGBB" in capitals, a form style sheets accept. The alpha channel is dropped, so a
// translucent theme colour would come out opaque; the sheet writes its translucent colours
// directly as rgba().
QString nombreColor(const QColor& c) {
    return c.name(QColor::HexRgb).toUpper();
}

}  // namespace

// The comparison is exact, including case. An empty or unknown type falls through to grey instead
// of failing.
QColor colorTipo(const QString& tipo) {
    if (tipo == QLatin1String("entrada")) return verdeEntrada;
    if (tipo == QLatin1String("loncheSalida")) return naranjaSalidaLonche;
    if (tipo == QLatin1String("loncheRegreso")) return azulRegresoLonche;
    if (tipo == QLatin1String("salida")) return rojoSalida;
    return gris;
}

// The rows are replaced in order, which makes the order part of the logic: with @borde before
// @bordeSuave, the latter would become a colour followed by "Suave", and that rule would break. A
// new name that begins with an existing one must go above it. The same holds for @textoSecundario
// and @texto.
QString hojaDeEstilo() {
    // Longer names first, so that no name is replaced inside a longer one.
    const std::pair<const char*, QString> valores[] = {
        {"@primarioContenedor", nombreColor(primarioContenedor)},
        {"@naranjaSalidaLonche", nombreColor(naranjaSalidaLonche)},
        {"@verdeEntrada", nombreColor(verdeEntrada)},
        {"@bordeSuave", nombreColor(bordeSuave)},
        {"@textoSecundario", nombreColor(textoSecundario)},
        {"@deshabilitado", nombreColor(deshabilitado)},
        {"@contenedor", nombreColor(contenedor)},
        {"@superficie", nombreColor(superficie)},
        {"@navy", nombreColor(navy)},
        {"@rojo", nombreColor(rojo)},
        {"@gris", nombreColor(gris)},
        {"@foco", nombreColor(foco)},
        {"@borde", nombreColor(borde)},
        {"@texto", nombreColor(texto)},
        {"@tituloDialogopx", QString::number(fuente::tituloDialogo) + QStringLiteral("px")},
        {"@tituloBarrapx", QString::number(fuente::tituloBarra) + QStringLiteral("px")},
        {"@destacadapx", QString::number(fuente::destacada) + QStringLiteral("px")},
        {"@pequenapx", QString::number(fuente::pequena) + QStringLiteral("px")},
        {"@normalpx", QString::number(fuente::normal) + QStringLiteral("px")},
        {"@portadapx", QString::number(fuente::portada) + QStringLiteral("px")},
        {"@grandepx", QString::number(fuente::grande) + QStringLiteral("px")},
        {"@nombrepx", QString::number(fuente::nombre) + QStringLiteral("px")},
        {"@campopx", QString::number(fuente::campo) + QStringLiteral("px")},
        {"@piepx", QString::number(fuente::pie) + QStringLiteral("px")},
    };
    // Works on a fresh copy, so the template keeps its names and every call builds the sheet again
    // from the theme's values.
    QString hoja = QString::fromLatin1(kPlantilla);
    // Each pass replaces every occurrence of one name. The values are colours or sizes such as
    // "16px" and contain no @, so a later pass cannot alter what an earlier one put in. A name
    // used in the template without a row above stays in the sheet as plain text.
    for (const auto& [nombre, valor] : valores) hoja.replace(QLatin1String(nombre), valor);
    return hoja;
}

// `raiz` must not be null. The sheet reaches `raiz` and its descendants, while style and palette
// apply to the whole application; a window outside that tree gets the palette without the rules by
// role.
void aplicar(QWidget* raiz) {
    // create() returns null when the style is not available, and then the current style stays.
    // QApplication takes ownership of the one it is given.
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Set after the style, so that the theme's palette is the one in force whatever the change of
    // style did to the colours.
    QApplication::setPalette(paleta());
    raiz->setStyleSheet(hojaDeEstilo());
}

void rol(QWidget* w, const char* nombre) {
    // Selectors such as QPushButton[rol="plano"] match this property by its exact text. A name the
    // sheet does not know raises no error: the widget just keeps the general rules of its class.
    w->setProperty("rol", QString::fromLatin1(nombre));
    // A role set after the widget was polished takes effect at once; a new widget is polished
    // with it when first shown.
    if (w->testAttribute(Qt::WA_WState_Polished)) {
        // The sheet's property selectors are not evaluated again when a property changes. Taking
        // the old styling off first and polishing afterwards makes the style match the rules anew,
        // with the new role.
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
}

// Draws the ring inside `r`, and the save and restore around it leave the caller's pen, brush and
// render hints untouched, so it can be called in the middle of other painting.
void pintarFoco(QPainter& p, const QRectF& r, double radio, bool sobreRelleno) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // On a filled shape the ring is white and set well inside the edge: a 3-pixel pen centred 4.5
    // pixels in covers the band from 3 to 6 pixels, so the fill shows on both sides of it.
    if (sobreRelleno) {
        p.setPen(QPen(Qt::white, 3));
        const QRectF dentro = r.adjusted(4.5, 4.5, -4.5, -4.5);
        // The radius shrinks with the rectangle to keep the corners parallel to the shape's. For a
        // radius under 4.5 the result would be negative, so it stops at 0, which gives square
        // corners.
        p.drawRoundedRect(dentro, std::max(0.0, radio - 4.5), std::max(0.0, radio - 4.5));
    } else {
        p.setPen(QPen(foco, 2));
        // A pen is centred on its line, so moving a 2-pixel one in by 1 puts its outer edge
        // exactly on `r`, with nothing drawn outside.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), std::max(0.0, radio - 1),
                          std::max(0.0, radio - 1));
    }
    p.restore();
}

// Opens its own painter on the widget, so call it from that widget's paintEvent() and while no
// other painter is active on it. It fills the whole area, so anything else must be painted
// afterwards.
void pintarDegradado(QWidget* pantalla) {
    QPainter p(pantalla);
    // The gradient spans the current height, from navy at the top to blue at the bottom, and so
    // stretches with the window at each repaint.
    QLinearGradient g(0, 0, 0, pantalla->height());
    g.setColorAt(0, navy);
    g.setColorAt(1, azul);
    p.fillRect(pantalla->rect(), g);
}

// `pantalla` must not have a layout yet, since a widget accepts just one. The new layout makes
// `tarjeta` a child of `pantalla`, which then owns it. The margins keep the card 32 pixels away
// from the edges however small the screen gets.
void centrarTarjeta(QWidget* pantalla, QWidget* tarjeta) {
    auto* columna = new QVBoxLayout(pantalla);
    columna->setContentsMargins(32, 32, 32, 32);
    columna->addStretch();
    auto* fila = new QHBoxLayout;
    fila->addStretch();
    // The stretch of 1 against 0 for the spaces beside it gives the card the width first, up to
    // its maximum; the spaces share what is left and centre it. Without it, the card would not
    // widen to that maximum.
    fila->addWidget(tarjeta, 1);
    fila->addStretch();
    columna->addLayout(fila);
    // Matches the stretch above the row, so the height left over is split evenly and the card sits
    // in the middle.
    columna->addStretch();
}

}  // namespace tema
