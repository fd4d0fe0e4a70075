#include "plugins/printing_plugin.h"

#include "engine/channels.h"
#include "engine/engine.h"
#include "plugins/names.h"

namespace plugins {

void registerPrintingPlugin(engine::PluginRegistrar* registrar) {
    // The channel is in place; its calls are not served yet.
    engine::MethodChannel(registrar->messenger(), kPrintingChannel)
        .setMethodCallHandler([](const engine::MethodCall&, engine::MethodResult result) {
            result.notImplemented();
        });
}

}  // namespace plugins
