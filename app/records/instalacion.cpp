#include "instalacion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kSeccion = QStringLiteral("instalacion");
}

Instalacion& Instalacion::actual() {
    static Instalacion enUso;
    return enUso;
}

std::optional<Instalacion> Instalacion::leer(const QString& path) {
    const QFileInfo info(path);
    // QSettings reports no error for a missing file and would yield only defaults, hence the test
    // beforehand.
    if (!info.isFile() || !info.isReadable()) return std::nullopt;
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) return std::nullopt;
    ini.beginGroup(kSeccion);
    Instalacion i;
    i.contrasenaRespaldo = ini.value(QStringLiteral("contrasenaRespaldo")).toString();
    i.pinMuestra = ini.value(QStringLiteral("pinMuestra")).toString();
    i.latCentro = ini.value(QStringLiteral("latCentro"), 0.0).toDouble();
    i.lngCentro = ini.value(QStringLiteral("lngCentro"), 0.0).toDouble();
    i.fuenteNmea = ini.value(QStringLiteral("fuenteNmea")).toString();
    ini.endGroup();
    return i;
}

bool Instalacion::guardar(const QString& path) const {
    QSettings ini(path, QSettings::IniFormat);
    // Drops keys left by an earlier file, so only the five below remain.
    ini.clear();
    ini.beginGroup(kSeccion);
    ini.setValue(QStringLiteral("contrasenaRespaldo"), contrasenaRespaldo);
    ini.setValue(QStringLiteral("pinMuestra"), pinMuestra);
    ini.setValue(QStringLiteral("latCentro"), latCentro);
    ini.setValue(QStringLiteral("lngCentro"), lngCentro);
    ini.setValue(QStringLiteral("fuenteNmea"), fuenteNmea);
    ini.endGroup();
    // Forces the write now, so that status() reflects its outcome.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool carpetaPrivada(const QString& carpeta) {
    constexpr QFileDevice::Permissions kSoloDueno =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Every folder made on the way is the user's alone from the start, whatever the umask:
    // another user who could write in one of them could put a folder of theirs in place of the
    // next. The folders that were already there keep their permissions.
    QStringList faltan;
    for (QFileInfo f(QDir::cleanPath(QDir(carpeta).absolutePath())); !f.exists();
         f = QFileInfo(f.absolutePath())) {
        if (f.isRoot()) return false;
        faltan.prepend(f.absoluteFilePath());
    }
    for (const QString& f : std::as_const(faltan))
        if (!QDir().mkdir(f, kSoloDueno) && !QFileInfo(f).isDir()) return false;
    if (!QFileInfo(carpeta).isDir()) return false;
    return QFile::setPermissions(carpeta, kSoloDueno);
}
