#include "engine.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "codec.h"
#include "log_check.h"
#include "store_file.h"

namespace docstore::detail {

namespace {

constexpr int kApplicationId = 0x56454C4B;  // "VELK"
constexpr int kSchemaVersion = 1;

const char* const kSchema[] = {
    "CREATE TABLE documents(collection TEXT NOT NULL, id TEXT NOT NULL, data BLOB NOT NULL,"
    " update_time INTEGER NOT NULL, PRIMARY KEY(collection, id))",
    "CREATE TABLE field_index(collection TEXT NOT NULL, field TEXT NOT NULL,"
    " kind INTEGER NOT NULL, value NOT NULL, id TEXT NOT NULL,"
    " PRIMARY KEY(collection, field, kind, value, id)) WITHOUT ROWID",
    "CREATE INDEX field_index_by_document ON field_index(collection, id)",
    "CREATE TABLE changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
    " id TEXT NOT NULL, time INTEGER NOT NULL)",
};

// Index kinds; see store.h.
enum Kind {
    KindNull = 0,
    KindBool = 1,
    KindNumber = 2,
    KindTimestamp = 3,
    KindString = 4,
    KindBytes = 5
};

// The index kind of a value, or -1 when the value is not indexed.
int kindOf(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            return KindNull;
        case Value::Type::Bool:
            return KindBool;
        case Value::Type::Int:
            return KindNumber;
        case Value::Type::Double:
            return std::isnan(v.toDouble()) ? -1 : KindNumber;
        case Value::Type::Timestamp:
            return KindTimestamp;
        case Value::Type::String:
            return KindString;
        case Value::Type::Bytes:
            return KindBytes;
        default:
            return -1;
    }
}

// Texts and bytes longer than this (in UTF-8) are kept in their document only, not in the
// index: a value that large is of no use in a filter, and would be stored twice more.
constexpr qsizetype kMaxIndexedBytes = 1500;

bool tooLargeToIndex(const Value& v) {
    if (v.type() == Value::Type::Bytes) return v.toBytes().size() > kMaxIndexedBytes;
    if (v.type() != Value::Type::String) return false;
    const QString s = v.toString();
    // A UTF-16 unit takes at most three bytes in UTF-8.
    return s.size() * 3 > kMaxIndexedBytes && s.toUtf8().size() > kMaxIndexedBytes;
}

bool isRange(Op op) {
    return op != Op::Equal;
}

const char* opSql(Op op) {
    switch (op) {
        case Op::Equal:
            return "=";
        case Op::Less:
            return "<";
        case Op::LessOrEqual:
            return "<=";
        case Op::Greater:
            return ">";
        case Op::GreaterOrEqual:
            return ">=";
    }
    return "=";
}

QStringList splitPath(const QString& path) {
    return path.split(QLatin1Char('/'));
}

bool segmentsValid(const QStringList& segments) {
    for (const QString& s : segments)
        if (s.isEmpty()) return false;
    return true;
}

Error corruptFile(const QString& path, const QString& why) {
    return Error(Error::Code::Corrupt,
                 QStringLiteral("%1 is not a usable store: %2").arg(path, why));
}

// Statements kept prepared; past this many (queries of many shapes) the cache starts afresh.
constexpr qsizetype kMaxCachedStatements = 64;

[[noreturn]] void throwSqlite(sqlite3* db, const QString& path, int rc, const QString& what) {
    const QString msg =
        QStringLiteral("%1 (%2): %3").arg(path, what, QString::fromUtf8(sqlite3_errmsg(db)));
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw Error(Error::Code::Unavailable, msg);
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
            throw Error(Error::Code::Io, msg);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw Error(Error::Code::Corrupt, msg);
        default:
            throw Error(Error::Code::Internal, msg);
    }
}

sqlite3* openConnection(const QString& path, int flags, const QByteArray& vfs, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX,
                                   vfs.isEmpty() ? nullptr : vfs.constData());
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::number(rc);
        sqlite3_close_v2(db);
        throw Error(Error::Code::Io, QStringLiteral("cannot open store %1: %2").arg(path, msg));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return db;
}

