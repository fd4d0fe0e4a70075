/*
 * Supplies the shared pieces of the clock screens: the company name and logo, the employee avatar,
 * and the help and credits dialogs. The two company widgets hold a subscription to the "general"
 * settings document; on each delivery they take one field from it and emit `cambiado` once they
 * have dealt with it. Logo and avatar photos arrive through coroutines that check, after the wait,
 * that the widget still exists before touching it. The dialogs are assembled from the helpers in
 * the anonymous namespace and delete themselves on closing.
 */
#include "piezas.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

#include "estado.h"
#include "nube.h"
#include "tema.h"

namespace {

// The text form of a stored value, as the record readers make it.
QString comoTexto(const docstore::Value& v) {
    using T = docstore::Value::Type;
    // Null turns into an empty QString, which LogoEmpresa takes as "no logo". An id stored as the
    // integer 42 becomes "42", so numeric and text fields can be used alike.
    switch (v.type()) {
        case T::Null:
            return {};
        case T::String:
            return v.toString();
        case T::Int:
            return QString::number(v.toInt());
        case T::Double:
            // The shortest form writes just enough digits to read back the same double: 0.1 gives
            // "0.1" and 5.0 gives "5".
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        case T::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        default:
            return v.debugString();
    }
}

// Watches the "general" settings document and hands its fields to `alCambiar`. A missing document
// and a watch error both arrive as an empty map, so the callers need one path only and fall back
// to blank values. The caller keeps the returned subscription; if starting the watch throws, it
// gets an empty one.
docstore::Subscription seguirConfigGeneral(QObject* receptor,
                                           std::function<void(const docstore::Map&)> alCambiar) {
    // The callers' lambdas capture their own `this`. The QPointer turns null when the receiver is
    // destroyed, so a late delivery is dropped instead of reaching a dead widget.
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
        return {};
    }
}

// The image format is detected from the bytes themselves. Data that can't be decoded gives a null
// QImage, which the callers treat the same as having no photo.
QImage decodificarFoto(const QString& base64) {
    return QImage::fromData(QByteArray::fromBase64(base64.toLatin1()));
}

// The label has no parent yet; the layout or scroll area it is put into takes ownership.
QLabel* etiqueta(const QString& texto, const QString& estilo) {
    auto* l = new QLabel(texto);
    l->setStyleSheet(estilo);
    l->setWordWrap(true);
    return l;
}

// Parenting to the window and not to `contexto` lets the dialog outlive a screen that is replaced
// while it is open. A null `contexto` is accepted and gives a dialog without a parent.
QDialog* dialogo(QWidget* contexto, const QString& nombre, const QString& titulo) {
    auto* d = new QDialog(contexto ? contexto->window() : nullptr);
    d->setObjectName(nombre);
    d->setWindowTitle(titulo);
    // The callers keep no pointer after opening, so closing is what frees the dialog and
    // everything inside it.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setModal(true);
    return d;
}

// Appends the button row at the end of `caja`, so it has to be called after the dialog's content
// has been added.
void agregarCerrar(QDialog* d, QVBoxLayout* caja) {
    auto* botones = new QDialogButtonBox;
    auto* cerrar = botones->addButton(txt(QStringLiteral("Cerrar"), QStringLiteral("Close")),
                                      QDialogButtonBox::RejectRole);
    cerrar->setObjectName(QStringLiteral("cerrarButton"));
    // The application style sheet selects on this property to draw the button flat, without a
    // filled background.
    cerrar->setProperty("plano", true);
    // Connected to the button itself; the box's own `rejected` signal is left unconnected.
    QObject::connect(cerrar, &QPushButton::clicked, d, &QDialog::close);
    caja->addWidget(botones);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Company name and logo

NombreEmpresa::NombreEmpresa(int tamanoFuente, QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("nombreEmpresa"));
    QFont f = font();
    f.setPixelSize(tamanoFuente);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    // The height stays at one line of text, while the width may shrink below the hint when the row
    // is tight.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The name is compared first so that layout and painting are redone only for a real change.
    // `cambiado` is still emitted on every delivery, also when the name is the same or has become
    // empty after an error.
    _suscripcion = seguirConfigGeneral(this, [this](const docstore::Map& datos) {
        const QString nuevo = comoTexto(datos.value(QStringLiteral("empresa")));
        if (nuevo != _texto) {
            _texto = nuevo;
            // The size hint is measured from `_texto`, so the parent layout has to ask for it
            // again.
            updateGeometry();
            update();
        }
        emit cambiado();
    });
}

