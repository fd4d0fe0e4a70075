#include "controles_consola.h"

#include <QPainter>
#include <QPushButton>

#include "tema.h"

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
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    tema::rol(b, "planoClaro");
    b->setIcon(iconoConsola(cual, tema::navy));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(ayuda);
    b->setAccessibleName(ayuda);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* chipColor(const QString& nombre, const char* rol) {
    auto* l = new QLabel;
    l->setObjectName(nombre);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    tema::rol(l, rol);
    return l;
}
