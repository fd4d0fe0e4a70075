/*
 * Runs the form that creates or edits an employee, from filling its controls to storing the
 * result. The controls write into one set of values, _v; the pickers and photo sources change it
 * too and then call _dibujar, which shows what follows from it. A save checks _v, confirms a new
 * employee's number, hashes a typed PIN, works out a Plan and writes it as one batch before
 * closing. The dialog's coroutines hold a QPointer to it and ask sigueMostrada after a wait before
 * touching it again. _ocupado keeps a save and a delete from overlapping.
 */
#include "dialogo_empleado.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ayudas.h"
#include "camara.h"
#include "claves.h"
#include "controles.h"
#include "controles_consola.h"
#include "docstore/async.h"
#include "espera.h"
#include "estado.h"
#include "formulario.h"
#include "foto_reducida.h"
#include "nube.h"
#include "piezas.h"
#include "reloj.h"
#include "selector_imagen.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

const QString kSinHora = QStringLiteral("—");

QString hoy() {
    return fechaStr(Reloj::ahora());
}

// What a save writes, worked out before the first write.
struct Plan {
    // Empty when no new photo was chosen in this dialog; the document then keeps the photo id it
    // had.
    std::optional<std::pair<QString, QString>> foto;  // id and stored form
    Empleado documento;
    std::optional<Nube::Cambio> cambio;
};

// `v` is a copy, so the photo id set below does not reach the dialog's own values; a retry works
// it out again from the number.
Plan planear(ValoresEmpleado v, const std::optional<Empleado>& e, const QString& pinGuardado) {
    Plan plan;
    if (v.fotoNueva) {
        // The id depends on the number alone, so a photo chosen again for the same employee goes
        // to the same id. It has to be set before empleadoAGuardar reads `v`, or the document
        // would not point to the photo.
        v.fotoId = QStringLiteral("perfil_") + idSeguro(v.numero);
        plan.foto = {{v.fotoId, *v.fotoNueva}};
    }
    // Read once, so that the history and the document carry the same day even if midnight passes
    // between the two calls.
    const QString dia = hoy();
    plan.documento =
        empleadoAGuardar(v, historialAlGuardar(v, e ? &*e : nullptr, dia), pinGuardado, dia);
    // A new employee has no earlier shift to compare with, so it gets no audit entry. Without a
    // logged-in administrator the entry carries an empty user name.
    if (e && turnoCambiado(v, *e))
        plan.cambio = cambioDeTurno(v, *e, adminActual ? adminActual->usuario : QString());
    return plan;
}

// The writes of a save in one batch: the photo, the document and the audit entry of a shift
// change are stored together or not at all, so that no change of shift is ever stored without
// its audit entry. Once begun it goes on to its end whatever becomes of the dialog.
QCoro::Task<> escribir(Plan plan) {
    // The plan is a by-value parameter, so it lives in the coroutine's own frame and nothing here
    // reaches back to the dialog. The batch has one to three writes; the document is the one that
    // is always in it.
    QList<docstore::Write> lote;
    if (plan.foto) lote.append(Nube::escrituraFoto(plan.foto->first, plan.foto->second));
    lote.append(Nube::escrituraEmpleado(plan.documento));
    if (plan.cambio) lote.append(Nube::escrituraCambio(*plan.cambio));
    QCoro::Task<void> tarea = Nube::escribirJuntos(std::move(lote));
    co_await tarea;
}

// A time text "HH:MM" read for a picker: an hour that is no number counts as `hora`, a minute
// that is no number as 0.
QTime horaInicial(const QString& texto, int hora) {
    // "07:30" gives 07:30. An empty text gives `hora`:00, since value() returns an empty string
    // for a missing part. "25:10" and "07:75" parse as numbers but make no valid time, so both
    // also end as `hora`:00.
    const QStringList partes = texto.split(QLatin1Char(':'));
    bool ok = false;
    int h = partes.value(0).toInt(&ok);
    if (!ok) h = hora;
    int m = partes.value(1).toInt(&ok);
    if (!ok) m = 0;
    const QTime t(h, m);
    return t.isValid() ? t : QTime(hora, 0);
}

