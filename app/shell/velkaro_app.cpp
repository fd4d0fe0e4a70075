/*
 * Keeps one stack of screens with a notice bar above them, and handles navigation, Escape and
 * Enter in the single root widget. The free functions find that root from a widget and hand the
 * work to it. Pushing a screen adds an entry whose result the caller awaits; removing the entry
 * marks the screen as withdrawn, closes its dialogs, leaves its deletion to the event loop and
 * completes the result. Coroutines that wake later look for that mark through sigueMostrada.
 * Notices wait in a queue and are shown one by one, paced by a timer.
 */
#include "velkaro_app.h"

#include <QApplication>
#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "dialogo.h"
#include "estado.h"
#include "rutas.h"
#include "tema.h"

namespace {

// Read when a notice appears, so a change leaves the one already on display as it was.
int gDuracionAviso = 4000;
// Turns null by itself when the root is destroyed, so VelkaroApp::de() then returns null instead
// of a dangling pointer.
QPointer<VelkaroApp> gRaiz;
QString gCarpetaAssets;

// Names of dynamic properties set on the widgets themselves: the first by retirar() and read by
// sigueMostrada(), the second by reservarContraAvisos() and read by _colocar().
constexpr char kRetirada[] = "velkaroRetirada";
constexpr char kReservaAvisos[] = "velkaroReservaAvisos";

// The notice bar's inner margins, the shadow below it, and the pause between two notices.
constexpr int kMargenX = 20;
constexpr int kMargenY = 10;
constexpr int kSombra = 3;
constexpr int kPausaEntreAvisos = 250;

}  // namespace

// ---------------------------------------------------------------------------------------------
// HostAvisos

HostAvisos::HostAvisos(QWidget* padre)
    : QWidget(padre), _etiqueta(new QLabel(this)), _temporizador(new QTimer(this)) {
    setObjectName(QStringLiteral("avisoBar"));
    // Clicks pass through the bar to the screen below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _etiqueta->setObjectName(QStringLiteral("avisoLabel"));
    _etiqueta->setWordWrap(true);
    tema::rol(_etiqueta, "aviso");
    auto* caja = new QHBoxLayout(this);
    // The bottom margin includes the shadow strip, 13 px against 10 at the top, so the text stays
    // centred in the coloured part.
    caja->setContentsMargins(kMargenX, kMargenY, kMargenX, kMargenY + kSombra);
    caja->addWidget(_etiqueta);
    _temporizador->setSingleShot(true);
    connect(_temporizador, &QTimer::timeout, this, &HostAvisos::_retirar);
    // The bar is in no layout of its parent, so it has to watch for the parent's resizes itself.
    padre->installEventFilter(this);
    hide();
}

HostAvisos::~HostAvisos() = default;

void HostAvisos::fijarDuracion(int ms) {
    gDuracionAviso = ms;
}
int HostAvisos::duracion() {
    return gDuracionAviso;
}

void HostAvisos::encolar(const QString& texto, bool error) {
    _cola.enqueue({texto, error, idiomaEs});
    // During the pause between two notices nothing is on display, so a new one ends the pause
    // early. The order still holds, because _siguiente() takes the head of the queue.
    if (!_actual) _siguiente();
}

void HostAvisos::idiomaCambiado() {
    _cola.removeIf([](const Aviso& a) { return a.espanol != idiomaEs; });
    if (_actual && _actual->espanol != idiomaEs) {
        // Retired by hand, so the timer must stop: it would otherwise run out later and retire a
        // notice that has already gone.
        _temporizador->stop();
        _retirar();
    }
}

void HostAvisos::recolocar() {
    if (_actual) _colocar();
}

QString HostAvisos::textoActual() const {
    return _actual ? _actual->texto : QString();
}
bool HostAvisos::actualEsError() const {
    return _actual && _actual->error;
}

QColor HostAvisos::colorActual() const {
    if (!_actual) return {};
    return _actual->error ? tema::rojo : tema::navy;
}

void HostAvisos::_siguiente() {
    if (_cola.isEmpty()) return;
    _actual = _cola.dequeue();
    _etiqueta->setText(_actual->texto);
    // After the text is set, since the height of the bar is computed from it.
    _colocar();
    show();
    raise();
    update();
    _temporizador->start(gDuracionAviso);
    emit mostrado(_actual->texto, _actual->error);
}

