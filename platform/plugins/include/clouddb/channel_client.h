// clouddb: the application module's store client. Every operation crosses the cloud-database
// channel to the host, which serves it from the store opened by the cloud core; live watches
// are event streams, each independent, ended by their Subscription.
//
// A read in parts is a stream too: the host sends each part as soon as it has converted it,
// the parts are decoded on pool threads and handed over in order on the client's thread. A
// live query is sent as the changes from its previous result, applied here to a copy of it:
// the caller is handed the whole ordered result each time, as from the store.
//
// Thread-safety: GUI thread only, like the messenger, which must outlive the client and every
// Subscription it returned. Errors keep the store's code and message; a host that does not
// answer (no plug-in, undecodable reply) gives Unavailable or Internal. Destroying the client
// cancels its reads in parts: no callback of theirs runs afterwards.
#pragma once

#include <map>
#include <memory>

#include "docstore/client.h"
#include "engine/module.h"

class QObject;

namespace clouddb {
class PostBack;
}

namespace clouddb {

class ChannelClient : public docstore::Client {
public:
    explicit ChannelClient(engine::BinaryMessenger& messenger);
    ~ChannelClient() override;
    ChannelClient(const ChannelClient&) = delete;
    ChannelClient& operator=(const ChannelClient&) = delete;

    void get(const QString& documentPath, docstore::Callback<docstore::DocumentSnapshot> onResult,
             docstore::ErrorCallback onError) override;
    void getQuery(const docstore::Query& query,
                  docstore::Callback<docstore::QuerySnapshot> onResult,
                  docstore::ErrorCallback onError) override;
    void getQueryInParts(const docstore::Query& query,
                         docstore::Callback<QList<docstore::DocumentSnapshot>> onPart,
                         docstore::DoneCallback onDone, docstore::ErrorCallback onError) override;
    void add(const QString& collectionPath, const docstore::Map& data,
             docstore::Callback<QString> onResult, docstore::ErrorCallback onError) override;
    void set(const QString& documentPath, const docstore::Map& data, bool merge,
             docstore::DoneCallback onDone, docstore::ErrorCallback onError) override;
    void update(const QString& documentPath, const docstore::Map& data,
                docstore::DoneCallback onDone, docstore::ErrorCallback onError) override;
    void remove(const QString& documentPath, docstore::DoneCallback onDone,
                docstore::ErrorCallback onError) override;
    void commit(const QList<docstore::Write>& writes, docstore::DoneCallback onDone,
                docstore::ErrorCallback onError) override;
    docstore::Subscription watchDocument(const QString& documentPath,
                                         docstore::Callback<docstore::DocumentSnapshot> onValue,
                                         docstore::ErrorCallback onError) override;
    docstore::Subscription watchQuery(const docstore::Query& query,
                                      docstore::Callback<docstore::QuerySnapshot> onValue,
                                      docstore::ErrorCallback onError) override;

    struct PartsRead;

private:
    engine::BinaryMessenger& messenger_;
    std::unique_ptr<QObject> context_;  // where decoded parts are handed back
    std::shared_ptr<PostBack> postBack_;
    std::map<quint64, std::shared_ptr<PartsRead>> reads_;
    quint64 nextRead_ = 0;
};

}  // namespace clouddb
