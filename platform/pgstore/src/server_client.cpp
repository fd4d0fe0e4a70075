#include "pgstore/server_client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "backend.h"
#include "codec.h"
#include "connection.h"
#include "engine.h"

namespace pgstore {

namespace {

// A row as the server gave it. The server keeps its rows sound (its own page checksums and
// WAL); the row carries the checksum that the documents' builder verifies, so that one builder
// serves both backends, and its index row names it by construction.
void appendServerRow(docstore::detail::RowBatch& b, QByteArrayView id, QByteArrayView data) {
    b.append(id, data, docstore::detail::documentChecksum(b.collectionId, id, data), true);
}

}  // namespace

using namespace docstore;
using namespace docstore::detail;
using namespace pgstore::detail;

QByteArray exactDecimal(double d) {
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0 || std::isnan(d)) return "0";
    int exp = 0;
    const double m = std::frexp(std::fabs(d), &exp);  // |d| = m * 2^exp, m in [0.5, 1)
    quint64 mant = quint64(std::ldexp(m, 53));
    exp -= 53;
    while (exp < 0 && (mant & 1) == 0) {
        mant >>= 1;
        ++exp;
    }
    // |d| = mant * 2^exp = mant * 5^-exp / 10^-exp: the digits of mant * 2^exp or of
    // mant * 5^-exp, in base 10^9, least significant first.
    std::vector<quint32> digits;
    for (quint64 v = mant; v; v /= 1000000000) digits.push_back(quint32(v % 1000000000));
    auto times = [&digits](quint32 f) {
        quint64 carry = 0;
        for (quint32& g : digits) {
            const quint64 v = quint64(g) * f + carry;
            g = quint32(v % 1000000000);
            carry = v / 1000000000;
        }
        if (carry) digits.push_back(quint32(carry));
    };
    for (int i = 0; i < std::abs(exp); ++i) times(exp > 0 ? 2 : 5);
    QByteArray text = QByteArray::number(digits.back());
    for (auto it = digits.rbegin() + 1; it != digits.rend(); ++it)
        text += QByteArray::number(*it).rightJustified(9, '0');
    if (exp < 0) {
        const int fraction = -exp;
        if (text.size() <= fraction) text.prepend(QByteArray(fraction - text.size() + 1, '0'));
        text.insert(text.size() - fraction, '.');
    }
    if (d < 0) text.prepend('-');
    return text;
}

