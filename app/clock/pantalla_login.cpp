/*
 * Builds the sign-in screen and runs its two sign-ins as coroutines, one for employees and one for
 * administrators. The constructor creates the widgets once; build() then rewrites texts and
 * visibility from the language, the mode and the busy flag, so a state change is a flag write
 * followed by build(). A sign-in takes a counted try, looks the account up in the cloud, checks
 * the secret in the background, stores the signed-in person in shared state and follows the route
 * given to fijarDestinosLogin. The screen may be replaced during any wait, so the coroutines look
 * at it again before touching it.
 */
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
#include "controles.h"
#include "docstore/async.h"
#include "espera.h"
#include "estado.h"
#include "formulario.h"
#include "iconos.h"
#include "instalacion.h"
#include "intentos.h"
#include "nube.h"
#include "piezas.h"
#include "preferencias.h"
#include "reloj.h"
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
        // Without an assets folder no load is tried; the image stays null and paintEvent draws a
        // gradient in its place.
        if (!carpeta.isEmpty()) _imagen = portada(carpeta + QStringLiteral("/assets/portada.jpg"));
    }
    bool cargada() const { return !_imagen.isNull(); }

protected:
    // The clip path goes on before either branch draws, so the gradient and the picture get the
    // same rounded corners.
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
        // The cache is keyed by size in device pixels, so a move to a screen with another ratio
        // rescales as a resize does: a 400x200 box at ratio 1.5 asks for 600x300.
        const QSize caja = (QSizeF(size()) * dpr).toSize();
        if (_escalada.isNull() || _cajaEscalada != caja) {
            _escalada =
                _imagen.scaled(caja, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // Without the ratio on the image, the painter would take its device pixels for logical
            // ones and draw it too large on a dense screen.
            _escalada.setDevicePixelRatio(dpr);
            _cajaEscalada = caja;
        }
        // Back to logical units, to match width() and height(). The offset is zero or negative on
        // the side that overflows: an 800x600 image in a 400x200 box at ratio 1 scales to 400x300
        // and is drawn at (0, -50), losing 50 pixels at the top and 50 at the bottom.
        const QSizeF escalada = QSizeF(_escalada.size()) / dpr;
        p.drawImage(QPointF((width() - escalada.width()) / 2, (height() - escalada.height()) / 2),
                    _escalada);
    }

