// The date and time pickers of formulario.h.
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "controles.h"
#include "dialogo.h"
#include "formulario.h"
#include "iconos.h"
#include "reloj.h"
#include "tema.h"
#include "velkaro_app.h"

namespace {

// Built on first use and shared. Month names, weekday letters and the date text come from this
// locale, so they match the Sunday-first grid whatever the system's language is.
const QLocale& enUS() {
    static const QLocale l(QLocale::English, QLocale::UnitedStates);
    return l;
}

// ---- Calendar -------------------------------------------------------------------------------

constexpr int kCelda = 40;
// The grid of years has no heading row, so there the same height holds seven rows of years.
constexpr int kFilasVisibles = 7;  // the weekday row and six weeks
constexpr int kColumnasAnios = 4;

// The month grid (Sunday first, as in English (United States)) or the grid of the years of the
// range. The selection always lies inside the range.
class Calendario : public QWidget {
    Q_OBJECT
public:
    // The selection is stored as given, without a clamp, so the caller must pass a date inside the
    // range and `primera` no later than `ultima`; elegirFecha() sees to both before it builds the
    // widget.
    Calendario(QDate seleccion, QDate primera, QDate ultima)
        : _primera(primera), _ultima(ultima), _seleccion(seleccion) {
        setObjectName(QStringLiteral("calendario"));
        setFocusPolicy(Qt::StrongFocus);
        // Painting and hit tests both count on this size of 280 by 280 pixels: seven day columns
        // of 40, or four year columns of 70.
        setFixedSize(7 * kCelda, kFilasVisibles * kCelda);
        _mes = QDate(seleccion.year(), seleccion.month(), 1);
    }

    QDate seleccion() const { return _seleccion; }
    QDate mes() const { return _mes; }
    bool enAnios() const { return _anios; }

