// docstore: the embedded document store, kept in one SQLite file.
//
// A Store owns one SQLite connection and one worker thread. Every SQLite call runs on that
// worker; results, errors and live deliveries are posted back (queued) to the thread that
// created the Store, and never run synchronously inside the call that started them.
//
// Thread-safety: a Store is used from the thread that created it (normally the GUI thread),
// which must run a Qt event loop for callbacks to arrive. Operations run on the worker in the
// order they were called, so a read issued after a write sees that write.
//
// Durability: the file is in WAL mode with synchronous=FULL. A write whose completion callback
// reported success is on disk and survives a crash of the process or of the machine.
//
// Several Store objects, in one process or in several, may open the same file. Each sees the
// others' writes in its live watches at once: every commit is told to the other connections
// of this machine through a small file beside the store (`<file>-notify`, private to the user,
// its content meaningless), and each then reads what changed. Where the system cannot watch
// that file, a Store finds the others' writes at its next poll instead.
//
// File layout (schema version 2, application_id 0x56454C4B). Plain SQL may read the file:
//
//   collections(id INTEGER PRIMARY KEY, path TEXT UNIQUE)
//       One row per collection path ("empresas/acme/registros"), numbered once.
//
//   documents(doc INTEGER PRIMARY KEY, collection INTEGER, id TEXT, checksum INTEGER,
//             data BLOB, update_time INTEGER)
//   index documents_by_path(collection, id) UNIQUE
//       One row per document. `collection` is the collection's number, `id` the last segment
//       of the document path. `data` is the document in the store's own binary encoding (not
//       SQL-readable); `checksum` a 64-bit hash of the collection's number, the id and the
//       data, checked on every read; `update_time` is the commit time in microseconds since
//       the epoch.
//
//   indexed_fields(id INTEGER PRIMARY KEY, collection INTEGER, name TEXT,
//                  UNIQUE(collection, name))
//   field_index(field INTEGER, kind INTEGER, value, id TEXT, doc INTEGER,
//               PRIMARY KEY(field, kind, value, id)) WITHOUT ROWID
//       The top-level fields that queries filter on: the first query naming a field of a
//       collection numbers it and builds its index, and from then on every write keeps it, in
//       the same transaction as the document. One index row per document that holds the field
//       as a scalar: `doc` is the document's row. `kind`: 0 null (value 0), 1 bool (value
//       0/1), 2 number (int64 or double, as the SQL value; NaN is not indexed), 3 timestamp
//       (value: microseconds), 4 string (value: UTF-8 text), 5 bytes (value: blob). Lists and
//       maps are not indexed, nor strings and bytes of more than 1,500 bytes (photos, long
//       notes).
//       Example, the punches of March 2025 of one company in the store's own order:
//         SELECT d.id, d.data FROM field_index f CROSS JOIN documents d ON d.doc = f.doc
//         WHERE f.field = (SELECT i.id FROM indexed_fields i JOIN collections c
//                          ON c.id = i.collection
//                          WHERE c.path = 'empresas/acme/registros' AND i.name = 'fecha')
//           AND f.kind = 4 AND f.value >= '2025-03-01' AND f.value <= '2025-03-31'
//         ORDER BY f.value, f.id;
//
//   changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT, id TEXT, time INTEGER)
//       One row per document written, in commit order; other connections read it to find which
//       live watches to re-run. Rows older than ten minutes are pruned.
//
// Files of schema version 1 (collection paths in every row, an index row for every top-level
// scalar of every document) are brought to version 2 when opened, in one transaction: the
// documents move over with their checksums, the old index is dropped and the file compacted.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "docstore/client.h"

namespace docstore {

struct StoreOptions {
    // How long a write waits for another connection's write lock before failing with
    // Error::Code::Unavailable. Default: 5000 ms.
    int busyTimeoutMs = 5000;

    // How often the worker looks for commits of other connections to the same file when the
    // system gives no word of them (no watch of files, or none left). Default: 100 ms.
    int pollIntervalMs = 100;

    // How often it looks while such words come, for a writer that gives none (another program
    // on the file). Looking costs one check of the file's data version. Default: 2000 ms.
    int safetyPollIntervalMs = 2000;

    // How many documents getQueryInParts hands over at a time. Default: 1024.
    int queryPartRows = 1024;

    // Files up to this size are checked whole (every page and SQLite index, PRAGMA
    // integrity_check; every document's checksum; the field indexes against the documents)
    // before open returns. Larger ones are checked only in their length, header, schema and
    // journal then, and whole in the background once the store is open; see
    // Store::setDamageHandler. Default: 4 MiB (about 30 ms for a file of punches; the page
    // check alone takes at 4 MiB what the lighter quick_check took at 8 MiB).
    qint64 wholeCheckAtOpenMaxBytes = qint64(4) << 20;

    // How long after open the background check of a large file starts; negative: never.
    // Default: 3000 ms, so that it does not compete with the first screen.
    int backgroundCheckDelayMs = 3000;