QString textoTurno(const QString& codigo) {
    // The code must be "1", "2", "3" or "C", the four that _construir passes: any other would
    // index outside `horas`. "2" reads horas[1] and gives "Shift 2 (14:00-22:30)".
    if (codigo == QLatin1String("C"))
        return txt(QStringLiteral("Personalizado (oficina)"), QStringLiteral("Custom (office)"));
    static const char* const horas[] = {"06:00-14:30", "14:00-22:30", "22:30-06:30"};
    return txt(QStringLiteral("Turno"), QStringLiteral("Shift")) + QLatin1Char(' ') + codigo +
           QStringLiteral(" (") + QLatin1String(horas[codigo.toInt() - 1]) + QLatin1Char(')');
}

// A caption and a value on one line, with a "Pick" button at the right.
QPushButton* filaConElegir(QWidget* fila, const QString& texto, QLabel** valor,
                           const QString& nombreValor, const QString& nombreBoton) {
    // `fila` must come without a layout, as a widget holds one at most. The value label starts
    // empty and is handed out through `valor` so that _dibujar can fill it later; the button is
    // returned unconnected.
    auto* caja = new QHBoxLayout(fila);
    caja->setContentsMargins(0, 0, 0, 0);
    auto* textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(etiqueta(texto, "etiquetaCampo"));
    *valor = etiqueta(QString(), "texto", nombreValor);
    textos->addWidget(*valor);
    caja->addLayout(textos, 1);
    auto* b = new QPushButton(txt(QStringLiteral("Elegir"), QStringLiteral("Pick")));
    b->setObjectName(nombreBoton);
    b->setCursor(Qt::PointingHandCursor);
    tema::rol(b, "tonal");
    caja->addWidget(b, 0, Qt::AlignVCenter);
    return b;
}

}  // namespace

QString DialogoEmpleado::textoFalloAlmacen() {
    return txt(QStringLiteral("No se pudo guardar en la base de datos; intenta de nuevo"),
               QStringLiteral("Could not write to the database; try again"));
}

// The base class is initialised first, so the title still reads `e` before it is moved into _e. _v
// is built from _e, which therefore has to be declared before _v in the class.
DialogoEmpleado::DialogoEmpleado(QWidget* contexto, std::optional<Empleado> e, QString numero)
    : Dialogo(contexto, QStringLiteral("empleadoDialog"),
              e ? txt(QStringLiteral("Editar empleado"), QStringLiteral("Edit employee"))
                : txt(QStringLiteral("Empleado nuevo"), QStringLiteral("New employee"))),
      _e(std::move(e)),
      _v(ValoresEmpleado::de(_e, numero, hoy())) {
    fijarAncho(520);
    _construir();
    // Comes after _construir because _leerFoto ends in _dibujar, which needs the controls. The
    // returned task is dropped: a QCoro coroutine runs on without it, and the form is drawn
    // meanwhile with the person icon.
    if (!_v.fotoId.isEmpty()) _leerFoto(_v.fotoId);
    _dibujar();
}

DialogoEmpleado::~DialogoEmpleado() = default;