namespace {

// The text form of a value in the index's num column.
QByteArray numberText(const Value& v) {
    switch (v.type()) {
        case Value::Type::Bool:
            return v.toBool() ? "1" : "0";
        case Value::Type::Int:
            return QByteArray::number(v.toInt());
        case Value::Type::Double:
            return exactDecimal(v.toDouble());
        case Value::Type::Timestamp:
            return QByteArray::number(v.toTimestamp().micros);
        default:
            return "0";
    }
}

bool inRaw(int kind) {
    return kind == KindString || kind == KindBytes;
}

// Binds an indexable value as its index form; returns the parameter's reference.
QByteArray bindIndexValue(Statement& s, const Value& v) {
    const int kind = kindOf(v);
    if (kind == KindString)
        s.bytes(v.toString());
    else if (kind == KindBytes)
        s.bytes(v.toBytes());
    else
        s.text(numberText(v));
    return "$" + QByteArray::number(qsizetype(s.values.size())) + (inRaw(kind) ? "" : "::numeric");
}

QByteArray param(Statement& s) {
    return "$" + QByteArray::number(qsizetype(s.values.size()));
}

Statement documentStatement(const DocPath& p) {
    return Statement("SELECT data FROM velkaro.documents WHERE collection = $1 AND id = $2")
        .bytes(p.collection)
        .bytes(p.id);
}

// The statements that store `data` as the document at `p` with its index rows.
void putStatements(QList<Statement>& out, const DocPath& p, const Map& data, qint64 time) {
    out.append(Statement("INSERT INTO velkaro.documents (collection, id, data, update_time) "
                         "VALUES ($1, $2, $3, $4) ON CONFLICT (collection, id) DO UPDATE SET "
                         "data = EXCLUDED.data, update_time = EXCLUDED.update_time")
                   .bytes(p.collection)
                   .bytes(p.id)
                   .bytes(codec::encode(data))
                   .text(QByteArray::number(time)));
    out.append(Statement("DELETE FROM velkaro.field_index WHERE collection = $1 AND id = $2")
                   .bytes(p.collection)
                   .bytes(p.id));
    Statement index;
    index.bytes(p.collection).bytes(p.id);
    QByteArray rows;
    for (const auto& [field, value] : data) {
        const int kind = kindOf(value);
        if (kind < 0 || tooLargeToIndex(value)) continue;
        index.bytes(field);
        const QByteArray f = param(index);
        const QByteArray v = bindIndexValue(index, value);
        rows += QByteArray(rows.isEmpty() ? "" : ", ") + "($1, $2, " + f + ", " +
                QByteArray::number(kind) + ", " + (inRaw(kind) ? "NULL, " + v : v + ", NULL") +
                ')';
    }
    if (rows.isEmpty()) return;
    index.sql = "INSERT INTO velkaro.field_index (collection, id, field, kind, num, raw) VALUES " +
                rows;
    out.append(std::move(index));
}

void eraseStatements(QList<Statement>& out, const DocPath& p) {
    for (const char* sql : {"DELETE FROM velkaro.documents WHERE collection = $1 AND id = $2",
                            "DELETE FROM velkaro.field_index WHERE collection = $1 AND id = $2"})
        out.append(Statement(sql).bytes(p.collection).bytes(p.id));
}

// The key of a document's lock for its writes: 64 bits of a hash of its path, the same in every
// process (two paths that share one merely wait for each other).
qint64 lockKey(const DocPath& p) {
    return qFromBigEndian<qint64>(
        QCryptographicHash::hash(p.full().toUtf8(), QCryptographicHash::Sha1).constData());
}

// The payload of a commit's notification: the collections it changed, each as the hex of its
// UTF-8 bytes, separated by commas; "*" when they do not fit.
QByteArray changePayload(const QSet<QString>& collections) {
    QByteArray out;
    for (const QString& c : collections) {
        if (!out.isEmpty()) out += ',';
        out += c.toUtf8().toHex();
    }
    return out.size() > 7000 ? QByteArray("*") : out;
}

Map decodeData(const PGresult* r, int row, int column, const QString& path, const QString& server) {
    std::optional<Map> data = codec::decode(
        QByteArrayView(PQgetvalue(r, row, column), PQgetlength(r, row, column)));
    if (!data)
        throw Error(Error::Code::Corrupt,
                    QStringLiteral("document %1 in %2 cannot be read: its stored data is damaged")
                        .arg(path, server));
    return std::move(*data);
}

struct Listener : Watched {
    bool hasLast = false;  // false: the next read is delivered whatever it holds
    DocumentSnapshot lastDoc;
    QuerySnapshot lastQuery;
    RowBatch lastRows;
    QString lastError;
    bool toldDown = false;  // handed Unavailable since the connection was lost
};

// The parts of one read, handed over in order on the caller's thread. A callback may run an
// event loop in which more parts arrive: they wait for this loop, so callbacks never nest.
template <typename T>
struct PartsRead : std::enable_shared_from_this<PartsRead<T>> {
    struct End {};
    Callback<T> onPart;
    DoneCallback onDone;
    ErrorCallback onError;
    std::deque<std::variant<T, Error, End>> waiting;
    bool delivering = false;
    bool finished = false;

    void arrive(std::variant<T, Error, End> item) {
        waiting.push_back(std::move(item));
        if (delivering || finished) return;
        const auto self = this->shared_from_this();
        delivering = true;
        const auto done = qScopeGuard([this] { delivering = false; });
        while (!finished && !waiting.empty()) {
            std::variant<T, Error, End> next = std::move(waiting.front());
            waiting.pop_front();
            if (T* part = std::get_if<T>(&next)) {
                if (onPart) onPart(std::move(*part));
                continue;
            }
            finished = true;
            waiting.clear();
            if (const Error* e = std::get_if<Error>(&next)) {
                if (onError) onError(*e);
            } else if (onDone) {
                onDone();
            }
        }
    }
};

}  // namespace

