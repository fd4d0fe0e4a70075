/*
 * Turns each location request into a coroutine that sends one method call over the plug-in's
 * channel, suspends, and wakes with the answer or with an ErrorUbicacion. The calls share the
 * messenger pointer that usarMensajero sets, so it has to be set before the first one is awaited.
 * Answers arrive untyped, and each operation checks the kind of the values it depends on before it
 * builds its result. The distance and fence functions at the end are plain arithmetic and touch
 * neither channel nor messenger.
 */
#include "ubicacion.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>
#include <optional>

#include "engine/channels.h"
#include "plugins/names.h"

namespace {

// Borrowed, not owned. It is read when a call is awaited, not when the call is built.
engine::BinaryMessenger* mensajeroUbicacion = nullptr;

constexpr double kRadioTierra = 6378137.0;

// One call on the location channel, resumed once: by the answer, or by the time limit when
// one is given.
class Llamada {
public:
    Llamada(QString metodo, engine::Encodable argumentos, int limiteMs = 0)
        : _metodo(std::move(metodo)), _argumentos(std::move(argumentos)), _limiteMs(limiteMs) {}

    bool await_ready() {
        // Without a messenger the coroutine does not suspend: the error is stored and await_resume
        // throws it at once. await_suspend dereferences the pointer, so it must not be reached
        // with null.
        if (mensajeroUbicacion) return false;
        _estado->error = engine::MethodError{
            QStringLiteral("no-handler"), QStringLiteral("no location service"), {}};
        return true;
    }
    void await_suspend(std::coroutine_handle<> h) {
        // The callbacks and the timer each hold the state through a shared pointer, because
        // whichever comes second can fire after the coroutine has ended and this awaiter is gone.
        auto estado = _estado;
        estado->h = h;
        engine::MethodChannel(*mensajeroUbicacion, plugins::kLocationChannel)
            .invokeMethod(
                _metodo, _argumentos,
                [estado](const engine::Encodable& r) { estado->terminar(r, std::nullopt); },
                [estado](const engine::MethodError& e) { estado->terminar({}, e); });
        // A limit of 0 starts no timer, so the service and permission calls wait as long as the
        // plug-in takes.
        if (_limiteMs > 0)
            QTimer::singleShot(_limiteMs, Qt::PreciseTimer, [estado] {
                estado->terminar(
                    {}, engine::MethodError{
                            QStringLiteral("timeout"), QStringLiteral("no position in time"), {}});
            });
    }
    engine::Encodable await_resume() {
        // Runs inside the awaiting coroutine, so the exception surfaces at its co_await.
        if (_estado->error) throw ErrorUbicacion(_estado->error->code, _estado->error->message);
        return _estado->resultado;
    }

private:
    struct Estado {
        std::coroutine_handle<> h;
        bool hecho = false;
        engine::Encodable resultado;
        std::optional<engine::MethodError> error;
        void terminar(const engine::Encodable& r, std::optional<engine::MethodError> e) {
            // The first outcome wins. Resuming the handle a second time would be undefined
            // behaviour, so a late answer or timer stops here. The outcome is stored before the
            // resume, which reads it immediately.
            if (hecho) return;
            hecho = true;
            resultado = r;
            error = std::move(e);
            h.resume();
        }
    };
    QString _metodo;
    engine::Encodable _argumentos;
    int _limiteMs;
    std::shared_ptr<Estado> _estado = std::make_shared<Estado>();
};

[[noreturn]] void respuestaInvalida(const QString& metodo) {
    throw ErrorUbicacion(QStringLiteral("decode-error"),
                         QStringLiteral("unexpected answer to ") + metodo);
}

// A string that is none of the three known words gives indeterminado; an answer that is not a
// string throws "decode-error".
PermisoUbicacion permisoDe(const engine::Encodable& r, const QString& metodo) {
    if (r.kind() != engine::Encodable::Kind::String) respuestaInvalida(metodo);
    const QString s = r.toString();
    if (s == QLatin1String("granted")) return PermisoUbicacion::concedido;
    if (s == QLatin1String("denied")) return PermisoUbicacion::denegado;
    if (s == QLatin1String("deniedForever")) return PermisoUbicacion::denegadoSiempre;
    return PermisoUbicacion::indeterminado;
}

// The name is taken by value so that the coroutine frame keeps its own copy: the callers pass a
// temporary that is gone before the answer arrives.
QCoro::Task<PermisoUbicacion> llamarPermiso(QString metodo) {
    // A named awaiter: GCC 12 mishandles an awaiter temporary that owns state inside co_await.
    Llamada llamada(metodo, {});
    const engine::Encodable r = co_await llamada;
    co_return permisoDe(r, metodo);
}

}  // namespace