// The first column of a one-row statement; a file that is no database is refused as such.
qint64 pragmaInt(sqlite3* db, const QString& path, const char* sql) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        const int code = rc & 0xff;
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(s);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT)
            throw corruptFile(path, msg);
        throwSqlite(db, path, rc, QStringLiteral("open"));
    }
    const qint64 v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

// The header marks of a store of ours: application id and schema version.
void checkHeader(sqlite3* db, const QString& path) {
    const qint64 appId = pragmaInt(db, path, "PRAGMA application_id");
    if (appId != kApplicationId)
        throw corruptFile(path, QStringLiteral("the database belongs to another application"));
    const qint64 version = pragmaInt(db, path, "PRAGMA user_version");
    if (version > kSchemaVersion)
        throw corruptFile(path,
                          QStringLiteral("written by a newer version (schema %1)").arg(version));
    if (version != kSchemaVersion)
        throw corruptFile(path, QStringLiteral("unknown schema version %1").arg(version));
}

// Every page of the file (PRAGMA quick_check).
void checkPages(sqlite3* db, const QString& path) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr);
    QStringList problems;
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const QString line =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        if (line != QLatin1String("ok")) problems << line;
        rc = SQLITE_OK;
    }
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        const int code = rc & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT)
            throw corruptFile(path, msg);
        throw Error(code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_INTERRUPT
                        ? Error::Code::Unavailable
                        : Error::Code::Io,
                    QStringLiteral("%1 (check): %2").arg(path, msg));
    }
    if (!problems.isEmpty())
        throw corruptFile(
            path, QStringLiteral("damaged: %1").arg(problems.mid(0, 3).join(QStringLiteral("; "))));
}

// The tables and index of schema 1, by name.
void checkTables(sqlite3* db, const QString& path) {
    const qint64 found = pragmaInt(
        db, path,
        "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name IN ('documents', "
        "'field_index', 'changes')) OR (type = 'index' AND name = 'field_index_by_document')");
    if (found != 4) throw corruptFile(path, QStringLiteral("the store's tables are missing"));
}

// The side files SQLite keeps beside a database in write-ahead-log mode.
const char* const kSideFiles[] = {"-wal", "-shm"};

// Checks a file that already has content through a read-only connection, so that nothing is
// written to it before it is known to be a store of ours: such a connection neither rolls a
// journal back into the file nor copies the write-ahead log into it on close. Side files that
// the check itself made beside a refused file are taken away again.
void checkExistingFile(const QString& path, const QByteArray& vfs, int busyTimeoutMs,
                       bool wholeFile) {
    bool hadSide[std::size(kSideFiles)];
    for (size_t i = 0; i < std::size(kSideFiles); ++i)
        hadSide[i] = QFileInfo::exists(path + QLatin1String(kSideFiles[i]));
    sqlite3* db = nullptr;
    try {
        db = openConnection(path, SQLITE_OPEN_READONLY, vfs, busyTimeoutMs);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (pragmaInt(db, path, "PRAGMA page_count") == 0)
            throw corruptFile(path, QStringLiteral("the file is not a database"));
        checkHeader(db, path);
        checkTables(db, path);
        if (wholeFile) checkPages(db, path);
    } catch (...) {
        sqlite3_close_v2(db);
        // What the check made: the shared-memory index, and a log it left empty.
        for (size_t i = 0; i < std::size(kSideFiles); ++i) {
            const QString side = path + QLatin1String(kSideFiles[i]);
            const bool isLog = qstrcmp(kSideFiles[i], "-wal") == 0;
            if (!hadSide[i] && (!isLog || QFileInfo(side).size() == 0)) QFile::remove(side);
        }
        throw;
    }
    sqlite3_close_v2(db);
}

