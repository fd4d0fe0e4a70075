#include "formulario.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "controles.h"
#include "dialogo.h"
#include "iconos.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// One row of a list dialog or a menu.
QPushButton* filaOpcion(const QString& texto, int i, bool marcada) {
    auto* b = new QPushButton(texto);
    b->setObjectName(QStringLiteral("opcion%1").arg(i));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setCheckable(true);
    b->setChecked(marcada);
    tema::rol(b, "opcionLista");
    return b;
}

// Up/Down (and Home/End) move the focus along a column of rows; the row that takes the focus
// is scrolled into view.
class FlechasColumna : public QObject {
public:
    FlechasColumna(QList<QPushButton*> filas, QScrollArea* area, QObject* padre)
        : QObject(padre), _filas(std::move(filas)), _area(area) {
        for (auto* f : _filas) f->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        // Events also come while a row is being destroyed, when it is a QPushButton no more.
        auto* fila = qobject_cast<QPushButton*>(objeto);
        if (!fila) return false;
        if (evento->type() == QEvent::FocusIn && _area) _area->ensureWidgetVisible(fila, 0, 8);
        if (evento->type() != QEvent::KeyPress) return false;
        const int i = static_cast<int>(_filas.indexOf(fila));
        int destino = -1;
        switch (static_cast<QKeyEvent*>(evento)->key()) {
            case Qt::Key_Down: destino = std::min<int>(i + 1, _filas.size() - 1); break;
            case Qt::Key_Up: destino = std::max(i - 1, 0); break;
            case Qt::Key_Home: destino = 0; break;
            case Qt::Key_End: destino = static_cast<int>(_filas.size()) - 1; break;
            default: return false;
        }
        _filas[destino]->setFocus(Qt::TabFocusReason);
        return true;
    }

private:
    QList<QPushButton*> _filas;
    QPointer<QScrollArea> _area;
};

// Puts the rows of `opciones` into `d`: a click closes it with the row's index. Returns the
// row to focus first (the one whose value is `actual`, else the first), or null without rows.
QPushButton* llenarOpciones(Dialogo* d, const QList<Opcion>& opciones, int marcada,
                            int altoMaximo) {
    auto* lista = new QWidget;
    auto* columna = new QVBoxLayout(lista);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(2);
    QList<QPushButton*> filas;
    QPushButton* primera = nullptr;
    for (int i = 0; i < opciones.size(); ++i) {
        auto* f = filaOpcion(opciones[i].texto, i, i == marcada);
        QObject::connect(f, &QPushButton::clicked, d, [d, i] { d->cerrar(i); });
        columna->addWidget(f);
        filas.append(f);
        if (i == marcada) primera = f;
    }
    if (!primera && !filas.isEmpty()) primera = filas.first();
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("opcionesArea"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(lista);
    area->setFocusPolicy(Qt::NoFocus);
    d->cuerpo()->addWidget(area);
    // The style sheet gives the area a border (its focus ring): polished inside the dialog, its
    // frame is known, and the rows that fit get room for it, so that no scroll bar shows and
    // no row is cut at the bottom.
    area->ensurePolished();
    const int marco = 2 * area->frameWidth();
    const int alto = lista->sizeHint().height();
    area->setMinimumHeight(std::min(alto + marco, altoMaximo));
    area->setMaximumHeight(std::max(alto, 0) + marco);
    area->setMinimumWidth(lista->sizeHint().width() + 12 + marco);
    new FlechasColumna(filas, area, d);
    return primera;
}

std::optional<int> indiceElegido(const QVariant& r, qsizetype cuantas) {
    if (!r.isValid()) return std::nullopt;
    const int i = r.toInt();
    if (i < 0 || i >= cuantas) return std::nullopt;
    return i;
}

// The menu below `ancla` with the row `marcada` marked; gives the index of the row chosen.
QCoro::Task<std::optional<int>> menuPorIndice(QWidget* ancla, QList<Opcion> opciones,
                                              int marcada) {
    auto* d = new Dialogo(ancla, QStringLiteral("menuDialog"), QString(), true);
    d->anclarA(ancla);
    QPushButton* primera = llenarOpciones(d, opciones, marcada, 320);
    if (primera) d->fijarFocoInicial(primera);
    d->abrir();
    QCoro::Task<QVariant> resultado = d->resultado();
    const QVariant r = co_await resultado;
    co_return indiceElegido(r, opciones.size());
}

// The column of a field: its caption (hidden while empty) above what the caller adds.
QVBoxLayout* columnaConEtiqueta(QWidget* campo, const QString& texto, QLabel** etiquetaCampo) {
    auto* caja = new QVBoxLayout(campo);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(6);
    auto* l = etiqueta(texto, "etiquetaCampo", campo->objectName() + QStringLiteral("Etiqueta"));
    l->setWordWrap(false);
    caja->addWidget(l);
    // Hidden only once it has a parent: shown before, it would be a window of its own.
    l->setVisible(!texto.isEmpty());
    *etiquetaCampo = l;
    return caja;
}

QFont fuentePx(QFont f, int px, int peso) {
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(peso));
    return f;
}

}  // namespace

