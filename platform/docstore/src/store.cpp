#include "docstore/store.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "backend.h"
#include "change_signal.h"
#include "codec.h"
#include "engine.h"

namespace docstore {

using namespace detail;

namespace {

constexpr qint64 kChangeLogKeepMicros = 10LL * 60 * 1000 * 1000;

// The worker's end of a watch. It holds its sink weakly: the sink, and with it the caller's
// callbacks, belongs to the Subscription and is only ever destroyed on the caller's thread.
struct Listener : Watched {
    bool hasLast = false;
    DocumentSnapshot lastDoc;
    QuerySnapshot lastQuery;
    RowBatch lastRows;  // the stored rows of lastQuery
    QString lastError;
};

// A query listener's next result from the rows just read. A row whose id and stored bytes
// are those of a row of the last result reuses that row's document: only rows written since
// are decoded, so a change of one document in a long result costs the reading of the rows,
// not the building of every document. `*same` tells whether the result is the last one.
QuerySnapshot nextResult(const Listener& l, const RowBatch& rows, const QString& storePath,
                         bool* same) {
    const RowBatch& prev = l.lastRows;
    auto idOf = [](const RowBatch& b, qsizetype i) { return b.idOf(i); };
    // A row counts as the same with its checksum and its index row's agreement unchanged.
    auto sameRow = [](const RowBatch& a, qsizetype i, const RowBatch& b, qsizetype j) {
        return a.dataOf(i) == b.dataOf(j) && a.rows[i].checksum == b.rows[j].checksum &&
               a.rows[i].indexAgrees == b.rows[j].indexAgrees;
    };
    QHash<QByteArrayView, qsizetype> prevAt;  // built when a row is not where it was
    QList<DocumentSnapshot> docs(rows.size());
    RowBatch changed = rows.emptyLikeThis();
    QList<std::pair<qsizetype, qsizetype>> changedAt;  // (position, position before or -1)
    *same = l.hasLast && rows.size() == prev.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        qsizetype j = -1;
        if (l.hasLast) {
            if (i < prev.size() && idOf(prev, i) == idOf(rows, i)) {
                j = i;
            } else {
                *same = false;
                if (prevAt.isEmpty())
                    for (qsizetype k = 0; k < prev.size(); ++k) prevAt.insert(idOf(prev, k), k);
                j = prevAt.value(idOf(rows, i), -1);
            }
        }
        if (j >= 0 && sameRow(prev, j, rows, i)) {
            docs[i] = l.lastQuery.docs[j];
        } else {
            changed.appendRow(rows, i);
            changedAt.append({i, j});
        }
    }
    if (!changed.rows.isEmpty()) {
        QList<DocumentSnapshot> built =
            buildDocuments(l.query.collection, changed, storePath, true);
        for (qsizetype k = 0; k < built.size(); ++k) {
            const auto [i, j] = changedAt[k];
            // Stored anew with the same values is no change.
            if (*same && !(j == i && identical(built[k], l.lastQuery.docs[j]))) *same = false;
            docs[i] = std::move(built[k]);
        }
    }
    return QuerySnapshot{std::move(docs)};
}

using WriteKind = Write::Kind;


}  // namespace

// Owns the thread on which all SQLite work runs.
class Worker {
public:
    Worker(QObject* context, StoreOptions options)
        : context_(context), options_(std::move(options)) {
        if (options_.pollIntervalMs <= 0) options_.pollIntervalMs = 100;
        if (options_.safetyPollIntervalMs <= 0) options_.safetyPollIntervalMs = 2000;
        if (options_.queryPartRows <= 0) options_.queryPartRows = 1024;
    }
    ~Worker() { stop(); }

