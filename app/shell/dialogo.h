// Dialogs drawn inside the application window: a card over a dimmed root, awaited like a
// pushed screen. Every dialog of the application is one of these.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QVariant>
#include <QWidget>

#include "espera.h"

class QLabel;
class QVBoxLayout;
class QHBoxLayout;

class Dialogo : public QWidget {
    Q_OBJECT
public:
    // A dialog for the screen that `contexto` belongs to, titled once inside its card. With
    // `cierraFuera` a tap on the dimmed background closes it with no result.
    Dialogo(QWidget* contexto, const QString& nombre, const QString& titulo,
            bool cierraFuera = false);
    ~Dialogo() override;

    // Where the dialog's content goes, between the title and the buttons.
    QVBoxLayout* cuerpo() const { return _cuerpo; }
    QLabel* titulo() const { return _titulo; }

    // A button in the row at the bottom, in the order added. A button with a result closes
    // the dialog with it when pressed; one without leaves the press to the caller.
    QPushButton* agregarBoton(const QString& texto, const QString& nombre, const char* rol,
                              QVariant resultado = {});
    QPushButton* agregarBotonSinCerrar(const QString& texto, const QString& nombre,
                                       const char* rol);

    // Card width; the height follows the content and stays inside the window.
    void fijarAncho(int ancho);

    // The main action, which Enter and keypad Enter press wherever the focus is in the card
    // (a focused button takes Enter itself). By default the last button added; null: none.
    void fijarPrincipal(QPushButton* boton);
    QPushButton* principal() const { return _principal; }
    // The control that takes the focus when the dialog opens. By default the first control
    // that is no button (a field, a picker's grid), else the main action, else the first
    // button.
    void fijarFocoInicial(QWidget* w);

    // Draws the card as a menu: just below `ancla` (above it when there is no room below),
    // at least as wide as `ancla`, with small margins, without a title and without dimming
    // the window. Call before abrir().
    void anclarA(QWidget* ancla);

    // Shows the dialog above everything else in the window (notices excepted) and moves the
    // keyboard focus into it. Returns at once.
    void abrir();
    // Closes the dialog with `resultado` (an invalid QVariant: no result) and deletes it
    // later. Closing twice keeps the first result.
    void cerrar(QVariant resultado = {});
    bool abierto() const { return _abierto; }

    // The result the dialog closes with. The dialog may already be gone when this resumes.
    QCoro::Task<QVariant> resultado();

    // The screen the dialog belongs to: closing or replacing that screen closes the dialog.
    QWidget* pantalla() const { return _pantalla; }

signals:
    void cerrado(const QVariant& resultado);

protected:
    void paintEvent(QPaintEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    bool focusNextPrevChild(bool siguiente) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void _colocar();
    QWidget* _primerFoco() const;

    QPointer<QWidget> _pantalla;
    QWidget* _tarjeta;
    QLabel* _titulo;
    QVBoxLayout* _cuerpo;
    QHBoxLayout* _botones;
    bool _cierraFuera;
    bool _abierto = false;
    int _ancho = 440;
    QPointer<QPushButton> _principal;
    bool _principalFijado = false;
    QPointer<QWidget> _focoInicial;
    QPointer<QWidget> _ancla;
    QPointer<QWidget> _focoPrevio;
    espera::Resultado<QVariant> _resultado;
};

// A text message with a single close button ("Cerrar"/"Close"), closed by Esc and, with
// `cierraFuera`, by a tap outside.
Dialogo* dialogoDeTexto(QWidget* contexto, const QString& nombre, const QString& titulo,
                        QWidget* contenido, bool cierraFuera);