// The statement that reads a query's rows (id, data), in the store's order.
Statement detail::queryStatement(const Query& query) {
    Statement s;
    s.bytes(query.collection);
    QByteArray sql;
    if (query.filters.isEmpty()) {
        sql = "SELECT id, data FROM velkaro.documents WHERE collection = $1 ORDER BY id";
    } else {
        bool ranged = false;
        const QString driver = drivingField(query, &ranged);
        s.bytes(driver);
        QByteArray joins, where = "f0.collection = $1 AND f0.field = $2", order;
        bool driverEqualityUsed = false;
        int n = 0;
        for (const Filter& f : query.filters) {
            const int kind = kindOf(f.value);
            const QByteArray column = inRaw(kind) ? "raw" : "num";
            const bool onDriver =
                f.field == driver && (ranged ? isRange(f.op) : !driverEqualityUsed);
            if (onDriver) {
                // Each bound fixes the kind; bounds of two kinds match nothing.
                const QByteArray value = bindIndexValue(s, f.value);
                where += " AND f0.kind = " + QByteArray::number(kind) + " AND f0." + column + ' ' +
                         opSql(f.op) + ' ' + value;
                if (order.isEmpty()) order = ranged ? "f0." + column + ", f0.id" : "f0.id";
                if (!ranged) driverEqualityUsed = true;
                continue;
            }
            const QByteArray t = "f" + QByteArray::number(++n);
            s.bytes(f.field);
            const QByteArray field = param(s);
            const QByteArray value = bindIndexValue(s, f.value);
            joins += " JOIN velkaro.field_index " + t + " ON " + t +
                     ".collection = f0.collection AND " + t + ".id = f0.id AND " + t +
                     ".field = " + field + " AND " + t + ".kind = " + QByteArray::number(kind) +
                     " AND " + t + '.' + column + " = " + value;
        }
        sql = "SELECT f0.id, d.data FROM velkaro.field_index f0" + joins +
              " JOIN velkaro.documents d ON d.collection = f0.collection AND d.id = f0.id WHERE " +
              where + " ORDER BY " + order;
    }
    if (query.limit > 0) {
        s.text(QByteArray::number(query.limit));
        sql += " LIMIT " + param(s);
    }
    s.sql = sql;
    return s;
}

