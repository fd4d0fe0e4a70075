/*
 * Shows an employee's sick and vacation balances with the leave records below. The constructor
 * builds the page from default values, then starts two watches, for the policy and the records,
 * and one read of the year's punches. Whatever arrives is stored in its member, and _mostrarSaldos
 * recomputes both cards from all three. Deleting or registering a leave does not touch the rows
 * directly: they are rebuilt only from what the records watch delivers. The signal redibujado
 * follows when a label or row has changed.
 */
#include "pantalla_saldos.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "formulario.h"
#include "iconos.h"
#include "dialogo_permiso.h"
#include "estado.h"
#include "ficha_empleado.h"
#include "nube.h"
#include "politica.h"
#include "reloj.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// The hours of one day of the shift in force today; 0 when its times do not read.
double horasDeUnDia(const Empleado& e) {
    // The reading throws when the shift's times cannot be parsed. The 0 returned then makes
    // _fijarSaldo leave out the figure in days, which also keeps it from dividing by zero.
    try {
        return e.horasProgramadasEn(fechaStr(Reloj::ahora()));
    } catch (const std::exception&) {
        return 0;
    }
}

Icono iconoDeTipo(const QString& tipo) {
    if (tipo == QLatin1String("enfermedad")) return Icono::Botiquin;
    if (tipo == QLatin1String("vacaciones")) return Icono::Sombrilla;
    // Any other type gets the calendar, so a new kind of leave is shown without a change here.
    return Icono::CalendarioOcupado;
}

}  // namespace

PantallaSaldos::PantallaSaldos(Empleado e, QWidget* padre) : QWidget(padre), _e(std::move(e)) {
    setObjectName(QStringLiteral("pantallaSaldos"));
    setAttribute(Qt::WA_StyledBackground);
    tema::rol(this, "pantallaClara");
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    // Reads the name from _e and not from `e`, which has already been moved into the member.
    _barra = new BarraTitulo(
        _e.nombre + QStringLiteral(" · ") + txt(QStringLiteral("Saldos"), QStringLiteral("Balances")),
        true);
    _barra->setObjectName(QStringLiteral("barraSaldos"));
    columna->addWidget(_barra);
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("saldosScroll"));
    // Makes the content follow the width of the area; without it `marco` would keep its own size.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* marco = new QWidget;
    _contenido = new QVBoxLayout(marco);
    _contenido->setContentsMargins(0, 0, 0, 0);
    area->setWidget(marco);
    columna->addWidget(area, 1);
    // Must come before initState: the deliveries write into the cards, the row layout and the
    // scroll area, which have to exist by then.
    _construir();
    initState();
}

PantallaSaldos::~PantallaSaldos() = default;

void PantallaSaldos::initState() {
    // A pending or failing stream leaves the defaults: the policy's own, and no records. The two
    // watches start first: their first values are small and come back while the year's punches
    // are still being read, so that the page is drawn with them meanwhile. A delivery changes
    // only what it touches: the cards' figures in place, the record rows when the records differ.
    _subPolitica = Nube::configSaldos(
        [this](ConfigSaldos c) {
            _politica = std::move(c);
            if (_mostrarSaldos()) emit redibujado();
        },
        [this](const docstore::Error&) {
            // A failure goes back to a default policy instead of keeping the last one received,
            // and the cards are recomputed with it.
            _politica = ConfigSaldos();
            if (_mostrarSaldos()) emit redibujado();
        });
    // An error is treated as an empty list: the rows give way to the \"none yet\" line and the
    // used hours are counted from no records.
    _subPermisos = Nube::permisosDe(
        _e.numero, [this](QList<Permiso> l) { _alPermisos(std::move(l)); },
        [this](const docstore::Error&) { _alPermisos({}); });
    // Not awaited: it runs on by itself and reports through _horasAnio, _horasLeidas and the
    // signal.
    _leerHorasAnio();
}

