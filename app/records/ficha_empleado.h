// The rules of the employee register that the editor and the balances screen apply: the next
// employee number, the editor's working values with its checks, the shift history it writes,
// and the hours of leave records. Pure: no store, no clock, no language.
#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "nube.h"
#include "registros.h"

// One more than the largest number of the register read as a whole decimal number (a number
// that does not read counts as 0), padded with "0" to at least four characters.
QString siguienteNumero(const QList<Empleado>& empleados);

// What the employee editor holds while it is open. Nothing of it is stored before Save.
struct ValoresEmpleado {
    QString numero;
    QString nombre;
    QString cargo;
    QString pin;           // as typed; empty keeps the stored PIN of an existing employee
    QString fechaIngreso;  // date text, or empty
    QString turno = QStringLiteral("1");
    QString entradaCustom;  // HH:MM, or empty
    QString salidaCustom;
    QList<int> dias{1, 2, 3, 4, 5};
    bool activo = true;
    QString fotoId;
    std::optional<QString> fotoNueva;  // the stored form of a photo taken or chosen
    QString fechaCambio;               // from when a shift change applies

    // The values an editor opens with: those of `e`, or a new employee with `numero`.
    static ValoresEmpleado de(const std::optional<Empleado>& e, const QString& numero,
                              const QString& hoy);
};

// Whether the values change the shift of `e`: another code, or other custom times on "C".
bool turnoCambiado(const ValoresEmpleado& v, const Empleado& e);

// The first check of Save that the values fail, in the order they run.
enum class FalloGuardar { Ninguno, NombrePin, Foto, HorasCustom };
FalloGuardar comprobarGuardar(const ValoresEmpleado& v, bool nuevo);

// The history after Save: for a new employee its first entry (from the hire date, else today);
// for `e` one more entry from the change date when the shift changed, else `e`'s own.
QList<EntradaHistorial> historialAlGuardar(const ValoresEmpleado& v, const Empleado* e,
                                           const QString& hoy);

// The document Save writes: the code in force today by the new history, the trimmed texts, the
// work days in ascending order and `pinGuardado` (the stored form of the PIN).
Empleado empleadoAGuardar(const ValoresEmpleado& v, QList<EntradaHistorial> historial,
                          const QString& pinGuardado, const QString& hoy);

// The audit entry of a shift change of `e`.
Nube::Cambio cambioDeTurno(const ValoresEmpleado& v, const Empleado& e, const QString& usuario);

// ---- Leave ---------------------------------------------------------------------------------

// A number typed by an administrator: trimmed, "," read as ".", `porDefecto` for a text that is
// no finite number.
double numeroTecleado(const QString& texto, double porDefecto);

// The hours a leave record holds by date: `horas` on the one date of a single-day range when
// it reads above 0; otherwise each work day of `e` from `desde` to `hasta` with its scheduled
// hours. Empty when the range holds no work day or ends before it starts.
QMap<QString, double> horasDePermiso(const Empleado& e, const QDate& desde, const QDate& hasta,
                                     const QString& horas);

// The paid hours of type `tipo` on dates of `anio`.
double horasUsadas(const QList<Permiso>& permisos, const QString& tipo, int anio);

// The worked hours of employee `numero` in `registros` (punches in time order).
double horasTrabajadas(const QList<Registro>& registros, const QString& numero);
