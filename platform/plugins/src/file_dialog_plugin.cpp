#include "plugins/file_dialog_plugin.h"

#include "engine/engine.h"
#include "plugins/names.h"
#include "plugins/registration.h"
#include "plugins/unserved_channel.h"

namespace plugins {

void registerFileDialogPlugin(engine::PluginRegistrar* registrar) {
    registerUnservedChannel(registrar, kFileDialogChannel);
}

}  // namespace plugins

// The plug-in's entry point (plugins/registration.h).
extern "C" PLUGIN_REGISTRATION_EXPORT void FileDialogPluginRegisterWithRegistrar(
    EnginePluginRegistrarRef registrar) {
    plugins::registerFileDialogPlugin(engine::registrarOf(registrar));
}
