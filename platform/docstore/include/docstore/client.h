// docstore: the client interface through which application code reaches a document store.
//
// Paths are '/'-separated: a collection path has an odd number of non-empty segments
// ("empresas/acme/registros"), a document path an even number ("empresas/acme/registros/x1").
//
// Thread-safety: a Client is used from the thread that created it (the GUI thread). Every
// callback runs on that thread, never synchronously inside the call that started it.
//
// Two implementations exist: LocalClient (local_client.h) calls a Store in the same process;
// the engine's cloud-database channel client forwards every call to the host process's Store.
// Both behave identically as seen through this interface.
#pragma once

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "docstore/value.h"

namespace docstore {

// Failures of one-shot operations travel as this exception; live operations deliver it to
// their error callback.
class Error : public std::exception {
public:
    enum class Code {
        InvalidArgument,  // bad path, bad filter, sentinel where none is allowed
        NotFound,         // update of a missing document
        Unavailable,      // store closed, channel gone, busy past the timeout
        Corrupt,          // stored bytes that do not decode, or a file that is not a store
        Io,               // the disk refused the write (full, read-only)
        Internal,
    };
    Error(Code code, QString message);
    Code code() const { return code_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    Code code_;
    QString message_;
    QByteArray what_;
};

struct DocumentSnapshot {
    QString id;    // last path segment
    QString path;  // full document path
    bool exists = false;
    Map data;  // empty when !exists
};

// Two documents hold the same path, existence and data as stored (see identical(Map, Map)); the
// id is part of the path.
bool identical(const DocumentSnapshot& a, const DocumentSnapshot& b);

struct QuerySnapshot {
    QList<DocumentSnapshot> docs;  // all exist
};

enum class Op { Equal, Less, LessOrEqual, Greater, GreaterOrEqual };

struct Filter {
    QString field;  // a top-level field
    Op op = Op::Equal;
    Value value;
};

// Equality filters on any fields; range filters on at most one field. Results are ordered by
// document id, or, with a range filter, by that field and then document id. A limit of 0 means
// no limit. Only documents whose field has the filter value's kind (numbers count as one kind)
// match a filter.
struct Query {
    QString collection;
    QList<Filter> filters;
    int limit = 0;

    Query where(const QString& field, Op op, const Value& value) const;
    Query limitTo(int n) const;
};

// A live watch. Destroying it (or reset()) ends the watch; no callback runs afterwards.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void reset();
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

template <typename T>
using Callback = std::function<void(T)>;
using ErrorCallback = std::function<void(const Error&)>;
using DoneCallback = std::function<void()>;

// One write of an atomic batch (Client::commit), with the contract of the operation of the
// same name: Set replaces the document, Merge changes the given top-level keys (creating the
// document), Update changes them in an existing document, Remove deletes it.
struct Write {
    enum class Kind { Set, Merge, Update, Remove };
    Kind kind = Kind::Set;
    QString documentPath;
    Map data;  // unused by Remove
};

class Client {
public:
    virtual ~Client() = default;

    virtual void get(const QString& documentPath, Callback<DocumentSnapshot> onResult,
                     ErrorCallback onError) = 0;
    virtual void getQuery(const Query& query, Callback<QuerySnapshot> onResult,
                          ErrorCallback onError) = 0;
    // The same read, handed over in parts as it is read: onPart runs for each part, in order
    // (together they are getQuery's documents), then onDone once; or onError, after which
    // nothing more runs and the parts already given are to be dropped. For a long result the
    // caller's work on one part overlaps the reading of the next. By default the whole result
    // is one part.
    virtual void getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                                 DoneCallback onDone, ErrorCallback onError);
    // getQueryInParts for a caller that passes the documents on as bytes: `encode` turns part
    // number `part` (from 0) into its bytes, off the caller's thread where the client can, as
    // soon as the part is built, so that no part waits in memory as documents; onPart gets
    // the bytes in order. `encode` may run on several threads at once and must not throw. By
    // default each part is encoded on the caller's thread as it arrives.
    using PartEncoder = std::function<QByteArray(int part, QList<DocumentSnapshot> docs)>;
    virtual void getQueryInEncodedParts(const Query& query, PartEncoder encode,
                                        Callback<QByteArray> onPart, DoneCallback onDone,
                                        ErrorCallback onError);
    // Adds a document under a fresh 20-character id of [A-Za-z0-9]; the result is the id.
    virtual void add(const QString& collectionPath, const Map& data, Callback<QString> onResult,
                     ErrorCallback onError) = 0;
    // Replaces the document; with merge, only the given top-level keys change (delete-field
    // removes the key) and a missing document is created.
    virtual void set(const QString& documentPath, const Map& data, bool merge, DoneCallback onDone,
                     ErrorCallback onError) = 0;
    // Changes the given top-level keys of an existing document; fails with NotFound otherwise.
    virtual void update(const QString& documentPath, const Map& data, DoneCallback onDone,
                        ErrorCallback onError) = 0;
    virtual void remove(const QString& documentPath, DoneCallback onDone,
                        ErrorCallback onError) = 0;
    // Applies the writes in order in one transaction: all of them or, when one fails (an
    // Update of a missing document, a bad path or value), none. Later writes see earlier
    // ones (a Merge after a Set of the same document merges into it); every server timestamp
    // of the batch is the same commit time; a watch sees the batch in one delivery. An empty
    // batch succeeds.
    virtual void commit(const QList<Write>& writes, DoneCallback onDone, ErrorCallback onError) = 0;

    // The first delivery is the current state; then one complete value per change. A write of
    // this client holding server timestamps is delivered first with those fields null, then
    // again once committed.
    virtual Subscription watchDocument(const QString& documentPath,
                                       Callback<DocumentSnapshot> onValue,
                                       ErrorCallback onError) = 0;
    virtual Subscription watchQuery(const Query& query, Callback<QuerySnapshot> onValue,
                                    ErrorCallback onError) = 0;
};

}  // namespace docstore
