/*
 * Puts the settings tab together from its sections and runs the zone and logo actions itself. The
 * signed-in role, read while the tab is built, decides whether the zone can be edited and whether
 * the logo and users sections exist. One config subscription feeds both halves: the first delivery
 * fills the zone form, and a delivery with a different logo id redraws the logo. The logo id is
 * held twice, as _logoId for what a zone save writes and as _logoIdVivo for what is drawn.
 */
#include "tab_config.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "espera.h"
#include "estado.h"
#include "formulario.h"
#include "foto_reducida.h"
#include "nube.h"
#include "piezas.h"
#include "seccion_especiales.h"
#include "seccion_saldos.h"
#include "seccion_usuarios.h"
#include "selector_imagen.h"
#include "sesion.h"
#include "tema.h"
#include "ubicacion.h"
#include "velkaro_app.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLimiteUbicacion = 15s;
const QString kLogoEmpresa = QStringLiteral("logo_empresa");

bool esSuper() {
    return adminActual && adminActual->esSuper();
}
bool esAdmin() {
    return adminActual && adminActual->esAdmin();
}

}  // namespace

// ---- Zone form values ------------------------------------------------------------------------

FormZona formZonaDe(const ConfigVelk& c) {
    // The radius is shown in whole meters: 149.6 becomes "150". std::llround has no defined result
    // for infinity or NaN, so a radius that is not finite goes to decimalCorto instead.
    return {c.empresa,
            textoNumero(c.lat),
            textoNumero(c.lng),
            std::isfinite(c.radioMetros) ? QString::number(std::llround(c.radioMetros))
                                         : decimalCorto(c.radioMetros),
            QString::number(c.toleranciaMin),
            QString::number(c.loncheMaxMin)};
}

// Turns the six texts into a config and one verdict. A blank coordinate becomes 0 and is then
// refused as a center, while a blank radius becomes 150, a blank tolerance 5 and a blank lunch 60.
// The config is filled even when an error is set, so a caller must look at the error first.
LecturaZona leerZona(const FormZona& f, const QString& logoId) {
    LecturaZona l;
    l.config.empresa = f.empresa.trimmed();
    l.config.lat = numeroTecleado(f.lat).value_or(0);
    l.config.lng = numeroTecleado(f.lng).value_or(0);
    l.config.radioMetros = numeroTecleado(f.radio).value_or(150);
    l.config.toleranciaMin = enteroTecleado(f.tolerancia).value_or(5);
    l.config.loncheMaxMin = enteroTecleado(f.lonche).value_or(60);
    l.config.logoId = logoId;
    // A coordinate of exactly 0 counts as not entered. Latitude 91 or longitude -181 is refused,
    // while 90 and 180 still pass. The center is checked first, so a form with a bad center and a
    // bad radius reports the center.
    if (l.config.lat == 0 || l.config.lng == 0 || std::abs(l.config.lat) > 90 ||
        std::abs(l.config.lng) > 180)
        l.error = LecturaZona::Error::centro;
    else if (l.config.radioMetros <= 0)
        l.error = LecturaZona::Error::radio;
    return l;
}

// ---- VistaLogo -------------------------------------------------------------------------------

