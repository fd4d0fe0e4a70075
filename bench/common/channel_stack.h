// The store as the application reaches it: the engine's messenger, the cloud-database plug-in
// serving the store opened from a file (what the cloud core does on initialisation), and the
// application module's channel client. The engine loads no module: the benchmarks drive the
// client themselves.
#pragma once

#include <memory>

#include "clouddb/channel_client.h"
#include "engine/engine.h"
#include "plugins/cloud_app.h"
#include "plugins/cloud_database_plugin.h"
#include "plugins/names.h"

struct ChannelStack {
    explicit ChannelStack(const QString& storePath)
        : ChannelStack(plugins::openStoreFile(storePath)) {}
    // Any store the cloud core can open (a store file, or the server an installation names).
    explicit ChannelStack(std::unique_ptr<plugins::OpenedStore> store)
        : engine(std::make_unique<engine::Engine>(engine::EngineProject{}, nullptr)) {
        plugins::registerCloudDatabasePlugin(
            engine->registrarForPlugin(plugins::kCloudDatabasePlugin));
        std::shared_ptr<plugins::CloudApp> app = plugins::cloudAppFor(engine.get());
        app->store = std::move(store);
        app->projectId = QStringLiteral("bench");
        client = std::make_unique<clouddb::ChannelClient>(engine->messenger());
    }
    ~ChannelStack() {
        client.reset();
        engine.reset();  // the plug-in, and with it the store, goes with the engine
    }

    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<clouddb::ChannelClient> client;
};