private:
    // The file is decoded once per process; every login screen shares the image.
    static QImage portada(const QString& ruta) {
        static QString rutaLeida;
        static QImage leida;
        // The path is remembered even when decoding gave a null image, so a missing or broken file
        // is not tried again for the same path.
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

// The fallback account's password: kept as its Argon2id hash (an older installation file
// holds the clear value); no setting, no account.
bool coincideRespaldo(const QString& guardada, const QString& escrita) {
    // The empty check comes first, so a missing setting is refused without comparing anything,
    // whatever was typed.
    return !guardada.isEmpty() && claveCoincide(guardada, escrita);
}

// Whatever failed during a sign-in reaches the user as one connection error.
void avisoDeConexion(const QWidget* pantalla) {
    aviso(pantalla, txt(QStringLiteral("Error de conexion"), QStringLiteral("Connection error")),
          true);
}

// Too many misses for this number or user: how long to wait before the next try.
void avisoDeEspera(const QWidget* pantalla, int segundos) {
    // Minutes are rounded up so that the notice does not promise a try too early: 59 stays in
    // seconds, 60 gives 1 minute and 61 gives 2.
    const QString cuanto = segundos < 60
                               ? QString::number(segundos) +
                                     txt(QStringLiteral(" segundos"), QStringLiteral(" seconds"))
                               : QString::number((segundos + 59) / 60) +
                                     txt(QStringLiteral(" minutos"), QStringLiteral(" minutes"));
    aviso(
        pantalla,
        txt(QStringLiteral("Demasiados intentos. Espera ") + cuanto +
                QStringLiteral(" y vuelve a intentar"),
            QStringLiteral("Too many attempts. Wait ") + cuanto + QStringLiteral(" and try again")),
        true);
}

// A sign-in that takes no try is refused with the reason: the wait for this number or user,
// or a file of tries that cannot be written (a try that cannot be counted is not given).
bool rechazado(const QWidget* pantalla, const Intentos::Turno& turno) {
    // SinRegistro leaves the switch for the notice below it. It is also the state a Turno starts
    // with, so a try that stopped at the folder, the lock, the read or the write arrives here.
    switch (turno.estado) {
        case Intentos::Turno::Estado::Pasa:
            return false;
        case Intentos::Turno::Estado::Espera:
            avisoDeEspera(pantalla, turno.segundos);
            return true;
        case Intentos::Turno::Estado::SinRegistro:
            break;
    }
    aviso(pantalla,
          txt(QStringLiteral("No se puede registrar el intento de ingreso: la carpeta de datos "
                             "de este equipo no admite escritura. Avisa al administrador"),
              QStringLiteral("The sign-in attempt cannot be recorded: this machine's data "
                             "folder cannot be written. Tell your administrator")),
          true);
    return true;
}

// Takes one try for `clave` off the GUI thread: the file's lock may be held by another
// instance for a moment.
QCoro::Task<Intentos::Turno> pedirTurno(QString clave) {
    // The clock is read before the work is handed over, so time spent waiting for the lock does
    // not count towards the key's wait. The lambda holds copies and touches no widget, as it runs
    // on another thread.
    const Intentos intentos = Intentos::deLaInstalacion();
    const QDateTime ahora = Reloj::ahora();
    auto pedir = [intentos, clave, ahora] { return intentos.pedirTurno(clave, ahora); };
    QCoro::Task<Intentos::Turno> tarea = espera::enSegundoPlano(std::move(pedir));
    const Intentos::Turno turno = co_await tarea;
    co_return turno;
}

// The two labelled fields of one sign-in mode, one below the other.
QWidget* grupoCampos(const QString& nombre, const CampoEtiquetado& primero,
                     const CampoEtiquetado& segundo) {
    // The pair sits in one widget so that build() can show or hide a whole mode with a single
    // call. It has no parent until the card's layout takes it.
    auto* grupo = new QWidget;
    grupo->setObjectName(nombre);
    auto* caja = new QVBoxLayout(grupo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(14);
    caja->addWidget(columnaCampo(primero));
    caja->addWidget(columnaCampo(segundo));
    return grupo;
}

// The routes a sign-in leads to, set by the module's entry.
DestinosLogin& destinos() {
    // Created on first use and shared by the login screens of the process. Until
    // fijarDestinosLogin runs, both routes are empty functions.
    static DestinosLogin d;
    return d;
}

// Goes on to the screen a sign-in leads to; without one, the login screen stays.
bool seguirA(QWidget* desde, const std::function<QWidget*()>& destino) {
    // Calling an empty std::function throws, and inside a sign-in that would be shown as a
    // connection error. The false result lets the caller stay on this screen instead.
    if (!destino) {
        qWarning("login: no screen is set to follow this sign-in");
        return false;
    }
    navegarA(desde, destino());
    return true;
}

}  // namespace

// Replaces both routes together. They are read at the end of a sign-in, not when the screen is
// built, so setting them after construction still works as long as it happens before someone signs
// in.
void fijarDestinosLogin(DestinosLogin d) {
    destinos() = std::move(d);
}

PantallaLogin::PantallaLogin(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaLogin"));

    auto* exterior = new QVBoxLayout(this);
    exterior->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("loginScroll"));
    // The content follows the viewport's width and is at least as tall as it needs, so a low
    // window scrolls vertically while the column stays within the width.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content are left unpainted so that the gradient from this widget's
    // paintEvent shows through them.
    area->viewport()->setAutoFillBackground(false);
    // The scroll area itself is no stop of the Tab chain.
    area->setFocusPolicy(Qt::NoFocus);
    exterior->addWidget(area);

    auto* contenido = new QWidget;
    contenido->setObjectName(QStringLiteral("loginContenido"));
    contenido->setAttribute(Qt::WA_TranslucentBackground);
    area->setWidget(contenido);
    auto* centrado = new QHBoxLayout(contenido);
    centrado->setContentsMargins(20, 16, 20, 12);
    auto* columnaW = new QWidget;
    columnaW->setObjectName(QStringLiteral("loginColumna"));
    // The column grows with the window up to 420 pixels and the stretches share the rest. Content
    // 1000 wide has 960 inside its margins, which leaves 270 on each side; content 400 wide gives
    // a column of 360.
    columnaW->setMaximumWidth(420);
    columnaW->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centrado->addStretch();
    centrado->addWidget(columnaW, 1);
    centrado->addStretch();
    auto* columna = new QVBoxLayout(columnaW);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    // Pairs with the stretch at the end of the column: together they centre it vertically when the
    // window is taller than the content.
    columna->addStretch();

    columna->addWidget(new ImagenPortada);
    columna->addSpacing(16);

    _titulo = new QLabel;
    _titulo->setObjectName(QStringLiteral("tituloLabel"));
    _titulo->setAlignment(Qt::AlignCenter);
    QFont ft = _titulo->font();
    ft.setPixelSize(tema::fuente::portada);
    ft.setBold(true);
    ft.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    _titulo->setFont(ft);
    tema::rol(_titulo, "sobreOscuro");
    columna->addWidget(_titulo);
    columna->addSpacing(4);

    _subtitulo = new QLabel;
    _subtitulo->setObjectName(QStringLiteral("subtituloLabel"));
    _subtitulo->setAlignment(Qt::AlignCenter);
    tema::rol(_subtitulo, "sobreOscuroSuave");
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
    auto* tarjetaLogin = tarjeta(QStringLiteral("loginTarjeta"));
    auto* dentro = new QVBoxLayout(tarjetaLogin);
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
    // The chips set a fixed mode rather than toggling it, so pressing the selected one keeps its
    // mode, and build() puts its checked state back.
    connect(_chipEmpleado, &QPushButton::clicked, this, [this] { _fijarModo(false); });
    connect(_chipAdmin, &QPushButton::clicked, this, [this] { _fijarModo(true); });

    const auto numero =
        campoEtiquetado(QStringLiteral("numeroEtiqueta"), QStringLiteral("numeroLineEdit"),
                        Icono::Credencial, false, true);
    const auto pin = campoEtiquetado(QStringLiteral("pinEtiqueta"), QStringLiteral("pinLineEdit"),
                                     Icono::Teclado, true, true);
    const auto usuario =
        campoEtiquetado(QStringLiteral("usuarioEtiqueta"), QStringLiteral("usuarioLineEdit"),
                        Icono::Persona, false, false);
    const auto contrasena =
        campoEtiquetado(QStringLiteral("contrasenaEtiqueta"), QStringLiteral("contrasenaLineEdit"),
                        Icono::Candado, true, false);
    // The labels are kept because build() rewrites them when the language changes, the fields
    // because the sign-ins read them and the saved names are put into them.
    _numeroEtiqueta = numero.etiqueta;
    _numeroCtrl = numero.campo;
    _pinEtiqueta = pin.etiqueta;
    _pinCtrl = pin.campo;
    _usuarioEtiqueta = usuario.etiqueta;
    _usuarioCtrl = usuario.campo;
    _contrasenaEtiqueta = contrasena.etiqueta;
    _contrasenaCtrl = contrasena.campo;
    prepararCampoNumeroEmpleado(_numeroCtrl);
    prepararCampoPin(_pinCtrl);
    // Both groups stay in the card for the life of the screen; switching modes hides one and keeps
    // what was typed in it.
    _camposEmpleado = grupoCampos(QStringLiteral("camposEmpleado"), numero, pin);
    _camposAdmin = grupoCampos(QStringLiteral("camposAdmin"), usuario, contrasena);
    dentro->addWidget(_camposEmpleado);
    dentro->addWidget(_camposAdmin);
    dentro->addSpacing(18);

    // Enter in the PIN or password field signs in; Enter in the number or user field does not.
    connect(_pinCtrl, &QLineEdit::returnPressed, this, [this] {
        // Disabling the button does not stop Enter in a field. Without this test a second press
        // during a sign-in would start another one and use up another try.
        if (!_cargando) _entrarEmpleado();
    });
    connect(_contrasenaCtrl, &QLineEdit::returnPressed, this, [this] {
        if (!_cargando) _entrarAdmin();
    });

    _entrarBoton = new QPushButton;
    _entrarBoton->setObjectName(QStringLiteral("entrarPushButton"));
    _entrarBoton->setProperty("grande", true);
    tema::rol(_entrarBoton, "relleno");
    _entrarBoton->setFixedHeight(50);
    _entrarBoton->setCursor(Qt::PointingHandCursor);
    QFont fb = _entrarBoton->font();
    fb.setPixelSize(tema::fuente::destacada);
    fb.setBold(true);
    _entrarBoton->setFont(fb);
    auto* cajaBoton = new QHBoxLayout(_entrarBoton);
    cajaBoton->setContentsMargins(0, 0, 0, 0);
    // The spinner lies in a layout inside the button, over the place of its text; build() empties
    // the text while the spinner shows, so the two do not overlap.
    _progreso = new Giro(Qt::white, 24, _entrarBoton);
    _progreso->setObjectName(QStringLiteral("entrarProgreso"));
    cajaBoton->addWidget(_progreso, 0, Qt::AlignCenter);
    _progreso->hide();
    dentro->addWidget(_entrarBoton);
    connect(_entrarBoton, &QPushButton::clicked, this, &PantallaLogin::_entrar);

    columna->addWidget(tarjetaLogin);
    columna->addSpacing(8);
    // Notices stand above the card, clear of the fields, the button and the row below it.
    reservarContraAvisos(tarjetaLogin);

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
    // The mode is read at the moment of the click, so the help matches the chip selected then.
    connect(_ayudaBoton, &QPushButton::clicked, this, [this] {
        mostrarAyuda(this, _modoAdmin ? QStringLiteral("Admin") : QStringLiteral("Empleado"));
    });
    connect(_creditosBoton, &QPushButton::clicked, this, [this] { mostrarCreditos(this); });

    columna->addSpacing(2);
    _version = new QLabel(QStringLiteral("Version 2.0"));
    _version->setObjectName(QStringLiteral("versionLabel"));
    _version->setAlignment(Qt::AlignCenter);
    tema::rol(_version, "pie");
    columna->addWidget(_version);
    columna->addStretch();

    // Must come after every widget exists, since build() uses the member pointers without testing
    // them. It also gives the screen its texts before the saved language is known.
    build();
    initState();
}

