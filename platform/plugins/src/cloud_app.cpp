/*
 * Gives each engine one shared CloudApp, and checks project ids and turns them into store paths.
 */
#include "plugins/cloud_app.h"

#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

namespace plugins {

std::shared_ptr<CloudApp> cloudAppFor(const engine::Engine* engine) {
    // Weak entries: the app, and with it the open store, goes when its last holder does.
    static QHash<const engine::Engine*, std::weak_ptr<CloudApp>> apps;
    if (auto app = apps.value(engine).lock()) return app;
    auto app = std::make_shared<CloudApp>();
    apps.insert(engine, app);
    return app;
}

bool isValidProjectId(const QString& projectId) {
    // \z and not $, which would also match before a final newline.
    static const QRegularExpression re(QStringLiteral("\\A[a-z0-9][a-z0-9-]{0,62}\\z"));
    return re.match(projectId).hasMatch();
}

QString storePathForProject(const QString& projectId) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velkaro/") + projectId + QStringLiteral(".store");
}

}  // namespace plugins
