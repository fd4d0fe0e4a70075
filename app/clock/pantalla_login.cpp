#include "pantalla_login.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "claves.h"
#include "docstore/async.h"
#include "estado.h"
#include "iconos.h"
#include "instalacion.h"
#include "nube.h"
#include "pantalla_sesion.h"
#include "piezas.h"
#include "preferencias.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// The cover image, cropped to fill its box, with rounded corners.
class ImagenPortada : public QWidget {
public:
    ImagenPortada() {
        setObjectName(QStringLiteral("portada"));
        setFixedHeight(200);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QString carpeta = VelkaroApp::carpetaAssets();
        if (!carpeta.isEmpty()) _imagen = portada(carpeta + QStringLiteral("/assets/portada.jpg"));
    }
    bool cargada() const { return !_imagen.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath ruta;
        ruta.addRoundedRect(QRectF(rect()), 20, 20);
        p.setClipPath(ruta);
        if (_imagen.isNull()) {
            QLinearGradient g(0, 0, width(), height());
            g.setColorAt(0, tema::azul);
            g.setColorAt(1, tema::navy.lighter(130));
            p.fillRect(rect(), g);
            return;
        }
        // Scaled once per box size, not on every paint: the cover is much larger than its box.
        const qreal dpr = devicePixelRatioF();
        const QSize caja = (QSizeF(size()) * dpr).toSize();
        if (_escalada.isNull() || _cajaEscalada != caja) {
            _escalada = _imagen.scaled(caja, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            _escalada.setDevicePixelRatio(dpr);
            _cajaEscalada = caja;
        }
        const QSizeF escalada = QSizeF(_escalada.size()) / dpr;
        p.drawImage(QPointF((width() - escalada.width()) / 2, (height() - escalada.height()) / 2),
                    _escalada);
    }

private:
    // The file is decoded once per process; every login screen shares the image.
    static QImage portada(const QString& ruta) {
        static QString rutaLeida;
        static QImage leida;
        if (ruta != rutaLeida) {
            leida = QImage(ruta);
            rutaLeida = ruta;
        }
        return leida;
    }

    QImage _imagen;
    QImage _escalada;
    QSize _cajaEscalada;
};

// A white spinning arc: the progress indicator of the sign-in button.
class Giro : public QWidget {
public:
    explicit Giro(QWidget* padre) : QWidget(padre) {
        setObjectName(QStringLiteral("entrarProgreso"));
        setFixedSize(24, 24);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _tiempo.setInterval(16);
        QObject::connect(&_tiempo, &QTimer::timeout, this, [this] {
            _angulo = (_angulo + 8) % 360;
            update();
        });
    }
    void setVisible(bool visible) override {
        QWidget::setVisible(visible);
        if (visible)
            _tiempo.start();
        else
            _tiempo.stop();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -_angulo * 16, 270 * 16);
    }

private:
    QTimer _tiempo;
    int _angulo = 0;
};

// The fallback account's password: kept as its Argon2id hash (an older installation file
// holds the clear value, compared in constant time); no setting, no account.
bool coincideRespaldo(const QString& escrita) {
    const QString guardada = Instalacion::actual().contrasenaRespaldo;
    return !guardada.isEmpty() && claveCoincide(guardada, escrita);
}

// Whatever failed during a sign-in reaches the user as one connection error.
void avisoDeConexion(const QWidget* pantalla) {
    aviso(pantalla, txt(QStringLiteral("Error de conexion"), QStringLiteral("Connection error")),
          true);
}

QLabel* etiquetaCampo(const QString& nombre) {
    auto* l = new QLabel;
    l->setObjectName(nombre);
    l->setStyleSheet(QStringLiteral(
        "color: #44474F; font-size: 13px; font-weight: 600; background: transparent;"));
    return l;
}

QLineEdit* campo(const QString& nombre, Icono cual, bool oculto, bool numerico) {
    auto* c = new QLineEdit;
    c->setObjectName(nombre);
    c->addAction(icono(cual, QColor(0x44, 0x47, 0x4F)), QLineEdit::LeadingPosition);
    if (oculto) c->setEchoMode(QLineEdit::Password);
    if (numerico) c->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    c->setMinimumHeight(44);
    return c;
}

