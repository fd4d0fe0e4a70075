// The look of the application: every colour and font size the screens use, and the one style
// sheet that styles widgets by their `rol` property. Screens never write colours or sheets of
// their own; they set a role:
//
//   QPushButton  rol = "relleno" (navy, white text), "tonal" (the default), "plano" (text on a
//                dark background), "planoClaro" (text on a light background), "chip"
//                (checkable choice), "peligro" (red, for destructive confirmations),
//                "icono" / "iconoClaro" (a round 40 × 40 icon button on a dark / light
//                background; see botonDeIcono)
//   QLabel       rol = "titulo", "tituloDialogo", "nombre", "texto", "textoFuerte",
//   "textoDestacado",
//                "textoSecundario", "reloj" (the live clock), "etiquetaCampo", "aviso",
//                "tituloBarra", "sobreOscuro", "sobreOscuroSuave", "pie"
//   QWidget      rol = "tarjeta" (white rounded card), "barraTitulo", "tarjetaDialogo"
#pragma once

#include <QColor>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace tema {

// Brand and meaning.
inline const QColor navy{0x0A, 0x2A, 0x5E};
inline const QColor azul{0x14, 0x41, 0x8F};
inline const QColor rojo{0xD9, 0x3A, 0x2B};
inline const QColor gris{0x6B, 0x72, 0x80};

// The four punch types; anything else is grey.
inline const QColor verdeEntrada{0x1D, 0xAA, 0x4C};
inline const QColor naranjaSalidaLonche{0xF2, 0x8C, 0x13};
inline const QColor azulRegresoLonche{0x14, 0x41, 0x8F};
inline const QColor rojoSalida{0xD9, 0x3A, 0x2B};
QColor colorTipo(const QString& tipo);

// Surfaces and text.
inline const QColor superficie{0xFB, 0xF8, 0xFF};
inline const QColor contenedor{0xEE, 0xED, 0xF4};
inline const QColor primarioContenedor{0xD9, 0xE2, 0xFF};
inline const QColor texto{0x1A, 0x1B, 0x21};
inline const QColor textoSecundario{0x44, 0x47, 0x4F};
inline const QColor borde{0x75, 0x77, 0x80};
inline const QColor bordeSuave{0xC5, 0xC6, 0xD0};
inline const QColor deshabilitado{0x9A, 0x9B, 0xA3};
inline const QColor foco{0x5B, 0x8D, 0xEF};
// Behind an open dialog.
inline const QColor velo{0x00, 0x00, 0x00, 0x73};

// Font sizes in pixels.
namespace fuente {
inline constexpr int pie = 12;
inline constexpr int pequena = 13;
inline constexpr int normal = 14;
inline constexpr int campo = 15;
inline constexpr int destacada = 16;
inline constexpr int botonMarcaje = 19;
inline constexpr int tituloDialogo = 20;
inline constexpr int tituloBarra = 20;
inline constexpr int nombre = 22;
inline constexpr int grande = 26;
inline constexpr int portada = 30;
}  // namespace fuente

// Fusion style, a palette derived from navy and the application style sheet, for the whole
// application (the root and everything drawn inside it).
void aplicar(QWidget* raiz);
// The application style sheet, as aplicar() installs it.
QString hojaDeEstilo();

// Sets the role that the style sheet styles `w` by.
void rol(QWidget* w, const char* nombre);

// Draws the keyboard-focus ring of a control painted by hand, on the rounded rectangle `r`:
// 2 px in the focus colour on light surfaces; on a coloured fill (`sobreRelleno`), 3 px of
// white 3 px inside the edge, which reads on every fill colour of the theme.
void pintarFoco(QPainter& p, const QRectF& r, double radio, bool sobreRelleno = false);

// Paints the background of the signed-out screens: navy at the top to blue at the bottom.
void pintarDegradado(QWidget* pantalla);

// Lays out `tarjeta` as the only content of `pantalla`, centred both ways.
void centrarTarjeta(QWidget* pantalla, QWidget* tarjeta);

}  // namespace tema
