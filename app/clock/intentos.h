// Sign-in tries, counted per employee number and per administrator user name, so that guessing
// a PIN or a password at the terminal takes longer with every miss. The counts live in a
// private file of this installation's user and survive a restart.
//
// A try is counted before its secret is checked, under a lock on the file that every process
// of the user takes, so two instances of the application cannot both use one free try, and a
// try that cannot be counted is refused. Safe from any thread: the caller hands in the time.
#pragma once

#include <QDateTime>
#include <QString>

class Intentos {
public:
    // Tries that cost nothing; from the next one on, each try waits.
    static constexpr int kLibres = 5;
    // The first wait, doubled for every further try, up to the longest.
    static constexpr int kPrimeraEsperaSeg = 30;
    static constexpr int kEsperaMaximaSeg = 15 * 60;
    // How long a try waits for another process to release the file before it is refused.
    static constexpr int kEsperaCerrojoMs = 3000;

    struct Turno {
        enum class Estado {
            Pasa,         // counted: the secret may be checked now
            Espera,       // too many tries: `segundos` until the next one
            SinRegistro,  // the file cannot be written: the try is refused
        };
        Estado estado = Estado::SinRegistro;
        int segundos = 0;
    };

    // Counts kept in the file at `ruta`.
    explicit Intentos(QString ruta);
    // The counts of this installation's user (beside the store, in the user's data folder).
    static Intentos deLaInstalacion();

    // The key for an employee number or an administrator user name as typed.
    static QString claveEmpleado(const QString& numero);
    static QString claveAdmin(const QString& usuario);

    // Takes one try for `clave` at `ahora`: refused while the key waits, otherwise counted
    // and written to disk before it is granted.
    Turno pedirTurno(const QString& clave, const QDateTime& ahora) const;
    // A sign-in that passed: the key starts again from nothing. False when the file could not
    // be written (the count then stands).
    bool exito(const QString& clave) const;

    const QString& ruta() const { return _ruta; }

private:
    QString _ruta;
};
