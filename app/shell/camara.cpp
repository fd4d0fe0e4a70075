/*
 * Takes one photo on a screen of its own and gives the bytes to the awaiting caller.
 * capturarConCamara pushes PantallaCamara, whose constructor starts _iniciar to find and open a
 * camera; _capturar later closes the screen with the picture as its result. Both record their
 * progress in `_estado` and call _dibujar, which chooses the page from it. The person can leave
 * during any wait, so both check that the screen is still shown before touching it again.
 */
#include "camara.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "camara_qt.h"
#include "controles.h"
#include "estado.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// Not owned: whoever sets it keeps it alive while a screen may use it. Null selects the Qt
// service.
ServicioCamara* servicioElegido = nullptr;

// Holds the live preview centred, as large as fits, at the camera's aspect ratio.
class MarcoProporcional : public QWidget {
public:
    MarcoProporcional(QSize proporcion, QWidget* padre) : QWidget(padre), _proporcion(proporcion) {
        // An empty resolution has no ratio to keep, so 4:3 is used.
        if (_proporcion.isEmpty()) _proporcion = QSize(4, 3);
    }
    void fijarContenido(QWidget* w) {
        _contenido = w;
        _colocar();
    }

protected:
    void resizeEvent(QResizeEvent*) override { _colocar(); }

private:
    // Runs on each resize and when the content is set, as either can come first. A 1920×1080
    // camera in an 800×600 frame gives 800×450, placed at (0, 75).
    void _colocar() {
        if (!_contenido) return;
        const QSize s = _proporcion.scaled(size(), Qt::KeepAspectRatio);
        _contenido->setGeometry(
            QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
    }
    QSize _proporcion;
    QWidget* _contenido = nullptr;
};

}  // namespace

void usarServicioCamara(ServicioCamara* servicio) {
    servicioElegido = servicio;
}

ServicioCamara& servicioCamara() {
    if (servicioElegido) return *servicioElegido;
    // Built on first use, so it is never created while a replacement is in place.
    static ServicioCamaraQt qt;
    return qt;
}

PantallaCamara::PantallaCamara(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaCamara"));
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    _barra = new BarraTitulo(txt(QStringLiteral("Sacar foto"), QStringLiteral("Take photo")), true);
    columna->addWidget(_barra);

    auto* cuerpo = new QWidget;
    _cuerpo = new QStackedLayout(cuerpo);
    columna->addWidget(cuerpo, 1);

    _abriendo = paginaCargando(QStringLiteral("camaraAbriendo"));
    _cuerpo->addWidget(_abriendo);

    auto* paginaError = new QWidget;
    auto* cajaError = new QVBoxLayout(paginaError);
    cajaError->setContentsMargins(24, 24, 24, 24);
    _error = etiqueta(QString(), "textoDestacado", QStringLiteral("camaraError"));
    _error->setAlignment(Qt::AlignCenter);
    cajaError->addStretch();
    cajaError->addWidget(_error);
    cajaError->addStretch();
    _cuerpo->addWidget(paginaError);

    _dibujar();
    // Started without being awaited. It runs inside the constructor up to its first suspension, so
    // all the pages must exist by this point.
    _iniciar();
}

PantallaCamara::~PantallaCamara() = default;  // the controller releases the camera

