// docstore: a Client that calls a Store in the same process.
//
// Thread-safety: as the Store's; use it on the thread that created the Store.
// Ownership: the client does not own the Store, which must outlive it. Subscriptions handed
// out may outlive both; they then do nothing.
#pragma once

#include "docstore/client.h"
#include "docstore/store.h"

namespace docstore {

class LocalClient : public Client {
public:
    explicit LocalClient(Store& store);
    ~LocalClient() override;

    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    void get(const QString& documentPath, Callback<DocumentSnapshot> onResult,
             ErrorCallback onError) override;
    void getQuery(const Query& query, Callback<QuerySnapshot> onResult,
                  ErrorCallback onError) override;
    void getQueryInParts(const Query& query, Callback<QList<DocumentSnapshot>> onPart,
                         DoneCallback onDone, ErrorCallback onError) override;
    void getQueryInEncodedParts(const Query& query, PartEncoder encode,
                                Callback<QByteArray> onPart, DoneCallback onDone,
                                ErrorCallback onError) override;
    void add(const QString& collectionPath, const Map& data, Callback<QString> onResult,
             ErrorCallback onError) override;
    void set(const QString& documentPath, const Map& data, bool merge, DoneCallback onDone,
             ErrorCallback onError) override;
    void update(const QString& documentPath, const Map& data, DoneCallback onDone,
                ErrorCallback onError) override;
    void remove(const QString& documentPath, DoneCallback onDone, ErrorCallback onError) override;
    void commit(const QList<Write>& writes, DoneCallback onDone, ErrorCallback onError) override;
    Subscription watchDocument(const QString& documentPath, Callback<DocumentSnapshot> onValue,
                               ErrorCallback onError) override;
    Subscription watchQuery(const Query& query, Callback<QuerySnapshot> onValue,
                            ErrorCallback onError) override;

private:
    Store& store_;
};

}  // namespace docstore
