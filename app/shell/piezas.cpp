/*
 * Draws widgets that several screens share and fills them from the document store. The company
 * name and the logo each hold their own subscription to the general settings; the logo chains a
 * second one to the photo those settings name, so a change runs from document to field to repaint,
 * and a signal then tells the parent. The avatar instead reads its photo once, in a coroutine
 * started by its constructor, and paints an initial until then. Help and credits build their
 * labels at the moment they open, so the shared credits data has to be filled before that.
 */
#include "piezas.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include "controles.h"
#include "dialogo.h"
#include "estado.h"
#include "formulario.h"
#include "lectura.h"
#include "nube.h"
#include "tema.h"

namespace {

// Watches the general settings document for a widget. A missing document and a failed watch both
// reach `alCambiar` as an empty map, so the widgets need no error path: an absent field reads as
// empty and clears what they show. The caller must keep the returned subscription as long as it
// wants the updates.
docstore::Subscription seguirConfigGeneral(QObject* receptor,
                                           std::function<void(const docstore::Map&)> alCambiar) {
    // The callbacks hold a lambda that captured the widget's raw `this`. The QPointer turns null
    // when the widget is destroyed, so an answer arriving later is dropped instead of running on a
    // dead object.
    QPointer<QObject> guardia(receptor);
    auto entregar = [guardia, alCambiar](const docstore::Map& datos) {
        if (guardia) alCambiar(datos);
    };
    try {
        return Nube::cliente().watchDocument(
            Nube::configDoc(QStringLiteral("general")),
            [entregar](docstore::DocumentSnapshot s) {
                entregar(s.exists ? s.data : docstore::Map{});
            },
            [entregar](const docstore::Error&) { entregar({}); });
    } catch (const std::exception&) {
        // When the watch cannot even be started, the widget gets an empty subscription and no
        // delivery from here: it stays as its constructor left it, with no name or with the logo
        // hidden.
        return {};
    }
}

}  // namespace

// Characters outside Latin-1 become '?', and fromBase64 by default skips what is not base64, so
// bad text does not fail there; it fails in fromData, which finds the image format from the bytes
// and gives a null image when it knows none.
QImage imagenDeBase64(const QString& base64) {
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()));
}

// ---------------------------------------------------------------------------------------------
// Company name and logo

NombreEmpresa::NombreEmpresa(int tamanoFuente, QWidget* padre) : QWidget(padre) {
    // The font is set on the widget itself because both size hints and the painting measure with
    // font(); a different font in one of them would cut the text at the wrong width.
    setObjectName(QStringLiteral("nombreEmpresa"));
    QFont f = font();
    f.setPixelSize(tamanoFuente);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _suscripcion = seguirConfigGeneral(this, [this](const docstore::Map& datos) {
        const QString nuevo = lectura::comoTexto(datos.value(QStringLiteral("empresa")));
        // Only a new text costs a layout pass and a repaint. updateGeometry comes with it because
        // the preferred width depends on the text.
        if (nuevo != _texto) {
            _texto = nuevo;
            updateGeometry();
            update();
        }
        // Emitted on every delivery, even with the same text, so a listener also learns that the
        // settings answered without a company name.
        emit cambiado();
    });
}

NombreEmpresa::~NombreEmpresa() = default;

// The width is that of the whole text plus 2 pixels of slack, so at its preferred size the name is
// not elided.
QSize NombreEmpresa::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(_texto) + 2, fm.height()};
}

// A minimum width of 0 lets a layout squeeze a long name; paintEvent then elides it to the width
// left. Without it the name could force the window wider.
QSize NombreEmpresa::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void NombreEmpresa::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::white);
    const QString cortado = QFontMetrics(font()).elidedText(_texto, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cortado);
}