// Makes a new store in a file of its own beside `path`, whole, and puts it at `path` if no
// other opener has put one there first. A crash on the way leaves `path` as it was.
void createFile(const QString& path, const QByteArray& vfs, int busyTimeoutMs) {
    removeStaleNewFiles(path);
    const QString temp = newPrivateFileBeside(path);
    sqlite3* db = nullptr;
    try {
        db = openConnection(temp, SQLITE_OPEN_READWRITE, vfs, busyTimeoutMs);
        const QByteArray stamp = QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2;")
                                     .arg(kApplicationId)
                                     .arg(kSchemaVersion)
                                     .toUtf8();
        auto run = [&](const char* sql) {
            const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) throwSqlite(db, path, rc, QStringLiteral("create"));
        };
        run("PRAGMA synchronous=FULL; BEGIN");
        for (const char* sql : kSchema) run(sql);
        run(stamp.constData());
        run("COMMIT");
        run("PRAGMA journal_mode=WAL");
        // The last connection to close copies the log into the file and removes it.
        const int rc = sqlite3_close(db);
        db = nullptr;
        if (rc != SQLITE_OK)
            throw Error(Error::Code::Io, QStringLiteral("cannot create store %1").arg(path));
    } catch (...) {
        sqlite3_close_v2(db);
        removeWithSideFiles(temp);
        throw;
    }
    placeNewFile(temp, path);
}

}  // namespace

DocPath parseDocumentPath(const QString& path) {
    const QStringList segments = splitPath(path);
    if (!segmentsValid(segments) || segments.size() % 2 != 0)
        throw Error(Error::Code::InvalidArgument,
                    QStringLiteral("invalid document path \"%1\"").arg(path));
    DocPath p;
    p.id = segments.last();
    p.collection = segments.mid(0, segments.size() - 1).join(QLatin1Char('/'));
    return p;
}

QString parseCollectionPath(const QString& path) {
    const QStringList segments = splitPath(path);
    if (!segmentsValid(segments) || segments.size() % 2 != 1)
        throw Error(Error::Code::InvalidArgument,
                    QStringLiteral("invalid collection path \"%1\"").arg(path));
    return path;
}

void validateQuery(const Query& query) {
    parseCollectionPath(query.collection);
    if (query.limit < 0)
        throw Error(Error::Code::InvalidArgument,
                    QStringLiteral("a query limit cannot be negative"));
    // Each filter beyond the first joins the index once more, and SQLite joins at most 64
    // tables.
    if (query.filters.size() > kMaxFilters)
        throw Error(Error::Code::InvalidArgument,
                    QStringLiteral("a query can have at most %1 filters").arg(kMaxFilters));
    QString rangeField;
    for (const Filter& f : query.filters) {
        if (f.field.isEmpty())
            throw Error(Error::Code::InvalidArgument, QStringLiteral("a filter needs a field"));
        const int kind = kindOf(f.value);
        if (kind < 0)
            throw Error(
                Error::Code::InvalidArgument,
                QStringLiteral("cannot filter \"%1\" by %2").arg(f.field, f.value.debugString()));
        if (tooLargeToIndex(f.value))
            throw Error(Error::Code::InvalidArgument,
                        QStringLiteral("cannot filter \"%1\" by a value of more than %2 bytes")
                            .arg(f.field)
                            .arg(kMaxIndexedBytes));
        if (isRange(f.op)) {
            if (kind == KindNull)
                throw Error(
                    Error::Code::InvalidArgument,
                    QStringLiteral("a range filter on \"%1\" cannot use null").arg(f.field));
            if (!rangeField.isEmpty() && rangeField != f.field)
                throw Error(Error::Code::InvalidArgument,
                            QStringLiteral("range filters on \"%1\" and \"%2\": at most one field")
                                .arg(rangeField, f.field));
            rangeField = f.field;
        }
    }
}

qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A cached prepared statement, reset when the scope ends.
class Engine::Stmt {
public:
    Stmt(Engine& e, const QString& sql) : e_(e), s_(e.prepare(sql)) { ++e_.liveStmts_; }
    ~Stmt() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        --e_.liveStmts_;
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(int i, const QString& s) {
        const QByteArray u = s.toUtf8();
        check(sqlite3_bind_text(s_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT));
    }
    void bind(int i, qint64 v) { check(sqlite3_bind_int64(s_, i, v)); }
    void bindBlob(int i, const QByteArray& b) {
        check(sqlite3_bind_blob(s_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT));
    }
    // Binds the index form of an indexable value.
    void bindValue(int i, const Value& v) {
        switch (v.type()) {
            case Value::Type::Null:
                bind(i, qint64(0));
                return;
            case Value::Type::Bool:
                bind(i, qint64(v.toBool() ? 1 : 0));
                return;
            case Value::Type::Int:
                bind(i, v.toInt());
                return;
            case Value::Type::Double:
                check(sqlite3_bind_double(s_, i, v.toDouble()));
                return;
            case Value::Type::Timestamp:
                bind(i, v.toTimestamp().micros);
                return;
            case Value::Type::String:
                bind(i, v.toString());
                return;
            case Value::Type::Bytes:
                bindBlob(i, v.toBytes());
                return;
            default:
                throw Error(Error::Code::Internal, QStringLiteral("value is not indexable"));
        }
    }
    // True while rows come; throws on error.
    bool step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        e_.fail(rc, QString::fromUtf8(sqlite3_sql(s_)).left(60));
    }
    void run() {
        while (step()) {
        }
    }
    qint64 int64(int col) { return sqlite3_column_int64(s_, col); }
    QString text(int col) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s_, col)),
                                 sqlite3_column_bytes(s_, col));
    }
    QByteArrayView blob(int col) {
        const void* p = sqlite3_column_blob(s_, col);
        return QByteArrayView(static_cast<const char*>(p), sqlite3_column_bytes(s_, col));
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) e_.fail(rc, QStringLiteral("bind"));
    }
    Engine& e_;
    sqlite3_stmt* s_;
};

Engine::Engine(QString path, sqlite3* db) : path_(std::move(path)), db_(db) {}

Engine::~Engine() {
    for (sqlite3_stmt* s : std::as_const(stmts_)) sqlite3_finalize(s);
    sqlite3_close_v2(db_);
    openHere_ = OpenHere();
}

std::unique_ptr<Engine> Engine::open(const QString& path, const StoreOptions& options) {
    if (path.isEmpty())
        throw Error(Error::Code::InvalidArgument, QStringLiteral("no store file given"));
    const QByteArray vfs = options.vfsName.toUtf8();
    // Another opener may be creating the same store: the file found at `path` is either one
    // it has finished, or none (or an empty one) that this opener then creates.
    for (int attempt = 0;; ++attempt) {
        bool exists = false;
        if (!existsEmpty(path, &exists) && exists) break;
        if (attempt == 10)
            throw Error(Error::Code::Unavailable,
                        QStringLiteral("cannot create store %1: it keeps changing").arg(path));
        createFile(path, vfs, options.busyTimeoutMs);
    }
    // Until this connection has recovered the log, no other opener looks at it.
    OpenLock opening(path);
    // Before SQLite's recovery could drop commits after a damaged frame, and the close after it
    // delete the log: such a store is refused, its log left in place and a copy kept beside it.
    if (const std::optional<QString> damage = findLogDamage(path, opening)) {
        QString kept;
        try {
            kept = QStringLiteral("a copy of the log is kept in %1").arg(keepDamagedLog(path));
        } catch (const Error& e) {
            kept = e.message();
        }
        throw corruptFile(path,
                          QStringLiteral("its write-ahead log is damaged: %1. Opening it would "
                                         "lose the writes recorded after the damage, so it is "
                                         "left as it is; %2")
                              .arg(*damage, kept));
    }
    const bool whole = QFileInfo(path).size() <= options.wholeCheckAtOpenMaxBytes;
    checkExistingFile(path, vfs, options.busyTimeoutMs, whole);
    // No CREATE: a file taken away since the check is not made anew here.
    sqlite3* db = openConnection(path, SQLITE_OPEN_READWRITE, vfs, options.busyTimeoutMs);
    std::unique_ptr<Engine> e(new Engine(path, db));
    e->checkedWholeAtOpen_ = whole;
    if (sqlite3_db_readonly(db, "main") == 1)
        throw Error(Error::Code::Io,
                    QStringLiteral("cannot open store %1: the file cannot be written (check its "
                                   "permissions and the disk)")
                        .arg(path));
    e->prepareFile();
    e->openHere_ = opening.opened();
    return e;
}

