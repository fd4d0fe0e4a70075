/*
 * Lists the company's special days and edits one of them in a dialog. The section keeps a
 * subscription whose deliveries replace _dias and rebuild the cards; its add and edit buttons only
 * emit dialogoPedido, and _dialogoEspecial opens the dialog. The dialog copies the day into its
 * own members, which the pickers and switches change, and dia() puts them together again for
 * saving. It writes the day itself and closes only after the write succeeds. The section does not
 * alter its list after saving or deleting, but waits for the next delivery.
 */
#include "seccion_especiales.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ayudas.h"
#include "controles.h"
#include "controles_consola.h"
#include "estado.h"
#include "formulario.h"
#include "iconos.h"
#include "nube.h"
#include "reloj.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

const QString kSep = QStringLiteral(" · ");

// A whole number from `desde` to `hasta`, or nothing.
std::optional<int> numeroEntre(const QString& texto, int desde, int hasta) {
    // Text that is not a number and a number out of range end alike, as nothing, so the caller
    // chooses one fallback for both. With limits 0 and 23, 23 passes and 24 does not.
    const std::optional<int> n = enteroTecleado(texto);
    if (!n || *n < desde || *n > hasta) return std::nullopt;
    return n;
}

// Receives buttons that are already connected, so it needs to know nothing of the section. The
// card's layout becomes responsible for them, and they are destroyed with the card.
QWidget* tarjetaEspecial(const DiaEspecial& d, QPushButton* editar, QPushButton* borrar) {
    auto* t = tarjeta(QStringLiteral("tarjetaEspecial"));
    auto* fila = new QHBoxLayout(t);
    fila->setContentsMargins(14, 10, 10, 10);
    fila->setSpacing(12);
    auto* icono = new QLabel;
    icono->setObjectName(QStringLiteral("especialIcono"));
    // The `::` is needed because the local label is also called `icono` and hides the function of
    // that name.
    icono->setPixmap(::icono(Icono::Celebracion, tema::navy).pixmap(28, 28));
    fila->addWidget(icono, 0, Qt::AlignVCenter);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(
        etiqueta(d.fecha + kSep + d.nombre, "textoFuerte", QStringLiteral("especialTitulo")));
    textos->addWidget(
        etiqueta(subtituloEspecial(d), "textoSecundario", QStringLiteral("especialSubtitulo")));
    fila->addLayout(textos, 1);
    fila->addWidget(editar);
    fila->addWidget(borrar);
    return t;
}

}  // namespace

// Empty text means no early exit. Any other text gives a valid time, with each part out of range
// replaced on its own: \"15:30\" stays 15:30, \"25:10\" becomes 12:10 and \"15:75\" becomes 15:00.
std::optional<QTime> salidaDeTexto(const QString& texto) {
    if (texto.isEmpty()) return std::nullopt;
    const QStringList partes = texto.split(QLatin1Char(':'));
    const int hora = numeroEntre(partes.value(0), 0, 23).value_or(12);
    // value() returns an empty string past the end of the list, so a text without a colon does not
    // read out of bounds.
    const int minuto = numeroEntre(partes.value(1), 0, 59).value_or(0);
    return QTime(hora, minuto);
}

QString subtituloEspecial(const DiaEspecial& d) {
    // The kind of pay is always present, and the other parts are added independently. A fully paid
    // day with an early exit at 13:00 reads \"Dia completo pagado · Salida 13:00\" in Spanish, and
    // a closed plant would stand between the two.
    QString s = d.pagoCompleto
                    ? txt(QStringLiteral("Dia completo pagado"), QStringLiteral("Full day paid"))
                    : txt(QStringLiteral("Pago normal"), QStringLiteral("Normal pay"));
    if (d.cierraPlanta)
        s += kSep + txt(QStringLiteral("Planta cerrada"), QStringLiteral("Plant closed"));
    if (!d.salidaAnticipada.isEmpty())
        s += kSep + txt(QStringLiteral("Salida"), QStringLiteral("Out")) + QLatin1Char(' ') +
             d.salidaAnticipada;
    return s;
}

// ---- SeccionEspeciales -----------------------------------------------------------------------

