#include "plugins/native_plugins.h"

#include "engine/engine.h"
#include "plugins/cloud_core_plugin.h"
#include "plugins/cloud_database_plugin.h"
#include "plugins/file_dialog_plugin.h"
#include "plugins/location_plugin.h"
#include "plugins/names.h"
#include "plugins/printing_plugin.h"

namespace plugins {

namespace {

struct NativePlugin {
    const QString& name;
    void (*registerWith)(engine::PluginRegistrar*);
};

const NativePlugin kPlugins[] = {
    {kCloudDatabasePlugin, registerCloudDatabasePlugin},
    {kFileDialogPlugin, registerFileDialogPlugin},
    {kCloudCorePlugin, registerCloudCorePlugin},
    {kLocationPlugin, registerLocationPlugin},
    {kPrintingPlugin, registerPrintingPlugin},
};

}  // namespace

QStringList nativePluginNames() {
    QStringList names;
    for (const NativePlugin& p : kPlugins) names.append(p.name);
    return names;
}

void registerNativePlugins(engine::Engine& engine) {
    for (const NativePlugin& p : kPlugins) p.registerWith(engine.registrarForPlugin(p.name));
}

}  // namespace plugins
