#include "pantalla_marcaje.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "camara.h"
#include "controles.h"
#include "docstore/async.h"
#include "espera.h"
#include "estado.h"
#include "foto_reducida.h"
#include "nube.h"
#include "piezas.h"
#include "rutas.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

// ---------------------------------------------------------------------------------------------
// Location source

QCoro::Task<bool> FuenteUbicacion::servicioActivo() {
    return Ubicacion::servicioActivo();
}
QCoro::Task<PermisoUbicacion> FuenteUbicacion::permiso() {
    return Ubicacion::permiso();
}
QCoro::Task<PermisoUbicacion> FuenteUbicacion::pedirPermiso() {
    return Ubicacion::pedirPermiso();
}
QCoro::Task<Posicion> FuenteUbicacion::posicionActual(std::chrono::milliseconds limite) {
    return Ubicacion::posicionActual(limite);
}

namespace {

FuenteUbicacion* fuenteElegida = nullptr;

bool contieneTipo(const QList<Registro>& registros, const QString& tipo) {
    for (const Registro& r : registros)
        if (r.tipo == tipo) return true;
    return false;
}

// A punch button: full width, 64 high, filled with the type's colour, the type in white
// capitals; a small white spinner in place of the label while a punch runs.
class BotonMarcaje : public QPushButton {
public:
    BotonMarcaje(const QString& tipo, const QString& texto, bool marcando)
        : _color(tema::colorTipo(tipo)), _marcando(marcando) {
        setObjectName(tipo + QStringLiteral("Button"));
        setText(texto.toUpper());
        setFixedHeight(64);
        setCursor(Qt::PointingHandCursor);
        setEnabled(!marcando);
        auto* caja = new QHBoxLayout(this);
        caja->setContentsMargins(0, 0, 0, 0);
        _giro = new Giro(Qt::white, 22);
        _giro->setObjectName(QStringLiteral("marcandoGiro"));
        caja->addWidget(_giro, 0, Qt::AlignCenter);
        // Only after the layout has made the button its parent; showing a widget without one would
        // open a window.
        _giro->setVisible(marcando);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fondo = _color;
        if (isDown()) fondo = fondo.darker(115);
        if (!isEnabled()) fondo.setAlphaF(0.6);
        p.setPen(Qt::NoPen);
        p.setBrush(fondo);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        if (hasFocus()) tema::pintarFoco(p, QRectF(rect()), 14, true);
        if (_marcando) return;
        QFont f = font();
        f.setPixelSize(tema::fuente::botonMarcaje);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor _color;
    bool _marcando;
    Giro* _giro;
};

// A filled circle in a colour.
class Punto : public QWidget {
public:
    Punto(const QColor& color, int lado) : _color(color) { setFixedSize(lado, lado); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor _color;
};

// The complete-day card: the entry green at 12 % opacity.
class TarjetaCompleta : public QWidget {
public:
    TarjetaCompleta() { setObjectName(QStringLiteral("jornadaCompletaTarjeta")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fondo = tema::verdeEntrada;
        fondo.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fondo);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// A fixed locale keeps AM and PM the same in either language; with AP the hours run to 12, so
// 14:05:09 reads 02:05:09 PM.
QString textoReloj(const QDateTime& momento) {
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(momento.time(), QStringLiteral("hh:mm:ss AP"));
}

// The fence notice, with the distance in whole metres.
QString avisoFueraDeCerca(double distancia) {
    // Rounding a value that is not finite has no defined result, hence the question mark. 48.5 is
    // shown as 49.
    const QString d =
        std::isfinite(distancia) ? QString::number(std::llround(distancia)) : QStringLiteral("?");
    return txt(QStringLiteral("Estas fuera de la empresa (a ") + d +
                   QStringLiteral(" m). El marcaje no se registro."),
               QStringLiteral("You are outside the company (") + d +
                   QStringLiteral(" m). The punch was not registered."));
}

}  // namespace

// Keeps the pointer without owning it, so the source has to outlive its use; null brings back the
// built-in one.
void usarFuenteUbicacion(FuenteUbicacion* fuente) {
    fuenteElegida = fuente;
}

FuenteUbicacion& fuenteUbicacion() {
    if (fuenteElegida) return *fuenteElegida;
    static FuenteUbicacion servicio;
    return servicio;
}

// ---------------------------------------------------------------------------------------------
// The workday

QStringList tiposSiguientes(const QString& ultimoTipo) {
    // A workday runs entrada, loncheSalida, loncheRegreso, salida. Lunch can be skipped, so two
    // types are open after entrada, but a lunch once begun has to end before salida.
    if (ultimoTipo.isEmpty()) return {QStringLiteral("entrada")};
    if (ultimoTipo == QLatin1String("entrada"))
        return {QStringLiteral("loncheSalida"), QStringLiteral("salida")};
    if (ultimoTipo == QLatin1String("loncheSalida")) return {QStringLiteral("loncheRegreso")};
    if (ultimoTipo == QLatin1String("loncheRegreso")) return {QStringLiteral("salida")};
    // Reached after salida, which closes the day, and for a type not listed above: no button is
    // offered.
    return {};
}

Jornada elegirJornada(const Empleado& empleado, const QDateTime& ahora, QList<Registro> deHoy,
                      QList<Registro> deAyer) {
    const QString hoy = fechaStr(ahora);
    // Stepped as a calendar date, so a change of the clock neither skips nor repeats a day.
    const QString ayer = fechaStr(ahora.date().addDays(-1));
    if (deHoy.isEmpty()) {
        if (contieneTipo(deAyer, QStringLiteral("entrada")) &&
            !contieneTipo(deAyer, QStringLiteral("salida")))
            return {ayer, std::move(deAyer)};
        try {
            const int minutoAhora = ahora.time().hour() * 60 + ahora.time().minute();
            if (empleado.cruzaMedianocheEn(ayer) &&
                minutoAhora < minutosDeHora(empleado.horaSalidaEn(ayer)))
                return {ayer, std::move(deAyer)};
        } catch (const std::exception&) {
            // A shift time that is no clock time holds no workday open past midnight.
        }
    }
    return {hoy, std::move(deHoy)};
}

QString PantallaMarcaje::_PantallaMarcajeState::ultimoTipo() const {
    // Takes the end of the list as the latest punch, so the list has to be in order of time.
    return registrosJornada.isEmpty() ? QString() : registrosJornada.last().tipo;
}

bool PantallaMarcaje::_PantallaMarcajeState::jornadaCompleta() const {
    return ultimoTipo() == QLatin1String("salida");
}

QStringList PantallaMarcaje::_PantallaMarcajeState::siguientes() const {
    return tiposSiguientes(ultimoTipo());
}

// ---------------------------------------------------------------------------------------------
// The screen

PantallaMarcaje::PantallaMarcaje(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaMarcaje"));
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    _barra = new BarraTitulo(txt(QStringLiteral("Marcaje"), QStringLiteral("Time clock")), false);
    auto* ayuda = _barra->agregarAccion(QStringLiteral("ayudaButton"), Icono::Ayuda,
                                        txt(QStringLiteral("Ayuda"), QStringLiteral("Help")));
    connect(ayuda, &QPushButton::clicked, this,
            [this] { mostrarAyuda(this, QStringLiteral("Empleado")); });
    auto* salir =
        _barra->agregarAccion(QStringLiteral("salirButton"), Icono::Salir,
                              txt(QStringLiteral("Cerrar sesion"), QStringLiteral("Log out")));
    connect(salir, &QPushButton::clicked, this, &PantallaMarcaje::_salir);
    columna->addWidget(_barra);

    auto* cuerpo = new QWidget;
    _cuerpo = new QStackedLayout(cuerpo);
    columna->addWidget(cuerpo, 1);

    _cargandoPagina = paginaCargando(QStringLiteral("marcajeCargando"));
    _cuerpo->addWidget(_cargandoPagina);

    _desplazable = new QScrollArea;
    _desplazable->setObjectName(QStringLiteral("marcajeLista"));
    _desplazable->setWidgetResizable(true);
    _desplazable->setFrameShape(QFrame::NoFrame);
    _cuerpo->addWidget(_desplazable);

    _temporizador = new QTimer(this);
    _temporizador->setInterval(1000);
    connect(_temporizador, &QTimer::timeout, this, &PantallaMarcaje::_tic);
    _temporizador->start();

    QPointer<PantallaMarcaje> self(this);
    // The subscription is kept in _estado so that the watch lasts as long as the screen. A
    // delivery replaces the settings as a whole and redraws, so a new fence, tolerance or company
    // name applies without a new sign-in.
    _estado.subConfig = Nube::config(
        [self](ConfigVelk c) {
            if (!sigueMostrada(self)) return;
            self->_estado.cfg = std::move(c);
            self->_dibujar();
        },
        [](const docstore::Error&) {
            // The last settings received, or the defaults, stay in force.
        });
    _dibujar();
    _cargarJornada();
}

PantallaMarcaje::~PantallaMarcaje() = default;  // ends the settings watch

void PantallaMarcaje::_tic() {
    if (_reloj) _reloj->setText(textoReloj(Reloj::ahora()));
}

// Shows the loading page or a list rebuilt from _estado. Call it after each change there; nothing
// else brings the list up to date.
void PantallaMarcaje::_dibujar() {
    if (_estado.cargando) {
        _cuerpo->setCurrentWidget(_cargandoPagina);
        return;
    }
    // The old list may hold the button whose press asked for this redraw. The employee card
    // goes on into the new one.
    if (QWidget* viejo = _desplazable->takeWidget()) {
        // Without this the card would be deleted together with the old list, and the clock and
        // text labels in it would go too.
        if (_ficha) _ficha->setParent(nullptr);
        viejo->hide();
        viejo->deleteLater();
    }
    _desplazable->setWidget(_construirLista());
    _cuerpo->setCurrentWidget(_desplazable);
}

QWidget* PantallaMarcaje::_fichaEmpleado() {
    const Empleado empleado = empleadoActual.value_or(Empleado());
    // Name and picture are set here once; the shift, clock and company texts are refreshed at
    // every call.
    if (!_ficha) {
        _ficha = tarjeta(QStringLiteral("empleadoTarjeta"));
        auto* dentro = new QVBoxLayout(_ficha);
        dentro->setContentsMargins(20, 20, 20, 20);
        dentro->setSpacing(6);
        auto* arriba = new QHBoxLayout;
        arriba->setSpacing(14);
        arriba->addWidget(avatarEmpleado(empleado, 30));
        arriba->addWidget(
            etiqueta(empleado.nombre, "tituloDialogo", QStringLiteral("empleadoNombre")), 1);
        dentro->addLayout(arriba);
        _turno = etiqueta(QString(), "textoSecundario", QStringLiteral("empleadoTurno"));
        dentro->addWidget(_turno);
        _reloj = etiqueta(QString(), "reloj", QStringLiteral("relojLabel"));
        dentro->addWidget(_reloj);
        _empresa = etiqueta(QString(), "textoSecundario", QStringLiteral("empresaLabel"));
        dentro->addWidget(_empresa);
    }
    // The shift is that of the workday, so during a night shift past midnight it is still
    // yesterday's.
    _turno->setText(txt(QStringLiteral("Empleado"), QStringLiteral("Employee")) +
                    QStringLiteral(" #") + empleado.numero + QStringLiteral(" · ") +
                    empleado.turnoTxtEn(_estado.fechaJornada));
    _reloj->setText(textoReloj(Reloj::ahora()));
    _empresa->setText(_estado.cfg.empresa);
    return _ficha;
}

QWidget* PantallaMarcaje::_construirLista() {
    auto* lista = new QWidget;
    auto* caja = new QVBoxLayout(lista);
    caja->setContentsMargins(16, 16, 16, 16);
    caja->setSpacing(0);

    QWidget* ficha = _fichaEmpleado();
    caja->addWidget(ficha);
    ficha->show();  // taken out of the old list, which hid it
    caja->addSpacing(16);

    // The complete-day card, or the punch buttons.
    if (_estado.jornadaCompleta()) {
        auto* completa = new TarjetaCompleta;
        auto* fila = new QHBoxLayout(completa);
        fila->setContentsMargins(18, 16, 18, 16);
        fila->setSpacing(12);
        auto* marca = new QLabel;
        marca->setPixmap(icono(Icono::Marca, tema::verdeEntrada).pixmap(28, 28));
        fila->addWidget(marca);
        fila->addWidget(etiqueta(txt(QStringLiteral("Tu jornada ya esta completa. Hasta manana!"),
                                     QStringLiteral("Your workday is complete. See you tomorrow!")),
                                 "textoFuerte", QStringLiteral("jornadaCompletaLabel")),
                        1);
        caja->addWidget(completa);
        caja->addSpacing(16);
    } else {
        for (const QString& tipo : _estado.siguientes()) {
            Registro muestra;
            muestra.tipo = tipo;
            auto* boton = new BotonMarcaje(tipo, muestra.tipoTxt(), _estado.marcando);
            connect(boton, &QPushButton::clicked, this, [this, tipo] { _marcar(tipo); });
            caja->addWidget(boton);
            caja->addSpacing(10);
        }
        caja->addSpacing(6);
    }

    // The workday's punches.
    caja->addWidget(etiqueta(txt(QStringLiteral("Hoy"), QStringLiteral("Today")), "textoDestacado",
                             QStringLiteral("hoyLabel")));
    caja->addSpacing(8);
    if (_estado.registrosJornada.isEmpty()) {
        caja->addWidget(etiqueta(
            txt(QStringLiteral("Todavia no marcas hoy"), QStringLiteral("No punches yet today")),
            "textoSecundario", QStringLiteral("sinRegistrosLabel")));
    }
    for (const Registro& r : _estado.registrosJornada) {
        auto* t = tarjeta(QStringLiteral("registroTarjeta"));
        t->setMinimumHeight(52);
        auto* fila = new QHBoxLayout(t);
        fila->setContentsMargins(16, 10, 16, 10);
        fila->setSpacing(12);
        fila->addWidget(new Punto(tema::colorTipo(r.tipo), 14));
        fila->addWidget(etiqueta(r.tipoTxt(), "texto", QStringLiteral("registroTipo")), 1);
        auto* hora = etiqueta(r.momento ? horaStr(*r.fechaHora()) : QString(), "textoFuerte",
                              QStringLiteral("registroHora"));
        hora->setWordWrap(false);
        fila->addWidget(hora);
        caja->addWidget(t);
        caja->addSpacing(8);
    }
    caja->addStretch();
    return lista;
}

void PantallaMarcaje::_salir() {
    // A punch in progress works on its own copy of the employee, so clearing this does not change
    // it; it finds the screen replaced at its next check.
    empleadoActual.reset();
    navegarA(this, rutaLogin());
}

// Loads at the start and again after a stored punch. It puts the loading page up, reads, and
// replaces date and punches together, so the two match.
QCoro::Task<> PantallaMarcaje::_cargarJornada() {
    QPointer self(this);
    if (!empleadoActual) co_return;
    // Copied, because a logout during the reads clears empleadoActual.
    const Empleado empleado = *empleadoActual;
    _estado.cargando = true;
    _dibujar();
    // One reading of the clock serves both dates and elegirJornada; separate readings could fall
    // on either side of midnight and disagree.
    const QDateTime ahora = Reloj::ahora();
    const QString hoy = fechaStr(ahora);
    const QString ayer = fechaStr(ahora.date().addDays(-1));
    QCoro::Task<QList<Registro>> lecturaHoy = Nube::registrosDe(empleado.numero, hoy);
    QList<Registro> deHoy = co_await lecturaHoy;
    if (!sigueMostrada(self)) co_return;
    // Yesterday's punches count only for a day that has none yet.
    QList<Registro> deAyer;
    if (deHoy.isEmpty()) {
        QCoro::Task<QList<Registro>> lecturaAyer = Nube::registrosDe(empleado.numero, ayer);
        deAyer = co_await lecturaAyer;
        if (!sigueMostrada(self)) co_return;
    }
    Jornada j = elegirJornada(empleado, ahora, std::move(deHoy), std::move(deAyer));
    self->_estado.fechaJornada = j.fecha;
    self->_estado.registrosJornada = std::move(j.registros);
    // Cleared before the redraw, which would otherwise show the loading page again.
    self->_estado.cargando = false;
    self->_dibujar();
    emit self->jornadaCargada();
}

int PantallaMarcaje::_minutosTarde() const {
    const QDateTime ahora = Reloj::ahora();
    const Empleado empleado = empleadoActual.value_or(Empleado());
    int inicio = 0;
    try {
        inicio = minutosDeHora(empleado.horaEntradaEn(_estado.fechaJornada));
    } catch (const std::exception&) {
        // A start that is no clock time gives no scheduled start to be late for: the entry is
        // stored on time rather than with a lateness made up from a misread start.
        return 0;
    }
    const QDate dia = QDate::fromString(_estado.fechaJornada, Qt::ISODate);
    if (!dia.isValid()) return 0;
    // 24:00 is the midnight that ends the workday date.
    const QDateTime programada = inicio == 1440 ? QDateTime(dia.addDays(1), QTime(0, 0))
                                                : QDateTime(dia, QTime(inicio / 60, inicio % 60));
    if (!programada.isValid()) return 0;
    const qint64 minutos = programada.msecsTo(ahora) / 60000;  // truncated toward zero
    const qint64 tarde = minutos - _estado.cfg.toleranciaMin;
    return tarde > 0 ? int(std::min<qint64>(tarde, std::numeric_limits<int>::max())) : 0;
}

// Gives the position, or nothing once the user has been told why or has left the screen, so the
// caller needs no notice of its own.
QCoro::Task<std::optional<Posicion>> PantallaMarcaje::_posicion() {
    QPointer self(this);
    FuenteUbicacion& fuente = fuenteUbicacion();
    bool fallo = false;
    try {
        QCoro::Task<bool> consulta = fuente.servicioActivo();
        const bool activo = co_await consulta;
        if (!sigueMostrada(self)) co_return std::nullopt;
        if (!activo) {
            aviso(self,
                  txt(QStringLiteral("Activa la ubicacion del telefono"),
                      QStringLiteral("Turn on the phone location")),
                  true);
            co_return std::nullopt;
        }
        QCoro::Task<PermisoUbicacion> lectura = fuente.permiso();
        PermisoUbicacion permiso = co_await lectura;
        if (!sigueMostrada(self)) co_return std::nullopt;
        // Only for this refusal is the permission asked for again; denegadoSiempre goes directly
        // to the notice.
        if (permiso == PermisoUbicacion::denegado) {
            QCoro::Task<PermisoUbicacion> peticion = fuente.pedirPermiso();
            permiso = co_await peticion;
            if (!sigueMostrada(self)) co_return std::nullopt;
        }
        if (permiso == PermisoUbicacion::denegado || permiso == PermisoUbicacion::denegadoSiempre) {
            aviso(self,
                  txt(QStringLiteral("El permiso de ubicacion es obligatorio para marcar"),
                      QStringLiteral("Location permission is required to clock in")),
                  true);
            co_return std::nullopt;
        }
        // The service gets the limit, and the wait ends at it whatever the service does.
        QCoro::Task<Posicion> pedida =
            fuente.posicionActual(espera::escalado(espera::limites::posicion));
        QCoro::Task<std::optional<Posicion>> enPlazo =
            espera::conLimite(std::move(pedida), espera::limites::posicion);
        const std::optional<Posicion> posicion = co_await enPlazo;
        if (!sigueMostrada(self)) co_return std::nullopt;
        if (posicion) co_return posicion;
        fallo = true;
    } catch (...) {
        fallo = true;
    }
    if (fallo && sigueMostrada(self))
        aviso(self,
              txt(QStringLiteral("No se pudo obtener tu ubicacion"),
                  QStringLiteral("Could not get your location")),
              true);
    co_return std::nullopt;
}

// tipo comes by value: the redraw below replaces the buttons, and with the pressed one goes the
// capture the text came from.
QCoro::Task<> PantallaMarcaje::_marcar(QString tipo) {
    QPointer self(this);
    // The flag is set before the first wait, so a second press finds it and ends here.
    if (_estado.marcando || _estado.cargando || !empleadoActual) co_return;
    _estado.marcando = true;
    _dibujar();
    std::exception_ptr fallo;
    try {
        // The punch belongs to the employee who pressed the button.
        QCoro::Task<> pasos = _registrar(tipo, *empleadoActual);
        co_await pasos;
    } catch (...) {
        // Kept so that the buttons come back first; it is then thrown on to whoever awaits the
        // task.
        fallo = std::current_exception();
    }
    if (sigueMostrada(self)) {
        self->_estado.marcando = false;
        // The reload inside _registrar draws while marcando is still true; only this redraw gives
        // usable buttons.
        self->_dibujar();
        emit self->marcajeTerminado();
    }
    if (fallo) std::rethrow_exception(fallo);
}

// The steps of a punch. A logout (the screen is no longer shown) before the punch document is
// written abandons the punch: nothing is written. Once the write has started it completes.
QCoro::Task<> PantallaMarcaje::_registrar(QString tipo, Empleado empleado) {
    QPointer self(this);
    QCoro::Task<std::optional<Posicion>> ubicando = _posicion();
    const std::optional<Posicion> posicion = co_await ubicando;
    // _posicion has already told the user about a missing position.
    if (!sigueMostrada(self) || !posicion) co_return;

    // Refers to the screen's state, so it is used only up to the next wait, after which the screen
    // may be gone.
    const ConfigVelk& cfg = self->_estado.cfg;
    const EnCerca cerca =
        dentroDeCerca(cfg.lat, cfg.lng, cfg.radioMetros, posicion->lat, posicion->lng);
    // The fence is settled before the camera opens, so a refused punch asks for no photo.
    if (!cerca.dentro) {
        aviso(self, avisoFueraDeCerca(cerca.distancia), true);
        co_return;
    }

    // The photo: the camera's 30 s end the wait, not the camera screen.
    std::optional<QByteArray> foto;
    try {
        QCoro::Task<std::optional<QByteArray>> camara = capturarConCamara(self);
        QCoro::Task<std::optional<std::optional<QByteArray>>> enPlazo =
            espera::conLimite(std::move(camara), espera::limites::camara);
        const std::optional<std::optional<QByteArray>> r = co_await enPlazo;
        // The outer optional is empty when the limit passed, the inner one when the camera gave no
        // photo. In both cases, as after an exception, the punch goes on without one.
        if (r && *r) foto = **r;
    } catch (...) {
        foto.reset();
    }
    if (!sigueMostrada(self)) co_return;

    // sinFoto and fotoId change together: a punch names a photo only when the photo was stored in
    // time.
    bool sinFoto = true;
    QString fotoId;
    if (foto) {
        const QString id = QStringLiteral("reg_") + empleado.numero + QLatin1Char('_') +
                           QString::number(Reloj::ahora().toMSecsSinceEpoch());
        try {
            QByteArray bytes = std::move(*foto);
            QCoro::Task<QString> reduccion =
                espera::enSegundoPlano([bytes] { return fotoBase64Reducida(bytes); });
            const QString texto = co_await reduccion;
            if (!sigueMostrada(self)) co_return;
            // A store that passes its 20 s goes on; no punch names the photo it then writes.
            QCoro::Task<void> guardado = Nube::guardarFoto(id, texto);
            QCoro::Task<bool> enPlazo =
                espera::conLimite(std::move(guardado), espera::limites::guardarFoto);
            const bool aTiempo = co_await enPlazo;
            if (aTiempo) {
                sinFoto = false;
                fotoId = id;
            }
        } catch (...) {
            sinFoto = true;
            fotoId.clear();
        }
        // The last point at which a logout abandons the punch; nothing below waits before the
        // write starts.
        if (!sigueMostrada(self)) co_return;
    }

    // Measured when the punch is written, after position and photo, and only for an entry.
    const int tardeMin = tipo == QLatin1String("entrada") ? self->_minutosTarde() : 0;
    // fecha is the workday, which past midnight may be yesterday, while fechaHora is the time set
    // by the store. A simulated position is noted in gpsFalso and does not stop the punch.
    const docstore::Map documento{
        {QStringLiteral("numero"), empleado.numero},
        {QStringLiteral("nombre"), empleado.nombre},
        {QStringLiteral("tipo"), tipo},
        {QStringLiteral("fecha"), self->_estado.fechaJornada},
        {QStringLiteral("fechaHora"), docstore::Value::serverTimestamp()},
        {QStringLiteral("lat"), posicion->lat},
        {QStringLiteral("lng"), posicion->lng},
        {QStringLiteral("precision"), posicion->precision},
        {QStringLiteral("gpsFalso"), posicion->simulada},
        {QStringLiteral("sinFoto"), sinFoto},
        {QStringLiteral("fotoId"), fotoId},
        {QStringLiteral("corregido"), false},
        {QStringLiteral("tardeMin"), tardeMin},
    };
    QCoro::Task<QString> escritura =
        docstore::add(Nube::cliente(), Nube::col(QStringLiteral("registros")), documento);
    // If the write fails, the exception leaves through _marcar, and neither reload nor success
    // notice follows.
    co_await escritura;
    if (!sigueMostrada(self)) co_return;

    // Reads the punches back from the store, so the next buttons follow from what it holds and not
    // from a local guess.
    QCoro::Task<> recarga = self->_cargarJornada();
    co_await recarga;
    if (!sigueMostrada(self)) co_return;
    aviso(self, txt(QStringLiteral("Marcaje registrado"), QStringLiteral("Punch registered")));
}