// Creates the controls once; what changes later is set in _dibujar. Controls with a starting value
// receive it before their signal is connected, so that filling them does not write back into _v.
void DialogoEmpleado::_construir() {
    QVBoxLayout* col = columnaDesplazable(this, QStringLiteral("empleadoScroll"));

    // 1–4: the photo, its two sources and its status.
    auto* foto = new FotoCircular(QStringLiteral("fotoEmpleado"), 44);
    _foto = foto;
    col->addWidget(foto, 0, Qt::AlignHCenter);
    auto* fuentes = new QHBoxLayout;
    fuentes->addStretch();
    auto* sacar = botonTexto(QStringLiteral("sacarFotoButton"), Icono::Camara, false);
    sacar->setText(txt(QStringLiteral("Sacar foto"), QStringLiteral("Take photo")));
    auto* elegir = botonTexto(QStringLiteral("elegirFotoButton"), Icono::Mas, false);
    elegir->setText(txt(QStringLiteral("Elegir foto"), QStringLiteral("Choose photo")));
    fuentes->addWidget(sacar);
    fuentes->addWidget(elegir);
    fuentes->addStretch();
    col->addLayout(fuentes);
    _estadoFoto = new TextoColor(QStringLiteral("estadoFotoLabel"), tema::fuente::normal, true);
    _estadoFoto->setAlignment(Qt::AlignHCenter);
    col->addWidget(_estadoFoto);
    connect(sacar, &QPushButton::clicked, this, [this] { _sacarFoto(); });
    connect(elegir, &QPushButton::clicked, this, [this] { _elegirFoto(); });

    // 5: the number, read-only.
    col->addWidget(etiqueta(txt(QStringLiteral("Numero de empleado"), QStringLiteral("Employee number")),
                            "etiquetaCampo"));
    auto* filaNumero = new QHBoxLayout;
    _numero = etiqueta(QString(), "textoDestacado", QStringLiteral("numeroLabel"));
    filaNumero->addWidget(_numero);
    if (nuevo())
        filaNumero->addWidget(etiqueta(txt(QStringLiteral("(automatico)"), QStringLiteral("(automatic)")),
                                       "textoSecundario", QStringLiteral("automaticoLabel")));
    filaNumero->addStretch();
    col->addLayout(filaNumero);

    // 6–8: name, job title, PIN.
    auto* nombre = new CampoTexto(QStringLiteral("nombreCampo"),
                                  txt(QStringLiteral("Nombre completo"), QStringLiteral("Full name")));
    nombre->fijarTexto(_v.nombre);
    connect(nombre, &CampoTexto::textoCambiado, this, [this](const QString& t) { _v.nombre = t; });
    col->addWidget(nombre);
    auto* cargo = new CampoTexto(QStringLiteral("cargoCampo"),
                                 txt(QStringLiteral("Cargo / puesto"), QStringLiteral("Position / job title")));
    cargo->fijarPista(txt(QStringLiteral("Operador, Mecanico, Supervisor..."),
                          QStringLiteral("Operator, Mechanic, Supervisor...")));
    cargo->fijarTexto(_v.cargo);
    connect(cargo, &CampoTexto::textoCambiado, this, [this](const QString& t) { _v.cargo = t; });
    col->addWidget(cargo);
    auto* pin = new CampoTexto(QStringLiteral("pinCampo"), QStringLiteral("PIN"),
                               CampoTexto::Clase::Numero);
    // Unlike the name and the job title, this field is not filled in: the employee holds only the
    // PIN's stored form. When _v.pin is empty, _guardar keeps that form.
    connect(pin, &CampoTexto::textoCambiado, this, [this](const QString& t) { _v.pin = t; });
    col->addWidget(pin);

    // 9: hire date.
    auto* filaIngreso = new QWidget;
    auto* ingreso = filaConElegir(filaIngreso, txt(QStringLiteral("Fecha de ingreso"), QStringLiteral("Hire date")),
                                  &_ingreso, QStringLiteral("ingresoLabel"), QStringLiteral("ingresoButton"));
    col->addWidget(filaIngreso);
    connect(ingreso, &QPushButton::clicked, this, [this] { _elegirIngreso(); });

    // 10–11: shift and the custom times.
    auto* turno = new Desplegable(QStringLiteral("turnoDesplegable"),
                                  txt(QStringLiteral("Turno"), QStringLiteral("Shift")));
    for (const char* c : {"1", "2", "3", "C"})
        turno->agregarOpcion(textoTurno(QLatin1String(c)), QString::fromLatin1(c));
    // Must precede the connection: the handler calls _dibujar, which uses the time boxes and the
    // shift change row, and those are created further down.
    turno->fijarValor(_v.turno);
    connect(turno, &Desplegable::elegido, this, [this](const QVariant& valor) {
        _v.turno = valor.toString();
        _dibujar();
    });
    col->addWidget(turno);
    const ParDeSelectores horas =
        parDeSelectores(txt(QStringLiteral("Entrada"), QStringLiteral("Start")), QStringLiteral("entradaButton"),
                        txt(QStringLiteral("Salida"), QStringLiteral("End")), QStringLiteral("salidaButton"));
    _filaCustom = horas.fila;
    _entrada = horas.primero;
    _salida = horas.segundo;
    col->addWidget(_filaCustom);
    connect(_entrada, &QPushButton::clicked, this, [this] { _elegirHoraCustom(true); });
    connect(_salida, &QPushButton::clicked, this, [this] { _elegirHoraCustom(false); });

    // 12: from when a shift change applies.
    _filaCambio = new QWidget;
    _filaCambio->setObjectName(QStringLiteral("cambioFila"));
    auto* cambio = filaConElegir(_filaCambio,
                                 txt(QStringLiteral("El cambio de turno aplica desde"),
                                     QStringLiteral("Shift change applies from")),
                                 &_cambio, QStringLiteral("cambioLabel"), QStringLiteral("cambioButton"));
    col->addWidget(_filaCambio);
    connect(cambio, &QPushButton::clicked, this, [this] { _elegirCambio(); });

    // 13–14: work days and active.
    col->addWidget(etiqueta(txt(QStringLiteral("Dias de trabajo"), QStringLiteral("Work days")),
                            "etiquetaCampo"));
    auto* dias = new ChipsDias(QStringLiteral("diasChips"));
    dias->fijarDias(_v.dias);
    connect(dias, &ChipsDias::cambiado, this, [this, dias] { _v.dias = dias->dias(); });
    col->addWidget(dias);
    auto* activo = new Interruptor(QStringLiteral("activoSwitch"),
                                   txt(QStringLiteral("Activo"), QStringLiteral("Active")));
    activo->setChecked(_v.activo);
    connect(activo, &Interruptor::toggled, this, [this](bool si) { _v.activo = si; });
    col->addWidget(activo);
    col->addStretch();

    // The foot: Delete for the administrators, Cancel, Save.
    if (!nuevo() && adminActual && adminActual->esAdmin()) {
        _borrarBoton = agregarBotonSinCerrar(txt(QStringLiteral("Eliminar"), QStringLiteral("Delete")),
                                             QStringLiteral("eliminarButton"), "peligro");
        connect(_borrarBoton, &QPushButton::clicked, this, [this] { _borrar(); });
    }
    _guardarBoton = pieCancelarGuardar(this);
    connect(_guardarBoton, &QPushButton::clicked, this, [this] { _guardar(); });
}

