// plugins: registration of the cloud database plug-in.
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerCloudDatabasePlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
