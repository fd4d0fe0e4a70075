/*
 * Answers document reads, writes and queries on a method channel, and runs watches and queries
 * read in parts on an event channel, all through the client of the open store. handle checks a
 * call's arguments, starts the matching client operation and leaves the answer to its callbacks.
 * listen files a stream under its id, as a subscription in watches_ or as a running read in
 * reads_, and cancel takes it out again. While no store is open, both handle and listen answer
 * "unavailable".
 */
#include "plugins/cloud_database_plugin.h"

#include <atomic>
#include <map>

#include "clouddb/query_changes.h"
#include "clouddb/value_codec.h"
#include "engine/channels.h"
#include "engine/engine.h"
#include "plugins/cloud_app.h"
#include "plugins/names.h"
#include "plugins/registration.h"

namespace plugins {

namespace {

using engine::Encodable;
using Kind = engine::Encodable::Kind;

class CloudDatabasePlugin : public QObject {
public:
    CloudDatabasePlugin(engine::PluginRegistrar* registrar)
        : QObject(registrar), app_(cloudAppFor(&registrar->engine())) {
        engine::MethodChannel(registrar->messenger(), kCloudDatabaseChannel)
            .setMethodCallHandler([this](const engine::MethodCall& call,
                                         engine::MethodResult result) { handle(call, result); });
        engine::EventChannelServer(registrar->messenger(), kCloudDatabaseWatchChannel)
            .setStreamHandler(
                [this](qint64 id, const Encodable& args, engine::EventSink sink) {
                    return listen(id, args, std::move(sink));
                },
                [this](qint64 id) { cancel(id); });
    }

    ~CloudDatabasePlugin() override {
        watches_.clear();
        // A read in parts has no subscription to drop. Its callbacks hold their own reference to
        // the PartsRead and look at this flag before they call finish, which uses the plug-in, so
        // setting it keeps them away from the destroyed maps.
        for (auto& [id, read] : reads_) *read->over = true;
    }

private:
    static void fail(const engine::MethodResult& result, const docstore::Error& e) {
        result.error(clouddb::errorCodeName(e.code()), e.message());
    }
    static void badArguments(const engine::MethodResult& result, const QString& why) {
        result.error(QStringLiteral("invalid-argument"), why);
    }

    // Looked up for each call rather than kept, because the store appears only once the app is
    // initialised. The pointer belongs to the store.
    docstore::Client* client() const { return app_->store ? &app_->store->client() : nullptr; }

    void handle(const engine::MethodCall& call, const engine::MethodResult& result) {
        docstore::Client* c = client();
        if (!c) {
            result.error(QStringLiteral("unavailable"),
                         QStringLiteral("the cloud app is not initialised"));
            return;
        }
        const Encodable& a = call.arguments;
        const Encodable path = a.value(QStringLiteral("path"));
        // The callbacks copy result, since the operation may complete after handle has returned
        // and its reference parameter is gone.
        auto onError = [result](const docstore::Error& e) { fail(result, e); };
        auto onDone = [result] { result.success(); };
        // Handed to the converters, and sent as the error text when one of them returns nothing.
        QString why;
        const QString& m = call.method;

        if (m == QLatin1String("getQuery")) {
            auto query = clouddb::toQuery(a.value(QStringLiteral("query")), &why);
            if (!query) return badArguments(result, why);
            // The documents go into the reply's bytes straight from the store's values.
            c->getQuery(
                *query,
                [result](docstore::QuerySnapshot s) {
                    QByteArray reply;
                    // The envelope has to come first, as the documents are appended to the same
                    // buffer behind it.
                    engine::beginSuccessReply(reply);
                    clouddb::appendDocuments(reply, s.docs);
                    result.successReply(reply);
                },
                onError);
            return;
        }
        if (m == QLatin1String("add")) {
            const Encodable collection = a.value(QStringLiteral("collection"));
            auto data = clouddb::toMap(a.value(QStringLiteral("data")), &why);
            // Checked ahead of data, so a call with both arguments wrong is told about the
            // collection.
            if (collection.kind() != Kind::String)
                return badArguments(result, QStringLiteral("collection expected"));
            if (!data) return badArguments(result, why);
            c->add(
                collection.toString(), *data, [result](QString id) { result.success(id); },
                onError);
            return;
        }
        if (m == QLatin1String("commit")) {
            auto writes = clouddb::toWrites(a.value(QStringLiteral("writes")), &why);
            if (!writes) return badArguments(result, why);
            c->commit(*writes, onDone, onError);
            return;
        }
        // Unknown names leave here, before the path check, so they get notImplemented and not
        // "path expected". It also lets the last branch below treat whatever is neither get,
        // remove nor set as update.
        if (m != QLatin1String("get") && m != QLatin1String("set") &&
            m != QLatin1String("update") && m != QLatin1String("remove")) {
            result.notImplemented();
            return;
        }
        if (path.kind() != Kind::String)
            return badArguments(result, QStringLiteral("path expected"));
        if (m == QLatin1String("get")) {
            c->get(
                path.toString(),
                [result](docstore::DocumentSnapshot s) { result.success(clouddb::toEncodable(s)); },
                onError);
        } else if (m == QLatin1String("remove")) {
            c->remove(path.toString(), onDone, onError);
        } else {
            auto data = clouddb::toMap(a.value(QStringLiteral("data")), &why);
            if (!data) return badArguments(result, why);
            if (m == QLatin1String("set")) {
                const Encodable merge = a.value(QStringLiteral("merge"));
                // There is no default: a set without a boolean merge is refused rather than taken
                // as a plain overwrite.
                if (merge.kind() != Kind::Bool)
                    return badArguments(result, QStringLiteral("merge expected"));
                c->set(path.toString(), *data, merge.toBool(), onDone, onError);
            } else {
                c->update(path.toString(), *data, onDone, onError);
            }
        }
    }