// Shows the parts of the form that depend on _v, and must follow each change to them made in code.
// The text fields, the shift list, the day chips and the switch are left alone: they hold their
// own state and report it into _v.
void DialogoEmpleado::_dibujar() {
    // The cast holds because _construir stores a FotoCircular in _foto.
    auto* foto = static_cast<FotoCircular*>(_foto);
    // A newly chosen photo wins over the stored one, and the icon stays while the stored one is
    // not loaded or could not be read.
    if (_v.fotoNueva)
        foto->fijarBase64(*_v.fotoNueva);
    else if (_fotoGuardada.isNull())
        foto->vaciar();
    else
        foto->fijarImagen(_fotoGuardada);
    // An id is enough to count as ready, whether or not its image has arrived: an employee with a
    // stored photo reads "Photo ready" while the icon is still showing.
    const bool lista = _v.fotoNueva || !_v.fotoId.isEmpty();
    _estadoFoto->fijar(lista ? txt(QStringLiteral("Foto lista"), QStringLiteral("Photo ready"))
                             : txt(QStringLiteral("La foto es obligatoria"),
                                   QStringLiteral("Photo is required")),
                       lista ? tema::verdeEntrada : tema::rojo);
    _numero->setText(_v.numero);
    _ingreso->setText(_v.fechaIngreso.isEmpty()
                          ? txt(QStringLiteral("Sin registrar"), QStringLiteral("Not set"))
                          : _v.fechaIngreso);
    // Hiding the row does not clear the times, so going from "C" to "1" and back finds them again.
    _filaCustom->setVisible(_v.turno == QLatin1String("C"));
    _entrada->setText(_v.entradaCustom.isEmpty() ? kSinHora : _v.entradaCustom);
    _salida->setText(_v.salidaCustom.isEmpty() ? kSinHora : _v.salidaCustom);
    // Compared with the employee as it was opened, so choosing the original shift again hides the
    // row. For a new employee it stays hidden.
    _filaCambio->setVisible(_e && turnoCambiado(_v, *_e));
    _cambio->setText(_v.fechaCambio);
    emit redibujado();
}

