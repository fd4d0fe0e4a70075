/*
 * Loads and stores the server connection settings kept in the [servidor] section of an INI file.
 * Reading tells apart a file that names no server, which gives nullopt, from one that names a
 * server but lacks a needed value, which throws.
 */
#include "pgstore/installation.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace pgstore {

std::optional<ServerOptions> serverFromInstallation(const QString& installationFile) {
    if (!QFileInfo(installationFile).isReadable()) return std::nullopt;
    QSettings ini(installationFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("servidor"));
    ServerOptions o;
    o.host = ini.value(QStringLiteral("host")).toString().trimmed();
    if (o.host.isEmpty()) return std::nullopt;
    auto missing = [&installationFile](const char* key) {
        return docstore::Error(docstore::Error::Code::InvalidArgument,
                               QStringLiteral("%1 names a server but no valid \"%2\" in [servidor]")
                                   .arg(installationFile, QLatin1String(key)));
    };
    bool ok = true;
    const QString port = ini.value(QStringLiteral("puerto")).toString().trimmed();
    // A missing port keeps the default from ServerOptions. Text such as "54x" fails the
    // conversion, and 70000 converts but fails the range check.
    if (!port.isEmpty()) o.port = port.toInt(&ok);
    if (!ok || o.port <= 0 || o.port > 65535) throw missing("puerto");
    o.database = ini.value(QStringLiteral("baseDatos")).toString().trimmed();
    if (o.database.isEmpty()) throw missing("baseDatos");
    o.user = ini.value(QStringLiteral("usuario")).toString().trimmed();
    if (o.user.isEmpty()) throw missing("usuario");
    // Not trimmed, unlike the other values, because spaces can be part of a password.
    o.password = ini.value(QStringLiteral("contrasena")).toString();
    const QString ca = ini.value(QStringLiteral("ca")).toString().trimmed();
    // A relative path counts from the INI file's own folder, not the working directory; an
    // absolute one is kept.
    if (!ca.isEmpty()) o.caFile = QFileInfo(installationFile).absoluteDir().absoluteFilePath(ca);
    return o;
}

bool writeServerSection(const QString& installationFile, const ServerOptions& server) {
    QSettings ini(installationFile, QSettings::IniFormat);
    // Clears the whole section first, so an old "ca" entry does not survive when the new server
    // has none.
    ini.remove(QStringLiteral("servidor"));
    ini.beginGroup(QStringLiteral("servidor"));
    ini.setValue(QStringLiteral("host"), server.host);
    ini.setValue(QStringLiteral("puerto"), server.port);
    ini.setValue(QStringLiteral("baseDatos"), server.database);
    ini.setValue(QStringLiteral("usuario"), server.user);
    ini.setValue(QStringLiteral("contrasena"), server.password);
    if (!server.caFile.isEmpty()) ini.setValue(QStringLiteral("ca"), server.caFile);
    ini.endGroup();
    // Writes to disk now, so that the status below reflects a failed write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

}  // namespace pgstore
