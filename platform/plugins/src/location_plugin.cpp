#include "plugins/location_plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QSettings>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>

#include "engine/channels.h"
#include "engine/engine.h"
#include "plugins/names.h"
#include "plugins/registration.h"

namespace plugins {

namespace {

const QString kSerialPrefix = QStringLiteral("serial:");
// Typical user-equivalent range error of a consumer GPS receiver, metres: an NMEA fix's
// accuracy is its horizontal dilution of precision times this.
constexpr double kNmeaRangeError = 5.0;
// How much longer than the limit the source itself is given.
constexpr int kSourceGraceMs = 1000;
// How long a permission request waits for the system service to answer.
constexpr int kPermissionProbeMs = 5000;

// The largest horizontal error a position on the Earth can have: half the circumference of
// the sphere of the fence's distances. A larger accuracy says no more than this one.
constexpr double kLargestError = 6378137.0 * M_PI;

// Separates a device from a file path. The match is case-sensitive and at the start only:
// "serial:ttyUSB0" is a device, "Serial:ttyUSB0" a path.
bool isSerial(const QString& source) {
    return source.startsWith(kSerialPrefix);
}

// The file at `path` opened for reading when it is a plain file. Anything else (a FIFO, a
// device) could block the GUI thread in its open or its reads for good: it is not opened, and
// neither is a plain file put in its place between the check and the open.
std::unique_ptr<QFile> openPlainFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    auto file = std::make_unique<QFile>();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// The accuracy the channel reports for the source's own: metres, finite and not negative. A
// negative or undefined value is no accuracy (0, as from a source that gives none); one too
// large to mean anything (a huge dilution of precision, up to an overflow) is the largest
// error there is.
double reportedAccuracy(const QGeoPositionInfo& info) {
    if (!info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) return 0.0;
    const double accuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
    if (std::isnan(accuracy) || accuracy < 0) return 0.0;
    return std::min(accuracy, kLargestError);
}

QGeoPositionInfoSource::PositioningMethods methodsFor(const engine::Encodable& accuracy) {
    return accuracy.kind() == engine::Encodable::Kind::String &&
                   accuracy.toString() == QLatin1String("high")
               ? QGeoPositionInfoSource::SatellitePositioningMethods
               : QGeoPositionInfoSource::AllPositioningMethods;
}

// Either a position or an error: info means something only while errorCode is empty.
struct Fix {
    QGeoPositionInfo info;
    QString errorCode;  // empty on success
    QString errorMessage;
};

// One position asked of a fresh source, answered once: by the source, or by the time limit.
// The source's signals are taken queued, since an NMEA source may emit inside requestUpdate,
// before the event loop runs.
class PositionRequest : public QObject {
public:
    PositionRequest(QObject* parent, QGeoPositionInfoSource* source, int timeLimitMs,
                    QGeoPositionInfoSource::PositioningMethods methods,
                    std::function<void(const Fix&)> done)
        : QObject(parent), done_(std::move(done)) {
        source->setParent(this);
        source->setPreferredPositioningMethods(methods);
        source->setUpdateInterval(0);
        connect(
            source, &QGeoPositionInfoSource::positionUpdated, this,
            [this](const QGeoPositionInfo& info) {
                if (info.isValid() && info.coordinate().isValid()) finish({info, {}, {}});
            },
            Qt::QueuedConnection);
        connect(
            source, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error e) { finish(failure(e)); }, Qt::QueuedConnection);
        // The limit is this timer's, precise; the source's own, coarse one runs a little longer.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            finish({{},
                    QStringLiteral("timeout"),
                    QStringLiteral("no position within the time limit")});
        });
        timer_.start(timeLimitMs);
        source->requestUpdate(timeLimitMs + kSourceGraceMs);
    }

