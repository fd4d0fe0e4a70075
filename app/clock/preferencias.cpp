/*
 * Opens the user's settings store and writes single values to it, asking for owner-only access to
 * its folder and file and throwing when the write fails.
 */
#include "preferencias.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

std::unique_ptr<QSettings> abrirPreferencias() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("velkaro"), QStringLiteral("velkaro"));
}

void guardarPreferencia(const QString& clave, const QVariant& valor) {
    auto prefs = abrirPreferencias();
    // The preferences name who signed in last: their folder and file are the user's alone.
    const QString carpeta = QFileInfo(prefs->fileName()).absolutePath();
    // On first use the folder may not exist. It is restricted before the value is written, so the
    // file is created inside a closed folder.
    QDir().mkpath(carpeta);
    QFile::setPermissions(carpeta,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    prefs->setValue(clave, valor);
    // `setValue` may leave the change in memory; `sync` writes it out, which makes the status
    // below meaningful.
    prefs->sync();
    if (prefs->status() != QSettings::NoError)
        throw std::runtime_error("the local preferences could not be written");
    QFile::setPermissions(prefs->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