void Engine::prepareFile() {
    if (pragmaInt(db_, path_, "PRAGMA page_count") == 0)
        throw corruptFile(path_, QStringLiteral("the file was emptied while it was opened"));
    checkHeader(db_, path_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // Reads of large results are bound by page lookups: map the file and keep a larger page
    // cache (64 MiB) than SQLite's default of 2 MiB. Neither changes what is written or when.
    exec("PRAGMA mmap_size=268435456");
    exec("PRAGMA cache_size=-65536");
    // Files of older versions may have been made readable by others.
    makePrivate(path_);
    for (const char* side : kSideFiles) makePrivate(path_ + QLatin1String(side));
}

std::optional<Error> checkWholeFile(const QString& path, const QByteArray& vfs,
                                    const std::function<void(sqlite3*)>& running) {
    sqlite3* db = nullptr;
    std::optional<Error> damage;
    try {
        db = openConnection(path, SQLITE_OPEN_READONLY, vfs, 5000);
        running(db);
        checkPages(db, path);
    } catch (const Error& e) {
        if (e.code() == Error::Code::Corrupt) damage = e;
    }
    running(nullptr);
    sqlite3_close_v2(db);
    return damage;
}

sqlite3_stmt* Engine::prepare(const QString& sql) {
    auto it = stmts_.constFind(sql);
    if (it != stmts_.constEnd()) return it.value();
    if (stmts_.size() >= kMaxCachedStatements && liveStmts_ == 0) {
        for (sqlite3_stmt* old : std::as_const(stmts_)) sqlite3_finalize(old);
        stmts_.clear();
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db_, u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT,
                                      &s, nullptr);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("prepare"));
    stmts_.insert(sql, s);
    return s;
}

void Engine::exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, QString::fromUtf8(sql).left(40));
}

void Engine::fail(int rc, const QString& what) {
    throwSqlite(db_, path_, rc, what);
}

void Engine::begin() {
    exec("BEGIN IMMEDIATE");
}
void Engine::commit() {
    exec("COMMIT");
}
void Engine::rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
void Engine::savepoint() {
    exec("SAVEPOINT pending");
}
void Engine::rollbackToSavepoint() {
    exec("ROLLBACK TO pending");
    exec("RELEASE pending");
}

std::optional<Map> Engine::read(const DocPath& path) {
    Stmt s(*this, QStringLiteral("SELECT data FROM documents WHERE collection = ?1 AND id = ?2"));
    s.bind(1, path.collection);
    s.bind(2, path.id);
    if (!s.step()) return std::nullopt;
    std::optional<Map> data = codec::decode(s.blob(0));
    if (!data)
        throw Error(Error::Code::Corrupt,
                    QStringLiteral("document %1 in %2 cannot be read: its stored data is damaged")
                        .arg(path.full(), path_));
    return data;
}

DocumentSnapshot Engine::get(const DocPath& path) {
    DocumentSnapshot snap;
    snap.id = path.id;
    snap.path = path.full();
    if (std::optional<Map> data = read(path)) {
        snap.exists = true;
        snap.data = std::move(*data);
    }
    return snap;
}