    // After construction every change of the selection comes through here, so keys and clicks may
    // pass dates outside the range: a step past the last date lands on the last date. The month
    // shown follows the selection, even when pasarMes() had moved it elsewhere.
    void seleccionar(QDate d) {
        _seleccion = std::clamp(d, _primera, _ultima);
        _mes = QDate(_seleccion.year(), _seleccion.month(), 1);
        emit cambiado();
        update();
    }
    // Shows another month; the selection stays.
    void pasarMes(int paso) {
        // `_mes` is the first of a month, so the limits are reduced to the first of theirs before
        // comparing. With a range ending on 15 December, December compares equal and can still be
        // shown, though its later days are out of range.
        const QDate m = _mes.addMonths(paso);
        if (m > QDate(_ultima.year(), _ultima.month(), 1) ||
            m < QDate(_primera.year(), _primera.month(), 1))
            return;
        _mes = m;
        emit cambiado();
        update();
    }
    // The same test as in pasarMes(), without moving; elegirFecha() uses it to enable the arrow
    // buttons.
    bool puedePasar(int paso) const {
        const QDate m = _mes.addMonths(paso);
        return m <= QDate(_ultima.year(), _ultima.month(), 1) &&
               m >= QDate(_primera.year(), _primera.month(), 1);
    }
    // Entering the years puts the keyboard's year on that of the month shown, which may differ
    // from the selected one, and scrolls it into view. Leaving this way keeps selection and month
    // as they were.
    void alternarAnios() {
        _anios = !_anios;
        _anioFoco = _mes.year();
        _verAnio();
        emit cambiado();
        update();
    }

signals:
    // Sent when the selection, the month shown or the kind of grid changes. Moving among the years
    // with the keyboard does not send it, since nothing outside the grid depends on that.
    void cambiado();
    // A day was double-clicked; elegirFecha() closes the dialog with it, as OK does.
    void activado();

protected:
    bool event(QEvent* e) override {
        // Esc in the grid of years goes back to the days; the window's Esc closes the picker.
        if (e->type() == QEvent::ShortcutOverride && _anios &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            // An accepted override makes Qt deliver Esc as an ordinary key press instead of a
            // shortcut, and teclaAnios() then answers it with alternarAnios().
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (_anios ? teclaAnios(e) : teclaDias(e)) {
            e->accept();
            return;
        }
        // An ignored key goes on to the parent widget. Enter in the grid of days is one of these,
        // as teclaDias() has no case for it.
        e->ignore();
    }

    void mousePressEvent(QMouseEvent* e) override {
        setFocus(Qt::MouseFocusReason);
        if (_anios) {
            // The inverse of pintarAnios(). With 1900 as the first year and no scrolling, a click
            // at (150, 90) gives row 90 / 40 = 2 and column 150 * 4 / 280 = 2, so 1900 + 2 * 4 + 2
            // = 1910. The empty cells after the last year are refused below.
            const int fila = e->position().toPoint().y() / kCelda + _primeraFila;
            const int col = e->position().toPoint().x() * kColumnasAnios / width();
            const int anio = _primera.year() + fila * kColumnasAnios + col;
            if (anio <= _ultima.year()) elegirAnio(anio);
            return;
        }
        // Weekday letters and blank cells give a null date, and days outside the range are refused
        // here; otherwise the clamp in seleccionar() would turn such a click into a jump to the
        // nearest limit.
        if (const QDate d = diaEn(e->position().toPoint()); d.isValid() && enRango(d))
            seleccionar(d);
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (_anios) return;
        if (const QDate d = diaEn(e->position().toPoint()); d.isValid() && enRango(d)) {
            seleccionar(d);
            emit activado();
        }
    }

    void wheelEvent(QWheelEvent* e) override {
        const int paso = e->angleDelta().y() > 0 ? -1 : 1;
        if (_anios) {
            // Scrolls by one row and leaves `_anioFoco` where it is, possibly out of sight; the
            // next arrow key brings it back through _verAnio(). For 1900 to 2100 there are 51
            // rows, so the first visible row stops at 44.
            _primeraFila = std::clamp(_primeraFila + paso, 0, std::max(0, filasAnios() - kFilasVisibles));
            update();
        } else {
            pasarMes(paso);
        }
        e->accept();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_anios)
            pintarAnios(p);
        else
            pintarDias(p);
    }

private:
    bool enRango(QDate d) const { return d >= _primera && d <= _ultima; }
    // Rounds up to whole rows: 1900 to 2100 gives 200 / 4 + 1 = 51, the last row holding just
    // 2100.
    int filasAnios() const {
        return (_ultima.year() - _primera.year()) / kColumnasAnios + 1;
    }
    // The first date drawn in the grid: the Sunday on or before the first of the month.
    QDate inicioGrid() const { return _mes.addDays(-(_mes.dayOfWeek() % 7)); }

    // The day under a point, or a null date over the weekday letters and the blank cells. Row 0
    // holds the letters, hence the - 1: y = 30 gives row -1, y = 45 gives week 0.
    QDate diaEn(QPoint punto) const {
        const int fila = punto.y() / kCelda - 1;
        const int col = punto.x() / kCelda;
        if (fila < 0 || col < 0 || col > 6) return {};
        const QDate d = inicioGrid().addDays(fila * 7 + col);
        // Comparing the month number is enough, because 42 consecutive days cannot reach the same
        // month of another year.
        return d.month() == _mes.month() ? d : QDate();
    }