// The two labelled fields of one sign-in mode, one below the other.
QWidget* grupoCampos(const QString& nombre, std::pair<QLabel*, QLineEdit*> primero,
                     std::pair<QLabel*, QLineEdit*> segundo) {
    auto* grupo = new QWidget;
    grupo->setObjectName(nombre);
    auto* caja = new QVBoxLayout(grupo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(6);
    caja->addWidget(primero.first);
    caja->addWidget(primero.second);
    caja->addSpacing(8);
    caja->addWidget(segundo.first);
    caja->addWidget(segundo.second);
    return grupo;
}

QPushButton* chip(const QString& nombre) {
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(36);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid #757780; border-radius: 8px; background: white;"
        "  color: #44474F; padding: 6px 10px; font-weight: 600; }"
        "QPushButton:checked { border: 1px solid #D9E2FF; background: #D9E2FF; color: #0A2A5E; }"
        "QPushButton:hover { background: #F1F0F7; } QPushButton:checked:hover { background: "
        "#CCD8FC; }"));
    return b;
}

QPushButton* botonTexto(const QString& nombre, Icono cual) {
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    b->setProperty("plano", true);
    b->setIcon(icono(cual, Qt::white));
    b->setIconSize(QSize(18, 18));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: 600; }"));
    return b;
}

}  // namespace