void HostAvisos::_retirar() {
    // Cleared before the signal, so a slot that asks finds no notice on display, and one that
    // enqueues another sees it shown at once.
    _actual.reset();
    hide();
    emit retirado();
    // The next one follows a short moment after the bar has gone, so two notices read apart.
    QTimer::singleShot(kPausaEntreAvisos, this, [this] {
        // A notice enqueued during the pause may already be on display; it keeps its full time.
        if (!_actual) _siguiente();
    });
}

void HostAvisos::_colocar() {
    auto* padre = parentWidget();
    // 16 px free on each side, within 120 to 560 px: a window 480 wide gives a bar of 448, with
    // 408 left for the text.
    const int ancho = qMax(qMin(560, padre->width() - 32), 120);
    // As high as the text needs at this width: one line of text, a bar one line high.
    const int alto = _etiqueta->heightForWidth(ancho - 2 * kMargenX) + 2 * kMargenY + kSombra;
    setFixedSize(ancho, alto);
    // Lowest point the bar may reach: 24 px above the window's bottom, or 8 px above the highest
    // reserved zone. In a window 560 high with a zone starting at 480, it is min(536, 472) = 472,
    // so a bar 43 high goes to y = 429.
    int fondo = padre->height() - 24;
    auto* raiz = qobject_cast<VelkaroApp*>(padre);
    if (QWidget* pantalla = raiz ? raiz->pantallaActual() : nullptr) {
        for (auto* zona : pantalla->findChildren<QWidget*>()) {
            // Asks for visibility relative to the screen, which also holds before the window
            // itself is shown.
            if (zona->property(kReservaAvisos).toBool() && zona->isVisibleTo(pantalla))
                fondo = qMin(fondo, zona->mapTo(padre, QPoint(0, 0)).y() - 8);
        }
    }
    move((padre->width() - width()) / 2, qMax(8, fondo - height()));
}

void HostAvisos::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shadow goes first, 1 px narrower on each side and 3 px lower; the coloured bar then
    // covers all but its last 3 px.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, kSombra, -1, 0), 10, 10);
    p.setBrush(colorActual());
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -kSombra), 10, 10);
}

bool HostAvisos::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == parentWidget() && evento->type() == QEvent::Resize && _actual) _colocar();
    return QWidget::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------------------------------------
// VelkaroApp

VelkaroApp::VelkaroApp(QWidget* padre) : QWidget(padre), _marco(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("velkaroApp"));
    setWindowTitle(QStringLiteral("Velkaro"));
    // The toolkit's own texts (dialog buttons, pickers) stay English in both languages.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    tema::aplicar(this);
    setMinimumSize(kAnchoMinimo, kAltoMinimo);
    _marco->setContentsMargins(0, 0, 0, 0);
    // The bar and gRaiz must be set before the first screen goes in: reemplazar() raises the bar,
    // and a widget that has no parent yet reaches the root only through gRaiz.
    _avisos = new HostAvisos(this);
    gRaiz = this;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works wherever the focus lies inside the root, and not in other windows.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &VelkaroApp::_escape);
    // Installed on the application, so it sees the keys of every widget; eventFilter() narrows
    // them down to the focused button of this root.
    qApp->installEventFilter(this);
    // Checked only here, so a company stored later takes effect at the next start.
    if (empresaIdActual.isEmpty())
        reemplazar(new PantallaSinEmpresa);
    else
        reemplazar(rutaLogin());
}

VelkaroApp::~VelkaroApp() {
    // Whoever awaits a pushed screen learns that it closed without a result.
    for (auto& e : _pila) {
        if (e.pantalla) retirar(e.pantalla);
        e.resultado.completar(QVariant());
    }
}

QWidget* VelkaroApp::pantallaActual() const {
    return _pila.isEmpty() ? nullptr : _pila.last().pantalla.data();
}

void VelkaroApp::_quitarArriba(QVariant resultado) {
    // The entry leaves the stack first, so whatever runs during the steps below sees the stack
    // without it. Choosing the next screen on display is left to the caller.
    Entrada e = _pila.takeLast();
    if (QWidget* vieja = e.pantalla) {
        retirar(vieja);
        _cerrarDialogosDe(vieja);
        _marco->removeWidget(vieja);
        vieja->hide();
        // Deleted once control is back in the event loop: the old screen may be the one whose
        // handler asked for the change.
        vieja->deleteLater();
    }
    // Completed even when the screen was already deleted elsewhere, or whoever awaits it would
    // wait forever.
    e.resultado.completar(std::move(resultado));
}

