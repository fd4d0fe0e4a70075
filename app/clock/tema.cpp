/*
 * Gives the application its look and offers two helpers for full-window screens. `aplicar` sets
 * the style and palette for the whole application, then puts the style sheet on the root widget,
 * where it reaches that widget and its descendants. `pintarDegradado` and `centrarTarjeta` serve a
 * screen made of a gradient with one card in the middle.
 */
#include "tema.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

namespace tema {

namespace {

// Colours set without a group apply to active, inactive and disabled widgets alike.
QPalette paleta() {
    // A light scheme in the spirit of tonal palettes generated from the navy seed.
    const QColor superficie(0xFB, 0xF8, 0xFF);
    const QColor sobreSuperficie(0x1A, 0x1B, 0x21);
    const QColor contenedor(0xEE, 0xED, 0xF4);
    const QColor primarioContenedor(0xD9, 0xE2, 0xFF);
    QPalette p;
    p.setColor(QPalette::Window, superficie);
    p.setColor(QPalette::WindowText, sobreSuperficie);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, contenedor);
    p.setColor(QPalette::Text, sobreSuperficie);
    p.setColor(QPalette::PlaceholderText, gris);
    p.setColor(QPalette::Button, contenedor);
    p.setColor(QPalette::ButtonText, navy);
    p.setColor(QPalette::Highlight, navy);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, sobreSuperficie);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, azul);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, primarioContenedor);
    p.setColor(QPalette::Mid, QColor(0xC5, 0xC6, 0xD0));
    p.setColor(QPalette::Dark, QColor(0x75, 0x77, 0x80));
    // The disabled greys have to follow the general colours, which would otherwise overwrite them.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9A, 0x9B, 0xA3));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9A, 0x9B, 0xA3));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9A, 0x9B, 0xA3));
    return p;
}

// `plano` and `relleno` are dynamic properties that the code sets on a button to choose its
// variant; set them before the button is first shown, since a later change needs a restyle to be
// seen. A focused field has a border of 2 and padding of 9 against 1 and 10 otherwise, 11 in both
// cases, so the text doesn't shift when focus arrives.
const char* const kHojaDeEstilo = R"(
QPushButton {
  border: none; border-radius: 18px; padding: 9px 20px;
  background: #D9E2FF; color: #0A2A5E; font-weight: 600;
}
QPushButton:hover { background: #C9D5FA; }
QPushButton:pressed { background: #B8C8F5; }
QPushButton:disabled { background: #E3E3E8; color: #9A9BA3; }
QPushButton[plano="true"] { background: transparent; padding: 6px 12px; }
QPushButton[plano="true"]:hover { background: rgba(255,255,255,0.14); }
QPushButton[relleno="true"] { background: #0A2A5E; color: white; }
QPushButton[relleno="true"]:hover { background: #143A7A; }
QPushButton[relleno="true"]:disabled { background: #3B557F; color: white; }
QLineEdit {
  border: 1px solid #757780; border-radius: 8px; padding: 10px 10px; background: white;
  color: #1A1B21; font-size: 15px; selection-background-color: #0A2A5E;
}
QLineEdit:focus { border: 2px solid #0A2A5E; padding: 9px 9px; }
QLineEdit[echoMode="2"] { lineedit-password-character: 8226; }
QDialog { background: #FBF8FF; }
QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(255,255,255,0.35); border-radius: 3px; min-height: 32px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

}  // namespace

// If the Fusion style is unavailable the current style stays and the colours still apply. A dialog
// gets the style sheet only when it has `raiz` among its parents.
void aplicar(QWidget* raiz) {
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(paleta());
    raiz->setStyleSheet(QString::fromLatin1(kHojaDeEstilo));
}

// Paints directly on the widget, which Qt allows only while that widget is handling its paint
// event, so call it from `paintEvent`.
void pintarDegradado(QWidget* pantalla) {
    QPainter p(pantalla);
    QLinearGradient g(0, 0, 0, pantalla->height());
    g.setColorAt(0, navy);
    g.setColorAt(1, azul);
    p.fillRect(pantalla->rect(), g);
}

// `pantalla` must not have a layout yet, and it becomes the parent of `tarjeta`.
void centrarTarjeta(QWidget* pantalla, QWidget* tarjeta) {
    auto* columna = new QVBoxLayout(pantalla);
    columna->setContentsMargins(32, 32, 32, 32);
    columna->addStretch();
    auto* fila = new QHBoxLayout;
    fila->addStretch();
    // With stretch 1 against 0 the card takes the width first, up to its own maximum, and the
    // sides share the rest. In a 1000 pixel window 936 remain inside the margins; a card limited
    // to 520 gets 208 on each side, while a 400 pixel window gives it all 336.
    fila->addWidget(tarjeta, 1);
    fila->addStretch();
    columna->addLayout(fila);
    columna->addStretch();
}

}  // namespace tema
