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

    // One balance card, its figures still to be shown (see _fijarSaldo).
    QWidget* _tarjetaSaldo(const QColor& color, Icono icono, const QString& titulo) const;
    // A card's figures: accrued minus used, in hours and in days of today's shift. Touches only
    // the labels whose text or colour differs; whether any did.
    bool _fijarSaldo(QWidget* tarjeta, double acreditado, double usado) const;
    // The used hours of a type this year.
    double _usado(const QList<Permiso>& permisos, const QString& tipo) const;
    // The leave record dialog; completes when it closes.
    QCoro::Task<> _dialogoPermiso();
    // Deletes one leave record; a failure leaves it in the list.
    QCoro::Task<> _borrar(QString id);

signals:
    // After every change of what the page shows.
    void redibujado();

private:
    void initState();
    QCoro::Task<> _leerHorasAnio();
    // The page's fixed parts, once: the two cards, the leave header and its button.
    void _construir();
    // The two cards' figures by the policy, the records and the hours as they stand now.
    bool _mostrarSaldos();
    // Rebuilds the rows of the leave records.
    void _mostrarPermisos();
    // A delivery of the leave records: the rows are rebuilt only when they differ.
    void _alPermisos(QList<Permiso> l);

    const Empleado _e;
    std::optional<double> _horasAnio;
    bool _horasLeidas = false;
    ConfigSaldos _politica;
    QList<Permiso> _permisos;
    docstore::Subscription _subPolitica;
    docstore::Subscription _subPermisos;
    BarraTitulo* _barra;
    QVBoxLayout* _contenido;
    QVBoxLayout* _lista = nullptr;
    QWidget* _saldoEnfermedad = nullptr;
    QWidget* _saldoVacaciones = nullptr;
    // The rows below the leave header: the records, or the "none yet" line.
    QList<QWidget*> _filas;
};