PantallaLogin::~PantallaLogin() = default;

// Returns at once; the work runs on a later turn of the event loop. With this screen as the
// timer's context, the call is dropped if the screen is destroyed first.
void PantallaLogin::initState() {
    // The preferences are read after the screen is up, not inside its construction.
    QTimer::singleShot(0, this, [this] {
        // A screen already replaced leaves the fields and the language alone.
        if (!sigueMostrada(this)) return;
        auto prefs = abrirPreferencias();
        // When the preferences cannot be read, the fields stay as they are and the current
        // language holds, but the focus is still placed and the signal still sent, so whoever
        // waits for it is not left waiting.
        if (prefs->status() == QSettings::NoError) {
            _numeroCtrl->setText(prefs->value(QLatin1String(pref::ultimoEmpleado)).toString());
            _usuarioCtrl->setText(prefs->value(QLatin1String(pref::ultimoAdmin)).toString());
            idiomaEs = prefs->value(QLatin1String(pref::idiomaEs), true).toBool();
            build();
        }
        // Comes after the fields are filled, because the choice depends on their text: with a
        // saved employee number the cursor goes straight to the PIN.
        _enfocarCampo();
        // Set before the signal so that a slot which reads the flag already finds it true.
        _preferenciasLeidas = true;
        emit preferenciasCargadas();
    });
}

