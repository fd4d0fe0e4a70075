/*
 * Builds the small controls that the console's tabs and dialogs are put together from, plus the
 * two texts for a failed write or delete. Two label classes replace QLabel's painting, one to
 * elide its text and one to paint it in a colour of its own. The free functions build widgets and
 * layouts, and those returned without a parent belong to the caller until it places them in a
 * layout. The two dialog helpers put their parts into the dialog themselves.
 */
#include "controles_consola.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controles.h"
#include "dialogo.h"

#include "estado.h"
#include "tema.h"

// A minimum width of 0 lets a layout squeeze the label below the width of its text, which is when
// the elision sets in; the height stays QLabel's own.
QSize LineaCortada::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void LineaCortada::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    // The cut is worked out at each paint from the current width, so a resize needs no handling
    // and text() is never changed.
    p.drawText(contentsRect(), int(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

TextoColor::TextoColor(const QString& nombre, int tamano, bool negrita) {
    setObjectName(nombre);
    QFont f = font();
    f.setPixelSize(tamano);
    f.setBold(negrita);
    setFont(f);
    setWordWrap(true);
}

void TextoColor::fijar(const QString& texto, const QColor& color) {
    _color = color;
    setText(texto);
    // Needed when the same text comes with another colour: QLabel::setText does nothing for an
    // unchanged text, so it would not repaint.
    update();
}

void TextoColor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(_color);
    // The wrap flag must go with setWordWrap(true) in the constructor: that one makes QLabel
    // reserve the height of the wrapped lines, this one breaks them.
    p.drawText(contentsRect(), int(alignment()) | Qt::TextWordWrap, text());
}

QPushButton* botonIcono(const QString& nombre, IconoConsola cual, const QString& ayuda) {
    return botonDeIcono(nombre, iconoConsola(cual, tema::navy), ayuda, false);
}

QLabel* chipColor(const QString& nombre, const char* rol) {
    auto* l = new QLabel;
    l->setObjectName(nombre);
    // Maximum keeps a layout from stretching the chip beyond its text.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    tema::rol(l, rol);
    return l;
}

QPushButton* campoConSelector(QVBoxLayout* columna, const QString& texto, const QString& nombre) {
    columna->addWidget(etiqueta(texto, "etiquetaCampo"));
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    b->setCursor(Qt::PointingHandCursor);
    tema::rol(b, "desplegable");
    columna->addWidget(b);
    return b;
}

namespace {
// A scroll area that asks for the whole height of its content: the dialog then grows with it
// up to the window's height, and scrolls only beyond that.
class AreaEntera : public QScrollArea {
public:
    QSize sizeHint() const override {
        const QSize s = widget() ? widget()->sizeHint() : QSize();
        // Room for the scroll bar is added to the width even while it is hidden: content of 400 by
        // 300 with a bar 14 wide asks for 414 by 302.
        return {s.width() + verticalScrollBar()->sizeHint().width(), s.height() + 2};
    }
};
}  // namespace

QVBoxLayout* columnaDesplazable(Dialogo* d, const QString& nombre) {
    auto* area = new AreaEntera;
    area->setObjectName(nombre);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* hoja = new QWidget;
    auto* col = new QVBoxLayout(hoja);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(10);
    area->setWidget(hoja);
    d->cuerpo()->addWidget(area, 1);
    return col;
}

QPushButton* pieCancelarGuardar(Dialogo* d) {
    d->agregarBoton(txt(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                    QStringLiteral("cancelarButton"), "planoClaro");
    QPushButton* guardar = d->agregarBotonSinCerrar(txt(QStringLiteral("Guardar"), QStringLiteral("Save")),
                                                    QStringLiteral("guardarButton"), "relleno");
    d->fijarPrincipal(guardar);
    return guardar;
}

ParDeSelectores parDeSelectores(const QString& etiqueta1, const QString& nombre1,
                                const QString& etiqueta2, const QString& nombre2) {
    ParDeSelectores par{new QWidget, nullptr, nullptr};
    auto* fila = new QHBoxLayout(par.fila);
    // The two columns have no parent widget while they are filled; addLayout below makes their
    // captions and boxes children of the row.
    fila->setContentsMargins(0, 0, 0, 0);
    auto* uno = new QVBoxLayout;
    auto* dos = new QVBoxLayout;
    par.primero = campoConSelector(uno, etiqueta1, nombre1);
    par.segundo = campoConSelector(dos, etiqueta2, nombre2);
    fila->addLayout(uno, 1);
    fila->addLayout(dos, 1);
    return par;
}

QLabel* tituloSeccion(const QString& texto, const QString& nombre) {
    return etiqueta(texto, "textoDestacado", nombre);
}

QHBoxLayout* filaTitulo(const QString& texto, const QString& nombre, QWidget* alFinal) {
    auto* fila = new QHBoxLayout;
    fila->addWidget(tituloSeccion(texto, nombre), 1);
    fila->addWidget(alFinal);
    return fila;
}

QWidget* divisor() {
    auto* linea = new QFrame;
    linea->setObjectName(QStringLiteral("divisor"));
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Plain);
    return linea;
}

void vaciar(QLayout* caja) {
    while (QLayoutItem* item = caja->takeAt(0)) {
        // Nested contents go first, because deleting a layout does not delete its widgets. An item
        // that is a layout is that layout, so `delete item` removes it too; for a spacer widget()
        // is null and its delete does nothing. Widgets die at once, so a widget inside must not
        // call this from its own signal.
        if (QLayout* dentro = item->layout()) vaciar(dentro);
        delete item->widget();
        delete item;
    }
}

QString textoNoGuardado() {
    return txt(QStringLiteral("No se pudo guardar; intenta de nuevo"),
               QStringLiteral("Could not save; try again"));
}

QString textoNoBorrado() {
    return txt(QStringLiteral("No se pudo borrar; intenta de nuevo"),
               QStringLiteral("Could not delete; try again"));
}
