#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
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
    // alone. (On Windows the user's profile folders are private by their access lists.) A
    // folder that is shared by design (the sticky bit, as /tmp has) is left as it is: closing
    // it would lock every other user of the machine out of it.
    const QByteArray folder =
        QFile::encodeName(QFileInfo(QFileInfo(path).absolutePath()).absoluteFilePath());
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        !(st.st_mode & S_ISVTX))
        ::chmod(folder.constData(), S_IRWXU);
#endif
    return std::make_unique<LocalStore>(docstore::Store::open(path));
}

}  // namespace plugins