QString Engine::querySql(const Query& query, QList<Value>* params) {
    params->clear();
    // Every value that comes from the query is a bound parameter; the text depends only on
    // the query's shape, so the prepared statements stay few.
    auto param = [params](const Value& v) {
        params->append(v);
        return QStringLiteral("?%1").arg(params->size());
    };
    QString sql;
    if (query.filters.isEmpty()) {
        sql = QStringLiteral("SELECT id, data FROM documents WHERE collection = ?1 ORDER BY id");
        params->append(Value(query.collection));
    } else {
        // The driving filter: the range field when there is one, else the first equality.
        QString driver;
        for (const Filter& f : query.filters)
            if (isRange(f.op)) driver = f.field;
        const bool ranged = !driver.isEmpty();
        if (!ranged) driver = query.filters.first().field;

        QString joins, where;
        param(Value(query.collection));
        where = QStringLiteral("f0.collection = ?1 AND f0.field = %1").arg(param(Value(driver)));
        bool driverEqualityUsed = false;
        int n = 0;
        for (const Filter& f : query.filters) {
            const bool onDriver =
                f.field == driver && (ranged ? isRange(f.op) : !driverEqualityUsed);
            if (onDriver) {
                // Each bound fixes the kind; bounds of two kinds match nothing.
                where += QStringLiteral(" AND f0.kind = %1").arg(param(Value(kindOf(f.value))));
                where += QStringLiteral(" AND f0.value %1 %2")
                             .arg(QLatin1String(opSql(f.op)), param(f.value));
                if (!ranged) driverEqualityUsed = true;
                continue;
            }
            const QString t = QStringLiteral("f%1").arg(++n);
            joins +=
                QStringLiteral(
                    " CROSS JOIN field_index %1 ON %1.collection = f0.collection AND "
                    "%1.field = %2 AND %1.kind = %3 AND %1.value = %4 AND %1.id = f0.id")
                    .arg(t, param(Value(f.field)), param(Value(kindOf(f.value))), param(f.value));
        }
        sql = QStringLiteral(
                  "SELECT f0.id, d.data FROM field_index f0%1 CROSS JOIN documents d ON "
                  "d.collection = f0.collection AND d.id = f0.id WHERE %2 ORDER BY %3")
                  .arg(joins, where,
                       ranged ? QStringLiteral("f0.value, f0.id") : QStringLiteral("f0.id"));
    }
    if (query.limit > 0) sql += QStringLiteral(" LIMIT ") + param(Value(qint64(query.limit)));
    return sql;
}

void RowBatch::append(QByteArrayView id, QByteArrayView data) {
    rows.append(Row{buf.size(), id.size(), buf.size() + id.size(), data.size()});
    buf.append(id.data(), id.size());
    buf.append(data.data(), data.size());
}

QList<DocumentSnapshot> buildDocuments(const QString& collection, const RowBatch& batch,
                                       const QString& storePath, bool spread) {
    const QString prefix = collection + QLatin1Char('/');
    const QList<RowBatch::Row>& rows = batch.rows;
    const char* buf = batch.buf.constData();
    QList<DocumentSnapshot> docs(rows.size());
    DocumentSnapshot* out = docs.data();
    std::atomic<qsizetype> damaged = rows.size();  // the first row that does not decode
    auto build = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const RowBatch::Row& r = rows[i];
            std::optional<Map> data = codec::decode(QByteArrayView(buf + r.data, r.dataSize));
            if (!data) {
                qsizetype seen = damaged.load();
                while (i < seen && !damaged.compare_exchange_weak(seen, i)) {
                }
                return;
            }
            DocumentSnapshot& doc = out[i];
            doc.id = QString::fromUtf8(buf + r.id, r.idSize);
            doc.path = prefix + doc.id;
            doc.exists = true;
            doc.data = std::move(*data);
        }
    };
    constexpr qsizetype kChunk = 1024;
    if (spread && rows.size() >= 2 * kChunk) {
        QList<qsizetype> starts;
        for (qsizetype i = 0; i < rows.size(); i += kChunk) starts.append(i);
        QtConcurrent::blockingMap(
            starts, [&](qsizetype from) { build(from, std::min(from + kChunk, rows.size())); });
    } else {
        build(0, rows.size());
    }
    if (const qsizetype i = damaged.load(); i < rows.size())
        throw Error(
            Error::Code::Corrupt,
            QStringLiteral("document %1 in %2 cannot be read: its stored data is damaged")
                .arg(prefix + QString::fromUtf8(buf + rows[i].id, rows[i].idSize), storePath));
    return docs;
}

void Engine::queryInBatches(const Query& query, qsizetype batchRows,
                            const std::function<bool(RowBatch)>& onBatch) {
    QList<Value> params;
    const QString sql = querySql(query, &params);
    Stmt s(*this, sql);
    for (qsizetype i = 0; i < params.size(); ++i) s.bindValue(int(i + 1), params[i]);
    RowBatch batch;
    while (s.step()) {
        batch.append(s.blob(0), s.blob(1));
        if (batch.size() >= batchRows && !onBatch(std::exchange(batch, RowBatch{}))) return;
    }
    if (batch.size() > 0) onBatch(std::move(batch));
}