    // Opens the file on the new thread; throws what the open threw.
    void start(const QString& path) {
        std::promise<void> opened;
        std::future<void> result = opened.get_future();
        // The thread owns the promise: this function may return while set_value() is still
        // running on the worker.
        thread_ = std::thread([this, path, opened = std::move(opened)]() mutable {
            try {
                engine_ = Engine::open(path, options_);
                lastSeq_ = engine_->lastChangeSeq();
                dataVersion_ = engine_->dataVersion();
                checkedWholeAtOpen_ = engine_->checkedWholeAtOpen();
            } catch (...) {
                engine_.reset();
                opened.set_exception(std::current_exception());
                return;
            }
            opened.set_value();
            {
                // Other connections' words of their commits wake the loop; the signal ends
                // before the loop's state does.
                signal_ = std::make_unique<ChangeSignal>(path);
                signal_->watch([this] {
                    {
                        std::lock_guard lock(mutex_);
                        told_ = true;
                    }
                    cv_.notify_one();
                });
                loop();
                signal_.reset();
            }
            engine_.reset();
        });
        try {
            result.get();
        } catch (...) {
            thread_.join();
            throw;
        }
    }

    // Runs the queued tasks, then ends the thread.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        cv_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queue_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

    // Worker thread: hand a function to the Store's thread.
    void deliver(std::function<void()> fn) {
        QCoreApplication::postEvent(context_, new Delivery(std::move(fn)));
    }

    // Damage met by an operation is also told to `onDamage` (from any thread); set before
    // start().
    void setDamageReport(std::function<void(const Error&)> onDamage) {
        onDamage_ = std::move(onDamage);
    }
    void noteFailure(const Error& e) const {
        if (e.code() == Error::Code::Corrupt && onDamage_) onDamage_(e);
    }

    // Runs `op` on the engine and reports its value or its Error.
    template <typename T, typename Op>
    void read(Op op, Callback<T> onResult, ErrorCallback onError) {
        post([this, op = std::move(op), onResult = std::move(onResult),
              onError = std::move(onError)]() mutable {
            std::optional<T> value;
            std::optional<Error> error;
            try {
                value = op(*engine_);
            } catch (const Error& e) {
                error = e;
                noteFailure(e);
            }
            complete(*this, onResult, onError, std::move(value), std::move(error));
        });
    }

    Engine& engine() { return *engine_; }
    bool checkedWholeAtOpen() const { return checkedWholeAtOpen_; }
    const StoreOptions& options() const { return options_; }
    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void addListener(quint64 id, Listener l) {
        auto [it, inserted] = listeners_.emplace(id, std::move(l));
        if (inserted) run(it->second);
    }
    void removeListener(quint64 id) { listeners_.erase(id); }

    // The writes in order in one transaction; std::nullopt on success. The affected watches
    // are read once, after the commit.
    std::optional<Error> write(const QList<Step>& steps) {
        bool pendingShown = false;
        try {
            engine_->begin();
            const qint64 now = nowMicros();
            bool stamped = false;
            for (const Step& s : steps) stamped = stamped || hasServerTimestamp(Value(s.data));
            if (stamped && hasListenersFor(steps)) {
                // Show this Store's listeners the writes with their server times still null.
                engine_->savepoint();
                apply(steps, std::nullopt, now);
                pendingShown = true;
                refresh(steps);
                engine_->rollbackToSavepoint();
            }
            apply(steps, Timestamp{now}, now);
            for (const Step& s : steps) engine_->logChange(s.path, now);
            writes_ += steps.size();
            if (writes_ >= 256) {
                writes_ = 0;
                engine_->pruneChanges(now - kChangeLogKeepMicros);
            }
            engine_->commit();
        } catch (const Error& e) {
            engine_->rollback();
            if (pendingShown) refresh(steps);
            noteFailure(e);
            return e;
        }
        if (signal_) signal_->notify();
        refresh(steps);
        return std::nullopt;
    }

private:
    // How long the loop sleeps when nothing comes: while other connections' words reach it,
    // only the safety poll for writers that give none; else the poll that finds every commit.
    std::chrono::milliseconds pollInterval() const {
        return std::chrono::milliseconds(signal_ && signal_->watching()
                                             ? options_.safetyPollIntervalMs
                                             : options_.pollIntervalMs);
    }

    void loop() {
        using Clock = std::chrono::steady_clock;
        auto nextPoll = Clock::now() + pollInterval();
        for (;;) {
            std::function<void()> task;
            bool told = false;
            {
                std::unique_lock lock(mutex_);
                cv_.wait_until(lock, nextPoll,
                               [this] { return stopping_ || told_ || !queue_.empty(); });
                told = std::exchange(told_, false);
                if (!queue_.empty()) {
                    task = std::move(queue_.front());
                    queue_.pop_front();
                } else if (stopping_) {
                    return;
                }
            }
            if (task) task();
            if (told || Clock::now() >= nextPoll) {
                poll();
                nextPoll = Clock::now() + pollInterval();
            }
        }
    }

