// Small controls the console's tabs and dialogs share, beside those of app/shell/controles.h.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include "iconos_consola.h"

class QHBoxLayout;
class QLayout;
class QPushButton;
class QVBoxLayout;
class Dialogo;

// A one-line label that cuts its text with an ellipsis when it does not fit; text() keeps the
// whole text.
class LineaCortada : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
};

// A line whose colour tells its meaning (a balance, the state of a photo): its text painted in
// one colour of the theme, at a given pixel size, bold when asked.
class TextoColor : public QLabel {
    Q_OBJECT
public:
    TextoColor(const QString& nombre, int tamano, bool negrita);
    void fijar(const QString& texto, const QColor& color);
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    QColor _color;
};

// An icon button without text on a light background, navy, with its tooltip as its name for
// screen readers.
QPushButton* botonIcono(const QString& nombre, IconoConsola cual, const QString& ayuda);

// A small coloured label (status, lateness): white text on the colour of its role, one of
// "chipVerde", "chipNaranja", "chipRojo", "chipGris".
QLabel* chipColor(const QString& nombre, const char* rol);

// A caption over a box that shows a value (a date, a time) and opens its picker when pressed;
// both are added to `columna`, and the box is returned.
QPushButton* campoConSelector(QVBoxLayout* columna, const QString& etiqueta, const QString& nombre);

// The scrolling column that holds an editor dialog's controls, in the dialog's body.
QVBoxLayout* columnaDesplazable(Dialogo* d, const QString& nombre);
// The foot of an editor dialog: "Cancel", which closes it, and "Save", its main action, which
// is returned and left to the caller.
QPushButton* pieCancelarGuardar(Dialogo* d);

// Two boxes of campoConSelector side by side, each half the width, in a row of their own.
struct ParDeSelectores {
    QWidget* fila;
    QPushButton* primero;
    QPushButton* segundo;
};
ParDeSelectores parDeSelectores(const QString& etiqueta1, const QString& nombre1,
                                const QString& etiqueta2, const QString& nombre2);

// The bold title of a section of a page.
QLabel* tituloSeccion(const QString& texto, const QString& nombre);
// A section's title with a button at its end.
QHBoxLayout* filaTitulo(const QString& texto, const QString& nombre, QWidget* alFinal);
// A thin horizontal line between sections.
QWidget* divisor();
// Deletes every item of the layout, the widgets and nested layouts they hold included.
void vaciar(QLayout* caja);

// The notices of a write or a delete the store refused.
QString textoNoGuardado();
QString textoNoBorrado();
