// The balances page of one employee: the sick and vacation balances of the current year by the
// company's leave policy, and the employee's leave records, live.
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "docstore/client.h"
#include "registros.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class BarraTitulo;
enum class Icono;

class PantallaSaldos : public QWidget {
    Q_OBJECT
public:
    explicit PantallaSaldos(Empleado e, QWidget* padre = nullptr);
    ~PantallaSaldos() override;

    const Empleado& e() const { return _e; }
    // The worked hours of the year, once read; nothing while pending or after a failure.
    std::optional<double> horasAnio() const { return _horasAnio; }
    bool horasLeidas() const { return _horasLeidas; }
    const ConfigSaldos& politica() const { return _politica; }
    const QList<Permiso>& permisos() const { return _permisos; }

    // One balance card: accrued minus used, in hours and in days of today's shift.
    QWidget* _tarjetaSaldo(const QColor& color, Icono icono, const QString& titulo,
                           double acreditado, double usado) const;
    // The used hours of a type this year.
    double _usado(const QList<Permiso>& permisos, const QString& tipo) const;
    // The leave record dialog; completes when it closes.
    QCoro::Task<> _dialogoPermiso();
    // Deletes one leave record; a failure leaves it in the list.
    QCoro::Task<> _borrar(QString id);

signals:
    // After every rebuild of the content.
    void redibujado();

private:
    void initState();
    QCoro::Task<> _leerHorasAnio();
    void _construir();

    const Empleado _e;
    std::optional<double> _horasAnio;
    bool _horasLeidas = false;
    ConfigSaldos _politica;
    QList<Permiso> _permisos;
    docstore::Subscription _subPolitica;
    docstore::Subscription _subPermisos;
    BarraTitulo* _barra;
    QVBoxLayout* _contenido;
    QWidget* _cuerpo = nullptr;
};
