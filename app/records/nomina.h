// Weekly payroll: one row per employee for a week from Monday to Sunday.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include "jornada.h"
#include "registros.h"

struct FilaNomina {
    QString nombre;
    QString numero;
    QList<double> horasDia = QList<double>(7, 0.0);  // Monday … Sunday
    double regulares = 0;
    double extra = 0;
    double doble = 0;
    int tardanzas = 0;
    int faltas = 0;
    int festivos = 0;
    double vacacionesH = 0;
    double enfermedadH = 0;

    double total() const { return regulares + extra + doble; }
};

// The regular, overtime and double hours of all `filas` added up.
FilaNomina totalesNomina(const QList<FilaNomina>& filas);

// The rows of the week starting on `lunes`, from data already read. `hoy` is today's date
// text (days after it are never absences). Throws where Empleado::horasProgramadasEn does.
QList<FilaNomina> filasNomina(const QList<Empleado>& empleados, const QList<Registro>& registros,
                              const QMap<QString, DiaEspecial>& especiales, const QList<Permiso>& permisos,
                              const QDate& lunes, const QString& hoy);

// The payroll tab's state. GUI thread only.
class EstadoNomina : public QObject {
    Q_OBJECT
public:
    explicit EstadoNomina(QObject* parent = nullptr);
    ~EstadoNomina() override;

    QDateTime inicio;          // local midnight of the Monday of the week shown
    QList<FilaNomina> filas;   // rows of the last completed computation
    bool cargando = false;     // a computation is under way

    // Reads the week of `inicio` (as it is when the call starts) and replaces `filas`. A
    // computation started later supersedes this one: its result is then dropped. A failed
    // read or a malformed shift time ends it with `filas` unchanged and `cargando` still true;
    // the failure is the task's exception.
    QCoro::Task<> _calcular();

signals:
    // Once per change of `filas` or `cargando`.
    void cambio();

private:
    quint64 _generacion = 0;
};
