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
#include <cstring>
#include <limits>
#include <QtEndian>

#include "backend.h"
#include "codec.h"
#include "log_check.h"
#include "store_file.h"

namespace docstore::detail {

namespace {

constexpr int kApplicationId = 0x56454C4B;  // "VELK"
constexpr int kSchemaVersion = 2;

const char* const kSchema[] = {
    "CREATE TABLE collections(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE)",
    "CREATE TABLE documents(doc INTEGER PRIMARY KEY, collection INTEGER NOT NULL,"
    " id TEXT NOT NULL, checksum INTEGER NOT NULL, data BLOB NOT NULL,"
    " update_time INTEGER NOT NULL)",
    "CREATE UNIQUE INDEX documents_by_path ON documents(collection, id)",
    "CREATE TABLE indexed_fields(id INTEGER PRIMARY KEY, collection INTEGER NOT NULL,"
    " name TEXT NOT NULL, UNIQUE(collection, name))",
    "CREATE TABLE field_index(field INTEGER NOT NULL, kind INTEGER NOT NULL, value NOT NULL,"
    " id TEXT NOT NULL, doc INTEGER NOT NULL, PRIMARY KEY(field, kind, value, id)) WITHOUT ROWID",
};
const char kChangesTable[] =
    "CREATE TABLE changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
    " id TEXT NOT NULL, time INTEGER NOT NULL)";

// Words of 8 bytes into a 64-bit state: each step is a bijection of the state for a fixed word
// and of the word for a fixed state, so two inputs that differ in one word never meet.
class Hash64 {
public:
    void add(quint64 w) {
        h_ ^= w * 0x9E3779B97F4A7C15ull;
        h_ = ((h_ << 29) | (h_ >> 35)) * 0xBF58476D1CE4E5B9ull;
    }
    void add(QByteArrayView bytes) {
        add(quint64(bytes.size()));
        const char* p = bytes.data();
        qsizetype n = bytes.size();
        for (; n >= 8; p += 8, n -= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            add(qFromLittleEndian(w));
        }
        if (n > 0) {
            quint64 w = 0;
            for (qsizetype i = 0; i < n; ++i) w |= quint64(quint8(p[i])) << (8 * i);
            add(w);
        }
    }
    quint64 value() const {
        quint64 z = h_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    quint64 h_ = 0x243F6A8885A308D3ull;
};

// How a value stands in the index: its kind, and the SQL value (type and bytes) kept for it.
struct IndexKey {
    int kind;
    int sqlType;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB
    qint64 number = 0;  // integers; the bits of a real
    QByteArray bytes;   // texts (UTF-8) and blobs
};

std::optional<IndexKey> indexKeyOf(const Value& v) {
    const int kind = kindOf(v);
    if (kind < 0 || tooLargeToIndex(v)) return std::nullopt;
    switch (v.type()) {
        case Value::Type::Null:
            return IndexKey{kind, SQLITE_INTEGER, 0, {}};
        case Value::Type::Bool:
            return IndexKey{kind, SQLITE_INTEGER, v.toBool() ? 1 : 0, {}};
        case Value::Type::Int:
            return IndexKey{kind, SQLITE_INTEGER, v.toInt(), {}};
        case Value::Type::Double: {
            const double d = v.toDouble();
            qint64 bits;
            std::memcpy(&bits, &d, 8);
            return IndexKey{kind, SQLITE_FLOAT, bits, {}};
        }
        case Value::Type::Timestamp:
            return IndexKey{kind, SQLITE_INTEGER, v.toTimestamp().micros, {}};
        case Value::Type::String:
            return IndexKey{kind, SQLITE_TEXT, 0, v.toString().toUtf8()};
        case Value::Type::Bytes:
            return IndexKey{kind, SQLITE_BLOB, 0, v.toBytes()};
        default:
            return std::nullopt;
    }
}

// The index key of a document's field; nothing when the field is absent or not indexed.
std::optional<IndexKey> fieldKey(const Map& data, const QString& field) {
    const Value* v = data.find(field);
    return v ? indexKeyOf(*v) : std::nullopt;
}

// Binds the index form of a key.
void bindKey(sqlite3_stmt* s, int i, const IndexKey& k) {
    switch (k.sqlType) {
        case SQLITE_INTEGER:
            sqlite3_bind_int64(s, i, k.number);
            return;
        case SQLITE_FLOAT: {
            double d;
            std::memcpy(&d, &k.number, 8);
            sqlite3_bind_double(s, i, d);
            return;
        }
        case SQLITE_TEXT:
            sqlite3_bind_text(s, i, k.bytes.constData(), int(k.bytes.size()), SQLITE_TRANSIENT);
            return;
        default:
            sqlite3_bind_blob(s, i, k.bytes.constData(), int(k.bytes.size()), SQLITE_TRANSIENT);
    }
}

// One index row, as a hash: the whole-file check adds these up over the index and over the
// documents, and the two sums must agree.
quint64 entryHash(qint64 field, const IndexKey& k, QByteArrayView id, qint64 doc) {
    Hash64 h;
    h.add(quint64(field));
    h.add(quint64(k.kind) << 8 | quint64(k.sqlType));
    if (k.sqlType == SQLITE_TEXT || k.sqlType == SQLITE_BLOB)
        h.add(QByteArrayView(k.bytes));
    else
        h.add(quint64(k.number));
    h.add(id);
    h.add(quint64(doc));
    return h.value();
}

// -1, 0 or 1 as SQLite orders an integer against a real: by their exact values.
int compareIntReal(qint64 i, double r) {
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    const qint64 y = qint64(r);
    if (i != y) return i < y ? -1 : 1;
    const double s = double(i);
    return s < r ? -1 : (s > r ? 1 : 0);
}

int compareBytes(QByteArrayView a, QByteArrayView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const int c = n > 0 ? std::memcmp(a.data(), b.data(), size_t(n)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Two texts in the order of their UTF-8 bytes (code point order), without converting them:
// UTF-16 orders the units of U+E000..U+FFFF above surrogates, UTF-8 below.
int compareTexts(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Two indexable values of one kind, in the index's order.
int compareValues(const Value& a, const Value& b) {
    auto order = [](auto x, auto y) { return x == y ? 0 : (x < y ? -1 : 1); };
    switch (a.type()) {
        case Value::Type::Null:
            return 0;
        case Value::Type::Bool:
            return order(a.toBool(), b.toBool());
        case Value::Type::Timestamp:
            return order(a.toTimestamp().micros, b.toTimestamp().micros);
        case Value::Type::String:
            return compareTexts(a.toString(), b.toString());
        case Value::Type::Bytes:
            return compareBytes(a.toBytes(), b.toBytes());
        default:
            break;
    }
    // Numbers: integers and reals by their exact values.
    if (a.type() == Value::Type::Int && b.type() == Value::Type::Int)
        return order(a.toInt(), b.toInt());
    if (a.type() == Value::Type::Double && b.type() == Value::Type::Double)
        return order(a.toDouble(), b.toDouble());
    if (a.type() == Value::Type::Int) return compareIntReal(a.toInt(), b.toDouble());
    return -compareIntReal(b.toInt(), a.toDouble());
}

// Whether the document's data passes the filters, as the index decides it.
bool passes(const Map& data, const QList<Filter>& filters) {
    for (const Filter& f : filters) {
        const Value* v = data.find(f.field);
        if (!v || kindOf(*v) != kindOf(f.value) || tooLargeToIndex(*v)) return false;
        const int c = compareValues(*v, f.value);
        bool ok = false;
        switch (f.op) {
            case Op::Equal:
                ok = c == 0;
                break;
            case Op::Less:
                ok = c < 0;
                break;
            case Op::LessOrEqual:
                ok = c <= 0;
                break;
            case Op::Greater:
                ok = c > 0;
                break;
            case Op::GreaterOrEqual:
                ok = c >= 0;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

Error damagedDocuments(const QStringList& paths, qsizetype total, const QString& storePath) {
    QString list = paths.mid(0, 10).join(QStringLiteral(", "));
    if (total > 10) list += QStringLiteral(" and %1 more").arg(total - 10);
    return Error(Error::Code::Corrupt,
                 QStringLiteral("%1 %2 in %3 cannot be read: %4 stored data is damaged")
                     .arg(total == 1 ? QStringLiteral("document") : QStringLiteral("documents"),
                          list, storePath,
                          total == 1 ? QStringLiteral("its") : QStringLiteral("their")));
}

// Empty parts are kept, which segmentsValid() relies on: "a//b" gives "a", "" and "b", and an
// empty path gives one empty segment, so both are refused.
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

// Reads the message from the connection first, so no other call may be made on it between the
// failure and this one.
[[noreturn]] void throwSqlite(sqlite3* db, const QString& path, int rc, const QString& what) {
    const QString msg =
        QStringLiteral("%1 (%2): %3").arg(path, what, QString::fromUtf8(sqlite3_errmsg(db)));
    // Connections report extended codes, whose low byte is the primary code: SQLITE_BUSY_SNAPSHOT
    // is 517, and 517 & 0xff is 5, SQLITE_BUSY.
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
        // What is left, such as a broken constraint or a malformed statement, points to the
        // program and not to the file or the disk.
        default:
            throw Error(Error::Code::Internal, msg);
    }
}

sqlite3* openConnection(const QString& path, int flags, const QByteArray& vfs, int busyTimeoutMs) {
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's own locking of the connection, so callers must keep it to one thread
    // at a time.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX,
                                   vfs.isEmpty() ? nullptr : vfs.constData());
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // It is null only when SQLite had no memory for it, and closing null does nothing.
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::number(rc);
        sqlite3_close_v2(db);
        throw Error(Error::Code::Io, QStringLiteral("cannot open store %1: %2").arg(path, msg));
    }
    sqlite3_extended_result_codes(db, 1);
    // A locked database is retried for this long before SQLITE_BUSY comes back and is reported as
    // Unavailable.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return db;
}

// The first column of a one-row statement; a file that is no database is refused as such.
qint64 pragmaInt(sqlite3* db, const QString& path, const char* sql) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
        // SQLite does not read the file when it opens it, so a file that is no database first
        // shows up here, at the first statement.
        const int code = rc & 0xff;
        // Copied before the statement is finalized, because later calls on the connection may
        // replace the message.
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(s);
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT)
            throw corruptFile(path, msg);
        // A statement that yields no row also ends here: SQLITE_DONE is none of the listed codes,
        // so it becomes an Internal error.
        throwSqlite(db, path, rc, QStringLiteral("open"));
    }
    const qint64 v = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return v;
}

// The header marks of a store of ours: application id and schema version, which is returned.
// Files of schema 1 are still opened: they are brought to the present one on open.
int checkHeader(sqlite3* db, const QString& path) {
    const qint64 appId = pragmaInt(db, path, "PRAGMA application_id");
    if (appId != kApplicationId)
        throw corruptFile(path, QStringLiteral("the database belongs to another application"));
    const qint64 version = pragmaInt(db, path, "PRAGMA user_version");
    if (version > kSchemaVersion)
        throw corruptFile(path,
                          QStringLiteral("written by a newer version (schema %1)").arg(version));
    if (version != 1 && version != kSchemaVersion)
        throw corruptFile(path, QStringLiteral("unknown schema version %1").arg(version));
    return int(version);
}

// A file shorter than its header says was cut: SQLite would read the missing pages as zeros.
// (The header's count is valid only when the version-valid-for number matches the change
// counter; a checkpoint grows the file before it writes pages, so a sound file is never
// shorter than the count its first page holds.)
void checkLength(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;  // the connection reports why
    const QByteArray h = f.read(100);
    if (h.size() < 100) return;
    auto be32 = [&h](int at) {
        return quint32(quint8(h[at])) << 24 | quint32(quint8(h[at + 1])) << 16 |
               quint32(quint8(h[at + 2])) << 8 | quint32(quint8(h[at + 3]));
    };
    qint64 pageSize = quint16(quint8(h[16]) << 8 | quint8(h[17]));
    if (pageSize == 1) pageSize = 65536;
    if (be32(24) != be32(92) || pageSize < 512) return;
    const qint64 pages = be32(28);
    if (f.size() < pages * pageSize)
        throw corruptFile(path, QStringLiteral("the file is cut short: it holds %1 bytes of %2")
                                    .arg(f.size())
                                    .arg(pages * pageSize));
}

[[noreturn]] void failCheck(sqlite3* db, const QString& path, int rc) {
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
    const int code = rc & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_FORMAT)
        throw corruptFile(path, msg);
    throw Error(code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_INTERRUPT
                    ? Error::Code::Unavailable
                    : Error::Code::Io,
                QStringLiteral("%1 (check): %2").arg(path, msg));
}

// Every page of the file, and every index of SQLite's against its table (PRAGMA
// integrity_check).
void checkPages(sqlite3* db, const QString& path) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
    QStringList problems;
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        const QString line =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        if (line != QLatin1String("ok")) problems << line;
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        sqlite3_finalize(s);
        failCheck(db, path, rc);
    }
    sqlite3_finalize(s);
    if (!problems.isEmpty())
        throw corruptFile(
            path, QStringLiteral("damaged: %1").arg(problems.mid(0, 3).join(QStringLiteral("; "))));
}

