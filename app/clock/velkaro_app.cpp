/*
 * Holds the root widget, which shows one screen at a time, and the notice bar that floats over it.
 * Screens call `navegarA` and `aviso`, which find the root by walking up the parents and otherwise
 * use the one created last. A replaced screen is marked and hidden at once but deleted later, and
 * `sigueMostrada` lets code that resumes in between notice this. Notices wait in a queue and
 * appear one after another, each for a set time.
 */
#include "velkaro_app.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "estado.h"
#include "pantalla_login.h"
#include "tema.h"

namespace {

// Shared by every bar. A change applies from the next notice; one already showing keeps the time
// it started with.
int gDuracionAviso = 4000;
// Turns null when the root is destroyed, so a late lookup gets no root instead of a dangling
// pointer.
QPointer<VelkaroApp> gRaiz;
QString gCarpetaAssets;

constexpr char kRetirada[] = "velkaroRetirada";

}  // namespace

// ---------------------------------------------------------------------------------------------
// HostAvisos

HostAvisos::HostAvisos(QWidget* padre)
    : QWidget(padre), _etiqueta(new QLabel(this)), _temporizador(new QTimer(this)) {
    setObjectName(QStringLiteral("avisoBar"));
    // The bar lies over the screen, so clicks have to pass through to what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _etiqueta->setObjectName(QStringLiteral("avisoLabel"));
    _etiqueta->setWordWrap(true);
    _etiqueta->setStyleSheet(
        QStringLiteral("color: white; font-size: 14px; background: transparent;"));
    auto* caja = new QHBoxLayout(this);
    caja->setContentsMargins(20, 14, 20, 14);
    caja->addWidget(_etiqueta);
    _temporizador->setSingleShot(true);
    connect(_temporizador, &QTimer::timeout, this, &HostAvisos::_retirar);
    // The bar is in no layout, so it watches its parent for size changes to stay in place. `padre`
    // must not be null.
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
    _cola.enqueue({texto, error});
    // Shown at once when the bar is idle; otherwise `_retirar` brings it up after those queued
    // before it.
    if (!_actual) _siguiente();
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
    // The text goes into the label before placing the bar, because the height is computed from it.
    _actual = _cola.dequeue();
    _etiqueta->setText(_actual->texto);
    _colocar();
    show();
    raise();
    update();
    _temporizador->start(gDuracionAviso);
    emit mostrado(_actual->texto, _actual->error);
}

void HostAvisos::_retirar() {
    _actual.reset();
    hide();
    emit retirado();
    // The next one follows after the bar has gone, on a later turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        // Checked again because a notice queued in the meantime, for example by a slot of
        // `retirado`, may already have started the next one.
        if (!_actual) _siguiente();
    });
}

void HostAvisos::_colocar() {
    auto* padre = parentWidget();
    // A parent 1000 wide gives a bar of 560 at x = 220, and one 300 wide gives 268 at x = 16.
    // Below 152 the minimum of 120 takes over, which may reach past the parent's edges.
    const int ancho = qMin(560, padre->width() - 32);
    setFixedWidth(qMax(ancho, 120));
    adjustSize();
    move((padre->width() - width()) / 2, padre->height() - height() - 24);
}

void HostAvisos::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    // A faint shadow reaching 3 pixels below the coloured body, which is painted over it and stops
    // short of the bottom edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, 0), 10, 10);
    p.setBrush(colorActual());
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -3), 10, 10);
}

bool HostAvisos::eventFilter(QObject* objeto, QEvent* evento) {
    // Only looks at the event and passes it on, so the parent still handles its own resize.
    if (objeto == parentWidget() && evento->type() == QEvent::Resize && _actual) _colocar();
    return QWidget::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------------------------------------
// VelkaroApp

VelkaroApp::VelkaroApp(QWidget* padre) : QWidget(padre), _marco(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("velkaroApp"));
    setWindowTitle(QStringLiteral("Velkaro"));
    // The toolkit's own texts (dialog buttons, pickers) stay English in both languages.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    tema::aplicar(this);
    _marco->setContentsMargins(0, 0, 0, 0);
    _marco->setSpacing(0);
    // Needed before the first `reemplazar`, which raises the bar.
    _avisos = new HostAvisos(this);
    // Set before the first screen is built: during its constructor the screen has no parent, so
    // `de` can find the root only through this pointer.
    gRaiz = this;
    if (empresaIdActual.isEmpty())
        reemplazar(new PantallaSinEmpresa);
    else
        reemplazar(new PantallaLogin);
}

