#include "plugins/printing_plugin.h"

#include "plugins/names.h"
#include "plugins/unserved_channel.h"

namespace plugins {

void registerPrintingPlugin(engine::PluginRegistrar* registrar) {
    registerUnservedChannel(registrar, kPrintingChannel);
}

}  // namespace plugins