    // Keys move the selection itself, and each case relies on seleccionar() for the range: Home in
    // the first month of a range that starts on the 10th selects the 10th.
    bool teclaDias(QKeyEvent* e) {
        const bool mayus = e->modifiers() & Qt::ShiftModifier;
        switch (e->key()) {
            case Qt::Key_Left: seleccionar(_seleccion.addDays(-1)); return true;
            case Qt::Key_Right: seleccionar(_seleccion.addDays(1)); return true;
            case Qt::Key_Up: seleccionar(_seleccion.addDays(-7)); return true;
            case Qt::Key_Down: seleccionar(_seleccion.addDays(7)); return true;
            // QDate shortens a day that the target month lacks: a month back from 31 March is the
            // last day of February, and the next step starts from that day, not from the 31st.
            case Qt::Key_PageUp: seleccionar(mayus ? _seleccion.addYears(-1) : _seleccion.addMonths(-1)); return true;
            case Qt::Key_PageDown: seleccionar(mayus ? _seleccion.addYears(1) : _seleccion.addMonths(1)); return true;
            case Qt::Key_Home: seleccionar(QDate(_seleccion.year(), _seleccion.month(), 1)); return true;
            case Qt::Key_End:
                seleccionar(QDate(_seleccion.year(), _seleccion.month(), _seleccion.daysInMonth()));
                return true;
            default: return false;
        }
    }

    // Here the keys move `_anioFoco`; the selection waits for Enter or Space, and Esc leaves it
    // alone.
    bool teclaAnios(QKeyEvent* e) {
        int paso = 0;
        switch (e->key()) {
            case Qt::Key_Left: paso = -1; break;
            case Qt::Key_Right: paso = 1; break;
            case Qt::Key_Up: paso = -kColumnasAnios; break;
            case Qt::Key_Down: paso = kColumnasAnios; break;
            // A page is one row less than the seven visible, 4 * 6 = 24 years, so one row of the
            // previous page stays in sight.
            case Qt::Key_PageUp: paso = -kColumnasAnios * (kFilasVisibles - 1); break;
            case Qt::Key_PageDown: paso = kColumnasAnios * (kFilasVisibles - 1); break;
            // Home and End set the year directly and go through the clamp below with a step of 0.
            case Qt::Key_Home: _anioFoco = _primera.year(); break;
            case Qt::Key_End: _anioFoco = _ultima.year(); break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: elegirAnio(_anioFoco); return true;
            case Qt::Key_Escape: alternarAnios(); return true;
            default: return false;
        }
        // A step past either end stops at the end: Up from 1901 asks for 1897 and gets 1900 when
        // that is the first year.
        _anioFoco = std::clamp(_anioFoco + paso, _primera.year(), _ultima.year());
        _verAnio();
        update();
        return true;
    }

    // Scrolls as little as needed to show `_anioFoco`. With 1900 first and row 0 on top, 1990 is
    // in row 90 / 4 = 22, so the top becomes 22 - 7 + 1 = 16 and 1990 appears in the bottom row.
    // The final clamp covers ranges with fewer rows than fit.
    void _verAnio() {
        const int fila = (_anioFoco - _primera.year()) / kColumnasAnios;
        if (fila < _primeraFila) _primeraFila = fila;
        if (fila >= _primeraFila + kFilasVisibles) _primeraFila = fila - kFilasVisibles + 1;
        _primeraFila = std::clamp(_primeraFila, 0, std::max(0, filasAnios() - kFilasVisibles));
    }

    // The same day and month in `anio` (the 28th for 29 February), moved into the range.
    void elegirAnio(int anio) {
        // The first exists in every month, so this date can tell the month's length before the
        // selected day is cut to it.
        QDate d(anio, _seleccion.month(), 1);
        d = QDate(anio, _seleccion.month(), std::min(_seleccion.day(), d.daysInMonth()));
        // Must come before seleccionar(), whose signal makes the dialog ask enAnios() and decide
        // whether to show the month arrows again.
        _anios = false;
        seleccionar(d);
    }

    // Grows the radius by the same 2 pixels as the rectangle, which keeps the ring concentric with
    // the shape inside it.
    void pintarFocoEn(QPainter& p, const QRectF& r, double radio) const {
        if (hasFocus()) tema::pintarFoco(p, r.adjusted(-2, -2, 2, 2), radio + 2);
    }