void PantallaSaldos::_alPermisos(QList<Permiso> l) {
    bool cambio = false;
    // The lists are compared element by element, so the same records in a different order also
    // rebuild the rows.
    if (l != _permisos) {
        _permisos = std::move(l);
        _mostrarPermisos();
        cambio = true;
    }
    // Written with `|=` and not `||`, so the cards are recomputed even when the rows have already
    // changed; a short circuit would leave the old used hours on them.
    cambio |= _mostrarSaldos();
    if (cambio) emit redibujado();
}

// The worked hours from January 1 of this year to now, read once per opening.
QCoro::Task<> PantallaSaldos::_leerHorasAnio() {
    QPointer self(this);
    // Taken once, so that the start of the year and the end of the range come from the same
    // moment. On March 10, 2025 the range runs from January 1, 2025 at 00:00 local time to that
    // instant.
    const QDateTime ahora = Reloj::ahora();
    const QDateTime inicio = QDate(ahora.date().year(), 1, 1).startOfDay();
    // A copy in the coroutine's frame: it is used again after the wait and before the check that
    // the page is still there.
    const QString numero = _e.numero;
    std::optional<double> horas;
    try {
        QCoro::Task<QList<Registro>> lectura = Nube::registrosRangoDe(numero, inicio, ahora);
        const QList<Registro> registros = co_await lectura;
        horas = horasTrabajadas(registros, numero);
    } catch (const std::exception&) {
        // Pending or failed hours count as 0.
    }
    if (!sigueMostrada(self)) co_return;
    self->_horasAnio = horas;
    // Set after a failure too. Together with an empty _horasAnio it tells a failed read from one
    // still pending.
    self->_horasLeidas = true;
    if (self->_mostrarSaldos()) emit self->redibujado();
}

double PantallaSaldos::_usado(const QList<Permiso>& permisos, const QString& tipo) const {
    // The year comes from the clock at each call, so a redraw after New Year counts the leave of
    // the new year.
    return horasUsadas(permisos, tipo, Reloj::ahora().date().year());
}

// Both labels are created empty, and _fijarSaldo finds them later by these object names; a renamed
// label has to be renamed there too.
QWidget* PantallaSaldos::_tarjetaSaldo(const QColor& color, Icono cual,
                                       const QString& titulo) const {
    auto* t = tarjeta(QStringLiteral("tarjetaSaldo"));
    auto* caja = new QVBoxLayout(t);
    caja->setContentsMargins(16, 14, 16, 14);
    caja->setSpacing(6);
    auto* cabeza = new QHBoxLayout;
    cabeza->setSpacing(8);
    auto* dibujo = new QLabel;
    dibujo->setObjectName(QStringLiteral("iconoSaldo"));
    dibujo->setPixmap(icono(cual, color).pixmap(24, 24));
    cabeza->addWidget(dibujo);
    cabeza->addWidget(etiqueta(titulo, "textoDestacado", QStringLiteral("tituloSaldo")), 1);
    caja->addLayout(cabeza);
    caja->addWidget(new TextoColor(QStringLiteral("disponibleLabel"), 18, true));
    caja->addWidget(etiqueta(QString(), "textoSecundario", QStringLiteral("acreditadoLabel")));
    return t;
}

bool PantallaSaldos::_fijarSaldo(QWidget* t, double acreditado, double usado) const {
    // The sign is kept apart from the figure shown. With 40 hours accrued and 24 used, the card
    // shows 16 hours, which at 8 hours a day is 2.0 days, in green. With 46 used the difference is
    // -6, so it shows 0 in red.
    const double diff = acreditado - usado;
    const double saldo = diff < 0 ? 0 : diff;
    const double horasDia = horasDeUnDia(_e);
    QString disponible = txt(QStringLiteral("Disponible"), QStringLiteral("Available")) +
                         QStringLiteral(": ") + fmtH(saldo) + QStringLiteral(" h");
    if (horasDia > 0)
        disponible += QStringLiteral(" (") + QString::number(saldo / horasDia, 'f', 1) +
                      QLatin1Char(' ') + txt(QStringLiteral("dias"), QStringLiteral("days")) +
                      QLatin1Char(')');
    // Decided by `diff`, because `saldo` is 0 both for a balance used up exactly, which is green,
    // and for an overdrawn one, which is red.
    const QColor color = diff >= 0 ? tema::verdeEntrada : tema::rojo;
    const QString acreditadoTxt =
        txt(QStringLiteral("Acreditado este ano"), QStringLiteral("Accrued this year")) +
        QStringLiteral(": ") + fmtH(acreditado) + QStringLiteral(" h · ") +
        txt(QStringLiteral("Usado"), QStringLiteral("Used")) + QStringLiteral(": ") + fmtH(usado) +
        QStringLiteral(" h");
    bool cambio = false;
    // Searches inside the card and not the page, since both cards hold labels with the same names.
    // `t` must come from _tarjetaSaldo, because the result is used without a check.
    auto* linea = t->findChild<TextoColor*>(QStringLiteral("disponibleLabel"));
    if (linea->text() != disponible || linea->color() != color) {
        linea->fijar(disponible, color);
        cambio = true;
    }
    auto* detalle = t->findChild<QLabel*>(QStringLiteral("acreditadoLabel"));
    if (detalle->text() != acreditadoTxt) {
        detalle->setText(acreditadoTxt);
        cambio = true;
    }
    return cambio;
}

