// plugins: registration of the cloud core plug-in.
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerCloudCorePlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
