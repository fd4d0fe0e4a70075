// The employees tab, second tab of the console: the whole register, live, with the editor for a
// new or an existing employee and each employee's balances page.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "docstore/client.h"
#include "registros.h"

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class AvatarEmpleado;

// The line under an employee's name: number, job title, stored shift, hire date, the pending
// shift change and "inactive", each piece only where it applies.
QString resumenEmpleado(const Empleado& e);

// One employee's card: a tap opens the editor, the wallet button the balances page.
class TarjetaEmpleado : public QWidget {
    Q_OBJECT
public:
    explicit TarjetaEmpleado(QWidget* padre = nullptr);
    void mostrar(const Empleado& e);

    const Empleado& empleado() const { return _empleado; }
    QString nombre() const;
    QString resumen() const;
    QPushButton* botonSaldos() const { return _saldos; }
    AvatarEmpleado* avatar() const { return _avatar; }

signals:
    void pulsada();

protected:
    void mouseReleaseEvent(QMouseEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;

private:
    Empleado _empleado;
    QString _firmaAvatar;
    AvatarEmpleado* _avatar = nullptr;
    QLabel* _nombre;
    QLabel* _resumen;
    QPushButton* _saldos;
    QHBoxLayout* _fila;
};

class TabEmpleados : public QWidget {
    Q_OBJECT
public:
    explicit TabEmpleados(QWidget* padre = nullptr);
    ~TabEmpleados() override;

    // The cards on display, top to bottom.
    const QList<TarjetaEmpleado*>& tarjetas() const { return _orden; }
    bool muestraVacio() const;
    QPushButton* botonAgregar() const { return _agregar; }

    // The editor for `e`, or for a new employee without it; completes when it closes.
    QCoro::Task<> _dialogo(std::optional<Empleado> e = std::nullopt);
    // Pushes the balances page of `e` and completes when it is left.
    QCoro::Task<> _abrirSaldos(Empleado e);

signals:
    // After every redraw from a list of the store.
    void redibujado();

private:
    void _redibujar(QList<Empleado> empleados);

    docstore::Subscription _sub;
    bool _abriendo = false;
    QLabel* _vacio;
    QWidget* _area;
    QVBoxLayout* _lista;
    QPushButton* _agregar;
    QList<TarjetaEmpleado*> _orden;
};