private:
    // Maps the source's errors to the channel's codes. "permission-denied" is also compared by the
    // plug-in to set denied_, so the text must stay the same in both places.
    static Fix failure(QGeoPositionInfoSource::Error e) {
        switch (e) {
            case QGeoPositionInfoSource::AccessError:
                return {{},
                        QStringLiteral("permission-denied"),
                        QStringLiteral("the positioning service refused access")};
            case QGeoPositionInfoSource::UpdateTimeoutError:
                return {{},
                        QStringLiteral("timeout"),
                        QStringLiteral("no position within the time limit")};
            case QGeoPositionInfoSource::ClosedError:
                return {{},
                        QStringLiteral("unavailable"),
                        QStringLiteral("the position source closed")};
            default:
                return {{},
                        QStringLiteral("unavailable"),
                        QStringLiteral("the position source failed")};
        }
    }
    void finish(const Fix& fix) {
        // A queued signal or the timer may still arrive between the first answer and the deferred
        // deletion; it ends here.
        if (finished_) return;
        finished_ = true;
        timer_.stop();
        done_(fix);
        // Deferred because this runs inside a slot called for the request's own timer or source,
        // which a direct delete would destroy under the caller.
        deleteLater();
    }

    std::function<void(const Fix&)> done_;
    QTimer timer_;
    bool finished_ = false;
};

class LocationPlugin : public QObject {
public:
    LocationPlugin(engine::PluginRegistrar* registrar, LocationOptions options,
                   PositionSourceFactory createSource)
        : QObject(registrar), options_(std::move(options)), createSource_(std::move(createSource)) {
        engine::MethodChannel(registrar->messenger(), kLocationChannel)
            .setMethodCallHandler([this](const engine::MethodCall& call,
                                         engine::MethodResult result) { handle(call, result); });
    }

private:
    // True only for a recorded NMEA file; a serial device delivers live positions. The result goes
    // out as "mocked".
    bool replay() const { return !options_.nmeaSource.isEmpty() && !isSerial(options_.nmeaSource); }

    QGeoPositionInfoSource* createSource() const {
        if (createSource_) return createSource_();
        if (options_.nmeaSource.isEmpty())
            return QGeoPositionInfoSource::createDefaultSource(nullptr);
        QNmeaPositionInfoSource* nmea = nullptr;
        if (isSerial(options_.nmeaSource)) {
            const QVariantMap parameters{{QStringLiteral("nmea.source"), options_.nmeaSource}};
            nmea = qobject_cast<QNmeaPositionInfoSource*>(
                QGeoPositionInfoSource::createSource(QStringLiteral("nmea"), parameters, nullptr));
        } else {
            std::unique_ptr<QFile> replay = openPlainFile(options_.nmeaSource);
            if (!replay) return nullptr;
            nmea = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode);
            replay->setParent(nmea);
            nmea->setDevice(replay.release());
        }
        if (nmea) nmea->setUserEquivalentRangeError(kNmeaRangeError);
        return nmea;
    }

    void handle(const engine::MethodCall& call, const engine::MethodResult& result) {
        const QString& m = call.method;
        if (m == QLatin1String("isServiceEnabled")) {
            // Made only to look at its error state: no position is requested, and it is deleted by
            // hand as it has no parent. No source counts as off.
            QGeoPositionInfoSource* source = createSource();
            // A fresh NMEA source reports UnknownSourceError until it has read something; only
            // a closed source means the service is off.
            const bool on = source && source->error() != QGeoPositionInfoSource::ClosedError;
            delete source;
            result.success(on);
        } else if (m == QLatin1String("checkPermission")) {
            // Reports the last known outcome without asking the system, so it says "granted" until
            // a request has been refused.
            result.success(denied_ ? QStringLiteral("denied") : QStringLiteral("granted"));
        } else if (m == QLatin1String("requestPermission")) {
            requestPermission(result);
        } else if (m == QLatin1String("getCurrentPosition")) {
            getCurrentPosition(call.arguments, result);
        } else {
            result.notImplemented();
        }
    }

    // Only the system's service can refuse access; it is asked again, and a second refusal
    // stands until the user allows it in the system's settings.
    void requestPermission(const engine::MethodResult& result) {
        if (!denied_) {
            result.success(QStringLiteral("granted"));
            return;
        }
        QGeoPositionInfoSource* source = createSource();
        if (!source) {
            result.success(QStringLiteral("deniedForever"));
            return;
        }
        new PositionRequest(
            this, source, kPermissionProbeMs, QGeoPositionInfoSource::AllPositioningMethods,
            [this, result](const Fix& fix) {
                const bool refused = fix.errorCode == QLatin1String("permission-denied");
                denied_ = refused;
                result.success(refused ? QStringLiteral("deniedForever")
                                       : QStringLiteral("granted"));
            });
    }

    void getCurrentPosition(const engine::Encodable& args, const engine::MethodResult& result) {
        const engine::Encodable limit = args.value(QStringLiteral("timeLimitMs"));
        const engine::Encodable filter = args.value(QStringLiteral("distanceFilter"));
        const engine::Encodable accuracy = args.value(QStringLiteral("accuracy"));
        const bool accuracyOk =
            accuracy.isNull() || (accuracy.kind() == engine::Encodable::Kind::String &&
                                  accuracy.toString() == QLatin1String("high"));
        const bool filterOk =
            filter.isNull() ||
            (filter.kind() == engine::Encodable::Kind::Int && filter.toInt() >= 0) ||
            (filter.kind() == engine::Encodable::Kind::Double && filter.toDouble() >= 0);
        if (limit.kind() != engine::Encodable::Kind::Int || limit.toInt() <= 0 ||
            limit.toInt() > 600000 || !filterOk || !accuracyOk) {
            result.error(QStringLiteral("invalid-argument"),
                         QStringLiteral("timeLimitMs must be 1..600000, distanceFilter >= 0 and "
                                        "accuracy \"high\" or absent"));
            return;
        }
        QGeoPositionInfoSource* source = createSource();
        if (!source) {
            result.error(QStringLiteral("unavailable"), QStringLiteral("no position source"));
            return;
        }
        const bool mocked = replay();
        // Requests are children of the plug-in: they end with the engine, their answers with
        // them.
        new PositionRequest(this, source, int(limit.toInt()), methodsFor(accuracy),
                            [this, result, mocked](const Fix& fix) {
                                denied_ = fix.errorCode == QLatin1String("permission-denied");
                                if (!fix.errorCode.isEmpty()) {
                                    result.error(fix.errorCode, fix.errorMessage);
                                    return;
                                }
                                const QGeoCoordinate c = fix.info.coordinate();
                                const QDateTime when = fix.info.timestamp();
                                result.success(engine::makeMap({
                                    {QStringLiteral("latitude"), c.latitude()},
                                    {QStringLiteral("longitude"), c.longitude()},
                                    {QStringLiteral("accuracy"), reportedAccuracy(fix.info)},
                                    {QStringLiteral("timestamp"),
                                     when.isValid() ? when.toMSecsSinceEpoch()
                                                    : QDateTime::currentMSecsSinceEpoch()},
                                    {QStringLiteral("mocked"), mocked},
                                }));
                            });
    }

    LocationOptions options_;
    PositionSourceFactory createSource_;
    bool denied_ = false;  // the system's service last refused access
};

}  // namespace

