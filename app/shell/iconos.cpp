/*
 * Turns an icon identifier and a colour into a QIcon made of strokes and filled shapes, with no
 * image files. icono() asks pixmapDeIcono() for one transparent pixmap per size; that function
 * sets up an antialiased painter scaled to a 24-unit square and hands it to a callback, here
 * dibujar(), which draws the chosen shape. Coordinates are therefore grid units, whatever the
 * pixel size. dibujar() changes pen and brush without restoring them, which works because each
 * pixmap gets its own painter and a single drawing.
 */
#include "iconos.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Draws on a 24 × 24 grid.
void dibujar(QPainter& p, Icono cual, const QColor& color) {
    // The width is in grid units too: 2 px in a 24 px pixmap, 4 px in a 48 px one. A stroke
    // reaches one unit beyond its geometry, so outlines need at least that margin from the grid's
    // edge.
    QPen trazo(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(trazo);
    p.setBrush(Qt::NoBrush);
    // There is no default case: a value without a case draws nothing and its pixmap stays
    // transparent.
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
            // Centres fall at x 6, 12, 18 and y 5, 10.5, 16; the single dot drawn after the loop
            // continues the middle column.
            for (int f = 0; f < 3; ++f)
                for (int c = 0; c < 3; ++c)
                    p.drawEllipse(QPointF(6 + c * 6, 5 + f * 5.5), 1.8, 1.8);
            p.drawEllipse(QPointF(12, 21), 1.8, 1.8);
            break;
        case Icono::Persona:
            p.drawEllipse(QRectF(8, 3.5, 8, 8));
            // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock, so 0
            // and 180 * 16 give the upper half. The rectangle runs down to y 27.5, off the grid,
            // but the arc stops at its middle, y 20.5.
            p.drawArc(QRectF(4, 13.5, 16, 14), 0, 180 * 16);
            break;
        case Icono::Candado:
            p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
            // The half ellipse ends at its rectangle's middle, y 9, where the two short lines take
            // over down to the body's top edge at 10.5.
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
            // Without a pen the dot keeps its radius of 1.2; the 2-unit outline would add another
            // unit all round.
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
            // Left open on the right between y 7 and 17, so that the arrow at y 12 passes through
            // the gap.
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
        case Icono::Mas:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawLine(QPointF(5, 12), QPointF(19, 12));
            break;
        case Icono::Cartera:
            p.drawRoundedRect(QRectF(3, 6.5, 18, 13.5), 2.5, 2.5);
            p.drawLine(QPointF(5.5, 6.5), QPointF(15.5, 3.5));
            p.drawLine(QPointF(15.5, 3.5), QPointF(17, 6.5));
            // Its right edge, 14.5 + 6.5 = 21, coincides with that of the body, 3 + 18.
            p.drawRoundedRect(QRectF(14.5, 11, 6.5, 5), 1.5, 1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(17.2, 13.5), 1.1, 1.1);
            break;
        case Icono::AgregarPersona:
            p.drawEllipse(QRectF(5, 4, 7.5, 7.5));
            p.drawArc(QRectF(1.5, 14, 14.5, 13), 0, 180 * 16);
            p.drawLine(QPointF(19, 7), QPointF(19, 14));
            p.drawLine(QPointF(15.5, 10.5), QPointF(22.5, 10.5));
            break;
        case Icono::Editar:
            p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15.5), QPointF(15.5, 5),
                                     QPointF(19, 8.5), QPointF(8.5, 19)}));
            p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
            break;
        case Icono::Borrar:
            p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
            // Open polyline: both ends rest on the line at y 6.5, which closes the shape.
            p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5),
                                      QPointF(15, 6.5)}));
            p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5),
                                      QPointF(18, 6.5)}));
            p.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
            p.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
            break;
        case Icono::Menu:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (double y : {5.5, 12.0, 18.5}) p.drawEllipse(QPointF(12, y), 2, 2);
            break;
        case Icono::Celebracion:
            // A party popper: the cone and what flies out of it.
            p.drawPolygon(QPolygonF({QPointF(3.5, 20.5), QPointF(8, 8.5), QPointF(15.5, 16)}));
            p.drawLine(QPointF(13, 3.5), QPointF(13, 6.5));
            p.drawLine(QPointF(17.5, 6.5), QPointF(20, 4));
            p.drawLine(QPointF(17.5, 11), QPointF(20.5, 11));
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QPointF(10.5, 4), 1.1, 1.1);
            p.drawEllipse(QPointF(20.5, 15), 1.1, 1.1);
            p.drawEllipse(QPointF(16, 9), 1.1, 1.1);
            break;
        case Icono::Botiquin:
            p.drawRoundedRect(QRectF(3, 7, 18, 13.5), 2.5, 2.5);
            p.drawPolyline(
                QPolygonF({QPointF(9, 7), QPointF(9, 4), QPointF(15, 4), QPointF(15, 7)}));
            p.drawLine(QPointF(12, 10.5), QPointF(12, 17));
            p.drawLine(QPointF(8.75, 13.75), QPointF(15.25, 13.75));
            break;
        case Icono::Sombrilla: {
            QPainterPath techo;
            techo.moveTo(3, 11.5);
            techo.cubicTo(3, 2.5, 21, 2.5, 21, 11.5);
            // Each scallop rises to y 10.5 at its middle, (11.5 + 2 * 9.5 + 11.5) / 4, so the pole
            // drawn from (12, 10.5) starts exactly on the canopy's lower edge.
            techo.quadTo(18, 9.5, 15, 11.5);
            techo.quadTo(12, 9.5, 9, 11.5);
            techo.quadTo(6, 9.5, 3, 11.5);
            p.drawPath(techo);
            p.drawLine(QPointF(12, 10.5), QPointF(12, 18.5));
            // Starting at 180 degrees gives the lower half: from (12, 18.75), just under the
            // pole's end, round to (17, 18.75).
            p.drawArc(QRectF(12, 16.5, 5, 4.5), 180 * 16, 180 * 16);
            break;
        }
        // Both values share the page outline; only this one adds the filled block, through the
        // test on `cual` below.
        case Icono::CalendarioOcupado:
        case Icono::Calendario:
            p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
            p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
            p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
            p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
            if (cual == Icono::CalendarioOcupado) {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawRoundedRect(QRectF(12.5, 13, 5, 4.5), 1, 1);
            }
            break;
        case Icono::Reloj:
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
            break;
        case Icono::Anterior:
            p.drawPolyline(QPolygonF({QPointF(14.5, 6), QPointF(8.5, 12), QPointF(14.5, 18)}));
            break;
        case Icono::Siguiente:
            // The previous chevron mirrored about x 12 (14.5 becomes 9.5, 8.5 becomes 15.5); the
            // next two mirror each other about y 12 in the same way.
            p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
            break;
        case Icono::Desplegar:
            p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
            break;
        case Icono::Plegar:
            p.drawPolyline(QPolygonF({QPointF(7, 14), QPointF(12, 9), QPointF(17, 14)}));
            break;
    }
}

}  // namespace

QPixmap pixmapDeIcono(int lado, const std::function<void(QPainter&)>& dibujo) {
    QPixmap pm(lado, lado);
    // A new QPixmap has undefined content, so it must be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The divisor is a floating-point number so that sizes that are not multiples of 24 scale
    // properly: 36 gives 1.5, where integer division would give 1.
    p.scale(lado / 24.0, lado / 24.0);
    dibujo(p);
    // Ends painting before the pixmap is returned, as a pixmap should not be handed over with a
    // painter still active on it.
    p.end();
    return pm;
}

QIcon icono(Icono cual, const QColor& color) {
    QIcon resultado;
    // QIcon shrinks a pixmap to fit but does not enlarge it, so 48 px is the largest size drawn;
    // bigger icons need another entry here. Capturing by reference is enough because the callback
    // runs before pixmapDeIcono() returns.
    for (int lado : {24, 48})
        resultado.addPixmap(pixmapDeIcono(lado, [&](QPainter& p) { dibujar(p, cual, color); }));
    return resultado;
}
