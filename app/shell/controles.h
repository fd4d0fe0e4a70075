// The small controls every screen builds from, styled by the theme's roles.
#pragma once

#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "iconos.h"

class QLabel;
class QLineEdit;
class QHBoxLayout;

// A spinning arc: the progress indicator of buttons and loading screens.
class Giro : public QWidget {
    Q_OBJECT
public:
    explicit Giro(const QColor& color, int lado = 24, QWidget* padre = nullptr);
    bool girando() const { return _tiempo.isActive(); }

protected:
    void paintEvent(QPaintEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    void hideEvent(QHideEvent* evento) override;

private:
    QTimer _tiempo;
    QColor _color;
    int _angulo = 0;
};

// A page that holds only a navy spinner in its middle: the body of a screen while it loads.
QWidget* paginaCargando(const QString& nombre);

// Enables or disables the control of an action while the action runs. Disabling the control
// that has the focus would hand the focus on to the next control, where the next key press
// (a Space meant for a Save) would act, on a delete button say: the focus waits on the
// control's parent instead, which acts on no key, and comes back when the control, or a
// control built in its place under the same parent, is enabled again.
void fijarDisponible(QWidget* control, bool disponible);

// A caption above an outlined one-line field that starts with an icon.
struct CampoEtiquetado {
    QLabel* etiqueta;
    QLineEdit* campo;
};
CampoEtiquetado campoEtiquetado(const QString& nombreEtiqueta, const QString& nombreCampo,
                                Icono icono, bool oculto, bool numerico);
// The caption and the field one below the other, in one widget.
QWidget* columnaCampo(const CampoEtiquetado& c);

// A checkable choice with rounded corners.
QPushButton* chip(const QString& nombre);

// A flat button of text and icon: white on the dark screens, navy on light ones.
QPushButton* botonTexto(const QString& nombre, Icono cual, bool sobreOscuro = true);

// A round icon-only button, 40 × 40: white on the dark bars, navy on light surfaces. Its
// tooltip and accessible name are `ayuda`.
QPushButton* botonDeIcono(const QString& nombre, const QIcon& icono, const QString& ayuda,
                          bool sobreOscuro);

// A label with a theme role, wrapping its text.
QLabel* etiqueta(const QString& texto, const char* rol, const QString& nombre = QString());

// A white card with rounded corners.
QWidget* tarjeta(const QString& nombre);

// The navy bar at the top of a pushed or signed-in screen: an optional back control, the
// white title, and action buttons at the right. The back control closes the screen the bar
// lies in, with no result.
class BarraTitulo : public QWidget {
    Q_OBJECT
public:
    BarraTitulo(const QString& titulo, bool conAtras, QWidget* padre = nullptr);
    void fijarTitulo(const QString& titulo);
    QString textoTitulo() const;
    // Adds a white icon button at the right end, in the order added.
    QPushButton* agregarAccion(const QString& nombre, Icono cual, const QString& ayuda);
    // Any widget at the right end (a text button, a switch).
    void agregarWidget(QWidget* w);
    QPushButton* atras() const { return _atras; }

signals:
    void atrasPulsado();

private:
    QPushButton* _atras = nullptr;
    QLabel* _titulo;
    QHBoxLayout* _fila;
};
