/*
 * Draws each console icon as vector strokes in a square of 24 units and packs the drawings into a
 * QIcon. iconoConsola asks for every size and checked state, pintar obtains a pixmap for each, and
 * dibujar issues the strokes for the chosen icon.
 */
#include "iconos_consola.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "iconos.h"

namespace {

void dibujar(QPainter& p, IconoConsola cual, const QColor& color) {
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (cual) {
        case IconoConsola::Hoy:
            p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
            p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
            p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
            p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
            // The outline is finished by now, so the pen and brush can change over to a filled day
            // mark.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(7, 12.5, 4, 4), 0.8, 0.8);
            break;
        case IconoConsola::Personas:
            p.drawEllipse(QRectF(5, 4.5, 6.5, 6.5));
            // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock,
            // so 0 to 180 * 16 draws the upper half of the ellipse: the shoulders.
            p.drawArc(QRectF(2, 13, 12.5, 12), 0, 180 * 16);
            p.drawEllipse(QRectF(14, 5.5, 5.5, 5.5));
            p.drawArc(QRectF(14, 13.5, 8.5, 10), 0, 160 * 16);
            break;
        case IconoConsola::Historial: {
            // Starts at -150 degrees and sweeps 290, ending at 140. The 70 degrees left open lie
            // on the left, where the arrow head is drawn.
            p.drawArc(QRectF(4, 3.5, 17, 17), -150 * 16, 290 * 16);
            p.drawPolyline(QPolygonF({QPointF(2.5, 9), QPointF(5, 12.5), QPointF(8, 9.5)}));
            p.drawPolyline(QPolygonF({QPointF(12.5, 7.5), QPointF(12.5, 12), QPointF(15.5, 14)}));
            break;
        }
        case IconoConsola::Pagos:
            p.drawRoundedRect(QRectF(2.5, 6, 19, 12), 2, 2);
            p.drawEllipse(QRectF(9.5, 9.5, 5, 5));
            p.drawLine(QPointF(5.5, 12), QPointF(6.5, 12));
            p.drawLine(QPointF(17.5, 12), QPointF(18.5, 12));
            break;
        case IconoConsola::Ajustes: {
            p.drawEllipse(QRectF(9, 9, 6, 6));
            for (int i = 0; i < 8; ++i) {
                // Each tooth is turned about the centre (12, 12) from an untouched state; without
                // save and restore the turns would add up. A tooth runs from radius 6.5 to 9, so
                // it starts on the ring of radius 6.5 drawn below.
                p.save();
                p.translate(12, 12);
                p.rotate(i * 45);
                p.drawLine(QPointF(0, -6.5), QPointF(0, -9));
                p.restore();
            }
            p.drawEllipse(QRectF(5.5, 5.5, 13, 13));
            break;
        }
        case IconoConsola::Anterior:
            p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}));
            break;
        case IconoConsola::Siguiente:
            p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
            break;
        case IconoConsola::Imprimir:
            p.drawPolyline(
                QPolygonF({QPointF(7, 8), QPointF(7, 3.5), QPointF(17, 3.5), QPointF(17, 8)}));
            p.drawRoundedRect(QRectF(3, 8, 18, 9), 2, 2);
            p.drawRect(QRectF(7, 13.5, 10, 7));
            break;
        case IconoConsola::Tabla:
            p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
            p.drawLine(QPointF(3, 9.5), QPointF(21, 9.5));
            p.drawLine(QPointF(3, 14.5), QPointF(21, 14.5));
            p.drawLine(QPointF(9.5, 4), QPointF(9.5, 20));
            break;
    }
}

QPixmap pintar(IconoConsola cual, const QColor& color, int lado) {
    return pixmapDeIcono(lado, [&](QPainter& p) { dibujar(p, cual, color); });
}

}  // namespace

QIcon iconoConsola(IconoConsola cual, const QColor& color, const QColor& colorMarcado) {
    QIcon resultado;
    for (int lado : {24, 48}) {
        resultado.addPixmap(pintar(cual, color, lado), QIcon::Normal, QIcon::Off);
        // The checked state gets its own pixmap even without colorMarcado; it then repeats the
        // normal colour.
        resultado.addPixmap(pintar(cual, colorMarcado.isValid() ? colorMarcado : color, lado),
                            QIcon::Normal, QIcon::On);
    }
    return resultado;
}
