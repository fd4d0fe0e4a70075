/*
 * Builds the console's frame, keeps one tab alive inside it and offers sample employees after the
 * first frame. The constructor lays out the app bar, the body layout and the navigation buttons,
 * then initState puts in the first tab; after that, tab changes go through elegirTab. The first
 * paint event starts the offer, a chain of coroutines that checks after its waits whether the
 * console is still shown. The installation path has to be set through usarInstalacion before the
 * offer reaches the PIN step, which reads it.
 */
#include "pantalla_admin.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "ayudas.h"
#include "claves.h"
#include "controles.h"
#include "controles_consola.h"
#include "dialogo.h"
#include "docstore/async.h"
#include "espera.h"
#include "estado.h"
#include "iconos.h"
#include "iconos_consola.h"
#include "instalacion.h"
#include "nube.h"
#include "piezas.h"
#include "preferencias.h"
#include "reloj.h"
#include "rutas.h"
#include "sesion.h"
#include "tab_config.h"
#include "tab_empleados.h"
#include "tab_historial.h"
#include "tab_nomina.h"
#include "tab_panel_dia.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// One path for the whole process, returned by reference so that usarInstalacion can assign it and
// the offer can read it. As a local static it is built on the first call and does not depend on
// the order in which globals are initialised.
QString& rutaInstalacion() {
    static QString ruta;
    return ruta;
}

// One button of the bottom navigation. `nombre` becomes the button's object name, so style rules
// or lookups by name depend on it; the two labels are chosen by language in etiquetaTab.
struct Pestana {
    const char* nombre;
    const char* es;
    const char* en;
    IconoConsola icono;
};
// The position in this table is the tab index, and crearTab's switch has to follow the same order:
// index 3 is nominaTab here and TabNomina there. An entry added without its own case would open
// TabConfig through the default branch.
const Pestana kPestanas[] = {
    {"hoyTab", "Hoy", "Today", IconoConsola::Hoy},
    {"empleadosTab", "Empleados", "Employees", IconoConsola::Personas},
    {"historialTab", "Historial", "History", IconoConsola::Historial},
    {"nominaTab", "Nomina", "Payroll", IconoConsola::Pagos},
    {"configTab", "Config", "Settings", IconoConsola::Ajustes},
};

// The three sample employees, with the sample PIN in its stored form.
struct Muestra {
    // Each one carries the hash in its `pin` field, ready to be stored.
    QList<Empleado> empleados;
    // The four digits as read, not the hash: the closing message shows them to the user.
    QString pin;
};

