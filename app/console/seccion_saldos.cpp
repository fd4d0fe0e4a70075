/*
 * Builds a form with a sick and a vacation half, fills it once from the store and writes it back
 * whole. The constructor lays out the widgets first and subscribes last, since the subscription's
 * callback goes through _cargar into those widgets. A choice in a selector changes the method
 * string held by the section, while the numbers stay as text in the line edits until politica()
 * parses them. _guardar sends what politica() returns and ignores further presses while a write is
 * pending.
 */
#include "seccion_saldos.h"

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
#include "nube.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

struct Metodo {
    const char* valor;
    const char* es;
    const char* en;
};
// The first column is what goes into the stored policy and is compared with it, so changing one of
// these strings changes the data; the other two are display text.
const Metodo kMetodos[] = {
    {"anio", "Carga completa cada ano", "Full load each year"},
    {"mes", "Por mes", "Per month"},
    {"horas", "Por horas trabajadas", "Per hours worked"},
};

// The defaults that Save uses for a field without a number.
constexpr double kHorasAnio = 40;
// Twelve months at 3.33 h give 39.96 h, close to the 40 h of the yearly default.
constexpr double kHorasMes = 3.33;
constexpr double kPorBloque = 1;
// Read together with kPorBloque: 1 h earned per 30 h worked, so 60 h worked stand for 2 h of
// leave.
constexpr double kBloqueHoras = 30;

}  // namespace

SeccionSaldos::SeccionSaldos(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("seccionSaldos"));
    auto* caja = new QVBoxLayout(this);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(10);
    caja->addWidget(tituloSeccion(txt(QStringLiteral("Politica de vacaciones y enfermedad"),
                                      QStringLiteral("Vacation & sick policy")),
                                  QStringLiteral("saldosTitulo")));
    caja->addWidget(etiqueta(
        txt(QStringLiteral("California: minimo 5 dias de enfermedad (40 h) por ano. Las vacaciones "
                           "las define cada empresa."),
            QStringLiteral("California: 5 sick days (40 h) per year minimum. Each company decides "
                           "how vacation accrues.")),
        "textoSecundario", QStringLiteral("saldosNota")));

    const QString horasAnio = txt(QStringLiteral("Horas por ano"), QStringLiteral("Hours / year"));
    const QString horasMes = txt(QStringLiteral("Horas por mes"), QStringLiteral("Hours / month"));
    const QString gana = txt(QStringLiteral("Gana (h)"), QStringLiteral("Earns (h)"));
    const QString cada =
        txt(QStringLiteral("Por cada h trabajadas"), QStringLiteral("Per hours worked"));
    auto fila = [&](QWidget* a, QWidget* b) {
        auto* f = new QHBoxLayout;
        f->setSpacing(10);
        f->addWidget(a, 1);
        f->addWidget(b, 1);
        caja->addLayout(f);
    };

    caja->addWidget(etiqueta(txt(QStringLiteral("Enfermedad"), QStringLiteral("Sick")),
                             "textoFuerte", QStringLiteral("sickLabel")));
    _selectorSick = _metodo(QStringLiteral("sickMetodoSelector"),
                            [this](QString m) { _sickMetodo = std::move(m); });
    caja->addWidget(_selectorSick);
    fila(_campo(&_sickHorasAnio, "sickHorasAnio", horasAnio),
         _campo(&_sickHorasMes, "sickHorasMes", horasMes));
    fila(_campo(&_sickPorBloque, "sickPorBloque", gana),
         _campo(&_sickBloqueHoras, "sickBloqueHoras", cada));

    caja->addWidget(etiqueta(txt(QStringLiteral("Vacaciones"), QStringLiteral("Vacation")),
                             "textoFuerte", QStringLiteral("vacLabel")));
    _selectorVac = _metodo(QStringLiteral("vacMetodoSelector"),
                           [this](QString m) { _vacMetodo = std::move(m); });
    caja->addWidget(_selectorVac);
    fila(_campo(&_vacHorasAnio, "vacHorasAnio", horasAnio),
         _campo(&_vacHorasMes, "vacHorasMes", horasMes));
    fila(_campo(&_vacPorBloque, "vacPorBloque", gana),
         _campo(&_vacBloqueHoras, "vacBloqueHoras", cada));

    _guardarBoton =
        new QPushButton(txt(QStringLiteral("Guardar politica"), QStringLiteral("Save policy")));
    _guardarBoton->setObjectName(QStringLiteral("guardarPoliticaButton"));
    tema::rol(_guardarBoton, "relleno");
    caja->addWidget(_guardarBoton, 0, Qt::AlignLeft);
    connect(_guardarBoton, &QPushButton::clicked, this, [this] { _guardar(); });

    // The selectors get their first options here, so they show a method even before a policy
    // arrives.
    _redibujar();
    _sub =
        Nube::configSaldos([this](ConfigSaldos c) { _cargar(c); }, [](const docstore::Error&) {});
}

SeccionSaldos::~SeccionSaldos() = default;

// Hands out two pointers: the labelled control is returned for the layout, and the line edit
// inside it goes to *destino, where _cargar and politica() use it later.
QWidget* SeccionSaldos::_campo(QLineEdit** destino, const char* nombre, const QString& etiqueta) {
    auto* c = new CampoTexto(QString::fromLatin1(nombre), etiqueta, CampoTexto::Clase::Decimal);
    *destino = c->campo();
    return c;
}