// Asks the loader which binary holds this very function, so the file is looked for beside that
// binary even when another program loads it: /opt/app/lib/libx.so gives
// /opt/app/lib/data/velkaro.ini. If the lookup fails, the executable's folder is used.
QString defaultInstallationFile() {
    Dl_info info{};
    const QString folder =
        dladdr(reinterpret_cast<void*>(&defaultInstallationFile), &info) && info.dli_fname
            ? QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath()
            : QCoreApplication::applicationDirPath();
    return QDir(folder).filePath(QStringLiteral("data/velkaro.ini"));
}

LocationOptions locationOptionsFrom(const QString& installationFile) {
    LocationOptions options;
    // Read only when it is a plain file: a FIFO in its place would hang the start.
    if (!openPlainFile(installationFile)) return options;
    QSettings ini(installationFile, QSettings::IniFormat);
    const QString source = ini.value(QStringLiteral("instalacion/fuenteNmea")).toString().trimmed();
    if (source.isEmpty() || isSerial(source))
        options.nmeaSource = source;
    else
        options.nmeaSource = QFileInfo(installationFile).absoluteDir().absoluteFilePath(source);
    return options;
}

void registerLocationPlugin(engine::PluginRegistrar* registrar) {
    registerLocationPlugin(registrar, locationOptionsFrom(defaultInstallationFile()));
}

void registerLocationPlugin(engine::PluginRegistrar* registrar, LocationOptions options) {
    new LocationPlugin(registrar, std::move(options), nullptr);
}

void registerLocationPlugin(engine::PluginRegistrar* registrar,
                            PositionSourceFactory createSource) {
    new LocationPlugin(registrar, {}, std::move(createSource));
}

}  // namespace plugins

// The plug-in's entry point (plugins/registration.h).
extern "C" PLUGIN_REGISTRATION_EXPORT void LocationPluginRegisterWithRegistrar(
    EnginePluginRegistrarRef registrar) {
    plugins::registerLocationPlugin(engine::registrarOf(registrar));
}