PantallaLogin::PantallaLogin(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaLogin"));

    auto* exterior = new QVBoxLayout(this);
    exterior->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("loginScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    exterior->addWidget(area);

    auto* contenido = new QWidget;
    contenido->setObjectName(QStringLiteral("loginContenido"));
    contenido->setAttribute(Qt::WA_TranslucentBackground);
    contenido->setStyleSheet(QStringLiteral("#loginContenido { background: transparent; }"));
    area->setWidget(contenido);
    auto* centrado = new QHBoxLayout(contenido);
    centrado->setContentsMargins(20, 16, 20, 12);
    auto* columnaW = new QWidget;
    columnaW->setObjectName(QStringLiteral("loginColumna"));
    columnaW->setMaximumWidth(420);
    columnaW->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centrado->addStretch();
    centrado->addWidget(columnaW, 1);
    centrado->addStretch();
    auto* columna = new QVBoxLayout(columnaW);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    columna->addStretch();

    columna->addWidget(new ImagenPortada);
    columna->addSpacing(16);

    _titulo = new QLabel;
    _titulo->setObjectName(QStringLiteral("tituloLabel"));
    _titulo->setAlignment(Qt::AlignCenter);
    QFont ft = _titulo->font();
    ft.setPixelSize(30);
    ft.setBold(true);
    ft.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    _titulo->setFont(ft);
    _titulo->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    columna->addWidget(_titulo);
    columna->addSpacing(4);

    _subtitulo = new QLabel;
    _subtitulo->setObjectName(QStringLiteral("subtituloLabel"));
    _subtitulo->setAlignment(Qt::AlignCenter);
    _subtitulo->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,0.85); font-size: 15px; background: transparent;"));
    columna->addWidget(_subtitulo);
    columna->addSpacing(10);

    auto* filaEmpresa = new QHBoxLayout;
    filaEmpresa->setSpacing(0);
    _logo = imagenLogoEmpresa(40);
    _nombre = nombreEmpresa(16);
    filaEmpresa->addStretch();
    filaEmpresa->addWidget(_logo, 0, Qt::AlignVCenter);
    filaEmpresa->addWidget(_nombre, 0, Qt::AlignVCenter);
    filaEmpresa->addStretch();
    columna->addLayout(filaEmpresa);
    columna->addSpacing(14);

    // The sign-in card.
    auto* tarjeta = new QWidget;
    tarjeta->setObjectName(QStringLiteral("loginTarjeta"));
    tarjeta->setAttribute(Qt::WA_StyledBackground);
    tarjeta->setStyleSheet(
        QStringLiteral("#loginTarjeta { background: white; border-radius: 20px; }"));
    auto* dentro = new QVBoxLayout(tarjeta);
    dentro->setContentsMargins(20, 20, 20, 20);
    dentro->setSpacing(0);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    _chipEmpleado = chip(QStringLiteral("empleadoChip"));
    _chipAdmin = chip(QStringLiteral("adminChip"));
    chips->addWidget(_chipEmpleado, 1);
    chips->addWidget(_chipAdmin, 1);
    dentro->addLayout(chips);
    dentro->addSpacing(14);
    connect(_chipEmpleado, &QPushButton::clicked, this, [this] { _fijarModo(false); });
    connect(_chipAdmin, &QPushButton::clicked, this, [this] { _fijarModo(true); });

    _numeroEtiqueta = etiquetaCampo(QStringLiteral("numeroEtiqueta"));
    _numeroCtrl = campo(QStringLiteral("numeroLineEdit"), Icono::Credencial, false, true);
    _pinEtiqueta = etiquetaCampo(QStringLiteral("pinEtiqueta"));
    _pinCtrl = campo(QStringLiteral("pinLineEdit"), Icono::Teclado, true, true);
    _camposEmpleado = grupoCampos(QStringLiteral("camposEmpleado"), {_numeroEtiqueta, _numeroCtrl},
                                  {_pinEtiqueta, _pinCtrl});
    _usuarioEtiqueta = etiquetaCampo(QStringLiteral("usuarioEtiqueta"));
    _usuarioCtrl = campo(QStringLiteral("usuarioLineEdit"), Icono::Persona, false, false);
    _contrasenaEtiqueta = etiquetaCampo(QStringLiteral("contrasenaEtiqueta"));
    _contrasenaCtrl = campo(QStringLiteral("contrasenaLineEdit"), Icono::Candado, true, false);
    _camposAdmin = grupoCampos(QStringLiteral("camposAdmin"), {_usuarioEtiqueta, _usuarioCtrl},
                               {_contrasenaEtiqueta, _contrasenaCtrl});
    dentro->addWidget(_camposEmpleado);
    dentro->addWidget(_camposAdmin);
    dentro->addSpacing(18);

    // Enter in the PIN or password field signs in; Enter in the number or user field does not.
    connect(_pinCtrl, &QLineEdit::returnPressed, this, [this] {
        if (!_cargando) _entrarEmpleado();
    });
    connect(_contrasenaCtrl, &QLineEdit::returnPressed, this, [this] {
        if (!_cargando) _entrarAdmin();
    });

    _entrarBoton = new QPushButton;
    _entrarBoton->setObjectName(QStringLiteral("entrarPushButton"));
    _entrarBoton->setProperty("relleno", true);
    _entrarBoton->setFixedHeight(50);
    _entrarBoton->setCursor(Qt::PointingHandCursor);
    QFont fb = _entrarBoton->font();
    fb.setPixelSize(16);
    fb.setBold(true);
    _entrarBoton->setFont(fb);
    _entrarBoton->setStyleSheet(QStringLiteral(
        "QPushButton { border-radius: 24px; padding: 0; font-size: 16px; font-weight: bold; }"));
    auto* cajaBoton = new QHBoxLayout(_entrarBoton);
    cajaBoton->setContentsMargins(0, 0, 0, 0);
    _progreso = new Giro(_entrarBoton);
    cajaBoton->addWidget(_progreso, 0, Qt::AlignCenter);
    _progreso->hide();
    dentro->addWidget(_entrarBoton);
    connect(_entrarBoton, &QPushButton::clicked, this, &PantallaLogin::_entrar);

    columna->addWidget(tarjeta);
    columna->addSpacing(8);

    auto* acciones = new QHBoxLayout;
    acciones->setSpacing(4);
    _idiomaBoton = botonTexto(QStringLiteral("idiomaButton"), Icono::Idioma);
    _ayudaBoton = botonTexto(QStringLiteral("ayudaButton"), Icono::Ayuda);
    _creditosBoton = botonTexto(QStringLiteral("creditosButton"), Icono::Creditos);
    acciones->addStretch();
    acciones->addWidget(_idiomaBoton);
    acciones->addWidget(_ayudaBoton);
    acciones->addWidget(_creditosBoton);
    acciones->addStretch();
    columna->addLayout(acciones);
    connect(_idiomaBoton, &QPushButton::clicked, this, &PantallaLogin::_cambiarIdioma);
    connect(_ayudaBoton, &QPushButton::clicked, this, [this] {
        mostrarAyuda(this, _modoAdmin ? QStringLiteral("Admin") : QStringLiteral("Empleado"));
    });
    connect(_creditosBoton, &QPushButton::clicked, this, [this] { mostrarCreditos(this); });

    columna->addSpacing(2);
    _version = new QLabel(QStringLiteral("Version 2.0"));
    _version->setObjectName(QStringLiteral("versionLabel"));
    _version->setAlignment(Qt::AlignCenter);
    _version->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,0.6); font-size: 12px; background: transparent;"));
    columna->addWidget(_version);
    columna->addStretch();

    build();
    initState();
}

