// Small controls the console's tabs and dialogs share, beside those of app/shell/controles.h.
#pragma once

#include <QLabel>
#include <QString>

#include "iconos_consola.h"

class QHBoxLayout;
class QLayout;
class QPushButton;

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

// An icon button without text on a light background, navy, with its tooltip as its name for
// screen readers.
QPushButton* botonIcono(const QString& nombre, IconoConsola cual, const QString& ayuda);

// A small coloured label (status, lateness): white text on the colour of its role, one of
// "chipVerde", "chipNaranja", "chipRojo", "chipGris".
QLabel* chipColor(const QString& nombre, const char* rol);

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
