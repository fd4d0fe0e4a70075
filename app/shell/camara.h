// The camera screen and the camera service it uses.
//
// `capturarConCamara` pushes a `PantallaCamara` above the current screen and gives back the
// bytes of one still picture, or nothing when the screen is left without one. The screen
// reaches the camera only through `ServicioCamara`: the application uses the Qt Multimedia
// one (camara_qt.h), tests hand in their own.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <stdexcept>

class QLabel;
class QPushButton;
class QStackedLayout;
class BarraTitulo;

// A failure of the camera service; what() is the text the camera screen shows.
class ErrorCamara : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An opened, ready camera. Destroying it releases the camera.
class CamaraAbierta {
public:
    virtual ~CamaraAbierta() = default;
    // A new live preview of the camera, owned by `padre`.
    virtual QWidget* vista(QWidget* padre) = 0;
    // The size of the camera's frames: the preview keeps its aspect ratio.
    virtual QSize resolucion() const = 0;
    // Takes one still picture into a file and gives the file's bytes. Throws ErrorCamara.
    virtual QCoro::Task<QByteArray> capturar() = 0;
};

class ServicioCamara {
public:
    virtual ~ServicioCamara() = default;
    // The names of the cameras, the first one first. Throws ErrorCamara.
    virtual QCoro::Task<QStringList> listar() = 0;
    // Opens camera `indice` of the list at a medium resolution, without audio, and completes
    // once it is ready. Throws ErrorCamara.
    virtual QCoro::Task<std::shared_ptr<CamaraAbierta>> abrir(int indice) = 0;
};

// The service every camera screen uses. Null (the start): the Qt Multimedia one. Tests set
// their own; it must outlive the screens opened with it.
void usarServicioCamara(ServicioCamara* servicio);
ServicioCamara& servicioCamara();

class PantallaCamara : public QWidget {
    Q_OBJECT
public:
    explicit PantallaCamara(QWidget* padre = nullptr);
    ~PantallaCamara() override;

    // The screen's state.
    struct _PantallaCamaraState {
        std::shared_ptr<CamaraAbierta> controlador;  // set once the camera is open and ready
        std::optional<QString> errorCamara;          // why the camera cannot be used
        bool capturando = false;
    };
    const _PantallaCamaraState& estado() const { return _estado; }

    // Opens the first camera; started when the screen is created.
    QCoro::Task<> _iniciar();
    // The capture button.
    QCoro::Task<> _capturar();

private:
    void _dibujar();

    _PantallaCamaraState _estado;
    BarraTitulo* _barra;
    QStackedLayout* _cuerpo;
    QWidget* _abriendo;
    QWidget* _lista = nullptr;
    QLabel* _error;
    QPushButton* _capturarBoton = nullptr;
};

// Pushes a camera screen above the screen of `contexto` and completes when it is closed: with
// the picture's bytes after a capture, with nothing when it is left any other way.
QCoro::Task<std::optional<QByteArray>> capturarConCamara(QWidget* contexto);
