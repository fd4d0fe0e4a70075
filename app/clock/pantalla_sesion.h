// A plain signed-in screen, for a role whose own screens are not in place.
#pragma once

#include <QWidget>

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
