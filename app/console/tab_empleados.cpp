/*
 * Draws the live employee register as a column of cards and opens the editor or the balances page
 * for the one pressed. Each list the store delivers goes through _redibujar, which matches
 * employees to the cards already on display, so that cards and their avatars survive an update. A
 * card only reports a press; the tab decides what opens and passes on the employee that the card
 * holds at that moment. The editor runs as a coroutine and the tab may be gone when its read
 * returns, so _dialogo checks a QPointer before touching the tab again.
 */
#include "tab_empleados.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controles.h"
#include "formulario.h"
#include "iconos.h"
#include "dialogo_empleado.h"
#include "docstore/async.h"
#include "estado.h"
#include "ficha_empleado.h"
#include "nube.h"
#include "pantalla_saldos.h"
#include "piezas.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

// The number and the shift are in the line whatever the record holds. An inactive employee 17 with
// no job title, hire date or pending change gives "#17 · ", the shift text and " · Inactivo".
QString resumenEmpleado(const Empleado& e) {
    const QString sep = QStringLiteral(" · ");
    QString r = QLatin1Char('#') + e.numero;
    if (!e.cargo.isEmpty()) r += sep + e.cargo;
    r += sep + e.turnoTxt();
    if (!e.fechaIngreso.isEmpty())
        r += sep + txt(QStringLiteral("Ingreso"), QStringLiteral("Hired")) + QStringLiteral(": ") +
             e.fechaIngreso;
    if (const std::optional<EntradaHistorial> p = e.proximoCambio())
        r += sep + QStringLiteral("→ ") + txt(QStringLiteral("Turno"), QStringLiteral("Shift")) +
             QLatin1Char(' ') + p->turno + QLatin1Char(' ') +
             txt(QStringLiteral("desde"), QStringLiteral("from")) + QLatin1Char(' ') + p->desde;
    if (!e.activo) r += sep + txt(QStringLiteral("Inactivo"), QStringLiteral("Inactive"));
    return r;
}

// ---- TarjetaEmpleado -------------------------------------------------------------------------

TarjetaEmpleado::TarjetaEmpleado(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("tarjetaEmpleado"));
    setAttribute(Qt::WA_StyledBackground);
    tema::rol(this, "tarjeta");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _fila = new QHBoxLayout(this);
    _fila->setContentsMargins(14, 10, 10, 10);
    _fila->setSpacing(12);
    auto* texto = new QVBoxLayout;
    texto->setSpacing(2);
    _nombre = etiqueta(QString(), "textoFuerte", QStringLiteral("nombreEmpleado"));
    _resumen = etiqueta(QString(), "textoSecundario", QStringLiteral("resumenEmpleado"));
    texto->addWidget(_nombre);
    texto->addWidget(_resumen);
    _fila->addLayout(texto, 1);
    _saldos = botonDeIcono(QStringLiteral("saldosButton"), icono(Icono::Cartera, tema::navy),
                           txt(QStringLiteral("Saldos y permisos"),
                               QStringLiteral("Balances & leave")),
                           false);
    _fila->addWidget(_saldos, 0, Qt::AlignVCenter);
}

void TarjetaEmpleado::mostrar(const Empleado& e) {
    _empleado = e;
    // The avatar is built again only when what it shows changed: it may read a photo.
    const QString firma = e.nombre + QChar(0x1f) + e.fotoId + QChar(0x1f) +
                          QString::number(int(e.activo));
    // The character 0x1f between the parts keeps them apart: name "ab" with photo "c" and name "a"
    // with photo "bc" give different signatures. Without it a changed employee could keep the old
    // avatar.
    if (!_avatar || firma != _firmaAvatar) {
        delete _avatar;
        _avatar = avatarEmpleado(e);
        _fila->insertWidget(0, _avatar, 0, Qt::AlignVCenter);
        _firmaAvatar = firma;
    }
    _nombre->setText(e.nombre);
    _resumen->setText(resumenEmpleado(e));
}

QString TarjetaEmpleado::nombre() const {
    return _nombre->text();
}
QString TarjetaEmpleado::resumen() const {
    return _resumen->text();
}

// The press counts only if the pointer is still on the card at release, so dragging off before
// letting go cancels it.
void TarjetaEmpleado::mouseReleaseEvent(QMouseEvent* evento) {
    if (evento->button() == Qt::LeftButton && rect().contains(evento->position().toPoint()))
        emit pulsada();
    QWidget::mouseReleaseEvent(evento);
}

void TarjetaEmpleado::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter ||
        evento->key() == Qt::Key_Space) {
        emit pulsada();
        // Without this return the handled key would also travel on to the parent widget.
        return;
    }
    QWidget::keyPressEvent(evento);
}

// ---- TabEmpleados ----------------------------------------------------------------------------