VelkaroApp::~VelkaroApp() = default;

// Takes ownership of `nueva` through the layout, and makes it the current screen.
void VelkaroApp::reemplazar(QWidget* nueva) {
    if (_pantalla) {
        QWidget* vieja = _pantalla;
        // The old screen stays alive until the event loop runs again; the mark tells its pending
        // code that it is no longer shown.
        vieja->setProperty(kRetirada, true);
        _marco->removeWidget(vieja);
        vieja->hide();
        // Deleted once control is back in the event loop: the old screen may be the one whose
        // handler asked for the change.
        vieja->deleteLater();
    }
    _pantalla = nueva;
    _marco->addWidget(nueva);
    nueva->show();
    // A newly added child is stacked on top and would cover a notice still showing.
    _avisos->raise();
}

// The fallback serves a null widget or one not yet placed under a root. The result is null when no
// root exists.
VelkaroApp* VelkaroApp::de(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* raiz = qobject_cast<VelkaroApp*>(const_cast<QWidget*>(p))) return raiz;
    }
    return gRaiz.data();
}

void VelkaroApp::usarCarpetaAssets(const QString& carpeta) {
    gCarpetaAssets = carpeta;
}
QString VelkaroApp::carpetaAssets() {
    return gCarpetaAssets;
}

void VelkaroApp::resizeEvent(QResizeEvent* evento) {
    QWidget::resizeEvent(evento);
    _avisos->raise();
}

void aviso(const QWidget* contexto, const QString& texto, bool error) {
    if (auto* raiz = VelkaroApp::de(contexto)) {
        raiz->avisos()->encolar(texto, error);
    } else {
        qWarning("aviso: no application root for the notice \"%s\"", qPrintable(texto));
    }
}

void navegarA(QWidget* desde, QWidget* nueva) {
    auto* raiz = VelkaroApp::de(desde);
    if (!raiz) {
        // `nueva` belongs to this function from the call on, so it is freed when there is no root
        // to show it.
        delete nueva;
        return;
    }
    raiz->reemplazar(nueva);
}

// Null counts as not shown. The pointer must otherwise refer to a living widget, so code that
// waits should keep it in a QPointer.
bool sigueMostrada(const QWidget* pantalla) {
    return pantalla && !pantalla->property(kRetirada).toBool();
}

// ---------------------------------------------------------------------------------------------
// PantallaSinEmpresa

PantallaSinEmpresa::PantallaSinEmpresa(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaSinEmpresa"));
    auto* tarjeta = new QWidget;
    tarjeta->setObjectName(QStringLiteral("sinEmpresaTarjeta"));
    tarjeta->setMaximumWidth(520);
    // The id selector limits the white background to the card itself, so the labels inside don't
    // each get their own rounded box.
    tarjeta->setStyleSheet(
        QStringLiteral("#sinEmpresaTarjeta { background: white; border-radius: 16px; }"
                       "QLabel { color: #1A1B21; background: transparent; }"));
    auto* dentro = new QVBoxLayout(tarjeta);
    dentro->setContentsMargins(28, 28, 28, 28);
    dentro->setSpacing(12);
    auto* titulo = new QLabel(QStringLiteral("Velkaro"));
    titulo->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: bold; color: #0A2A5E;"));
    dentro->addWidget(titulo);
    auto* texto = new QLabel;
    texto->setObjectName(QStringLiteral("sinEmpresaTexto"));
    texto->setWordWrap(true);
    texto->setTextFormat(Qt::RichText);
    texto->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
    // This also gives the card its parent, since it was created without one.
    tema::centrarTarjeta(this, tarjeta);
}

void PantallaSinEmpresa::paintEvent(QPaintEvent*) {
    tema::pintarDegradado(this);
}
