/*
 * Runs SQL as pipelined batches over one libpq connection. Opening it also checks the server's
 * settings, makes the tables and subscribes to changes, using the same run() that callers use.
 * Sending queues statements, ends them with a sync and flushes; collect() reads up to exactly one
 * sync, so syncs sent and collect() calls must match, and started_ counts those still owed.
 * Notifications that arrive during reads gather in notes_. A broken connection goes through
 * lost(), while a failed statement leaves the connection usable.
 */
#include "connection.h"

#include <poll.h>

#include <cerrno>
#include <optional>

namespace pgstore::detail {

namespace {

using docstore::Error;

// Order matters: the schema, then the tables, then their indexes. IF NOT EXISTS lets a client that
// waited for another one's setup run the whole list with no effect. The partial indexes hold just
// the rows whose value is in that column.
const char* const kSchema[] = {
    "CREATE SCHEMA IF NOT EXISTS velkaro",
    "CREATE TABLE IF NOT EXISTS velkaro.documents ("
    " collection bytea NOT NULL, id bytea NOT NULL, data bytea NOT NULL,"
    " update_time bigint NOT NULL, PRIMARY KEY (collection, id))",
    "CREATE TABLE IF NOT EXISTS velkaro.field_index ("
    " collection bytea NOT NULL, id bytea NOT NULL, field bytea NOT NULL,"
    " kind smallint NOT NULL, num numeric, raw bytea)",
    "CREATE INDEX IF NOT EXISTS field_index_num ON velkaro.field_index"
    " (collection, field, kind, num, id) WHERE num IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS field_index_raw ON velkaro.field_index"
    " (collection, field, kind, raw, id) WHERE raw IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS field_index_document ON velkaro.field_index"
    " (collection, id, field)",
};

// The settings without which an acknowledged write could be lost in a crash.
const char* const kDurable[] = {"fsync", "full_page_writes", "synchronous_commit"};

QString trimmed(const char* message) {
    return QString::fromUtf8(message).trimmed();
}

}  // namespace

Error errorOf(const PGresult* r, const QString& server) {
    // The state is null for errors that libpq raises itself; the array is then empty, matches no
    // prefix below and the code stays Internal.
    const QByteArray state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    const QString message = QStringLiteral("%1: %2").arg(
        server, primary ? QString::fromUtf8(primary) : trimmed(PQresultErrorMessage(r)));
    Error::Code code = Error::Code::Internal;
    // These are conditions that may pass: connection failures, shutdown or startup, a cancelled
    // query, serialization failures, deadlocks and exhausted resources such as too many
    // connections. A full disk (53100) belongs to class 53 too but is reported as Io.
    if (state.startsWith("08") || state.startsWith("57P") || state == "57014" ||
        state == "40001" || state == "40P01" || (state.startsWith("53") && state != "53100"))
        code = Error::Code::Unavailable;
    else if (state == "53100")
        code = Error::Code::Io;
    return Error(code, message);
}

Connection::Connection(ServerOptions options) : options_(std::move(options)) {}

Connection::~Connection() {
    close();
}

QString Connection::describe() const {
    // libpq takes a host that begins with a slash as the directory of a Unix socket.
    if (options_.host.startsWith(QLatin1Char('/')))
        return QStringLiteral("database %1 on the socket in %2")
            .arg(options_.database, options_.host);
    return QStringLiteral("database %1 at %2:%3")
        .arg(options_.database, options_.host)
        .arg(options_.port);
}

// Also valid when nothing is open. Unread results and notifications belong to the old session, so
// both are forgotten with it; a later session has another backend pid to compare with.
void Connection::close() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    started_ = 0;
    notes_.clear();
}

int Connection::socket() const {
    return conn_ ? PQsocket(conn_) : -1;
}

int Connection::backendPid() const {
    return conn_ ? PQbackendPID(conn_) : 0;
}

// Closing frees the connection and its error text, so callers copy PQerrorMessage into the
// argument first. describe() uses the options alone and still works afterwards.
void Connection::lost(const QString& why) {
    close();
    throw Error(Error::Code::Unavailable, QStringLiteral("%1: %2").arg(describe(), why));
}