void checkRecords(sqlite3* db, const QString& path);

// The reads of a check that follow see the file as it was at the first of them, whatever other
// connections commit meanwhile: the pages, the documents and the indexes are compared as of
// one moment, so a write made while the check runs is not taken for damage.
void readAsOfOneMoment(sqlite3* db, const QString& path) {
    const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failCheck(db, path, rc);
}

// Every document against its checksum, and each field index against the documents: the index
// rows the documents call for and the rows the index holds must be the same (compared as a
// sum of their hashes, with their count).
void checkRecords(sqlite3* db, const QString& path) {
    struct Rows {
        sqlite3* db;
        const QString& path;
        sqlite3_stmt* s = nullptr;
        Rows(sqlite3* d, const QString& p, const char* sql) : db(d), path(p) {
            const int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
            if (rc != SQLITE_OK) failCheck(db, path, rc);
        }
        ~Rows() { sqlite3_finalize(s); }
        bool next() {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) failCheck(db, path, rc);
            return false;
        }
        QByteArrayView bytes(int col) {
            const void* p = sqlite3_column_blob(s, col);
            return {static_cast<const char*>(p), sqlite3_column_bytes(s, col)};
        }
    };
    struct Field {
        qint64 id;
        QString collection, name;
    };
    QHash<qint64, QList<Field>> fieldsOf;  // by collection
    QHash<qint64, QList<QByteArray>> namesOf;  // the same fields' names, in UTF-8
    QHash<qint64, Field> fields;
    {
        Rows r(db, path,
               "SELECT f.id, f.collection, c.path, f.name FROM indexed_fields f LEFT JOIN "
               "collections c ON c.id = f.collection");
        while (r.next()) {
            const Field f{sqlite3_column_int64(r.s, 0), QString::fromUtf8(r.bytes(2)),
                          QString::fromUtf8(r.bytes(3))};
            fieldsOf[sqlite3_column_int64(r.s, 1)].append(f);
            namesOf[sqlite3_column_int64(r.s, 1)].append(r.bytes(3).toByteArray());
            fields.insert(f.id, f);
        }
    }
    struct Sum {
        quint64 hash = 0;
        qint64 count = 0;
        bool operator==(const Sum&) const = default;
    };
    QHash<qint64, Sum> expected, found;
    QStringList damaged;
    qsizetype totalDamaged = 0;
    {
        Rows r(db, path,
               "SELECT d.doc, d.collection, c.path, d.id, d.checksum, d.data FROM documents d "
               "LEFT JOIN collections c ON c.id = d.collection");
        while (r.next()) {
            const qint64 doc = sqlite3_column_int64(r.s, 0);
            const qint64 cid = sqlite3_column_int64(r.s, 1);
            const QByteArrayView id = r.bytes(3);
            const QByteArrayView data = r.bytes(5);
            bool sound = sqlite3_column_type(r.s, 2) != SQLITE_NULL &&
                         quint64(sqlite3_column_int64(r.s, 4)) ==
                             documentChecksum(cid, id, data);
            const auto it = fieldsOf.constFind(cid);
            // A document whose checksum holds is the one written: only the values its
            // collection indexes are taken from it.
            if (sound && it != fieldsOf.constEnd()) {
                const auto values = codec::topLevelValues(data, namesOf.value(cid));
                sound = values.has_value();
                for (qsizetype i = 0; sound && i < it->size(); ++i) {
                    const std::optional<Value>& v = values->at(i);
                    if (const auto k = v ? indexKeyOf(*v) : std::nullopt) {
                        Sum& sum = expected[(*it)[i].id];
                        sum.hash += entryHash((*it)[i].id, *k, id, doc);
                        ++sum.count;
                    }
                }
            }
            if (!sound && ++totalDamaged <= 10)
                damaged << (sqlite3_column_type(r.s, 2) == SQLITE_NULL
                                ? QStringLiteral("row %1").arg(doc)
                                : QString::fromUtf8(r.bytes(2)) + QLatin1Char('/') +
                                      QString::fromUtf8(id));
        }
    }
    if (totalDamaged > 0) throw damagedDocuments(damaged, totalDamaged, path);
    {
        Rows r(db, path, "SELECT field, kind, value, id, doc FROM field_index");
        while (r.next()) {
            const qint64 field = sqlite3_column_int64(r.s, 0);
            IndexKey k{int(sqlite3_column_int64(r.s, 1)), sqlite3_column_type(r.s, 2), 0, {}};
            if (k.sqlType == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(r.s, 2);
                std::memcpy(&k.number, &d, 8);
            } else if (k.sqlType == SQLITE_INTEGER) {
                k.number = sqlite3_column_int64(r.s, 2);
            } else {
                k.bytes = r.bytes(2).toByteArray();
            }
            Sum& sum = found[field];
            sum.hash += entryHash(field, k, r.bytes(3), sqlite3_column_int64(r.s, 4));
            ++sum.count;
        }
    }
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        if (!fields.contains(it.key()))
            throw corruptFile(path, QStringLiteral("damaged: the field index holds rows of no field"));
    for (const Field& f : std::as_const(fields))
        if (expected.value(f.id) != found.value(f.id))
            throw corruptFile(path, QStringLiteral("damaged: the index of field \"%1\" of %2 does "
                                                   "not match its documents")
                                        .arg(f.name, f.collection));
}