void VelkaroApp::reemplazar(QWidget* nueva) {
    while (!_pila.isEmpty()) _quitarArriba(QVariant());
    _pila.append(Entrada{nueva, {}});
    _marco->addWidget(nueva);
    _marco->setCurrentWidget(nueva);
    // A newly added child lies above its siblings, so the bar has to be raised again. It is also
    // placed again, as each screen has its own reserved zones.
    _avisos->raise();
    _avisos->recolocar();
}

// A QCoro task starts at once, so the screen is on display when the call returns, before anyone
// awaits the result.
QCoro::Task<QVariant> VelkaroApp::apilar(QWidget* nueva) {
    Entrada e{nueva, {}};
    // The coroutine waits on its own copy, because the list may move or drop its entry meanwhile.
    // This relies on copies of a Resultado sharing one state, as _quitarArriba() completes the one
    // in the entry.
    auto resultado = e.resultado;
    _pila.append(e);
    _marco->addWidget(nueva);
    _marco->setCurrentWidget(nueva);
    _avisos->raise();
    _avisos->recolocar();
    co_return co_await resultado;
}

bool VelkaroApp::cerrar(QWidget* pantalla, QVariant resultado) {
    qsizetype i = -1;
    for (qsizetype k = 0; k < _pila.size(); ++k) {
        if (_pila[k].pantalla == pantalla) i = k;
    }
    // Covers both a screen that was not found (-1) and the bottom one (0). With four screens,
    // closing index 1 removes 3 and 2 without a result, then 1 with `resultado`, and leaves 0 on
    // display.
    if (i <= 0) return false;
    while (_pila.size() > i + 1) _quitarArriba(QVariant());
    _quitarArriba(std::move(resultado));
    if (QWidget* arriba = pantallaActual()) {
        _marco->setCurrentWidget(arriba);
        // The focus may have been in the closed screen, and both Escape and Enter depend on it
        // being inside the root.
        arriba->setFocus(Qt::OtherFocusReason);
    }
    _avisos->recolocar();
    return true;
}

void VelkaroApp::_cerrarDialogosDe(QWidget* pantalla) {
    // Dialogs are children of the root, not of their screen, so they would outlive it. One whose
    // screen no longer exists is closed as well.
    for (auto* d : findChildren<Dialogo*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (d->abierto() && (d->pantalla() == pantalla || !d->pantalla())) d->cerrar();
    }
}

void VelkaroApp::_escape() {
    // The dialog on top closes first; without one, the screen on top goes back.
    const auto hijos = children();
    // Children are listed in stacking order with the topmost last, hence the walk backwards. One
    // key press closes one dialog or one screen, and the bottom screen stays.
    for (auto it = hijos.crbegin(); it != hijos.crend(); ++it) {
        if (auto* d = qobject_cast<Dialogo*>(*it); d && d->abierto()) {
            d->cerrar();
            return;
        }
    }
    if (_pila.size() > 1) cerrar(pantallaActual());
}

// The fallback serves a null widget or one not yet placed in the window. The result is null when
// no root exists.
VelkaroApp* VelkaroApp::de(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* raiz = qobject_cast<VelkaroApp*>(const_cast<QWidget*>(p))) return raiz;
    }
    return gRaiz.data();
}

QWidget* VelkaroApp::pantallaDe(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        // Tested before the parent, because a dialog is itself a direct child of the root and
        // would pass for a screen.
        if (auto* d = qobject_cast<const Dialogo*>(p)) return d->pantalla();
        if (qobject_cast<VelkaroApp*>(p->parentWidget())) return const_cast<QWidget*>(p);
    }
    return nullptr;
}

void VelkaroApp::retirar(QWidget* w) {
    // Only `w` carries the mark; the widgets inside it are covered because sigueMostrada() walks
    // up through their parents.
    if (w) w->setProperty(kRetirada, true);
}

void VelkaroApp::usarCarpetaAssets(const QString& carpeta) {
    gCarpetaAssets = carpeta;
}
QString VelkaroApp::carpetaAssets() {
    return gCarpetaAssets;
}

bool VelkaroApp::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() != QEvent::KeyPress) return QWidget::eventFilter(objeto, evento);
    auto* k = static_cast<QKeyEvent*>(evento);
    // Auto-repeat is left out so that a held key does not click again and again. The keypad
    // modifier is accepted because keypad Enter carries it; with Ctrl, Shift or Alt the key goes
    // on to the widget.
    if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) || k->isAutoRepeat() ||
        (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::eventFilter(objeto, evento);
    auto* boton = qobject_cast<QAbstractButton*>(objeto);
    if (!boton || boton != QApplication::focusWidget() || !isAncestorOf(boton) ||
        !boton->isEnabled())
        return QWidget::eventFilter(objeto, evento);
    boton->click();
    // Consumes the key, so the button does not handle the same press as well.
    return true;
}

