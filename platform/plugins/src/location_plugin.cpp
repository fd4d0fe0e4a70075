#include "plugins/location_plugin.h"

#include "plugins/names.h"
#include "plugins/unserved_channel.h"

namespace plugins {

void registerLocationPlugin(engine::PluginRegistrar* registrar) {
    registerUnservedChannel(registrar, kLocationChannel);
}

}  // namespace plugins