// The flag is what _guardar and _borrar test on entry; the buttons show the same state. After a
// success it stays set, since the dialog closes.
void DialogoEmpleado::_fijarOcupado(bool ocupado) {
    _ocupado = ocupado;
    fijarDisponible(_guardarBoton, !ocupado);
    fijarDisponible(_borrarBoton, !ocupado);
}

QCoro::Task<> DialogoEmpleado::_leerFoto(QString id) {
    QPointer self(this);
    std::optional<QString> datos;
    try {
        QCoro::Task<std::optional<QString>> lectura = Nube::leerFoto(id);
        datos = co_await lectura;
    } catch (const docstore::Error&) {
        // The person icon stays.
    }
    // A null QPointer, left when the dialog was deleted during the read, also ends here.
    if (!sigueMostrada(self) || !datos) co_return;
    // If another photo was chosen while this one was being read, storing it here does no harm:
    // _dibujar still prefers fotoNueva.
    self->_fotoGuardada = imagenDeBase64(*datos);
    self->_dibujar();
}

// ---- Pickers ----------------------------------------------------------------------------------

QCoro::Task<> DialogoEmpleado::_elegirIngreso() {
    QPointer self(this);
    const QDate hoyDia = Reloj::ahora().date();
    QDate inicial = QDate::fromString(_v.fechaIngreso, Qt::ISODate);
    // An empty or unreadable date gives an invalid QDate, so the picker opens on today, which is
    // also the last day it offers.
    if (!inicial.isValid()) inicial = hoyDia;
    QCoro::Task<std::optional<QDate>> picker = elegirFecha(this, inicial, QDate(1990, 1, 1), hoyDia);
    const std::optional<QDate> dia = co_await picker;
    // A picker left without a choice returns no value, and the date stays as it was.
    if (!sigueMostrada(self) || !dia) co_return;
    self->_v.fechaIngreso = fechaStr(*dia);
    self->_dibujar();
}

QCoro::Task<> DialogoEmpleado::_elegirCambio() {
    QPointer self(this);
    QDate inicial = QDate::fromString(_v.fechaCambio, Qt::ISODate);
    // With the lower bound in 2020, a change can be entered after the fact or planned up to 365
    // days ahead.
    const QDate ultima = Reloj::ahora().addDays(365).date();
    QCoro::Task<std::optional<QDate>> picker = elegirFecha(this, inicial, QDate(2020, 1, 1), ultima);
    const std::optional<QDate> dia = co_await picker;
    if (!sigueMostrada(self) || !dia) co_return;
    self->_v.fechaCambio = fechaStr(*dia);
    self->_dibujar();
}

QCoro::Task<> DialogoEmpleado::_elegirHoraCustom(bool entrada) {
    QPointer self(this);
    // For a time not chosen yet the picker opens at 08:00 for the start and 17:00 for the end.
    const QTime inicial = entrada ? horaInicial(_v.entradaCustom, 8) : horaInicial(_v.salidaCustom, 17);
    QCoro::Task<std::optional<QTime>> picker = elegirHora(this, inicial);
    const std::optional<QTime> hora = co_await picker;
    if (!sigueMostrada(self) || !hora) co_return;
    (entrada ? self->_v.entradaCustom : self->_v.salidaCustom) = textoHora(*hora);
    self->_dibujar();
}

// ---- Photo ------------------------------------------------------------------------------------

QCoro::Task<> DialogoEmpleado::_sacarFoto() {
    QPointer self(this);
    QCoro::Task<std::optional<QByteArray>> captura = capturarConCamara(this);
    const std::optional<QByteArray> bytes = co_await captura;
    // Tested before the result, because the notice below needs a dialog that is still on display.
    if (!sigueMostrada(self)) co_return;
    if (!bytes) {
        aviso(self,
              txt(QStringLiteral("Camara no disponible aqui; usa Galeria"),
                  QStringLiteral("Camera not available here; use Gallery")),
              true);
        co_return;
    }
    QCoro::Task<> reduccion = self->_fijarFoto(*bytes);
    co_await reduccion;
}

