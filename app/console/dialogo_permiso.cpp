/*
 * Collects one employee's leave, turns its date range and the optional hours text into hours by
 * date, and stores the result as one record. The type, the dates and the paid flag are copied into
 * _estado as they change, while the hours and the note stay in their fields until _guardar reads
 * them. _elegirFecha and _guardar are coroutines that the dialog may not outlive, so after a wait
 * they check a QPointer through sigueMostrada before touching it again.
 */
#include "dialogo_permiso.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "estado.h"
#include "ficha_empleado.h"
#include "formulario.h"
#include "nube.h"
#include "reloj.h"
#include "sesion.h"
#include "velkaro_app.h"

namespace {

// The range handed to the picker, the same for From and To.
const QDate kPrimera(2024, 1, 1);
const QDate kUltima(2030, 1, 1);

// `valor` is what goes into the record, whatever the language; `es` and `en` are only labels. A
// label can be reworded freely, but a changed `valor` no longer matches records stored before.
struct Tipo {
    const char* valor;
    const char* es;
    const char* en;
};
const Tipo kTipos[] = {{"vacaciones", "Vacaciones", "Vacation"},
                       {"enfermedad", "Enfermedad", "Sick"},
                       {"permiso", "Permiso", "Leave"},
                       {"otro", "Otro", "Other"}};

}  // namespace

DialogoPermiso::DialogoPermiso(QWidget* contexto, Empleado e)
    : Dialogo(contexto, QStringLiteral("permisoDialog"),
              txt(QStringLiteral("Registrar permiso"), QStringLiteral("Register leave"))),
      _e(std::move(e)) {
    // Both ends start at the current moment, so an untouched dialog covers one day, today.
    _estado.desde = _estado.hasta = Reloj::ahora();
    fijarAncho(480);
    QVBoxLayout* col = columnaDesplazable(this, QStringLiteral("permisoScroll"));

    auto* tipo = new Desplegable(QStringLiteral("tipoDesplegable"),
                                 txt(QStringLiteral("Tipo"), QStringLiteral("Type")));
    for (const Tipo& t : kTipos)
        tipo->agregarOpcion(txt(QString::fromLatin1(t.es), QString::fromLatin1(t.en)),
                            QString::fromLatin1(t.valor));
    // Set before the connection below, so that nothing it may emit reaches _dibujar while _desde
    // and _hasta are still null.
    tipo->fijarValor(_estado.tipo);
    connect(tipo, &Desplegable::elegido, this, [this](const QVariant& v) {
        const QString valor = v.toString();
        // An empty choice falls back to the starting type, so a record never goes out without one.
        _estado.tipo = valor.isEmpty() ? QStringLiteral("vacaciones") : valor;
        _dibujar();
    });
    col->addWidget(tipo);

    const ParDeSelectores fechas =
        parDeSelectores(txt(QStringLiteral("Desde"), QStringLiteral("From")), QStringLiteral("desdeButton"),
                        txt(QStringLiteral("Hasta"), QStringLiteral("To")), QStringLiteral("hastaButton"));
    _desde = fechas.primero;
    _hasta = fechas.segundo;
    col->addWidget(fechas.fila);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(_desde, &QPushButton::clicked, this, [this] { _elegirFecha(true); });
    connect(_hasta, &QPushButton::clicked, this, [this] { _elegirFecha(false); });

    auto* horas = new CampoTexto(QStringLiteral("horasCampo"),
                                 txt(QStringLiteral("Horas (solo para un dia parcial)"),
                                     QStringLiteral("Hours (only for a partial single day)")),
                                 CampoTexto::Clase::Decimal);
    horas->fijarPista(txt(QStringLiteral("Vacio = dias completos"), QStringLiteral("Empty = full days")));
    _horas = horas->campo();
    col->addWidget(horas);
    auto* nota = new CampoTexto(QStringLiteral("notaCampo"), txt(QStringLiteral("Nota"), QStringLiteral("Note")));
    _nota = nota->campo();
    col->addWidget(nota);
    auto* pagado = new Interruptor(QStringLiteral("pagadoSwitch"),
                                   txt(QStringLiteral("Pagado"), QStringLiteral("Paid")));
    pagado->setChecked(_estado.pagado);
    connect(pagado, &Interruptor::toggled, this, [this](bool si) {
        _estado.pagado = si;
        _dibujar();
    });
    col->addWidget(pagado);
    col->addStretch();

    _guardarBoton = pieCancelarGuardar(this);
    connect(_guardarBoton, &QPushButton::clicked, this, [this] { _guardar(); });
    _dibujar();
}