// ---- Text of times --------------------------------------------------------------------------

QString textoHora(QTime hora) {
    if (!hora.isValid()) return {};
    return hora.toString(QStringLiteral("HH:mm"));
}

QString horaLocalizada(QTime hora) {
    if (!hora.isValid()) return {};
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(hora, QLocale::ShortFormat);
}

// ---- List dialog and menu -------------------------------------------------------------------

QCoro::Task<std::optional<QVariant>> elegirDeLista(QWidget* desde, QString nombre, QString titulo,
                                                   QList<Opcion> opciones) {
    auto* d = new Dialogo(desde, nombre, titulo, true);
    d->fijarAncho(400);
    QPushButton* primera = llenarOpciones(d, opciones, -1, 420);
    if (primera) d->fijarFocoInicial(primera);
    d->abrir();
    QCoro::Task<QVariant> resultado = d->resultado();
    const QVariant r = co_await resultado;
    const std::optional<int> i = indiceElegido(r, opciones.size());
    if (!i) co_return std::nullopt;
    co_return opciones[*i].valor;
}

QCoro::Task<std::optional<QVariant>> elegirDeMenu(QWidget* ancla, QList<Opcion> opciones,
                                                  QVariant actual) {
    int marcada = -1;
    for (int i = 0; actual.isValid() && i < opciones.size(); ++i) {
        if (opciones[i].valor == actual) {
            marcada = i;
            break;
        }
    }
    QCoro::Task<std::optional<int>> menu = menuPorIndice(ancla, opciones, marcada);
    const std::optional<int> i = co_await menu;
    if (!i) co_return std::nullopt;
    co_return opciones[*i].valor;
}

// ---- Drop-down ------------------------------------------------------------------------------

namespace {
// The box of a drop-down: the chosen text at the left, a chevron at the right.
class CajaDesplegable : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* evento) override {
        QPushButton::paintEvent(evento);
        QPainter p(this);
        const QPixmap flecha =
            icono(Icono::Desplegar, isEnabled() ? tema::textoSecundario : tema::deshabilitado)
                .pixmap(QSize(20, 20));
        p.drawPixmap(width() - 32, (height() - 20) / 2, flecha);
    }
};
}  // namespace

Desplegable::Desplegable(const QString& nombre, const QString& etiquetaTexto, QWidget* padre)
    : QWidget(padre) {
    setObjectName(nombre);
    auto* caja = columnaConEtiqueta(this, etiquetaTexto, &_etiqueta);
    _boton = new CajaDesplegable;
    _boton->setObjectName(nombre + QStringLiteral("Boton"));
    _boton->setCursor(Qt::PointingHandCursor);
    _boton->setMinimumHeight(44);
    tema::rol(_boton, "desplegable");
    _boton->installEventFilter(this);
    caja->addWidget(_boton);
    _etiqueta->setBuddy(_boton);
    setFocusProxy(_boton);
    connect(_boton, &QPushButton::clicked, this, [this] {
        QCoro::Task<> t = _abrir();
        Q_UNUSED(t);
    });
}