SeccionEspeciales::SeccionEspeciales(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("seccionEspeciales"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(8);
    auto* agregar = botonDeIcono(
        QStringLiteral("nuevoEspecialButton"), icono(Icono::Mas, tema::navy),
        txt(QStringLiteral("Dia especial nuevo"), QStringLiteral("New special day")), false);
    caja->addLayout(filaTitulo(txt(QStringLiteral("Dias festivos / especiales"),
                                   QStringLiteral("Holidays / special days")),
                               QStringLiteral("especialesTitulo"), agregar));
    // An empty optional asks for a new day, while the edit buttons send the day itself; the dialog
    // picks its title and starting values by that difference.
    connect(agregar, &QPushButton::clicked, this, [this] { emit dialogoPedido(std::nullopt); });
    caja->addWidget(etiqueta(
        txt(QStringLiteral("En estos dias se paga el dia completo aunque salgan temprano. Si la "
                           "planta cierra, el dia se paga sin trabajar y no cuenta como falta."),
            QStringLiteral("On these days the full day is paid even if people leave early. If the "
                           "plant closes, the day is paid without working and is not an absence.")),
        "textoSecundario", QStringLiteral("especialesNota")));
    // Stays in the layout for the life of the section. _redibujar only shows or hides it, so it is
    // kept out of _lista, which is emptied on each redraw.
    _vacio = etiqueta(txt(QStringLiteral("Todavia no hay dias especiales"),
                          QStringLiteral("No special days yet")),
                      "textoSecundario", QStringLiteral("sinEspecialesLabel"));
    caja->addWidget(_vacio);
    _lista = new QVBoxLayout;
    _lista->setSpacing(8);
    caja->addLayout(_lista);
    // Subscribed once _vacio and _lista exist, because a delivery redraws through both. The error
    // handler does nothing, so the days last received stay on screen.
    _sub = Nube::especiales(
        [this](QList<DiaEspecial> dias) {
            _dias = std::move(dias);
            _redibujar();
        },
        [](const docstore::Error&) {});
    // Draws the section without waiting for the first delivery, so the line for an empty list is
    // in its right state from the start.
    _redibujar();
}

SeccionEspeciales::~SeccionEspeciales() = default;

// Rebuilds all the cards without comparing them with the previous ones, and emits redibujado each
// time, even when the delivered days are the same.
void SeccionEspeciales::_redibujar() {
    vaciar(_lista);
    for (const DiaEspecial& d : std::as_const(_dias)) {
        auto* editar =
            botonDeIcono(QStringLiteral("editarEspecialButton"), icono(Icono::Editar, tema::navy),
                         txt(QStringLiteral("Editar"), QStringLiteral("Edit")), false);
        auto* borrar = botonBorrar(QStringLiteral("borrarEspecialButton"),
                                   txt(QStringLiteral("Borrar"), QStringLiteral("Delete")));
        // Captures a copy of the whole day, since `d` refers into _dias and the next delivery
        // replaces that list.
        connect(editar, &QPushButton::clicked, this, [this, d] { emit dialogoPedido(d); });
        // The date alone is enough: it is what a special day is deleted by.
        connect(borrar, &QPushButton::clicked, this, [this, f = d.fecha] { _borrar(f); });
        _lista->addWidget(tarjetaEspecial(d, editar, borrar));
    }
    _vacio->setVisible(_dias.isEmpty());
    emit redibujado();
}

// The date is taken by value so that it outlives the button's handler during the wait. Success
// shows no message; the card goes when the subscription delivers the list without that day.
QCoro::Task<> SeccionEspeciales::_borrar(QString fecha) {
    QPointer self(this);
    try {
        QCoro::Task<void> borrado = Nube::borrarEspecial(fecha);
        co_await borrado;
    } catch (...) {
        // The notice needs a living section as its context, so a failure that arrives after the
        // page has gone is dropped silently.
        if (sigueMostrada(self)) aviso(self, textoNoBorrado(), true);
    }
}

QCoro::Task<> SeccionEspeciales::_dialogoEspecial(std::optional<DiaEspecial> d) {
    QPointer self(this);
    // The dialog copies what it needs from `d` while it is being built, so editing does not change
    // the day held by the list.
    auto* dialogo = new DialogoEspecial(this, d);
    dialogo->abrir();
    QCoro::Task<QVariant> cierre = dialogo->resultado();
    // Waits only for the closing; the answer is ignored because the dialog has already stored the
    // day.
    co_await cierre;
    if (!sigueMostrada(self)) co_return;
}

// ---- DialogoEspecial -------------------------------------------------------------------------

DialogoEspecial::DialogoEspecial(QWidget* contexto, const std::optional<DiaEspecial>& d)
    : Dialogo(contexto, QStringLiteral("especialDialog"),
              d ? txt(QStringLiteral("Editar dia especial"), QStringLiteral("Edit special day"))
                : txt(QStringLiteral("Dia especial nuevo"), QStringLiteral("New special day"))) {
    // A new day and a stored date that does not parse as ISO, such as 2025-12-24, both lead to an
    // invalid QDate, and the dialog then starts on today's date.
    const QDate guardada = d ? QDate::fromString(d->fecha, Qt::ISODate) : QDate();
    _fecha = guardada.isValid() ? guardada : Reloj::ahora().date();
    // For a new day the switches and the exit time keep the initial values of their members.
    if (d) {
        _pagoCompleto = d->pagoCompleto;
        _cierraPlanta = d->cierraPlanta;
        _salida = salidaDeTexto(d->salidaAnticipada);
    }

    QVBoxLayout* caja = cuerpo();
    caja->setSpacing(12);

    // Builds one row of title, value and button. The label is handed back through `texto`, so that
    // it lands in a member for _mostrar to fill, and the button is returned to be connected
    // further down.
    auto filaElegir = [&](const QString& titulo, const char* nombreTexto, const char* nombreBoton,
                          QLabel** texto) {
        caja->addWidget(etiqueta(titulo, "etiquetaCampo"));
        auto* fila = new QHBoxLayout;
        *texto = etiqueta(QString(), "texto", QString::fromLatin1(nombreTexto));
        auto* elegir = new QPushButton(txt(QStringLiteral("Elegir"), QStringLiteral("Pick")));
        elegir->setObjectName(QString::fromLatin1(nombreBoton));
        tema::rol(elegir, "tonal");
        fila->addWidget(*texto, 1);
        fila->addWidget(elegir);
        caja->addLayout(fila);
        return elegir;
    };
    auto* elegirFecha = filaElegir(txt(QStringLiteral("Fecha"), QStringLiteral("Date")),
                                   "fechaEspecialLabel", "elegirFechaButton", &_fechaTexto);
    auto* nombre = new CampoTexto(QStringLiteral("nombreEspecial"),
                                  txt(QStringLiteral("Nombre"), QStringLiteral("Name")));
    // Keeps the inner line edit: dia() reads the name from it at saving time, so no separate copy
    // of the text has to be kept in step.
    _nombre = nombre->campo();
    nombre->fijarPista(txt(QStringLiteral("Nochebuena, Dia de la Independencia..."),
                           QStringLiteral("Christmas Eve, Independence Day...")));
    if (d) _nombre->setText(d->nombre);
    caja->addWidget(nombre);
    auto* elegirSalida = filaElegir(
        txt(QStringLiteral("Salida anticipada (opcional)"), QStringLiteral("Early out (optional)")),
        "salidaEspecialLabel", "elegirSalidaButton", &_salidaTexto);

    auto* pago = new Interruptor(
        QStringLiteral("pagoCompletoSwitch"),
        txt(QStringLiteral("Se paga el dia completo"), QStringLiteral("Full day paid")),
        txt(QStringLiteral("Quien venga cobra el dia completo aunque salga temprano"),
            QStringLiteral("Whoever comes in gets the full day even if they leave early")));
    auto* cierra = new Interruptor(
        QStringLiteral("cierraPlantaSwitch"),
        txt(QStringLiteral("La planta cierra"), QStringLiteral("Plant closed")),
        txt(QStringLiteral("Nadie trabaja: el dia se paga y no cuenta como falta"),
            QStringLiteral("Nobody works: the day is paid and it is not an absence")));
    // A switch's minimum is the height it needs at its narrowest; the column gives it the
    // height for its real width, so that minimum would only stretch the other rows.
    pago->setMinimumHeight(1);
    cierra->setMinimumHeight(1);
    // The switches are set before their signals are connected; the members already hold these
    // values, so no handler has to run for them.
    pago->setChecked(_pagoCompleto);
    cierra->setChecked(_cierraPlanta);
    caja->addWidget(pago);
    caja->addWidget(cierra);
    connect(pago, &Interruptor::toggled, this, [this](bool v) { _pagoCompleto = v; });
    connect(cierra, &Interruptor::toggled, this, [this](bool v) { _cierraPlanta = v; });

    agregarBoton(txt(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                 QStringLiteral("cancelarButton"), "planoClaro");
    // Added without the automatic closing: an empty name or a failed write must leave the dialog
    // open with its contents. _guardar closes it itself.
    _guardarBoton = agregarBotonSinCerrar(txt(QStringLiteral("Guardar"), QStringLiteral("Save")),
                                          QStringLiteral("guardarButton"), "relleno");
    connect(elegirFecha, &QPushButton::clicked, this, [this] { _elegirFecha(); });
    connect(elegirSalida, &QPushButton::clicked, this, [this] { _elegirSalida(); });
    connect(_guardarBoton, &QPushButton::clicked, this, [this] { _guardar(); });
    // Needs both labels and the starting values, so it runs at the end of the constructor.
    _mostrar();
}

// Affects only what is seen. The time is shown through horaLocalizada, while dia() writes it with
// textoHora, so the display format can change without touching stored days.
void DialogoEspecial::_mostrar() {
    _fechaTexto->setText(fechaStr(_fecha));
    _salidaTexto->setText(_salida
                              ? horaLocalizada(*_salida)
                              : txt(QStringLiteral("Sin registrar"), QStringLiteral("Not set")));
}

// The date picker's answer comes in here; setting the member and its label together keeps what is
// shown equal to what will be saved.
void DialogoEspecial::fijarFecha(const QDate& fecha) {
    _fecha = fecha;
    _mostrar();
}

void DialogoEspecial::fijarSalida(const QTime& hora) {
    _salida = hora;
    _mostrar();
}

// Collects the current state without changing anything, so it can be called at any moment after
// construction.
DiaEspecial DialogoEspecial::dia() const {
    DiaEspecial d;
    d.fecha = fechaStr(_fecha);
    // Trimmed before the check in _guardar, so a name made only of spaces counts as empty and is
    // refused.
    d.nombre = _nombre->text().trimmed();
    d.pagoCompleto = _pagoCompleto;
    d.cierraPlanta = _cierraPlanta;
    // No exit time is stored as empty text, which salidaDeTexto turns back into nothing when the
    // day is edited again.
    d.salidaAnticipada = _salida ? textoHora(*_salida) : QString();
    return d;
}

QCoro::Task<> DialogoEspecial::_elegirFecha() {
    QPointer self(this);
    // The picker opens on the current date and is given January 1, 2024 and January 1, 2030 as its
    // limits.
    QCoro::Task<std::optional<QDate>> eleccion =
        elegirFecha(this, _fecha, QDate(2024, 1, 1), QDate(2030, 1, 1));
    const std::optional<QDate> fecha = co_await eleccion;
    if (!sigueMostrada(self)) co_return;
    // Closing the picker without a choice gives nothing, and the earlier date stays.
    if (fecha) self->fijarFecha(*fecha);
}

QCoro::Task<> DialogoEspecial::_elegirSalida() {
    QPointer self(this);
    // Starts at 12:00 when no time is set, the same hour salidaDeTexto falls back to. It is only
    // the picker's starting point: _salida stays unset unless a time is chosen.
    QCoro::Task<std::optional<QTime>> eleccion = elegirHora(this, _salida.value_or(QTime(12, 0)));
    const std::optional<QTime> hora = co_await eleccion;
    if (!sigueMostrada(self)) co_return;
    if (hora) self->fijarSalida(*hora);
}

QCoro::Task<> DialogoEspecial::_guardar() {
    // Stops a second save while the first is still being written. The disabled button prevents
    // most repeats, but this flag also covers a call that does not come through it.
    if (_guardando) co_return;
    // A snapshot held in the coroutine's frame: changes made in the dialog during the write do not
    // reach the day being stored.
    const DiaEspecial d = dia();
    // Checked before the flag is raised and the button disabled, so after a refusal the user can
    // correct the name and save again at once.
    if (d.nombre.isEmpty()) {
        aviso(
            this,
            txt(QStringLiteral("El nombre es obligatorio"), QStringLiteral("The name is required")),
            true);
        co_return;
    }
    QPointer self(this);
    _guardando = true;
    fijarDisponible(_guardarBoton, false);
    try {
        QCoro::Task<void> escritura = Nube::guardarEspecial(d);
        co_await escritura;
        // The dialog may have been closed during the write, in which case the day is stored and
        // there is nothing left to close.
        if (!sigueMostrada(self)) co_return;
        // The flag stays raised and the button disabled on this path, so no further write can
        // start while the dialog closes.
        self->cerrar(true);
    } catch (...) {
        if (!sigueMostrada(self)) co_return;
        // Undoes the two steps taken before the write, in the same dialog and with its values
        // intact, so the user can try again after the notice.
        self->_guardando = false;
        fijarDisponible(self->_guardarBoton, true);
        aviso(self, textoNoGuardado(), true);
    }
}
