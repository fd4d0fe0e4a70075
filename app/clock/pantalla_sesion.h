// The screens a sign-in opens, and the way back to a new login screen.
#pragma once

#include <QWidget>

// The screen that follows a successful employee or administrator sign-in.
QWidget* pantallaTrasEntrarEmpleado();
QWidget* pantallaTrasEntrarAdmin();

// The one route back after a logout: a new login screen.
QWidget* rutaLogin();

// A plain signed-in screen: who signed in, and a logout button that clears the signed-in
// person and returns to a new login screen.
class PantallaSesion : public QWidget {
    Q_OBJECT
public:
    enum class Tipo { Empleado, Admin };
    explicit PantallaSesion(Tipo tipo, QWidget* padre = nullptr);
    Tipo tipo() const { return _tipo; }

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    void _salir();
    Tipo _tipo;
};
