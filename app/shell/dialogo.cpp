/*
 * Runs a dialog as an ordinary child widget that covers the application's root. The caller builds
 * it, adds content and buttons, calls `abrir` and awaits `resultado`; buttons, Esc and, where
 * allowed, a press outside lead to `cerrar`, which hides the dialog, returns the focus, completes
 * the result and schedules the deletion. No window modality is involved, so the dialog itself
 * keeps mouse presses, unhandled keys and Tab from reaching the screen below. `_colocar` sets the
 * geometry at opening and again when the parent is resized.
 */
#include "dialogo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "estado.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {
// Dialogs are drawn over the application's root; outside one, over the context's window.
QWidget* lienzo(QWidget* contexto) {
    if (auto* raiz = VelkaroApp::de(contexto)) return raiz;
    // With neither a root nor a context the dialog has no parent, and `abrir` then does nothing.
    return contexto ? contexto->window() : nullptr;
}
}  // namespace

Dialogo::Dialogo(QWidget* contexto, const QString& nombre, const QString& titulo, bool cierraFuera)
    : QWidget(lienzo(contexto)), _cierraFuera(cierraFuera) {
    setObjectName(nombre);
    _pantalla = VelkaroApp::pantallaDe(contexto);
    // Qt erases nothing behind the dialog, so the screen shows through the veil, or unchanged
    // around a menu.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();

    _tarjeta = new QWidget(this);
    _tarjeta->setObjectName(nombre + QStringLiteral("Tarjeta"));
    _tarjeta->setAttribute(Qt::WA_StyledBackground);
    tema::rol(_tarjeta, "tarjetaDialogo");
    auto* caja = new QVBoxLayout(_tarjeta);
    caja->setContentsMargins(24, 20, 24, 14);
    caja->setSpacing(10);
    _titulo = new QLabel(titulo);
    _titulo->setObjectName(QStringLiteral("dialogoTitulo"));
    _titulo->setWordWrap(true);
    tema::rol(_titulo, "tituloDialogo");
    caja->addWidget(_titulo);
    _cuerpo = new QVBoxLayout;
    _cuerpo->setSpacing(8);
    caja->addLayout(_cuerpo, 1);
    _botones = new QHBoxLayout;
    _botones->setSpacing(8);
    // The stretch comes first, so buttons added after it line up at the right.
    _botones->addStretch();
    caja->addLayout(_botones);

    // The dialog is in no layout of its parent, so it has to watch for the parent's resizes
    // itself.
    if (parentWidget()) parentWidget()->installEventFilter(this);
}

Dialogo::~Dialogo() {
    // A dialog deleted without closing still completes whoever awaits it.
    _resultado.completar(QVariant());
}

QPushButton* Dialogo::agregarBotonSinCerrar(const QString& texto, const QString& nombre,
                                            const char* rol) {
    auto* b = new QPushButton(texto);
    b->setObjectName(nombre);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(38);
    tema::rol(b, rol);
    _botones->addWidget(b);
    // Each new button takes over as the main action until `fijarPrincipal` is called: after Cancel
    // and then Save, Enter presses Save.
    if (!_principalFijado) _principal = b;
    return b;
}

QPushButton* Dialogo::agregarBoton(const QString& texto, const QString& nombre, const char* rol,
                                   QVariant resultado) {
    auto* b = agregarBotonSinCerrar(texto, nombre, rol);
    // A button added without a result closes with an invalid QVariant, just as Esc does.
    connect(b, &QPushButton::clicked, this, [this, resultado] { cerrar(resultado); });
    return b;
}

void Dialogo::fijarAncho(int ancho) {
    _ancho = ancho;
    if (_abierto) _colocar();
}

void Dialogo::fijarPrincipal(QPushButton* boton) {
    _principal = boton;
    // Set for a null `boton` too, so that buttons added later do not become the main action again.
    _principalFijado = true;
}

void Dialogo::fijarFocoInicial(QWidget* w) {
    _focoInicial = w;
}

