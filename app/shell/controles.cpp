/*
 * Builds the small widgets that screens are put together from. The factory functions set a
 * control's theme role, metrics and icon and return it without a parent, so the layout it is added
 * to takes ownership. `Giro` animates itself with a timer tied to its visibility,
 * `fijarDisponible` parks the keyboard focus on a control's parent while the control is disabled,
 * and `BarraTitulo` closes the screen it lies in when its back button is pressed.
 */
#include "controles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "estado.h"
#include "tema.h"
#include "velkaro_app.h"

Giro::Giro(const QColor& color, int lado, QWidget* padre) : QWidget(padre), _color(color) {
    setFixedSize(lado, lado);
    // Clicks pass through to whatever the spinner lies on, such as a button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _tiempo.setInterval(16);
    connect(&_tiempo, &QTimer::timeout, this, [this] {
        // Eight degrees every 16 ms: a full turn takes 45 ticks, about 0.7 seconds.
        _angulo = (_angulo + 8) % 360;
        update();
    });
}

// Turns only while on screen: these also come when a page or window holding it is shown or
// hidden.
void Giro::showEvent(QShowEvent*) {
    _tiempo.start();
}

void Giro::hideEvent(QHideEvent*) {
    _tiempo.stop();
}

void Giro::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_color, 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the negative start
    // makes the arc turn clockwise; 270 * 16 draws three quarters of the circle. The inset of 2
    // keeps the 3 pixel wide pen inside the widget.
    p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -_angulo * 16, 270 * 16);
}

void fijarDisponible(QWidget* control, bool disponible) {
    if (!control) return;
    QWidget* padre = control->parentWidget();
    // Without a parent there is nowhere for the focus to wait, so only the enabled state changes.
    if (!padre) {
        control->setEnabled(disponible);
        return;
    }
    // The window's own focus, which it keeps while another window (a file dialog) is active.
    if (!disponible) {
        // Must come before the disabling, during which Qt would already pass the focus to the next
        // control.
        if (control->window()->focusWidget() == control) padre->setFocus(Qt::OtherFocusReason);
        control->setEnabled(false);
        return;
    }
    control->setEnabled(true);
    // Gives the focus back only if it still waits on the parent, so a user who has moved to
    // another control stays there. In the delayed case `control` is the timer's context: if it is
    // deleted first, the call is dropped.
    const auto devolver = [control, padre] {
        if (control->window()->focusWidget() == padre) control->setFocus(Qt::OtherFocusReason);
    };
    // A control just built in a shown layout is shown by a posted call, and only a shown
    // control can take the focus.
    if (control->isVisible())
        devolver();
    else
        QTimer::singleShot(0, control, devolver);
}

QWidget* paginaCargando(const QString& nombre) {
    auto* pagina = new QWidget;
    pagina->setObjectName(nombre);
    auto* centro = new QVBoxLayout(pagina);
    centro->addStretch();
    centro->addWidget(new Giro(tema::navy, 36), 0, Qt::AlignCenter);
    centro->addStretch();
    return pagina;
}

CampoEtiquetado campoEtiquetado(const QString& nombreEtiqueta, const QString& nombreCampo,
                                Icono cual, bool oculto, bool numerico) {
    // The caption starts empty and its text is left to the caller. `etiqueta` turns wrapping on,
    // which a one-line caption does not want.
    auto* l = etiqueta(QString(), "etiquetaCampo", nombreEtiqueta);
    l->setWordWrap(false);
    auto* c = new QLineEdit;
    c->setObjectName(nombreCampo);
    c->addAction(icono(cual, tema::textoSecundario), QLineEdit::LeadingPosition);
    if (oculto) c->setEchoMode(QLineEdit::Password);
    // Only a hint for on-screen keyboards: letters can still be typed or pasted, so the value
    // needs its own check.
    if (numerico) c->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    c->setMinimumHeight(44);
    // Ties the caption to the field for mnemonics and screen readers.
    l->setBuddy(c);
    return {l, c};
}