QCoro::Task<> DialogoEmpleado::_elegirFoto() {
    QPointer self(this);
    std::optional<QByteArray> bytes;
    try {
        QCoro::Task<std::optional<QByteArray>> eleccion = elegirImagen(this, 512, 70);
        bytes = co_await eleccion;
    } catch (const std::exception&) {
        if (!sigueMostrada(self)) co_return;
        aviso(self,
              txt(QStringLiteral("Esa imagen no se pudo abrir; elige otra"),
                  QStringLiteral("That image could not be opened; pick another one")),
              true);
        co_return;
    }
    // Three outcomes are told apart: an exception means the image could not be opened, no value
    // means nothing was chosen and passes without a notice, and an empty array means the image
    // could not be read.
    if (!sigueMostrada(self) || !bytes) co_return;
    if (bytes->isEmpty()) {
        aviso(self,
              txt(QStringLiteral("Esa imagen no se pudo leer; elige otra"),
                  QStringLiteral("That image could not be read; pick another one")),
              true);
        co_return;
    }
    QCoro::Task<> reduccion = self->_fijarFoto(*bytes);
    co_await reduccion;
}

// The bytes become the stored form of a photo off the GUI thread, and the new photo.
QCoro::Task<> DialogoEmpleado::_fijarFoto(QByteArray bytes) {
    QPointer self(this);
    // The lambda holds its own copy of the bytes, so the background work does not depend on the
    // dialog. If the dialog has closed by the time it ends, the result is dropped.
    auto reducir = [bytes] { return fotoBase64Reducida(bytes); };
    QCoro::Task<QString> tarea = espera::enSegundoPlano(std::move(reducir));
    const QString datos = co_await tarea;
    if (!sigueMostrada(self)) co_return;
    // Kept in memory alone; it reaches the store with the save, so cancelling leaves the stored
    // photo as it was.
    self->_v.fotoNueva = datos;
    self->_dibujar();
}

// ---- Save and delete --------------------------------------------------------------------------

// A new employee's number must still be free: another console may have saved one under it
// since this dialog opened. Its own earlier attempt, found stored, is no other employee. A
// taken number gives way to the next free one, and the save stops so the administrator sees it.
QCoro::Task<bool> DialogoEmpleado::_numeroLibre() {
    QPointer self(this);
    QCoro::Task<std::optional<Empleado>> busca = Nube::buscarEmpleado(_v.numero);
    const std::optional<Empleado> hay = co_await busca;
    // False here means the dialog is gone, not that the number is taken; _guardar asks
    // sigueMostrada first to tell the two apart.
    if (!sigueMostrada(self)) co_return false;
    if (!hay) co_return true;
    // Covers a write that reported a failure although it was stored: the next press finds that
    // document under the number. The comparison is with what was sent, not with the form, so
    // fields edited since then do not matter.
    if (self->_intentado && docstore::identical(hay->toMap(), self->_intentado->toMap()))
        co_return true;
    // Nube::empleados answers through callbacks; the awaiter turns that into one list this
    // coroutine can wait for.
    docstore::FirstValueAwaiter<QList<Empleado>> primera(
        [](docstore::Callback<QList<Empleado>> ok, docstore::ErrorCallback fallo) {
            return Nube::empleados(std::move(ok), std::move(fallo));
        });
    const QList<Empleado> lista = co_await primera;
    if (!sigueMostrada(self)) co_return false;
    const QString antes = self->_v.numero;
    self->_v.numero = siguienteNumero(lista);
    // The remembered attempt was made under the old number, so it must not be matched against
    // whatever is found under the new one.
    self->_intentado.reset();
    self->_dibujar();
    aviso(self,
          txt(QStringLiteral("El numero %1 ya es de otro empleado; este sera el %2. Revisa y "
                             "pulsa Guardar de nuevo"),
              QStringLiteral("Number %1 already belongs to another employee; this one will be "
                             "%2. Check and press Save again"))
              .arg(antes, self->_v.numero),
          true);
    co_return false;
}