// Can be called at any time and any number of times: it derives everything from idiomaEs,
// _modoAdmin and _cargando, and leaves the text in the input fields alone.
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
    // Names the language a press would switch to, not the current one.
    _idiomaBoton->setText(txt(QStringLiteral("English"), QStringLiteral("Espanol")));
    _ayudaBoton->setText(txt(QStringLiteral("Ayuda"), QStringLiteral("Help")));
    _creditosBoton->setText(txt(QStringLiteral("Creditos"), QStringLiteral("Credits")));
}

void PantallaLogin::paintEvent(QPaintEvent*) {
    tema::pintarDegradado(this);
}

// The mode is shown before the focus moves, because the field to be focused belongs to a group
// that was hidden until then. A sign-in already running is not affected: it works on the values it
// copied at its start.
void PantallaLogin::_fijarModo(bool admin) {
    _modoAdmin = admin;
    build();
    _enfocarCampo();
}

void PantallaLogin::_enfocarCampo() {
    // The first field of the mode, or the secret one when the first is already filled in.
    QLineEdit* primero = _modoAdmin ? _usuarioCtrl : _numeroCtrl;
    QLineEdit* segundo = _modoAdmin ? _contrasenaCtrl : _pinCtrl;
    (primero->text().isEmpty() ? primero : segundo)->setFocus(Qt::OtherFocusReason);
}

// The flag does two jobs: build() turns it into the disabled button and the spinner, and the click
// and Enter handlers test it to keep a second sign-in from starting.
void PantallaLogin::_fijarCargando(bool cargando) {
    _cargando = cargando;
    build();
}