    std::optional<engine::MethodError> listen(qint64 id, const Encodable& args,
                                              engine::EventSink sink) {
        docstore::Client* c = client();
        if (!c)
            return engine::MethodError{QStringLiteral("unavailable"),
                                       QStringLiteral("the cloud app is not initialised"),
                                       {}};
        // Without this check a second stream under the same id would replace the first one's
        // entry, and cancel could no longer reach the first.
        if (watches_.count(id) || reads_.count(id))
            return engine::MethodError{QStringLiteral("invalid-argument"),
                                       QStringLiteral("stream %1 is already open").arg(id),
                                       {}};
        // The watch goes on after a failed read (the server store's, while its server cannot
        // be reached, is followed by the whole state once it is back).
        auto onError = [sink](const docstore::Error& e) {
            // Sent as an ordinary event, unlike the failure of a read in parts, which goes out
            // through sink.error and closes the read.
            sink.success(clouddb::toWatchErrorEvent(e));
        };
        const QString kind = args.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("document")) {
            const Encodable path = args.value(QStringLiteral("path"));
            if (path.kind() != Kind::String)
                return engine::MethodError{
                    QStringLiteral("invalid-argument"), QStringLiteral("path expected"), {}};
            watches_[id] = c->watchDocument(
                path.toString(),
                [sink](docstore::DocumentSnapshot s) { sink.success(clouddb::toEncodable(s)); },
                onError);
            return std::nullopt;
        }
        if (kind == QLatin1String("query") || kind == QLatin1String("queryParts")) {
            QString why;
            auto query = clouddb::toQuery(args.value(QStringLiteral("query")), &why);
            if (!query) return engine::MethodError{QStringLiteral("invalid-argument"), why, {}};
            if (kind == QLatin1String("queryParts")) {
                readInParts(*c, id, *query, std::move(sink));
            } else if (args.value(QStringLiteral("changes")) == Encodable(true)) {
                // The listener keeps the result and is sent what changed.
                auto last = std::make_shared<std::optional<QList<docstore::DocumentSnapshot>>>();
                watches_[id] = c->watchQuery(
                    *query,
                    [sink, last](docstore::QuerySnapshot s) {
                        clouddb::QueryChanges changes;
                        if (*last) {
                            // Compared before the new documents are stored below, since that step
                            // overwrites the old result and moves s.docs away.
                            changes = clouddb::diffResults(**last, s.docs);
                        } else {
                            changes.whole = true;  // the first result, even an empty one
                            changes.docs = s.docs;
                        }
                        *last = std::move(s.docs);
                        if (!changes.isEmpty()) sink.success(clouddb::toEncodable(changes));
                    },
                    // After a failed read the next result goes whole, even when unchanged.
                    [onError, last](const docstore::Error& e) {
                        last->reset();
                        onError(e);
                    });
            } else {
                watches_[id] = c->watchQuery(
                    *query,
                    [sink](docstore::QuerySnapshot s) { sink.success(clouddb::toEncodable(s)); },
                    onError);
            }
            return std::nullopt;
        }
        return engine::MethodError{
            QStringLiteral("invalid-argument"), QStringLiteral("unknown watch kind"), {}};
    }

