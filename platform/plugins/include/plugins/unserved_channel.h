// plugins: the channel of a plug-in that is registered but serves no call yet; every call is
// answered "not-implemented".
#pragma once

#include "engine/channels.h"
#include "engine/engine.h"

namespace plugins {

inline void registerUnservedChannel(engine::PluginRegistrar* registrar, const QString& channel) {
    engine::MethodChannel(registrar->messenger(), channel)
        .setMethodCallHandler([](const engine::MethodCall&, engine::MethodResult result) {
            result.notImplemented();
        });
}

}  // namespace plugins
