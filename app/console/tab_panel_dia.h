// The day panel, first tab of the console: where every active employee stands today, live.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "docstore/client.h"
#include "registros.h"

class QLabel;
class QVBoxLayout;
class AvatarEmpleado;

// Where an employee stands by the last punch of the day.
enum class EstadoDia { NoLlego, Trabajando, EnLonche, Salio };

// What one card shows, from the employee's punches of the day in the gateway's order.
struct ResumenDia {
    EstadoDia estado = EstadoDia::NoLlego;
    int tardeMin = 0;  // of the first clock-in; the chip shows when above 0
    QString entrada, loncheSalida, loncheRegreso, salida;  // horaStr, or "—"
};
ResumenDia resumirDia(const QList<Registro>& delDia);

// One employee's card. It changes only the parts whose text changed.
class TarjetaDia : public QWidget {
    Q_OBJECT
public:
    explicit TarjetaDia(QWidget* padre = nullptr);
    void mostrar(const Empleado& e, const QList<Registro>& delDia);

    const QString& numero() const { return _numero; }
    QString nombre() const;
    QString estado() const;
    QString linea() const;
    // The lateness chip's text, empty while it is hidden.
    QString tarde() const;
    AvatarEmpleado* avatar() const { return _avatar; }

private:
    QString _numero;
    QString _firmaAvatar;
    QString _firma;
    AvatarEmpleado* _avatar = nullptr;
    QLabel* _nombre;
    QLabel* _tarde;
    QLabel* _estado;
    QLabel* _linea;
    class QHBoxLayout* _fila;
};

class TabPanelDia : public QWidget {
    Q_OBJECT
public:
    explicit TabPanelDia(QWidget* padre = nullptr);
    ~TabPanelDia() override;

    // The workday date it follows, fixed when the tab was built.
    const QString& fecha() const { return _fecha; }
    // The cards on display, top to bottom.
    const QList<TarjetaDia*>& tarjetas() const { return _orden; }
    QString encabezado() const;
    bool muestraVacio() const;

signals:
    // After every redraw, once the widgets show the lists.
    void redibujado();

private:
    void _seguirRegistros();
    void _redibujar();

    const QString _fecha;
    QList<Empleado> _activos;
    QList<Registro> _registros;
    docstore::Subscription _subEmpleados;
    docstore::Subscription _subRegistros;

    QLabel* _encabezado;
    QLabel* _vacio;
    QVBoxLayout* _lista;
    QList<TarjetaDia*> _orden;
};
