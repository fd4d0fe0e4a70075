// Small controls the console's tabs and dialogs share, beside those of app/shell/controles.h.
#pragma once

#include <QLabel>
#include <QString>

#include "iconos_consola.h"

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