// Owns the thread on which the connection is used.
class Worker {
public:
    Worker(QObject* context, ServerOptions options)
        : context_(context), conn_(std::move(options)), wake_(::eventfd(0, EFD_CLOEXEC)) {
        if (conn_.options().queryPartRows > 0) partRows_ = conn_.options().queryPartRows;
        thread_ = std::thread([this] { loop(); });
        post([this] {
            try {
                ensureUp();
            } catch (const Error&) {
                // Tried again when an operation or a watch needs the server.
            }
        });
    }
    ~Worker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
        ::close(wake_);
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queue_.push_back(std::move(task));
        }
        wake();
    }

    void deliver(std::function<void()> fn) {
        QCoreApplication::postEvent(context_, new Delivery(std::move(fn)));
    }

    // Runs `op` with the connection up and reports its value or its Error.
    template <typename T, typename Op>
    void read(Op op, Callback<T> onResult, ErrorCallback onError) {
        post([this, op = std::move(op), onResult = std::move(onResult),
              onError = std::move(onError)]() mutable {
            std::optional<T> value;
            std::optional<Error> error;
            try {
                ensureUp();
                value = op();
            } catch (const Error& e) {
                error = e;
            }
            complete(*this, onResult, onError, std::move(value), std::move(error));
        });
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    Connection& connection() { return conn_; }
    int partRows() const { return partRows_; }

    // --- Worker thread ---------------------------------------------------------------------

    // Connects when not connected; between attempts, fails at once with the last failure.
    void ensureUp() {
        if (conn_.up()) return;
        if (failure_ && std::chrono::steady_clock::now() < nextAttempt_) throw *failure_;
        try {
            conn_.open();
        } catch (const Error& e) {
            failure_ = e;
            nextAttempt_ = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(conn_.options().reconnectIntervalMs);
            down();
            throw;
        }
        failure_.reset();
        // Back: every watch is delivered its whole state again.
        for (auto& [id, l] : listeners_) {
            l.hasLast = false;
            run(l);
        }
    }

    DocumentSnapshot get(const DocPath& p) {
        Result r = conn_.one(documentStatement(p));
        DocumentSnapshot snap;
        snap.id = p.id;
        snap.path = p.full();
        if (PQntuples(r.get()) > 0) {
            snap.exists = true;
            snap.data = decodeData(r.get(), 0, 0, snap.path, conn_.describe());
        }
        return snap;
    }

    // Hands the query's rows over in batches as the server reads them, through a cursor of
    // one read-only transaction (one consistent read); onBatch answers false to stop. Two
    // fetches are always asked for ahead, so that the server reads the next rows while the
    // last ones travel and are handed over, rather than wait for each request.
    void queryInBatches(const Query& q, qsizetype rows,
                        const std::function<bool(RowBatch)>& onBatch) {
        const Statement select = queryStatement(q);
        Statement declare("DECLARE velkaro_read NO SCROLL CURSOR FOR " + select.sql);
        declare.values = select.values;
        declare.formats = select.formats;
        const Statement fetch("FETCH " + QByteArray::number(rows) + " FROM velkaro_read");
        try {
            conn_.run({"BEGIN READ ONLY", declare});
            conn_.start(fetch);
            conn_.start(fetch);
            for (bool more = true; more;) {
                const Result r = conn_.finish();
                const int n = PQntuples(r.get());
                more = n == rows;
                if (more) conn_.start(fetch);
                RowBatch batch;
                batch.rows.reserve(n);
                for (int i = 0; i < n; ++i)
                    appendServerRow(batch, QByteArrayView(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0)),
                                 QByteArrayView(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1)));
                if (n > 0 && !onBatch(std::move(batch))) break;
            }
            conn_.run({"CLOSE velkaro_read", "COMMIT"});  // after the fetches still asked for
        } catch (const Error&) {
            if (conn_.up()) {
                try {
                    conn_.run({"ROLLBACK"});
                } catch (const Error&) {
                }
            }
            throw;
        }
    }

    RowBatch queryRows(const Query& q) {
        Result r = conn_.one(queryStatement(q));
        RowBatch rows;
        const int n = PQntuples(r.get());
        rows.rows.reserve(n);
        for (int i = 0; i < n; ++i)
            appendServerRow(rows, QByteArrayView(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0)),
                        QByteArrayView(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1)));
        return rows;
    }

    // The writes in order in one transaction; std::nullopt on success.
    std::optional<Error> write(const QList<Step>& steps) {
        bool open = false, pendingShown = false;
        try {
            ensureUp();
            // The documents' locks first, in one order (no two writes wait on each other): a
            // write of a document waits for the one before it to commit, so what a merge or an
            // update reads stays as read, the later write wins whole, and its time is later.
            // Writes of other documents go on at the same time (and share the disk's flushes).
            std::vector<qint64> sorted;
            for (const Step& s : steps) sorted.push_back(lockKey(s.path));
            std::sort(sorted.begin(), sorted.end());
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            QByteArray keys;
            for (qint64 k : sorted) keys += (keys.isEmpty() ? "" : ",") + QByteArray::number(k);
            QList<Statement> first{
                "BEGIN",
                // Taken row by row in the array's order.
                Statement("SELECT pg_advisory_xact_lock(k) FROM unnest($1::bigint[]) AS k")
                    .text("{" + keys + "}"),
                "SELECT (EXTRACT(EPOCH FROM clock_timestamp()) * 1000000)::bigint"};
            QList<QString> read;
            for (const Step& s : steps)
                if ((s.kind == Write::Kind::Merge || s.kind == Write::Kind::Update) &&
                    !read.contains(s.path.full())) {
                    read.append(s.path.full());
                    first.append(documentStatement(s.path));
                }
            open = true;
            const std::vector<Result> r = conn_.run(first);
            const qint64 time = qFromBigEndian<qint64>(PQgetvalue(r[2].get(), 0, 0));

            // The documents as the batch leaves them, in the order first written.
            QHash<QString, std::optional<Map>> state;
            for (qsizetype i = 0; i < read.size(); ++i) {
                const PGresult* doc = r[size_t(i) + 3].get();
                state.insert(read[i], PQntuples(doc) > 0 ? std::optional<Map>(decodeData(
                                                               doc, 0, 0, read[i], conn_.describe()))
                                                         : std::nullopt);
            }
            QList<DocPath> order;
            QSet<QString> ordered, collections;
            bool stamped = false;
            for (const Step& s : steps) {
                const QString full = s.path.full();
                if (!ordered.contains(full)) {
                    ordered.insert(full);
                    order.append(s.path);
                }
                state[full] = applyWrite(s.kind, state.value(full), s.data, full);
                collections.insert(s.path.collection);
                stamped = stamped || hasServerTimestamp(Value(s.data));
            }
            auto stores = [&](std::optional<Timestamp> t) {
                QList<Statement> out;
                for (const DocPath& p : order) {
                    const std::optional<Map>& doc = state[p.full()];
                    if (doc)
                        putStatements(out, p, resolveMap(*doc, t), time);
                    else
                        eraseStatements(out, p);
                }
                return out;
            };
            if (stamped && affectsAny(steps)) {
                // This client's watches see the writes first with their server times null.
                conn_.run(QList<Statement>{"SAVEPOINT pending"} + stores(std::nullopt));
                pendingShown = true;
                refresh(steps);
                conn_.run({"ROLLBACK TO SAVEPOINT pending"});
            }
            QList<Statement> last = stores(Timestamp{time});
            last.append(Statement("SELECT pg_notify('velkaro_changes', $1)")
                            .text(changePayload(collections)));
            last.append("COMMIT");
            conn_.run(last);
            open = false;
        } catch (const Error& e) {
            if (open && conn_.up()) {
                try {
                    conn_.run({"ROLLBACK"});
                } catch (const Error&) {
                    // The connection is closed by then; the server rolls back.
                }
            }
            if (!conn_.up())
                down();
            else if (pendingShown)
                refresh(steps);
            return e;
        }
        refresh(steps);
        return std::nullopt;
    }

    void addListener(quint64 id, Listener l) {
        auto [it, inserted] = listeners_.emplace(id, std::move(l));
        if (!inserted) return;
        try {
            ensureUp();  // reads every watch, this one too, when it connects
        } catch (const Error&) {
            return;  // told by down()
        }
        if (!it->second.hasLast) run(it->second);
    }
    void removeListener(quint64 id) { listeners_.erase(id); }

    // After a task: a lost connection tells the watches; notifications re-read theirs.
    void afterTask() {
        if (!conn_.up()) {
            if (!listeners_.empty() && !failure_) {
                failure_ = Error(Error::Code::Unavailable,
                                 QStringLiteral("%1: the connection was lost").arg(conn_.describe()));
                nextAttempt_ = std::chrono::steady_clock::now();
            }
            down();
            return;
        }
        handleNotifications();
    }