    // Re-runs the watches that commits of other connections may have changed.
    void poll() {
        try {
            // Unchanged unless another connection committed: the check costs no read of a
            // table, so a word about nothing, or a poll while nothing happens, is cheap.
            const qint64 version = engine_->dataVersion();
            if (version == dataVersion_) return;
            if (engine_->lastChangeSeq() == lastSeq_) {
                dataVersion_ = version;
                return;
            }
            const QList<Change> changes = engine_->changesSince(lastSeq_);
            dataVersion_ = version;
            if (changes.isEmpty()) return;
            // A gap means pruned entries: re-run everything.
            const bool gap = changes.first().seq != lastSeq_ + 1;
            lastSeq_ = changes.last().seq;
            QSet<QString> docs, collections;
            for (const Change& c : changes) {
                collections.insert(c.collection);
                docs.insert(c.collection + QLatin1Char('/') + c.id);
            }
            for (auto& [id, l] : listeners_) {
                if (gap || (l.isQuery ? collections.contains(l.query.collection)
                                      : docs.contains(l.doc.full())))
                    run(l);
            }
        } catch (const Error&) {
            // Tried again at the next poll.
        }
    }

    bool affects(const Listener& l, const DocPath& path) const {
        return l.isQuery ? l.query.collection == path.collection
                         : (l.doc.collection == path.collection && l.doc.id == path.id);
    }

    bool affects(const Listener& l, const QList<Step>& steps) const {
        for (const Step& s : steps)
            if (affects(l, s.path)) return true;
        return false;
    }

    bool hasListenersFor(const QList<Step>& steps) const {
        for (const auto& [id, l] : listeners_)
            if (affects(l, steps)) return true;
        return false;
    }

    // Each affected watch once, however many of the writes reach it.
    void refresh(const QList<Step>& steps) {
        for (auto& [id, l] : listeners_)
            if (affects(l, steps)) run(l);
    }

    // Applies the writes inside the open transaction, each on what the ones before left, with
    // server timestamps as `time` (null while pending). Throws NotFound for an update of a
    // missing document.
    void apply(const QList<Step>& steps, std::optional<Timestamp> time, qint64 now) {
        for (const Step& s : steps) {
            std::optional<Map> old;
            if (s.kind == WriteKind::Merge || s.kind == WriteKind::Update)
                old = engine_->read(s.path);
            if (std::optional<Map> next = applyWrite(s.kind, old, s.data, s.path.full()))
                engine_->put(s.path, resolveMap(*next, time), now);
            else
                engine_->erase(s.path);
        }
    }

    // Reads the watch's result and delivers it when it differs from the last delivery.
    void run(Listener& l) {
        try {
            if (l.isQuery) {
                const RowBatch rows = engine_->queryRows(l.query);
                bool same = false;
                QuerySnapshot snap = nextResult(l, rows, engine_->path(), &same);
                if (same) return;
                l.lastQuery = snap;
                l.lastRows = std::move(rows);
                l.hasLast = true;
                l.lastError.clear();
                deliver([weak = l.querySink, snap = std::move(snap)] {
                    if (auto sink = weak.lock(); sink && sink->active && sink->onValue)
                        sink->onValue(snap);
                });
            } else {
                DocumentSnapshot snap = engine_->get(l.doc);
                if (l.hasLast && identical(snap, l.lastDoc)) return;
                l.lastDoc = snap;
                l.hasLast = true;
                l.lastError.clear();
                deliver([weak = l.docSink, snap = std::move(snap)] {
                    if (auto sink = weak.lock(); sink && sink->active && sink->onValue)
                        sink->onValue(snap);
                });
            }
        } catch (const Error& e) {
            l.hasLast = false;
            noteFailure(e);
            if (l.lastError == e.message()) return;
            l.lastError = e.message();
            auto onError = [e](const auto& weak) {
                return [weak, e] {
                    if (auto sink = weak.lock(); sink && sink->active && sink->onError)
                        sink->onError(e);
                };
            };
            if (l.isQuery)
                deliver(onError(l.querySink));
            else
                deliver(onError(l.docSink));
        }
    }