// The sample PIN of the installation file; nothing without a four-digit PIN.
std::optional<QString> leerPinMuestra(const QString& rutaIni) {
    // A file that gives no installation ends the same way as an unusable PIN: nothing is returned
    // and the offer is not made.
    const std::optional<Instalacion> inst = Instalacion::leer(rutaIni);
    if (!inst) return std::nullopt;
    const QString pin = inst->pinMuestra;
    // Compares against '0' to '9' instead of using QChar::isDigit, which also accepts the digits
    // of other scripts. Three digits, five digits or a letter among four characters all give
    // nothing.
    if (pin.size() != 4 || !std::all_of(pin.begin(), pin.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return std::nullopt;
    return pin;
}

// The three sample employees with that PIN in its stored form. Runs off the GUI thread: the
// hash takes a noticeable moment.
Muestra prepararMuestra(const QString& pin, const QString& hoy) {
    struct Fila {
        const char* numero;
        const char* nombre;
        const char* turno;
        const char* cargo;
    };
    // The closing message of _ofrecerMuestra states a fixed count of three, so adding or removing
    // a row here means changing that text as well.
    static const Fila filas[] = {
        {"0001", "Tomas Aguilar Ruiz", "1", "Operador"},
        {"0002", "Lucia Serrano Vega", "1", "Operadora"},
        {"0003", "Raul Ochoa Prieto", "2", "Operador"},
    };
    Muestra m;
    m.pin = pin;
    // Hashed once outside the loop, because the hash is the slow step; the three employees
    // therefore share one stored value.
    const QString hash = hashClave(pin);
    for (const Fila& f : filas) {
        Empleado e;
        e.numero = QString::fromLatin1(f.numero);
        e.nombre = QString::fromLatin1(f.nombre);
        e.pin = hash;
        e.turno = QString::fromLatin1(f.turno);
        e.dias = {1, 2, 3, 4, 5};
        e.activo = true;
        // The date comes in as text from the caller, so this function does not read the clock from
        // the worker thread.
        e.fechaIngreso = hoy;
        e.cargo = QString::fromLatin1(f.cargo);
        m.empleados.append(e);
    }
    return m;
}

}  // namespace

// ---- PantallaAdmin ---------------------------------------------------------------------------

void PantallaAdmin::usarInstalacion(const QString& rutaIni) {
    // Only stores the path. The file is read when an offer gets as far as the PIN, so a later call
    // affects the offers that have not reached that step.
    rutaInstalacion() = rutaIni;
}

int PantallaAdmin::numeroTabs() {
    // Follows the table's size; the cast gives the int that the loops and indices here use.
    return int(std::size(kPestanas));
}

QString PantallaAdmin::etiquetaTab(int indice) {
    // There is no range check, so `indice` must lie between 0 and numeroTabs() - 1.
    const Pestana& p = kPestanas[indice];
    return txt(QString::fromUtf8(p.es), QString::fromUtf8(p.en));
}

// The new tab has no parent yet: the caller owns it until it is added to a layout. Here that is
// _cuerpo, which makes the console its parent.
QWidget* PantallaAdmin::crearTab(int indice) {
    switch (indice) {
        case 0:
            return new TabPanelDia;
        case 1:
            return new TabEmpleados;
        case 2:
            return new TabHistorial;
        case 3:
            return new TabNomina;
        default:
            return new TabConfig;
    }
}

PantallaAdmin::PantallaAdmin(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("pantallaAdmin"));
    // A QWidget subclass does not paint the background given by a style sheet unless this
    // attribute is set.
    setAttribute(Qt::WA_StyledBackground);
    tema::rol(this, "pantallaClara");
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    // App bar: logo, company name over the small line, then help, credits and logout. The
    // shared bar's own title stays empty: the company block takes its place.
    auto* barra = new BarraTitulo(QString(), false);
    barra->setObjectName(QStringLiteral("barraAdmin"));
    // The label is found by its object name and used directly, so BarraTitulo must keep a label
    // under this name.
    barra->findChild<QLabel*>(QStringLiteral("barraTituloTexto"))->hide();
    auto* empresa = new QWidget;
    empresa->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* fila = new QHBoxLayout(empresa);
    fila->setContentsMargins(8, 0, 0, 0);
    fila->setSpacing(0);
    fila->addWidget(imagenLogoEmpresa(36));
    auto* titulo = new QVBoxLayout;
    titulo->setSpacing(0);
    titulo->addStretch();
    titulo->addWidget(nombreEmpresa(15));
    // The session is read while the bar is built, so the line keeps this user and role for the
    // life of the console. Without a session both stay empty and the line is still built.
    const QString usuario = adminActual ? adminActual->usuario : QString();
    const QString rol = adminActual ? adminActual->rol : QString();
    auto* linea = new LineaCortada(txt(QStringLiteral("Velkaro"), QStringLiteral("Attendance")) +
                                   QStringLiteral(" · ") + usuario + QStringLiteral(" (") + rol +
                                   QLatin1Char(')'));
    linea->setObjectName(QStringLiteral("lineaAdmin"));
    tema::rol(linea, "lineaBarra");
    titulo->addWidget(linea);
    titulo->addStretch();
    fila->addLayout(titulo, 1);
    barra->agregarWidget(empresa);
    auto* ayuda = barra->agregarAccion(QStringLiteral("ayudaButton"), Icono::Ayuda,
                                       txt(QStringLiteral("Ayuda"), QStringLiteral("Help")));
    auto* creditos =
        barra->agregarAccion(QStringLiteral("creditosButton"), Icono::Creditos,
                             txt(QStringLiteral("Creditos"), QStringLiteral("Credits")));
    auto* salir =
        barra->agregarAccion(QStringLiteral("salirButton"), Icono::Salir,
                             txt(QStringLiteral("Cerrar sesion"), QStringLiteral("Log out")));
    connect(ayuda, &QPushButton::clicked, this, [this] {
        // Evaluated at the click. `&&` binds tighter than `?:`, so a missing session falls to the
        // Admin help instead of being dereferenced.
        mostrarAyuda(this, adminActual && adminActual->esRH() ? QStringLiteral("RH")
                                                              : QStringLiteral("Admin"));
    });
    connect(creditos, &QPushButton::clicked, this, [this] { mostrarCreditos(this); });
    connect(salir, &QPushButton::clicked, this, &PantallaAdmin::_salir);
    columna->addWidget(barra);

    // Takes all the height left between the bar and the navigation through the stretch of 1, and
    // holds one tab at a time.
    _cuerpo = new QVBoxLayout;
    _cuerpo->setContentsMargins(0, 0, 0, 0);
    columna->addLayout(_cuerpo, 1);

    // Bottom navigation: the five tabs in order.
    auto* nav = new QWidget;
    nav->setObjectName(QStringLiteral("navegacionAdmin"));
    nav->setAttribute(Qt::WA_StyledBackground);
    tema::rol(nav, "barraPestanas");
    auto* botones = new QHBoxLayout(nav);
    botones->setContentsMargins(8, 6, 8, 6);
    botones->setSpacing(4);
    for (int i = 0; i < numeroTabs(); ++i) {
        auto* b = new QToolButton;
        b->setObjectName(QString::fromLatin1(kPestanas[i].nombre));
        tema::rol(b, "pestana");
        // Checkable but in no exclusive group: a click toggles only the button itself, and
        // elegirTab puts the marks of the whole row right.
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(iconoConsola(kPestanas[i].icono, tema::textoSecundario, tema::navy));
        b->setIconSize(QSize(22, 22));
        b->setText(etiquetaTab(i));
        b->setCursor(Qt::PointingHandCursor);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // `i` is captured by value, so each button keeps its own index after the loop has moved
        // on.
        connect(b, &QToolButton::clicked, this, [this, i] { elegirTab(i); });
        botones->addWidget(b);
        _botonesTab.append(b);
    }
    columna->addWidget(nav);
    reservarContraAvisos(nav);
    // Comes last because it uses _cuerpo and marks the buttons collected in _botonesTab.
    initState();
}

