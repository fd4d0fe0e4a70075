// What the recording test engine offers its plug-in stand-ins besides the engine interface.
#pragma once

#include "engine/engine_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends one line to the run's report (the file named by VELKARO_TEST_REPORT).
ENGINE_API void TestEngineRecord(const char* line);
// The plug-in name the registrar was asked for; "(null)" for none.
ENGINE_API const char* TestEngineRegistrarName(EnginePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
