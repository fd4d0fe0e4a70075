// pgstore: one libpq connection, used by one thread at a time (the client's worker).
//
// Non-blocking throughout: the connection is started with PQconnectStartParams and polled,
// statements are sent in pipeline mode (several in one round trip) and their results read as
// the socket has them, every wait bounded by a deadline. A wait that passes its deadline, or a
// connection that breaks, closes the connection and throws Error(Unavailable).
#pragma once

#include <libpq-fe.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "docstore/client.h"
#include "pgstore/server_client.h"

namespace pgstore::detail {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One statement and its parameters: text, or bytes sent in binary form. Results come in binary
// form (bytea as its bytes, bigint as 8 bytes big-endian).
struct Statement {
    QByteArray sql;
    std::vector<QByteArray> values;
    std::vector<int> formats;  // 0 text, 1 binary

    Statement() = default;
    Statement(const char* text) : sql(text) {}
    explicit Statement(QByteArray text) : sql(std::move(text)) {}
    Statement& text(QByteArray v) {
        values.push_back(std::move(v));
        formats.push_back(0);
        return *this;
    }
    Statement& bytes(QByteArray v) {
        values.push_back(std::move(v));
        formats.push_back(1);
        return *this;
    }
    Statement& bytes(const QString& s) { return bytes(s.toUtf8()); }
};

struct Notification {
    int backendPid = 0;
    QByteArray payload;
};

class Connection {
public:
    explicit Connection(ServerOptions options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ServerOptions& options() const { return options_; }
    // Names the server for messages: "database D at HOST:PORT"; never the password.
    QString describe() const;

    bool up() const { return conn_ != nullptr; }
    // Connects, checks the durability settings, makes the schema when missing, and listens to
    // the change channel. Throws Error(Unavailable) with the reason.
    void open();
    void close();
    int socket() const;
    int backendPid() const;

    // Sends the statements in one pipeline and returns each one's result. When one fails, the
    // later ones are skipped and its error is thrown (the connection stays up; an open
    // transaction is then aborted and must be rolled back).
    std::vector<Result> run(const QList<Statement>& statements);
    Result one(const Statement& statement) { return std::move(run({statement}).front()); }

    // A statement sent ahead, its result read later with finish(): the server works on it
    // while the caller works on the last result. Several may be outstanding; finish() reads
    // the oldest one's result, and run() first reads (and drops) those not yet finished.
    void start(const Statement& statement);
    Result finish();

    // Reads what the socket has (notifications); throws Unavailable when the connection broke.
    void consume();
    QList<Notification> takeNotifications();

private:
    PGresult* next(const QDeadlineTimer& deadline);
    // Each statement's result up to the pipeline's sync; throws the first one's error.
    std::vector<Result> collect(const QDeadlineTimer& deadline);
    void send(const Statement& s);
    void flush(const QDeadlineTimer& deadline);
    void wait(bool forWrite, const QDeadlineTimer& deadline);
    void collectNotifications();
    [[noreturn]] void lost(const QString& why);
    void setUp();

    void drop();

    ServerOptions options_;
    PGconn* conn_ = nullptr;
    int started_ = 0;  // statements sent by start() whose results are not read yet
    QList<Notification> notes_;
};

// The statement that reads a query's rows (id, data), in the store's order.
Statement queryStatement(const docstore::Query& query);

// The store's error for a failed result: its code from the SQLSTATE, the server's message.
docstore::Error errorOf(const PGresult* r, const QString& server);

}  // namespace pgstore::detail
