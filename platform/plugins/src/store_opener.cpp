#include "docstore/local_client.h"
#include "docstore/store.h"
#include "plugins/cloud_app.h"

namespace plugins {

namespace {

class LocalStore : public OpenedStore {
public:
    explicit LocalStore(std::unique_ptr<docstore::Store> store)
        : store_(std::move(store)), client_(*store_) {}
    docstore::Client& client() override { return client_; }

private:
    std::unique_ptr<docstore::Store> store_;
    docstore::LocalClient client_;
};

}  // namespace

std::unique_ptr<OpenedStore> openStoreFile(const QString& path) {
    return std::make_unique<LocalStore>(docstore::Store::open(path));
}

}  // namespace plugins
