// plugins: registration of the printing plug-in.
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerPrintingPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