PantallaAdmin::~PantallaAdmin() = default;

// Needs no show(), unlike elegirTab: the console is still being built, and its children appear
// together with it.
void PantallaAdmin::initState() {
    _tab = 0;
    _actual = crearTab(_tab);
    _cuerpo->addWidget(_actual);
    for (int i = 0; i < _botonesTab.size(); ++i) _botonesTab[i]->setChecked(i == _tab);
}

void PantallaAdmin::elegirTab(int indice) {
    // Runs before the early return on purpose. A click on the tab already shown has just unchecked
    // its button, and this loop checks it again. setChecked does not emit clicked, so the handler
    // is not entered a second time.
    for (int i = 0; i < _botonesTab.size(); ++i) _botonesTab[i]->setChecked(i == indice);
    // Choosing the current tab keeps its widget, with whatever was typed or scrolled in it.
    if (indice == _tab && _actual) return;
    _tab = indice;
    // The tab shown goes with its watches and waits: its coroutines see it retired.
    if (_actual) {
        // Retired first and deleted second: the mark has to be set while the widget still exists.
        // The deletion is immediate, so elegirTab must not be called from code running inside the
        // tab it replaces.
        VelkaroApp::retirar(_actual);
        delete _actual;
    }
    _actual = crearTab(_tab);
    _cuerpo->addWidget(_actual);
    // The parent is already on screen, where a widget added to a layout would otherwise become
    // visible only on a later turn of the event loop.
    _actual->show();
}

void PantallaAdmin::_salir() {
    // Cleared before navigating, so that the login page is not built while the old session is
    // still set.
    adminActual.reset();
    navegarA(this, rutaLogin());
}

bool PantallaAdmin::event(QEvent* evento) {
    // The base class handles the event first; its result is returned unchanged, as the offer only
    // observes the paint.
    const bool r = QWidget::event(evento);
    if (evento->type() == QEvent::Paint && _primerCuadro) {
        // Lowered before the timer is set, so further paints that arrive before it fires do not
        // start a second offer.
        _primerCuadro = false;
        // Once the first frame is on screen, not inside its drawing.
        QTimer::singleShot(0, this, [this] { _ofrecerTrasPrimerCuadro(); });
    }
    return r;
}

