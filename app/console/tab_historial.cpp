/*
 * Lists the punches of a date range, newest first, and lets an administrator correct, delete or
 * add one with a stated reason. A new filter or a stored change leads to _buscar, which reads the
 * range, filters and orders it into _estado and resets the model behind the painted list. The
 * changes share one path: ask for the reason, send the punch and its audit entry together through
 * _guardar, then search again. Dialogs and reads are coroutines, so after a wait the code checks
 * that the tab is still there, and it works on copies of the punch.
 */
#include "tab_historial.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "ayudas.h"
#include "controles.h"
#include "dialogo.h"
#include "estado.h"
#include "formulario.h"
#include "iconos.h"
#include "nube.h"
#include "piezas.h"
#include "reloj.h"
#include "sesion.h"
#include "tema.h"
#include "velkaro_app.h"

using docstore::Map;
using docstore::Value;
using docstore::Write;

namespace {

// Height of a whole row, not of the white box: rectTarjeta takes 5 off the top and the bottom, so
// the box is 62 high and neighbouring boxes lie 10 apart.
constexpr int kAltoTarjeta = 72;
constexpr int kLadoMenu = 40;
// Bounds passed to the date picker, both for the filter and for a missing punch.
const QDate kPrimeraFecha(2025, 1, 1);
const QDate kUltimaFecha(2030, 1, 1);

// The title uses the display role, so what Qt does with a row's text by itself, such as jumping to
// a row by typing, works on the title. The other two start at UserRole to stay clear of Qt's own
// roles.
enum Rol { Titulo = Qt::DisplayRole, Linea = Qt::UserRole, Tipo };

// Qt counts milliseconds since the epoch and the timestamp is given in microseconds: 1500 ms
// becomes 1500000. The value is an instant, whatever time zone the date was built in.
Value marcaDeTiempo(const QDateTime& momento) {
    return Value(docstore::Timestamp{momento.toMSecsSinceEpoch() * 1000});
}

// Goes into the audit entry as its author; empty when nobody is signed in.
QString quienCambia() {
    return adminActual ? adminActual->usuario : QString();
}

QString empleadoDe(const QString& numero, const QString& nombre) {
    return numero + QLatin1Char(' ') + nombre;
}

QString rutaRegistro(const QString& id) {
    return Nube::col(QStringLiteral("registros")) + QLatin1Char('/') + id;
}

// The filter bar's controls, in rows that wrap when the width is short.
class FilaQueSeParte : public QLayout {
public:
    explicit FilaQueSeParte(QWidget* padre) : QLayout(padre) { setContentsMargins(16, 12, 16, 4); }
    // A layout owns its items but not the widgets in them, which belong to the parent widget.
    ~FilaQueSeParte() override { qDeleteAll(_items); }
    void addItem(QLayoutItem* item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int i) const override { return _items.value(i); }
    // The caller owns the item it takes. Null for an index out of range is what ends Qt's usual
    // loops over a layout, and itemAt gives the same through value().
    QLayoutItem* takeAt(int i) override {
        return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A trial run of colocar that moves nothing, so the height promised for a width is the height
    // that setGeometry then uses.
    int heightForWidth(int ancho) const override { return colocar(QRect(0, 0, ancho, 0), false); }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        colocar(r, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override {
        QSize s;
        // Each item can have a row to itself, so the narrowest width is that of the widest item
        // plus the margins: 240 gives 272.
        for (const QLayoutItem* i : _items) s = s.expandedTo(i->minimumSize());
        const QMargins m = contentsMargins();
        return s + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    static constexpr int kHueco = 10;
    // Places items from left to right and starts a new row when the next one does not fit; returns
    // the total height, margins included. heightForWidth and setGeometry both rely on it, so a
    // change to the wrapping rule reaches both.
    int colocar(const QRect& r, bool mover) const {
        const QMargins m = contentsMargins();
        const QRect area = r.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x(), y = area.y(), altoFila = 0;
        for (QLayoutItem* i : _items) {
            // A hidden widget makes its item empty; it takes neither width nor a gap.
            if (i->isEmpty()) continue;
            const QSize s = i->sizeHint();
            // right() is the last pixel inside, hence the + 1. At a width of 400 the area ends at
            // 384: an item of 240 moves x from 16 to 266, and one of 120 would end at 386, so it
            // wraps. The first test keeps an item wider than the whole row from leaving an empty
            // row above it.
            if (x > area.x() && x + s.width() > area.right() + 1) {
                x = area.x();
                y += altoFila + kHueco;
                altoFila = 0;
            }
            if (mover) i->setGeometry(QRect(QPoint(x, y), s));
            x += s.width() + kHueco;
            altoFila = std::max(altoFila, s.height());
        }
        // The last row has not been added to y yet. Two rows 36 high start at 12 and 58, so the
        // result is 58 + 36 + 4 = 98.
        return y + altoFila - r.y() + m.bottom();
    }
    QList<QLayoutItem*> _items;
};

}  // namespace

// The punches listed, one row each; the cards are painted, not built, so a week of a large
// company scrolls as smoothly as a day.
class ModeloHistorial : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Keeps the pointer, not a copy: the list must outlive the model's use of it. The reset makes
    // the view drop its row count and ask again, so call this after each replacement of the
    // contents, even when the address is the same.
    void fijar(const QList<Registro>* registros) {
        beginResetModel();
        _registros = registros;
        endResetModel();
    }
    // A valid parent means the children of a row, and a flat list has none.
    int rowCount(const QModelIndex& padre) const override {
        return padre.isValid() || !_registros ? 0 : int(_registros->size());
    }
    QVariant data(const QModelIndex& i, int rol) const override {
        if (!_registros || !i.isValid() || i.row() >= _registros->size()) return {};
        const Registro& r = (*_registros)[i.row()];
        switch (rol) {
            case Titulo:
                return TabHistorial::tituloDe(r);
            case Linea:
                return TabHistorial::lineaDe(r);
            case Tipo:
                return r.tipo;
            default:
                return {};
        }
    }

private:
    const QList<Registro>* _registros = nullptr;
};

namespace {

// Used for painting the button, for testing clicks and for placing the menu's anchor, so the three
// cannot drift apart. A box with top 5 and height 62 has its centre at 35, which puts the button
// at 16 to 55, with 11 pixels free above and below.
QRect rectMenu(const QRect& tarjeta) {
    return QRect(tarjeta.right() - 12 - kLadoMenu, tarjeta.center().y() - kLadoMenu / 2 + 1,
                 kLadoMenu, kLadoMenu);
}

QRect rectTarjeta(const QRect& fila) {
    return fila.adjusted(16, 5, -16, -5);
}

// Room around a card's box in its pixmap, for the half of the focus outline that lies outside.
constexpr int kMargenMarco = 2;

// A card's white rounded box and its outline, the same for every row of one width, with
// kMargenMarco of room on each side: drawn once and then copied, since stroking the rounded
// outline is most of what painting a card costs.
QPixmap marcoTarjeta(QSize lado, bool enfocada, qreal escala) {
    // Everything that changes the picture must be in the key. The scale is part of it because the
    // pixmap is made in device pixels, and a window can move to a screen with another scale.
    const QString clave = QStringLiteral("historial-marco-%1x%2-%3-%4")
                              .arg(lado.width())
                              .arg(lado.height())
                              .arg(int(enfocada))
                              .arg(escala);
    QPixmap marco;
    // The cache may drop entries at any time; a miss only means drawing the frame again.
    if (QPixmapCache::find(clave, &marco)) return marco;
    const QSize conMargen = lado + QSize(2 * kMargenMarco, 2 * kMargenMarco);
    marco = QPixmap((QSizeF(conMargen) * escala).toSize());
    // From here on the painter works in logical units. At a scale of 1.5 a box of 368 by 62 gets a
    // pixmap of 558 by 99 pixels, still drawn and placed as 372 by 66.
    marco.setDevicePixelRatio(escala);
    marco.fill(Qt::transparent);
    QPainter p(&marco);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath borde;
    borde.addRoundedRect(
        QRectF(QPointF(kMargenMarco, kMargenMarco), QSizeF(lado)).adjusted(0.5, 0.5, -0.5, -0.5),
        12, 12);
    p.fillPath(borde, Qt::white);
    p.setPen(QPen(enfocada ? tema::foco : tema::bordeSuave, enfocada ? 2.5 : 1));
    p.drawPath(borde);
    p.end();
    QPixmapCache::insert(clave, marco);
    return marco;
}

// A punch's card: the type's dot, the title, the second line with the flags, and the menu
// button, drawn like the other cards of the console.
class TarjetaHistorial : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override {
        return QSize(o.rect.width(), kAltoTarjeta);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect caja = rectTarjeta(o.rect);
        // The view has focus as a whole, so the outline also asks for selection to mark a single
        // card.
        const bool enfocada =
            (o.state & QStyle::State_HasFocus) && (o.state & QStyle::State_Selected);
        // Shifted by the margin, so that the box inside the pixmap lands exactly on caja.
        p->drawPixmap(caja.topLeft() - QPoint(kMargenMarco, kMargenMarco),
                      marcoTarjeta(caja.size(), enfocada, p->device()->devicePixelRatioF()));

