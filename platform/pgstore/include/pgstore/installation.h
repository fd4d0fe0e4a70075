// pgstore: the shared server an installation file names, in its section [servidor]:
//
//   [servidor]
//   host=<host name, address, or the folder of the server's Unix socket>
//   puerto=<port, default 5432>
//   baseDatos=<the company's database>
//   usuario=<the company's role>
//   contrasena=<the role's password>
//   ca=<PEM file of the certificate authorities to trust; relative to the file's folder;
//       when set, TLS is required and the server's certificate is checked>
//
// Without the section (or with an empty host) the installation uses the embedded store. The
// file holds the role's password: it is the user's alone, and the password is never logged or
// shown.
#pragma once

#include <QString>
#include <optional>

#include "pgstore/server_client.h"

namespace pgstore {

// The server the file names; nothing when it names none. An incomplete section (no database
// or no role, a port that is not a number) throws docstore::Error(InvalidArgument) naming the
// file and the missing key.
std::optional<ServerOptions> serverFromInstallation(const QString& installationFile);

// Writes the section into the file, replacing the one it had and keeping the rest; false when
// the file could not be written.
bool writeServerSection(const QString& installationFile, const ServerOptions& server);

}  // namespace pgstore