QWidget* SeccionSaldos::_metodo(const QString& nombre, std::function<void(QString)> fijar) {
    auto* d =
        new Desplegable(nombre, txt(QStringLiteral("Como se acumula"), QStringLiteral("Accrual")));
    // fijar is captured by copy because the parameter is gone once _metodo returns, while the
    // connection lives on. A choice with an empty value is stored as "anio".
    connect(d, &Desplegable::elegido, this, [fijar](const QVariant& valor) {
        const QString v = valor.toString();
        fijar(v.isEmpty() ? QStringLiteral("anio") : v);
    });
    return d;
}

// The selector offers the three methods; a stored method that is none of them is offered
// too, under its own text, so that it shows as it is stored and is saved back unchanged.
void SeccionSaldos::_mostrarMetodo(QWidget* selector, const QString& actual) {
    // The cast relies on both selectors having been made by _metodo as a Desplegable; another
    // widget type here would be undefined behaviour.
    auto* d = static_cast<Desplegable*>(selector);
    QList<Opcion> opciones;
    bool conocido = false;
    for (const Metodo& m : kMetodos) {
        opciones.append({txt(QString::fromLatin1(m.es), QString::fromLatin1(m.en)),
                         QString::fromLatin1(m.valor)});
        conocido = conocido || actual == QLatin1String(m.valor);
    }
    // With "semana" stored, none of the three matches and a fourth option "semana" is appended; an
    // empty method is shown as a dash but keeps its empty value.
    if (!conocido) opciones.append({actual.isEmpty() ? QStringLiteral("—") : actual, actual});
    d->fijarOpciones(opciones);
    d->fijarValor(actual);
}

void SeccionSaldos::_redibujar() {
    _mostrarMetodo(_selectorSick, _sickMetodo);
    _mostrarMetodo(_selectorVac, _vacMetodo);
}

// Later deliveries return at once, so they do not overwrite what is being typed. _redibujar comes
// last because it reads the two methods set here.
void SeccionSaldos::_cargar(const ConfigSaldos& c) {
    if (_cargada) return;
    _cargada = true;
    _sickMetodo = c.sickMetodo;
    _vacMetodo = c.vacMetodo;
    _sickHorasAnio->setText(textoNumero(c.sickHorasAnio));
    _sickHorasMes->setText(textoNumero(c.sickHorasMes));
    _sickPorBloque->setText(textoNumero(c.sickPorBloque));
    _sickBloqueHoras->setText(textoNumero(c.sickBloqueHoras));
    _vacHorasAnio->setText(textoNumero(c.vacHorasAnio));
    _vacHorasMes->setText(textoNumero(c.vacHorasMes));
    _vacPorBloque->setText(textoNumero(c.vacPorBloque));
    _vacBloqueHoras->setText(textoNumero(c.vacBloqueHoras));
    _redibujar();
}

double SeccionSaldos::_num(const QString& texto, double porDefecto) {
    return numeroTecleado(texto).value_or(porDefecto);
}

// Both halves carry all four numbers whatever the method, so switching methods and saving keeps
// the others. Blank fields and untouched selectors give "anio", 40, 3.33, 1 and 30 for each half.
ConfigSaldos SeccionSaldos::politica() const {
    ConfigSaldos c;
    c.sickMetodo = _sickMetodo;
    c.sickHorasAnio = _num(_sickHorasAnio->text(), kHorasAnio);
    c.sickHorasMes = _num(_sickHorasMes->text(), kHorasMes);
    c.sickPorBloque = _num(_sickPorBloque->text(), kPorBloque);
    c.sickBloqueHoras = _num(_sickBloqueHoras->text(), kBloqueHoras);
    c.vacMetodo = _vacMetodo;
    c.vacHorasAnio = _num(_vacHorasAnio->text(), kHorasAnio);
    c.vacHorasMes = _num(_vacHorasMes->text(), kHorasMes);
    c.vacPorBloque = _num(_vacPorBloque->text(), kPorBloque);
    c.vacBloqueHoras = _num(_vacBloqueHoras->text(), kBloqueHoras);
    return c;
}

QCoro::Task<> SeccionSaldos::_guardar() {
    if (_guardando) co_return;
    // The section may be destroyed while the write is pending, so after the wait its members are
    // reached through self, once sigueMostrada has accepted it.
    QPointer self(this);
    _guardando = true;
    fijarDisponible(_guardarBoton, false);
    bool guardada = true;
    try {
        // politica() reads the form before the coroutine suspends; typing during the write does
        // not alter what is saved.
        QCoro::Task<void> escritura = Nube::guardarConfigSaldos(politica());
        co_await escritura;
    } catch (...) {
        guardada = false;
    }
    if (!sigueMostrada(self)) co_return;
    self->_guardando = false;
    fijarDisponible(self->_guardarBoton, true);
    if (guardada)
        aviso(self, txt(QStringLiteral("Politica guardada"), QStringLiteral("Policy saved")));
    else
        aviso(self, textoNoGuardado(), true);
}
