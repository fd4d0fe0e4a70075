/*
 * Takes the start to its first screen, by one of two paths. prepararAplicacion fills the global
 * settings first and only then builds VelkaroApp and hands it to the engine. mostrarSinDatos shows
 * PantallaSinDatos instead and reports the start twice: as successful at once, and as failed after
 * the screen emits `cerrada`. The button and the window's close both lead to that one signal.
 */
#include "arranque.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/module.h"
#include "estado.h"
#include "instalacion.h"
#include "piezas.h"
#include "preferencias.h"
#include "tema.h"
#include "velkaro_app.h"

VelkaroApp* prepararAplicacion(engine::ModuleContext& contexto, const QString& rutaIni) {
    auto prefs = abrirPreferencias();
    // For a file that cannot be read, value() would give the same empty text as for a missing key;
    // only the status tells the two apart.
    if (prefs->status() != QSettings::NoError) {
        contexto.reportStartFinished(false, QStringLiteral("the local preferences cannot be read"));
        return nullptr;
    }
    empresaIdActual = prefs->value(QLatin1String(pref::empresaId)).toString();
    prefs.reset();

    // Both are read from the installation file only when it is a plain file: anything else in
    // its place (a FIFO) could hold the start before any window.
    if (auto instalacion = Instalacion::leer(rutaIni)) {
        // Set before VelkaroApp is built, because a ConfigVelk takes its default fence centre from
        // Instalacion::actual() at the moment it is constructed. When leer gives nothing, both
        // globals keep the values they had.
        Instalacion::actual() = *instalacion;
        DatosCreditos::actual() = DatosCreditos::leer(rutaIni);
    }
    VelkaroApp::usarCarpetaAssets(contexto.assetsPath());

    auto* raiz = new VelkaroApp;
    contexto.setRootWidget(raiz);
    contexto.reportStartFinished(true, QString());
    return raiz;
}

// The texts are chosen once, during construction, so the language must already be set when the
// screen is made.
PantallaSinDatos::PantallaSinDatos(const QString& detalle, QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaSinDatos"));
    auto* tarjeta = new QWidget;
    tarjeta->setObjectName(QStringLiteral("sinDatosTarjeta"));
    tarjeta->setMaximumWidth(560);
    tarjeta->setAttribute(Qt::WA_StyledBackground);
    tema::rol(tarjeta, "tarjeta");
    auto* dentro = new QVBoxLayout(tarjeta);
    dentro->setContentsMargins(28, 28, 28, 28);
    dentro->setSpacing(12);
    auto* titulo =
        new QLabel(txt(QStringLiteral("No se puede abrir el archivo de datos de este "
                                      "equipo"),
                       QStringLiteral("The data file of this machine cannot be opened")));
    titulo->setObjectName(QStringLiteral("sinDatosTitulo"));
    titulo->setWordWrap(true);
    tema::rol(titulo, "titulo");
    dentro->addWidget(titulo);
    // The reason as the store gave it, for the administrator: it can be selected and copied.
    auto* razon = new QLabel(detalle);
    razon->setObjectName(QStringLiteral("sinDatosDetalle"));
    razon->setWordWrap(true);
    // A label left to detect the format could take a message with angle brackets for markup and
    // drop part of it; the administrator needs it exactly as given.
    razon->setTextFormat(Qt::PlainText);
    razon->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tema::rol(razon, "textoFuerte");
    dentro->addWidget(razon);
    auto* consejo = new QLabel(
        txt(QStringLiteral("No se pueden registrar marcajes en este equipo. Avisa al "
                           "administrador y dale el mensaje de arriba: el archivo debe revisarse "
                           "o restaurarse de una copia antes de volver a abrir Velkaro."),
            QStringLiteral("No punches can be recorded on this machine. Tell your administrator "
                           "and give them the message above: the file must be checked or "
                           "restored from a backup before Velkaro is opened again.")));
    consejo->setObjectName(QStringLiteral("sinDatosConsejo"));
    consejo->setWordWrap(true);
    tema::rol(consejo, "texto");
    dentro->addWidget(consejo);
    auto* cerrar = new QPushButton(txt(QStringLiteral("Cerrar"), QStringLiteral("Close")));
    cerrar->setObjectName(QStringLiteral("cerrarButton"));
    tema::rol(cerrar, "relleno");
    connect(cerrar, &QPushButton::clicked, this, [this] {
        // Shared with eventFilter: whichever way of closing comes first sets the flag, and later
        // clicks or close requests emit nothing.
        if (_cerrada) return;
        _cerrada = true;
        emit cerrada();
    });
    dentro->addWidget(cerrar, 0, Qt::AlignRight);
    tema::centrarTarjeta(this, tarjeta);
}

void PantallaSinDatos::paintEvent(QPaintEvent*) {
    tema::pintarDegradado(this);
}

// The constructor cannot know the final window, because the screen is placed in it later. Each
// show therefore looks again and moves the event filter if the window has changed. When the screen
// is itself the top-level window, window() returns `this` and no filter is installed.
void PantallaSinDatos::showEvent(QShowEvent* evento) {
    // Closing the window that holds this screen closes the screen.
    QWidget* ventana = window();
    if (ventana != this && ventana != _ventana) {
        if (_ventana) _ventana->removeEventFilter(this);
        _ventana = ventana;
        ventana->installEventFilter(this);
    }
    QWidget::showEvent(evento);
}

bool PantallaSinDatos::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == _ventana && evento->type() == QEvent::Close) {
        // The window stays until the run has ended, which closes it.
        evento->ignore();
        if (!_cerrada) {
            _cerrada = true;
            emit cerrada();
        }
        // Keeps the event from the window's own handler. Together with ignore() this makes close()
        // fail and leaves the window open, also on repeated requests, while the signal goes out
        // once.
        return true;
    }
    return QWidget::eventFilter(objeto, evento);
}

void mostrarSinDatos(engine::ModuleContext* contexto, const QString& detalle) {
    auto prefs = abrirPreferencias();
    // Read before the screen is constructed, since its texts do not change afterwards. A missing
    // key counts as true; unreadable preferences leave idiomaEs as it was.
    if (prefs->status() == QSettings::NoError)
        idiomaEs = prefs->value(QLatin1String(pref::idiomaEs), true).toBool();
    prefs.reset();
    auto* pantalla = new PantallaSinDatos(detalle);
    tema::aplicar(pantalla);
    QPointer<PantallaSinDatos> guardia(pantalla);
    // Built now and copied into the lambda, because `detalle` is a reference that may no longer
    // exist when the person closes the screen.
    const QString motivo =
        QStringLiteral("the data file of this machine cannot be opened: ") + detalle;
    // Reported on a later turn and from outside the screen: the failure deletes the screen.
    QObject::connect(
        pantalla, &PantallaSinDatos::cerrada, QCoreApplication::instance(),
        [guardia, contexto, motivo] {
            // The call is queued, so the screen may be gone when it runs; then nothing is
            // reported. `contexto` is a plain pointer and must still be valid at that point.
            if (guardia) contexto->reportStartFinished(false, motivo);
        },
        Qt::QueuedConnection);
    // Comes after the connection, so that no closing of the visible screen can go unheard.
    contexto->setRootWidget(pantalla);
    contexto->reportStartFinished(true, QString());
}