QCoro::Task<> PantallaAdmin::_ofrecerTrasPrimerCuadro() {
    QPointer self(this);
    QCoro::Task<> oferta = _ofrecerMuestra();
    co_await oferta;
    if (!sigueMostrada(self)) co_return;
    // Emitted for each way the offer can end, including an early exit or a swallowed failure, as
    // long as the console is still shown. After a wait the code goes through `self`, since `this`
    // may be gone.
    emit self->ofertaTerminada();
}

// The steps run in a fixed order; every failure ends the offer without a word, and what was
// stored before it stays.
QCoro::Task<> PantallaAdmin::_ofrecerMuestra() {
    QPointer self(this);
    try {
        // The company id is part of the key, so another company on the same machine gets its own
        // offer.
        const QString marcador = QStringLiteral("muestra_ofrecida_") + empresaIdActual;
        if (abrirPreferencias()->value(marcador, false).toBool()) co_return;

        QCoro::Task<bool> lectura = Nube::hayEmpleados();
        const bool conEmpleados = co_await lectura;
        if (!sigueMostrada(self)) co_return;
        // Leaves the marker unset: a register that is later found empty can still get the offer.
        if (conEmpleados) co_return;

        // Without a usable sample PIN there is nothing to load: the question is not asked and
        // the marker stays unset, so the offer comes once the installation has a PIN. The PIN
        // lives only in this offer.
        std::optional<QString> pinLeido = leerPinMuestra(rutaInstalacion());
        if (!pinLeido) co_return;

        // Set before the question: the offer is made once per company on this machine.
        guardarPreferencia(marcador, true);
        if (!sigueMostrada(self)) co_return;

        auto* d = new Dialogo(
            self, QStringLiteral("muestraDialog"),
            txt(QStringLiteral("Datos de muestra"), QStringLiteral("Sample data")), true);
        d->cuerpo()->addWidget(
            etiqueta(txt(QStringLiteral("¿Cargar datos de muestra ficticios para practicar?"),
                         QStringLiteral("Load fictional sample data to practice?")),
                     "texto", QStringLiteral("muestraTexto")));
        d->agregarBoton(txt(QStringLiteral("Empezar vacío"), QStringLiteral("Start empty")),
                        QStringLiteral("empezarVacioButton"), "planoClaro", false);
        d->agregarBoton(txt(QStringLiteral("Cargar"), QStringLiteral("Load")),
                        QStringLiteral("cargarButton"), "relleno", true);
        d->abrir();
        QCoro::Task<QVariant> pregunta = d->resultado();
        const QVariant respuesta = co_await pregunta;
        if (!sigueMostrada(self)) co_return;
        // The buttons answer false and true. An invalid answer, one that carries no button's
        // value, counts as a refusal. The marker is already set by now, so a refusal is final for
        // this company here.
        if (!respuesta.isValid() || !respuesta.toBool()) co_return;

        // The PIN is moved out of the coroutine into the task, leaving an empty string behind. The
        // date is taken here, on the GUI thread, when the capture is initialised.
        auto preparar = [pin = std::exchange(*pinLeido, QString()),
                         hoy = fechaStr(Reloj::ahora())] { return prepararMuestra(pin, hoy); };
        QCoro::Task<Muestra> preparacion = espera::enSegundoPlano(std::move(preparar));
        std::optional<Muestra> muestra = co_await preparacion;
        if (!sigueMostrada(self)) co_return;
        // One after another; a console closed meanwhile stops the offer at its next check.
        for (const Empleado& e : std::as_const(muestra->empleados)) {
            // If one write fails, the remaining employees are not sent and the message below is
            // not shown; with the marker set, the offer does not come back to complete them.
            QCoro::Task<void> escritura = Nube::guardarEmpleado(e);
            co_await escritura;
            if (!sigueMostrada(self)) co_return;
        }
        const QString pin = std::exchange(muestra->pin, QString());
        aviso(self, txt(QStringLiteral("Datos de muestra cargados: 3 empleados, PIN "),
                        QStringLiteral("Sample data loaded: 3 employees, PIN ")) +
                        pin);
    } catch (...) {
        // The offer reports nothing.
    }
}
