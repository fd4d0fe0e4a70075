// plugins: registration of the location plug-in.
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerLocationPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
