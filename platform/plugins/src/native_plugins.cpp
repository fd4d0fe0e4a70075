/*
 * Exports one C registration function per plug-in and lists them in a table with their names, so
 * they can be registered singly or all together. Each function turns the C handle back into the
 * C++ registrar and passes it to the plug-in's own register function. registerNativePlugins walks
 * the table and fetches a registrar from the engine under each name.
 */
#include "plugins/native_plugins.h"

#include "engine/engine.h"
#include "plugins/cloud_core_plugin.h"
#include "plugins/cloud_database_plugin.h"
#include "plugins/file_dialog_plugin.h"
#include "plugins/location_plugin.h"
#include "plugins/printing_plugin.h"
#include "plugins/registration.h"

namespace {

// The handle is the registrar's own address under an opaque type; the cast checks nothing, so ref
// must really point to an engine::PluginRegistrar.
engine::PluginRegistrar* registrarOf(EnginePluginRegistrarRef ref) {
    return reinterpret_cast<engine::PluginRegistrar*>(ref);
}

}  // namespace

extern "C" {

PLUGIN_REGISTRATION_EXPORT void CloudDatabasePluginRegisterWithRegistrar(
    EnginePluginRegistrarRef r) {
    plugins::registerCloudDatabasePlugin(registrarOf(r));
}
PLUGIN_REGISTRATION_EXPORT void FileDialogPluginRegisterWithRegistrar(EnginePluginRegistrarRef r) {
    plugins::registerFileDialogPlugin(registrarOf(r));
}
PLUGIN_REGISTRATION_EXPORT void CloudCorePluginRegisterWithRegistrar(EnginePluginRegistrarRef r) {
    plugins::registerCloudCorePlugin(registrarOf(r));
}
PLUGIN_REGISTRATION_EXPORT void LocationPluginRegisterWithRegistrar(EnginePluginRegistrarRef r) {
    plugins::registerLocationPlugin(registrarOf(r));
}
PLUGIN_REGISTRATION_EXPORT void PrintingPluginRegisterWithRegistrar(EnginePluginRegistrarRef r) {
    plugins::registerPrintingPlugin(registrarOf(r));
}

}  // extern "C"

namespace plugins {

namespace {

struct NativePlugin {
    const char* name;
    void (*registerWith)(EnginePluginRegistrarRef);
};

// Both the list of names and the registration loop read this table, in this order. A new plug-in
// needs a row here as well as its exported function, or the loop passes it by.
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
    for (const NativePlugin& p : kPlugins) names.append(QString::fromLatin1(p.name));
    return names;
}

void registerNativePlugins(EngineRef engine) {
    for (const NativePlugin& p : kPlugins) p.registerWith(EngineGetPluginRegistrar(engine, p.name));
}

void registerNativePlugins(engine::Engine& engine) {
    registerNativePlugins(reinterpret_cast<EngineRef>(&engine));
}

}  // namespace plugins