// Starts hidden, because layouts skip hidden widgets: no gap shows before the first image. The
// explicit hide also keeps the widget from appearing when its parent is shown; only _mostrar
// brings it back.
LogoEmpresa::LogoEmpresa(int altura, QWidget* padre) : QWidget(padre), _altura(altura) {
    setObjectName(QStringLiteral("logoEmpresa"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
    _suscripcion = seguirConfigGeneral(this, [this](const docstore::Map& datos) {
        _seguir(lectura::comoTexto(datos.value(QStringLiteral("logoId"))));
    });
}

LogoEmpresa::~LogoEmpresa() = default;

// The photo is followed too: a logo replaced under the same id shows as soon as it is stored.
void LogoEmpresa::_seguir(const QString& logoId) {
    // Any change in the settings lands here, also one that leaves the logo alone. The running
    // photo subscription is then kept; if it is no longer active, the same id subscribes again.
    if (logoId == _logoId && _foto.active()) return;
    _logoId = logoId;
    // The old photo is let go before the empty-id exit, so a logo removed from the settings cannot
    // be brought back by a later update of its photo. With a new id, the former image stays on
    // screen until the new photo answers.
    _foto.reset();
    if (logoId.isEmpty()) {
        _mostrar({});
        emit cambiado();
        return;
    }
    // The image is set before the signal goes out, so a listener that asks tieneImagen() or
    // sizeHint() gets the new state.
    auto mostrar = [this](const QImage& imagen) {
        _mostrar(imagen);
        emit cambiado();
    };
    _foto = Nube::foto(
        logoId,
        [mostrar](std::optional<QString> datos) {
            // A failing read, a missing photo and an empty one show nothing.
            mostrar(datos && !datos->isEmpty() ? imagenDeBase64(*datos) : QImage());
        },
        [mostrar](const docstore::Error&) { mostrar({}); });
}

// The image is stored first because sizeHint computes from it. A null image hides the widget,
// which frees its room in the layout whatever fixed size it had before.
void LogoEmpresa::_mostrar(const QImage& imagen) {
    _imagen = imagen;
    if (_imagen.isNull()) {
        hide();
    } else {
        // The size policy is fixed and each logo has its own proportions, so the size is set again
        // for every image, before the widget shows.
        setFixedSize(sizeHint());
        show();
    }
    updateGeometry();
    update();
}

QSize LogoEmpresa::sizeHint() const {
    if (_imagen.isNull()) return {0, 0};
    // Scales the width to the fixed height in whole pixels: a 300 × 100 image at height 40 gives
    // 300 * 40 / 100 = 120, and the hint is 132 × 44. The inner qMax prevents a division by zero;
    // the outer one keeps a very narrow image, such as 1 × 1000, which would round to 0, at 1
    // pixel.
    const int ancho = qMax(1, _imagen.width() * _altura / qMax(1, _imagen.height()));
    // Frame of 2 on each side, and a gap of 8 to the right.
    return {ancho + 4 + 8, _altura + 4};
}

void LogoEmpresa::paintEvent(QPaintEvent*) {
    if (_imagen.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Undoes the sums of sizeHint, so the numbers 8 and 2 must change in both places. For the 132
    // × 44 widget the frame is 124 × 44 and the image area inside it 120 × 40, which keeps the
    // image's proportions.
    const QRectF marco(0, 0, width() - 8, height());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(marco, 6, 6);
    QPainterPath recorte;
    const QRectF dentro = marco.adjusted(2, 2, -2, -2);
    recorte.addRoundedRect(dentro, 4, 4);
    // The clip is set after the white frame is drawn, so it rounds only the corners of the image
    // and leaves the frame whole.
    p.setClipPath(recorte);
    p.drawImage(dentro, _imagen);
}

NombreEmpresa* nombreEmpresa(int tamanoFuente) {
    return new NombreEmpresa(tamanoFuente);
}
LogoEmpresa* imagenLogoEmpresa(int altura) {
    return new LogoEmpresa(altura);
}

// ---------------------------------------------------------------------------------------------
// Avatar

AvatarEmpleado::AvatarEmpleado(const Empleado& e, double radio, QWidget* padre)
    : QWidget(padre), _radio(radio) {
    // Initial and background are ready before the read starts, so the avatar can be painted at
    // once, and stays like that when there is no photo. The side is twice the radius, rounded:
    // radius 20 gives 40 pixels.
    setObjectName(QStringLiteral("avatarEmpleado"));
    const int lado = qRound(radio * 2);
    setFixedSize(lado, lado);
    _inicial = e.nombre.isEmpty() ? QStringLiteral("?") : e.nombre.left(1).toUpper();
    _fondo = e.activo ? tema::azul : tema::gris;
    // The returned task is dropped on purpose: a QCoro task starts running when called and goes on
    // without its handle.
    if (!e.fotoId.isEmpty()) _leer(e.fotoId);
}

// Takes the id by value, since the coroutine outlives the constructor's `Empleado` reference and
// needs its own copy after suspending. A failed read, a missing photo and an undecodable one all
// end with a null image, which keeps the initial on screen.
QCoro::Task<> AvatarEmpleado::_leer(QString fotoId) {
    // The widget may be destroyed while the read is pending. No member may be touched after the
    // co_await until this pointer has been checked; that is why the result goes to a local first.
    QPointer self(this);
    QImage foto;
    try {
        QCoro::Task<std::optional<QString>> lectura = Nube::leerFoto(fotoId);
        const auto datos = co_await lectura;
        if (datos && !datos->isEmpty()) foto = imagenDeBase64(*datos);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    _foto = foto;
    update();
    // Also emitted when no photo came, so it means that the read has ended; muestraFoto() tells
    // whether there is an image.
    emit fotoLeida();
}

void AvatarEmpleado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circulo(0, 0, _radio * 2, _radio * 2);
    QPainterPath ruta;
    ruta.addEllipse(circulo);
    // The photo covers the whole circle, so neither the background nor the initial is drawn under
    // it.
    if (!_foto.isNull()) {
        pintarFotoCircular(p, circulo, _foto);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(_fondo);
    p.drawPath(ruta);
    QFont f = font();
    // The letter is 0.9 of the radius high, with a floor of 8 pixels to stay readable: radius 20
    // gives 18, while radius 5 would give 5 and is raised to 8.
    f.setPixelSize(qMax(8, qRound(_radio * 0.9)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(circulo, Qt::AlignCenter, _inicial);
}

AvatarEmpleado* avatarEmpleado(const Empleado& e, double radius) {
    return new AvatarEmpleado(e, radius);
}

// ---------------------------------------------------------------------------------------------
// Help and credits

QString textoAyuda(const QString& audiencia) {
    // Each entry of this list becomes one paragraph of the guide, so text that must stay together
    // has to be a single entry.
    QStringList lineas;
    // The comparison is exact and case-sensitive: "rh" would get the administrators' guide.
    if (audiencia == QStringLiteral("Empleado")) {
        // The five steps are joined with single line breaks into one entry before they enter the
        // list, so they read as one block between the title and the closing advice.
        lineas << txt(QStringLiteral("COMO MARCAR"), QStringLiteral("HOW TO CLOCK IN"))
               << QStringList{txt(QStringLiteral("1. Escribe tu numero de empleado y tu PIN."),
                                  QStringLiteral("1. Enter your employee number and PIN.")),
                              txt(QStringLiteral(
                                      "2. Acepta el permiso de ubicacion: tienes que estar en la "
                                      "empresa para marcar. Si el GPS dice que estas fuera, el "
                                      "marcaje no se permite."),
                                  QStringLiteral(
                                      "2. Allow location: you must be at the company to clock "
                                      "in. If the GPS says you are outside, the punch is not "
                                      "allowed.")),
                              txt(QStringLiteral(
                                      "3. La app toma tu foto en cada marcaje. La foto se guarda "
                                      "con el registro."),
                                  QStringLiteral(
                                      "3. The app takes your photo at every punch. The photo is "
                                      "saved with the record.")),
                              txt(QStringLiteral(
                                      "4. Usa los botones en orden: Entrada, Salida a lonche, "
                                      "Regreso de lonche, Salida."),
                                  QStringLiteral(
                                      "4. Use the buttons in order: Clock in, Lunch out, Lunch "
                                      "back, Clock out.")),
                              txt(QStringLiteral("5. La hora la pone el servidor, no tu telefono."),
                                  QStringLiteral(
                                      "5. The time is set by the server, not by your phone."))}
                      .join(QLatin1Char('\n'))
               << txt(QStringLiteral("Si un marcaje falla por la señal del GPS, avisa a tu "
                                     "supervisor: un administrador puede registrarlo como "
                                     "correccion."),
                      QStringLiteral("If a punch fails because of the GPS signal, tell your "
                                     "supervisor: an admin can register it as a correction."));
    } else if (audiencia == QStringLiteral("RH")) {
        // The limits of 8 and 12 hours are plain text here, not taken from the payroll
        // calculation; a change of those rules has to be repeated in both languages.
        lineas << txt(QStringLiteral("GUIA DE RECURSOS HUMANOS"), QStringLiteral("HR GUIDE"))
               << txt(QStringLiteral("PANEL DEL DIA: ve los marcajes de hoy de todos, en vivo, con "
                                     "foto y estado (trabajando, en lonche, ya salio, tarde, no "
                                     "llego)."),
                      QStringLiteral("DAY PANEL: see everyone's punches today, live, with photo "
                                     "and status (working, at lunch, out, late, absent)."))
               << txt(QStringLiteral("HISTORIAL: elige un empleado y las fechas para ver cada "
                                     "marcaje con su foto y su punto GPS."),
                      QStringLiteral("HISTORY: pick an employee and dates to see every punch with "
                                     "its photo and GPS point."))
               << txt(QStringLiteral("NOMINA: elige el periodo de pago. La tabla muestra las horas "
                                     "por dia y los totales por empleado: horas regulares, tiempo "
                                     "extra (mas de 8 h/dia) y tiempo doble (mas de 12 h/dia), con "
                                     "las reglas de California. Imprimela o exportala con los "
                                     "botones de arriba."),
                      QStringLiteral("PAYROLL: pick the pay period. The table shows hours per day "
                                     "and totals per employee: regular hours, overtime (over 8 "
                                     "h/day) and double time (over 12 h/day), following "
                                     "California rules. Print it or export it with the buttons "
                                     "on top."))
               << txt(QStringLiteral("CORRECCIONES: corrige un marcaje mal hecho o faltante desde "
                                     "el Historial. El motivo es obligatorio y cada cambio queda "
                                     "guardado en el historial de cambios."),
                      QStringLiteral("CORRECTIONS: fix a wrong or missing punch from History. A "
                                     "reason is required and every change is saved in the audit "
                                     "log."));
    } else {
        // The shift hours are literals as well and do not follow a change made elsewhere.
        lineas << txt(QStringLiteral("GUIA DE ADMINISTRADOR"), QStringLiteral("ADMIN GUIDE"))
               << txt(QStringLiteral("EMPLEADOS: registra a cada trabajador con numero, nombre, "
                                     "PIN, turno y dias de trabajo. El PIN mas la foto y el GPS "
                                     "son lo que evita que uno marque por otro."),
                      QStringLiteral("EMPLOYEES: register each worker with number, name, PIN, "
                                     "shift and work days. The PIN plus the photo and the GPS are "
                                     "what stop buddy punching."))
               << txt(QStringLiteral("TURNOS: 1o 06:00-14:30, 2o 14:00-22:30, 3o 22:30-06:30."),
                      QStringLiteral("SHIFTS: 1st 06:00-14:30, 2nd 14:00-22:30, 3rd 22:30-06:30."))
               << txt(QStringLiteral(
                          "CONFIGURACION (Super Admin): centro GPS de la empresa y radio, "
                          "tolerancia de tardanza y minutos maximos de lonche."),
                      QStringLiteral("SETTINGS (Super Admin): company GPS center and radius, late "
                                     "tolerance and max lunch minutes."));
    }
    // Title, an empty line, then the paragraphs separated by empty lines.
    return lineas.join(QStringLiteral("\n\n"));
}

// The guide goes into a scroll area because it can be longer than the dialog. The area takes
// ownership of the label.
Dialogo* mostrarAyuda(QWidget* contexto, const QString& audiencia) {
    auto* area = new QScrollArea;
    // The label follows the width of the viewport instead of keeping its own size, so the text is
    // laid out for the room there is.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setMinimumHeight(360);
    area->setFocusPolicy(Qt::NoFocus);
    auto* texto = etiqueta(textoAyuda(audiencia), "texto", QStringLiteral("ayudaTexto"));
    texto->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    texto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texto->setContentsMargins(0, 4, 8, 8);
    area->setWidget(texto);
    auto* d = dialogoDeTexto(contexto, QStringLiteral("ayudaDialog"),
                             txt(QStringLiteral("Ayuda"), QStringLiteral("Help")), area, true);
    // The width is fixed before opening, so the dialog appears at its final size.
    d->fijarAncho(480);
    d->abrir();
    return d;
}

// One instance for the whole process, created with empty fields on first use. The reference is
// writable: the start-up code or a test assigns to it, and widgets built afterwards show the new
// values.
DatosCreditos& DatosCreditos::actual() {
    static DatosCreditos datos;
    return datos;
}

// Only reads and returns a copy; the caller decides whether it becomes `actual()`. A missing file,
// group or key gives empty strings, not an error, and the widgets replace those with their
// defaults.
DatosCreditos DatosCreditos::leer(const QString& rutaIni) {
    QSettings ini(rutaIni, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("creditos"));
    DatosCreditos d;
    d.creador = ini.value(QStringLiteral("creador")).toString();
    d.correo = ini.value(QStringLiteral("correo")).toString();
    d.whatsapp = ini.value(QStringLiteral("whatsapp")).toString();
    d.telefono = ini.value(QStringLiteral("telefono")).toString();
    return d;
}

// Returns a widget without a parent: whoever calls it must place it in a layout or delete it. The
// values are copied into the labels, so later changes to the data do not reach a block already
// built.
QWidget* bloqueContacto() {
    const auto& d = DatosCreditos::actual();
    auto* bloque = new QWidget;
    bloque->setObjectName(QStringLiteral("bloqueContacto"));
    auto* caja = new QVBoxLayout(bloque);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    // An empty value shows a dash, so that its label does not end in a bare colon.
    auto valor = [](const QString& v) { return v.isEmpty() ? QStringLiteral("—") : v; };
    caja->addWidget(etiqueta(txt(QStringLiteral("Correo"), QStringLiteral("Email")) +
                                 QStringLiteral(": ") + valor(d.correo),
                             "textoSecundario"));
    caja->addWidget(etiqueta(QStringLiteral("WhatsApp: ") + valor(d.whatsapp), "textoSecundario"));
    caja->addWidget(etiqueta(txt(QStringLiteral("Telefono"), QStringLiteral("Phone")) +
                                 QStringLiteral(": ") + valor(d.telefono),
                             "textoSecundario"));
    return bloque;
}

// Assembles the content first and hands it to the dialog as one widget. Without a creator in the
// installation data a built-in name takes its place, so the heading is never empty.
Dialogo* mostrarCreditos(QWidget* contexto) {
    auto* contenido = new QWidget;
    auto* caja = new QVBoxLayout(contenido);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    const auto& datos = DatosCreditos::actual();
    caja->addWidget(etiqueta(datos.creador.isEmpty() ? QStringLiteral("Velkaro") : datos.creador,
                             "textoDestacado", QStringLiteral("creadorLabel")));
    caja->addWidget(
        etiqueta(txt(QStringLiteral("Sistema de Velkaro"), QStringLiteral("Attendance System")) +
                     QStringLiteral(" Version 2.0"),
                 "texto"));
    caja->addSpacing(6);
    caja->addWidget(
        etiqueta(txt(QStringLiteral("Contacto del creador:"), QStringLiteral("Creator contact:")),
                 "textoFuerte"));
    caja->addWidget(bloqueContacto());
    auto* d =
        dialogoDeTexto(contexto, QStringLiteral("creditosDialog"),
                       txt(QStringLiteral("Creditos"), QStringLiteral("Credits")), contenido, true);
    d->fijarAncho(400);
    d->abrir();
    return d;
}
