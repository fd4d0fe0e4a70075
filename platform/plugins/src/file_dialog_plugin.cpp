/*
 * Hands the file dialog channel to registerUnservedChannel and handles no call itself.
 */
#include "plugins/file_dialog_plugin.h"

#include "plugins/names.h"
#include "plugins/unserved_channel.h"

namespace plugins {

void registerFileDialogPlugin(engine::PluginRegistrar* registrar) {
    registerUnservedChannel(registrar, kFileDialogChannel);
}

}  // namespace plugins