    void pintarDias(QPainter& p) {
        QFont f = font();
        f.setPixelSize(tema::fuente::pequena);
        p.setFont(f);
        p.setPen(tema::gris);
        for (int c = 0; c < 7; ++c) {
            // QLocale numbers the weekdays from 1 for Monday to 7 for Sunday, so column 0 asks for
            // 7 and columns 1 to 6 for their own number.
            const QString letra = enUS().dayName(c == 0 ? 7 : c, QLocale::NarrowFormat);
            p.drawText(QRect(c * kCelda, 0, kCelda, kCelda), Qt::AlignCenter, letra);
        }
        f.setPixelSize(tema::fuente::normal);
        const QDate hoy = Reloj::ahora().date();
        const QDate inicio = inicioGrid();
        // Six weeks suffice for any month: 31 days starting on a Saturday occupy 6 + 31 = 37
        // cells. Days of the neighbouring months are left blank, as diaEn() treats them.
        for (int i = 0; i < 42; ++i) {
            const QDate d = inicio.addDays(i);
            if (d.month() != _mes.month()) continue;
            const QRectF celda((i % 7) * kCelda, (i / 7 + 1) * kCelda, kCelda, kCelda);
            const QRectF circulo = celda.adjusted(3, 3, -3, -3);
            const bool elegido = d == _seleccion;
            QColor color = enRango(d) ? tema::texto : tema::deshabilitado;
            // The selection wins over the mark of today: when they coincide, the filled disc is
            // drawn and not the outline.
            if (elegido) {
                p.setPen(Qt::NoPen);
                p.setBrush(tema::navy);
                p.drawEllipse(circulo);
                color = Qt::white;
                pintarFocoEn(p, circulo.adjusted(-2, -2, 2, 2), circulo.width() / 2 + 2);
            } else if (d == hoy) {
                p.setPen(QPen(enRango(d) ? tema::navy : tema::deshabilitado, 1.2));
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(circulo.adjusted(0.5, 0.5, -0.5, -0.5));
                if (enRango(d)) color = tema::navy;
            }
            // The font object is shared by the whole loop, so the weight is set anew for each day.
            f.setBold(elegido || d == hoy);
            p.setFont(f);
            p.setPen(color);
            p.drawText(celda, Qt::AlignCenter, QString::number(d.day()));
        }
    }

    void pintarAnios(QPainter& p) {
        QFont f = font();
        f.setPixelSize(tema::fuente::normal);
        const double ancho = double(width()) / kColumnasAnios;
        for (int fila = _primeraFila; fila < _primeraFila + kFilasVisibles; ++fila) {
            for (int c = 0; c < kColumnasAnios; ++c) {
                const int anio = _primera.year() + fila * kColumnasAnios + c;
                // Leaves the rest of the last row empty, and also any rows below it when the range
                // is short.
                if (anio > _ultima.year()) break;
                const QRectF celda(c * ancho, (fila - _primeraFila) * kCelda, ancho, kCelda);
                const QRectF pastilla = celda.adjusted(4, 4, -4, -4);
                QColor color = tema::texto;
                if (anio == _seleccion.year()) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(tema::navy);
                    p.drawRoundedRect(pastilla, pastilla.height() / 2, pastilla.height() / 2);
                    color = Qt::white;
                }
                // The keyboard's year and the selected year are separate marks: the first gets the
                // focus ring, the second the filled pill, and one cell may have both.
                if (anio == _anioFoco)
                    pintarFocoEn(p, pastilla.adjusted(-2, -2, 2, 2), pastilla.height() / 2 + 2);
                f.setBold(anio == _seleccion.year());
                p.setFont(f);
                p.setPen(color);
                p.drawText(celda, Qt::AlignCenter, QString::number(anio));
            }
        }
    }

    QDate _primera;
    QDate _ultima;
    QDate _seleccion;
    // The first day of the month shown. Month comparisons, inicioGrid() and the drawing rely on
    // the day being 1.
    QDate _mes;
    bool _anios = false;
    // The year the keyboard is on; meaningful while `_anios` is true, as alternarAnios() sets it
    // on entry.
    int _anioFoco = 0;
    // The row of years drawn at the top, counted from the row of the first year.
    int _primeraFila = 0;
};

