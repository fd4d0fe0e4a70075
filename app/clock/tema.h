// Colours and the look of the application.
#pragma once

#include <QColor>

class QWidget;

namespace tema {
inline const QColor navy{0x0A, 0x2A, 0x5E};
inline const QColor azul{0x14, 0x41, 0x8F};
inline const QColor rojo{0xD9, 0x3A, 0x2B};
inline const QColor gris{0x6B, 0x72, 0x80};

// Fusion style with a palette derived from navy, application-wide (dialogs included), and
// the rounded buttons and outlined fields of the root widget's style sheet.
void aplicar(QWidget* raiz);

// Paints the background of the signed-out screens: navy at the top to blue at the bottom.
void pintarDegradado(QWidget* pantalla);

// Lays out `tarjeta` as the only content of `pantalla`, centred both ways.
void centrarTarjeta(QWidget* pantalla, QWidget* tarjeta);
}  // namespace tema
