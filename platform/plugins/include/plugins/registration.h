/* plugins: the registration entry points of the native plug-ins, in plain C, and their
 * registration names. A launcher asks the engine for the registrar of each name and hands it to
 * the plug-in's entry point. The cloud database and cloud core plug-ins are linked into the
 * launcher, which exports their entry points; the other three are libraries of their own. */
#ifndef PLUGINS_REGISTRATION_H_
#define PLUGINS_REGISTRATION_H_

#include "engine/engine_api.h"

#if defined(_WIN32)
#define PLUGIN_REGISTRATION_EXPORT __declspec(dllexport)
#else
#define PLUGIN_REGISTRATION_EXPORT __attribute__((visibility("default")))
#endif

#define CLOUD_DATABASE_PLUGIN_NAME "CloudDatabasePlugin"
#define FILE_DIALOG_PLUGIN_NAME "FileDialogPlugin"
#define CLOUD_CORE_PLUGIN_NAME "CloudCorePlugin"
#define LOCATION_PLUGIN_NAME "LocationPlugin"
#define PRINTING_PLUGIN_NAME "PrintingPlugin"

#ifdef __cplusplus
extern "C" {
#endif

void CloudDatabasePluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);
void FileDialogPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);
void CloudCorePluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);
void LocationPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);
void PrintingPluginRegisterWithRegistrar(EnginePluginRegistrarRef registrar);

/* Asks the engine for each plug-in's registrar and hands it to the plug-in, in the fixed order:
 * cloud database, file dialog, cloud core, location, printing. */
static inline void RegisterPluginsInOrder(EngineRef engine) {
    CloudDatabasePluginRegisterWithRegistrar(
        EngineGetPluginRegistrar(engine, CLOUD_DATABASE_PLUGIN_NAME));
    FileDialogPluginRegisterWithRegistrar(
        EngineGetPluginRegistrar(engine, FILE_DIALOG_PLUGIN_NAME));
    CloudCorePluginRegisterWithRegistrar(EngineGetPluginRegistrar(engine, CLOUD_CORE_PLUGIN_NAME));
    LocationPluginRegisterWithRegistrar(EngineGetPluginRegistrar(engine, LOCATION_PLUGIN_NAME));
    PrintingPluginRegisterWithRegistrar(EngineGetPluginRegistrar(engine, PRINTING_PLUGIN_NAME));
}

#ifdef __cplusplus
}
#endif

#endif /* PLUGINS_REGISTRATION_H_ */
