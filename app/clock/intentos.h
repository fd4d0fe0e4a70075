// Failed sign-ins, counted per employee number and per administrator user name, so that
// guessing a PIN or a password at the terminal takes longer with every miss. The counts live in
// a private file of this installation's user and survive a restart. GUI thread only.
#pragma once

#include <QString>

class Intentos {
public:
    // Misses that cost nothing; from the next one on, each try waits.
    static constexpr int kLibres = 5;
    // The first wait, doubled for every further miss, up to the longest.
    static constexpr int kPrimeraEsperaSeg = 30;
    static constexpr int kEsperaMaximaSeg = 15 * 60;

    // Counts kept in the file at `ruta`.
    explicit Intentos(QString ruta);
    // The counts of this installation's user (beside the store, in the user's data folder).
    static Intentos deLaInstalacion();

    // The key for an employee number or an administrator user name as typed.
    static QString claveEmpleado(const QString& numero);
    static QString claveAdmin(const QString& usuario);

    // Whole seconds until `clave` may try again (rounded up); 0 when it may try now.
    int esperaSegundos(const QString& clave) const;
    // A miss, at the time of the application's clock. False when the file cannot be written.
    bool fallo(const QString& clave);
    // A sign-in that passed: the key starts again from nothing.
    void exito(const QString& clave);

private:
    QString _ruta;
};
