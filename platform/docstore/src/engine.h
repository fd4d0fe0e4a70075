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
// buffer, so that reading a row costs no allocation of its own, with what is needed to check
// them: the stored checksum, whether the index row that chose it names this document, and
// the collection and filters of the query.
struct RowBatch {
    struct Row {
        qsizetype id, idSize, data, dataSize;  // offsets into buf
        quint64 checksum;
        bool indexAgrees;
    };
    QByteArray buf;
    QList<Row> rows;
    qint64 collectionId = 0;
    QList<Filter> filters;

    void append(QByteArrayView id, QByteArrayView data, quint64 checksum, bool indexAgrees);
    // Row `i` of `from`, a batch of the same query.
    void appendRow(const RowBatch& from, qsizetype i);
    // An empty batch of the same query.
    RowBatch emptyLikeThis() const;
    QByteArrayView idOf(qsizetype i) const { return {buf.constData() + rows[i].id, rows[i].idSize}; }
    QByteArrayView dataOf(qsizetype i) const {
        return {buf.constData() + rows[i].data, rows[i].dataSize};
    }
    qsizetype size() const { return rows.size(); }
};

// The checksum kept with each document: of its collection's number, its id and its encoded
// data. Any change within one aligned 8-byte word of the input always changes it.
quint64 documentChecksum(qint64 collectionId, QByteArrayView id, QByteArrayView data);

// Builds the documents of `batch` (ids under `collection`), on several cores when `spread` and
// the batch is large. Each document's checksum is verified, and so is that it matches the
// filters that chose it. Throws Error(Corrupt), naming the damaged documents in read order and
// `storePath`, when one does not pass.
QList<DocumentSnapshot> buildDocuments(const QString& collection, const RowBatch& batch,
                                       const QString& storePath, bool spread);

// Checks the store in `path` whole on a read-only connection of its own, which `running` is
// handed while the check runs (and nullptr after), so that another thread can interrupt it:
// every page (PRAGMA integrity_check), every document's checksum, and the field indexes
// against the documents. Returns the damage found; nothing when the file is sound or the
// check could not run to its end.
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
    // Whether open checked the whole file (checkWholeFile), rather than its length, header,
    // schema and journal.
    bool checkedWholeAtOpen() const { return checkedWholeAtOpen_; }

    // Reads. Throw Error(Corrupt), naming the document, when it fails its checksum or does
    // not decode.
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
    // The fields of a collection that are indexed are those that queries have named: the
    // first query naming one builds its index (a write of its own, or part of the open
    // transaction), and from then on every write keeps it.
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
    void migrateFromVersion1();
    struct IndexedField {
        qint64 id;
        QString name;
    };
    // The collection's number; 0 when it has none yet (and `create` is false).
    qint64 collectionId(const QString& collection, bool create);
    QList<IndexedField> indexedFields(qint64 collectionId);
    // The index of each field that `query` filters on, built where missing; by field name.
    QHash<QString, qint64> ensureIndexed(const Query& query, qint64 collectionId);
    void buildIndexes(qint64 collectionId, const QString& collection,
                      const QList<IndexedField>& fields);
    // The document's row number, checksum and data, verified; nullopt when it does not
    // exist. With `damaged`, a damaged document is reported there instead of thrown.
    struct StoredDoc {
        qint64 row;
        Map data;
    };
    std::optional<StoredDoc> readStored(qint64 collectionId, const DocPath& path, bool* damaged);
    // Removes the index rows of the document in `row`, as computed from its `old` data, or
    // found by its row number when that cannot be read (nullptr).
    void removeIndexRows(qint64 row, const DocPath& path, const Map* old,
                         const QList<IndexedField>& fields);

    QString path_;
    sqlite3* db_;
    bool checkedWholeAtOpen_ = false;
    OpenHere openHere_;  // this process has the file open while the connection is
    int busyTimeoutMs_ = 5000;
    QHash<QString, sqlite3_stmt*> stmts_;
    int liveStmts_ = 0;  // Stmt objects in scope: their statements must stay prepared
};

}  // namespace docstore::detail
