/*
 * Keeps one card per active employee in step with two live watches, one on the employee list and
 * one on the day's punches. Each delivery replaces its list in the tab, and an error empties it;
 * either way the whole panel is then redrawn from both lists, so they may arrive in any order. The
 * redraw groups the punches by employee number and gives each card its group, which the card
 * reduces to a state, a lateness and four times. Cards are reused between redraws and skip the
 * work when their content is unchanged.
 */
#include "tab_panel_dia.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "estado.h"
#include "nube.h"
#include "piezas.h"
#include "reloj.h"
#include "tema.h"

namespace {

const QString kSinHora = QStringLiteral("—");

// The time of the first punch of a type in list order, "—" without one or without its time.
QString horaDe(const QList<Registro>& delDia, const QString& tipo) {
    // Only the first punch of the type is consulted: if it has no time the answer is the dash,
    // even when a later one has a time.
    for (const Registro& r : delDia) {
        if (r.tipo != tipo) continue;
        return r.momento ? horaStr(*r.fechaHora()) : kSinHora;
    }
    return kSinHora;
}

QString textoEstado(EstadoDia e) {
    // There is no default case, so a compiler that checks switches can point out a state added to
    // EstadoDia; without a case of its own it would read as working.
    switch (e) {
        case EstadoDia::NoLlego:
            return txt(QStringLiteral("No llego"), QStringLiteral("Not in yet"));
        case EstadoDia::Salio:
            return txt(QStringLiteral("Ya salio"), QStringLiteral("Out"));
        case EstadoDia::EnLonche:
            return txt(QStringLiteral("En lonche"), QStringLiteral("At lunch"));
        case EstadoDia::Trabajando:
            break;
    }
    return txt(QStringLiteral("Trabajando"), QStringLiteral("Working"));
}

const char* rolEstado(EstadoDia e) {
    switch (e) {
        case EstadoDia::NoLlego:
            return "chipGris";
        case EstadoDia::Salio:
            return "chipRojo";
        case EstadoDia::EnLonche:
            return "chipNaranja";
        case EstadoDia::Trabajando:
            break;
    }
    return "chipVerde";
}

}  // namespace

// The state comes from the last punch, the lateness and the times from the first of their type, so
// the list must be in punch order. With entrada 08:00, salida 12:00 and entrada 13:00 the state is
// Trabajando, while the card still shows 08:00 AM as entry and 12:00 PM as exit.
ResumenDia resumirDia(const QList<Registro>& delDia) {
    ResumenDia r;
    if (!delDia.isEmpty()) {
        const QString& ultimo = delDia.constLast().tipo;
        r.estado = ultimo == QLatin1String("salida")         ? EstadoDia::Salio
                   : ultimo == QLatin1String("loncheSalida") ? EstadoDia::EnLonche
                                                             : EstadoDia::Trabajando;
    }
    for (const Registro& p : delDia) {
        // The search ends at the first clock-in even when it was on time, so a late return later
        // in the day does not raise the chip.
        if (p.tipo == QLatin1String("entrada")) {
            r.tardeMin = p.tardeMin;
            break;
        }
    }
    r.entrada = horaDe(delDia, QStringLiteral("entrada"));
    r.loncheSalida = horaDe(delDia, QStringLiteral("loncheSalida"));
    r.loncheRegreso = horaDe(delDia, QStringLiteral("loncheRegreso"));
    r.salida = horaDe(delDia, QStringLiteral("salida"));
    return r;
}

// ---- TarjetaDia ------------------------------------------------------------------------------