void PantallaSaldos::_construir() {
    auto* cuerpo = new QWidget;
    cuerpo->setObjectName(QStringLiteral("saldosCuerpo"));
    _lista = new QVBoxLayout(cuerpo);
    _lista->setContentsMargins(16, 16, 16, 16);
    _lista->setSpacing(10);

    _saldoEnfermedad = _tarjetaSaldo(
        tema::rojo, Icono::Botiquin,
        txt(QStringLiteral("Dias de enfermedad (California)"), QStringLiteral("Sick days (California)")));
    // Replaces the common name given by _tarjetaSaldo, so that the two cards can be told apart.
    _saldoEnfermedad->setObjectName(QStringLiteral("saldoEnfermedad"));
    _lista->addWidget(_saldoEnfermedad);
    _saldoVacaciones = _tarjetaSaldo(tema::azul, Icono::Sombrilla,
                                     txt(QStringLiteral("Vacaciones"), QStringLiteral("Vacation")));
    _saldoVacaciones->setObjectName(QStringLiteral("saldoVacaciones"));
    _lista->addWidget(_saldoVacaciones);

    auto* cabeza = new QHBoxLayout;
    cabeza->setContentsMargins(0, 8, 0, 0);
    cabeza->addWidget(etiqueta(txt(QStringLiteral("Permisos registrados"),
                                   QStringLiteral("Leave records")),
                               "textoDestacado", QStringLiteral("permisosLabel")),
                      1);
    auto* registrar = new QPushButton(icono(Icono::Mas, Qt::white),
                                      txt(QStringLiteral("Registrar"), QStringLiteral("Register")));
    registrar->setObjectName(QStringLiteral("registrarButton"));
    tema::rol(registrar, "relleno");
    connect(registrar, &QPushButton::clicked, this, [this] { _dialogoPermiso(); });
    cabeza->addWidget(registrar);
    _lista->addLayout(cabeza);
    // The record rows go between the header and this stretch.
    _lista->addStretch();

    // Fills the cards before anything has been read: default policy, no records and 0 worked
    // hours.
    _mostrarSaldos();
    _mostrarPermisos();
    _contenido->addWidget(cuerpo);
    cuerpo->show();
    emit redibujado();
}

bool PantallaSaldos::_mostrarSaldos() {
    // One instant for both cards, so the two accruals are worked out for the same moment.
    const QDateTime ahora = Reloj::ahora();
    const double trabajadas = _horasAnio.value_or(0);
    bool cambio = _fijarSaldo(_saldoEnfermedad,
                              acreditadoSegunPolitica(_politica, _e, true, ahora, trabajadas),
                              _usado(_permisos, QStringLiteral("enfermedad")));
    // Again `|=`, so the vacation card is updated whether or not the sick card changed.
    cambio |= _fijarSaldo(_saldoVacaciones,
                          acreditadoSegunPolitica(_politica, _e, false, ahora, trabajadas),
                          _usado(_permisos, QStringLiteral("vacaciones")));
    return cambio;
}