private:
    void wake() {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (!queue_.empty()) {
                    task = std::move(queue_.front());
                    queue_.pop_front();
                } else if (stopping_) {
                    break;
                }
            }
            if (task) {
                task();
                task = nullptr;
                afterTask();
                continue;
            }
            idle();
        }
        conn_.close();
    }

    // Waits for a task, a notification, or the time of the next attempt to reconnect.
    void idle() {
        int timeout = -1;
        if (!conn_.up() && !listeners_.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                nextAttempt_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                try {
                    ensureUp();
                } catch (const Error&) {
                }
                return;
            }
            timeout = int(left.count());
        }
        pollfd fds[2] = {{wake_, POLLIN, 0}, {conn_.socket(), POLLIN, 0}};
        const int n = ::poll(fds, conn_.up() ? 2 : 1, timeout);
        if (n <= 0) return;
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
        }
        if (conn_.up() && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            try {
                conn_.consume();
            } catch (const Error& e) {
                failure_ = e;
                nextAttempt_ = std::chrono::steady_clock::now();
            }
            afterTask();
        }
    }

    // The connection is down: each watch is handed Unavailable once, and its next read is
    // delivered whatever it holds.
    void down() {
        const Error e = failure_ ? *failure_
                                 : Error(Error::Code::Unavailable,
                                         QStringLiteral("%1: the connection was lost")
                                             .arg(conn_.describe()));
        for (auto& [id, l] : listeners_) {
            l.hasLast = false;
            if (l.toldDown) continue;
            l.toldDown = true;
            l.lastError.clear();
            deliverError(l, e);
        }
    }

    // Re-reads the watches of the collections that other clients' commits changed, until no
    // notification is left: those that arrive while the watches are read are taken from the
    // socket then, and would not wake the wait for it.
    void handleNotifications() {
        for (QList<Notification> notes = conn_.takeNotifications(); !notes.isEmpty();
             notes = conn_.takeNotifications()) {
            QSet<QString> changed;
            bool all = false;
            const int self = conn_.backendPid();
            for (const Notification& n : notes) {
                if (n.backendPid == self) continue;  // refreshed at the write
                if (n.payload == "*") all = true;
                for (const QByteArray& hex : n.payload.split(','))
                    changed.insert(QString::fromUtf8(QByteArray::fromHex(hex)));
            }
            for (auto& [id, l] : listeners_) {
                if (!conn_.up()) return;
                const QString& c = l.isQuery ? l.query.collection : l.doc.collection;
                if (all || changed.contains(c)) run(l);
            }
        }
    }

    static bool affects(const Listener& l, const DocPath& p) {
        return l.isQuery ? l.query.collection == p.collection
                         : (l.doc.collection == p.collection && l.doc.id == p.id);
    }
    bool affectsAny(const QList<Step>& steps) const {
        for (const auto& [id, l] : listeners_)
            for (const Step& s : steps)
                if (affects(l, s.path)) return true;
        return false;
    }
    void refresh(const QList<Step>& steps) {
        for (auto& [id, l] : listeners_) {
            bool hit = false;
            for (const Step& s : steps) hit = hit || affects(l, s.path);
            if (hit) run(l);
        }
    }

    void deliverError(const Listener& l, const Error& e) {
        auto send = [e](const auto& weak) {
            return [weak, e] {
                if (auto sink = weak.lock(); sink && sink->active && sink->onError)
                    sink->onError(e);
            };
        };
        if (l.isQuery)
            deliver(send(l.querySink));
        else
            deliver(send(l.docSink));
    }

    // Reads the watch's result and delivers it when it differs from the last delivery.
    void run(Listener& l) {
        if (!conn_.up()) return;
        try {
            if (l.isQuery) {
                RowBatch rows = queryRows(l.query);
                bool same = false;
                QuerySnapshot snap = next(l, rows, &same);
                if (same) return;
                l.lastQuery = snap;
                l.lastRows = std::move(rows);
                deliverValue(l.querySink, std::move(snap));
            } else {
                DocumentSnapshot snap = get(l.doc);
                if (l.hasLast && identical(snap, l.lastDoc)) return;
                l.lastDoc = snap;
                deliverValue(l.docSink, std::move(snap));
            }
            l.hasLast = true;
            l.toldDown = false;
            l.lastError.clear();
        } catch (const Error& e) {
            if (!conn_.up()) {
                failure_ = e;
                nextAttempt_ = std::chrono::steady_clock::now();
                down();
                return;
            }
            l.hasLast = false;
            if (l.lastError == e.message()) return;
            l.lastError = e.message();
            deliverError(l, e);
        }
    }

    template <typename T>
    void deliverValue(const std::weak_ptr<Sink<T>>& weak, T value) {
        deliver([weak, value = std::move(value)] {
            if (auto sink = weak.lock(); sink && sink->active && sink->onValue)
                sink->onValue(value);
        });
    }

    // The next result of a query watch from the rows just read: rows whose id and stored bytes
    // are those of a row of the last result reuse its document, so that a change of one
    // document in a long result decodes that one alone.
    QuerySnapshot next(const Listener& l, const RowBatch& rows, bool* same) {
        const RowBatch& prev = l.lastRows;
        auto id = [](const RowBatch& b, qsizetype i) {
            return QByteArrayView(b.buf.constData() + b.rows[i].id, b.rows[i].idSize);
        };
        auto data = [](const RowBatch& b, qsizetype i) {
            return QByteArrayView(b.buf.constData() + b.rows[i].data, b.rows[i].dataSize);
        };
        QHash<QByteArrayView, qsizetype> before;
        if (l.hasLast)
            for (qsizetype k = 0; k < prev.size(); ++k) before.insert(id(prev, k), k);
        *same = l.hasLast && rows.size() == prev.size();
        QList<DocumentSnapshot> docs(rows.size());
        RowBatch changed;
        QList<qsizetype> changedAt;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const qsizetype j = before.value(id(rows, i), -1);
            if (j != i) *same = false;
            if (j >= 0 && data(prev, j) == data(rows, i)) {
                docs[i] = l.lastQuery.docs[j];
            } else {
                *same = false;
                appendServerRow(changed, id(rows, i), data(rows, i));
                changedAt.append(i);
            }
        }
        if (!changed.rows.isEmpty()) {
            QList<DocumentSnapshot> built =
                buildDocuments(l.query.collection, changed, conn_.describe(), true);
            for (qsizetype k = 0; k < built.size(); ++k) docs[changedAt[k]] = std::move(built[k]);
        }
        return QuerySnapshot{std::move(docs)};
    }

    QObject* context_;
    Connection conn_;
    int wake_;
    int partRows_ = 1024;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    // Worker thread only.
    std::map<quint64, Listener> listeners_;
    std::optional<Error> failure_;  // the last failure to connect, or the loss of the connection
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::thread thread_;  // last: it starts once the members above exist
};