    QObject* context_;
    StoreOptions options_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    bool told_ = false;  // a word of another connection's commit came

    // Written before start() returns, read-only after.
    bool checkedWholeAtOpen_ = false;
    // Worker thread only.
    std::unique_ptr<Engine> engine_;
    std::map<quint64, Listener> listeners_;
    std::unique_ptr<ChangeSignal> signal_;
    std::function<void(const Error&)> onDamage_;
    qint64 lastSeq_ = 0;
    qint64 dataVersion_ = -1;
    quint64 writes_ = 0;
};

// The check of every page of a large file, on a thread of its own once the store is open. It
// reads through its own read-only connection, so the store serves meanwhile; closing the store
// interrupts it.
class WholeFileCheck {
public:
    WholeFileCheck(QString path, QByteArray vfs, int delayMs, std::function<void(Error)> onDamage)
        : thread_([this, path = std::move(path), vfs = std::move(vfs), delayMs,
                   onDamage = std::move(onDamage)] {
              {
                  std::unique_lock lock(mutex_);
                  if (cv_.wait_for(lock, std::chrono::milliseconds(delayMs),
                                   [this] { return stopping_; }))
                      return;
              }
              std::optional<Error> damage = checkWholeFile(path, vfs, [this](sqlite3* db) {
                  std::lock_guard lock(mutex_);
                  running_ = db;
                  if (db && stopping_) sqlite3_interrupt(db);
              });
              if (damage) onDamage(std::move(*damage));
          }) {}
    ~WholeFileCheck() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (running_) sqlite3_interrupt(running_);
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    sqlite3* running_ = nullptr;
    std::thread thread_;  // last: it starts once the members above exist
};

struct Store::Impl {
    QString path;
    std::unique_ptr<QObject> context = std::make_unique<DeliveryTarget>();
    std::shared_ptr<Worker> worker;
    std::unique_ptr<WholeFileCheck> check;
    std::optional<Error> damage;
    ErrorCallback onDamage;
    quint64 nextListenerId = 0;

    void damageFound(Error e) {
        if (damage) return;
        damage = std::move(e);
        qCritical("%s", qPrintable(damage->message()));
        if (onDamage) onDamage(*damage);
    }

    void postError(const ErrorCallback& onError, const Error& e) {
        detail::postError(context.get(), onError, e);
    }
};

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() {
    impl_->check.reset();
    impl_->worker->stop();
    impl_->worker.reset();
}

std::unique_ptr<Store> Store::open(const QString& path, const StoreOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->worker = std::make_shared<Worker>(impl->context.get(), options);
    {
        Impl* target = impl.get();
        QObject* context = impl->context.get();
        impl->worker->setDamageReport([target, context](const Error& e) {
            QCoreApplication::postEvent(context,
                                        new Delivery([target, e] { target->damageFound(e); }));
        });
    }
    impl->worker->start(path);
    if (options.backgroundCheckDelayMs >= 0 && !impl->worker->checkedWholeAtOpen()) {
        Impl* target = impl.get();
        QObject* context = impl->context.get();
        impl->check = std::make_unique<WholeFileCheck>(
            path, options.vfsName.toUtf8(), options.backgroundCheckDelayMs,
            [target, context](Error e) {
                QCoreApplication::postEvent(context,
                                            new Delivery([target, e] { target->damageFound(e); }));
            });
    }
    return std::unique_ptr<Store>(new Store(std::move(impl)));
}

const QString& Store::path() const {
    return impl_->path;
}

void Store::setDamageHandler(ErrorCallback onDamage) {
    impl_->onDamage = std::move(onDamage);
    if (impl_->damage) impl_->postError(impl_->onDamage, *impl_->damage);
}

std::optional<Error> Store::damage() const {
    return impl_->damage;
}

void Store::get(const QString& documentPath, Callback<DocumentSnapshot> onResult,
                ErrorCallback onError) {
    DocPath p;
    try {
        p = parseDocumentPath(documentPath);
    } catch (const Error& e) {
        impl_->postError(onError, e);
        return;
    }
    Worker* w = impl_->worker.get();
    w->read([p](Engine& e) { return e.get(p); }, std::move(onResult), std::move(onError));
}

