// Stand-ins of the plug-ins that are libraries of their own.
#include "plugin_standins.h"

VELKARO_PLUGIN_STANDIN(FileDialogPluginRegisterWithRegistrar)
VELKARO_PLUGIN_STANDIN(LocationPluginRegisterWithRegistrar)
VELKARO_PLUGIN_STANDIN(PrintingPluginRegisterWithRegistrar)
