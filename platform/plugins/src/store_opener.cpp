#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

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
    void setDamageHandler(docstore::ErrorCallback onDamage) override {
        store_->setDamageHandler(std::move(onDamage));
    }

private:
    std::unique_ptr<docstore::Store> store_;
    docstore::LocalClient client_;
};

}  // namespace

std::unique_ptr<OpenedStore> openStoreFile(const QString& path) {
#ifndef Q_OS_WIN
    // The application's own data folder holds the records and the PIN hashes: the user's
    // alone. (On Windows the user's profile folders are private by their access lists.)
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (folder.isDir() && folder.ownerId() == ::geteuid())
        QFile::setPermissions(folder.absoluteFilePath(), QFileDevice::ReadOwner |
                                                             QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);
#endif
    return std::make_unique<LocalStore>(docstore::Store::open(path));
}

}  // namespace plugins
