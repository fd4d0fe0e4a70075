/*
 * One table feeds both the list of plug-in names and their registration with an engine, so the two
 * cannot disagree.
 */
#include "plugins/native_plugins.h"

#include "engine/engine.h"
#include "plugins/registration.h"

namespace plugins {

namespace {

struct NativePlugin {
    const char* name;
    void (*registerWith)(EnginePluginRegistrarRef);
};

// Row order is also the order of registration.
const NativePlugin kPlugins[] = {
    {CLOUD_DATABASE_PLUGIN_NAME, CloudDatabasePluginRegisterWithRegistrar},
    {FILE_DIALOG_PLUGIN_NAME, FileDialogPluginRegisterWithRegistrar},
    {CLOUD_CORE_PLUGIN_NAME, CloudCorePluginRegisterWithRegistrar},
    {LOCATION_PLUGIN_NAME, LocationPluginRegisterWithRegistrar},
    {PRINTING_PLUGIN_NAME, PrintingPluginRegisterWithRegistrar},
};

}  // namespace

QStringList nativePluginNames() {
    QStringList names;
    // Read as Latin-1: a non-ASCII name stored as UTF-8 would come out garbled.
    for (const NativePlugin& p : kPlugins) names.append(QString::fromLatin1(p.name));
    return names;
}

void registerNativePlugins(EngineRef engine) {
    for (const NativePlugin& p : kPlugins) p.registerWith(EngineGetPluginRegistrar(engine, p.name));
}

void registerNativePlugins(engine::Engine& engine) {
    // The handle is the engine's own address, valid only while the engine lives.
    registerNativePlugins(reinterpret_cast<EngineRef>(&engine));
}

}  // namespace plugins
