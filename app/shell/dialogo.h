// Dialogs drawn inside the application window: a card over a dimmed root, awaited like a
// pushed screen. Every dialog of the application is one of these.
#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "espera.h"

class QLabel;
class QPushButton;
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

    QPointer<QWidget> _pantalla;
    QWidget* _tarjeta;
    QLabel* _titulo;
    QVBoxLayout* _cuerpo;
    QHBoxLayout* _botones;
    bool _cierraFuera;
    bool _abierto = false;
    int _ancho = 440;
    QPointer<QWidget> _focoPrevio;
    espera::Resultado<QVariant> _resultado;
};

// A text message with a single close button ("Cerrar"/"Close"), closed by Esc and, with
// `cierraFuera`, by a tap outside.
Dialogo* dialogoDeTexto(QWidget* contexto, const QString& nombre, const QString& titulo,
                        QWidget* contenido, bool cierraFuera);