void PantallaSaldos::_mostrarPermisos() {
    QList<QWidget*> filas;
    if (_permisos.isEmpty())
        filas.append(etiqueta(txt(QStringLiteral("Todavia no hay permisos registrados"),
                                  QStringLiteral("No leave recorded yet")),
                              "textoSecundario", QStringLiteral("sinPermisosLabel")));
    // Adds nothing when the list is empty, so the notice and the record cards never appear
    // together.
    for (const Permiso& p : std::as_const(_permisos)) {
        auto* t = tarjeta(QStringLiteral("tarjetaPermiso"));
        auto* fila = new QHBoxLayout(t);
        fila->setContentsMargins(14, 10, 8, 10);
        fila->setSpacing(12);
        auto* dibujo = new QLabel;
        dibujo->setPixmap(icono(iconoDeTipo(p.tipo), tema::navy).pixmap(24, 24));
        fila->addWidget(dibujo);
        auto* textos = new QVBoxLayout;
        textos->setSpacing(2);
        // A leave that begins and ends on the same date shows it once; otherwise both dates are
        // joined by an arrow.
        textos->addWidget(etiqueta(p.tipoTxt() + QStringLiteral(" · ") +
                                       (p.desde == p.hasta ? p.desde
                                                           : p.desde + QStringLiteral(" → ") + p.hasta),
                                   "textoFuerte", QStringLiteral("tituloPermiso")));
        QString detalle = fmtH(p.totalHoras()) + QStringLiteral(" h · ") +
                          (p.pagado ? txt(QStringLiteral("Pagado"), QStringLiteral("Paid"))
                                    : txt(QStringLiteral("Sin pago"), QStringLiteral("Unpaid")));
        if (!p.nota.isEmpty()) detalle += QStringLiteral(" · ") + p.nota;
        textos->addWidget(etiqueta(detalle, "textoSecundario", QStringLiteral("detallePermiso")));
        fila->addLayout(textos, 1);
        auto* borrar = botonBorrar(QStringLiteral("borrarPermisoButton"),
                                   txt(QStringLiteral("Eliminar"), QStringLiteral("Delete")));
        // Captures a copy of the id: `p` refers into _permisos, which the next delivery may
        // replace while the button still exists.
        connect(borrar, &QPushButton::clicked, this, [this, id = p.id] { _borrar(id); });
        fila->addWidget(borrar);
        filas.append(t);
    }

    // The new rows take the old ones' place at the same scroll position.
    auto* area = findChild<QScrollArea*>(QStringLiteral("saldosScroll"));
    // Read before the rows go, because the shrinking content could pull the scroll bar back to a
    // smaller value.
    const int desplazado = area->verticalScrollBar()->value();
    for (QWidget* w : std::as_const(_filas)) {
        _lista->removeWidget(w);
        // Deletion waits for the event loop, as one of these rows may hold the button whose click
        // is still being handled. Hiding it keeps the old row from showing over the new ones
        // meanwhile.
        w->deleteLater();
        w->hide();
    }
    _filas = filas;
    for (QWidget* w : std::as_const(_filas)) {
        // The last item is the stretch, so each row goes in just before it. With two cards, the
        // header and the stretch, count() is 4: the first row gets index 3, the second index 4,
        // and the order is kept.
        _lista->insertWidget(_lista->count() - 1, w);
        w->show();
    }
    area->verticalScrollBar()->setValue(desplazado);
}

// Takes the id by value, so the coroutine keeps its own copy even if the button that started it is
// deleted during the wait.
QCoro::Task<> PantallaSaldos::_borrar(QString id) {
    QPointer self(this);
    try {
        QCoro::Task<void> borrado = Nube::borrarPermiso(id);
        co_await borrado;
    } catch (const docstore::Error&) {
        // The record stays in the list.
    }
    if (!sigueMostrada(self)) co_return;
}

QCoro::Task<> PantallaSaldos::_dialogoPermiso() {
    auto* d = new DialogoPermiso(this, _e);
    d->abrir();
    QCoro::Task<QVariant> cierre = d->resultado();
    // The dialog's answer is not used: a new record reaches the page through the watch, like any
    // other change.
    co_await cierre;
}
