// The synchronous SQLite layer under Store: one connection, used by one thread at a time
// (the Store's worker). Not part of the public interface; tests and benchmarks use it
// directly to build files and inspect query plans.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "docstore/client.h"
#include "docstore/store.h"
#include "log_check.h"

struct sqlite3;
struct sqlite3_stmt;

namespace docstore::detail {

struct DocPath {
    QString collection;
    QString id;
    QString full() const { return collection + QLatin1Char('/') + id; }
};

// Throw Error(InvalidArgument) for a malformed path.
DocPath parseDocumentPath(const QString& path);
QString parseCollectionPath(const QString& path);
// Throws Error(InvalidArgument) for a query the store cannot run.
void validateQuery(const Query& query);
constexpr int kMaxFilters = 60;

qint64 nowMicros();

struct Change {
    qint64 seq = 0;
    QString collection;
    QString id;
};

// Rows of a query as SQLite returned them: each row's id and stored data, side by side in one
// buffer, so that reading a row costs no allocation of its own.
struct RowBatch {
    struct Row {
        qsizetype id, idSize, data, dataSize;  // offsets into buf
    };
    QByteArray buf;
    QList<Row> rows;

    void append(QByteArrayView id, QByteArrayView data);
    qsizetype size() const { return rows.size(); }
};

// Builds the documents of `batch` (ids under `collection`), on several cores when `spread` and
// the batch is large. Throws Error(Corrupt), naming the document and `storePath`, when one does not
// decode.
QList<DocumentSnapshot> buildDocuments(const QString& collection, const RowBatch& batch,
                                       const QString& storePath, bool spread);

// Checks every page of the store in `path` (PRAGMA quick_check) on a read-only connection of
// its own, which `running` is handed while the check runs (and nullptr after), so that
// another thread can interrupt it. Returns the damage found; nothing when the file is sound
// or the check could not run to its end.
std::optional<Error> checkWholeFile(const QString& path, const QByteArray& vfs,
                                    const std::function<void(sqlite3*)>& running);

class Engine {
public:
    // See Store::open for the checks and errors.
    static std::unique_ptr<Engine> open(const QString& path, const StoreOptions& options);
    ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const QString& path() const { return path_; }
    sqlite3* handle() const { return db_; }
    // Whether open checked every page of the file, rather than its header, schema and journal.
    bool checkedWholeAtOpen() const { return checkedWholeAtOpen_; }

    // Reads. Throw Error(Corrupt) when a document does not decode.
    DocumentSnapshot get(const DocPath& path);
    std::optional<Map> read(const DocPath& path);
    QuerySnapshot query(const Query& query);  // the query must be valid
    // Runs the query in one statement and hands its rows over in batches of `batchRows`, in
    // order, as they are read; the documents are built by the caller (buildDocuments). The
    // read stops early when onBatch answers false.
    void queryInBatches(const Query& query, qsizetype batchRows,
                        const std::function<bool(RowBatch)>& onBatch);
    // Every row of the query in one batch.
    RowBatch queryRows(const Query& query);

    // The SQL and parameters query() runs, and SQLite's plan for it.
    QString querySql(const Query& query, QList<Value>* params);
    QStringList explainQueryPlan(const Query& query);

    // Writes; call inside begin()/commit(). put() replaces the document and its index rows.
    void begin();  // BEGIN IMMEDIATE
    void commit();
    void rollback();  // no-op outside a transaction
    void savepoint();
    void rollbackToSavepoint();
    void put(const DocPath& path, const Map& data, qint64 time);
    void erase(const DocPath& path);
    void logChange(const DocPath& path, qint64 time);
    void pruneChanges(qint64 olderThan);

    // The change log, through which connections learn of each other's commits.
    qint64 lastChangeSeq();
    // Changes when another connection has committed since the last call (PRAGMA data_version).
    qint64 dataVersion();
    QList<Change> changesSince(qint64 seq);

private:
    class Stmt;
    Engine(QString path, sqlite3* db);
    sqlite3_stmt* prepare(const QString& sql);
    void exec(const char* sql);
    [[noreturn]] void fail(int rc, const QString& what);
    void prepareFile();

    QString path_;
    sqlite3* db_;
    bool checkedWholeAtOpen_ = false;
    OpenHere openHere_;  // this process has the file open while the connection is
    QHash<QString, sqlite3_stmt*> stmts_;
    int liveStmts_ = 0;  // Stmt objects in scope: their statements must stay prepared
};

}  // namespace docstore::detail
