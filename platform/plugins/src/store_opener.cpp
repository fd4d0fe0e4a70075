#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>

#include "docstore/local_client.h"
#include "docstore/store.h"
#include "pgstore/installation.h"
#include "pgstore/server_client.h"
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

// The company's store on a shared server: no file of this machine to check for damage.
class ServerStore : public OpenedStore {
public:
    explicit ServerStore(pgstore::ServerOptions options) : client_(std::move(options)) {}
    docstore::Client& client() override { return client_; }
    void setDamageHandler(docstore::ErrorCallback) override {}

private:
    pgstore::ServerClient client_;
};

}  // namespace

QString hostInstallationFile() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/velkaro.ini"));
}

std::unique_ptr<OpenedStore> openProjectStore(const QString& projectId,
                                              const QString& installationFile) {
    if (std::optional<pgstore::ServerOptions> server =
            pgstore::serverFromInstallation(installationFile))
        return std::make_unique<ServerStore>(std::move(*server));
    const QString path = storePathForProject(projectId);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw docstore::Error(docstore::Error::Code::Io,
                              QStringLiteral("cannot create the folder of %1").arg(path));
    return openStoreFile(path);
}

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