void Desplegable::fijarEtiqueta(const QString& texto) {
    _etiqueta->setText(texto);
    _etiqueta->setVisible(!texto.isEmpty());
}

void Desplegable::agregarOpcion(const QString& texto, const QVariant& valor) {
    _opciones.append({texto, valor});
    _mostrar();
}

void Desplegable::fijarOpciones(const QList<Opcion>& opciones) {
    const QVariant antes = valor();
    const bool habia = _indice >= 0;
    _opciones = opciones;
    _indice = -1;
    if (habia) {
        for (int i = 0; i < _opciones.size(); ++i) {
            if (_opciones[i].valor == antes) {
                _indice = i;
                break;
            }
        }
    }
    _mostrar();
}

void Desplegable::fijarValor(const QVariant& v) {
    _indice = -1;
    for (int i = 0; i < _opciones.size(); ++i) {
        if (_opciones[i].valor == v) {
            _indice = i;
            break;
        }
    }
    _mostrar();
}

QVariant Desplegable::valor() const {
    return _indice >= 0 ? _opciones[_indice].valor : QVariant();
}

QString Desplegable::texto() const {
    return _indice >= 0 ? _opciones[_indice].texto : QString();
}

void Desplegable::_mostrar() {
    _boton->setText(texto());
}

void Desplegable::_elegirIndice(int i, bool delUsuario) {
    if (i < 0 || i >= _opciones.size()) return;
    _indice = i;
    _mostrar();
    if (delUsuario) emit elegido(_opciones[i].valor);
}

QCoro::Task<> Desplegable::_abrir() {
    if (_abierto || _opciones.isEmpty()) co_return;
    QPointer self(this);
    _abierto = true;
    // By index, so that an item whose value is none, or two items of one value, mark and
    // give the right row.
    QCoro::Task<std::optional<int>> menu = menuPorIndice(_boton, _opciones, _indice);
    const std::optional<int> i = co_await menu;
    if (!self) co_return;
    self->_abierto = false;
    if (!sigueMostrada(self) || !i) co_return;
    self->_elegirIndice(*i, true);
    self->_boton->setFocus(Qt::PopupFocusReason);
}

bool Desplegable::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == _boton && evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(evento);
        const bool alt = k->modifiers() & Qt::AltModifier;
        if ((k->key() == Qt::Key_Down && alt) || k->key() == Qt::Key_F4) {
            _boton->click();
            return true;
        }
        if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) {
            const int paso = k->key() == Qt::Key_Down ? 1 : -1;
            const int i = _indice < 0 ? (paso > 0 ? 0 : static_cast<int>(_opciones.size()) - 1)
                                      : _indice + paso;
            if (i >= 0 && i < _opciones.size() && i != _indice) _elegirIndice(i, true);
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

// ---- Menu button ----------------------------------------------------------------------------

BotonMenu::BotonMenu(const QString& nombre, const QString& ayuda, QWidget* padre)
    : QPushButton(padre) {
    setObjectName(nombre);
    tema::rol(this, "iconoClaro");
    setIcon(icono(Icono::Menu, tema::navy));
    setIconSize(QSize(22, 22));
    setFixedSize(40, 40);
    setToolTip(ayuda);
    setAccessibleName(ayuda);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] {
        QCoro::Task<> t = _abrir();
        Q_UNUSED(t);
    });
}

void BotonMenu::agregarOpcion(const QString& texto, const QVariant& valor) {
    _opciones.append({texto, valor});
}

QCoro::Task<> BotonMenu::_abrir() {
    if (_abierto || _opciones.isEmpty()) co_return;
    QPointer self(this);
    _abierto = true;
    QCoro::Task<std::optional<QVariant>> menu = elegirDeMenu(this, _opciones);
    const std::optional<QVariant> v = co_await menu;
    if (!self) co_return;
    self->_abierto = false;
    if (!sigueMostrada(self)) co_return;
    if (v) emit self->elegido(*v);
}

// ---- Switch ---------------------------------------------------------------------------------

namespace {
constexpr int kPistaAncho = 44;
constexpr int kPistaAlto = 24;
constexpr int kHueco = 16;
}  // namespace

