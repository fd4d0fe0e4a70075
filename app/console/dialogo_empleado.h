// The employee editor: creates an employee, edits one, schedules a shift change or deletes one.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <optional>
#include <utility>

#include "dialogo.h"
#include "ficha_empleado.h"
#include "registros.h"

class QLabel;
class QPushButton;
class QWidget;

class DialogoEmpleado : public Dialogo {
    Q_OBJECT
public:
    // The editor for `e`, or for a new employee numbered `numero` without it.
    DialogoEmpleado(QWidget* contexto, std::optional<Empleado> e, QString numero);
    ~DialogoEmpleado() override;

    bool nuevo() const { return !_e; }
    const ValoresEmpleado& valores() const { return _v; }
    // While a save or a delete is under way: Save and Delete are disabled.
    bool ocupado() const { return _ocupado; }

    // Save: the checks, then the writes; the dialog closes once they are done.
    QCoro::Task<> _guardar();
    // Delete: removes the employee's document and closes the dialog.
    QCoro::Task<> _borrar();
    // A photo from the camera, or from an image file.
    QCoro::Task<> _sacarFoto();
    QCoro::Task<> _elegirFoto();

    // The notice of a store that failed during an action.
    static QString textoFalloAlmacen();

signals:
    // After every redraw of the values.
    void redibujado();

private:
    void _construir();
    void _dibujar();
    void _fijarOcupado(bool ocupado);
    QCoro::Task<> _leerFoto(QString id);
    QCoro::Task<> _fijarFoto(QByteArray bytes);
    QCoro::Task<> _elegirIngreso();
    QCoro::Task<> _elegirCambio();
    QCoro::Task<> _elegirHoraCustom(bool entrada);
    QCoro::Task<bool> _numeroLibre();

    const std::optional<Empleado> _e;
    ValoresEmpleado _v;
    bool _ocupado = false;
    // The document a save of a new employee last tried to write: found in the store, it is this
    // dialog's own.
    std::optional<Empleado> _intentado;
    // The last PIN hashed and its stored form.
    std::pair<QString, QString> _pinHash;
    QImage _fotoGuardada;

    QWidget* _foto = nullptr;
    class TextoColor* _estadoFoto = nullptr;
    QLabel* _numero = nullptr;
    QLabel* _ingreso = nullptr;
    QWidget* _filaCustom = nullptr;
    QPushButton* _entrada = nullptr;
    QPushButton* _salida = nullptr;
    QWidget* _filaCambio = nullptr;
    QLabel* _cambio = nullptr;
    QPushButton* _guardarBoton = nullptr;
    QPushButton* _borrarBoton = nullptr;
};