    // Name of a registered SQLite VFS to open the file with; empty: SQLite's default.
    // Meant for tests that inject disk faults.
    QString vfsName;
};

class Store {
public:
    // Opens the store in `path`, creating a new one when the file does not exist or is empty.
    // A new store is made whole in a private file (0600) beside `path` and then put in its
    // place, so a crash during the creation leaves no half-made store, and openers racing to
    // create the same store all open the one that was put there first.
    // Throws Error: Corrupt when the file is not a store of ours (not SQLite, another
    // application's database, a newer schema, missing tables, or a damaged file); such a file
    // is left exactly as it was, with nothing added beside it. Io when the file cannot be
    // opened or cannot be written (a write-protected file is refused rather than opened for
    // reads only), Unavailable when it is locked. The message names the file.
    //
    // Opening checks the file's length, header, schema and journal; small files are checked
    // whole, larger ones whole in the background (StoreOptions::wholeCheckAtOpenMaxBytes), so
    // opening takes about the same time for any size. A store file and its side files are
    // made private to the user (0600) when they are not. A file of the earlier layout is
    // brought to the present one (see above), which takes longer, once.
    //
    // A write-ahead log left by connections that did not close (a crash) is checked before it
    // is recovered: when it is damaged so that recovering it would drop acknowledged writes
    // (frames of later commits after a damaged one, a damaged header, fewer commits than its
    // index recorded), open throws Corrupt saying so, leaves the file and its log as they are,
    // and keeps a copy of the log beside it (`<file>-wal.damaged-<UTC time>`, 0600; one copy
    // however often the store is opened). The torn last frames of a write cut short by a crash,
    // never acknowledged, are no damage.
    static std::unique_ptr<Store> open(const QString& path, const StoreOptions& options = {});

    // Damage found by the background check of a large file, or met by an operation (a
    // document whose checksum fails, a damaged page): `onDamage` runs once, for the first
    // damage found, on the creating thread, with Error::Code::Corrupt naming the file and the
    // damage (and the message is logged). When the damage was found before the handler is
    // set, the handler runs soon after. The store goes on serving: reads and writes that reach
    // damage fail with Corrupt, the rest succeed, so the records that can be saved can be
    // copied. A query whose result holds a damaged document fails whole, naming the damaged
    // documents of its result: a result with a record left out would be taken as complete (a
    // week's payroll computed without one of its punches).
    void setDamageHandler(ErrorCallback onDamage);
    // The first damage found so far.
    std::optional<Error> damage() const;

    // Waits for the operations already started to finish (writes are committed), then closes
    // the file. No callback of any operation or watch runs after the destructor has begun.
    ~Store();

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const QString& path() const;

    // The operations below mirror docstore::Client (client.h), with the same contracts.
    // Exactly one of the two callbacks runs, later, on the creating thread. Bad paths and bad
    // data fail with Error::Code::InvalidArgument.

    void get(const QString& documentPath, Callback<DocumentSnapshot> onResult,
             ErrorCallback onError);

    // Filters: equality on any top-level fields and ranges on at most one field. A filter
    // value must be null (equality only), bool, number (not NaN), string, timestamp or bytes.
    // Order: by document id; with a range filter, by that field's value, then id. A filter
    // matches only fields of its value's kind; integers and reals are one kind, compared by
    // value; strings compare by their UTF-8 bytes. Equality with a list or map value is refused,
    // and so is a filter value of more than 1,500 bytes: such values are not indexed, and a
    // range matches no document whose value is that large. The first query that filters on a
    // field of a collection builds that field's index from the documents already there (a
    // write); a document that cannot be read then fails it, as it would fail a read of it.
    void getQuery(const Query& query, Callback<QuerySnapshot> onResult, ErrorCallback onError);

    // getQuery in parts (Client::getQueryInParts): one statement, so one consistent read, whose
    // rows are built into documents on other cores while the next rows are read, and handed
    // over in order on the creating thread.
    void getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                         DoneCallback onDone, ErrorCallback onError);
    // The same read with each part encoded on the pool thread that built it
    // (Client::getQueryInEncodedParts).
    void getQueryInEncodedParts(const Query& query, Client::PartEncoder encode,
                                Callback<QByteArray> onPart, DoneCallback onDone,
                                ErrorCallback onError);

    // Adds a document under a fresh random id (20 characters of [A-Za-z0-9], from the system's
    // cryptographic source) and reports the id.
    void add(const QString& collectionPath, const Map& data, Callback<QString> onResult,
             ErrorCallback onError);

    // Replaces the document, or, with merge, changes only the given top-level keys (a
    // delete-field value removes the key), creating the document when missing.
    void set(const QString& documentPath, const Map& data, bool merge, DoneCallback onDone,
             ErrorCallback onError);

    // Changes the given top-level keys of an existing document (delete-field removes the key);
    // Error::Code::NotFound when the document does not exist.
    void update(const QString& documentPath, const Map& data, DoneCallback onDone,
                ErrorCallback onError);

    // Deletes the document; deleting a missing document succeeds.
    void remove(const QString& documentPath, DoneCallback onDone, ErrorCallback onError);

    // The writes in order, in one transaction: all or none (Client::commit).
    void commit(const QList<Write>& writes, DoneCallback onDone, ErrorCallback onError);

    // Writes: each is one transaction; a failed write leaves the document as it was and
    // reports Io (disk full, read-only file), Unavailable (locked past the busy timeout) or
    // Corrupt. Server-timestamp values, at any depth, become the commit time. Delete-field
    // is allowed only as a top-level value of a merge or an update.

    // Live watches: the first delivery is the current state, then one delivery per change of
    // the result; a write that leaves the result as it was delivers nothing. A write through
    // this Store holding server timestamps is delivered first with those values null, then
    // again committed. A failed read (a document that does not decode) is delivered to
    // onError and the watch goes on. Destroying the Subscription (also inside one of its own
    // callbacks) ends the watch; no callback runs after that. A Subscription may outlive its
    // Store; it then does nothing.
    Subscription watchDocument(const QString& documentPath, Callback<DocumentSnapshot> onValue,
                               ErrorCallback onError);
    Subscription watchQuery(const Query& query, Callback<QuerySnapshot> onValue,
                            ErrorCallback onError);

private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    template <typename T>
    void readInParts(const Query& query,
                     std::function<T(int part, QList<DocumentSnapshot> docs)> make,
                     Callback<T> onPart, DoneCallback onDone, ErrorCallback onError);
    std::unique_ptr<Impl> impl_;
};

}  // namespace docstore