void Connection::open() {
    close();
    const QByteArray host = options_.host.toUtf8(), port = QByteArray::number(options_.port),
                     db = options_.database.toUtf8(), user = options_.user.toUtf8(),
                     password = options_.password.toUtf8(), ca = options_.caFile.toUtf8(),
                     userTimeout = QByteArray::number(options_.operationTimeoutMs);
    // Keys and values pair by position. With these keepalives a silent TCP peer is given up after
    // about 5 + 3 * 2 = 11 seconds of idleness; tcp_user_timeout limits how long sent data may
    // stay unacknowledged.
    std::vector<const char*> keys{"host",       "port",         "dbname",
                                  "user",       "password",     "application_name",
                                  "client_encoding", "keepalives", "keepalives_idle",
                                  "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
    std::vector<const char*> values{host.constData(),
                                    port.constData(),
                                    db.constData(),
                                    user.constData(),
                                    password.constData(),
                                    "velkaro",
                                    "UTF8",
                                    "1",
                                    "5",
                                    "2",
                                    "3",
                                    userTimeout.constData()};
    // Without a CA file no sslmode is passed, and libpq's own default applies.
    if (!ca.isEmpty()) {
        keys.insert(keys.end(), {"sslmode", "sslrootcert"});
        values.insert(values.end(), {"verify-full", ca.constData()});
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // One deadline covers the whole handshake, not each step of it.
    const QDeadlineTimer deadline(options_.connectTimeoutMs);
    conn_ = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn_) throw Error(Error::Code::Unavailable, QStringLiteral("out of memory"));
    auto failed = [this] {
        const QString why = trimmed(PQerrorMessage(conn_));
        lost(QStringLiteral("cannot connect: %1").arg(why));
    };
    // A connection that is already bad has nothing to poll, so it must fail before the loop.
    if (PQstatus(conn_) == CONNECTION_BAD) failed();
    // The server's notices and warnings go nowhere: what matters arrives as results.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // libpq asks callers to act as if the first poll had returned WRITING. The socket is fetched
    // anew in each wait() because PQconnectPoll may replace it when it tries another address.
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (status != PGRES_POLLING_OK) {
        if (status == PGRES_POLLING_FAILED) failed();
        wait(status == PGRES_POLLING_WRITING, deadline);
        status = PQconnectPoll(conn_);
    }
    // The two calls signal success differently: 0 for the first, 1 for the second. Pipeline mode
    // can only be entered while the connection is idle, hence before any statement.
    if (PQsetnonblocking(conn_, 1) != 0 || PQenterPipelineMode(conn_) != 1) failed();
    try {
        setUp();
    } catch (const Error& e) {
        // No half-prepared connection stays open, and even a plain SQL error during setup reaches
        // the caller as Unavailable.
        close();
        throw Error(Error::Code::Unavailable, e.message());
    }
}

void Connection::setUp() {
    QList<Statement> checks;
    for (const char* setting : kDurable)
        checks.append(Statement("SELECT current_setting($1)").text(setting));
    // The role's or the database's own default could leave commits unflushed; this session's
    // commits are flushed before they are acknowledged.
    checks.prepend(Statement("SET synchronous_commit TO on"));
    checks.append(Statement("SELECT to_regclass('velkaro.field_index') IS NOT NULL"));
    const std::vector<Result> r = run(checks);
    // The prepended SET has result 0, so setting i is in result i + 1: fsync in r[1],
    // synchronous_commit in r[3].
    for (size_t i = 0; i < std::size(kDurable); ++i) {
        const QByteArray value(PQgetvalue(r[i + 1].get(), 0, 0), PQgetlength(r[i + 1].get(), 0, 0));
        if (value != "on")
            throw Error(Error::Code::Unavailable,
                        QStringLiteral("%1 runs with %2 = %3: writes it acknowledges could be "
                                       "lost in a crash. The store needs fsync, "
                                       "full_page_writes and synchronous_commit on")
                            .arg(describe(), QLatin1String(kDurable[i]), QString::fromUtf8(value)));
    }
    // A boolean in binary form is a single byte, 0 or 1.
    const bool made = *PQgetvalue(r.back().get(), 0, 0) != 0;
    // Two clients may both find the table missing. The second waits for the lock until the first
    // commits, then its statements change nothing.
    if (!made) {
        // Terminals connecting for the first time at once make it one after the other.
        QList<Statement> schema{"BEGIN", "SELECT pg_advisory_xact_lock(5643621)"};
        for (const char* sql : kSchema) schema.append(Statement(sql));
        schema.append("COMMIT");
        try {
            run(schema);
        } catch (const Error&) {
            // Ends the aborted transaction, which also releases the advisory lock.
            run({"ROLLBACK"});
            throw;
        }
    }
    // A subscription lasts as long as its session, so each open() has to make it again.
    run({"LISTEN velkaro_changes"});
}

// An unlimited deadline has a negative remainder and waits without end; a passed one gives 0, a
// last check without waiting. After a signal only the time left is used: 500 ms interrupted at 200
// waits 300 more. Error events count as ready too, and the next libpq call reports them.
void Connection::wait(bool forWrite, const QDeadlineTimer& deadline) {
    pollfd p{socket(), short(forWrite ? POLLOUT : POLLIN), 0};
    for (;;) {
        const qint64 left = deadline.remainingTime();
        const int rc = ::poll(&p, 1, left < 0 ? -1 : int(left));
        if (rc > 0) return;
        if (rc < 0 && errno == EINTR) continue;
        if (rc == 0) lost(QStringLiteral("the server did not answer in time"));
        lost(QStringLiteral("cannot wait for the connection"));
    }
}

void Connection::flush(const QDeadlineTimer& deadline) {
    for (;;) {
        const int rc = PQflush(conn_);
        if (rc == 0) return;
        if (rc < 0) lost(trimmed(PQerrorMessage(conn_)));
        // Waiting for writing alone could deadlock: the server may be blocked sending results
        // nobody reads, and so stop taking requests. Reading them in makes room on its side.
        pollfd p{socket(), short(POLLIN | POLLOUT), 0};
        const qint64 left = deadline.remainingTime();
        const int n = ::poll(&p, 1, left < 0 ? -1 : int(left));
        if (n == 0) lost(QStringLiteral("the server did not take the request in time"));
        if (n < 0 && errno != EINTR) lost(QStringLiteral("cannot wait for the connection"));
        if (n > 0 && (p.revents & POLLIN) && !PQconsumeInput(conn_))
            lost(trimmed(PQerrorMessage(conn_)));
    }
}

void Connection::collectNotifications() {
    // PQnotifies returns what has already been read in and does not touch the socket. The payload
    // is copied before its memory is freed.
    while (PGnotify* n = PQnotifies(conn_)) {
        notes_.append(Notification{n->be_pid, QByteArray(n->extra)});
        PQfreemem(n);
    }
}

// Returns null at the end of one statement's results, which in pipeline mode is a separator and
// not the end of the batch.
PGresult* Connection::next(const QDeadlineTimer& deadline) {
    while (PQisBusy(conn_)) {
        wait(false, deadline);
        if (!PQconsumeInput(conn_)) lost(trimmed(PQerrorMessage(conn_)));
        collectNotifications();
    }
    PGresult* r = PQgetResult(conn_);
    if (r && PQstatus(conn_) == CONNECTION_BAD) {
        PQclear(r);
        lost(trimmed(PQerrorMessage(conn_)));
    }
    return r;
}

// Queues the statement; flush() gets it out. The server infers the parameter types. Lengths count
// for binary values only, text ones end at their zero byte. An empty or null array is sent as an
// empty value, not as SQL NULL.
void Connection::send(const Statement& s) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const QByteArray& v : s.values) {
        values.push_back(v.constData());
        lengths.push_back(int(v.size()));
    }
    if (!PQsendQueryParams(conn_, s.sql.constData(), int(s.values.size()), nullptr, values.data(),
                           lengths.data(), s.formats.data(), 1))
        lost(trimmed(PQerrorMessage(conn_)));
}