DialogoPermiso::~DialogoPermiso() = default;

void DialogoPermiso::_dibujar() {
    _desde->setText(fechaStr(_estado.desde));
    _hasta->setText(fechaStr(_estado.hasta));
    emit redibujado();
}

// Each end keeps its own time of day; only the day changes. With From on 3 May and To on 5 May,
// picking 8 May moves both to the 8th, while picking 4 May leaves To on the 5th.
void DialogoPermiso::elegirDesde(const QDate& dia) {
    _estado.desde = QDateTime(dia, _estado.desde.time());
    if (_estado.hasta.date() < dia) _estado.hasta = QDateTime(dia, _estado.hasta.time());
    _dibujar();
}

void DialogoPermiso::elegirHasta(const QDate& dia) {
    _estado.hasta = QDateTime(dia, _estado.hasta.time());
    _dibujar();
}

QCoro::Task<> DialogoPermiso::_elegirFecha(bool desde) {
    QPointer self(this);
    const QDate inicial = (desde ? _estado.desde : _estado.hasta).date();
    QCoro::Task<std::optional<QDate>> picker = elegirFecha(this, inicial, kPrimera, kUltima);
    const std::optional<QDate> dia = co_await picker;
    // A picker left without a date changes nothing, and neither does one that ends after the
    // dialog has gone.
    if (!sigueMostrada(self) || !dia) co_return;
    if (desde)
        self->elegirDesde(*dia);
    else
        self->elegirHasta(*dia);
}

QCoro::Task<> DialogoPermiso::_guardar() {
    // The method is public, so a call can come without the button; the flag stops a second save
    // that the disabled button alone would not.
    if (_ocupado) co_return;
    QPointer self(this);
    QMap<QString, double> porFecha;
    try {
        porFecha = horasDePermiso(_e, _estado.desde.date(), _estado.hasta.date(), _horas->text());
    } catch (const std::exception&) {
        // A stored custom time that does not read: no hours can be worked out for the range.
    }
    // An exception above leaves the map empty too, so both cases end in this notice. Nothing is
    // marked busy yet, and the user can correct the range and press Save again.
    if (porFecha.isEmpty()) {
        aviso(this,
              txt(QStringLiteral("No hay dias de trabajo en ese rango"),
                  QStringLiteral("No work days in that range")),
              true);
        co_return;
    }
    // The record is filled before the wait, so a later change in the dialog cannot alter what is
    // being written.
    Permiso p;
    p.numero = _e.numero;
    p.nombre = _e.nombre;
    p.tipo = _estado.tipo;
    p.desde = fechaStr(_estado.desde);
    p.hasta = fechaStr(_estado.hasta);
    p.horasPorFecha = std::move(porFecha);
    p.pagado = _estado.pagado;
    p.nota = _nota->text().trimmed();
    p.registradoPor = adminActual ? adminActual->usuario : QString();
    // One press stores one record: Save waits disabled until the write has ended.
    _ocupado = true;
    fijarDisponible(_guardarBoton, false);
    try {
        QCoro::Task<void> escritura = Nube::guardarPermiso(std::move(p));
        co_await escritura;
        // The write has ended by now; with the dialog gone, only the closing is skipped.
        if (!sigueMostrada(self)) co_return;
        self->cerrar(true);
    } catch (const docstore::Error&) {
        if (!sigueMostrada(self)) co_return;
        // Only a failure frees Save again, with the values still in place for another try. After a
        // success the dialog closes while still marked busy.
        self->_ocupado = false;
        fijarDisponible(self->_guardarBoton, true);
        aviso(self,
              txt(QStringLiteral("No se pudo guardar el permiso; intenta de nuevo"),
                  QStringLiteral("Could not save the leave record; try again")),
              true);
    }
}