// ---- Time fields ----------------------------------------------------------------------------

// One of the two fields of the time picker: typed digits, Up/Down and the wheel step it.
class CampoReloj : public QLineEdit {
    Q_OBJECT
public:
    CampoReloj(const QString& nombre, int maximo, int valor) : _maximo(maximo) {
        setObjectName(nombre);
        tema::rol(this, "campoReloj");
        setAlignment(Qt::AlignCenter);
        setMaxLength(2);
        setFixedSize(96, 72);
        setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
        // A maximum of 23 selects the pattern for hours, any other the one for 0 to 59. The
        // validator matches the whole text, so a keystroke that would make 24 is refused while 9
        // and 09 both pass.
        const QString patron = maximo == 23 ? QStringLiteral("[01]?[0-9]|2[0-3]")
                                            : QStringLiteral("[0-5]?[0-9]");
        setValidator(new QRegularExpressionValidator(QRegularExpression(patron), this));
        fijar(valor);
    }
    // An empty field counts as 0, because toInt() returns 0 for text that is no number.
    int valor() const { return text().toInt(); }
    // Writes two digits, 7 as 07. setText() does not send textEdited, so filling or stepping the
    // hour does not trigger the jump to the minutes in elegirHora().
    void fijar(int v) {
        setText(QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')));
    }
    void pasar(int paso) {
        // Wraps round at both ends. The remainder of a negative number is negative in C++, hence
        // the added modulus: from 0 down with a maximum of 23, -1 % 24 + 24 = 23; from 23 up, 24 %
        // 24 = 0.
        fijar(((valor() + paso) % (_maximo + 1) + _maximo + 1) % (_maximo + 1));
        selectAll();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
            pasar(e->key() == Qt::Key_Up ? 1 : -1);
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void wheelEvent(QWheelEvent* e) override {
        pasar(e->angleDelta().y() > 0 ? 1 : -1);
        e->accept();
    }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        // Queued so that it runs after the event that gave the focus. A mouse press goes on to
        // place the cursor, which would undo a selection made right here; with the text selected,
        // the next digit replaces it.
        QMetaObject::invokeMethod(this, &QLineEdit::selectAll, Qt::QueuedConnection);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // Restores the two digits on leaving: 7 becomes 07 and an empty field 00.
        fijar(valor());
    }

private:
    int _maximo;
};

QPushButton* botonPaso(const QString& nombre, Icono cual, const QString& ayuda) {
    auto* b = botonDeIcono(nombre, icono(cual, tema::navy), ayuda, false);
    // Pointing only: the keyboard steps the fields with Up/Down.
    b->setFocusPolicy(Qt::NoFocus);
    // Holding the button down repeats clicked, and each repeat steps the field once.
    b->setAutoRepeat(true);
    return b;
}

// Stacks the field between its two step buttons. The returned widget has no parent yet; the layout
// it is added to must take it over. `nombre` prefixes the buttons' object names, "hora" giving
// "horaMasButton".
QWidget* columnaReloj(CampoReloj* campo, const QString& nombre) {
    auto* w = new QWidget;
    auto* caja = new QVBoxLayout(w);
    caja->setContentsMargins(0, 0, 0, 0);
    caja->setSpacing(4);
    auto* mas = botonPaso(nombre + QStringLiteral("MasButton"), Icono::Plegar,
                          QStringLiteral("Increase"));
    auto* menos = botonPaso(nombre + QStringLiteral("MenosButton"), Icono::Desplegar,
                            QStringLiteral("Decrease"));
    QObject::connect(mas, &QPushButton::clicked, campo, [campo] { campo->pasar(1); });
    QObject::connect(menos, &QPushButton::clicked, campo, [campo] { campo->pasar(-1); });
    caja->addWidget(mas, 0, Qt::AlignHCenter);
    caja->addWidget(campo, 0, Qt::AlignHCenter);
    caja->addWidget(menos, 0, Qt::AlignHCenter);
    return w;
}

}  // namespace