struct ServerClient::Impl {
    std::unique_ptr<QObject> context = std::make_unique<DeliveryTarget>();
    std::shared_ptr<Worker> worker;
    quint64 nextListenerId = 0;

    void postError(const ErrorCallback& onError, const Error& e) {
        docstore::detail::postError(context.get(), onError, e);
    }

    // One read in parts: the rows are read on the worker, each part built (and made a T by
    // `make`) on a pool thread while the next rows are read, and the parts handed over in order.
    template <typename T>
    void readInParts(const Query& query, std::function<T(int, QList<DocumentSnapshot>)> make,
                     Callback<T> onPart, DoneCallback onDone, ErrorCallback onError) {
        try {
            validateQuery(query);
        } catch (const Error& e) {
            postError(onError, e);
            return;
        }
        // Owned by the task, then by the final delivery: destroyed on the caller's thread. The
        // part deliveries, which all come before the final one, reach it by pointer.
        auto read = std::make_shared<PartsRead<T>>();
        read->onPart = std::move(onPart);
        read->onDone = std::move(onDone);
        read->onError = std::move(onError);
        Worker* w = worker.get();
        w->post([w, query, make = std::move(make), read = std::move(read)]() mutable {
            using Built = std::variant<T, Error>;
            PartsRead<T>* target = read.get();
            std::deque<QFuture<Built>> building;
            std::optional<Error> failed;
            // Hands over the oldest part once it is built; a failed part ends the read there.
            auto handOver = [&] {
                Built b = building.front().result();
                building.pop_front();
                if (failed) return;
                if (Error* e = std::get_if<Error>(&b)) {
                    failed = *e;
                    return;
                }
                w->deliver([target, part = std::move(std::get<T>(b))]() mutable {
                    target->arrive(std::move(part));
                });
            };
            const QString server = w->connection().describe();
            int parts = 0;
            try {
                w->ensureUp();
                w->queryInBatches(query, w->partRows(), [&](RowBatch batch) {
                    if (w->stopping()) {
                        failed = Error(Error::Code::Unavailable,
                                       QStringLiteral("the store was closed during the read"));
                        return false;
                    }
                    const int index = parts++;
                    building.push_back(QtConcurrent::run(
                        [index, collection = query.collection, server, &make,
                         batch = std::move(batch)]() -> Built {
                            try {
                                return make(index, buildDocuments(collection, batch, server, false));
                            } catch (const Error& e) {
                                return e;
                            }
                        }));
                    // Parts go over as soon as they are built, in order; at most four wait.
                    while (building.size() > 4 ||
                           (!building.empty() && building.front().isFinished()))
                        handOver();
                    return !failed;
                });
            } catch (const Error& e) {
                if (!failed) failed = e;
            }
            while (!building.empty()) handOver();
            w->deliver([read = std::move(read), failed = std::move(failed)] {
                if (failed)
                    read->arrive(*failed);
                else
                    read->arrive(typename PartsRead<T>::End{});
            });
        });
    }
};