// An error wins over everything else; without one, the loading page stays until there is a
// controller. It can be called after any change of `_estado`.
void PantallaCamara::_dibujar() {
    if (_estado.errorCamara) {
        _error->setText(
            txt(QStringLiteral("Camara no disponible"), QStringLiteral("Camera not available")) +
            QStringLiteral(": ") + *_estado.errorCamara);
        // Index 1 is the error page because the constructor adds it second, after the loading
        // page.
        _cuerpo->setCurrentIndex(1);
        return;
    }
    if (!_estado.controlador) {
        _cuerpo->setCurrentWidget(_abriendo);
        return;
    }
    // Built only once, and not before the camera is open, because the preview and its resolution
    // come from the controller. Later calls only update the button and the current page.
    if (!_lista) {
        _lista = new QWidget;
        auto* caja = new QVBoxLayout(_lista);
        caja->setContentsMargins(0, 0, 0, 0);
        caja->setSpacing(0);
        auto* marco = new MarcoProporcional(_estado.controlador->resolucion(), _lista);
        marco->setObjectName(QStringLiteral("camaraVista"));
        marco->fijarContenido(_estado.controlador->vista(marco));
        caja->addWidget(marco, 1);
        _capturarBoton =
            new QPushButton(txt(QStringLiteral("Capturar"), QStringLiteral("Capture")));
        _capturarBoton->setObjectName(QStringLiteral("capturarButton"));
        tema::rol(_capturarBoton, "relleno");
        _capturarBoton->setIcon(icono(Icono::Camara, Qt::white));
        _capturarBoton->setIconSize(QSize(22, 22));
        _capturarBoton->setFixedHeight(56);
        connect(_capturarBoton, &QPushButton::clicked, this, [this] { _capturar(); });
        auto* margen = new QVBoxLayout;
        margen->setContentsMargins(16, 16, 16, 16);
        margen->addWidget(_capturarBoton);
        caja->addLayout(margen);
        _cuerpo->addWidget(_lista);
    }
    _capturarBoton->setEnabled(!_estado.capturando);
    _cuerpo->setCurrentWidget(_lista);
}

QCoro::Task<> PantallaCamara::_iniciar() {
    // Becomes null if the screen is deleted during a wait. After each co_await members are reached
    // through it, since `this` may then be dangling.
    QPointer self(this);
    std::optional<QString> fallo;
    std::shared_ptr<CamaraAbierta> camara;
    try {
        QCoro::Task<QStringList> lista = servicioCamara().listar();
        const QStringList camaras = co_await lista;
        if (!sigueMostrada(self)) co_return;
        if (camaras.isEmpty()) {
            self->_estado.errorCamara = txt(QStringLiteral("No se encontro ninguna camara"),
                                            QStringLiteral("No camera was found"));
            self->_dibujar();
            co_return;
        }
        QCoro::Task<std::shared_ptr<CamaraAbierta>> apertura = servicioCamara().abrir(0);
        camara = co_await apertura;
    } catch (const std::exception& e) {
        fallo = QString::fromUtf8(e.what());
    } catch (...) {
        // Empty but present: _dibujar tests whether there is an error, not its text, so the error
        // page still appears, just without a detail.
        fallo = QString();
    }
    // Closed meanwhile: the camera just opened goes with this frame, released at once.
    if (!sigueMostrada(self)) co_return;
    if (fallo) {
        self->_estado.errorCamara = *fallo;
    } else {
        self->_estado.controlador = std::move(camara);
    }
    self->_dibujar();
}

QCoro::Task<> PantallaCamara::_capturar() {
    QPointer self(this);
    // The flag is set before the first wait, so a second click cannot start an overlapping
    // capture.
    if (_estado.capturando || !_estado.controlador) co_return;
    _estado.capturando = true;
    _dibujar();
    // The controller is kept alive by this frame while the picture is taken.
    std::shared_ptr<CamaraAbierta> camara = _estado.controlador;
    std::optional<QByteArray> bytes;
    try {
        QCoro::Task<QByteArray> toma = camara->capturar();
        bytes = co_await toma;
    } catch (...) {
        // A failed capture is not shown as an error: the code below enables the button again and
        // the person can retry.
        bytes.reset();
    }
    if (!sigueMostrada(self)) co_return;
    if (bytes) {
        cerrarPantalla(self, QVariant(*bytes));
        // `capturando` stays true, so the button remains disabled while the screen closes.
        co_return;
    }
    self->_estado.capturando = false;
    self->_dibujar();
}

QCoro::Task<std::optional<QByteArray>> capturarConCamara(QWidget* contexto) {
    auto* pantalla = new PantallaCamara;
    QCoro::Task<QVariant> apilada = apilarPantalla(contexto, pantalla);
    const QVariant r = co_await apilada;
    // Leaving without a photo gives a result of another type. toByteArray() alone would turn that
    // into an empty array, which the caller could not tell from a picture.
    if (r.typeId() != QMetaType::QByteArray) co_return std::nullopt;
    co_return r.toByteArray();
}