QCoro::Task<> DialogoEmpleado::_guardar() {
    if (_ocupado) co_return;
    QPointer self(this);
    // These checks run before the dialog is marked busy, so their early returns have nothing to
    // undo.
    switch (comprobarGuardar(_v, nuevo())) {
        case FalloGuardar::NombrePin:
            aviso(this,
                  txt(QStringLiteral("Nombre y PIN son obligatorios"),
                      QStringLiteral("Name and PIN are required")),
                  true);
            co_return;
        case FalloGuardar::Foto:
            aviso(this,
                  txt(QStringLiteral("La foto del empleado es obligatoria: saca o elige una foto "
                                     "antes de guardar"),
                      QStringLiteral("The employee photo is required: take or pick one before "
                                     "saving")),
                  true);
            co_return;
        case FalloGuardar::HorasCustom:
            aviso(this,
                  txt(QStringLiteral("Elige la hora de entrada y salida del horario personalizado"),
                      QStringLiteral("Pick the start and end time for the custom schedule")),
                  true);
            co_return;
        case FalloGuardar::Ninguno:
            break;
    }
    // From here on, a path that leaves the dialog open has to call _fijarOcupado(false), or
    // neither saving nor deleting would work again.
    _fijarOcupado(true);
    try {
        // An edit keeps its number, which is already its own, so it skips this check.
        if (nuevo()) {
            QCoro::Task<bool> libre = _numeroLibre();
            const bool sigue = co_await libre;
            if (!sigueMostrada(self)) co_return;
            if (!sigue) {
                self->_fijarOcupado(false);
                co_return;
            }
        }
        // The PIN's stored form: a typed PIN hashed off the GUI thread (the same hash again for
        // the same PIN, so that a retry writes the same document), else the stored one.
        const QString pin = self->_v.pin.trimmed();
        // Starts from the stored form and is replaced below when a PIN was typed. A PIN of blanks
        // alone trims to nothing and counts as not typed.
        QString pinGuardado = self->_e ? self->_e->pin : QString();
        if (!pin.isEmpty()) {
            // _pinHash pairs a PIN with its hash. If "1234" was hashed and the write failed,
            // pressing Save again with "1234" reuses the hash, while "5678" is hashed and replaces
            // the pair.
            if (self->_pinHash.first != pin) {
                auto hash = [pin] { return hashClave(pin); };
                QCoro::Task<QString> tarea = espera::enSegundoPlano(std::move(hash));
                const QString h = co_await tarea;
                if (!sigueMostrada(self)) co_return;
                self->_pinHash = {pin, h};
            }
            pinGuardado = self->_pinHash.second;
        }
        Plan plan = planear(self->_v, self->_e, pinGuardado);
        // Recorded before the write, since a failed write leaves it unknown whether the document
        // was stored; _numeroLibre reads it on the next try. It must also come before the plan is
        // moved away.
        if (self->nuevo()) self->_intentado = plan.documento;
        QCoro::Task<> escritura = escribir(std::move(plan));
        co_await escritura;
        if (!sigueMostrada(self)) co_return;
        // Reached only once the batch has been written, so closing with true stands for a stored
        // employee.
        self->cerrar(true);
    } catch (const std::exception&) {
        // Failures of the number check, the hashing and the write all arrive here. The form keeps
        // its values, with _intentado and _pinHash, so pressing Save again resumes from them.
        if (!sigueMostrada(self)) co_return;
        self->_fijarOcupado(false);
        aviso(self, textoFalloAlmacen(), true);
    }
}

QCoro::Task<> DialogoEmpleado::_borrar() {
    if (_ocupado || !_e) co_return;
    QPointer self(this);
    _fijarOcupado(true);
    try {
        // Uses the number of the employee as it was opened, taken from _e rather than from the
        // form's values.
        QCoro::Task<void> borrado = Nube::borrarEmpleado(_e->numero);
        co_await borrado;
        if (!sigueMostrada(self)) co_return;
        self->cerrar(true);
    } catch (const docstore::Error&) {
        // As in a save, a failure frees the buttons and leaves the form open, but only if it is
        // still on display.
        if (!sigueMostrada(self)) co_return;
        self->_fijarOcupado(false);
        aviso(self,
              txt(QStringLiteral("No se pudo eliminar el empleado; intenta de nuevo"),
                  QStringLiteral("Could not delete the employee; try again")),
              true);
    }
}