void Store::getQuery(const Query& query, Callback<QuerySnapshot> onResult, ErrorCallback onError) {
    try {
        validateQuery(query);
    } catch (const Error& e) {
        impl_->postError(onError, e);
        return;
    }
    Worker* w = impl_->worker.get();
    w->read([query](Engine& e) { return e.query(query); }, std::move(onResult), std::move(onError));
}

namespace {

// Hands the parts of one read to its callbacks in order, on the Store's thread. Parts are
// built on pool threads and arrive in any order; the end arrives after every part. A part
// that could not be built fails the read at its place, after the parts before it.
template <typename T>
class PartSequence : public std::enable_shared_from_this<PartSequence<T>> {
public:
    PartSequence(QObject* target, Callback<T> onPart, DoneCallback onDone, ErrorCallback onError)
        : target_(target),
          onPart_(std::move(onPart)),
          onDone_(std::move(onDone)),
          onError_(std::move(onError)) {}

    void part(int index, T value) {
        if (finished_) return;
        waiting_.emplace(index, Item{std::move(value), std::nullopt});
        pump();
    }
    void failedPart(int index, const Error& e) {
        if (finished_) return;
        waiting_.emplace(index, Item{{}, e});
        pump();
    }
    // `parts` were read; `error` when the reading itself failed after them.
    void end(int parts, std::optional<Error> error) {
        end_ = End{parts, std::move(error)};
        pump();
    }

private:
    struct Item {
        T value;
        std::optional<Error> error;
    };
    struct End {
        int parts;
        std::optional<Error> error;
    };

    // Delivers what is next in order. A callback may run an event loop in which more parts,
    // or the end, arrive: they wait for this loop, so callbacks never nest. `self` keeps the
    // sequence alive when the final delivery, its last owner, ran in such a loop; and once
    // the Store is gone (destroyed by a callback) nothing more is delivered.
    void pump() {
        if (delivering_ || finished_) return;
        const std::shared_ptr<PartSequence> self = this->shared_from_this();
        delivering_ = true;
        // Callbacks must not throw; if one does, the sequence is not left stuck as delivering.
        const auto done = qScopeGuard([this] { delivering_ = false; });
        while (!finished_) {
            if (!target_) {
                finished_ = true;
                break;
            }
            const auto it = waiting_.find(next_);
            if (it != waiting_.end()) {
                Item item = std::move(it->second);
                waiting_.erase(it);
                ++next_;
                if (item.error) {
                    finish(item.error);
                    break;
                }
                if (onPart_) onPart_(std::move(item.value));
                continue;
            }
            if (!end_) break;  // the next part is on its way
            if (next_ < end_->parts) {
                finish(Error(Error::Code::Internal, QStringLiteral("a part of a read was lost")));
            } else {
                finish(end_->error);
            }
        }
    }
    void finish(const std::optional<Error>& error) {
        finished_ = true;
        waiting_.clear();
        if (error) {
            if (onError_) onError_(*error);
        } else if (onDone_) {
            onDone_();
        }
    }

    QPointer<QObject> target_;
    Callback<T> onPart_;
    DoneCallback onDone_;
    ErrorCallback onError_;
    std::map<int, Item> waiting_;
    std::optional<End> end_;
    int next_ = 0;
    bool delivering_ = false;
    bool finished_ = false;
};

}  // namespace

