// The record types of the company's store documents, with their tolerant readers and their
// writers. Readers never fail on a missing key or a null: each field has its default. A value
// of the wrong kind where a number, a list or a map belongs makes the reader throw
// docstore::Error (Code::InvalidArgument) naming the field. Text and boolean fields accept any
// value. Readers and writers are pure; the *Txt operations read idiomaEs when called.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "ayudas.h"
#include "claves.h"
#include "docstore/client.h"
#include "docstore/value.h"
#include "instalacion.h"
#include "reloj.h"

// One entry of an employee's shift history: from `desde` on, shift `turno`; a custom shift
// carries its own `entrada` and `salida`. Empty texts where the stored entry lacks a key.
struct EntradaHistorial {
    QString turno;
    QString desde;
    QString entrada;
    QString salida;

    static EntradaHistorial fromMap(const docstore::Map& m);
    docstore::Map toMap() const;  // the four keys, in field order
    bool operator==(const EntradaHistorial&) const = default;
};

// Minutes after midnight of a clock time "H:MM": hours and minutes in digits only (no blanks,
// no sign), from 0:00 to 23:59, and 24:00 for the end of a day (1440). Throws
// std::runtime_error for anything else. Every reader of a shift time uses this one.
int minutosDeHora(const QString& hora);

struct Empleado {
    Empleado();

    QString numero;
    QString nombre;
    QString pin;  // stored form (see claves.h), never shown
    QString turno = QStringLiteral("1");
    QList<int> dias{1, 2, 3, 4, 5};  // 1 = Monday … 7 = Sunday
    bool activo = true;
    QString fotoId;
    QString fechaIngreso;
    QString cargo;
    QString entradaCustom;
    QString salidaCustom;
    QList<EntradaHistorial> historialTurnos;

    static Empleado fromMap(const docstore::Map& m);
    docstore::Map toMap() const;  // always all twelve keys

    // Shift rules for a date text "YYYY-MM-DD". Only proximoCambio reads the clock.
    std::optional<EntradaHistorial> _historialEn(const QString& fecha) const;
    QString turnoEn(const QString& fecha) const;
    QString horaEntradaEn(const QString& fecha) const;
    QString horaSalidaEn(const QString& fecha) const;
    // Both throw std::runtime_error when a time is no clock time (see minutosDeHora).
    double horasProgramadasEn(const QString& fecha) const;
    bool cruzaMedianocheEn(const QString& fecha) const;
    QString turnoTxtEn(const QString& fecha) const;

    // The stored shift, without regard to the history.
    QString horaEntrada() const;
    QString horaSalida() const;
    QString turnoTxt() const;

    // The history entry with the smallest `desde` after today, or nothing.
    std::optional<EntradaHistorial> proximoCambio() const;
};

// A punch. The stored document also holds the position, which no record keeps.
struct Registro {
    QString id;
    QString numero;
    QString nombre;
    QString tipo;
    // The time as stored, to the microsecond; none while the server time is pending. A list of
    // punches is read, sorted and summed on it; the local date-time is made only where shown.
    std::optional<Instante> momento;
    QString fecha;                       // workday date text
    bool gpsFalso = false;
    bool sinFoto = false;
    bool corregido = false;
    QString fotoId;
    int tardeMin = 0;

    static Registro fromDoc(const docstore::DocumentSnapshot& doc);
    QString tipoTxt() const;
    // The local date-time, to the millisecond.
    std::optional<QDateTime> fechaHora() const;
    // The time to the microsecond; punches are compared and measured on it.
    std::optional<Instante> instante() const { return momento; }
};

// A leave record.
struct Permiso {
    QString id;
    QString numero;
    QString nombre;
    QString tipo = QStringLiteral("permiso");
    QString desde;
    QString hasta;
    QMap<QString, double> horasPorFecha;
    bool pagado = true;
    QString nota;
    QString registradoPor;

    static Permiso fromDoc(const docstore::DocumentSnapshot& doc);
    docstore::Map toMap() const;  // ten keys, creadoEn = server time; the id is not written
    double totalHoras() const;
    QString tipoTxt() const;
    bool operator==(const Permiso&) const = default;
};

struct DiaEspecial {
    QString fecha;
    QString nombre;
    bool pagoCompleto = true;
    bool cierraPlanta = false;
    QString salidaAnticipada;

    static DiaEspecial fromMap(const docstore::Map& m);
    docstore::Map toMap() const;
};

struct UsuarioAdmin {
    QString usuario;
    QString contrasena;  // stored form (see claves.h), never shown
    QString rol = QStringLiteral("RH");

    static UsuarioAdmin fromMap(const docstore::Map& m);
    docstore::Map toMap() const;
    bool esSuper() const;
    bool esAdmin() const;
    bool esRH() const;
};

// config/general. The fence centre defaults to the installation's.
struct ConfigVelk {
    QString empresa = QStringLiteral("Dravelin");
    double lat = Instalacion::actual().latCentro;
    double lng = Instalacion::actual().lngCentro;
    double radioMetros = 150;
    int toleranciaMin = 5;
    int loncheMaxMin = 60;
    QString logoId;

    static ConfigVelk fromMap(const docstore::Map& m);
    docstore::Map toMap() const;  // logoId only when not empty
};

// config/saldos: the leave policy, sick hours first.
struct ConfigSaldos {
    QString sickMetodo = QStringLiteral("anio");
    double sickHorasAnio = 40;
    double sickHorasMes = 3.33;
    double sickPorBloque = 1;
    double sickBloqueHoras = 30;
    QString vacMetodo = QStringLiteral("anio");
    double vacHorasAnio = 40;
    double vacHorasMes = 3.33;
    double vacPorBloque = 1;
    double vacBloqueHoras = 30;

    static ConfigSaldos fromMap(const docstore::Map& m);
    docstore::Map toMap() const;
};
