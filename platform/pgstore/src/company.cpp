/*
 * Sets up one company on a PostgreSQL server: a login role and a database of the same name that it
 * owns, made over a short blocking connection with the administrator's options. The role comes
 * first because the database names it as owner, and access for everyone else is withdrawn last.
 * Each statement commits on its own, so a failure midway leaves the earlier steps in place; a
 * repeated call finds them and goes on from there.
 */
#include "pgstore/company.h"

#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <memory>

namespace pgstore {

using docstore::Error;

// Short plain ids stay readable; the rest, an empty one included, become the first 24 hex digits
// of their SHA-256. With the 8-character prefix a name has at most 48 bytes, under PostgreSQL's
// 63-byte limit, beyond which identifiers are cut.
QString companyRoleName(const QString& empresaId) {
    static const QRegularExpression plain(QStringLiteral("\\A[a-z0-9_]{1,40}\\z"));
    if (plain.match(empresaId).hasMatch()) return QStringLiteral("velkaro_") + empresaId;
    const QByteArray hash = QCryptographicHash::hash(empresaId.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("velkaro_") + QString::fromLatin1(hash.toHex().left(24));
}

namespace {

struct Conn {
    PGconn* c = nullptr;
    ~Conn() { PQfinish(c); }
    // Names and passwords in CREATE or ALTER cannot be bound as parameters, so they are escaped
    // into the text. The result includes its quotes. It needs an open connection, whose encoding
    // guides the escaping.
    QString quoted(const QString& text, bool identifier) const {
        const QByteArray u = text.toUtf8();
        char* q = identifier ? PQescapeIdentifier(c, u.constData(), size_t(u.size()))
                             : PQescapeLiteral(c, u.constData(), size_t(u.size()));
        if (!q) throw Error(Error::Code::Internal, QString::fromUtf8(PQerrorMessage(c)).trimmed());
        const QString out = QString::fromUtf8(q);
        PQfreemem(q);
        return out;
    }
    // One statement; the value of its first row, or empty.
    QString exec(const QString& sql, const QString& param = {}) const {
        const QByteArray p = param.toUtf8();
        // A null param means the statement has no parameter; an empty but non-null one is still
        // bound as $1.
        const char* values[] = {p.constData()};
        PGresult* r = PQexecParams(c, sql.toUtf8().constData(), param.isNull() ? 0 : 1, nullptr,
                                   values, nullptr, nullptr, 0);
        const ExecStatusType st = PQresultStatus(r);
        QString out;
        if (st == PGRES_TUPLES_OK && PQntuples(r) > 0) out = QString::fromUtf8(PQgetvalue(r, 0, 0));
        // The message belongs to the result, so it is copied before PQclear, and the throw waits
        // until the result is freed.
        const QString error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw Error(Error::Code::Internal, error);
        return out;
    }
};

}  // namespace

void createCompany(const ServerOptions& admin, const QString& role, const QString& password) {
    // These arrays own the bytes that the pointers below refer to, so they must outlive the
    // connect call. The timeout is in whole seconds and at least 1, since libpq takes 0 as no
    // limit: 2500 ms gives 2, 400 ms gives 1.
    const QByteArray host = admin.host.toUtf8(), port = QByteArray::number(admin.port),
                     user = admin.user.toUtf8(), pass = admin.password.toUtf8(),
                     ca = admin.caFile.toUtf8(),
                     timeout = QByteArray::number(std::max(1, admin.connectTimeoutMs / 1000));
    const char* keys[] = {"host", "port", "dbname", "user", "password", "connect_timeout",
                          "sslmode", "sslrootcert", nullptr};
    const char* values[] = {host.constData(), port.constData(), "postgres", user.constData(),
                            pass.constData(), timeout.constData(),
                            ca.isEmpty() ? "prefer" : "verify-full",
                            ca.isEmpty() ? nullptr : ca.constData(), nullptr};
    Conn conn;
    conn.c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(conn.c) != CONNECTION_OK)
        throw Error(Error::Code::Unavailable,
                    QStringLiteral("cannot connect to the server as %1: %2")
                        .arg(admin.user, QString::fromUtf8(PQerrorMessage(conn.c)).trimmed()));
    PQsetNoticeProcessor(conn.c, [](void*, const char*) {}, nullptr);
    const QByteArray r = role.toUtf8(), pw = password.toUtf8();
    // The SCRAM verifier is computed here, so the password itself never appears in the SQL text,
    // which a server may log.
    char* verifier = PQencryptPasswordConn(conn.c, pw.constData(), r.constData(), "scram-sha-256");
    if (!verifier)
        throw Error(Error::Code::Internal, QString::fromUtf8(PQerrorMessage(conn.c)).trimmed());
    const QString secret = conn.quoted(QString::fromUtf8(verifier), false);
    PQfreemem(verifier);
    const QString name = conn.quoted(role, true);
    const bool roleExists =
        !conn.exec(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = $1"), role).isEmpty();
    // An existing role gets the new password. All three markers are replaced in one pass, so a
    // percent sign inside an argument is not taken for a marker.
    conn.exec(QStringLiteral("%1 ROLE %2 LOGIN PASSWORD %3")
                  .arg(roleExists ? QStringLiteral("ALTER") : QStringLiteral("CREATE"), name, secret));
    // CREATE DATABASE has no IF NOT EXISTS and cannot run inside a transaction block. template0
    // accepts UTF8 even when the server's default encoding differs.
    if (conn.exec(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = $1"), role).isEmpty())
        conn.exec(QStringLiteral("CREATE DATABASE %1 OWNER %1 ENCODING 'UTF8' TEMPLATE template0")
                      .arg(name));
    // PUBLIC may connect to a new database by default; the owner keeps its own rights.
    conn.exec(QStringLiteral("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(name));
}

}  // namespace pgstore