NombreEmpresa::~NombreEmpresa() = default;

// Two pixels wider than the measured text, so at the hinted width the whole name is drawn without
// an ellipsis.
QSize NombreEmpresa::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(_texto) + 2, fm.height()};
}

// A minimum width of 0 lets a layout squeeze the name as far as it needs; painting then shortens
// the text to what is left.
QSize NombreEmpresa::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void NombreEmpresa::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::white);
    // Cut anew on each paint from the current width, so `_texto` keeps the full name and it comes
    // back when there is room again.
    const QString cortado = QFontMetrics(font()).elidedText(_texto, Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cortado);
}

LogoEmpresa::LogoEmpresa(int altura, QWidget* padre) : QWidget(padre), _altura(altura) {
    setObjectName(QStringLiteral("logoEmpresa"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Hidden until `_mostrar` gets a usable image, so a company without a logo leaves no gap in
    // the row.
    hide();
    _suscripcion = seguirConfigGeneral(this, [this](const docstore::Map& datos) {
        const QString logoId = comoTexto(datos.value(QStringLiteral("logoId")));
        // Each delivery takes a new number, and a read that ends under an older one is discarded.
        // If logo A starts as 1 and logo B as 2, and A arrives last, 1 no longer equals 2 and B
        // stays on screen. The count goes up before the empty check, so removing the logo also
        // cancels a read still under way.
        const int generacion = ++_generacion;
        if (logoId.isEmpty()) {
            _mostrar({});
            emit cambiado();
            return;
        }
        // The returned task is not kept: a QCoro coroutine starts running at the call and carries
        // on by itself after its first suspension.
        _leer(logoId, generacion);
    });
}

LogoEmpresa::~LogoEmpresa() = default;

// `logoId` is taken by value because the coroutine outlives the call; a reference to the caller's
// local string would dangle after the first wait.
QCoro::Task<> LogoEmpresa::_leer(QString logoId, int generacion) {
    // The widget may be destroyed while the read is pending, and this pointer is how the coroutine
    // finds out.
    QPointer self(this);
    QImage imagen;
    try {
        const auto datos = co_await Nube::leerFoto(logoId);
        if (datos && !datos->isEmpty()) imagen = decodificarFoto(*datos);
    } catch (const std::exception&) {
        // A failing read shows the same as a missing photo.
    }
    // `self` has to be tested first: `_generacion` is a member, and reading it after the widget is
    // gone would access freed memory.
    if (!self || generacion != _generacion) co_return;
    _mostrar(imagen);
    emit cambiado();
}

// Takes a null image as "no logo" and hides the widget. Otherwise the fixed size is set before
// showing, because `sizeHint` depends on the image just stored.
void LogoEmpresa::_mostrar(const QImage& imagen) {
    _imagen = imagen;
    if (_imagen.isNull()) {
        hide();
    } else {
        setFixedSize(sizeHint());
        show();
    }
    updateGeometry();
    update();
}

// Keeps the picture's proportions at the fixed height. A 200x100 image with `_altura` 40 is 200 *
// 40 / 100 = 80 wide, so the widget asks for 92x44. The outer qMax keeps a very narrow image at
// least 1 pixel wide, and the inner one rules out a division by zero.
QSize LogoEmpresa::sizeHint() const {
    if (_imagen.isNull()) return {0, 0};
    const int ancho = qMax(1, _imagen.width() * _altura / qMax(1, _imagen.height()));
    // Frame of 2 on each side, and a gap of 8 to the right.
    return {ancho + 4 + 8, _altura + 4};
}

void LogoEmpresa::paintEvent(QPaintEvent*) {
    if (_imagen.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Leaves the 8 pixel gap unpainted on the right. For the 92x44 widget the white frame is 84x44
    // and the picture inside it 80x40, which is the size worked out in `sizeHint`.
    const QRectF marco(0, 0, width() - 8, height());
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(marco, 6, 6);
    QPainterPath recorte;
    const QRectF dentro = marco.adjusted(2, 2, -2, -2);
    recorte.addRoundedRect(dentro, 4, 4);
    // Set after the frame is drawn, so the clip rounds the corners of the picture alone.
    p.setClipPath(recorte);
    p.drawImage(dentro, _imagen);
}

// Both factories return a widget without a parent; whoever calls them must place it in a layout or
// own it.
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
    setObjectName(QStringLiteral("avatarEmpleado"));
    // Rounded to whole pixels, so a radius of 20.4 gives a side of 41.
    const int lado = qRound(radio * 2);
    setFixedSize(lado, lado);
    // Drawn while there is no photo: the first letter of the name in upper case, or a question
    // mark for an empty name.
    _inicial = e.nombre.isEmpty() ? QStringLiteral("?") : e.nombre.left(1).toUpper();
    // The disc is blue for an active employee and grey for an inactive one. A loaded photo covers
    // it, and the difference is then not visible.
    _fondo = e.activo ? tema::azul : tema::gris;
    // The photo is requested once, here, so unlike the logo there is no older read to tell apart.
    // Without a photo id nothing is read and `fotoLeida` is never emitted.
    if (!e.fotoId.isEmpty()) _leer(e.fotoId);
}

// `fotoId` is a copy for the same reason as in `LogoEmpresa::_leer`: the employee record passed to
// the constructor may be gone when the read ends.
QCoro::Task<> AvatarEmpleado::_leer(QString fotoId) {
    QPointer self(this);
    QImage foto;
    try {
        const auto datos = co_await Nube::leerFoto(fotoId);
        if (datos && !datos->isEmpty()) foto = decodificarFoto(*datos);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    // A failed, missing or undecodable photo leaves `foto` null and painting stays with the
    // initial. `fotoLeida` therefore says that the read has ended, not that there is a photo.
    _foto = foto;
    update();
    emit fotoLeida();
}

void AvatarEmpleado::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circulo(0, 0, _radio * 2, _radio * 2);
    QPainterPath ruta;
    ruta.addEllipse(circulo);
    if (!_foto.isNull()) {
        // All drawing after this stays inside the circle, which is what makes a rectangular photo
        // round.
        p.setClipPath(ruta);
        // Cover the circle, cropping the longer side.
        const QSizeF escalada =
            QSizeF(_foto.size()).scaled(circulo.size(), Qt::KeepAspectRatioByExpanding);
        // Centres the enlarged photo on the circle. With a radius of 20, a 300x200 photo scales to
        // 60x40 and starts at x = 20 - 30 = -10, so 10 pixels are cut off on each side and none at
        // top or bottom.
        const QRectF destino(circulo.center().x() - escalada.width() / 2,
                             circulo.center().y() - escalada.height() / 2, escalada.width(),
                             escalada.height());
        p.drawImage(destino, _foto);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(_fondo);
    p.drawPath(ruta);
    QFont f = font();
    // The letter grows with the circle but stays legible: a radius of 20 gives 18 pixels, and a
    // radius of 6 would give 5 and is raised to 8.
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
    // Each entry of `lineas` becomes one paragraph. The audience is compared exactly, including
    // case, and any value other than "Empleado" or "RH" gets the administrator guide.
    QStringList lineas;
    if (audiencia == QStringLiteral("Empleado")) {
        // The five steps are joined with single line breaks into one entry, so the blank lines
        // added at the end fall around the list and not between its steps.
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
        // The hour limits quoted here, like the shift times in the administrator guide, are plain
        // text and not read from any setting. A change of the rules has to be repeated by hand in
        // both languages.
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

// The guide is put together when the dialog opens, so it takes the language in force at that
// moment.
void mostrarAyuda(QWidget* contexto, const QString& audiencia) {
    auto* d = dialogo(contexto, QStringLiteral("ayudaDialog"),
                      txt(QStringLiteral("Ayuda"), QStringLiteral("Help")));
    d->resize(460, 520);
    auto* caja = new QVBoxLayout(d);
    caja->setContentsMargins(24, 20, 24, 12);
    auto* titulo = etiqueta(txt(QStringLiteral("Ayuda"), QStringLiteral("Help")),
                            QStringLiteral("font-size: 20px; font-weight: bold; color: #0A2A5E;"));
    caja->addWidget(titulo);
    auto* area = new QScrollArea;
    // Makes the label follow the width of the scroll area, so the text wraps and only vertical
    // scrolling is needed.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* texto =
        etiqueta(textoAyuda(audiencia), QStringLiteral("font-size: 14px; color: #1A1B21;"));
    texto->setObjectName(QStringLiteral("ayudaTexto"));
    texto->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    texto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texto->setContentsMargins(0, 8, 8, 8);
    area->setWidget(texto);
    // The stretch of 1 gives the spare height to the text and keeps the title and the Close button
    // at their natural size.
    caja->addWidget(area, 1);
    agregarCerrar(d, caja);
    // Returns at once without waiting for the user, so the dialog has to live on the heap.
    d->open();
}

// One shared record for the whole process, created empty on first use. The reference is writable:
// what is assigned to it shows in credits opened afterwards.
DatosCreditos& DatosCreditos::actual() {
    static DatosCreditos datos;
    return datos;
}

// Only returns the values; the shared record changes when the caller assigns the result to
// `actual()`. A missing file or key gives empty strings and no error, and the dialogs put a
// substitute in their place.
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

// Copies the contact details into labels when called, so a block already on screen does not follow
// later changes. The returned widget has no parent.
QWidget* bloqueContacto() {
    const auto& d = DatosCreditos::actual();
    auto* bloque = new QWidget;
    bloque->setObjectName(QStringLiteral("bloqueContacto"));
    auto* caja = new QVBoxLayout(bloque);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    const QString estilo = QStringLiteral("font-size: 13px; color: #6B7280;");
    // An empty value is shown as a dash, so the row stays in place and does not end in a bare
    // colon.
    auto valor = [](const QString& v) { return v.isEmpty() ? QStringLiteral("—") : v; };
    caja->addWidget(etiqueta(txt(QStringLiteral("Correo"), QStringLiteral("Email")) +
                                 QStringLiteral(": ") + valor(d.correo),
                             estilo));
    caja->addWidget(etiqueta(QStringLiteral("WhatsApp: ") + valor(d.whatsapp), estilo));
    caja->addWidget(etiqueta(txt(QStringLiteral("Telefono"), QStringLiteral("Phone")) +
                                 QStringLiteral(": ") + valor(d.telefono),
                             estilo));
    return bloque;
}

void mostrarCreditos(QWidget* contexto) {
    auto* d = dialogo(contexto, QStringLiteral("creditosDialog"),
                      txt(QStringLiteral("Creditos"), QStringLiteral("Credits")));
    d->setMinimumWidth(380);
    auto* caja = new QVBoxLayout(d);
    caja->setContentsMargins(24, 20, 24, 12);
    caja->setSpacing(8);
    caja->addWidget(
        etiqueta(txt(QStringLiteral("Creditos"), QStringLiteral("Credits")),
                 QStringLiteral("font-size: 20px; font-weight: bold; color: #0A2A5E;")));
    const auto& datos = DatosCreditos::actual();
    // Without a configured creator the built-in name is shown, so this line is never blank.
    auto* creador = etiqueta(datos.creador.isEmpty() ? QStringLiteral("Velkaro") : datos.creador,
                             QStringLiteral("font-size: 16px; font-weight: bold; color: #1A1B21;"));
    creador->setObjectName(QStringLiteral("creadorLabel"));
    caja->addWidget(creador);
    caja->addWidget(
        etiqueta(txt(QStringLiteral("Sistema de Velkaro"), QStringLiteral("Attendance System")) +
                     QStringLiteral(" Version 2.0"),
                 QStringLiteral("font-size: 14px; color: #1A1B21;")));
    caja->addSpacing(6);
    caja->addWidget(
        etiqueta(txt(QStringLiteral("Contacto del creador:"), QStringLiteral("Creator contact:")),
                 QStringLiteral("font-size: 14px; font-weight: 600; color: #1A1B21;")));
    caja->addWidget(bloqueContacto());
    // Comes last so that the button ends up below the contact block.
    agregarCerrar(d, caja);
    d->open();
}