    // One read handed over as the store reads it: each part is converted to its wire form on
    // the pool thread that built it, and sent as the event [part number, bytes of the
    // documents]; the end of the stream follows the last part. A cancelled read converts and
    // sends nothing more.
    struct PartsRead {
        explicit PartsRead(engine::EventSink s) : sink(std::move(s)) {}
        engine::EventSink sink;
        // Cancelled, failed or ended; also seen by the conversions on the pool.
        std::shared_ptr<std::atomic<bool>> over = std::make_shared<std::atomic<bool>>(false);
    };

    // Starts the read with four callbacks around one PartsRead. The converter runs on the pool and
    // takes only the flag, so the sink is not touched there; the other three hold the whole object
    // and send a part, the end or the error.
    void readInParts(docstore::Client& c, qint64 id, const docstore::Query& query,
                     engine::EventSink sink) {
        auto read = std::make_shared<PartsRead>(std::move(sink));
        // Entered before the read starts, so a callback that came during the start would already
        // find its entry.
        reads_[id] = read;
        // The plug-in outlives every callback below that runs: the store's end with the store.
        auto finish = [this, id](PartsRead& r) {
            *r.over = true;
            // The calling callback holds its own reference to the PartsRead, so r stays valid
            // after the map lets go of it.
            reads_.erase(id);
        };
        c.getQueryInEncodedParts(
            query,
            [over = read->over](int part, QList<docstore::DocumentSnapshot> docs) {
                // The flag never goes back to false, so the delivery callback sees it set as well
                // and this empty array is not sent.
                if (*over) return QByteArray();
                // The whole message, built in place: [part number, bytes of the documents].
                QByteArray message;
                engine::beginEventMessage(message);
                engine::WireWriter w(message);
                w.writeListHeader(2);
                w.writeInt(part);
                // The length of the bytes is unknown until the documents are written, so the field
                // is opened here and closed by endBytes with the value returned.
                const qsizetype bytes = w.beginBytes();
                clouddb::appendDocuments(message, docs);
                w.endBytes(bytes);
                return message;
            },
            [read](QByteArray message) {
                // Tested again, because the stream can be cancelled between the conversion on the
                // pool and this delivery.
                if (!*read->over) read->sink.successMessage(message);
            },
            [read, finish] {
                // After a cancel the id may already belong to a new stream; going on to finish
                // would erase that stream's entry.
                if (*read->over) return;
                read->sink.endOfStream();
                finish(*read);
            },
            [read, finish](const docstore::Error& e) {
                if (*read->over) return;
                // Parts sent earlier stay with the listener. finish then sets the flag, so neither
                // another part nor an end of stream follows the error.
                read->sink.error(clouddb::errorCodeName(e.code()), e.message());
                finish(*read);
            });
    }

    void cancel(qint64 id) {
        // The id is in one of the two maps, or in neither when a read has already ended; erasing
        // an absent key does nothing.
        watches_.erase(id);
        if (auto it = reads_.find(id); it != reads_.end()) {
            *it->second->over = true;
            reads_.erase(it);
        }
    }

    std::shared_ptr<CloudApp> app_;
    std::map<qint64, docstore::Subscription> watches_;
    std::map<qint64, std::shared_ptr<PartsRead>> reads_;
};

}  // namespace

void registerCloudDatabasePlugin(engine::PluginRegistrar* registrar) {
    new CloudDatabasePlugin(registrar);
}

}  // namespace plugins

// The plug-in's entry point (plugins/registration.h).
extern "C" PLUGIN_REGISTRATION_EXPORT void CloudDatabasePluginRegisterWithRegistrar(
    EnginePluginRegistrarRef registrar) {
    plugins::registerCloudDatabasePlugin(engine::registrarOf(registrar));
}
