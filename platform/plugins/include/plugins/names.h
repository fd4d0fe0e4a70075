// plugins: registration names and channel names of the native plug-ins.
#pragma once

#include <QString>

namespace plugins {

inline const QString kCloudDatabasePlugin = QStringLiteral("CloudDatabasePlugin");
inline const QString kFileDialogPlugin = QStringLiteral("FileDialogPlugin");
inline const QString kCloudCorePlugin = QStringLiteral("CloudCorePlugin");
inline const QString kLocationPlugin = QStringLiteral("LocationPlugin");
inline const QString kPrintingPlugin = QStringLiteral("PrintingPlugin");

inline const QString kCloudCoreChannel = QStringLiteral("velkaro/cloud_core");
// Events: damage found in the open store after it was opened (one event, a map with "message").
inline const QString kCloudCoreDamageChannel = QStringLiteral("velkaro/cloud_core/damage");
inline const QString kCloudDatabaseChannel = QStringLiteral("velkaro/cloud_database");
inline const QString kCloudDatabaseWatchChannel = QStringLiteral("velkaro/cloud_database/watch");
inline const QString kFileDialogChannel = QStringLiteral("velkaro/file_dialog");
inline const QString kLocationChannel = QStringLiteral("velkaro/location");
inline const QString kPrintingChannel = QStringLiteral("velkaro/printing");

}  // namespace plugins