ServerClient::ServerClient(ServerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->worker = std::make_shared<Worker>(impl_->context.get(), std::move(options));
}

ServerClient::~ServerClient() {
    impl_->worker.reset();
}

void ServerClient::get(const QString& documentPath, Callback<DocumentSnapshot> onResult,
                       ErrorCallback onError) {
    DocPath p;
    try {
        p = parseDocumentPath(documentPath);
    } catch (const Error& e) {
        impl_->postError(onError, e);
        return;
    }
    Worker* w = impl_->worker.get();
    w->read<DocumentSnapshot>([w, p] { return w->get(p); }, std::move(onResult),
                              std::move(onError));
}

void ServerClient::getQuery(const Query& query, Callback<QuerySnapshot> onResult,
                            ErrorCallback onError) {
    try {
        validateQuery(query);
    } catch (const Error& e) {
        impl_->postError(onError, e);
        return;
    }
    Worker* w = impl_->worker.get();
    w->read<QuerySnapshot>(
        [w, query] {
            return QuerySnapshot{buildDocuments(query.collection, w->queryRows(query),
                                                w->connection().describe(), true)};
        },
        std::move(onResult), std::move(onError));
}

void ServerClient::getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                                   DoneCallback onDone, ErrorCallback onError) {
    impl_->readInParts<QList<DocumentSnapshot>>(
        query, [](int, QList<DocumentSnapshot> docs) { return docs; }, std::move(onPart),
        std::move(onDone), std::move(onError));
}

