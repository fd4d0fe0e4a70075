// plugins: registration of the host's five native plug-ins, in their fixed order: cloud
// database, file dialog, cloud core, location, printing.
#pragma once

#include <QStringList>

#include "engine/engine_api.h"

namespace engine {
class Engine;
}

namespace plugins {

// The registration names, in registration order.
QStringList nativePluginNames();
// Asks the engine for each plug-in's registrar, in order, and registers the plug-in with it
// through its C entry point (plugins/registration.h).
void registerNativePlugins(EngineRef engine);
void registerNativePlugins(engine::Engine& engine);

}  // namespace plugins
