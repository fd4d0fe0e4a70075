// The punch screen of a signed-in employee: the current workday, the punch types that may
// follow its last punch, and the punch itself (position inside the company fence, an optional
// photo, the lateness of an entry, the stored punch document).
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <optional>

#include "docstore/client.h"
#include "registros.h"
#include "ubicacion.h"

class QLabel;
class QStackedLayout;
class QScrollArea;
class QTimer;
class BarraTitulo;

// Where the punch screen gets the device's location: by default the location service through
// its channel (Ubicacion). Tests hand in fixed answers.
class FuenteUbicacion {
public:
    virtual ~FuenteUbicacion() = default;
    virtual QCoro::Task<bool> servicioActivo();
    virtual QCoro::Task<PermisoUbicacion> permiso();
    virtual QCoro::Task<PermisoUbicacion> pedirPermiso();
    virtual QCoro::Task<Posicion> posicionActual(std::chrono::milliseconds limite);
};
// The source every punch screen uses. Null (the start): the location service. It must outlive
// the screens that use it.
void usarFuenteUbicacion(FuenteUbicacion* fuente);
FuenteUbicacion& fuenteUbicacion();

// The workday a load chooses, from today's and yesterday's punches of the employee at `ahora`:
// yesterday while its workday is open (an entry without exit and nothing today), or while
// yesterday's shift runs past midnight and has not ended yet; else today.
struct Jornada {
    QString fecha;
    QList<Registro> registros;
};
Jornada elegirJornada(const Empleado& empleado, const QDateTime& ahora, QList<Registro> deHoy,
                      QList<Registro> deAyer);

// The types that may be punched after a last punch of type `ultimoTipo` (empty: none yet).
QStringList tiposSiguientes(const QString& ultimoTipo);

class PantallaMarcaje : public QWidget {
    Q_OBJECT
public:
    explicit PantallaMarcaje(QWidget* padre = nullptr);
    ~PantallaMarcaje() override;

    struct _PantallaMarcajeState {
        ConfigVelk cfg;
        QString fechaJornada;
        QList<Registro> registrosJornada;
        bool cargando = true;
        bool marcando = false;
        docstore::Subscription subConfig;

        QString ultimoTipo() const;
        bool jornadaCompleta() const;
        QStringList siguientes() const;
    };
    const _PantallaMarcajeState& estado() const { return _estado; }

    // Chooses the workday and loads its punches; throws when a read fails (the loading
    // indicator then stays).
    QCoro::Task<> _cargarJornada();
    // The employee's logout: back to a new login screen.
    void _salir();
    // One punch of type `tipo`. A failure of the write or of the reload passes out of it.
    QCoro::Task<> _marcar(QString tipo);
    // The current position, or nothing after a notice that says why.
    QCoro::Task<std::optional<Posicion>> _posicion();
    // Minutes late of an entry punched now on the workday, never negative.
    int _minutosTarde() const;

signals:
    // After each completed load of the workday, and at the end of each punch.
    void jornadaCargada();
    void marcajeTerminado();

private:
    QCoro::Task<> _registrar(QString tipo, Empleado empleado);
    void _dibujar();
    QWidget* _construirLista();
    QWidget* _fichaEmpleado();
    void _tic();

    _PantallaMarcajeState _estado;
    BarraTitulo* _barra;
    QStackedLayout* _cuerpo;
    QWidget* _cargandoPagina;
    QScrollArea* _desplazable;
    // The employee card, built once (its photo is read once) and moved into each new list.
    QPointer<QWidget> _ficha;
    QLabel* _turno = nullptr;
    QLabel* _empresa = nullptr;
    QLabel* _reloj = nullptr;
    QTimer* _temporizador;
};
