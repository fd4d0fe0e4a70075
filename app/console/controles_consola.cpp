/*
 * Provides a label that shortens its text while painting, and two factories that apply the
 * console's icons and colour roles to ready-made controls.
 */
#include "controles_consola.h"

#include <QPainter>
#include <QPushButton>

#include "controles.h"
#include "tema.h"

// The zero width lets a layout squeeze the label below its text's width; paintEvent then fits the
// text to whatever is left.
QSize LineaCortada::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void LineaCortada::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), int(alignment()),
               fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

QPushButton* botonIcono(const QString& nombre, IconoConsola cual, const QString& ayuda) {
    return botonDeIcono(nombre, iconoConsola(cual, tema::navy), ayuda, false);
}

QLabel* chipColor(const QString& nombre, const char* rol) {
    auto* l = new QLabel;
    l->setObjectName(nombre);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    tema::rol(l, rol);
    return l;
}
