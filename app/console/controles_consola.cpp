#include "controles_consola.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "controles.h"
#include "estado.h"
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
    return botonDeIcono(nombre, iconoConsola(cual, tema::navy), ayuda, false);
}

QLabel* chipColor(const QString& nombre, const char* rol) {
    auto* l = new QLabel;
    l->setObjectName(nombre);
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    tema::rol(l, rol);
    return l;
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