// what() reads like "timeout: no position in time". The base is initialised first, while both
// strings are still intact; only then are they moved into the members.
ErrorUbicacion::ErrorUbicacion(QString codigo, QString mensaje)
    : std::runtime_error(QStringLiteral("%1: %2").arg(codigo, mensaje).toStdString()),
      _codigo(std::move(codigo)),
      _mensaje(std::move(mensaje)) {}

void Ubicacion::usarMensajero(engine::BinaryMessenger* mensajero) {
    mensajeroUbicacion = mensajero;
}

QCoro::Task<bool> Ubicacion::servicioActivo() {
    Llamada llamada(QStringLiteral("isServiceEnabled"), {});
    const engine::Encodable r = co_await llamada;
    if (r.kind() != engine::Encodable::Kind::Bool)
        respuestaInvalida(QStringLiteral("isServiceEnabled"));
    co_return r.toBool();
}

QCoro::Task<PermisoUbicacion> Ubicacion::permiso() {
    return llamarPermiso(QStringLiteral("checkPermission"));
}

QCoro::Task<PermisoUbicacion> Ubicacion::pedirPermiso() {
    return llamarPermiso(QStringLiteral("requestPermission"));
}

QCoro::Task<Posicion> Ubicacion::posicionActual(std::chrono::milliseconds limite) {
    // At least 1 ms, since 0 would switch the timer off, and at most ten minutes, which fits an
    // int: a limit of 0 becomes 1, and one hour becomes 600000. The plug-in receives the same
    // limit that the local timer uses.
    const int ms = int(std::clamp<long long>(limite.count(), 1, 600000));
    Llamada llamada(QStringLiteral("getCurrentPosition"),
                    engine::makeMap({{QStringLiteral("accuracy"), "high"},
                                     {QStringLiteral("distanceFilter"), 0},
                                     {QStringLiteral("timeLimitMs"), ms}}),
                    ms);
    const engine::Encodable r = co_await llamada;
    const engine::Encodable lat = r.value(QStringLiteral("latitude"));
    const engine::Encodable lng = r.value(QStringLiteral("longitude"));
    const engine::Encodable precision = r.value(QStringLiteral("accuracy"));
    // Both coordinates must be finite and of kind Double; a whole number sent as an integer kind
    // is refused too.
    if (lat.kind() != engine::Encodable::Kind::Double ||
        lng.kind() != engine::Encodable::Kind::Double || !std::isfinite(lat.toDouble()) ||
        !std::isfinite(lng.toDouble()))
        respuestaInvalida(QStringLiteral("getCurrentPosition"));
    Posicion p;
    p.lat = lat.toDouble();
    p.lng = lng.toDouble();
    // A missing accuracy is no error: it becomes 0, so 0 can also mean that none was given.
    p.precision = precision.kind() == engine::Encodable::Kind::Double ? precision.toDouble() : 0.0;
    p.simulada = r.value(QStringLiteral("mocked")).toBool();
    co_return p;
}

double distanciaMetros(double lat1, double lng1, double lat2, double lng2) {
    constexpr double rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLng = (lng2 - lng1) * rad;
    // Longitudes need no wrapping at the date line, as the squared sine repeats: from 179 to -179
    // the difference is -358 degrees, and its half gives the same square as 1 degree, about 222.6
    // km on the equator.
    double a =
        std::sin(dLat / 2) * std::sin(dLat / 2) +
        std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLng / 2) * std::sin(dLng / 2);
    a = std::clamp(a, 0.0, 1.0);  // rounding can step just outside for antipodal points
    return 2 * kRadioTierra * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

EnCerca dentroDeCerca(double latCentro, double lngCentro, double radioMetros, double lat,
                      double lng) {
    EnCerca r;
    // The distance is filled in for positions outside as well. The edge counts as inside: with a
    // radius of 100, a distance of 100 is in and 100.1 is out.
    r.distancia = distanciaMetros(latCentro, lngCentro, lat, lng);
    // Written so that a NaN anywhere leaves the position outside.
    r.dentro = std::isfinite(radioMetros) && radioMetros >= 0 && std::isfinite(r.distancia) &&
               r.distancia <= radioMetros;
    return r;
}