std::vector<Result> Connection::run(const QList<Statement>& statements) {
    if (!conn_) lost(QStringLiteral("not connected"));
    // Results come back in the order sent, so those of earlier start() calls must be read before
    // this batch's.
    drop();
    const QDeadlineTimer deadline(options_.operationTimeoutMs);
    for (const Statement& s : statements) send(s);
    // A single sync ends the batch, so without an explicit BEGIN its statements form one implicit
    // transaction.
    if (!PQpipelineSync(conn_)) lost(trimmed(PQerrorMessage(conn_)));
    flush(deadline);
    return collect(deadline);
}

// Three statements arrive as result, null, result, null, result, null, sync, and give three
// entries.
std::vector<Result> Connection::collect(const QDeadlineTimer& deadline) {
    std::vector<Result> out;
    std::optional<Error> error;
    Result current;
    for (;;) {
        PGresult* r = next(deadline);
        if (!r) {
            out.push_back(std::move(current));
            continue;
        }
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        // Statements after the failed one come as PGRES_PIPELINE_ABORTED, so they do not replace
        // the first error.
        if (status == PGRES_FATAL_ERROR && !error) error = errorOf(r, describe());
        current.reset(r);
    }
    // Thrown only after the sync has been read; leaving earlier would hand this batch's remaining
    // results to the next one.
    if (error) throw *error;
    return out;
}

void Connection::start(const Statement& statement) {
    if (!conn_) lost(QStringLiteral("not connected"));
    send(statement);
    if (!PQpipelineSync(conn_)) lost(trimmed(PQerrorMessage(conn_)));
    // Counted before the flush, since the sync is already queued; if the flush loses the
    // connection, close() sets the count back to 0.
    ++started_;
    flush(QDeadlineTimer(options_.operationTimeoutMs));
}

// Needs a start() still outstanding. The count drops before reading because a failed statement
// uses up its sync as well.
Result Connection::finish() {
    if (!conn_) lost(QStringLiteral("not connected"));
    if (started_ > 0) --started_;
    std::vector<Result> r = collect(QDeadlineTimer(options_.operationTimeoutMs));
    return r.empty() ? Result() : std::move(r.back());
}

// Each statement sent ahead has its own sync: its results, or its error, end there.
void Connection::drop() {
    while (started_ > 0) {
        --started_;
        try {
            // A statement error is discarded here, though an open transaction stays aborted by it.
            collect(QDeadlineTimer(options_.operationTimeoutMs));
        } catch (const Error&) {
            if (!conn_) throw;  // the connection is gone (and started_ with it)
        }
    }
}

// Takes in what has arrived without waiting, so it suits a socket that poll() reported readable.
void Connection::consume() {
    if (!conn_) return;
    if (!PQconsumeInput(conn_) || PQstatus(conn_) == CONNECTION_BAD)
        lost(trimmed(PQerrorMessage(conn_)));
    collectNotifications();
}

// Leaves the list empty, so each notification is handed out once.
QList<Notification> Connection::takeNotifications() {
    return std::exchange(notes_, {});
}

}  // namespace pgstore::detail