Interruptor::Interruptor(const QString& nombre, const QString& texto, const QString& explicacion,
                         QWidget* padre)
    : QAbstractButton(padre), _explicacion(explicacion) {
    setObjectName(nombre);
    setText(texto);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(explicacion);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Fixed);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

void Interruptor::fijarTextos(const QString& texto, const QString& explicacion) {
    setText(texto);
    _explicacion = explicacion;
    setAccessibleDescription(explicacion);
    updateGeometry();
    update();
}

int Interruptor::heightForWidth(int ancho) const {
    const int textoAncho = std::max(40, ancho - kPistaAncho - kHueco - 8);
    const QFontMetrics fuerte(fuentePx(font(), tema::fuente::normal, 600));
    int alto = fuerte.boundingRect(QRect(0, 0, textoAncho, 10000), Qt::TextWordWrap, text())
                   .height();
    if (!_explicacion.isEmpty()) {
        const QFontMetrics suave(fuentePx(font(), tema::fuente::pequena, 400));
        alto += 2 + suave.boundingRect(QRect(0, 0, textoAncho, 10000), Qt::TextWordWrap,
                                       _explicacion)
                        .height();
    }
    return std::max(alto, kPistaAlto + 8) + 12;
}

QSize Interruptor::sizeHint() const {
    return {320, heightForWidth(320)};
}

QSize Interruptor::minimumSizeHint() const {
    return {160, heightForWidth(160)};
}

bool Interruptor::hitButton(const QPoint& punto) const {
    return rect().contains(punto);
}

void Interruptor::keyPressEvent(QKeyEvent* evento) {
    if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(evento);
}