QuerySnapshot Engine::query(const Query& query) {
    // The rows are gathered while SQLite steps and the documents built afterwards: a large
    // result is built on several cores at once, which is where most of the time of a long read
    // goes.
    return QuerySnapshot{buildDocuments(query.collection, queryRows(query), path_, true)};
}

RowBatch Engine::queryRows(const Query& query) {
    RowBatch all;
    queryInBatches(query, std::numeric_limits<qsizetype>::max(), [&all](RowBatch b) {
        all = std::move(b);
        return true;
    });
    return all;
}

QStringList Engine::explainQueryPlan(const Query& query) {
    QList<Value> params;
    const QString sql = QStringLiteral("EXPLAIN QUERY PLAN ") + querySql(query, &params);
    Stmt s(*this, sql);
    for (qsizetype i = 0; i < params.size(); ++i) s.bindValue(int(i + 1), params[i]);
    QStringList lines;
    while (s.step()) lines << s.text(3);
    return lines;
}

void Engine::put(const DocPath& path, const Map& data, qint64 time) {
    {
        Stmt s(*this,
               QStringLiteral("INSERT INTO documents(collection, id, data, update_time) "
                              "VALUES(?1, ?2, ?3, ?4) ON CONFLICT(collection, id) DO UPDATE SET "
                              "data = excluded.data, update_time = excluded.update_time"));
        s.bind(1, path.collection);
        s.bind(2, path.id);
        s.bindBlob(3, codec::encode(data));
        s.bind(4, time);
        s.run();
    }
    {
        Stmt s(*this, QStringLiteral("DELETE FROM field_index WHERE collection = ?1 AND id = ?2"));
        s.bind(1, path.collection);
        s.bind(2, path.id);
        s.run();
    }
    for (const auto& [field, value] : data) {
        const int kind = kindOf(value);
        if (kind < 0 || tooLargeToIndex(value)) continue;
        Stmt s(*this, QStringLiteral("INSERT INTO field_index(collection, field, kind, value, id) "
                                     "VALUES(?1, ?2, ?3, ?4, ?5)"));
        s.bind(1, path.collection);
        s.bind(2, field);
        s.bind(3, qint64(kind));
        s.bindValue(4, value);
        s.bind(5, path.id);
        s.run();
    }
}

void Engine::erase(const DocPath& path) {
    for (const char* sql : {"DELETE FROM documents WHERE collection = ?1 AND id = ?2",
                            "DELETE FROM field_index WHERE collection = ?1 AND id = ?2"}) {
        Stmt s(*this, QString::fromUtf8(sql));
        s.bind(1, path.collection);
        s.bind(2, path.id);
        s.run();
    }
}

void Engine::logChange(const DocPath& path, qint64 time) {
    Stmt s(*this, QStringLiteral("INSERT INTO changes(collection, id, time) VALUES(?1, ?2, ?3)"));
    s.bind(1, path.collection);
    s.bind(2, path.id);
    s.bind(3, time);
    s.run();
}

void Engine::pruneChanges(qint64 olderThan) {
    Stmt s(*this, QStringLiteral("DELETE FROM changes WHERE time < ?1"));
    s.bind(1, olderThan);
    s.run();
}

qint64 Engine::lastChangeSeq() {
    Stmt s(*this, QStringLiteral("SELECT coalesce(max(seq), 0) FROM changes"));
    return s.step() ? s.int64(0) : 0;
}

qint64 Engine::dataVersion() {
    Stmt s(*this, QStringLiteral("PRAGMA data_version"));
    return s.step() ? s.int64(0) : 0;
}

QList<Change> Engine::changesSince(qint64 seq) {
    Stmt s(*this,
           QStringLiteral("SELECT seq, collection, id FROM changes WHERE seq > ?1 ORDER BY seq"));
    s.bind(1, seq);
    QList<Change> out;
    while (s.step()) out.append(Change{s.int64(0), s.text(1), s.text(2)});
    return out;
}

}  // namespace docstore::detail
