#include "iconos.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws on a 24 × 24 grid.
void dibujar(QPainter& p, Icono cual, const QColor& color) {
    QPen trazo(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(trazo);
    p.setBrush(Qt::NoBrush);
    switch (cual) {
        case Icono::Credencial:
            p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
            p.drawEllipse(QRectF(6.5, 8.5, 4, 4));
            p.drawLine(QPointF(6, 16), QPointF(11, 16));
            p.drawLine(QPointF(13.5, 10), QPointF(18, 10));
            p.drawLine(QPointF(13.5, 14), QPointF(18, 14));
            break;
        case Icono::Teclado:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (int f = 0; f < 3; ++f)
                for (int c = 0; c < 3; ++c)
                    p.drawEllipse(QPointF(6 + c * 6, 5 + f * 5.5), 1.8, 1.8);
            p.drawEllipse(QPointF(12, 21), 1.8, 1.8);
            break;
        case Icono::Persona:
            p.drawEllipse(QRectF(8, 3.5, 8, 8));
            p.drawArc(QRectF(4, 13.5, 16, 14), 0, 180 * 16);
            break;
        case Icono::Candado:
            p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
            p.drawArc(QRectF(8, 4, 8, 10), 0, 180 * 16);
            p.drawLine(QPointF(8, 9), QPointF(8, 10.5));
            p.drawLine(QPointF(16, 9), QPointF(16, 10.5));
            p.drawLine(QPointF(12, 14), QPointF(12, 17));
            break;
        case Icono::Idioma:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawEllipse(QRectF(8, 3, 8, 18));
            p.drawLine(QPointF(3, 12), QPointF(21, 12));
            break;
        case Icono::Ayuda: {
            p.drawEllipse(QRectF(3, 3, 18, 18));
            QPainterPath q;
            q.moveTo(9.5, 9.5);
            q.cubicTo(9.5, 6.5, 14.5, 6.5, 14.5, 9.5);
            q.cubicTo(14.5, 11.5, 12, 11.5, 12, 14);
            p.drawPath(q);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 17.2), 1.2, 1.2);
            break;
        }
        case Icono::Creditos:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 11), QPointF(12, 17));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(12, 7.8), 1.2, 1.2);
            break;
        case Icono::Marca:
            p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
            break;
        case Icono::Salir:
            p.drawLine(QPointF(10, 12), QPointF(21, 12));
            p.drawLine(QPointF(17, 8), QPointF(21, 12));
            p.drawLine(QPointF(17, 16), QPointF(21, 12));
            p.drawPolyline(QPolygonF({QPointF(14, 7), QPointF(14, 4), QPointF(4, 4), QPointF(4, 20),
                                      QPointF(14, 20), QPointF(14, 17)}));
            break;
        case Icono::Atras:
            p.drawLine(QPointF(5, 12), QPointF(20, 12));
            p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
            break;
        case Icono::Camara:
            p.drawRoundedRect(QRectF(3, 7, 18, 13), 2.5, 2.5);
            p.drawPolyline(
                QPolygonF({QPointF(8, 7), QPointF(9.5, 4.5), QPointF(14.5, 4.5), QPointF(16, 7)}));
            p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
            break;
    }
}

}  // namespace

QPixmap pixmapDeIcono(int lado, const std::function<void(QPainter&)>& dibujo) {
    QPixmap pm(lado, lado);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(lado / 24.0, lado / 24.0);
    dibujo(p);
    p.end();
    return pm;
}

QIcon icono(Icono cual, const QColor& color) {
    QIcon resultado;
    for (int lado : {24, 48})
        resultado.addPixmap(pixmapDeIcono(lado, [&](QPainter& p) { dibujar(p, cual, color); }));
    return resultado;
}