        const QString tipo = i.data(Tipo).toString();
        p->setPen(Qt::NoPen);
        p->setBrush(tema::colorTipo(tipo));
        p->drawEllipse(QPointF(caja.left() + 22, caja.center().y() + 1), 6, 6);

        const int x = caja.left() + 40;
        // The text stops 8 pixels before the menu button. In a row 400 wide the box spans 16 to
        // 383, the button starts at 331 and the text at 56, which leaves 267 for it; longer text
        // is cut with an ellipsis.
        const int ancho = rectMenu(caja).left() - 8 - x;
        QFont f = o.font;
        f.setPixelSize(tema::fuente::destacada);
        f.setBold(true);
        p->setFont(f);
        p->setPen(tema::texto);
        const QFontMetrics mt(f);
        p->drawText(QRect(x, caja.top() + 10, ancho, mt.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    mt.elidedText(i.data(Titulo).toString(), Qt::ElideRight, ancho));
        f.setBold(false);
        f.setPixelSize(tema::fuente::pequena);
        p->setFont(f);
        p->setPen(tema::textoSecundario);
        const QFontMetrics ml(f);
        p->drawText(QRect(x, caja.bottom() - 10 - ml.height(), ancho, ml.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    ml.elidedText(i.data(Linea).toString(), Qt::ElideRight, ancho));

        // Built at the first paint and then shared by all rows, since paint runs for each visible
        // card.
        static const QIcon menu = icono(Icono::Menu, tema::navy);
        menu.paint(p, rectMenu(caja).adjusted(8, 8, -8, -8));
        p->restore();
    }
};

}  // namespace

QString TabHistorial::tituloDe(const Registro& r) {
    return r.nombre + QStringLiteral(" · ") + r.tipoTxt();
}

// A punch without a time keeps its date and shows no hour. Lateness is named from one minute on: 7
// adds " · tarde 7 min" and 0 adds nothing.
QString TabHistorial::lineaDe(const Registro& r) {
    QString linea = r.fecha + QLatin1Char(' ') + (r.momento ? horaStr(*r.fechaHora()) : QString());
    if (r.gpsFalso) linea += QStringLiteral(" · ⚠ GPS falso");
    if (r.sinFoto) linea += QStringLiteral(" · ⚠ sin foto");
    if (r.corregido) linea += QStringLiteral(" · corregido");
    if (r.tardeMin >= 1) linea += QStringLiteral(" · tarde %1 min").arg(r.tardeMin);
    return linea;
}

TabHistorial::TabHistorial(QWidget* padre) : QWidget(padre) {
    setObjectName(QStringLiteral("tabHistorial"));
    const QDateTime ahora = Reloj::ahora();
    // 518400 seconds are six days, so the first range touches seven calendar days: opened on the
    // 10th, it starts on the 4th.
    _estado._desde = ahora.addSecs(-518400);
    _estado._hasta = ahora;

    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    auto* barra = new QWidget;
    barra->setObjectName(QStringLiteral("filtrosHistorial"));
    auto* fila = new FilaQueSeParte(barra);
    _empleado = new Desplegable(QStringLiteral("empleadoDesplegable"), QString());
    _empleado->setMinimumWidth(240);
    _desdeBoton = new QPushButton;
    _desdeBoton->setObjectName(QStringLiteral("desdeButton"));
    _hastaBoton = new QPushButton;
    _hastaBoton->setObjectName(QStringLiteral("hastaButton"));
    _faltanteBoton =
        new QPushButton(icono(Icono::Mas, tema::navy),
                        txt(QStringLiteral("Marcaje faltante"), QStringLiteral("Missing punch")));
    _faltanteBoton->setObjectName(QStringLiteral("faltanteButton"));
    for (QPushButton* b : {_desdeBoton, _hastaBoton, _faltanteBoton}) tema::rol(b, "tonal");
    fila->addWidget(_empleado);
    fila->addWidget(_desdeBoton);
    fila->addWidget(_hastaBoton);
    fila->addWidget(_faltanteBoton);
    columna->addWidget(barra);

    auto* cuerpo = new QWidget;
    _cuerpo = new QStackedLayout(cuerpo);
    _cargandoPagina = paginaCargando(QStringLiteral("historialProgreso"));
    _vacio = etiqueta(txt(QStringLiteral("Sin marcajes en este rango"),
                          QStringLiteral("No punches in this range")),
                      "textoSecundario", QStringLiteral("sinMarcajesLabel"));
    _vacio->setAlignment(Qt::AlignCenter);
    _lista = new QListView;
    _lista->setObjectName(QStringLiteral("historialLista"));
    _lista->setFrameShape(QFrame::NoFrame);
    // Lets the view take one size for all rows instead of asking the delegate for each. It holds
    // because sizeHint gives the same height to every row.
    _lista->setUniformItemSizes(true);
    _lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _lista->setSelectionMode(QAbstractItemView::SingleSelection);
    _lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _lista->viewport()->setAutoFillBackground(false);
    _lista->setAutoFillBackground(false);
    _modelo = new ModeloHistorial(this);
    // _estado is a member, so this address stays the same for the life of the tab, while _buscar
    // replaces what is stored there.
    _modelo->fijar(&_estado._registros);
    _lista->setModel(_modelo);
    _lista->setItemDelegate(new TarjetaHistorial(_lista));
    // Keys arrive at the list and mouse events at its viewport, so the filter has to watch both.
    _lista->installEventFilter(this);
    _lista->viewport()->installEventFilter(this);
    // Where a card's menu opens from: its menu button, painted on the card.
    _ancla = new QWidget(_lista->viewport());
    _ancla->setObjectName(QStringLiteral("menuAncla"));
    // The anchor lies over the painted button. Letting the mouse through keeps clicks arriving at
    // the viewport, where eventFilter looks for them.
    _ancla->setAttribute(Qt::WA_TransparentForMouseEvents);
    _ancla->hide();
    _cuerpo->addWidget(_cargandoPagina);
    _cuerpo->addWidget(_vacio);
    _cuerpo->addWidget(_lista);
    columna->addWidget(cuerpo, 1);

    connect(_empleado, &Desplegable::elegido, this, &TabHistorial::_elegirEmpleado);
    connect(_desdeBoton, &QPushButton::clicked, this, [this] { _elegirFecha(true); });
    connect(_hastaBoton, &QPushButton::clicked, this, [this] { _elegirFecha(false); });
    connect(_faltanteBoton, &QPushButton::clicked, this, [this] { _agregarFaltante(); });

    // The employees as first read: the list stops being followed once it has arrived.
    _subEmpleados = Nube::empleados(
        [this](QList<Empleado> empleados) {
            // Ignores a delivery that finds the subscription no longer active.
            if (!_subEmpleados.active()) return;
            // Released from the event loop and not here, so that the subscription is not destroyed
            // while its own callback is still running. The failure callback does the same.
            QTimer::singleShot(0, this, [this] { _subEmpleados.reset(); });
            _estado._empleados = std::move(empleados);
            _redibujar();
            _buscar();
        },
        [this](const docstore::Error&) {
            QTimer::singleShot(0, this, [this] { _subEmpleados.reset(); });
            _redibujar();
        });
    _redibujar();
}

TabHistorial::~TabHistorial() = default;

// Brings the filter bar and the visible page in line with _estado. It reads nothing from the
// store, so it can be called after any change of state.
void TabHistorial::_redibujar() {
    QList<Opcion> opciones{
        {txt(QStringLiteral("Todos los empleados"), QStringLiteral("All employees")), QVariant()}};
    for (const Empleado& e : std::as_const(_estado._empleados))
        opciones.append({e.nombre, e.numero});
    _empleado->fijarOpciones(opciones);
    // The selection is set again after the options were replaced. An invalid QVariant is the value
    // of the "all employees" entry, just as _elegirEmpleado reads it back as no filter.
    _empleado->fijarValor(_estado._filtro ? QVariant(*_estado._filtro) : QVariant());
    _desdeBoton->setText(txt(QStringLiteral("Desde"), QStringLiteral("From")) +
                         QStringLiteral(": ") + fechaStr(_estado._desde));
    _hastaBoton->setText(txt(QStringLiteral("Hasta"), QStringLiteral("To")) + QStringLiteral(": ") +
                         fechaStr(_estado._hasta));
    // Loading comes before empty, so the "no punches" text does not appear while a read is under
    // way.
    QWidget* pagina = _estado._cargando              ? _cargandoPagina
                      : _estado._registros.isEmpty() ? static_cast<QWidget*>(_vacio)
                                                     : _lista;
    _cuerpo->setCurrentWidget(pagina);
}

void TabHistorial::_elegirEmpleado(const QVariant& valor) {
    _estado._filtro = valor.isValid() ? std::optional<QString>(valor.toString()) : std::nullopt;
    _buscar();
}

QCoro::Task<> TabHistorial::_elegirFecha(bool desde) {
    QPointer self(this);
    const QDateTime actual = desde ? _estado._desde : _estado._hasta;
    QCoro::Task<std::optional<QDate>> pregunta =
        elegirFecha(this, actual.date(), kPrimeraFecha, kUltimaFecha);
    const std::optional<QDate> fecha = co_await pregunta;
    // A cancelled picker leaves the range as it was and starts no search.
    if (!sigueMostrada(self) || !fecha) co_return;
    (desde ? _estado._desde : _estado._hasta) = QDateTime(*fecha, QTime(0, 0));
    _buscar();
}

// Several searches may be under way at once, for instance after two quick filter changes; only the
// latest may store its result.
QCoro::Task<> TabHistorial::_buscar() {
    QPointer self(this);
    // If search 4 is still reading when search 5 begins, 4 comes back, finds 5 in _busqueda and
    // leaves everything alone, including _cargando, which 5 will clear.
    const quint64 esta = ++_busqueda;
    _estado._cargando = true;
    _redibujar();
    QList<Registro> leidos;
    bool fallo = false;
    try {
        QCoro::Task<QList<Registro>> lectura = Nube::registrosRango(_estado._desde, _estado._hasta);
        leidos = co_await lectura;
    } catch (...) {
        // Only noted here: the catch also runs for an outdated search, whose failure must bring no
        // notice.
        fallo = true;
    }
    // A later search decides what is shown.
    if (!sigueMostrada(self) || esta != _busqueda) co_return;
    _estado._cargando = false;
    if (fallo) {
        // The list shown stays; the turning indicator would say a read is still under way.
        _redibujar();
        aviso(this,
              txt(QStringLiteral("No se pudieron leer los marcajes"),
                  QStringLiteral("The punches could not be read")),
              true);
        emit busquedaTerminada();
        co_return;
    }
    // The read covers all employees of the range, so the filter is applied here. It uses the value
    // at this point, after the wait, and a filter changed meanwhile would have started a newer
    // search.
    if (_estado._filtro) {
        const QString numero = *_estado._filtro;
        leidos.removeIf([&numero](const Registro& r) { return r.numero != numero; });
    }
    // The read comes oldest first, a punch without time before all, equal times in the order
    // read: newest first is that order turned round, each run of equal times kept as read.
    QList<Registro> ordenados;
    ordenados.reserve(leidos.size());
    // Takes runs of equal time from the end. Read as 08:00, 09:00 A, 09:00 B, 10:00, the list
    // becomes 10:00, 09:00 A, 09:00 B, 08:00. The start of a run is found before anything in it is
    // moved, because moving empties the records that the comparison reads.
    for (qsizetype fin = leidos.size(); fin > 0;) {
        const Registro& ultimo = leidos[fin - 1];
        qsizetype inicio = fin - 1;
        while (inicio > 0 && leidos[inicio - 1].momento == ultimo.momento) --inicio;
        for (qsizetype i = inicio; i < fin; ++i) ordenados.append(std::move(leidos[i]));
        fin = inicio;
    }
    // The list replaced is freed on a pool thread: a week of punches takes a few milliseconds.
    QThreadPool::globalInstance()->start(
        [viejos = std::exchange(_estado._registros, std::move(ordenados))]() mutable {
            viejos = {};
        });
    // The view still counts the rows of the old list. There is no wait between the exchange and
    // this reset, so no paint can come in between with an old row number.
    _modelo->fijar(&_estado._registros);
    _redibujar();
    emit busquedaTerminada();
}

// ---- The card's menu ------------------------------------------------------------------------

void TabHistorial::abrirMenu(int fila) {
    _menu(fila);
}

// Takes the row as it stands now and rejects one out of range, as a caller may hold a row from an
// earlier list.
QCoro::Task<> TabHistorial::_menu(int fila) {
    QPointer self(this);
    if (fila < 0 || fila >= _estado._registros.size()) co_return;
    // A copy, because a search may replace the list while the menu is open, and the same row could
    // then be another punch.
    const Registro r = _estado._registros[fila];
    const QModelIndex i = _modelo->index(fila);
    _lista->setCurrentIndex(i);
    // visualRect is in viewport coordinates and the anchor is a child of the viewport, so no
    // conversion is needed. The rectangle is the one the delegate painted the button in.
    _ancla->setGeometry(rectMenu(rectTarjeta(_lista->visualRect(i))));
    _ancla->show();
    QCoro::Task<std::optional<QVariant>> pregunta = elegirDeMenu(
        _ancla,
        {{txt(QStringLiteral("Ver foto"), QStringLiteral("See photo")), QStringLiteral("foto")},
         {txt(QStringLiteral("Corregir hora"), QStringLiteral("Correct time")),
          QStringLiteral("hora")},
         {txt(QStringLiteral("Eliminar"), QStringLiteral("Delete")), QStringLiteral("borrar")}});
    const std::optional<QVariant> eleccion = co_await pregunta;
    if (!sigueMostrada(self)) co_return;
    // Hidden before the choice is looked at, so it also goes away when the menu is dismissed.
    _ancla->hide();
    if (!eleccion) co_return;
    const QString valor = eleccion->toString();
    // The three actions are started and not awaited. A QCoro task runs at once up to its first
    // wait and carries on after the returned object is dropped.
    if (valor == QLatin1String("foto"))
        _verFoto(r);
    else if (valor == QLatin1String("hora"))
        _corregirHora(r);
    else if (valor == QLatin1String("borrar"))
        _borrarRegistro(r);
}

bool TabHistorial::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == _lista && evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if ((tecla == Qt::Key_Return || tecla == Qt::Key_Enter || tecla == Qt::Key_Menu ||
             tecla == Qt::Key_Space) &&
            _lista->currentIndex().isValid()) {
            // Returning true keeps the key from the list, which would otherwise act on it as well.
            abrirMenu(_lista->currentIndex().row());
            return true;
        }
    }
    if (objeto == _lista->viewport() && evento->type() == QEvent::MouseButtonRelease) {
        const QPoint punto = static_cast<QMouseEvent*>(evento)->position().toPoint();
        const QModelIndex i = _lista->indexAt(punto);
        // The button is only paint, so a hit is worked out from the row's rectangle. A release
        // elsewhere on the card goes on to the view.
        if (i.isValid() && rectMenu(rectTarjeta(_lista->visualRect(i))).contains(punto)) {
            abrirMenu(i.row());
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

// ---- Photo viewer ---------------------------------------------------------------------------

namespace {

// Null stands for no photo as well as for text that gives no image; the callers then show a text
// instead.
QWidget* vistaFoto(const std::optional<QString>& foto, const QString& nombre) {
    const QImage imagen = foto ? imagenDeBase64(*foto) : QImage();
    if (imagen.isNull()) return nullptr;
    auto* l = new QLabel;
    l->setObjectName(nombre);
    // Only shrinks: 640 by 480 becomes 240 by 180, while a picture 200 wide keeps its size and is
    // not blurred by enlarging.
    l->setPixmap(QPixmap::fromImage(
        imagen.width() > 240 ? imagen.scaledToWidth(240, Qt::SmoothTransformation) : imagen));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// One column of the viewer: a bold label, then the photo or a grey text.
QWidget* columna(const QString& titulo, const std::optional<QString>& foto, const QString& nombre,
                 const QString& sinFoto) {
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->addWidget(etiqueta(titulo, "textoFuerte"));
    if (QWidget* vista = vistaFoto(foto, nombre))
        caja->addWidget(vista);
    else
        caja->addWidget(etiqueta(sinFoto, "textoSecundario", QStringLiteral("sinFotoLabel")));
    caja->addStretch();
    return w;
}

}  // namespace

// Reads the punch's photo, then the employee's profile photo, and opens the viewer once both reads
// are over. The punch comes by value because the coroutine that passed it ends while this one
// waits.
QCoro::Task<> TabHistorial::_verFoto(Registro r) {
    QPointer self(this);
    std::optional<QString> foto, perfil;
    QString idPerfil;
    // The profile photo id comes from the employees read when the tab opened. If nobody has the
    // punch's number, idPerfil stays empty and the viewer shows the punch alone.
    for (const Empleado& e : std::as_const(_estado._empleados)) {
        if (e.numero != r.numero) continue;
        idPerfil = e.fotoId;
        break;
    }
    try {
        if (!r.fotoId.isEmpty()) {
            QCoro::Task<std::optional<QString>> lectura = Nube::leerFoto(r.fotoId);
            foto = co_await lectura;
            // Checked between the two reads, so that a closed tab does not start the second one.
            if (!sigueMostrada(self)) co_return;
        }
        if (!idPerfil.isEmpty()) {
            QCoro::Task<std::optional<QString>> lectura = Nube::leerFoto(idPerfil);
            perfil = co_await lectura;
        }
    } catch (...) {
        // A photo that cannot be read opens no viewer.
        co_return;
    }
    if (!sigueMostrada(self)) co_return;

    auto* contenido = new QWidget;
    auto* fila = new QHBoxLayout(contenido);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(16);
    // Two columns make sense only with a profile photo to compare. Without it the punch's photo
    // stands alone, or a text says that there is none.
    if (perfil && !perfil->isEmpty()) {
        fila->addWidget(columna(txt(QStringLiteral("Perfil"), QStringLiteral("Profile")), perfil,
                                QStringLiteral("fotoPerfil"), QString()));
        fila->addWidget(columna(txt(QStringLiteral("Marcaje"), QStringLiteral("Punch")), foto,
                                QStringLiteral("fotoMarcaje"),
                                txt(QStringLiteral("Sin foto"), QStringLiteral("No photo"))));
    } else if (QWidget* vista = vistaFoto(foto, QStringLiteral("fotoMarcaje"))) {
        fila->addWidget(vista);
    } else {
        fila->addWidget(etiqueta(txt(QStringLiteral("Este marcaje no tiene foto"),
                                     QStringLiteral("This punch has no photo")),
                                 "textoSecundario", QStringLiteral("sinFotoLabel")));
    }
    Dialogo* d = dialogoDeTexto(this, QStringLiteral("fotoDialog"), tituloDe(r), contenido, true);
    d->fijarAncho(560);
    d->abrir();
}

// ---- The changes ----------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> TabHistorial::_pedirMotivo(QString titulo) {
    QPointer self(this);
    auto* d = new Dialogo(this, QStringLiteral("motivoDialog"), titulo, true);
    auto* campo = new CampoTexto(
        QStringLiteral("motivoCampo"),
        txt(QStringLiteral("Motivo (obligatorio)"), QStringLiteral("Reason (required)")));
    d->cuerpo()->addWidget(campo);
    QPushButton* cancelar =
        d->agregarBotonSinCerrar(txt(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                                 QStringLiteral("cancelarButton"), "planoClaro");
    QPushButton* guardar =
        d->agregarBotonSinCerrar(txt(QStringLiteral("Guardar"), QStringLiteral("Save")),
                                 QStringLiteral("guardarButton"), "relleno");
    // Closes without a value, which is how the code after the wait tells a cancel from a reason.
    connect(cancelar, &QPushButton::clicked, d, [d] { d->cerrar(); });
    // An empty reason keeps the dialog open, without a notice.
    connect(guardar, &QPushButton::clicked, d, [d, campo] {
        // Trimmed before the test, so a reason made of spaces counts as empty.
        const QString motivo = campo->texto().trimmed();
        if (!motivo.isEmpty()) d->cerrar(motivo);
    });
    d->fijarPrincipal(guardar);
    d->fijarFocoInicial(campo->campo());
    d->abrir();
    QCoro::Task<QVariant> respuesta = d->resultado();
    const QVariant motivo = co_await respuesta;
    if (!sigueMostrada(self) || !motivo.isValid()) co_return std::nullopt;
    co_return motivo.toString();
}

// A change and its audit entry, written together or not at all. True once stored and the tab
// still shown. A change that could not be written leaves nothing of itself, and the
// administrator is told: the list would otherwise look as if it had not refreshed.
QCoro::Task<bool> TabHistorial::_guardar(QList<Write> escrituras) {
    QPointer self(this);
    // Correcting and deleting refuse to go on while this is set. It covers the write alone, not
    // the dialogs before it, which is why both test it again once the reason is in.
    _cambiando = true;
    bool guardado = true;
    try {
        QCoro::Task<void> escritura = Nube::escribirJuntos(std::move(escrituras));
        co_await escritura;
    } catch (...) {
        guardado = false;
    }
    // Only a destroyed tab returns before the flag is lowered. One that exists but is not shown
    // must still lower it, or later corrections and deletions would be refused.
    if (!self) co_return false;
    _cambiando = false;
    if (!sigueMostrada(self)) co_return false;
    if (!guardado) {
        aviso(this,
              txt(QStringLiteral("No se pudo guardar el cambio: no se escribio nada"),
                  QStringLiteral("The change could not be saved: nothing was written")),
              true);
        // On failure the signal comes from here, on success from the caller, so that one attempt
        // on a shown tab gives one signal.
        emit cambioTerminado();
    }
    co_return guardado;
}

QCoro::Task<> TabHistorial::_corregirHora(Registro r) {
    QPointer self(this);
    // A punch without a time has no old hour to start from and no date to keep, so there is
    // nothing to correct.
    if (!r.momento || _cambiando) co_return;
    const QDateTime viejo = *r.fechaHora();
    QCoro::Task<std::optional<QTime>> pregunta = elegirHora(this, viejo.time());
    const std::optional<QTime> hora = co_await pregunta;
    if (!sigueMostrada(self) || !hora) co_return;
    QCoro::Task<std::optional<QString>> razon =
        _pedirMotivo(txt(QStringLiteral("Corregir hora"), QStringLiteral("Correct time")));
    const std::optional<QString> motivo = co_await razon;
    // Another change may have begun writing while the reason was being typed.
    if (!sigueMostrada(self) || !motivo || _cambiando) co_return;

    // The calendar date of the old time, at the picked hour and minute.
    const QDateTime nuevo(viejo.date(), QTime(hora->hour(), hora->minute()));
    // Only these two fields are sent. The date text needs no change, since the new time stays on
    // the same day. Seconds are dropped: 08:03:27 corrected to 08:00 is stored as 08:00:00.
    Map campos;
    campos.insert(QStringLiteral("fechaHora"), marcaDeTiempo(nuevo));
    campos.insert(QStringLiteral("corregido"), true);
    Nube::Cambio c;
    c.registroId = r.id;
    c.empleado = empleadoDe(r.numero, r.nombre);
    // The audit entry names the kind of change and the punch type in one text; deleting and adding
    // use "eliminar" and "agregar" in the same place.
    c.campo = QStringLiteral("hora ") + r.tipo;
    c.antes = horaStr(viejo);
    c.despues = horaStr(nuevo);
    c.motivo = *motivo;
    c.hechoPor = quienCambia();
    QCoro::Task<bool> escritura =
        _guardar({{Write::Kind::Update, rutaRegistro(r.id), campos}, Nube::escrituraCambio(c)});
    if (!co_await escritura) co_return;
    // The search returns at its first wait, so cambioTerminado may come before the list is fresh;
    // busquedaTerminada tells when it is.
    _buscar();
    emit cambioTerminado();
}

QCoro::Task<> TabHistorial::_borrarRegistro(Registro r) {
    QPointer self(this);
    if (_cambiando) co_return;
    QCoro::Task<std::optional<QString>> razon =
        _pedirMotivo(txt(QStringLiteral("Eliminar marcaje"), QStringLiteral("Delete punch")));
    const std::optional<QString> motivo = co_await razon;
    if (!sigueMostrada(self) || !motivo || _cambiando) co_return;

    Nube::Cambio c;
    c.registroId = r.id;
    c.empleado = empleadoDe(r.numero, r.nombre);
    c.campo = QStringLiteral("eliminar ") + r.tipo;
    // Deleting works for a punch without a time too; the old value is then empty. The new value is
    // left unset, as nothing replaces the punch.
    c.antes = r.momento ? horaStr(*r.fechaHora()) : QString();
    c.motivo = *motivo;
    c.hechoPor = quienCambia();
    // The entry and the deletion go together: no entry for a punch that stays, no punch gone
    // without its entry.
    QCoro::Task<bool> escritura =
        _guardar({Nube::escrituraCambio(c), {Write::Kind::Remove, rutaRegistro(r.id), {}}});
    if (!co_await escritura) co_return;
    _buscar();
    emit cambioTerminado();
}

// What the missing-punch dialog holds while it is open.
struct TabHistorial::_Faltante {
    Empleado empleado;
    QString tipo = QStringLiteral("entrada");
    QDate fecha;
    QTime hora{6, 0};
    // Set from the press of "Agregar" until the write ends or the reason is cancelled, so a second
    // press in between does not add the punch twice.
    bool escribiendo = false;
};

namespace {

using Faltante = TabHistorial::_Faltante;

// The missing punch as the time clock would have stored it, with no position and no photo.
Map documentoFaltante(const Faltante& f, const QDateTime& momento) {
    Map m;
    m.insert(QStringLiteral("numero"), f.empleado.numero);
    m.insert(QStringLiteral("nombre"), f.empleado.nombre);
    m.insert(QStringLiteral("tipo"), f.tipo);
    m.insert(QStringLiteral("fecha"), fechaStr(f.fecha));
    m.insert(QStringLiteral("fechaHora"), marcaDeTiempo(momento));
    // Present but null: the document has the field, without a position in it.
    m.insert(QStringLiteral("lat"), Value());
    m.insert(QStringLiteral("lng"), Value());
    m.insert(QStringLiteral("precision"), Value());
    m.insert(QStringLiteral("gpsFalso"), false);
    // With this and corregido below, the listed card shows " · ⚠ sin foto · corregido", which sets
    // it apart from a punch made with a photo. A lateness of 0 adds no text.
    m.insert(QStringLiteral("sinFoto"), true);
    m.insert(QStringLiteral("fotoId"), QString());
    m.insert(QStringLiteral("corregido"), true);
    m.insert(QStringLiteral("tardeMin"), qint64(0));
    return m;
}

// Takes guarded pointers because the dialog and its label can be gone when the picker closes,
// while the shared state stays alive through f.
QCoro::Task<> elegirFechaFaltante(QPointer<Dialogo> d, std::shared_ptr<Faltante> f,
                                  QPointer<QLabel> etiqueta) {
    QCoro::Task<std::optional<QDate>> pregunta =
        elegirFecha(d, f->fecha, kPrimeraFecha, kUltimaFecha);
    const std::optional<QDate> fecha = co_await pregunta;
    // The date changes only while the dialog is open, and state and label change together, so what
    // is written is what the administrator sees.
    if (!d || !d->abierto() || !fecha) co_return;
    f->fecha = *fecha;
    if (etiqueta) etiqueta->setText(fechaStr(f->fecha));
}

QCoro::Task<> elegirHoraFaltante(QPointer<Dialogo> d, std::shared_ptr<Faltante> f,
                                 QPointer<QPushButton> boton) {
    QCoro::Task<std::optional<QTime>> pregunta = elegirHora(d, f->hora);
    const std::optional<QTime> hora = co_await pregunta;
    if (!d || !d->abierto() || !hora) co_return;
    f->hora = *hora;
    if (boton) boton->setText(horaLocalizada(f->hora));
}

}  // namespace

// Needs a single employee first, then opens the dialog and waits for it. The writing is done by
// _escribirFaltante while this coroutine is suspended.
QCoro::Task<> TabHistorial::_agregarFaltante() {
    QPointer self(this);
    if (!_estado._filtro) {
        QList<Opcion> opciones;
        for (const Empleado& e : std::as_const(_estado._empleados))
            opciones.append({e.numero + QStringLiteral(" · ") + e.nombre, e.numero});
        QCoro::Task<std::optional<QVariant>> pregunta = elegirDeLista(
            this, QStringLiteral("elegirEmpleadoDialog"),
            txt(QStringLiteral("Elige un empleado"), QStringLiteral("Pick an employee")), opciones);
        const std::optional<QVariant> elegido = co_await pregunta;
        if (!sigueMostrada(self) || !elegido) co_return;
        // The pick becomes the tab's filter, so the list behind the dialog narrows to that
        // employee, and it stays so even if the dialog is cancelled.
        _estado._filtro = elegido->toString();
        _buscar();
    }
    // Shared because the button handlers and the coroutines they start each hold it, and one of
    // them may end after the dialog has closed.
    auto f = std::make_shared<Faltante>();
    bool hallado = false;
    for (const Empleado& e : std::as_const(_estado._empleados)) {
        if (e.numero != *_estado._filtro) continue;
        f->empleado = e;
        hallado = true;
        break;
    }
    // A filter whose number is not among the employees read opens no dialog, as there would be no
    // name to store.
    if (!hallado) co_return;
    // Starts at the end of the range on display, so the day offered is one the search covers.
    f->fecha = _estado._hasta.date();

    const QString titulo =
        txt(QStringLiteral("Agregar marcaje faltante"), QStringLiteral("Add missing punch"));
    auto* d = new Dialogo(this, QStringLiteral("faltanteDialog"), titulo, true);
    auto* tipo = new Desplegable(QStringLiteral("tipoDesplegable"),
                                 txt(QStringLiteral("Tipo"), QStringLiteral("Type")));
    // The record is made only to get its display text from tipoTxt(); the option's value is the
    // raw type, which goes into the document unchanged.
    for (const char* t : {"entrada", "loncheSalida", "loncheRegreso", "salida"}) {
        Registro r;
        r.tipo = QString::fromLatin1(t);
        tipo->agregarOpcion(r.tipoTxt(), r.tipo);
    }
    tipo->fijarValor(f->tipo);
    connect(tipo, &Desplegable::elegido, d, [f](const QVariant& v) { f->tipo = v.toString(); });
    d->cuerpo()->addWidget(tipo);
    auto* fila = new QHBoxLayout;
    fila->setSpacing(10);
    auto* fecha = etiqueta(fechaStr(f->fecha), "texto", QStringLiteral("faltanteFechaLabel"));
    auto* fechaBoton = new QPushButton(icono(Icono::Calendario, tema::navy),
                                       txt(QStringLiteral("Fecha"), QStringLiteral("Date")));
    fechaBoton->setObjectName(QStringLiteral("fechaButton"));
    auto* horaBoton = new QPushButton(icono(Icono::Reloj, tema::navy), horaLocalizada(f->hora));
    horaBoton->setObjectName(QStringLiteral("horaButton"));
    for (QPushButton* b : {fechaBoton, horaBoton}) tema::rol(b, "tonal");
    fila->addWidget(fecha, 1);
    fila->addWidget(fechaBoton);
    fila->addWidget(horaBoton);
    d->cuerpo()->addLayout(fila);
    QPushButton* cancelar =
        d->agregarBotonSinCerrar(txt(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                                 QStringLiteral("cancelarButton"), "planoClaro");
    QPushButton* agregar =
        d->agregarBotonSinCerrar(txt(QStringLiteral("Agregar"), QStringLiteral("Add")),
                                 QStringLiteral("agregarButton"), "relleno");
    d->fijarPrincipal(agregar);
    d->fijarFocoInicial(tipo->boton());
    // Guarded, because the pickers and the reason dialog started from these buttons may return
    // after this dialog is gone.
    QPointer<Dialogo> dp(d);
    connect(fechaBoton, &QPushButton::clicked, d,
            [dp, f, fecha] { elegirFechaFaltante(dp, f, fecha); });
    connect(horaBoton, &QPushButton::clicked, d,
            [dp, f, horaBoton] { elegirHoraFaltante(dp, f, horaBoton); });
    connect(cancelar, &QPushButton::clicked, d, [d] { d->cerrar(); });
    connect(agregar, &QPushButton::clicked, d, [this, dp, f] { _escribirFaltante(dp, f); });
    d->abrir();
    QCoro::Task<QVariant> respuesta = d->resultado();
    const QVariant agregado = co_await respuesta;
    // Only a stored punch closes the dialog with a value, so a cancel starts no search and sends
    // no signal.
    if (!sigueMostrada(self) || !agregado.isValid()) co_return;
    _buscar();
    emit cambioTerminado();
}

// "Agregar": the reason, then the punch and its entry together; the dialog closes once both
// are stored, and stays open (nothing written) when they are not.
QCoro::Task<> TabHistorial::_escribirFaltante(QPointer<Dialogo> d, std::shared_ptr<_Faltante> f) {
    QPointer self(this);
    // The flag is raised before the first wait, so a second press finds it set although the first
    // is still asking for the reason.
    if (!d || f->escribiendo) co_return;
    f->escribiendo = true;
    QCoro::Task<std::optional<QString>> razon = _pedirMotivo(
        txt(QStringLiteral("Agregar marcaje faltante"), QStringLiteral("Add missing punch")));
    const std::optional<QString> motivo = co_await razon;
    if (!sigueMostrada(self) || !d || !d->abierto()) co_return;
    if (!motivo) {
        // Without a reason the dialog stays usable: the flag is lowered and "Agregar" can be
        // pressed again.
        f->escribiendo = false;
        co_return;
    }
    // Built after the reason is in, from the date and time chosen by then, at second 0.
    const QDateTime momento(f->fecha, QTime(f->hora.hour(), f->hora.minute()));
    // Made before writing, because the audit entry must name the punch that is stored in the same
    // write. A second attempt after a failure gets a new id.
    const QString id = Nube::idNuevo();
    Nube::Cambio c;
    c.registroId = id;
    c.empleado = empleadoDe(f->empleado.numero, f->empleado.nombre);
    c.campo = QStringLiteral("agregar ") + f->tipo;
    c.despues = horaStr(momento);
    c.motivo = *motivo;
    c.hechoPor = quienCambia();
    QCoro::Task<bool> escritura =
        _guardar({{Write::Kind::Set, rutaRegistro(id), documentoFaltante(*f, momento)},
                  Nube::escrituraCambio(c)});
    const bool guardado = co_await escritura;
    if (!self) co_return;
    f->escribiendo = false;
    // Closing with a value wakes _agregarFaltante, which then searches again. After a failed write
    // _guardar has shown the notice, and the dialog keeps its choices for another try.
    if (guardado && d && d->abierto()) d->cerrar(true);
}