void Dialogo::anclarA(QWidget* ancla) {
    // Held as a QPointer: if the anchor is deleted, placement and painting go back to those of a
    // centred, dimmed dialog.
    _ancla = ancla;
    _titulo->hide();
    _tarjeta->layout()->setContentsMargins(6, 6, 6, 6);
    _tarjeta->layout()->setSpacing(0);
    tema::rol(_tarjeta, "tarjetaMenu");
    if (_abierto) _colocar();
}

namespace {
bool tomaTeclado(const QWidget* w, const QWidget* dentro) {
    // `isVisibleTo` ignores whether the window itself is shown. StrongFocus contains the TabFocus
    // bit and passes; ClickFocus does not.
    return w->isVisibleTo(dentro) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}
}  // namespace

QWidget* Dialogo::_primerFoco() const {
    // A requested control that is outside the card, hidden or disabled is passed over in favour of
    // the default order.
    if (_focoInicial && _tarjeta->isAncestorOf(_focoInicial) && tomaTeclado(_focoInicial, this))
        return _focoInicial;
    QWidget* primerBoton = nullptr;
    for (auto* w : _tarjeta->findChildren<QWidget*>()) {
        if (!tomaTeclado(w, this)) continue;
        // Returns at once for a field, even one found after several buttons; buttons are only
        // remembered.
        if (!qobject_cast<QAbstractButton*>(w)) return w;
        if (!primerBoton) primerBoton = w;
    }
    if (_principal && tomaTeclado(_principal, this)) return _principal;
    return primerBoton;
}

void Dialogo::abrir() {
    if (_abierto || !parentWidget()) return;
    _abierto = true;
    // Noted before the focus moves into the card, so that `cerrar` can give it back.
    _focoPrevio = QApplication::focusWidget();
    _colocar();
    show();
    raise();
    // Must follow the dialog's own raise, or the notices would end up beneath it.
    if (auto* raiz = qobject_cast<VelkaroApp*>(parentWidget())) raiz->avisos()->raise();
    if (QWidget* primero = _primerFoco())
        primero->setFocus(Qt::PopupFocusReason);
    else
        _tarjeta->setFocus();
}

void Dialogo::cerrar(QVariant resultado) {
    // A second call finds the dialog closed and the result set, and stops here. A dialog that was
    // never opened passes, so whoever awaits it is still answered.
    if (!_abierto && _resultado.listo()) return;
    _abierto = false;
    VelkaroApp::retirar(this);
    hide();
    // Done before the result is completed, so that a dialog opened by the awaiting code remembers
    // the right control. The earlier control may be gone or hidden by now.
    if (_focoPrevio && sigueMostrada(_focoPrevio)) _focoPrevio->setFocus(Qt::OtherFocusReason);
    _resultado.completar(resultado);
    emit cerrado(resultado);
    // Not deleted at once, because this often runs inside the click signal of one of the dialog's
    // own buttons.
    deleteLater();
}

QCoro::Task<QVariant> Dialogo::resultado() {
    // The copy lives in the coroutine and shares the result's state, so resuming touches no member
    // of a dialog that may be deleted.
    auto r = _resultado;
    co_return co_await r;
}

void Dialogo::_colocar() {
    auto* raiz = parentWidget();
    if (!raiz) return;
    setGeometry(raiz->rect());
    if (_ancla && sigueMostrada(_ancla)) {
        const QRect a(_ancla->mapTo(raiz, QPoint(0, 0)), _ancla->size());
        // At least as wide as the anchor, but leaving 8 pixels free on each side of the root.
        const int ancho = qMin(qMax(a.width(), _tarjeta->sizeHint().width()), raiz->width() - 16);
        _tarjeta->setFixedWidth(ancho);
        const int alto = qMin(_tarjeta->sizeHint().height(), raiz->height() - 16);
        _tarjeta->setFixedHeight(alto);
        int y = a.bottom() + 4;
        // Flips above only if the card fits there. In a root 600 high, an anchor at 500 with
        // height 40 gives y = 543; a card of 200 would end at 743, past 592, so it moves to 500 -
        // 4 - 200 = 296.
        if (y + alto > raiz->height() - 8 && a.top() - 4 - alto >= 8) y = a.top() - 4 - alto;
        // The inner qMax keeps the upper bound from dropping below 8 in a tiny window, since
        // qBound needs ordered bounds.
        const int x = qBound(8, a.left(), qMax(8, raiz->width() - 8 - ancho));
        _tarjeta->move(x, qBound(8, y, qMax(8, raiz->height() - 8 - alto)));
        return;
    }
    // The default 440 becomes 368 in a root 400 wide; the card does not shrink below 200 for lack
    // of room.
    const int ancho = qMin(_ancho, qMax(200, raiz->width() - 32));
    _tarjeta->setFixedWidth(ancho);
    // Wrapped text makes the height depend on the width, so the width is settled first.
    // `heightForWidth` gives -1 for a layout without that dependency, and the size hint is used
    // instead.
    const int alto = qMin(_tarjeta->layout()->heightForWidth(ancho) > 0
                              ? _tarjeta->layout()->heightForWidth(ancho)
                              : _tarjeta->sizeHint().height(),
                          qMax(120, raiz->height() - 48));
    _tarjeta->setFixedHeight(alto);
    _tarjeta->move((width() - ancho) / 2, (height() - alto) / 2);
}