void Interruptor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int textoAncho = std::max(40, width() - kPistaAncho - kHueco - 8);
    const QColor colorTexto = isEnabled() ? tema::texto : tema::deshabilitado;
    const QFont fuerte = fuentePx(font(), tema::fuente::normal, 600);
    const QFont suave = fuentePx(font(), tema::fuente::pequena, 400);
    const QRect caja(4, 6, textoAncho, 10000);
    const QRect uno = QFontMetrics(fuerte).boundingRect(caja, Qt::TextWordWrap, text());
    const int altoTextos =
        uno.height() + (_explicacion.isEmpty()
                            ? 0
                            : 2 + QFontMetrics(suave)
                                      .boundingRect(caja, Qt::TextWordWrap, _explicacion)
                                      .height());
    const int y0 = (height() - altoTextos) / 2;
    p.setFont(fuerte);
    p.setPen(colorTexto);
    p.drawText(QRect(4, y0, textoAncho, uno.height()), Qt::TextWordWrap, text());
    if (!_explicacion.isEmpty()) {
        p.setFont(suave);
        p.setPen(isEnabled() ? tema::gris : tema::deshabilitado);
        p.drawText(QRect(4, y0 + uno.height() + 2, textoAncho, height()), Qt::TextWordWrap,
                   _explicacion);
    }

    const QRectF pista(width() - kPistaAncho - 6, (height() - kPistaAlto) / 2.0, kPistaAncho,
                       kPistaAlto);
    const double r = kPistaAlto / 2.0;
    if (hasFocus()) tema::pintarFoco(p, pista.adjusted(-5, -5, 5, 5), r + 5);
    const bool on = isChecked();
    const QColor fondo = !isEnabled() ? tema::bordeSuave : on ? tema::navy : tema::contenedor;
    p.setPen(on ? Qt::NoPen : QPen(isEnabled() ? tema::borde : tema::bordeSuave, 1.5));
    p.setBrush(fondo);
    p.drawRoundedRect(pista.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
    const double d = on ? kPistaAlto - 6 : kPistaAlto - 10;
    const double cx = on ? pista.right() - r : pista.left() + r;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(Qt::white) : (isEnabled() ? tema::borde : tema::bordeSuave));
    p.drawEllipse(QPointF(cx, pista.center().y()), d / 2, d / 2);
    if (on && isEnabled()) {
        p.setPen(QPen(tema::navy, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c(cx, pista.center().y());
        p.drawPolyline(QPolygonF({c + QPointF(-4, 0), c + QPointF(-1.2, 3), c + QPointF(4, -3)}));
    }
}

// ---- Work-day chips -------------------------------------------------------------------------

ChipsDias::ChipsDias(const QString& nombre, QWidget* padre) : QWidget(padre) {
    setObjectName(nombre);
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(6);
    const char* const letras[] = {"L", "M", "X", "J", "V", "S", "D"};
    for (int k = 1; k <= 7; ++k) {
        auto* c = chip(QStringLiteral("diaChip%1").arg(k));
        c->setText(QString::fromLatin1(letras[k - 1]));
        c->setMinimumWidth(40);
        c->installEventFilter(this);
        connect(c, &QPushButton::clicked, this, &ChipsDias::cambiado);
        fila->addWidget(c);
        _chips.append(c);
    }
    fila->addStretch();
}

void ChipsDias::fijarDias(const QList<int>& dias) {
    for (int k = 1; k <= 7; ++k) _chips[k - 1]->setChecked(dias.contains(k));
}

QList<int> ChipsDias::dias() const {
    QList<int> r;
    for (int k = 1; k <= 7; ++k)
        if (_chips[k - 1]->isChecked()) r.append(k);
    return r;
}

QPushButton* ChipsDias::chipDe(int dia) const {
    return dia >= 1 && dia <= 7 ? _chips[dia - 1] : nullptr;
}

bool ChipsDias::eventFilter(QObject* objeto, QEvent* evento) {
    if (evento->type() == QEvent::KeyPress) {
        const int i = static_cast<int>(_chips.indexOf(qobject_cast<QPushButton*>(objeto)));
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (i >= 0 && (tecla == Qt::Key_Left || tecla == Qt::Key_Right)) {
            const int j = std::clamp(i + (tecla == Qt::Key_Right ? 1 : -1), 0, 6);
            _chips[j]->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

// ---- Outlined text field --------------------------------------------------------------------

CampoTexto::CampoTexto(const QString& nombre, const QString& etiquetaTexto, Clase clase,
                       QWidget* padre)
    : QWidget(padre), _clase(clase) {
    setObjectName(nombre);
    auto* caja = columnaConEtiqueta(this, etiquetaTexto, &_etiqueta);
    _campo = new QLineEdit;
    _campo->setObjectName(nombre + QStringLiteral("Edit"));
    _campo->setMinimumHeight(44);
    caja->addWidget(_campo);
    _etiqueta->setBuddy(_campo);
    setFocusProxy(_campo);

    QString patron;
    switch (clase) {
        case Clase::Texto: break;
        case Clase::Clave: _campo->setEchoMode(QLineEdit::Password); break;
        case Clase::Numero: patron = QStringLiteral("[0-9]*"); break;
        case Clase::Decimal: patron = QStringLiteral("[0-9]*([.,][0-9]*)?"); break;
        case Clase::DecimalConSigno: patron = QStringLiteral("-?[0-9]*([.,][0-9]*)?"); break;
    }
    if (!patron.isEmpty()) {
        _campo->setValidator(
            new QRegularExpressionValidator(QRegularExpression(patron), _campo));
        _campo->setInputMethodHints(
            (clase == Clase::Numero ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly) |
            Qt::ImhNoPredictiveText);
        _campo->setMaxLength(15);
    }
    if (clase == Clase::Clave)
        _campo->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText);
    connect(_campo, &QLineEdit::textChanged, this, &CampoTexto::textoCambiado);
}

void CampoTexto::fijarEtiqueta(const QString& texto) {
    _etiqueta->setText(texto);
    _etiqueta->setVisible(!texto.isEmpty());
}

void CampoTexto::fijarPista(const QString& pista) {
    _campo->setPlaceholderText(pista);
}

void CampoTexto::fijarLargoMaximo(int largo) {
    _campo->setMaxLength(largo);
}

QString CampoTexto::texto() const {
    return _campo->text();
}

void CampoTexto::fijarTexto(const QString& texto) {
    _campo->setText(texto);
}

// ---- Sign-in fields -------------------------------------------------------------------------

void prepararCampoNumeroEmpleado(QLineEdit* campo) {
    campo->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\p{L}0-9 ._/-]*")), campo));
    campo->setMaxLength(kLargoNumeroEmpleado);
    campo->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
}

void prepararCampoPin(QLineEdit* campo) {
    campo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), campo));
    campo->setMaxLength(kLargoPin);
    campo->setInputMethodHints(campo->inputMethodHints() | Qt::ImhDigitsOnly |
                               Qt::ImhNoPredictiveText);
}