void PantallaLogin::_cambiarIdioma() {
    // The screen and the rest of the application are updated before saving, so a failed write
    // cannot hold back the change.
    idiomaEs = !idiomaEs;
    build();
    avisarCambioDeIdioma(this);
    try {
        guardarPreferencia(QLatin1String(pref::idiomaEs), idiomaEs);
    } catch (const std::exception&) {
        // The language holds for this run even when it cannot be remembered.
    }
}

// The returned task is dropped on purpose of use: a QCoro task starts at once and goes on without
// its Task object, so the sign-in outlives this call.
void PantallaLogin::_entrar() {
    if (_cargando) return;
    if (_modoAdmin)
        _entrarAdmin();
    else
        _entrarEmpleado();
}

QCoro::Task<> PantallaLogin::_entrarEmpleado() {
    // Both values are copied before the first wait, so later edits to the fields cannot mix with
    // the sign-in in progress. Spaces around the PIN are ignored.
    const QString numero = _numeroCtrl->text().trimmed();
    const QString pin = _pinCtrl->text().trimmed();
    if (numero.isEmpty() || pin.isEmpty()) {
        aviso(this,
              txt(QStringLiteral("Escribe numero y PIN"), QStringLiteral("Enter number and PIN")),
              true);
        co_return;
    }
    // The coroutine can outlive the screen. A QPointer becomes null when the screen is destroyed,
    // whereas this would dangle, so after a wait the code goes through self.
    QPointer<PantallaLogin> self(this);
    _fijarCargando(true);
    const QString claveIntentos = Intentos::claveEmpleado(numero);
    QCoro::Task<Intentos::Turno> turnoPedido = pedirTurno(claveIntentos);
    // The try is taken before the lookup, so a number that matches no employee is counted as well,
    // and a refused try never reaches the cloud.
    const Intentos::Turno turno = co_await turnoPedido;
    if (!sigueMostrada(self)) co_return;
    if (rechazado(self, turno)) {
        // This exit lies before the try block and its common ending, so it has to free the form
        // itself; otherwise the button would stay disabled.
        self->_fijarCargando(false);
        co_return;
    }
    try {
        QCoro::Task<std::optional<Empleado>> busqueda = Nube::buscarEmpleado(numero);
        const std::optional<Empleado> empleado = co_await busqueda;
        if (!sigueMostrada(self)) co_return;
        bool pinCorrecto = false;
        // An inactive employee skips the hash and gets the same notice as an unknown number, even
        // when the PIN is right.
        if (empleado && empleado->activo) {
            // The hash takes a noticeable moment: checked off the GUI thread.
            const QString guardado = empleado->pin;
            auto comprobar = [guardado, pin] { return claveCoincide(guardado, pin); };
            QCoro::Task<bool> comprobacion = espera::enSegundoPlano(std::move(comprobar));
            pinCorrecto = co_await comprobacion;
            if (!sigueMostrada(self)) co_return;
        }
        if (!empleado || !empleado->activo) {
            aviso(
                self,
                txt(QStringLiteral("Empleado no encontrado"), QStringLiteral("Employee not found")),
                true);
        } else if (!pinCorrecto) {
            aviso(self, txt(QStringLiteral("PIN incorrecto"), QStringLiteral("Wrong PIN")), true);
        } else {
            // The try was counted before the check, so a correct PIN has to clear it. After three
            // misses the count is 4 here and goes back to nothing; if good sign-ins kept adding
            // up, five of them would make the sixth wait 30 seconds.
            Intentos::deLaInstalacion().exito(claveIntentos);
            // Set before the route is followed, so the next screen can already read who signed in.
            empleadoActual = *empleado;
            // initState puts this number back into the field the next time a login screen opens.
            guardarPreferencia(QLatin1String(pref::ultimoEmpleado), numero);
            const QString quien = QStringLiteral("Empleado ") + empleado->numero;
            const QString detalle = QStringLiteral("Ingreso a marcaje");
            QCoro::Task<> acceso = Nube::registrarAcceso(quien, detalle);
            // The access entry is awaited before moving on; an exception from it goes to the catch
            // below, and the screen does not change.
            co_await acceso;
            if (!sigueMostrada(self)) co_return;
            // With no route set, control falls through to the end, where the form is enabled
            // again.
            if (seguirA(self, destinos().empleado)) co_return;
        }
    } catch (...) {
        // The exception may arrive after the screen was replaced or destroyed, and then no notice
        // is shown.
        if (sigueMostrada(self)) avisoDeConexion(self);
    }
    // Common ending for a wrong number or PIN, an error or a missing route. The early exits skip
    // it because their screen is no longer shown.
    if (sigueMostrada(self)) self->_fijarCargando(false);
}

