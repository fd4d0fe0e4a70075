// pgstore: the document store on a PostgreSQL server, shared by every terminal of a company.
//
// A ServerClient serves docstore::Client (client.h) with the same contracts as the embedded
// store: the same paths, value kinds, filters, result order, merges, server timestamps, watches
// and errors. Every terminal of the company connects to the company's own database as the
// company's own role, and sees the others' writes in its live watches at once.
//
// Threading: the client is used from the thread that created it, which must run a Qt event
// loop. The connection lives on a worker thread of the client's: operations run there in the
// order they were called (a read after a write sees the write), and their callbacks, and every
// delivery of a watch, are posted back to the creating thread.
//
// The connection: opened in the background when the client is made and whenever an operation
// or a watch needs it; a client whose server cannot be reached serves nothing but does not fail
// to be made. An operation that cannot reach the server (stopped, unreachable, the connection
// lost during it) fails with Unavailable within connectTimeoutMs + operationTimeoutMs. A write
// whose connection was lost before its acknowledgement fails with Unavailable, although the
// server may have committed it. While the connection is down, every watch is handed Unavailable
// once; the client reconnects by itself and each watch is then delivered its whole current
// state again.
//
// At every connection the client checks that the server keeps what it acknowledges: fsync,
// full_page_writes and synchronous_commit must be on (the session asks for synchronous_commit
// on; a server where it cannot be on, or where fsync or full_page_writes is off, is refused with
// Unavailable naming the setting). The password travels only in the connection's start-up, by
// scram-sha-256 (the server's choice); it is never logged. With a CA file, the connection
// requires TLS and checks the server's certificate and name against it.
//
// Server layout (schema "velkaro" in the company's database, made at the first connection by
// the company's role, which owns the database). Plain SQL may read it:
//
//   velkaro.documents(collection bytea, id bytea, data bytea, update_time bigint,
//                     PRIMARY KEY (collection, id))
//       One row per document; collection and id are the UTF-8 bytes of the collection path and
//       of the document id (so their order is the bytes' order, as in the embedded store),
//       data the document in the store's own binary encoding, update_time the commit time in
//       microseconds since the epoch.
//   velkaro.field_index(collection bytea, id bytea, field bytea, kind smallint, num numeric,
//                       raw bytea)
//       One row per top-level scalar field of every document, written in the same
//       transaction as the document. kind: 0 null, 1 bool, 2 number, 3 timestamp, 4 string,
//       5 bytes. num holds null (0), bool (0/1), number (int64 or double, as its exact decimal
//       value, so integers and reals compare by value) and timestamp (microseconds); raw holds
//       strings (UTF-8) and bytes. Indexed: (collection, field, kind, num, id) and
//       (collection, field, kind, raw, id), and (collection, id, field) for the equality
//       filters that do not lead. Lists, maps, NaN, and strings and bytes of more than 1,500
//       bytes are not indexed.
//       Example, the punches of March 2025 of company acme, in the store's order:
//         SELECT d.id, d.data FROM velkaro.field_index f JOIN velkaro.documents d
//           ON d.collection = f.collection AND d.id = f.id
//         WHERE f.collection = convert_to('empresas/acme/registros', 'UTF8')
//           AND f.field = convert_to('fecha', 'UTF8') AND f.kind = 4
//           AND f.raw >= convert_to('2025-03-01', 'UTF8')
//           AND f.raw <= convert_to('2025-03-31', 'UTF8')
//         ORDER BY f.raw, f.id;
//   A write takes a transaction-level advisory lock per document it writes (64 bits of a hash of
//   the path), all in one order: writes of one document follow each other (a later write wins
//   whole, a merge merges into what it read), writes of others go on at the same time. Its
//   server timestamps are the server's clock once it holds those locks (so a document's later
//   write has the later time), in microseconds.
//   Each commit notifies channel "velkaro_changes" with the collections it changed.
#pragma once

#include <QString>
#include <memory>

#include "docstore/client.h"

namespace pgstore {

struct ServerOptions {
    // A host name or address, or the absolute path of the folder of the server's Unix socket.
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // A PEM file of the certificate authorities to trust: when set, TLS is required and the
    // server's certificate and host name are checked against it.
    QString caFile;

    int connectTimeoutMs = 3000;
    int operationTimeoutMs = 5000;
    // How long after a lost connection the next attempt starts (while watches wait for it).
    int reconnectIntervalMs = 500;
    // How many documents getQueryInParts hands over at a time.
    int queryPartRows = 1024;
};

class ServerClient : public docstore::Client {
public:
    // Starts connecting in the background; never fails for a server that cannot be reached.
    explicit ServerClient(ServerOptions options);
    // Waits for the operation under way to end (a write in flight is committed or rolled back
    // by the server), then closes the connection. No callback runs after the destructor began.
    ~ServerClient() override;

    ServerClient(const ServerClient&) = delete;
    ServerClient& operator=(const ServerClient&) = delete;

    void get(const QString& documentPath, docstore::Callback<docstore::DocumentSnapshot> onResult,
             docstore::ErrorCallback onError) override;
    void getQuery(const docstore::Query& query,
                  docstore::Callback<docstore::QuerySnapshot> onResult,
                  docstore::ErrorCallback onError) override;
    void getQueryInParts(const docstore::Query& query,
                         docstore::Callback<QList<docstore::DocumentSnapshot>> onPart,
                         docstore::DoneCallback onDone, docstore::ErrorCallback onError) override;
    void getQueryInEncodedParts(const docstore::Query& query, PartEncoder encode,
                                docstore::Callback<QByteArray> onPart,
                                docstore::DoneCallback onDone,
                                docstore::ErrorCallback onError) override;
    void add(const QString& collectionPath, const docstore::Map& data,
             docstore::Callback<QString> onResult, docstore::ErrorCallback onError) override;
    void set(const QString& documentPath, const docstore::Map& data, bool merge,
             docstore::DoneCallback onDone, docstore::ErrorCallback onError) override;
    void update(const QString& documentPath, const docstore::Map& data,
                docstore::DoneCallback onDone, docstore::ErrorCallback onError) override;
    void remove(const QString& documentPath, docstore::DoneCallback onDone,
                docstore::ErrorCallback onError) override;
    void commit(const QList<docstore::Write>& writes, docstore::DoneCallback onDone,
                docstore::ErrorCallback onError) override;
    docstore::Subscription watchDocument(const QString& documentPath,
                                         docstore::Callback<docstore::DocumentSnapshot> onValue,
                                         docstore::ErrorCallback onError) override;
    docstore::Subscription watchQuery(const docstore::Query& query,
                                      docstore::Callback<docstore::QuerySnapshot> onValue,
                                      docstore::ErrorCallback onError) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The exact decimal value of a finite double ("-0.125", "1e+300" as its 301 digits...), in
// the form PostgreSQL's numeric reads: digits, then "e-N" for the fractional ones.
QByteArray exactDecimal(double d);

}  // namespace pgstore