// ---- Circular photo -------------------------------------------------------------------------

void pintarFotoCircular(QPainter& p, const QRectF& circulo, const QImage& foto) {
    QPainterPath ruta;
    ruta.addEllipse(circulo);
    p.save();
    p.setClipPath(ruta);
    // Cover the circle, cropping the longer side.
    const QSizeF escalada =
        QSizeF(foto.size()).scaled(circulo.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF destino(circulo.center().x() - escalada.width() / 2,
                         circulo.center().y() - escalada.height() / 2, escalada.width(),
                         escalada.height());
    p.drawImage(destino, foto);
    p.restore();
}

FotoCircular::FotoCircular(const QString& nombre, double radio, QWidget* padre)
    : QWidget(padre), _radio(radio) {
    setObjectName(nombre);
    const int lado = static_cast<int>(std::ceil(radio * 2));
    setFixedSize(lado, lado);
}

QSize FotoCircular::sizeHint() const {
    const int lado = static_cast<int>(std::ceil(_radio * 2));
    return {lado, lado};
}

void FotoCircular::fijarBase64(const QString& base64) {
    QImage imagen;
    if (!base64.isEmpty()) {
        const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
        imagen.loadFromData(bytes);
    }
    fijarImagen(imagen);
}

void FotoCircular::fijarImagen(const QImage& imagen) {
    _imagen = imagen;
    update();
}

void FotoCircular::vaciar() {
    fijarImagen(QImage());
}

void FotoCircular::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circulo(0, 0, _radio * 2, _radio * 2);
    if (!_imagen.isNull()) {
        pintarFotoCircular(p, circulo, _imagen);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(tema::contenedor);
    p.drawEllipse(circulo);
    const int lado = std::max(12, static_cast<int>(_radio * 1.1));
    const QPixmap persona = icono(Icono::Persona, tema::gris).pixmap(QSize(lado, lado));
    p.drawPixmap(QRectF(circulo.center().x() - lado / 2.0, circulo.center().y() - lado / 2.0,
                        lado, lado),
                 persona, QRectF(persona.rect()));
}

// ---- Icon buttons ---------------------------------------------------------------------------

QPushButton* botonFlotante(const QString& nombre, const QString& ayuda) {
    auto* b = new QPushButton;
    b->setObjectName(nombre);
    tema::rol(b, "flotante");
    b->setIcon(icono(Icono::Mas, Qt::white));
    b->setIconSize(QSize(26, 26));
    b->setFixedSize(56, 56);
    b->setToolTip(ayuda);
    b->setAccessibleName(ayuda);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

namespace {
// Keeps a floating button at the lower right of the widget it watches.
class AnclaFlotante : public QObject {
public:
    AnclaFlotante(QPushButton* boton, QWidget* sobre) : QObject(boton), _boton(boton) {
        sobre->installEventFilter(this);
        colocar(sobre);
    }
    void colocar(QWidget* sobre) {
        _boton->move(sobre->width() - _boton->width() - 16,
                     sobre->height() - _boton->height() - 16);
        _boton->raise();
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::Resize || evento->type() == QEvent::Show ||
            evento->type() == QEvent::ChildAdded) {
            if (auto* sobre = qobject_cast<QWidget*>(objeto)) colocar(sobre);
        }
        return false;
    }

private:
    QPushButton* _boton;
};
}  // namespace

void colocarFlotante(QPushButton* boton, QWidget* sobre) {
    boton->setParent(sobre);
    boton->show();
    new AnclaFlotante(boton, sobre);
}

QPushButton* botonBorrar(const QString& nombre, const QString& ayuda) {
    return botonDeIcono(nombre, icono(Icono::Borrar, tema::rojo), ayuda, false);
}
