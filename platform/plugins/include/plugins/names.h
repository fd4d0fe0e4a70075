// plugins: registration names and channel names of the native plug-ins.
#pragma once

#include <QString>

#include "plugins/registration.h"

namespace plugins {

inline const QString kCloudDatabasePlugin = QStringLiteral(CLOUD_DATABASE_PLUGIN_NAME);
inline const QString kFileDialogPlugin = QStringLiteral(FILE_DIALOG_PLUGIN_NAME);
inline const QString kCloudCorePlugin = QStringLiteral(CLOUD_CORE_PLUGIN_NAME);
inline const QString kLocationPlugin = QStringLiteral(LOCATION_PLUGIN_NAME);
inline const QString kPrintingPlugin = QStringLiteral(PRINTING_PLUGIN_NAME);

inline const QString kCloudCoreChannel = QStringLiteral("velkaro/cloud_core");
// Events: damage found in the open store after it was opened (one event, a map with "message").
inline const QString kCloudCoreDamageChannel = QStringLiteral("velkaro/cloud_core/damage");
inline const QString kCloudDatabaseChannel = QStringLiteral("velkaro/cloud_database");
inline const QString kCloudDatabaseWatchChannel = QStringLiteral("velkaro/cloud_database/watch");
inline const QString kFileDialogChannel = QStringLiteral("velkaro/file_dialog");
inline const QString kLocationChannel = QStringLiteral("velkaro/location");
inline const QString kPrintingChannel = QStringLiteral("velkaro/printing");

}  // namespace plugins