// The tables and indexes of the schema, by name.
void checkTables(sqlite3* db, const QString& path, int version) {
    const char* sql =
        version == 1
            ? "SELECT count(*) = 4 FROM sqlite_master WHERE (type = 'table' AND name IN "
              "('documents', 'field_index', 'changes')) OR (type = 'index' AND name = "
              "'field_index_by_document')"
            : "SELECT count(*) = 6 FROM sqlite_master WHERE (type = 'table' AND name IN "
              "('collections', 'documents', 'indexed_fields', 'field_index', 'changes')) OR "
              "(type = 'index' AND name = 'documents_by_path')";
    if (pragmaInt(db, path, sql) != 1)
        throw corruptFile(path, QStringLiteral("the store's tables are missing"));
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
        readAsOfOneMoment(db, path);
        if (pragmaInt(db, path, "PRAGMA page_count") == 0)
            throw corruptFile(path, QStringLiteral("the file is not a database"));
        checkLength(path);
        const int version = checkHeader(db, path);
        checkTables(db, path, version);
        if (wholeFile) checkPages(db, path);
        if (wholeFile && version == kSchemaVersion) checkRecords(db, path);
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
        run(kChangesTable);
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

// A document path alternates collection and id, so it has an even number of segments: "a/b/c/d"
// gives collection "a/b/c" and id "d", while "a/b/c" is refused.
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

// The odd counterpart of a document path: "a" and "a/b/c" pass and are returned unchanged, "a/b"
// is refused.
QString parseCollectionPath(const QString& path) {
    const QStringList segments = splitPath(path);
    if (!segmentsValid(segments) || segments.size() % 2 != 1)
        throw Error(Error::Code::InvalidArgument,
                    QStringLiteral("invalid collection path \"%1\"").arg(path));
    return path;
}

// querySql() builds on these rules without testing them again, so a query has to pass here before
// it is run.
void validateQuery(const Query& query) {
    parseCollectionPath(query.collection);
    // Zero is allowed and means no limit; querySql() adds LIMIT only above zero.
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
        // Values without a kind never enter the index, so a filter on one is refused here instead
        // of failing later in bindValue().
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
            // Nulls are all stored as the same 0, so there is no order among them to ask for; an
            // equality filter on null is fine.
            if (kind == KindNull)
                throw Error(
                    Error::Code::InvalidArgument,
                    QStringLiteral("a range filter on \"%1\" cannot use null").arg(f.field));
            // One field drives the index walk and sets the result order. Several bounds on that
            // field are allowed, such as age >= 18 and age < 65.
            if (!rangeField.isEmpty() && rangeField != f.field)
                throw Error(Error::Code::InvalidArgument,
                            QStringLiteral("range filters on \"%1\" and \"%2\": at most one field")
                                .arg(rangeField, f.field));
            rangeField = f.field;
        }
    }
}

