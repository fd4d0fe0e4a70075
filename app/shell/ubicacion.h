// The location service, reached through the location plug-in's channel, and the company
// fence.
//
// Every operation is a coroutine on the GUI thread; failures are thrown as ErrorUbicacion.
#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <stdexcept>

namespace engine {
class BinaryMessenger;
}

// One position: degrees, the accuracy in metres, and whether the source reports it as mocked
// (a replayed position).
struct Posicion {
    double lat = 0;
    double lng = 0;
    double precision = 0;
    bool simulada = false;
};

enum class PermisoUbicacion { concedido, denegado, denegadoSiempre, indeterminado };

// A failed location call. `codigo`: "timeout" (the time limit passed), "unavailable",
// "permission-denied", "invalid-argument", "no-handler" (no plug-in, or no messenger set),
// "decode-error" (an answer of the wrong shape).
class ErrorUbicacion : public std::runtime_error {
public:
    ErrorUbicacion(QString codigo, QString mensaje);
    const QString& codigo() const { return _codigo; }
    const QString& mensaje() const { return _mensaje; }

private:
    QString _codigo;
    QString _mensaje;
};

class Ubicacion {
public:
    // The messenger every call goes through (the module's, set at start-up; tests set their
    // own). Null: every call fails with "no-handler". It must outlive the calls made on it.
    static void usarMensajero(engine::BinaryMessenger* mensajero);

    // Whether the service is on.
    static QCoro::Task<bool> servicioActivo();
    // The permission state, and a request for permission (answered with the new state).
    static QCoro::Task<PermisoUbicacion> permiso();
    static QCoro::Task<PermisoUbicacion> pedirPermiso();
    // One current position with high accuracy and a distance filter of 0. Throws "timeout"
    // when `limite` passes first, also when the plug-in does not answer.
    static QCoro::Task<Posicion> posicionActual(std::chrono::milliseconds limite);
};

// Great-circle distance in metres between two points (degrees), by the haversine formula on a
// sphere of radius 6,378,137 m. NaN when a coordinate is not finite.
double distanciaMetros(double lat1, double lng1, double lat2, double lng2);

struct EnCerca {
    bool dentro = false;
    double distancia = 0;  // metres from the centre; NaN when a coordinate is not finite
};

// Whether (lat, lng) is inside the fence: at a distance no greater than the radius. A centre
// or a radius that is not a finite number, or a negative radius, lets no position in.
EnCerca dentroDeCerca(double latCentro, double lngCentro, double radioMetros, double lat,
                      double lng);
