// plugins: the location plug-in, on Qt Positioning.
//
// Channel kLocationChannel (names.h), method calls:
//   "isServiceEnabled"    -> bool: a position source can be opened.
//   "checkPermission"     -> "granted" | "denied" | "deniedForever".
//   "requestPermission"   -> the same kinds. The desktop shows no prompt: for the system
//                            service it asks the service again, once.
//   "getCurrentPosition"  {accuracy: "high" or absent, distanceFilter: number >= 0,
//                          timeLimitMs: int > 0}
//                         -> {latitude, longitude, accuracy (metres, 0 when the source gives
//                             none), timestamp (ms since the epoch), mocked (bool)}.
//                         Errors: "timeout" (no position within the limit), "unavailable" (no
//                         source, or it failed), "permission-denied", "invalid-argument".
//
// The position source is chosen by the installation file, key `fuenteNmea` of section
// [instalacion]: empty for the system's positioning service; "serial:<port>" for an NMEA
// receiver on a serial port; otherwise an NMEA replay file (a path relative to the file's
// folder, or absolute), whose positions are reported as mocked. Only a plain file is read, as
// the installation file and as a replay: a FIFO or a device there is no file (the service is
// then off), so nothing waits on a writer that never comes.
//
// "high" accuracy asks the source for satellite positioning; without it any method serves.
// The accuracy reported is finite and not negative: a source's negative value is none (0), and
// one beyond half the Earth's circumference (20,037,508 m) is that.
//
// Thread-safety: GUI thread only, like the channels.
#pragma once

#include <QString>
#include <functional>

class QGeoPositionInfoSource;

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
// Registers the plug-in on a source of the host's own: `createSource` makes the source of each
// request (the plug-in owns it; null is no source). Its positions are not reported as mocked.
using PositionSourceFactory = std::function<QGeoPositionInfoSource*()>;
void registerLocationPlugin(engine::PluginRegistrar* registrar, PositionSourceFactory createSource);

}  // namespace plugins
