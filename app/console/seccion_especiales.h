// The special days of the settings tab: the live list of holidays and other special days,
// with edit and delete, and the dialog that adds or edits one.
#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QWidget>
#include <optional>

#include "dialogo.h"
#include "docstore/client.h"
#include "registros.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QLineEdit;
class Interruptor;

// The early-out time of a stored text: the hour before the first ":" (12 when it is no number
// of 0 to 23), the minute after it up to a further ":" (0 when it is no number of 0 to 59).
// Nothing for an empty text; a text without ":" is read as an hour alone.
std::optional<QTime> salidaDeTexto(const QString& texto);
// What a day's card says under its title: pay, plant closed, early out.
QString subtituloEspecial(const DiaEspecial& d);

class SeccionEspeciales : public QWidget {
    Q_OBJECT
public:
    explicit SeccionEspeciales(QWidget* padre = nullptr);
    ~SeccionEspeciales() override;

    const QList<DiaEspecial>& dias() const { return _dias; }

    // Opens the dialog for `d`, or for a new day; completes when it has closed.
    QCoro::Task<> _dialogoEspecial(std::optional<DiaEspecial> d = std::nullopt);
    QCoro::Task<> _borrar(QString fecha);

signals:
    // The add button (no day) or a card's edit button (its day) was pressed.
    void dialogoPedido(std::optional<DiaEspecial> d);
    // After each redraw of the list.
    void redibujado();

private:
    void _redibujar();

    QList<DiaEspecial> _dias;
    QVBoxLayout* _lista;
    QLabel* _vacio;
    docstore::Subscription _sub;
};

class DialogoEspecial : public Dialogo {
    Q_OBJECT
public:
    DialogoEspecial(QWidget* contexto, const std::optional<DiaEspecial>& d);

    const QDate& fecha() const { return _fecha; }
    const std::optional<QTime>& salida() const { return _salida; }
    bool pagoCompleto() const { return _pagoCompleto; }
    bool cierraPlanta() const { return _cierraPlanta; }
    void fijarFecha(const QDate& fecha);
    void fijarSalida(const QTime& hora);

    // The day the dialog holds, as Save writes it.
    DiaEspecial dia() const;
    QCoro::Task<> _guardar();
    QCoro::Task<> _elegirFecha();
    QCoro::Task<> _elegirSalida();

private:
    void _mostrar();

    QDate _fecha;
    std::optional<QTime> _salida;
    bool _pagoCompleto = true;
    bool _cierraPlanta = false;
    bool _guardando = false;
    QLabel* _fechaTexto;
    QLabel* _salidaTexto;
    QLineEdit* _nombre;
    QPushButton* _guardarBoton;
};