PantallaLogin::~PantallaLogin() = default;

void PantallaLogin::initState() {
    // The preferences are read after the screen is up, not inside its construction.
    QTimer::singleShot(0, this, [this] {
        // A screen already replaced leaves the fields and the language alone.
        if (!sigueMostrada(this)) return;
        auto prefs = abrirPreferencias();
        if (prefs->status() == QSettings::NoError) {
            _numeroCtrl->setText(prefs->value(QLatin1String(pref::ultimoEmpleado)).toString());
            _usuarioCtrl->setText(prefs->value(QLatin1String(pref::ultimoAdmin)).toString());
            idiomaEs = prefs->value(QLatin1String(pref::idiomaEs), true).toBool();
            build();
        }
        _preferenciasLeidas = true;
        emit preferenciasCargadas();
    });
}

void PantallaLogin::build() {
    _titulo->setText(txt(QStringLiteral("VELKARO"), QStringLiteral("ATTENDANCE")));
    _subtitulo->setText(txt(QStringLiteral("Control de ingresos y salidas"),
                            QStringLiteral("Employee time clock")));
    _chipEmpleado->setText(txt(QStringLiteral("Empleado"), QStringLiteral("Employee")));
    _chipAdmin->setText(txt(QStringLiteral("Administracion"), QStringLiteral("Administration")));
    _chipEmpleado->setChecked(!_modoAdmin);
    _chipAdmin->setChecked(_modoAdmin);
    const QIcon marca = icono(Icono::Marca, tema::navy);
    _chipEmpleado->setIcon(_modoAdmin ? QIcon() : marca);
    _chipAdmin->setIcon(_modoAdmin ? marca : QIcon());
    _numeroEtiqueta->setText(
        txt(QStringLiteral("Numero de empleado"), QStringLiteral("Employee number")));
    _pinEtiqueta->setText(QStringLiteral("PIN"));
    _usuarioEtiqueta->setText(txt(QStringLiteral("Usuario"), QStringLiteral("User")));
    _contrasenaEtiqueta->setText(txt(QStringLiteral("Contrasena"), QStringLiteral("Password")));
    _camposEmpleado->setVisible(!_modoAdmin);
    _camposAdmin->setVisible(_modoAdmin);
    _entrarBoton->setEnabled(!_cargando);
    _entrarBoton->setText(_cargando ? QString()
                                    : txt(QStringLiteral("ENTRAR"), QStringLiteral("SIGN IN")));
    _progreso->setVisible(_cargando);
    _idiomaBoton->setText(txt(QStringLiteral("English"), QStringLiteral("Espanol")));
    _ayudaBoton->setText(txt(QStringLiteral("Ayuda"), QStringLiteral("Help")));
    _creditosBoton->setText(txt(QStringLiteral("Creditos"), QStringLiteral("Credits")));
}

void PantallaLogin::paintEvent(QPaintEvent*) {
    tema::pintarDegradado(this);
}

void PantallaLogin::_fijarModo(bool admin) {
    _modoAdmin = admin;
    build();
}

void PantallaLogin::_fijarCargando(bool cargando) {
    _cargando = cargando;
    build();
}

void PantallaLogin::_cambiarIdioma() {
    idiomaEs = !idiomaEs;
    build();
    try {
        guardarPreferencia(QLatin1String(pref::idiomaEs), idiomaEs);
    } catch (const std::exception&) {
        // The language holds for this run even when it cannot be remembered.
    }
}

void PantallaLogin::_entrar() {
    if (_cargando) return;
    if (_modoAdmin)
        _entrarAdmin();
    else
        _entrarEmpleado();
}