QWidget* columnaCampo(const CampoEtiquetado& c) {
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(6);
    // Adding the two to the layout makes the column their parent and owner.
    caja->addWidget(c.etiqueta);
    caja->addWidget(c.campo);
    return w;
}

QPushButton* chip(const QString& nombre) {
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    // Each chip toggles on its own; a single choice among several needs a button group or similar
    // at the caller.
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(36);
    tema::rol(b, "chip");
    return b;
}

QPushButton* botonTexto(const QString& nombre, Icono cual, bool sobreOscuro) {
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    tema::rol(b, sobreOscuro ? "plano" : "planoClaro");
    b->setIcon(icono(cual, sobreOscuro ? QColor(Qt::white) : tema::navy));
    b->setIconSize(QSize(18, 18));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The parameter `icono` hides the function of that name in here, so the caller passes a finished
// icon in the right colour.
QPushButton* botonDeIcono(const QString& nombre, const QIcon& icono, const QString& ayuda,
                          bool sobreOscuro) {
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    tema::rol(b, sobreOscuro ? "icono" : "iconoClaro");
    b->setIcon(icono);
    b->setIconSize(QSize(22, 22));
    // Exactly twice the corner radius of the role, so that the button and its focus ring are
    // round.
    b->setFixedSize(40, 40);
    b->setToolTip(ayuda);
    // The button has no text, so a screen reader depends on this name.
    b->setAccessibleName(ayuda);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* etiqueta(const QString& texto, const char* rol, const QString& nombre) {
    auto* l = new QLabel(texto);
    if (!nombre.isEmpty()) l->setObjectName(nombre);
    l->setWordWrap(true);
    tema::rol(l, rol);
    return l;
}

QWidget* tarjeta(const QString& nombre) {
    auto* t = new QWidget;
    t->setObjectName(nombre);
    t->setAttribute(Qt::WA_StyledBackground);
    tema::rol(t, "tarjeta");
    return t;
}

BarraTitulo::BarraTitulo(const QString& titulo, bool conAtras, QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("barraTitulo"));
    // A QWidget subclass does not paint a styled background by itself; this attribute makes the
    // style draw it.
    setAttribute(Qt::WA_StyledBackground);
    tema::rol(this, "barraTitulo");
    setFixedHeight(60);
    _fila = new QHBoxLayout(this);
    _fila->setContentsMargins(8, 6, 12, 6);
    _fila->setSpacing(4);
    if (conAtras) {
        _atras = botonDeIcono(QStringLiteral("atrasButton"), icono(Icono::Atras, Qt::white),
                              txt(QStringLiteral("Atras"), QStringLiteral("Back")), true);
        _fila->addWidget(_atras);
        connect(_atras, &QPushButton::clicked, this, [this] {
            // Sent before the closing, so that listeners run while the screen is still open. A bar
            // outside any screen only sends the signal.
            emit atrasPulsado();
            if (QWidget* pantalla = VelkaroApp::pantallaDe(this)) cerrarPantalla(pantalla);
        });
    } else {
        _fila->addSpacing(8);
    }
    _titulo = etiqueta(titulo, "tituloBarra", QStringLiteral("barraTituloTexto"));
    _titulo->setWordWrap(false);
    // The stretch gives the title all spare width, which pushes whatever is added later to the
    // right end.
    _fila->addWidget(_titulo, 1);
}

void BarraTitulo::fijarTitulo(const QString& titulo) {
    _titulo->setText(titulo);
}

QString BarraTitulo::textoTitulo() const {
    return _titulo->text();
}

QPushButton* BarraTitulo::agregarAccion(const QString& nombre, Icono cual, const QString& ayuda) {
    auto* b = botonDeIcono(nombre, icono(cual, Qt::white), ayuda, true);
    _fila->addWidget(b);
    return b;
}

void BarraTitulo::agregarWidget(QWidget* w) {
    _fila->addWidget(w);
}