void ServerClient::getQueryInEncodedParts(const Query& query, PartEncoder encode,
                                          Callback<QByteArray> onPart, DoneCallback onDone,
                                          ErrorCallback onError) {
    impl_->readInParts<QByteArray>(query, std::move(encode), std::move(onPart), std::move(onDone),
                                   std::move(onError));
}

void ServerClient::add(const QString& collectionPath, const Map& data, Callback<QString> onResult,
                       ErrorCallback onError) {
    addOn(impl_->context.get(), impl_->worker.get(), collectionPath, data, std::move(onResult),
          std::move(onError));
}

void ServerClient::set(const QString& documentPath, const Map& data, bool merge,
                       DoneCallback onDone, ErrorCallback onError) {
    commit({Write{merge ? Write::Kind::Merge : Write::Kind::Set, documentPath, data}},
           std::move(onDone), std::move(onError));
}

void ServerClient::update(const QString& documentPath, const Map& data, DoneCallback onDone,
                          ErrorCallback onError) {
    commit({Write{Write::Kind::Update, documentPath, data}}, std::move(onDone), std::move(onError));
}

void ServerClient::remove(const QString& documentPath, DoneCallback onDone,
                          ErrorCallback onError) {
    commit({Write{Write::Kind::Remove, documentPath, {}}}, std::move(onDone), std::move(onError));
}

void ServerClient::commit(const QList<Write>& writes, DoneCallback onDone, ErrorCallback onError) {
    commitOn(impl_->context.get(), impl_->worker.get(), writes, std::move(onDone),
             std::move(onError));
}

Subscription ServerClient::watchDocument(const QString& documentPath,
                                         Callback<DocumentSnapshot> onValue,
                                         ErrorCallback onError) {
    return startWatch<Listener>(impl_->context.get(), impl_->worker, ++impl_->nextListenerId,
                                documentPath, std::move(onValue), std::move(onError));
}

Subscription ServerClient::watchQuery(const Query& query, Callback<QuerySnapshot> onValue,
                                      ErrorCallback onError) {
    return startWatch<Listener>(impl_->context.get(), impl_->worker, ++impl_->nextListenerId,
                                query, std::move(onValue), std::move(onError));
}

}  // namespace pgstore