QCoro::Task<> PantallaLogin::_entrarEmpleado() {
    const QString numero = _numeroCtrl->text().trimmed();
    const QString pin = _pinCtrl->text().trimmed();
    if (numero.isEmpty() || pin.isEmpty()) {
        aviso(this,
              txt(QStringLiteral("Escribe numero y PIN"), QStringLiteral("Enter number and PIN")),
              true);
        co_return;
    }
    QPointer<PantallaLogin> self(this);
    _fijarCargando(true);
    try {
        const std::optional<Empleado> empleado = co_await Nube::buscarEmpleado(numero);
        if (!sigueMostrada(self)) co_return;
        if (!empleado || !empleado->activo) {
            aviso(
                self,
                txt(QStringLiteral("Empleado no encontrado"), QStringLiteral("Employee not found")),
                true);
        } else if (!claveCoincide(empleado->pin, pin)) {
            aviso(self, txt(QStringLiteral("PIN incorrecto"), QStringLiteral("Wrong PIN")), true);
        } else {
            empleadoActual = *empleado;
            guardarPreferencia(QLatin1String(pref::ultimoEmpleado), numero);
            const QString quien = QStringLiteral("Empleado ") + empleado->numero;
            const QString detalle = QStringLiteral("Ingreso a marcaje");
            co_await Nube::registrarAcceso(quien, detalle);
            if (!sigueMostrada(self)) co_return;
            navegarA(self, pantallaTrasEntrarEmpleado());
            co_return;
        }
    } catch (...) {
        if (sigueMostrada(self)) avisoDeConexion(self);
    }
    if (sigueMostrada(self)) self->_fijarCargando(false);
}

QCoro::Task<> PantallaLogin::_entrarAdmin() {
    const QString usuario = _usuarioCtrl->text().trimmed();
    const QString contrasena = _contrasenaCtrl->text();
    if (usuario.isEmpty() || contrasena.isEmpty()) {
        aviso(this,
              txt(QStringLiteral("Escribe usuario y contrasena"),
                  QStringLiteral("Enter user and password")),
              true);
        co_return;
    }
    QPointer<PantallaLogin> self(this);
    _fijarCargando(true);
    try {
        // Arguments of awaited calls are named locals: GCC 12 mishandles temporaries there.
        docstore::Query consulta;
        consulta.collection = Nube::col(QStringLiteral("usuarios"));
        const docstore::QuerySnapshot usuarios =
            co_await docstore::getQuery(Nube::cliente(), consulta);
        const QString buscado = usuario.toLower();
        std::optional<UsuarioAdmin> cuenta;
        bool hayDocumentoSuper = false;
        for (const auto& doc : usuarios.docs) {
            const UsuarioAdmin u = UsuarioAdmin::fromMap(doc.data);
            if (u.rol == QStringLiteral("Super Admin")) hayDocumentoSuper = true;
            if (!cuenta && u.usuario.toLower() == buscado) cuenta = u;
        }
        bool esRespaldo = false;
        if (!cuenta && !hayDocumentoSuper && buscado == QStringLiteral("admin")) {
            UsuarioAdmin respaldo;
            respaldo.usuario = QStringLiteral("admin");
            respaldo.rol = QStringLiteral("Super Admin");
            cuenta = respaldo;
            esRespaldo = true;
        }
        if (!sigueMostrada(self)) co_return;
        bool pasa = false;
        if (cuenta) {
            pasa = esRespaldo ? coincideRespaldo(contrasena)
                              : claveCoincide(cuenta->contrasena, contrasena);
        }
        if (pasa) {
            adminActual = *cuenta;
            guardarPreferencia(QLatin1String(pref::ultimoAdmin), usuario);
            const QString quien = QStringLiteral("Admin ") + cuenta->usuario;
            const QString detalle = QStringLiteral("Ingreso (") + cuenta->rol + QStringLiteral(")");
            co_await Nube::registrarAcceso(quien, detalle);
            if (!sigueMostrada(self)) co_return;
            navegarA(self, pantallaTrasEntrarAdmin());
            co_return;
        }
        aviso(self,
              txt(QStringLiteral("Usuario o contrasena incorrectos"),
                  QStringLiteral("Wrong user or password")),
              true);
    } catch (...) {
        if (sigueMostrada(self)) avisoDeConexion(self);
    }
    if (sigueMostrada(self)) self->_fijarCargando(false);
}