// ---- Date picker ----------------------------------------------------------------------------

QCoro::Task<std::optional<QDate>> elegirFecha(QWidget* desde, QDate inicial, QDate primera,
                                              QDate ultima) {
    // Makes the limits usable before Calendario clamps with them: a missing one gets a default,
    // reversed ones are swapped, and the starting date, today if none is given, is moved between
    // them.
    if (!primera.isValid()) primera = QDate(1900, 1, 1);
    if (!ultima.isValid()) ultima = QDate(2100, 12, 31);
    if (primera > ultima) std::swap(primera, ultima);
    if (!inicial.isValid()) inicial = Reloj::ahora().date();
    inicial = std::clamp(inicial, primera, ultima);

    auto* d = new Dialogo(desde, QStringLiteral("fechaDialog"), QStringLiteral("Select date"),
                          true);
    d->fijarAncho(340);
    auto* elegida = etiqueta(QString(), "textoGrande", QStringLiteral("fechaElegida"));
    d->cuerpo()->addWidget(elegida);

    auto* cal = new Calendario(inicial, primera, ultima);
    auto* cabecera = new QHBoxLayout;
    cabecera->setSpacing(4);
    auto* mesAnio = new QPushButton;
    mesAnio->setObjectName(QStringLiteral("mesAnioButton"));
    mesAnio->setCursor(Qt::PointingHandCursor);
    tema::rol(mesAnio, "planoClaro");
    mesAnio->setIcon(icono(Icono::Desplegar, tema::navy));
    // Puts the arrow icon to the right of the text.
    mesAnio->setLayoutDirection(Qt::RightToLeft);
    auto* anterior = botonDeIcono(QStringLiteral("mesAnteriorButton"),
                                  icono(Icono::Anterior, tema::navy),
                                  QStringLiteral("Previous month"), false);
    auto* siguiente = botonDeIcono(QStringLiteral("mesSiguienteButton"),
                                   icono(Icono::Siguiente, tema::navy),
                                   QStringLiteral("Next month"), false);
    cabecera->addWidget(mesAnio);
    cabecera->addStretch();
    cabecera->addWidget(anterior);
    cabecera->addWidget(siguiente);
    d->cuerpo()->addLayout(cabecera);
    d->cuerpo()->addWidget(cal, 0, Qt::AlignHCenter);

    // Copies the widgets' pointers, not their state, so each call reads the calendar afresh.
    // Connected with the dialog as context, it stops being called once the dialog is destroyed.
    const auto redibujar = [=] {
        elegida->setText(enUS().toString(cal->seleccion(), QStringLiteral("ddd, MMM d, yyyy")));
        mesAnio->setText(enUS().toString(cal->mes(), QStringLiteral("MMMM yyyy")));
        anterior->setVisible(!cal->enAnios());
        siguiente->setVisible(!cal->enAnios());
        anterior->setEnabled(cal->puedePasar(-1));
        siguiente->setEnabled(cal->puedePasar(1));
    };
    QObject::connect(cal, &Calendario::cambiado, d, redibujar);
    QObject::connect(mesAnio, &QPushButton::clicked, cal, [cal] {
        cal->alternarAnios();
        // The click may have moved the focus to the button; giving it back lets the arrow keys
        // work in the grid at once.
        cal->setFocus(Qt::OtherFocusReason);
    });
    QObject::connect(anterior, &QPushButton::clicked, cal, [cal] { cal->pasarMes(-1); });
    QObject::connect(siguiente, &QPushButton::clicked, cal, [cal] { cal->pasarMes(1); });
    // The calendar sends no signal from its constructor, so the first texts are filled in by hand.
    redibujar();

    d->agregarBoton(QStringLiteral("Cancel"), QStringLiteral("cancelarButton"), "planoClaro");
    auto* ok = d->agregarBotonSinCerrar(QStringLiteral("OK"), QStringLiteral("okButton"),
                                        "planoClaro");
    // This button leaves the closing to the handler, which passes the selection along as the
    // dialog's result.
    QObject::connect(ok, &QPushButton::clicked, d, [d, cal] { d->cerrar(cal->seleccion()); });
    QObject::connect(cal, &Calendario::activado, d, [d, cal] { d->cerrar(cal->seleccion()); });
    d->fijarFocoInicial(cal);
    d->abrir();
    QCoro::Task<QVariant> resultado = d->resultado();
    const QVariant r = co_await resultado;
    // An invalid QVariant means that the dialog ended without a date, which the caller sees as
    // none.
    if (!r.isValid()) co_return std::nullopt;
    co_return r.toDate();
}

