#include "clouddb/channel_client.h"

#include <QObject>
#include <QScopeGuard>
#include <QThreadPool>
#include <set>

#include "clouddb/post_back.h"
#include "clouddb/query_changes.h"
#include "clouddb/value_codec.h"
#include "engine/channels.h"
#include "plugins/names.h"

namespace clouddb {

using engine::Encodable;

namespace {

docstore::Error badReply() {
    return docstore::Error(docstore::Error::Code::Internal,
                           QStringLiteral("cloud database channel: malformed reply"));
}

// Calls `method`; `accept` turns the result into the user's callback, or answers false.
void call(engine::BinaryMessenger& messenger, const QString& method, const Encodable& args,
          std::function<bool(const Encodable&)> accept, docstore::ErrorCallback onError) {
    engine::MethodChannel(messenger, plugins::kCloudDatabaseChannel)
        .invokeMethod(
            method, args,
            [accept = std::move(accept), onError](const Encodable& result) {
                // An accept that answers false has not run the user's callback, so a reply ends in
                // either a result or an error, not both.
                if (!accept(result) && onError) onError(badReply());
            },
            [onError](const engine::MethodError& e) {
                if (onError) onError(toError(e));
            });
}

bool done(const docstore::DoneCallback& onDone, const Encodable&) {
    if (onDone) onDone();
    return true;
}

docstore::Subscription listen(engine::BinaryMessenger& messenger, const Encodable& args,
                              std::function<bool(const Encodable&)> accept,
                              docstore::ErrorCallback onError) {
    auto subscription = std::make_shared<engine::EventSubscription>();
    std::weak_ptr<engine::EventSubscription> weak = subscription;
    *subscription = engine::EventChannelClient(messenger, plugins::kCloudDatabaseWatchChannel)
                        .listen(
                            args,
                            [accept = std::move(accept), onError, weak](const Encodable& event) {
                                if (std::optional<docstore::Error> e = toWatchError(event)) {
                                    if (onError) onError(*e);
                                    return;
                                }
                                if (accept(event)) return;
                                if (auto s = weak.lock()) s->cancel();
                                if (onError) onError(badReply());
                            },
                            [onError](const engine::MethodError& e) {
                                if (onError) onError(toError(e));
                            });
    return docstore::Subscription([subscription] { subscription->cancel(); });
}

}  // namespace

// One read in parts: the parts arrive as [number, bytes] in any order, are decoded on pool
// threads and handed over in order; the end of the stream counts once every part is. A few
// parts at a time are decoding or decoded and waiting to be handed over, the next one always
// among them: the others wait as their bytes, a fraction of the size of their documents.
struct ChannelClient::PartsRead : std::enable_shared_from_this<PartsRead> {
    // Four: now that the caller makes records of a part quickly, fewer decoding at once pace
    // the read (with two, a month's read took half as long again as the direct one), while a
    // month's or a year's read still holds about what the direct one holds at its peak.
    static constexpr int kDecodedAhead = 4;

    // A part still in wire form. The documents are kept as an offset into the whole message, not
    // as a view, so the place stays right when the message is moved: 300 bytes that begin at byte
    // 12 are at = 12, size = 300.
    struct Message {
        QByteArray bytes;
        qsizetype at = 0, size = 0;  // the documents' bytes in it
    };

    // Valid while the read is unfinished: ~ChannelClient sets finished on the reads still open,
    // and the paths that use the pointer test finished first.
    ChannelClient* client = nullptr;
    quint64 key = 0;
    docstore::Callback<QList<docstore::DocumentSnapshot>> onPart;
    docstore::DoneCallback onDone;
    docstore::ErrorCallback onError;
    engine::EventSubscription stream;
    std::map<qint64, Message> waiting;  // received, not decoding yet
    std::map<qint64, QList<docstore::DocumentSnapshot>> ready;  // decoded, not handed over
    std::set<qint64> seen;  // the part numbers received
    // The part to hand over next; as numbers start at 0, also how many were handed over.
    qint64 next = 0;
    int decoding = 0;
    bool ended = false;
    bool finished = false;
    bool delivering = false;

