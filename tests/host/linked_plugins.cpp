// Stand-ins of the plug-ins linked into the executable.
#include "plugin_standins.h"

VELKARO_PLUGIN_STANDIN(CloudDatabasePluginRegisterWithRegistrar)
VELKARO_PLUGIN_STANDIN(CloudCorePluginRegisterWithRegistrar)
