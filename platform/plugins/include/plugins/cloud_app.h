// plugins: the default cloud app of an engine, shared by the cloud core plug-in (which opens
// its store) and the cloud database plug-in (which serves the store's operations).
#pragma once

#include <QString>
#include <memory>

#include "docstore/client.h"

namespace engine {
class Engine;
}

namespace plugins {

// An open store seen through the client interface. Destroying it closes the store.
class OpenedStore {
public:
    virtual ~OpenedStore() = default;
    virtual docstore::Client& client() = 0;
    // Damage that the store finds after it was opened (see docstore::Store::setDamageHandler).
    virtual void setDamageHandler(docstore::ErrorCallback onDamage) = 0;
};

// Opens (creating when absent) the store file; throws docstore::Error.
std::unique_ptr<OpenedStore> openStoreFile(const QString& path);
// The project's store: the shared server the installation file names (pgstore/installation.h),
// else the project's store file. Throws docstore::Error (an incomplete server section, a file
// that cannot be opened); a server that cannot be reached is not an error here.
std::unique_ptr<OpenedStore> openProjectStore(const QString& projectId,
                                              const QString& installationFile);
// The installation file the host reads: data/velkaro.ini beside the program.
QString hostInstallationFile();

struct CloudApp {
    QString projectId;                    // empty until initialised
    std::unique_ptr<OpenedStore> store;   // null until initialised
};

// The app of the engine, created on first use and shared by whoever holds it.
std::shared_ptr<CloudApp> cloudAppFor(const engine::Engine* engine);

// [a-z0-9][a-z0-9-]{0,62}: the id names the store file.
bool isValidProjectId(const QString& projectId);
// The store file of a project under the user's data folder.
QString storePathForProject(const QString& projectId);

}  // namespace plugins
