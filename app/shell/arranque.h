// The start of the application once its store client is in place.
#pragma once

#include <QString>

namespace engine {
class ModuleContext;
}

// Reads the company of this installation from the local preferences, loads the installation
// file `rutaIni`, and makes a new VelkaroApp the engine's root; reports the outcome to the
// engine. Returns the root, or null (the failure reported) when the preferences cannot be read.
class VelkaroApp;
VelkaroApp* prepararAplicacion(engine::ModuleContext& contexto, const QString& rutaIni);