void VelkaroApp::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    _avisos->raise();
}

void aviso(const QWidget* contexto, const QString& texto, bool error) {
    if (auto* raiz = VelkaroApp::de(contexto)) {
        raiz->avisos()->encolar(texto, error);
    } else {
        // Without a root there is no bar, so the text goes to the log.
        qWarning("aviso: no application root for the notice \"%s\"", qPrintable(texto));
    }
}

void reservarContraAvisos(QWidget* zona) {
    zona->setProperty(kReservaAvisos, true);
    // At once, since a notice may already be on display over the zone. The mark stays on the
    // widget and counts only while it is visible in the screen on top.
    if (auto* raiz = VelkaroApp::de(zona)) raiz->avisos()->recolocar();
}

void avisarCambioDeIdioma(const QWidget* contexto) {
    if (auto* raiz = VelkaroApp::de(contexto)) raiz->avisos()->idiomaCambiado();
}

void navegarA(QWidget* desde, QWidget* nueva) {
    auto* raiz = VelkaroApp::de(desde);
    if (!raiz) {
        // The function takes over `nueva` in every case, so without a root it has to delete it.
        // With one, `desde` may belong to the stack being removed, which is deleted only later by
        // the event loop.
        delete nueva;
        return;
    }
    raiz->reemplazar(nueva);
}

QCoro::Task<QVariant> apilarPantalla(QWidget* desde, QWidget* nueva) {
    auto* raiz = VelkaroApp::de(desde);
    if (!raiz) {
        delete nueva;
        co_return QVariant();
    }
    QCoro::Task<QVariant> encima = raiz->apilar(nueva);
    co_return co_await encima;
}

// `pantalla` must be the screen itself, as the stack is searched by pointer; for a widget inside
// one, pantallaDe() finds it.
bool cerrarPantalla(QWidget* pantalla, QVariant resultado) {
    auto* raiz = VelkaroApp::de(pantalla);
    return raiz && raiz->cerrar(pantalla, std::move(resultado));
}

// Goes by the mark and not by visibility, so a screen covered by another still counts. `w` must be
// null or alive: after a wait, pass it from a QPointer, which turns null when the widget is
// deleted.
bool sigueMostrada(const QWidget* w) {
    if (!w) return false;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->property(kRetirada).toBool()) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// PantallaSinEmpresa

PantallaSinEmpresa::PantallaSinEmpresa(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaSinEmpresa"));
    auto* tarjeta = new QWidget;
    tarjeta->setObjectName(QStringLiteral("sinEmpresaTarjeta"));
    tarjeta->setMaximumWidth(520);
    tarjeta->setAttribute(Qt::WA_StyledBackground);
    tema::rol(tarjeta, "tarjeta");
    auto* dentro = new QVBoxLayout(tarjeta);
    dentro->setContentsMargins(28, 28, 28, 28);
    dentro->setSpacing(12);
    auto* titulo = new QLabel(QStringLiteral("Velkaro"));
    tema::rol(titulo, "titulo");
    dentro->addWidget(titulo);
    auto* texto = new QLabel;
    texto->setObjectName(QStringLiteral("sinEmpresaTexto"));
    texto->setWordWrap(true);
    tema::rol(texto, "texto");
    texto->setTextFormat(Qt::RichText);
    // Lets the user select and copy the name of the program.
    texto->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both languages at once, so the text does not depend on the current one and needs no update
    // when it changes.
    texto->setText(QStringLiteral(
        "<p><b>Esta instalacion aun no tiene empresa.</b><br>"
        "Ejecuta el programa de configuracion <code>velkaro-setup</code> (junto a "
        "<code>velkaro</code>) una vez en este equipo: guarda la empresa, crea los ajustes de "
        "la instalacion y muestra las claves iniciales. Despues vuelve a abrir Velkaro.</p>"
        "<p><b>This installation has no company yet.</b><br>"
        "Run the set-up program <code>velkaro-setup</code> (next to <code>velkaro</code>) once "
        "on this machine: it stores the company, writes the installation settings and prints "
        "the initial secrets. Then open Velkaro again.</p>"));
    dentro->addWidget(texto);
    tema::centrarTarjeta(this, tarjeta);
}

void PantallaSinEmpresa::paintEvent(QPaintEvent*) {
    tema::pintarDegradado(this);
}