VistaLogo::VistaLogo(const QString& logoId, QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("vistaLogo"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Shared by both callbacks. Since sizeHint follows the image, updateGeometry has to tell the
    // layout about the new size; update alone would repaint at the old one. leida is emitted for a
    // null image too.
    auto mostrar = [this](const QImage& imagen) {
        _imagen = imagen;
        updateGeometry();
        update();
        emit leida();
    };
    _suscripcion = Nube::foto(
        logoId,
        [mostrar](std::optional<QString> datos) {
            // No photo, an empty text and a subscription error all end in a null image, which
            // takes no space and paints nothing.
            mostrar(datos && !datos->isEmpty() ? imagenDeBase64(*datos) : QImage());
        },
        [mostrar](const docstore::Error&) { mostrar({}); });
}

QSize VistaLogo::sizeHint() const {
    if (_imagen.isNull()) return {0, 0};
    // Height 64 with the width in proportion: 512 x 256 gives 128 x 64. The inner qMax keeps the
    // divisor from being 0, and the outer one keeps a very narrow image visible, as 10 x 2000
    // would come out 0 wide.
    return {qMax(1, _imagen.width() * 64 / qMax(1, _imagen.height())), 64};
}

void VistaLogo::paintEvent(QPaintEvent*) {
    if (_imagen.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF caja(QPointF(0, 0), QSizeF(sizeHint()));
    QPainterPath recorte;
    recorte.addRoundedRect(caja, 8, 8);
    p.setClipPath(recorte);
    p.drawImage(caja, _imagen);
}

// ---- TabConfig -------------------------------------------------------------------------------

TabConfig::TabConfig(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("tabConfig"));
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("configScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* contenido = new QWidget;
    auto* pagina = new QVBoxLayout(contenido);
    pagina->setContentsMargins(16, 16, 16, 16);
    pagina->setSpacing(12);

    pagina->addWidget(tituloSeccion(
        txt(QStringLiteral("Zona GPS de la empresa"), QStringLiteral("Company GPS zone")),
        QStringLiteral("zonaTitulo")));
    // Without that role the same fields appear disabled, and _guardar and _ubicacion are not
    // created.
    pagina->addWidget(_formZona(esSuper()));
    pagina->addWidget(divisor());

    // Without this role _cajaLogo and _usuarios stay null, which _redibujarLogo, _nuevoUsuario and
    // the connect below test for.
    if (esAdmin()) {
        pagina->addWidget(
            tituloSeccion(txt(QStringLiteral("Logo de la empresa"), QStringLiteral("Company logo")),
                          QStringLiteral("logoTitulo")));
        _logo = new QWidget;
        _logo->setObjectName(QStringLiteral("seccionLogo"));
        _cajaLogo = new QVBoxLayout(_logo);
        _cajaLogo->setContentsMargins(0, 0, 0, 0);
        _cajaLogo->setSpacing(8);
        pagina->addWidget(_logo);
        pagina->addWidget(divisor());
        _usuarios = new SeccionUsuarios;
        pagina->addWidget(_usuarios);
    }
    pagina->addWidget(divisor());
    _saldos = new SeccionSaldos;
    pagina->addWidget(_saldos);
    pagina->addWidget(divisor());
    _especiales = new SeccionEspeciales;
    pagina->addWidget(_especiales);
    pagina->addStretch();
    area->setWidget(contenido);
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->addWidget(area);

    if (_usuarios)
        connect(_usuarios, &SeccionUsuarios::nuevoPedido, this, [this] { _nuevoUsuario(); });
    connect(_especiales, &SeccionEspeciales::dialogoPedido, this,
            [this](std::optional<DiaEspecial> d) { _dialogoEspecial(std::move(d)); });

    // Draws the state without a logo first; the subscription below redraws once a delivery brings
    // an id that differs from the one held.
    _redibujarLogo();
    _subConfig = Nube::config(
        [this](ConfigVelk c) {
            _cargarCfg(c);
            if (c.logoId != _logoIdVivo) {
                _logoIdVivo = c.logoId;
                _redibujarLogo();
            }
        },
        [](const docstore::Error&) {});
}

TabConfig::~TabConfig() = default;

QWidget* TabConfig::_formZona(bool editable) {
    auto* forma = new QWidget;
    forma->setObjectName(QStringLiteral("formZona"));
    auto* caja = new QVBoxLayout(forma);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(10);
    auto campo = [editable](const char* nombre, const QString& titulo, CampoTexto::Clase clase,
                            QLineEdit** destino) {
        auto* c = new CampoTexto(QString::fromLatin1(nombre), titulo, clase);
        *destino = c->campo();
        c->setEnabled(editable);
        return c;
    };
    caja->addWidget(campo("empresa", txt(QStringLiteral("Empresa"), QStringLiteral("Company")),
                          CampoTexto::Clase::Texto, &_empresa));
    auto* coordenadas = new QHBoxLayout;
    coordenadas->setSpacing(10);
    coordenadas->addWidget(
        campo("lat", QStringLiteral("Lat"), CampoTexto::Clase::DecimalConSigno, &_lat), 1);
    coordenadas->addWidget(
        campo("lng", QStringLiteral("Lng"), CampoTexto::Clase::DecimalConSigno, &_lng), 1);
    caja->addLayout(coordenadas);
    auto* limites = new QHBoxLayout;
    limites->setSpacing(10);
    limites->addWidget(
        campo("radio", txt(QStringLiteral("Radio (metros)"), QStringLiteral("Radius (meters)")),
              CampoTexto::Clase::Decimal, &_radio),
        1);
    limites->addWidget(
        campo("tolerancia",
              txt(QStringLiteral("Tolerancia tarde (min)"), QStringLiteral("Late tolerance (min)")),
              CampoTexto::Clase::Numero, &_tolerancia),
        1);
    limites->addWidget(
        campo("lonche", txt(QStringLiteral("Lonche max (min)"), QStringLiteral("Max lunch (min)")),
              CampoTexto::Clase::Numero, &_lonche),
        1);
    caja->addLayout(limites);
    if (editable) {
        auto* botones = new QHBoxLayout;
        botones->setSpacing(10);
        _ubicacion = new QPushButton(
            txt(QStringLiteral("Usar mi ubicacion"), QStringLiteral("Use my location")));
        _ubicacion->setObjectName(QStringLiteral("ubicacionButton"));
        tema::rol(_ubicacion, "tonal");
        _guardar =
            new QPushButton(txt(QStringLiteral("Guardar zona"), QStringLiteral("Save zone")));
        _guardar->setObjectName(QStringLiteral("guardarZonaButton"));
        tema::rol(_guardar, "relleno");
        botones->addWidget(_ubicacion);
        botones->addWidget(_guardar);
        botones->addStretch();
        caja->addLayout(botones);
        connect(_ubicacion, &QPushButton::clicked, this, [this] { _usarUbicacion(); });
        connect(_guardar, &QPushButton::clicked, this, [this] { _guardarCfg(); });
    }
    return forma;
}

// Fills the form from the first delivery and ignores later ones, which would otherwise replace
// text being typed. _logoId is taken here once; afterwards the upload and the removal set it.
void TabConfig::_cargarCfg(const ConfigVelk& c) {
    if (_cfgCargada) return;
    _cfgCargada = true;
    _logoId = c.logoId;
    const FormZona f = formZonaDe(c);
    _empresa->setText(f.empresa);
    _lat->setText(f.lat);
    _lng->setText(f.lng);
    _radio->setText(f.radio);
    _tolerancia->setText(f.tolerancia);
    _lonche->setText(f.lonche);
}

FormZona TabConfig::_formActual() const {
    return {_empresa->text(), _lat->text(),        _lng->text(),
            _radio->text(),   _tolerancia->text(), _lonche->text()};
}

void TabConfig::_fijarGuardando(bool guardando) {
    _guardandoZona = guardando;
    fijarDisponible(_guardar, !guardando);
}

QCoro::Task<> TabConfig::_guardarCfg() {
    if (_guardandoZona) co_return;
    // Reads and checks the form before the busy flag is set, so a refused form leaves the button
    // as it was. _logoId goes along because the config is written together with its logo id.
    const LecturaZona l = leerZona(_formActual(), _logoId);
    if (l.error == LecturaZona::Error::centro) {
        aviso(this,
              txt(QStringLiteral("Centro GPS invalido"), QStringLiteral("Invalid GPS center")),
              true);
        co_return;
    }
    if (l.error == LecturaZona::Error::radio) {
        aviso(this,
              txt(QStringLiteral("Radio invalido: escribe los metros, mas de 0"),
                  QStringLiteral("Invalid radius: enter the meters, above 0")),
              true);
        co_return;
    }
    QPointer self(this);
    _fijarGuardando(true);
    bool guardado = true;
    try {
        QCoro::Task<void> escritura = Nube::guardarConfig(l.config);
        co_await escritura;
    } catch (...) {
        guardado = false;
    }
    if (!sigueMostrada(self)) co_return;
    self->_fijarGuardando(false);
    if (guardado)
        aviso(self,
              txt(QStringLiteral("Configuracion guardada"), QStringLiteral("Settings saved")));
    else
        aviso(self, textoNoGuardado(), true);
}

// Fills the two coordinate fields and stores nothing; the zone still has to be saved. A failed
// request ends in a notice and leaves the fields as they were.
QCoro::Task<> TabConfig::_usarUbicacion() {
    QPointer self(this);
    try {
        QCoro::Task<Posicion> pedido =
            Ubicacion::posicionActual(espera::escalado(kLimiteUbicacion));
        const Posicion p = co_await pedido;
        if (!sigueMostrada(self)) co_return;
        self->_lat->setText(textoNumero(p.lat));
        self->_lng->setText(textoNumero(p.lng));
    } catch (...) {
        if (!sigueMostrada(self)) co_return;
        aviso(self,
              txt(QStringLiteral("Ubicacion no disponible aqui"),
                  QStringLiteral("Location not available here")),
              true);
    }
}

void TabConfig::_redibujarLogo() {
    if (!_cajaLogo) return;
    vaciar(_cajaLogo);
    _vistaLogo = nullptr;
    _quitarBoton = nullptr;
    auto* botones = new QHBoxLayout;
    botones->setSpacing(10);
    const bool hayLogo = !_logoIdVivo.isEmpty();
    if (!hayLogo) {
        _cajaLogo->addWidget(
            etiqueta(txt(QStringLiteral("Todavia no hay logo"), QStringLiteral("No logo yet")),
                     "textoSecundario", QStringLiteral("sinLogoLabel")));
    } else {
        _vistaLogo = new VistaLogo(_logoIdVivo);
        // The version in the name tells a view made after an upload or removal from the one before
        // it: with _logoVer at 2 the name is "logoCfg_2".
        _vistaLogo->setObjectName(QStringLiteral("logoCfg_") + QString::number(_logoVer));
        _cajaLogo->addWidget(_vistaLogo, 0, Qt::AlignLeft);
    }
    _subirBoton =
        new QPushButton(hayLogo ? txt(QStringLiteral("Cambiar logo"), QStringLiteral("Change logo"))
                                : txt(QStringLiteral("Subir logo"), QStringLiteral("Upload logo")));
    _subirBoton->setObjectName(QStringLiteral("subirLogoButton"));
    tema::rol(_subirBoton, "tonal");
    botones->addWidget(_subirBoton);
    connect(_subirBoton, &QPushButton::clicked, this, [this] { _subirLogo(); });
    if (hayLogo) {
        _quitarBoton = new QPushButton(txt(QStringLiteral("Quitar"), QStringLiteral("Remove")));
        _quitarBoton->setObjectName(QStringLiteral("quitarLogoButton"));
        tema::rol(_quitarBoton, "peligro");
        botones->addWidget(_quitarBoton);
        connect(_quitarBoton, &QPushButton::clicked, this, [this] { _quitarLogo(); });
    }
    botones->addStretch();
    _cajaLogo->addLayout(botones);
    // A delivery can redraw the section in the middle of an upload or removal, so the new buttons
    // take over the current busy state instead of starting enabled.
    _fijarCambiandoLogo(_cambiandoLogo);
    emit logoRedibujado();
}

void TabConfig::_fijarCambiandoLogo(bool cambiando) {
    _cambiandoLogo = cambiando;
    fijarDisponible(_subirBoton, !cambiando);
    fijarDisponible(_quitarBoton, !cambiando);
}

// The writes of an upload or a removal run to their end even when the tab is left meanwhile;
// only the tab's own state and the notices wait for it to be shown.
QCoro::Task<> TabConfig::_subirLogo() {
    // Upload and removal share this flag, so the two cannot overlap within this tab.
    if (_cambiandoLogo) co_return;
    QPointer self(this);
    _fijarCambiandoLogo(true);
    try {
        QCoro::Task<std::optional<QByteArray>> eleccion = elegirImagen(this, 512, 70);
        const std::optional<QByteArray> bytes = co_await eleccion;
        // Two outcomes without a picture: no value means nothing was chosen and ends silently,
        // while empty bytes mean an unreadable image and give a notice.
        if (!bytes || bytes->isEmpty()) {
            if (!sigueMostrada(self)) co_return;
            self->_fijarCambiandoLogo(false);
            if (bytes)
                aviso(self,
                      txt(QStringLiteral("Esa imagen no se pudo leer; elige otra"),
                          QStringLiteral("That image could not be read; pick another one")),
                      true);
            co_return;
        }
        // The job owns a copy of the bytes and touches no widget, as work handed to the background
        // must.
        auto reducir = [bytes = *bytes] { return fotoBase64Reducida(bytes); };
        QCoro::Task<QString> reduccion = espera::enSegundoPlano(std::move(reducir));
        const QString datos = co_await reduccion;
        // The photo is written before the id that points to it, so a failed photo write leaves the
        // config as it was.
        QCoro::Task<void> foto = Nube::guardarFoto(kLogoEmpresa, datos);
        co_await foto;
        QCoro::Task<void> fusion = Nube::fusionarLogoId(kLogoEmpresa);
        co_await fusion;
        if (!sigueMostrada(self)) co_return;
        self->_logoId = kLogoEmpresa;
        ++self->_logoVer;
        // Replacing a logo writes the same id again, so the subscription sees no difference and
        // would not redraw; the tab does it itself. The flag is cleared first because
        // _redibujarLogo applies it to the new buttons.
        self->_cambiandoLogo = false;
        self->_redibujarLogo();
        aviso(self, txt(QStringLiteral("Logo guardado"), QStringLiteral("Logo saved")));
    } catch (...) {
        if (!sigueMostrada(self)) co_return;
        self->_fijarCambiandoLogo(false);
        aviso(self,
              txt(QStringLiteral("Esa imagen no se pudo abrir; elige otra"),
                  QStringLiteral("That image could not be opened; pick another one")),
              true);
    }
}

QCoro::Task<> TabConfig::_quitarLogo() {
    if (_cambiandoLogo) co_return;
    QPointer self(this);
    _fijarCambiandoLogo(true);
    bool quitado = true;
    try {
        // A failed photo deletion skips the second write and so leaves the id in the config.
        QCoro::Task<void> borrado = Nube::borrarFoto();
        co_await borrado;
        QCoro::Task<void> fusion = Nube::fusionarLogoId(QString());
        co_await fusion;
    } catch (...) {
        quitado = false;
    }
    if (!sigueMostrada(self)) co_return;
    if (!quitado) {
        self->_fijarCambiandoLogo(false);
        aviso(self, textoNoGuardado(), true);
        co_return;
    }
    // Cleared so that a later zone save does not write the removed logo's id back.
    self->_logoId.clear();
    ++self->_logoVer;
    self->_cambiandoLogo = false;
    self->_redibujarLogo();
    aviso(self, txt(QStringLiteral("Logo quitado"), QStringLiteral("Logo removed")));
}

// Runs the section's dialog and waits for it; without a users section there is nothing to open.
QCoro::Task<> TabConfig::_nuevoUsuario() {
    QPointer self(this);
    if (!_usuarios) co_return;
    QCoro::Task<> dialogo = _usuarios->_nuevoUsuario();
    co_await dialogo;
    if (!sigueMostrada(self)) co_return;
}

QCoro::Task<> TabConfig::_dialogoEspecial(std::optional<DiaEspecial> d) {
    QPointer self(this);
    // d is moved into the section's coroutine, which takes it by value and so owns it across its
    // own waits.
    QCoro::Task<> dialogo = _especiales->_dialogoEspecial(std::move(d));
    co_await dialogo;
    if (!sigueMostrada(self)) co_return;
}