void Dialogo::paintEvent(QPaintEvent*) {
    // A menu leaves the window as it is.
    if (_ancla) return;
    QPainter p(this);
    p.fillRect(rect(), tema::velo);
}

void Dialogo::mousePressEvent(QMouseEvent* evento) {
    // Presses on the dimmed background never reach the screen below.
    evento->accept();
    // A press on an empty part of the card is swallowed too, but does not close the dialog.
    if (_cierraFuera && !_tarjeta->geometry().contains(evento->position().toPoint())) cerrar();
}

void Dialogo::keyPressEvent(QKeyEvent* evento) {
    // Esc closes even when `cierraFuera` is false.
    if (evento->key() == Qt::Key_Escape) {
        cerrar();
        return;
    }
    // Enter that no control took: the main action.
    if ((evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) &&
        (evento->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // With the main action hidden or disabled, Enter does nothing but is still swallowed.
        if (_principal && _principal->isVisibleTo(this) && _principal->isEnabled())
            _principal->click();
        evento->accept();
        return;
    }
    // Keys that nothing inside the card took stop here, not at the screen below.
    evento->accept();
}

bool Dialogo::focusNextPrevChild(bool siguiente) {
    // Tab goes round the card's controls and never leaves the dialog.
    QList<QWidget*> cadena;
    for (auto* w : _tarjeta->findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            cadena.append(w);
    }
    // True tells Qt the Tab is dealt with; false would let the focus search go on outside the
    // dialog.
    if (cadena.isEmpty()) return true;
    // findChildren lists in creation order; the chain follows the focus order of Qt.
    QWidget* actual = QApplication::focusWidget();
    // With the focus outside the card's controls, the walk starts at the first of them in either
    // direction.
    QWidget* w = actual && _tarjeta->isAncestorOf(actual) ? actual : nullptr;
    // The focus chain covers the whole window, so widgets outside `cadena` are stepped over. The
    // limit ends a walk that finds none, and the first control then takes the focus.
    for (int i = 0; i < 200; ++i) {
        w = w ? (siguiente ? w->nextInFocusChain() : w->previousInFocusChain()) : cadena.first();
        if (cadena.contains(w)) {
            w->setFocus(siguiente ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    cadena.first()->setFocus(Qt::TabFocusReason);
    return true;
}

bool Dialogo::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == parentWidget() && evento->type() == QEvent::Resize && _abierto) _colocar();
    // The resize is only observed, so the parent still handles it.
    return QWidget::eventFilter(objeto, evento);
}

Dialogo* dialogoDeTexto(QWidget* contexto, const QString& nombre, const QString& titulo,
                        QWidget* contenido, bool cierraFuera) {
    auto* d = new Dialogo(contexto, nombre, titulo, cierraFuera);
    d->cuerpo()->addWidget(contenido, 1);
    // As the last button added, Close is also the main action, so Enter closes the message. The
    // dialog is returned unopened.
    d->agregarBoton(txt(QStringLiteral("Cerrar"), QStringLiteral("Close")),
                    QStringLiteral("cerrarButton"), "planoClaro");
    return d;
}