TarjetaDia::TarjetaDia(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("tarjetaDia"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    tema::rol(this, "tarjeta");
    _fila = new QHBoxLayout(this);
    _fila->setContentsMargins(14, 10, 14, 10);
    _fila->setSpacing(12);
    auto* texto = new QVBoxLayout;
    texto->setSpacing(4);
    auto* titulo = new QHBoxLayout;
    titulo->setSpacing(8);
    _nombre = etiqueta(QString(), "textoFuerte", QStringLiteral("nombreDia"));
    _nombre->setWordWrap(false);
    _tarde = chipColor(QStringLiteral("tardeChip"), "chipNaranja");
    _estado = chipColor(QStringLiteral("estadoChip"), "chipGris");
    titulo->addWidget(_nombre);
    titulo->addWidget(_tarde);
    titulo->addWidget(_estado);
    titulo->addStretch();
    _linea = etiqueta(QString(), "textoSecundario", QStringLiteral("horasDia"));
    texto->addLayout(titulo);
    texto->addWidget(_linea);
    _fila->addLayout(texto, 1);
}

void TarjetaDia::mostrar(const Empleado& e, const QList<Registro>& delDia) {
    // Set before the early return below, because the number is not part of the signature and the
    // panel finds a card to reuse by it.
    _numero = e.numero;
    // The avatar is built again only when what it shows changed: it may read a photo.
    const QString firmaAvatar = e.nombre + QChar(0x1f) + e.fotoId;
    if (!_avatar || firmaAvatar != _firmaAvatar) {
        // Deleting the old avatar also takes it out of the row, so the new one can go in at
        // position 0. A pointer obtained earlier from avatar() is dead after this.
        delete _avatar;
        _avatar = avatarEmpleado(e);
        _fila->insertWidget(0, _avatar, 0, Qt::AlignTop);
        _firmaAvatar = firmaAvatar;
    }
    const ResumenDia r = resumirDia(delDia);
    const QString linea =
        txt(QStringLiteral("Entrada"), QStringLiteral("In")) + QStringLiteral(": ") + r.entrada +
        QStringLiteral(" · ") + txt(QStringLiteral("Lonche"), QStringLiteral("Lunch")) +
        QStringLiteral(": ") + r.loncheSalida + QLatin1Char('-') + r.loncheRegreso +
        QStringLiteral(" · ") + txt(QStringLiteral("Salida"), QStringLiteral("Out")) +
        QStringLiteral(": ") + r.salida;
    const QString tarde = r.tardeMin > 0 ? txt(QStringLiteral("Tarde"), QStringLiteral("Late")) +
                                               QLatin1Char(' ') + QString::number(r.tardeMin) +
                                               QStringLiteral(" min")
                                         : QString();
    // The separator keeps different splits of the same characters apart. The state enters as a
    // number, but the line holds translated words, so a change of language alters the signature
    // too and the card is rewritten at the next redraw.
    const QString firma = e.nombre + QChar(0x1f) + tarde + QChar(0x1f) +
                          QString::number(int(r.estado)) + QChar(0x1f) + linea;
    // The signature holds separators and is never empty, so the first call on a new card always
    // gets past this test.
    if (firma == _firma) return;
    _firma = firma;
    _nombre->setText(e.nombre);
    _tarde->setText(tarde);
    _tarde->setVisible(!tarde.isEmpty());
    _estado->setText(textoEstado(r.estado));
    tema::rol(_estado, rolEstado(r.estado));
    _linea->setText(linea);
}

QString TarjetaDia::nombre() const {
    return _nombre->text();
}
QString TarjetaDia::estado() const {
    return _estado->text();
}
QString TarjetaDia::linea() const {
    return _linea->text();
}
QString TarjetaDia::tarde() const {
    // isVisibleTo ignores whether the card itself is on screen; isVisible would report the chip as
    // hidden whenever the tab is not showing.
    return _tarde->isVisibleTo(this) ? _tarde->text() : QString();
}

// ---- TabPanelDia -----------------------------------------------------------------------------

TabPanelDia::TabPanelDia(QWidget* padre) : QWidget(padre), _fecha(fechaStr(Reloj::ahora())) {
    setObjectName(QStringLiteral("tabPanelDia"));
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("panelDiaScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* contenido = new QWidget;
    _lista = new QVBoxLayout(contenido);
    _lista->setContentsMargins(16, 16, 16, 16);
    _lista->setSpacing(10);
    _encabezado = etiqueta(QString(), "textoDestacado", QStringLiteral("encabezadoDia"));
    _vacio = etiqueta(txt(QStringLiteral("Todavia no hay empleados. Agregalos en la pestana "
                                         "Empleados."),
                          QStringLiteral("No employees yet. Add them in the Employees tab.")),
                      "textoSecundario", QStringLiteral("sinEmpleadosLabel"));
    _lista->addWidget(_encabezado);
    _lista->addWidget(_vacio);
    // The layout order is heading, cards from index 1, empty notice, stretch. The stretch takes
    // the spare height and keeps the cards at the top.
    _lista->addStretch();
    area->setWidget(contenido);
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->addWidget(area);

    _subEmpleados = Nube::empleados(
        [this](QList<Empleado> todos) {
            _activos.clear();
            for (Empleado& e : todos)
                if (e.activo) _activos.append(std::move(e));
            _seguirRegistros();
            _redibujar();
        },
        [this](const docstore::Error&) {
            // The punches are kept: without employees no card is drawn from them, and they are at
            // hand for the next list.
            _activos.clear();
            _redibujar();
        });
    _seguirRegistros();
    _redibujar();
}

TabPanelDia::~TabPanelDia() = default;

// Each employee list follows the punches afresh. The punches already shown stay until the new
// watch delivers, so a change of employees never flashes every card to "not in yet".
void TabPanelDia::_seguirRegistros() {
    _subRegistros = Nube::registrosDelDia(
        _fecha,
        [this](QList<Registro> registros) {
            _registros = std::move(registros);
            _redibujar();
        },
        [this](const docstore::Error&) {
            // The cards stay, but with no punches they all read as not in yet.
            _registros.clear();
            _redibujar();
        });
}

void TabPanelDia::_redibujar() {
    _encabezado->setText(txt(QStringLiteral("Hoy"), QStringLiteral("Today")) +
                         QStringLiteral(" · ") + fechaStr(Reloj::ahora()));

    QHash<QString, QList<Registro>> porNumero;
    porNumero.reserve(_activos.size());
    // A group exists for active numbers only, so punches of anyone else are dropped below.
    // Appending keeps the list order that resumirDia relies on. Employees who share a number share
    // one group.
    for (const Empleado& e : _activos) porNumero.insert(e.numero, {});
    for (const Registro& r : _registros) {
        auto it = porNumero.find(r.numero);
        if (it != porNumero.end()) it->append(r);
    }

    // Cards are kept by employee number (and occurrence, should two employees share one), so
    // that one changed employee changes one card.
    QHash<QString, QList<TarjetaDia*>> libres;
    for (TarjetaDia* t : std::as_const(_orden)) libres[t->numero()].append(t);
    QList<TarjetaDia*> orden;
    orden.reserve(_activos.size());
    static const QList<Registro> kNinguno;
    for (const Empleado& e : std::as_const(_activos)) {
        TarjetaDia* t = nullptr;
        auto it = libres.find(e.numero);
        if (it != libres.end() && !it->isEmpty()) t = it->takeFirst();
        // Created without a parent; a new card makes the order differ from the old one, so the
        // insertion below always runs and gives it one.
        if (!t) t = new TarjetaDia;
        const auto grupo = porNumero.constFind(e.numero);
        t->mostrar(e, grupo == porNumero.cend() ? kNinguno : *grupo);
        orden.append(t);
    }
    for (const auto& sobran : std::as_const(libres))
        for (TarjetaDia* t : sobran) delete t;

    if (orden != _orden) {
        // All cards leave the layout before any is inserted, otherwise those still in it would
        // shift the indices. If B drops out of A, B, C, then A and C go back in at 1 and 2.
        for (TarjetaDia* t : std::as_const(orden)) _lista->removeWidget(t);
        for (int i = 0; i < orden.size(); ++i) _lista->insertWidget(1 + i, orden[i]);
        _orden = std::move(orden);
    }
    _vacio->setVisible(_orden.isEmpty());
    emit redibujado();
}

QString TabPanelDia::encabezado() const {
    return _encabezado->text();
}

bool TabPanelDia::muestraVacio() const {
    return _vacio->isVisibleTo(this);
}
