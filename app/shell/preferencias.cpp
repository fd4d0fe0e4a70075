/*
 * Opens the user's settings store afresh for each use and writes single values through to disk,
 * reporting a failed write as an exception.
 */
#include "preferencias.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "instalacion.h"

std::unique_ptr<QSettings> abrirPreferencias() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("velkaro"), QStringLiteral("velkaro"));
}

void guardarPreferencia(const QString& clave, const QVariant& valor) {
    auto prefs = abrirPreferencias();
    // The preferences name who signed in last: their folder and file are the user's alone.
    carpetaPrivada(QFileInfo(prefs->fileName()).absolutePath());
    prefs->setValue(clave, valor);
    // setValue only changes memory; sync writes the file, so the status means something only after
    // it, and the permissions below need the file to exist.
    prefs->sync();
    if (prefs->status() != QSettings::NoError)
        throw std::runtime_error("the local preferences could not be written");
    QFile::setPermissions(prefs->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
