// The leave record dialog of the balances page: one leave of the page's employee, by type, over
// a range of work days or a number of hours on one day.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "dialogo.h"
#include "registros.h"

class QLabel;
class QLineEdit;
class QPushButton;

class DialogoPermiso : public Dialogo {
    Q_OBJECT
public:
    DialogoPermiso(QWidget* contexto, Empleado e);
    ~DialogoPermiso() override;

    // The dialog's values.
    struct Estado {
        QString tipo = QStringLiteral("vacaciones");
        QDateTime desde;
        QDateTime hasta;
        bool pagado = true;
    };
    const Estado& estado() const { return _estado; }
    bool ocupado() const { return _ocupado; }

    // A date picked for From (To follows when it lies before it) and for To.
    void elegirDesde(const QDate& dia);
    void elegirHasta(const QDate& dia);

    // Save: the hours by date, then the record; the dialog closes once it is stored.
    QCoro::Task<> _guardar();

signals:
    void redibujado();

private:
    void _dibujar();
    QCoro::Task<> _elegirFecha(bool desde);

    const Empleado _e;
    Estado _estado;
    bool _ocupado = false;
    QPushButton* _desde = nullptr;
    QPushButton* _hasta = nullptr;
    QLineEdit* _horas = nullptr;
    QLineEdit* _nota = nullptr;
    QPushButton* _guardarBoton = nullptr;
};
