// Recording stand-ins of the native plug-ins' registration entry points.
#pragma once

#include <string>

#include "plugins/registration.h"
#include "test_engine.h"

// The function's name is turned into text, so each call records "register", that name and the
// registrar's name in one line; C linkage keeps the exported symbol unmangled.
#define VELKARO_PLUGIN_STANDIN(function)                                                      \
    extern "C" PLUGIN_REGISTRATION_EXPORT void function(EnginePluginRegistrarRef registrar) { \
        TestEngineRecord(                                                                     \
            ("register " #function " " + std::string(TestEngineRegistrarName(registrar)))     \
                .c_str());                                                                    \
    }