// This is wall-clock time, which can be set back, so a later call may return a smaller value.
qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A cached prepared statement, reset when the scope ends.
class Engine::Stmt {
public:
    // The live count keeps prepare() from finalizing statements still in use; it rises only after
    // prepare() succeeds, because the destructor does not run when a constructor throws. Two
    // objects with the same SQL share one SQLite statement and would reset each other, so they
    // must not be alive together.
    Stmt(Engine& e, const QString& sql) : e_(e), s_(e.prepare(sql)) { ++e_.liveStmts_; }
    ~Stmt() {
        // Ends the statement's read and makes it ready for its next user. The returned code would
        // only repeat an error that step() has already thrown, so it is ignored.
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
    // A view with no data pointer (an empty QByteArray's) is still an empty value: SQLite
    // would bind a null pointer as NULL, which no comparison matches.
    void bindBlob(int i, QByteArrayView b) {
        check(sqlite3_bind_blob(s_, i, b.data() ? b.data() : "", int(b.size()), SQLITE_TRANSIENT));
    }
    void bindText(int i, QByteArrayView utf8) {
        check(sqlite3_bind_text(s_, i, utf8.data() ? utf8.data() : "", int(utf8.size()),
                                SQLITE_TRANSIENT));
    }
    // ?1 to ?4 of a statement on one index row: field, kind, value and document id.
    void bindIndexRow(qint64 field, const IndexKey& k, QByteArrayView id) {
        bind(1, field);
        bind(2, qint64(k.kind));
        bindKey(s_, 3, k);
        bindText(4, id);
    }
    // For the next run of the same statement; the parameters stay bound.
    void reset() { sqlite3_reset(s_); }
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

// Takes over the connection, which the destructor closes.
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
    e->busyTimeoutMs_ = options.busyTimeoutMs;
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
    const int version = checkHeader(db_, path_);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // Reads of large results are bound by page lookups: map the file and keep a larger page
    // cache (64 MiB) than SQLite's default of 2 MiB. Neither changes what is written or when.
    exec("PRAGMA mmap_size=268435456");
    exec("PRAGMA cache_size=-65536");
    if (version == 1) migrateFromVersion1();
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
        readAsOfOneMoment(db, path);
        checkPages(db, path);
        if (checkHeader(db, path) == kSchemaVersion) checkRecords(db, path);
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
    // Live statements hold pointers into the cache, so it is emptied only when there are none;
    // until then it may grow past the limit. With 64 entries and nothing live, the 65th distinct
    // text finalizes them all.
    if (stmts_.size() >= kMaxCachedStatements && liveStmts_ == 0) {
        for (sqlite3_stmt* old : std::as_const(stmts_)) sqlite3_finalize(old);
        stmts_.clear();
    }
    sqlite3_stmt* s = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db_, u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT,
                                      &s, nullptr);
    // Throws before the insert, so a statement that failed to prepare is never cached.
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
    // Takes the write lock at once. A plain BEGIN would take it at the first write, where a
    // transaction that has already read can fail as busy without being retried.
    exec("BEGIN IMMEDIATE");
}
void Engine::commit() {
    exec("COMMIT");
}
void Engine::rollback() {
    // SQLite ends the transaction by itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail. The result is ignored so that a rollback during error handling does not
    // throw over the first error.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
void Engine::savepoint() {
    exec("SAVEPOINT pending");
}
void Engine::rollbackToSavepoint() {
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow. Work
    // done in the transaction before the savepoint is kept.
    exec("ROLLBACK TO pending");
    exec("RELEASE pending");
}

quint64 documentChecksum(qint64 collectionId, QByteArrayView id, QByteArrayView data) {
    Hash64 h;
    h.add(quint64(collectionId));
    h.add(id);
    h.add(data);
    return h.value();
}

// Schema 1 kept the collection's path in every row and an index row for every top-level value
// of every document. The documents move over as they are, each with its checksum; the field
// indexes are built again as queries name fields. One transaction: a crash leaves schema 1.
void Engine::migrateFromVersion1() {
    // Other openers of the file wait for the copy rather than fail.
    sqlite3_busy_timeout(db_, std::max(busyTimeoutMs_, 10 * 60 * 1000));
    auto restore = qScopeGuard([this] { sqlite3_busy_timeout(db_, busyTimeoutMs_); });
    begin();
    try {
        if (pragmaInt(db_, path_, "PRAGMA user_version") == 1) {
            exec("ALTER TABLE documents RENAME TO documents_v1");
            exec("DROP TABLE field_index");
            for (const char* sql : kSchema) exec(sql);
            exec("INSERT INTO collections(path) SELECT DISTINCT collection FROM documents_v1 "
                 "ORDER BY collection");
            Stmt from(*this, QStringLiteral(
                                 "SELECT c.id, v.id, v.data, v.update_time FROM documents_v1 v "
                                 "JOIN collections c ON c.path = v.collection ORDER BY "
                                 "v.collection, v.id"));
            Stmt to(*this, QStringLiteral("INSERT INTO documents(collection, id, checksum, data, "
                                          "update_time) VALUES(?1, ?2, ?3, ?4, ?5)"));
            while (from.step()) {
                const qint64 cid = from.int64(0);
                to.bind(1, cid);
                to.bindText(2, from.blob(1));
                to.bind(3, qint64(documentChecksum(cid, from.blob(1), from.blob(2))));
                to.bindBlob(4, from.blob(2));
                to.bind(5, from.int64(3));
                to.run();
                to.reset();
            }
            exec("DROP TABLE documents_v1");
            exec("PRAGMA user_version=2");
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    restore.dismiss();
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // The pages of the old index go back to the disk. A file whose copy cannot be made now
    // (another connection busy, no room for it) keeps them for later writes.
    const qint64 free = pragmaInt(db_, path_, "PRAGMA freelist_count");
    if (free * 4 > pragmaInt(db_, path_, "PRAGMA page_count") &&
        sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* st : std::as_const(stmts_)) sqlite3_finalize(st);
    stmts_.clear();
}

qint64 Engine::collectionId(const QString& collection, bool create) {
    {
        Stmt s(*this, QStringLiteral("SELECT id FROM collections WHERE path = ?1"));
        s.bind(1, collection);
        if (s.step()) return s.int64(0);
    }
    if (!create) return 0;
    Stmt s(*this, QStringLiteral("INSERT INTO collections(path) VALUES(?1)"));
    s.bind(1, collection);
    s.run();
    return sqlite3_last_insert_rowid(db_);
}

QList<Engine::IndexedField> Engine::indexedFields(qint64 collectionId) {
    Stmt s(*this, QStringLiteral("SELECT id, name FROM indexed_fields WHERE collection = ?1"));
    s.bind(1, collectionId);
    QList<IndexedField> out;
    while (s.step()) out.append(IndexedField{s.int64(0), s.text(1)});
    return out;
}

QHash<QString, qint64> Engine::ensureIndexed(const Query& query, qint64 collectionId) {
    QHash<QString, qint64> ids;
    if (query.filters.isEmpty()) return ids;
    auto lookUp = [&] {
        for (const IndexedField& f : indexedFields(collectionId)) ids.insert(f.name, f.id);
        for (const Filter& f : query.filters)
            if (!ids.contains(f.field)) return false;
        return true;
    };
    if (collectionId != 0 && lookUp()) return ids;
    // A write of its own, unless a transaction is open already; looked at again inside it, as
    // another connection may have built the same index meanwhile.
    const bool own = sqlite3_get_autocommit(db_) != 0;
    if (own) begin();
    try {
        if (collectionId == 0) collectionId = this->collectionId(query.collection, true);
        ids.clear();
        if (!lookUp()) {
            QList<IndexedField> added;
            for (const Filter& f : query.filters) {
                if (ids.contains(f.field)) continue;
                Stmt s(*this, QStringLiteral(
                                  "INSERT INTO indexed_fields(collection, name) VALUES(?1, ?2)"));
                s.bind(1, collectionId);
                s.bind(2, f.field);
                s.run();
                const qint64 id = sqlite3_last_insert_rowid(db_);
                ids.insert(f.field, id);
                added.append(IndexedField{id, f.field});
            }
            buildIndexes(collectionId, query.collection, added);
        }
        if (own) commit();
    } catch (...) {
        if (own) rollback();
        throw;
    }
    return ids;
}


void Engine::buildIndexes(qint64 collectionId, const QString& collection,
                          const QList<IndexedField>& fields) {
    Stmt rows(*this, QStringLiteral("SELECT doc, id, checksum, data FROM documents WHERE "
                                    "collection = ?1"));
    Stmt insert(*this, QStringLiteral("INSERT INTO field_index(field, kind, value, id, doc) "
                                      "VALUES(?1, ?2, ?3, ?4, ?5)"));
    rows.bind(1, collectionId);
    QList<QByteArray> names;
    for (const IndexedField& f : fields) names << f.name.toUtf8();
    QStringList damaged;
    qsizetype totalDamaged = 0;
    while (rows.step()) {
        const QByteArrayView id = rows.blob(1), data = rows.blob(3);
        // A document whose checksum holds is the one written: only the values indexed are
        // taken from it.
        std::optional<QList<std::optional<Value>>> values;
        if (quint64(rows.int64(2)) == documentChecksum(collectionId, id, data))
            values = codec::topLevelValues(data, names);
        if (!values) {
            if (++totalDamaged <= 10)
                damaged << collection + QLatin1Char('/') + QString::fromUtf8(id);
            continue;
        }
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const std::optional<Value>& v = values->at(i);
            const std::optional<IndexKey> k = v ? indexKeyOf(*v) : std::nullopt;
            if (!k) continue;
            insert.bindIndexRow(fields[i].id, *k, id);
            insert.bind(5, rows.int64(0));
            insert.run();
            insert.reset();
        }
    }
    // The index would leave the damaged documents out of every result: no index, then.
    if (totalDamaged > 0) throw damagedDocuments(damaged, totalDamaged, path_);
}

std::optional<Engine::StoredDoc> Engine::readStored(qint64 collectionId, const DocPath& path,
                                                    bool* damaged) {
    if (damaged) *damaged = false;
    if (collectionId == 0) return std::nullopt;
    Stmt s(*this, QStringLiteral(
                      "SELECT doc, checksum, data FROM documents WHERE collection = ?1 AND id = ?2"));
    s.bind(1, collectionId);
    s.bind(2, path.id);
    if (!s.step()) return std::nullopt;
    const QByteArray id = path.id.toUtf8();
    std::optional<Map> data;
    if (quint64(s.int64(1)) == documentChecksum(collectionId, id, s.blob(2)))
        data = codec::decode(s.blob(2));
    if (!data) {
        if (!damaged) throw damagedDocuments({path.full()}, 1, path_);
        *damaged = true;
        return StoredDoc{s.int64(0), {}};
    }
    return StoredDoc{s.int64(0), std::move(*data)};
}

std::optional<Map> Engine::read(const DocPath& path) {
    std::optional<StoredDoc> d;
    try {
        d = readStored(collectionId(path.collection, false), path, nullptr);
    } catch (const Error& e) {
        // Damaged pages on the way to the document: the error names the document too.
        if (e.code() != Error::Code::Corrupt || e.message().contains(path.full())) throw;
        throw Error(Error::Code::Corrupt, QStringLiteral("document %1 cannot be read: %2")
                                              .arg(path.full(), e.message()));
    }
    if (!d) return std::nullopt;
    return std::move(d->data);
}

DocumentSnapshot Engine::get(const DocPath& path) {
    // A missing document still gets its id and path, so the caller can tell what was asked for.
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
    // A query names a collection and fields that have no number yet only before it first runs.
    const qint64 cid = collectionId(query.collection, false);
    QHash<QString, qint64> fieldIds;
    for (const IndexedField& f : cid ? indexedFields(cid) : QList<IndexedField>{})
        fieldIds.insert(f.name, f.id);
    auto fieldParam = [&](const QString& name) { return param(Value(fieldIds.value(name, 0))); };
    QString sql;
    if (query.filters.isEmpty()) {
        sql = QStringLiteral(
            "SELECT id, data, checksum, 1 FROM documents WHERE collection = ?1 ORDER BY id");
        params->append(Value(cid));
    } else {
        bool ranged = false;
        const QString driver = drivingField(query, &ranged);

        QString joins, where;
        param(Value(cid));
        where = QStringLiteral("f0.field = %1").arg(fieldParam(driver));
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
            joins += QStringLiteral(" CROSS JOIN field_index %1 ON %1.field = %2 AND "
                                    "%1.kind = %3 AND %1.value = %4 AND %1.id = f0.id")
                         .arg(t, fieldParam(f.field), param(Value(kindOf(f.value))),
                              param(f.value));
        }
        // The document is found by its row number; that the index row names this very
        // document is checked with it, as the documents are checked against the filters.
        sql = QStringLiteral(
                  "SELECT d.id, d.data, d.checksum, d.collection = ?1 AND d.id = f0.id FROM "
                  "field_index f0%1 CROSS JOIN documents d ON d.doc = f0.doc WHERE %2 ORDER BY %3")
                  .arg(joins, where,
                       ranged ? QStringLiteral("f0.value, f0.id") : QStringLiteral("f0.id"));
    }
    if (query.limit > 0) sql += QStringLiteral(" LIMIT ") + param(Value(qint64(query.limit)));
    return sql;
}

void RowBatch::append(QByteArrayView id, QByteArrayView data, quint64 checksum,
                      bool indexAgrees) {
    rows.append(Row{buf.size(), id.size(), buf.size() + id.size(), data.size(), checksum,
                    indexAgrees});
    buf.append(id.data(), id.size());
    buf.append(data.data(), data.size());
}

void RowBatch::appendRow(const RowBatch& from, qsizetype i) {
    append(from.idOf(i), from.dataOf(i), from.rows[i].checksum, from.rows[i].indexAgrees);
}

RowBatch RowBatch::emptyLikeThis() const {
    RowBatch b;
    b.collectionId = collectionId;
    b.filters = filters;
    return b;
}

QList<DocumentSnapshot> buildDocuments(const QString& collection, const RowBatch& batch,
                                       const QString& storePath, bool spread) {
    const QString prefix = collection + QLatin1Char('/');
    const QList<RowBatch::Row>& rows = batch.rows;
    const char* buf = batch.buf.constData();
    QList<DocumentSnapshot> docs(rows.size());
    DocumentSnapshot* out = docs.data();
    std::vector<char> damaged(size_t(rows.size()), 0);
    std::atomic<bool> anyDamaged = false;
    auto build = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const RowBatch::Row& r = rows[i];
            const QByteArrayView bytes(buf + r.data, r.dataSize);
            std::optional<Map> data;
            if (r.indexAgrees &&
                r.checksum == documentChecksum(batch.collectionId,
                                               QByteArrayView(buf + r.id, r.idSize), bytes))
                data = codec::decode(bytes);
            if (!data || !passes(*data, batch.filters)) {
                damaged[size_t(i)] = 1;
                anyDamaged = true;
                continue;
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
    if (anyDamaged) {
        QStringList paths;
        qsizetype total = 0;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (damaged[size_t(i)] && ++total <= 10)
                paths << prefix + QString::fromUtf8(buf + rows[i].id, rows[i].idSize);
        throw damagedDocuments(paths, total, storePath);
    }
    return docs;
}

void Engine::queryInBatches(const Query& query, qsizetype batchRows,
                            const std::function<bool(RowBatch)>& onBatch) {
    const qint64 cid = collectionId(query.collection, false);
    if (cid == 0 && query.filters.isEmpty()) return;  // no such collection: nothing to read
    ensureIndexed(query, cid);
    QList<Value> params;
    const QString sql = querySql(query, &params);
    Stmt s(*this, sql);
    for (qsizetype i = 0; i < params.size(); ++i) s.bindValue(int(i + 1), params[i]);
    RowBatch empty;
    empty.collectionId = params.first().toInt();  // ?1
    empty.filters = query.filters;
    RowBatch batch = empty.emptyLikeThis();
    while (s.step()) {
        batch.append(s.blob(0), s.blob(1), quint64(s.int64(2)), s.int64(3) != 0);
        if (batch.size() >= batchRows) {
            // The next batch is most likely as large as this one: its room is taken at once,
            // rather than grown (and copied) row by row on this thread, which every batch
            // after it waits for.
            RowBatch next = empty.emptyLikeThis();
            next.rows.reserve(batch.rows.size());
            next.buf.reserve(batch.buf.size() + batch.buf.size() / 8);
            if (!onBatch(std::exchange(batch, std::move(next)))) return;
        }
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
    all.filters = query.filters;
    queryInBatches(query, std::numeric_limits<qsizetype>::max(), [&all](RowBatch b) {
        all = std::move(b);
        return true;
    });
    return all;
}

QStringList Engine::explainQueryPlan(const Query& query) {
    ensureIndexed(query, collectionId(query.collection, false));
    QList<Value> params;
    const QString sql = QStringLiteral("EXPLAIN QUERY PLAN ") + querySql(query, &params);
    Stmt s(*this, sql);
    for (qsizetype i = 0; i < params.size(); ++i) s.bindValue(int(i + 1), params[i]);
    QStringList lines;
    while (s.step()) lines << s.text(3);
    return lines;
}

void Engine::removeIndexRows(qint64 row, const DocPath& path, const Map* old,
                             const QList<IndexedField>& fields) {
    const QByteArray id = path.id.toUtf8();
    for (const IndexedField& f : fields) {
        if (!old) {
            // The old data cannot be read: its rows are found by the document's number.
            Stmt s(*this,
                   QStringLiteral("DELETE FROM field_index WHERE field = ?1 AND doc = ?2"));
            s.bind(1, f.id);
            s.bind(2, row);
            s.run();
            continue;
        }
        const std::optional<IndexKey> k = fieldKey(*old, f.name);
        if (!k) continue;
        Stmt s(*this, QStringLiteral("DELETE FROM field_index WHERE field = ?1 AND kind = ?2 AND "
                                     "value = ?3 AND id = ?4"));
        s.bindIndexRow(f.id, *k, id);
        s.run();
    }
}

void Engine::put(const DocPath& path, const Map& data, qint64 time) {
    const qint64 cid = collectionId(path.collection, true);
    const QList<IndexedField> fields = indexedFields(cid);
    bool damaged = false;
    const std::optional<StoredDoc> old = readStored(cid, path, &damaged);
    const QByteArray id = path.id.toUtf8();
    const QByteArray bytes = codec::encode(data);
    const qint64 checksum = qint64(documentChecksum(cid, id, bytes));
    qint64 row;
    if (old) {
        Stmt s(*this, QStringLiteral("UPDATE documents SET checksum = ?2, data = ?3, "
                                     "update_time = ?4 WHERE doc = ?1"));
        s.bind(1, old->row);
        s.bind(2, checksum);
        s.bindBlob(3, bytes);
        s.bind(4, time);
        s.run();
        row = old->row;
    } else {
        Stmt s(*this, QStringLiteral("INSERT INTO documents(collection, id, checksum, data, "
                                     "update_time) VALUES(?1, ?2, ?3, ?4, ?5)"));
        s.bind(1, cid);
        s.bindText(2, id);
        s.bind(3, checksum);
        s.bindBlob(4, bytes);
        s.bind(5, time);
        s.run();
        row = sqlite3_last_insert_rowid(db_);
    }
    for (const IndexedField& f : fields) {
        const std::optional<IndexKey> k = fieldKey(data, f.name);
        if (old && !damaged) {
            const std::optional<IndexKey> was = fieldKey(old->data, f.name);
            // The row as it stands already.
            if (k && was && k->kind == was->kind && k->sqlType == was->sqlType &&
                k->number == was->number && k->bytes == was->bytes)
                continue;
            if (was) removeIndexRows(row, path, &old->data, {f});
        } else if (old) {
            removeIndexRows(row, path, nullptr, {f});
        }
        if (!k) continue;
        Stmt s(*this, QStringLiteral("INSERT INTO field_index(field, kind, value, id, doc) "
                                     "VALUES(?1, ?2, ?3, ?4, ?5)"));
        s.bindIndexRow(f.id, *k, id);
        s.bind(5, row);
        s.run();
    }
}

void Engine::erase(const DocPath& path) {
    const qint64 cid = collectionId(path.collection, false);
    bool damaged = false;
    const std::optional<StoredDoc> old = readStored(cid, path, &damaged);
    if (!old) return;
    removeIndexRows(old->row, path, damaged ? nullptr : &old->data,
                    indexedFields(cid));
    Stmt s(*this, QStringLiteral("DELETE FROM documents WHERE doc = ?1"));
    s.bind(1, old->row);
    s.run();
}

void Engine::logChange(const DocPath& path, qint64 time) {
    // seq is left out, so SQLite assigns the next number.
    Stmt s(*this, QStringLiteral("INSERT INTO changes(collection, id, time) VALUES(?1, ?2, ?3)"));
    s.bind(1, path.collection);
    s.bind(2, path.id);
    s.bind(3, time);
    s.run();
}

void Engine::pruneChanges(qint64 olderThan) {
    // The bound is exclusive: a change made exactly at olderThan is kept.
    Stmt s(*this, QStringLiteral("DELETE FROM changes WHERE time < ?1"));
    s.bind(1, olderThan);
    s.run();
}

qint64 Engine::lastChangeSeq() {
    // max() over an empty table is NULL, which coalesce turns into 0, a number below any assigned
    // seq.
    Stmt s(*this, QStringLiteral("SELECT coalesce(max(seq), 0) FROM changes"));
    return s.step() ? s.int64(0) : 0;
}

qint64 Engine::dataVersion() {
    Stmt s(*this, QStringLiteral("PRAGMA data_version"));
    return s.step() ? s.int64(0) : 0;
}

QList<Change> Engine::changesSince(qint64 seq) {
    // The given number is excluded, so a reader passes the last seq it has seen: 5 gives changes
    // from 6 on. A document changed twice is listed twice.
    Stmt s(*this,
           QStringLiteral("SELECT seq, collection, id FROM changes WHERE seq > ?1 ORDER BY seq"));
    s.bind(1, seq);
    QList<Change> out;
    while (s.step()) out.append(Change{s.int64(0), s.text(1), s.text(2)});
    return out;
}

}  // namespace docstore::detail
