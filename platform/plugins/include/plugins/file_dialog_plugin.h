// plugins: registration of the file dialog plug-in.
#pragma once

namespace engine {
class PluginRegistrar;
}

namespace plugins {

void registerFileDialogPlugin(engine::PluginRegistrar* registrar);

}  // namespace plugins
