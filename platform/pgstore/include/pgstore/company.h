// pgstore: setting up a company on a shared server, as the server's administrator.
//
// Each company has a database of its own, owned by a role of its own that logs in with a
// scram-sha-256 password; no other role may connect to it (CONNECT is revoked from PUBLIC).
// A company's terminals therefore reach its documents only, and its change notifications,
// which PostgreSQL keeps within one database, reach no other company.
#pragma once

#include <QString>

#include "pgstore/server_client.h"

namespace pgstore {

// The role and database name of a company id: "velkaro_" and the id when it is made of
// [a-z0-9_] (at most 40 of them), else "velkaro_" and 24 hex digits of a hash of the id.
QString companyRoleName(const QString& empresaId);

// Creates the role with the password (sent as its scram-sha-256 verifier, never in the clear)
// and the database it owns, or, when they exist, gives the role the new password. `admin`
// reaches the server as a role that may create roles and databases (its database is ignored:
// the maintenance database "postgres" is used). Throws docstore::Error (Unavailable when the
// server cannot be reached or refuses the administrator, Internal for a refused statement).
void createCompany(const ServerOptions& admin, const QString& role, const QString& password);

}  // namespace pgstore