QCoro::Task<> PantallaLogin::_entrarAdmin() {
    const QString usuario = _usuarioCtrl->text().trimmed();
    // Unlike the user name and the PIN, the password is not trimmed: spaces at its ends are part
    // of it.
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
    // The key is trimmed and lowercased, in step with the lookup below, so "Admin" and "admin"
    // share one count instead of having free tries apiece.
    const QString claveIntentos = Intentos::claveAdmin(usuario);
    QCoro::Task<Intentos::Turno> turnoPedido = pedirTurno(claveIntentos);
    const Intentos::Turno turno = co_await turnoPedido;
    if (!sigueMostrada(self)) co_return;
    if (rechazado(self, turno)) {
        self->_fijarCargando(false);
        co_return;
    }
    try {
        docstore::Query consulta;
        // The query has no filter: the accounts are compared here, without regard to case, and the
        // fallback rule needs to know the roles of the other accounts too.
        consulta.collection = Nube::col(QStringLiteral("usuarios"));
        QCoro::Task<docstore::QuerySnapshot> lectura =
            docstore::getQuery(Nube::cliente(), consulta);
        const docstore::QuerySnapshot usuarios = co_await lectura;
        const QString buscado = usuario.toLower();
        std::optional<UsuarioAdmin> cuenta;
        bool hayDocumentoSuper = false;
        // The loop does not stop at a match, because a Super Admin may come later in the list. If
        // two documents hold the same user name, the first one is used.
        for (const auto& doc : usuarios.docs) {
            const UsuarioAdmin u = UsuarioAdmin::fromMap(doc.data);
            if (u.rol == QStringLiteral("Super Admin")) hayDocumentoSuper = true;
            if (!cuenta && u.usuario.toLower() == buscado) cuenta = u;
        }
        bool esRespaldo = false;
        // The built-in account exists only while no document has the Super Admin role and none is
        // named "admin". Once a Super Admin is stored, typing "admin" finds a stored account or
        // nothing.
        if (!cuenta && !hayDocumentoSuper && buscado == QStringLiteral("admin")) {
            UsuarioAdmin respaldo;
            respaldo.usuario = QStringLiteral("admin");
            respaldo.rol = QStringLiteral("Super Admin");
            cuenta = respaldo;
            esRespaldo = true;
        }
        // The screen is checked here rather than right after the read, because the lines between
        // use only local values.
        if (!sigueMostrada(self)) co_return;
        bool pasa = false;
        if (cuenta) {
            // The hash takes a noticeable moment: checked off the GUI thread.
            const QString guardada =
                esRespaldo ? Instalacion::actual().contrasenaRespaldo : cuenta->contrasena;
            // The work gets copies, as it runs on another thread. The fallback goes through
            // coincideRespaldo, which refuses an installation without that setting.
            auto comprobar = [esRespaldo, guardada, contrasena] {
                return esRespaldo ? coincideRespaldo(guardada, contrasena)
                                  : claveCoincide(guardada, contrasena);
            };
            QCoro::Task<bool> comprobacion = espera::enSegundoPlano(std::move(comprobar));
            pasa = co_await comprobacion;
            if (!sigueMostrada(self)) co_return;
        }
        // A true result implies that cuenta holds a value, since it is set only inside the block
        // above; that is what allows the dereferences below.
        if (pasa) {
            Intentos::deLaInstalacion().exito(claveIntentos);
            adminActual = *cuenta;
            // Saved as typed apart from the outer spaces, so the field shows the same capitals
            // next time.
            guardarPreferencia(QLatin1String(pref::ultimoAdmin), usuario);
            const QString quien = QStringLiteral("Admin ") + cuenta->usuario;
            const QString detalle = QStringLiteral("Ingreso (") + cuenta->rol + QStringLiteral(")");
            QCoro::Task<> acceso = Nube::registrarAcceso(quien, detalle);
            co_await acceso;
            if (!sigueMostrada(self)) co_return;
            if (seguirA(self, destinos().admin)) co_return;
        }
        aviso(self,
              txt(QStringLiteral("Usuario o contrasena incorrectos"),
                  QStringLiteral("Wrong user or password")),
              true);
    } catch (...) {
        if (sigueMostrada(self)) avisoDeConexion(self);
    }
    // Frees the form when the sign-in did not lead to another screen; a screen that was replaced
    // is left as it is.
    if (sigueMostrada(self)) self->_fijarCargando(false);
}
