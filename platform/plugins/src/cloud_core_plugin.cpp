/*
 * Opens the app's project store on request over a method channel and reports damage to that store
 * over an event channel. initializeApp checks the project id, puts the opened store into the
 * CloudApp that cloudAppFor gives for the engine, and hooks a damage handler to it. The first
 * damage message is kept and sent to the current listeners; one that subscribes later gets it at
 * once. The database plug-in takes its CloudApp from cloudAppFor too and answers "unavailable"
 * while no store is there, so initializeApp has to succeed first.
 */
#include "plugins/cloud_core_plugin.h"

#include <QHash>
#include <QPointer>
#include <optional>

#include "clouddb/value_codec.h"
#include "engine/channels.h"
#include "engine/engine.h"
#include "plugins/cloud_app.h"
#include "plugins/names.h"
#include "plugins/registration.h"

namespace plugins {

namespace {

class CloudCorePlugin : public QObject {
public:
    // The registrar becomes the QObject parent and deletes the plug-in, so registerCloudCorePlugin
    // keeps no pointer to it.
    CloudCorePlugin(engine::PluginRegistrar* registrar, QString installationFile)
        : QObject(registrar),
          app_(cloudAppFor(&registrar->engine())),
          installationFile_(std::move(installationFile)) {
        engine::MethodChannel(registrar->messenger(), kCloudCoreChannel)
            .setMethodCallHandler(
                [this](const engine::MethodCall& call, engine::MethodResult result) {
                    if (call.method == QLatin1String("initializeApp"))
                        initializeApp(call.arguments, result);
                    else
                        result.notImplemented();
                });
        // Listeners hear of damage found later in the open store, also of damage found before
        // they listened.
        engine::EventChannelServer(registrar->messenger(), kCloudCoreDamageChannel)
            .setStreamHandler(
                [this](qint64 id, const engine::Encodable&,
                       engine::EventSink sink) -> std::optional<engine::MethodError> {
                    if (damage_) sink.success(damageEvent(*damage_));
                    sinks_.insert(id, sink);
                    return std::nullopt;
                },
                [this](qint64 id) { sinks_.remove(id); });
    }

private:
    void initializeApp(const engine::Encodable& options, const engine::MethodResult& result) {
        const engine::Encodable id = options.value(QStringLiteral("projectId"));
        if (options.kind() != engine::Encodable::Kind::Map ||
            id.kind() != engine::Encodable::Kind::String || !isValidProjectId(id.toString())) {
            result.error(
                QStringLiteral("invalid-argument"),
                QStringLiteral("invalid project id: it must match [a-z0-9][a-z0-9-]{0,62}"));
            return;
        }
        const QString projectId = id.toString();
        if (app_->store) {
            // Asking again for the same project succeeds without opening anything; another id is
            // refused and the open store stays in use.
            if (app_->projectId == projectId)
                result.success();
            else
                result.error(QStringLiteral("invalid-argument"),
                             QStringLiteral("the app is already initialised for project %1")
                                 .arg(app_->projectId));
            return;
        }
        try {
            // If the opening throws, the assignment does not take place and store stays null, so a
            // later call can try again, with this id or another.
            app_->store = openProjectStore(projectId, installationFile_);
            app_->projectId = projectId;
            // The store belongs to the shared CloudApp and may outlive the plug-in, so the handler
            // holds a guarded pointer that turns null when the plug-in is deleted.
            QPointer<CloudCorePlugin> self(this);
            app_->store->setDamageHandler([self](const docstore::Error& e) {
                // Damage after the first is dropped, even when its message differs.
                if (!self || self->damage_) return;
                self->damage_ = e.message();
                for (const engine::EventSink& sink : std::as_const(self->sinks_))
                    sink.success(damageEvent(e.message()));
            });
            result.success();
        } catch (const docstore::Error& e) {
            result.error(clouddb::errorCodeName(e.code()),
                         QStringLiteral("cannot open the store: %1").arg(e.message()));
        }
    }

    static engine::Encodable damageEvent(const QString& message) {
        return engine::makeMap({{QStringLiteral("message"), message}});
    }

    std::shared_ptr<CloudApp> app_;
    QString installationFile_;
    QHash<qint64, engine::EventSink> sinks_;
    // Empty until the first damage; both the late listener's event and the test for repeated
    // damage rest on it.
    std::optional<QString> damage_;
};

}  // namespace

void registerCloudCorePlugin(engine::PluginRegistrar* registrar) {
    registerCloudCorePlugin(registrar, hostInstallationFile());
}

void registerCloudCorePlugin(engine::PluginRegistrar* registrar, const QString& installationFile) {
    new CloudCorePlugin(registrar, installationFile);
}

}  // namespace plugins

// The plug-in's entry point (plugins/registration.h).
extern "C" PLUGIN_REGISTRATION_EXPORT void CloudCorePluginRegisterWithRegistrar(
    EnginePluginRegistrarRef registrar) {
    plugins::registerCloudCorePlugin(engine::registrarOf(registrar));
}