    // A part's message: [number, bytes of the documents].
    void event(const QByteArray& message, qsizetype eventAt) {
        if (finished) return;
        engine::WireReader r(QByteArrayView(message).sliced(eventAt));
        quint64 n = 0;
        qint64 index = -1;
        QByteArrayView docs;
        // The number goes into seen last, after the form is checked, and a number that comes twice
        // fails the read, so seen.size() counts distinct parts. pump() relies on that at the end.
        if (!r.readListHeader(&n) || n != 2 || !r.readInt(&index) || !r.readBytesView(&docs) ||
            !r.atEnd() || index < 0 || !seen.insert(index).second)
            return fail(badReply());
        waiting.emplace(index, Message{message, docs.data() - message.constData(), docs.size()});
        // Called here as well as in pump(), which returns at once while a callback is running:
        // parts that arrive meanwhile can still start decoding.
        decodeMore();
        pump();
    }
    // Starts decoding, lowest numbers first, while the window has room.
    void decodeMore() {
        while (!finished && !waiting.empty()) {
            const auto it = waiting.begin();
            // The next part is exempt from the limit, since the others cannot leave ready before
            // it. With next = 0 and parts 1, 2, 3 received, 1 and 2 start and 3 waits (2 >= 2);
            // when 0 arrives it is the lowest and starts as a third. Testing the lowest number is
            // enough, because waiting is sorted and holds nothing below next.
            if (it->first != next && decoding + qsizetype(ready.size()) >= kDecodedAhead) return;
            const qint64 index = it->first;
            Message message = std::move(it->second);
            waiting.erase(it);
            ++decoding;
            std::weak_ptr<PartsRead> weak = weak_from_this();
            // The task has its own bytes, the box to post to and a weak link, and touches no
            // member of the read, so the maps and counters carry no lock. If the read is gone when
            // the result comes back, the result is dropped.
            QThreadPool::globalInstance()->start(
                [box = client->postBack_, weak, index, message = std::move(message)]() mutable {
                    std::optional<QList<docstore::DocumentSnapshot>> docs = decodeDocuments(
                        QByteArrayView(message.bytes).sliced(message.at, message.size));
                    // Lets go of the wire bytes before posting, so that this task does not hold
                    // them beside the decoded documents.
                    message = {};
                    box->post([weak, index, docs = std::move(docs)]() mutable {
                        if (auto p = weak.lock()) p->decoded(index, std::move(docs));
                    });
                },
                // Ahead of the building of later parts, at the pool's default priority: a
                // decoded part that waits holds its documents in memory. The caller's own work
                // on the parts may go ahead of this, for the same reason.
                2);
        }
    }
    void decoded(qint64 index, std::optional<QList<docstore::DocumentSnapshot>> docs) {
        if (finished) return;
        --decoding;
        if (!docs) return fail(badReply());
        ready.emplace(index, std::move(*docs));
        pump();
    }
    void end() {
        ended = true;
        pump();
    }
    // Delivers what is next in order. A callback may run an event loop in which more parts
    // arrive: they wait for this loop, so callbacks never nest.
    void pump() {
        if (delivering || finished) return;
        // finish() can drop the last other owner through reads_. Declared before the guard, self
        // is released after it, so the guard still writes to a live object.
        const std::shared_ptr<PartsRead> self = shared_from_this();
        delivering = true;
        const auto guard = qScopeGuard([this] { delivering = false; });
        while (!finished) {
            const auto it = ready.find(next);
            if (it != ready.end()) {
                // Taken out and counted before the callback, because events that arrive inside it
                // change ready and read next.
                QList<docstore::DocumentSnapshot> docs = std::move(it->second);
                ready.erase(it);
                ++next;
                // The callback may also destroy the client: finished is then true, and the loop
                // stops before decodeMore() would use the client.
                if (onPart) onPart(std::move(docs));
                continue;
            }
            decodeMore();
            if (!ended || decoding > 0) return;
            // Nothing is decoding and the stream has ended, so a part absent now will not come.
            // Parts 0 and 2 give next = 1 and two seen, 1 < 2, an error; parts 0 and 1 give 2 and
            // 2, done. A stream without parts has 0 and 0 and is done too.
            if (next < qint64(seen.size())) return fail(badReply());  // a number was skipped
            auto cb = onDone;
            finish();
            if (cb) cb();
            return;
        }
    }
    void fail(const docstore::Error& e) {
        if (finished) return;
        const std::shared_ptr<PartsRead> self = shared_from_this();
        auto cb = onError;
        finish();
        // finished is already set, so events that still arrive from the stream are ignored.
        stream.cancel();
        if (cb) cb(e);
    }
    void finish() {
        finished = true;
        waiting.clear();
        ready.clear();
        // May release the last owner of this object, so pump() and fail() hold a self of their
        // own.
        client->reads_.erase(key);
    }
};

ChannelClient::ChannelClient(engine::BinaryMessenger& messenger)
    : messenger_(messenger),
      context_(std::make_unique<QObject>()),
      postBack_(std::make_shared<PostBack>(context_.get())) {}

ChannelClient::~ChannelClient() {
    postBack_->close();
    // Moved out first, so that nothing a cancel sets off can change the map under the loop. With
    // finished set, neither onDone nor onError runs for the reads still open.
    const auto reads = std::move(reads_);
    for (const auto& [key, read] : reads) {
        read->finished = true;
        read->stream.cancel();
    }
}

void ChannelClient::get(const QString& documentPath,
                        docstore::Callback<docstore::DocumentSnapshot> onResult,
                        docstore::ErrorCallback onError) {
    call(
        messenger_, QStringLiteral("get"),
        engine::makeMap({{QStringLiteral("path"), documentPath}}),
        [onResult](const Encodable& r) {
            auto snapshot = toDocumentSnapshot(r);
            if (!snapshot) return false;
            if (onResult) onResult(*snapshot);
            return true;
        },
        onError);
}

void ChannelClient::getQuery(const docstore::Query& query,
                             docstore::Callback<docstore::QuerySnapshot> onResult,
                             docstore::ErrorCallback onError) {
    // The documents are read straight from the reply's bytes into store values.
    engine::MethodChannel(messenger_, plugins::kCloudDatabaseChannel)
        .invokeMethodRaw(
            QStringLiteral("getQuery"),
            engine::makeMap({{QStringLiteral("query"), toEncodable(query)}}),
            [onResult, onError](const QByteArray& reply, qsizetype resultAt) {
                std::optional<QList<docstore::DocumentSnapshot>> docs =
                    decodeDocuments(QByteArrayView(reply).sliced(resultAt));
                if (!docs) {
                    if (onError) onError(badReply());
                    return;
                }
                if (onResult) onResult(docstore::QuerySnapshot{std::move(*docs)});
            },
            [onError](const engine::MethodError& e) {
                if (onError) onError(toError(e));
            });
}

// There is no handle to cancel the read: it runs until its end, a failure or the end of the
// client. After onError neither onPart nor onDone follows, but parts handed over before it stay
// delivered, so the caller may hold an incomplete result.
void ChannelClient::getQueryInParts(const docstore::Query& query,
                                    docstore::Callback<QList<docstore::DocumentSnapshot>> onPart,
                                    docstore::DoneCallback onDone,
                                    docstore::ErrorCallback onError) {
    auto read = std::make_shared<PartsRead>();
    read->client = this;
    read->key = ++nextRead_;
    read->onPart = std::move(onPart);
    read->onDone = std::move(onDone);
    read->onError = std::move(onError);
    // reads_ is the owner; the stream handlers hold the read weakly. It is stored complete before
    // the stream opens, so whatever arrives finds the callbacks and the key in place.
    reads_[read->key] = read;
    std::weak_ptr<PartsRead> weak = read;
    read->stream = engine::EventChannelClient(messenger_, plugins::kCloudDatabaseWatchChannel)
                       .listenRaw(
                           engine::makeMap({{QStringLiteral("kind"), QStringLiteral("queryParts")},
                                            {QStringLiteral("query"), toEncodable(query)}}),
                           [weak](const QByteArray& message, qsizetype eventAt) {
                               if (auto r = weak.lock()) r->event(message, eventAt);
                           },
                           [weak](const engine::MethodError& e) {
                               if (auto r = weak.lock()) r->fail(toError(e));
                           },
                           [weak] {
                               if (auto r = weak.lock()) r->end();
                           });
}

void ChannelClient::add(const QString& collectionPath, const docstore::Map& data,
                        docstore::Callback<QString> onResult, docstore::ErrorCallback onError) {
    call(
        messenger_, QStringLiteral("add"),
        engine::makeMap({{QStringLiteral("collection"), collectionPath},
                         {QStringLiteral("data"), toEncodable(docstore::Value(data))}}),
        [onResult](const Encodable& r) {
            if (r.kind() != Encodable::Kind::String) return false;
            if (onResult) onResult(r.toString());
            return true;
        },
        onError);
}

void ChannelClient::set(const QString& documentPath, const docstore::Map& data, bool merge,
                        docstore::DoneCallback onDone, docstore::ErrorCallback onError) {
    // merge is sent even when false, as the host's handler refuses a set without a Bool there.
    call(
        messenger_, QStringLiteral("set"),
        engine::makeMap({{QStringLiteral("path"), documentPath},
                         {QStringLiteral("data"), toEncodable(docstore::Value(data))},
                         {QStringLiteral("merge"), merge}}),
        [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

void ChannelClient::update(const QString& documentPath, const docstore::Map& data,
                           docstore::DoneCallback onDone, docstore::ErrorCallback onError) {
    call(
        messenger_, QStringLiteral("update"),
        engine::makeMap({{QStringLiteral("path"), documentPath},
                         {QStringLiteral("data"), toEncodable(docstore::Value(data))}}),
        [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

void ChannelClient::remove(const QString& documentPath, docstore::DoneCallback onDone,
                           docstore::ErrorCallback onError) {
    call(
        messenger_, QStringLiteral("remove"),
        engine::makeMap({{QStringLiteral("path"), documentPath}}),
        [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

void ChannelClient::commit(const QList<docstore::Write>& writes, docstore::DoneCallback onDone,
                           docstore::ErrorCallback onError) {
    call(
        messenger_, QStringLiteral("commit"),
        engine::makeMap({{QStringLiteral("writes"), toEncodable(writes)}}),
        [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

docstore::Subscription ChannelClient::watchDocument(
    const QString& documentPath, docstore::Callback<docstore::DocumentSnapshot> onValue,
    docstore::ErrorCallback onError) {
    return listen(
        messenger_,
        engine::makeMap({{QStringLiteral("kind"), QStringLiteral("document")},
                         {QStringLiteral("path"), documentPath}}),
        [onValue](const Encodable& e) {
            auto snapshot = toDocumentSnapshot(e);
            if (!snapshot) return false;
            if (onValue) onValue(*snapshot);
            return true;
        },
        onError);
}

docstore::Subscription ChannelClient::watchQuery(
    const docstore::Query& query, docstore::Callback<docstore::QuerySnapshot> onValue,
    docstore::ErrorCallback onError) {
    // The host sends what changed; this copy of the result is kept in step with the host's.
    auto current = std::make_shared<QList<docstore::DocumentSnapshot>>();
    return listen(
        messenger_,
        engine::makeMap({{QStringLiteral("kind"), QStringLiteral("query")},
                         {QStringLiteral("query"), toEncodable(query)},
                         {QStringLiteral("changes"), true}}),
        [onValue, current](const Encodable& e) {
            if (e.kind() == Encodable::Kind::List) {
                // A host that sends whole results.
                auto snapshot = toQuerySnapshot(e);
                if (!snapshot) return false;
                *current = snapshot->docs;
            } else {
                // Each change is relative to the result before it. One that does not decode or
                // does not fit makes listen() end the watch, since later ones would be applied to
                // a copy out of step.
                auto changes = toQueryChanges(e);
                if (!changes || !applyChanges(*current, *changes)) return false;
            }
            // The callback gets the whole result each time. QList copies on write, so a list the
            // caller keeps is not altered by later changes.
            if (onValue) onValue(docstore::QuerySnapshot{*current});
            return true;
        },
        onError);
}

}  // namespace clouddb
