/*
 * Turns Qt's signal-driven camera into awaitable steps. `abrir` builds a camera object, starts it
 * and waits for activation or an error; the object then feeds both the preview and still pictures
 * through one capture session. Both waits have the same shape: a result shared with signal
 * handlers, a temporary context object the handlers hang on, a co_await, then deletion of the
 * context, which disconnects them.
 */
#include "camara_qt.h"

#include <QCamera>
#include <QCameraDevice>
#include <QFile>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTemporaryDir>
#include <QVideoWidget>
#include <cstdlib>
#include <limits>

#include "espera.h"
#include "estado.h"

namespace {

// The medium resolution: the format nearest to 640 × 480 in pixels, the widest frame rate
// range among equals.
QCameraFormat formatoMedio(const QCameraDevice& dispositivo) {
    QCameraFormat elegido;
    qint64 mejor = std::numeric_limits<qint64>::max();
    for (const QCameraFormat& f : dispositivo.videoFormats()) {
        const QSize r = f.resolution();
        // Compares pixel counts, not shapes: 640 × 360 is 230400 pixels, 76800 away from the
        // target, and beats 1280 × 720, which is 614400 away.
        const qint64 diferencia = std::llabs(qint64(r.width()) * r.height() - 640 * 480);
        if (diferencia < mejor ||
            (diferencia == mejor && f.maxFrameRate() > elegido.maxFrameRate())) {
            mejor = diferencia;
            elegido = f;
        }
    }
    // Still a null format when the device lists none; the constructor checks for that.
    return elegido;
}

// Owns the camera and the image capture through plain pointers; the session only links them.
class CamaraQt : public CamaraAbierta {
public:
    explicit CamaraQt(const QCameraDevice& dispositivo) : _camara(new QCamera(dispositivo)) {
        const QCameraFormat formato = formatoMedio(dispositivo);
        if (!formato.isNull()) _camara->setCameraFormat(formato);
        _captura = new QImageCapture;
        _sesion.setCamera(_camara);
        _sesion.setImageCapture(_captura);
    }
    ~CamaraQt() override {
        // Everything is unlinked before it is deleted, because the session is a member and
        // outlives this body: it must not be left pointing at a deleted camera or capture. The
        // preview widget belongs to its parent and is not deleted here.
        _sesion.setVideoOutput(nullptr);
        _sesion.setImageCapture(nullptr);
        _sesion.setCamera(nullptr);
        _camara->stop();
        delete _captura;
        delete _camara;
    }

    QCamera* camara() const { return _camara; }

    QWidget* vista(QWidget* padre) override {
        auto* v = new QVideoWidget(padre);
        v->setObjectName(QStringLiteral("camaraVideo"));
        v->setAspectRatioMode(Qt::KeepAspectRatio);
        // The session has one video output, so a second preview takes the picture away from the
        // first.
        _sesion.setVideoOutput(v);
        return v;
    }

    QSize resolucion() const override {
        const QSize r = _camara->cameraFormat().resolution();
        // Without a known frame size, 4 × 3 serves as a ratio, not as a size in pixels.
        return r.isEmpty() ? QSize(4, 3) : r;
    }

    QCoro::Task<QByteArray> capturar() override {
        if (!_carpeta.isValid())
            throw ErrorCamara(txt(QStringLiteral("No se pudo guardar la foto"),
                                  QStringLiteral("The photo could not be saved"))
                                  .toStdString());
        // The counter gives each capture its own file name, starting with foto-1.jpg.
        const QString ruta = _carpeta.filePath(QStringLiteral("foto-%1.jpg").arg(++_tomas));
        // The answer: the saved file's name, or an error text.
        espera::Resultado<std::pair<bool, QString>> respuesta;
        // `_captura` serves many captures; without a context per call, handlers of earlier ones
        // would still be connected.
        auto* contexto = new QObject;
        QObject::connect(_captura, &QImageCapture::imageSaved, contexto,
                         [respuesta](int, const QString& archivo) mutable {
                             respuesta.completar({true, archivo});
                         });
        QObject::connect(_captura, &QImageCapture::errorOccurred, contexto,
                         [respuesta](int, QImageCapture::Error, const QString& texto) mutable {
                             respuesta.completar({false, texto});
                         });
        // A refused capture may already have reported its error through the signal. If it has not,
        // the result is completed here, since the wait could otherwise never end.
        if (_captura->captureToFile(ruta) < 0 && !respuesta.listo())
            respuesta.completar({false, _captura->errorString()});
        const std::pair<bool, QString> r = co_await respuesta;
        // Deleted before the throws below, so a failed capture leaves no handler behind.
        delete contexto;
        if (!r.first) throw ErrorCamara(r.second.toStdString());
        QFile archivo(r.second);
        if (!archivo.open(QIODevice::ReadOnly))
            throw ErrorCamara(archivo.errorString().toStdString());
        QByteArray bytes = archivo.readAll();
        archivo.close();
        archivo.remove();
        // Also catches a failed read, which gives empty bytes as well.
        if (bytes.isEmpty()) throw ErrorCamara("empty picture");
        co_return bytes;
    }

private:
    QCamera* _camara;
    QImageCapture* _captura;
    QMediaCaptureSession _sesion;
    QTemporaryDir _carpeta;  // private to the user; removed with the camera
    int _tomas = 0;
};

}  // namespace

QCoro::Task<QStringList> ServicioCamaraQt::listar() {
    QStringList nombres;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) nombres << d.description();
    co_return nombres;
}

QCoro::Task<std::shared_ptr<CamaraAbierta>> ServicioCamaraQt::abrir(int indice) {
    // The list is read anew, so an index from an earlier `listar` is checked against the cameras
    // present now.
    const QList<QCameraDevice> dispositivos = QMediaDevices::videoInputs();
    if (indice < 0 || indice >= dispositivos.size())
        throw ErrorCamara(txt(QStringLiteral("No se encontro ninguna camara"),
                              QStringLiteral("No camera was found"))
                              .toStdString());
    auto camara = std::make_shared<CamaraQt>(dispositivos.at(indice));
    // Ready: active, or the error text.
    espera::Resultado<QString> listo;
    auto* contexto = new QObject;
    QObject::connect(camara->camara(), &QCamera::activeChanged, contexto,
                     [listo](bool activa) mutable {
                         if (activa) listo.completar(QString());
                     });
    QObject::connect(camara->camara(), &QCamera::errorOccurred, contexto,
                     [listo](QCamera::Error, const QString& texto) mutable {
                         listo.completar(texto.isEmpty() ? QStringLiteral("error") : texto);
                     });
    // Started only after both handlers are connected, so that signals sent during the start are
    // not missed.
    camara->camara()->start();
    if (camara->camara()->isActive()) listo.completar(QString());
    const QString error = co_await listo;
    delete contexto;
    // The throw drops the only reference to the camera, whose destructor stops it.
    if (!error.isEmpty()) throw ErrorCamara(error.toStdString());
    co_return camara;
}
