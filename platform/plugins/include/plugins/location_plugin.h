// plugins: the location plug-in, on Qt Positioning.
//
// Channel kLocationChannel (names.h), method calls:
//   "isServiceEnabled"    -> bool: a position source can be opened.
//   "checkPermission"     -> "granted" | "denied" | "deniedForever".
//   "requestPermission"   -> the same kinds. The desktop shows no prompt: for the system
//                            service it asks the service again, once.
//   "getCurrentPosition"  {accuracy: "high", distanceFilter: number >= 0, timeLimitMs: int > 0}
//                         -> {latitude, longitude, accuracy (metres, 0 when the source gives
//                             none), timestamp (ms since the epoch), mocked (bool)}.
//                         Errors: "timeout" (no position within the limit), "unavailable" (no
//                         source, or it failed), "permission-denied", "invalid-argument".
//
// The position source is chosen by the installation file, key `fuenteNmea` of section
// [instalacion]: empty for the system's positioning service; "serial:<port>" for an NMEA
// receiver on a serial port; otherwise an NMEA replay file (a path relative to the file's
// folder, or absolute), whose positions are reported as mocked.
//
// Thread-safety: GUI thread only, like the channels.
#pragma once

#include <QString>

namespace engine {
class PluginRegistrar;
}

namespace plugins {

struct LocationOptions {
    QString nmeaSource;  // empty: the system's service; "serial:<port>"; or a replay file
};

// The installation file the host reads: data/velkaro.ini beside the plug-in library.
QString defaultInstallationFile();
// The options of an installation file; a missing or unreadable file gives the defaults.
LocationOptions locationOptionsFrom(const QString& installationFile);

// Registers the plug-in with the options of defaultInstallationFile().
void registerLocationPlugin(engine::PluginRegistrar* registrar);
void registerLocationPlugin(engine::PluginRegistrar* registrar, LocationOptions options);

}  // namespace plugins