TabEmpleados::TabEmpleados(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("tabEmpleados"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("empleadosScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* contenido = new QWidget;
    _lista = new QVBoxLayout(contenido);
    // Room at the bottom, so that the floating button never hides the last card.
    _lista->setContentsMargins(16, 16, 16, 88);
    _lista->setSpacing(10);
    _lista->addStretch();
    area->setWidget(contenido);
    _area = area;
    caja->addWidget(area);
    _vacio = etiqueta(txt(QStringLiteral("Todavia no hay empleados"),
                          QStringLiteral("No employees yet")),
                      "textoSecundario", QStringLiteral("sinEmpleadosLabel"));
    _vacio->setAlignment(Qt::AlignCenter);
    caja->addWidget(_vacio);

    _agregar = botonFlotante(QStringLiteral("agregarEmpleadoButton"),
                             txt(QStringLiteral("Agregar empleado"), QStringLiteral("Add employee")));
    colocarFlotante(_agregar, this);
    connect(_agregar, &QPushButton::clicked, this, [this] { _dialogo(); });

    _sub = Nube::empleados([this](QList<Empleado> lista) { _redibujar(std::move(lista)); },
                           [this](const docstore::Error&) { _redibujar({}); });
    _redibujar({});
}

TabEmpleados::~TabEmpleados() = default;

bool TabEmpleados::muestraVacio() const {
    return _vacio->isVisibleTo(this);
}

// Also runs with an empty list, at construction and on a store error, which swaps the scroll area
// for the text of the empty tab.
void TabEmpleados::_redibujar(QList<Empleado> empleados) {
    // Cards are kept by number (and occurrence), so that one changed employee changes one card.
    QHash<QString, QList<TarjetaEmpleado*>> libres;
    // Walking _orden from the top keeps cards that share a number in their display order, so two
    // employees numbered 7 get the first and the second card back, not swapped.
    for (TarjetaEmpleado* t : std::as_const(_orden)) libres[t->empleado().numero].append(t);
    QList<TarjetaEmpleado*> orden;
    orden.reserve(empleados.size());
    for (const Empleado& e : std::as_const(empleados)) {
        TarjetaEmpleado* t = nullptr;
        auto it = libres.find(e.numero);
        if (it != libres.end() && !it->isEmpty()) t = it->takeFirst();
        if (!t) {
            t = new TarjetaEmpleado;
            // The handlers read the employee from the card at the time of the click. A card is
            // reused for later versions of its employee, so a copy captured here would go stale.
            connect(t, &TarjetaEmpleado::pulsada, this, [this, t] { _dialogo(t->empleado()); });
            connect(t->botonSaldos(), &QPushButton::clicked, this,
                    [this, t] { _abrirSaldos(t->empleado()); });
        }
        t->mostrar(e);
        orden.append(t);
    }
    // What is left in libres belongs to employees no longer in the list. Deleting a widget also
    // takes it out of its layout.
    for (const auto& sobran : std::as_const(libres))
        for (TarjetaEmpleado* t : sobran) delete t;
    // Compares addresses, so a list that only changed the contents of cards skips the new layout.
    // Inserting from index 0 keeps the stretch added in the constructor last.
    if (orden != _orden) {
        for (TarjetaEmpleado* t : std::as_const(orden)) _lista->removeWidget(t);
        for (int i = 0; i < orden.size(); ++i) _lista->insertWidget(i, orden[i]);
        _orden = std::move(orden);
    }
    _area->setVisible(!_orden.isEmpty());
    _vacio->setVisible(_orden.isEmpty());
    _agregar->raise();
    emit redibujado();
}

QCoro::Task<> TabEmpleados::_dialogo(std::optional<Empleado> e) {
    QPointer self(this);
    if (!adminActual || !adminActual->esRH()) {
        aviso(this,
              txt(QStringLiteral("Solo administradores o RH editan empleados"),
                  QStringLiteral("Only admins or HR can edit employees")),
              true);
        co_return;
    }
    // One editor at a time: a second press while the register is read opens nothing more.
    if (_abriendo) co_return;
    QString numero;
    if (!e) {
        _abriendo = true;
        // The register as it stands now, not as the tab last drew it.
        docstore::FirstValueAwaiter<QList<Empleado>> primera(
            [](docstore::Callback<QList<Empleado>> ok, docstore::ErrorCallback fallo) {
                return Nube::empleados(std::move(ok), std::move(fallo));
            });
        try {
            const QList<Empleado> lista = co_await primera;
            // The tab may have gone during the read, so this check comes before any member is
            // used.
            if (!sigueMostrada(self)) co_return;
            self->_abriendo = false;
            numero = siguienteNumero(lista);
        } catch (const docstore::Error&) {
            if (!sigueMostrada(self)) co_return;
            self->_abriendo = false;
            aviso(self, DialogoEmpleado::textoFalloAlmacen(), true);
            co_return;
        }
    }
    // numero is empty here when an existing employee is edited; only a new one needs the register
    // read first.
    auto* d = new DialogoEmpleado(self, std::move(e), numero);
    d->abrir();
    QCoro::Task<QVariant> cierre = d->resultado();
    co_await cierre;
}

// The employee is taken by value because the card it came from can be deleted while the page is
// open.
QCoro::Task<> TabEmpleados::_abrirSaldos(Empleado e) {
    QCoro::Task<QVariant> pagina = apilarPantalla(this, new PantallaSaldos(std::move(e)));
    co_await pagina;
}
