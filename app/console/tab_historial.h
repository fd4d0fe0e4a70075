// The punch history, third tab of the console: the punches of a range of workday dates, for
// everyone or for one employee, newest first, with the photo viewer and the three changes
// (time correction, deletion, missing punch), each with its reason and audit entry.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "docstore/client.h"
#include "registros.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;
class Desplegable;
class Dialogo;
class ModeloHistorial;

class TabHistorial : public QWidget {
    Q_OBJECT
public:
    struct _TabHistorialState {
        std::optional<QString> _filtro;  // numero of the employee listed; none: everyone
        QDateTime _desde;                // only its date counts
        QDateTime _hasta;                // only its date counts
        QList<Registro> _registros;      // newest first
        QList<Empleado> _empleados;      // as first read when the tab opened
        bool _cargando = false;
    };

    explicit TabHistorial(QWidget* padre = nullptr);
    ~TabHistorial() override;

    const _TabHistorialState& estado() const { return _estado; }

    // The search of the current range and employee. Only the search started last sets the
    // list; an earlier one that ends later is dropped.
    QCoro::Task<> _buscar();
    QCoro::Task<> _verFoto(Registro r);
    // The reason dialog: the typed reason, trimmed, or none.
    QCoro::Task<std::optional<QString>> _pedirMotivo(QString titulo);
    QCoro::Task<> _corregirHora(Registro r);
    QCoro::Task<> _borrarRegistro(Registro r);
    QCoro::Task<> _agregarFaltante();

    // What a punch's card reads.
    static QString tituloDe(const Registro& r);
    static QString lineaDe(const Registro& r);

    QListView* lista() const { return _lista; }
    // The card's menu for the punch in that row, as a click on its menu button opens it.
    void abrirMenu(int fila);

signals:
    // After a search has set the list (or ended in a failure).
    void busquedaTerminada();
    // After a change has ended, done or not.
    void cambioTerminado();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

public:
    // What the missing-punch dialog holds while it is open.
    struct _Faltante;

private:
    QCoro::Task<> _escribirFaltante(QPointer<Dialogo> d, std::shared_ptr<_Faltante> f);
    QCoro::Task<> _elegirFecha(bool desde);
    QCoro::Task<> _menu(int fila);
    void _redibujar();
    void _elegirEmpleado(const QVariant& valor);
    QCoro::Task<bool> _guardar(QList<docstore::Write> escrituras);

    _TabHistorialState _estado;
    quint64 _busqueda = 0;
    bool _cambiando = false;
    docstore::Subscription _subEmpleados;
    Desplegable* _empleado;
    QPushButton* _desdeBoton;
    QPushButton* _hastaBoton;
    QPushButton* _faltanteBoton;
    QStackedLayout* _cuerpo;
    QWidget* _cargandoPagina;
    QLabel* _vacio;
    QListView* _lista;
    ModeloHistorial* _modelo;
    QWidget* _ancla;
};
