// Installation settings: the secrets and defaults of one installation, kept in an INI file
// beside the application module (section [instalacion]). Nothing here has a value built into
// the code; set-up writes the file.
#pragma once

#include <QString>
#include <optional>

struct Instalacion {
    QString contrasenaRespaldo;
    QString pinMuestra;
    double latCentro = 0;
    double lngCentro = 0;
    QString fuenteNmea;

    // The settings in force in this process (all empty until start-up assigns them).
    static Instalacion& actual();

    // Reads the file; nothing when it does not exist, cannot be read or is no plain file (a
    // FIFO there is not opened: its open would wait for a writer).
    static std::optional<Instalacion> leer(const QString& path);
    // Writes the file whole; false when the disk refused it.
    bool guardar(const QString& path) const;
};

// Makes the folder, and any above it that is missing (each 0700, whatever the umask), and
// leaves it to the user alone (0700), as every folder that holds records, secrets or who
// signed in must be; false when either step failed. Folders above it that exist are left as
// they are.
bool carpetaPrivada(const QString& carpeta);
