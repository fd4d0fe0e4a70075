// plugins: registration of the cloud core plug-in.
#pragma once

#include <QString>

namespace engine {
class PluginRegistrar;
}

namespace plugins {

// The project's store is the server that the host's installation file names
// (hostInstallationFile(), cloud_app.h), else the project's store file; a test names its own
// installation file.
void registerCloudCorePlugin(engine::PluginRegistrar* registrar);
void registerCloudCorePlugin(engine::PluginRegistrar* registrar, const QString& installationFile);

}  // namespace plugins