// One read in parts, each part built, then made a T by `make`, on a pool thread.
template <typename T>
void Store::readInParts(const Query& query,
                        std::function<T(int part, QList<DocumentSnapshot> docs)> make,
                        Callback<T> onPart, DoneCallback onDone, ErrorCallback onError) {
    try {
        validateQuery(query);
    } catch (const Error& e) {
        impl_->postError(onError, e);
        return;
    }
    // The sequence, and the callbacks in it, is owned by the task and then by the final
    // delivery, so it is destroyed on this thread; the part deliveries, which all run before
    // the final one, reach it by pointer.
    auto seq = std::make_shared<PartSequence<T>>(impl_->context.get(), std::move(onPart),
                                                 std::move(onDone), std::move(onError));
    Worker* w = impl_->worker.get();
    w->post([w, query, make = std::move(make), seq = std::move(seq)]() mutable {
        PartSequence<T>* target = seq.get();
        const QString storePath = w->engine().path();
        QList<QFuture<void>> building;
        int parts = 0;
        std::optional<Error> error;
        try {
            w->engine().queryInBatches(query, w->options().queryPartRows, [&](RowBatch batch) {
                // A Store being destroyed reads no further: nobody will see the rest.
                if (w->stopping()) {
                    error = Error(Error::Code::Unavailable,
                                  QStringLiteral("the store was closed during the read"));
                    return false;
                }
                const int index = parts++;
                building.append(QtConcurrent::run([w, target, index, collection = query.collection,
                                                   storePath, &make, batch = std::move(batch)] {
                    std::optional<Error> failed;
                    try {
                        T value =
                            make(index, buildDocuments(collection, batch, storePath, false));
                        w->deliver([target, index, value = std::move(value)]() mutable {
                            target->part(index, std::move(value));
                        });
                        return;
                    } catch (const Error& e) {
                        failed = e;
                        w->noteFailure(e);
                    } catch (const std::exception& e) {
                        failed = Error(Error::Code::Internal,
                                       QStringLiteral("a part of a read could not be built: %1")
                                           .arg(QString::fromLocal8Bit(e.what())));
                    } catch (...) {
                        failed = Error(Error::Code::Internal,
                                       QStringLiteral("a part of a read could not be built"));
                    }
                    w->deliver([target, index, e = *failed] { target->failedPart(index, e); });
                }));
                return true;
            });
        } catch (const Error& e) {
            error = e;
            w->noteFailure(e);
        }
        for (QFuture<void>& f : building) {
            try {
                f.waitForFinished();
            } catch (...) {
                // Every task reports its own failure; this one is known to have ended.
            }
        }
        w->deliver(
            [seq = std::move(seq), parts, error = std::move(error)] { seq->end(parts, error); });
    });
}

void Store::getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                            DoneCallback onDone, ErrorCallback onError) {
    readInParts<QList<DocumentSnapshot>>(
        query, [](int, QList<DocumentSnapshot> docs) { return docs; }, std::move(onPart),
        std::move(onDone), std::move(onError));
}

void Store::getQueryInEncodedParts(const Query& query, Client::PartEncoder encode,
                                   Callback<QByteArray> onPart, DoneCallback onDone,
                                   ErrorCallback onError) {
    readInParts<QByteArray>(query, std::move(encode), std::move(onPart), std::move(onDone),
                            std::move(onError));
}

void Store::add(const QString& collectionPath, const Map& data, Callback<QString> onResult,
                ErrorCallback onError) {
    addOn(impl_->context.get(), impl_->worker.get(), collectionPath, data, std::move(onResult),
          std::move(onError));
}

void Store::set(const QString& documentPath, const Map& data, bool merge, DoneCallback onDone,
                ErrorCallback onError) {
    commit({Write{merge ? Write::Kind::Merge : Write::Kind::Set, documentPath, data}},
           std::move(onDone), std::move(onError));
}

void Store::update(const QString& documentPath, const Map& data, DoneCallback onDone,
                   ErrorCallback onError) {
    commit({Write{Write::Kind::Update, documentPath, data}}, std::move(onDone), std::move(onError));
}

void Store::remove(const QString& documentPath, DoneCallback onDone, ErrorCallback onError) {
    commit({Write{Write::Kind::Remove, documentPath, {}}}, std::move(onDone), std::move(onError));
}

void Store::commit(const QList<Write>& writes, DoneCallback onDone, ErrorCallback onError) {
    commitOn(impl_->context.get(), impl_->worker.get(), writes, std::move(onDone),
             std::move(onError));
}

Subscription Store::watchDocument(const QString& documentPath, Callback<DocumentSnapshot> onValue,
                                  ErrorCallback onError) {
    return startWatch<Listener>(impl_->context.get(), impl_->worker, ++impl_->nextListenerId,
                                documentPath, std::move(onValue), std::move(onError));
}

Subscription Store::watchQuery(const Query& query, Callback<QuerySnapshot> onValue,
                               ErrorCallback onError) {
    return startWatch<Listener>(impl_->context.get(), impl_->worker, ++impl_->nextListenerId,
                                query, std::move(onValue), std::move(onError));
}

}  // namespace docstore