// ---- Time picker ----------------------------------------------------------------------------

QCoro::Task<std::optional<QTime>> elegirHora(QWidget* desde, QTime inicial) {
    if (!inicial.isValid()) inicial = QTime(8, 0);
    auto* d = new Dialogo(desde, QStringLiteral("horaDialog"), QStringLiteral("Select time"),
                          true);
    d->fijarAncho(340);
    auto* horas = new CampoReloj(QStringLiteral("horaEdit"), 23, inicial.hour());
    auto* minutos = new CampoReloj(QStringLiteral("minutoEdit"), 59, inicial.minute());
    horas->setAccessibleName(QStringLiteral("Hour"));
    minutos->setAccessibleName(QStringLiteral("Minute"));
    auto* fila = new QHBoxLayout;
    fila->setSpacing(8);
    fila->addStretch();
    fila->addWidget(columnaReloj(horas, QStringLiteral("hora")));
    auto* dosPuntos = etiqueta(QStringLiteral(":"), "textoReloj");
    dosPuntos->setWordWrap(false);
    fila->addWidget(dosPuntos);
    fila->addWidget(columnaReloj(minutos, QStringLiteral("minuto")));
    fila->addStretch();
    d->cuerpo()->addLayout(fila);
    auto* pie = new QHBoxLayout;
    pie->addStretch();
    auto* hint = etiqueta(QStringLiteral("Hour"), "textoSecundario");
    hint->setWordWrap(false);
    pie->addWidget(hint);
    pie->addSpacing(88);
    auto* hintMin = etiqueta(QStringLiteral("Minute"), "textoSecundario");
    hintMin->setWordWrap(false);
    pie->addWidget(hintMin);
    pie->addStretch();
    d->cuerpo()->addLayout(pie);
    // Two digits of the hour move on to the minutes.
    QObject::connect(horas, &QLineEdit::textEdited, minutos, [horas, minutos](const QString& t) {
        // Typing 3 to 9 moves on after one digit, since no hour has two digits starting with
        // those; 0, 1 and 2 wait for a second. Leaving the field then pads a lone 3 to 03.
        if ((t.size() == 2 || t.toInt() > 2) && horas->hasFocus()) minutos->setFocus(Qt::TabFocusReason);
    });

    d->agregarBoton(QStringLiteral("Cancel"), QStringLiteral("cancelarButton"), "planoClaro");
    auto* ok = d->agregarBotonSinCerrar(QStringLiteral("OK"), QStringLiteral("okButton"),
                                        "planoClaro");
    QObject::connect(ok, &QPushButton::clicked, d, [d, horas, minutos] {
        // Reads the texts as they stand, so a single digit or an empty field is valid even if the
        // field still has the focus.
        d->cerrar(QTime(horas->valor(), minutos->valor()));
    });
    d->fijarFocoInicial(horas);
    d->abrir();
    QCoro::Task<QVariant> resultado = d->resultado();
    const QVariant r = co_await resultado;
    if (!r.isValid()) co_return std::nullopt;
    co_return r.toTime();
}

#include "selectores.moc"
