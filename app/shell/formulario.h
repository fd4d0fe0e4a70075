// The form controls of the editors and dialogs: date and time pickers, drop-down, list dialog,
// menu button, switch, work-day chips, outlined text field, circular photo, and the icon
// buttons the console's lists use.
//
// Every picker is drawn inside the application window, above the dialog or screen that opened
// it, and is awaited like a Dialogo: it gives a value, or none when it is closed without one
// (Esc, "Cancel", a tap outside). Enter and keypad Enter take the focused button, else the
// picker's main action ("OK"). The texts of the pickers themselves ("Select date", "Cancel",
// "OK", month and day names) are English in both languages of the application: they are the
// toolkit's texts, and the application's only locale is English (United States).
//
// The controls are styled through the theme's roles and colours (tema.h) only, and each shows
// a focus ring in the theme's focus colour while it holds the keyboard focus.
#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QDate>
#include <QImage>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPainter;

// One choice of a drop-down, a list dialog or a menu: the text shown and the value it stands
// for.
struct Opcion {
    QString texto;
    QVariant valor;
};

// ---- Pickers --------------------------------------------------------------------------------

// The date picker ("Select date"), for the screen or dialog of `desde`. Selectable dates run
// from `primera` to `ultima`, both included; dates outside are drawn grey and cannot be chosen.
// The picker opens on `inicial`; an `inicial` outside the range (or not a valid date) is moved
// to the nearest end of the range (today's date, by the application's clock, is tried first
// when `inicial` is invalid), so
// the picker always opens on a selectable date. With `primera` after `ultima` the two swap.
//
// Keyboard: arrows move the selection by a day (left/right) or a week (up/down), Page Up/Down
// by a month, Shift+Page Up/Down by a year, Home/End to the first/last day of the month; the
// selection never leaves the range. The month header's button ("March 2026") switches to a
// grid of the years of the range, where arrows move by one year or four, and Enter or a click
// takes the year back to the day grid (the same day and month, moved into the range); Esc
// there goes back to the days. The "‹" and "›" buttons show the previous or next month of
// the range, leaving the selection as it is. Enter or "OK" gives the selected date; a click
// on a day selects it, a double click selects it and gives it.
QCoro::Task<std::optional<QDate>> elegirFecha(QWidget* desde, QDate inicial, QDate primera,
                                              QDate ultima);

// The time picker ("Select time") on the 24-hour clock, opening on `inicial` (08:00 when
// invalid). Two fields, hour and minute, take typed digits, the focused one selected so that
// typing replaces it: two digits in the hour field, or a first digit above 2, move on to the
// minute field; an hour above 23 or a minute above 59 cannot be typed. Up/Down (and the mouse
// wheel, and the chevron buttons above and below each field) step the field, the minute
// wrapping round 00..59 and the hour round 00..23. Enter or "OK" gives the time shown,
// seconds 0; an empty field counts as 00. The picker's texts ("Select time", "Hour",
// "Minute") are the toolkit's, English.
QCoro::Task<std::optional<QTime>> elegirHora(QWidget* desde, QTime inicial);

// "HH:MM", hours and minutes two digits each with a leading zero ("08:05", "17:00"); empty for
// an invalid time.
QString textoHora(QTime hora);
// A time as the toolkit writes it for its locale, English (United States), short form:
// "8:05 AM", "5:00 PM".
QString horaLocalizada(QTime hora);

// The list dialog: a title and one row per choice, for the screen or dialog of `desde`. A click
// on a row, or Enter on the focused row, closes it with that row's value; Esc or a tap outside
// closes it with none. The focus starts on the first row. Without choices it shows only its
// title and can only be closed (Esc, a tap outside). `nombre` is its object name; the rows are
// named "opcion0", "opcion1", ...
QCoro::Task<std::optional<QVariant>> elegirDeLista(QWidget* desde, QString nombre, QString titulo,
                                                   QList<Opcion> opciones);

// A menu of choices drawn inside the window just below `ancla` (above it when there is no room
// below), as wide as `ancla` at least. The row whose value equals `actual` is marked and takes
// the focus first (else the first row). Up/Down move, Enter or a click closes with that row's
// value, Esc or a tap outside with none. The rows are named "opcion0", "opcion1", ...
QCoro::Task<std::optional<QVariant>> elegirDeMenu(QWidget* ancla, QList<Opcion> opciones,
                                                  QVariant actual = {});

// ---- Drop-down ------------------------------------------------------------------------------

// A caption above an outlined box that shows the chosen item's text and a chevron. A click,
// Space, Enter, Alt+Down or F4 opens its menu (elegirDeMenu); Up/Down on the closed box step
// to the previous/next item. Only a choice made by the user emits `elegido`, also when it is
// the item already chosen; fijarValor() emits nothing.
class Desplegable : public QWidget {
    Q_OBJECT
public:
    // `nombre` names the widget; its box (the focusable part) is `nombre` + "Boton".
    Desplegable(const QString& nombre, const QString& etiqueta, QWidget* padre = nullptr);

    void fijarEtiqueta(const QString& etiqueta);
    void agregarOpcion(const QString& texto, const QVariant& valor);
    // Replaces the items; the chosen value stays when an item still has it.
    void fijarOpciones(const QList<Opcion>& opciones);
    QList<Opcion> opciones() const { return _opciones; }
    // Chooses the first item with this value; a value no item has leaves nothing chosen.
    void fijarValor(const QVariant& valor);
    // The chosen item's value and text (invalid / empty while none is chosen).
    QVariant valor() const;
    QString texto() const;
    int indice() const { return _indice; }
    QPushButton* boton() const { return _boton; }
    QLabel* etiqueta() const { return _etiqueta; }

signals:
    void elegido(const QVariant& valor);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    QCoro::Task<> _abrir();
    void _elegirIndice(int i, bool delUsuario);
    void _mostrar();

    QLabel* _etiqueta;
    QPushButton* _boton;
    QList<Opcion> _opciones;
    int _indice = -1;
    bool _abierto = false;
};

// ---- Menu button ----------------------------------------------------------------------------

// A round icon button (three dots, navy on light surfaces) that opens a menu of choices
// (elegirDeMenu) on a click, Space or Enter, and emits the chosen value.
class BotonMenu : public QPushButton {
    Q_OBJECT
public:
    BotonMenu(const QString& nombre, const QString& ayuda, QWidget* padre = nullptr);
    void agregarOpcion(const QString& texto, const QVariant& valor);
    QList<Opcion> opciones() const { return _opciones; }

signals:
    void elegido(const QVariant& valor);

private:
    QCoro::Task<> _abrir();
    QList<Opcion> _opciones;
    bool _abierto = false;
};

// ---- Switch ---------------------------------------------------------------------------------

// A switch with its label and, below it, an optional explanatory line in grey; the whole row
// takes clicks, and Space or Enter toggles it. Checked: a navy track with the knob at the
// right; unchecked: an outlined grey track with the knob at the left. `toggled` reports every
// change, `clicked` only those made by the user.
class Interruptor : public QAbstractButton {
    Q_OBJECT
public:
    Interruptor(const QString& nombre, const QString& texto, const QString& explicacion = {},
                QWidget* padre = nullptr);
    void fijarTextos(const QString& texto, const QString& explicacion = {});
    QString explicacion() const { return _explicacion; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    bool hitButton(const QPoint& punto) const override;

private:
    QString _explicacion;
};

// ---- Work-day chips -------------------------------------------------------------------------

// Seven selectable chips for the days of the week, Monday first, lettered "L", "M", "X", "J",
// "V", "S", "D" in both languages. Day k (1 = Monday ... 7 = Sunday) is the chip named
// "diaChip<k>". A click, Space or Enter toggles the focused chip; Left/Right move the focus
// along the row. Every change made by the user emits `cambiado`.
class ChipsDias : public QWidget {
    Q_OBJECT
public:
    explicit ChipsDias(const QString& nombre, QWidget* padre = nullptr);
    // Selects exactly the days given; numbers outside 1..7 are ignored. Emits nothing.
    void fijarDias(const QList<int>& dias);
    // The selected days, ascending, without repeats.
    QList<int> dias() const;
    QPushButton* chipDe(int dia) const;

signals:
    void cambiado();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    QList<QPushButton*> _chips;
};

// ---- Outlined text field --------------------------------------------------------------------

// A caption above an outlined one-line field, with a grey hint inside while it is empty.
class CampoTexto : public QWidget {
    Q_OBJECT
public:
    enum class Clase {
        // Any text.
        Texto,
        // Digits 0-9 only (no sign, no separator), with the numeric keyboard hint; at most 15
        // characters unless fijarLargoMaximo says otherwise.
        Numero,
        // Digits with at most one decimal separator, "." or ",", kept as typed (the screens
        // read "," as "."); no sign. At most 15 characters unless set otherwise.
        Decimal,
        // Like Decimal, with an optional leading "-" (coordinates).
        DecimalConSigno,
        // Any text, shown as dots.
        Clave,
    };

    // `nombre` names the widget; its line edit is `nombre` + "Edit".
    CampoTexto(const QString& nombre, const QString& etiqueta, Clase clase = Clase::Texto,
               QWidget* padre = nullptr);

    void fijarEtiqueta(const QString& etiqueta);
    void fijarPista(const QString& pista);
    // The longest text the field takes; a longer paste is cut to it.
    void fijarLargoMaximo(int largo);
    QString texto() const;
    void fijarTexto(const QString& texto);
    Clase clase() const { return _clase; }
    QLineEdit* campo() const { return _campo; }
    QLabel* etiqueta() const { return _etiqueta; }

signals:
    // Every change of the text, by the user or by fijarTexto.
    void textoCambiado(const QString& texto);

private:
    Clase _clase;
    QLabel* _etiqueta;
    QLineEdit* _campo;
};

// ---- Sign-in fields -------------------------------------------------------------------------

// The longest employee number and PIN the fields take.
inline constexpr int kLargoNumeroEmpleado = 20;
inline constexpr int kLargoPin = 12;

// Makes `campo` an employee-number field: the numeric keyboard is preferred, and it takes
// letters, digits 0-9, blanks and the separators "-", "_", ".", "/" (stored numbers such as
// "A-3" still sign in), up to kLargoNumeroEmpleado characters; no emoji, control or direction
// characters.
void prepararCampoNumeroEmpleado(QLineEdit* campo);
// Makes `campo` a PIN field: digits 0-9 only, up to kLargoPin, numeric keyboard.
void prepararCampoPin(QLineEdit* campo);

// ---- Circular photo -------------------------------------------------------------------------

// A round photo of a given radius: the image cut to a circle, or, while empty or when the text
// is no image, the person icon on the theme's container grey.
class FotoCircular : public QWidget {
    Q_OBJECT
public:
    FotoCircular(const QString& nombre, double radio, QWidget* padre = nullptr);
    // Base64 text of a JPEG (or any image Qt reads); empty or undecodable text empties it.
    void fijarBase64(const QString& base64);
    void fijarImagen(const QImage& imagen);
    void vaciar();
    bool muestraFoto() const { return !_imagen.isNull(); }
    double radio() const { return _radio; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* evento) override;

private:
    double _radio;
    QImage _imagen;
};

// Draws `foto` cut to the circle `circulo`, covering it (the longer side cropped, centred).
void pintarFotoCircular(QPainter& p, const QRectF& circulo, const QImage& foto);

// ---- Icon buttons ---------------------------------------------------------------------------

// The floating add button: a navy round button of 56 × 56 with a white plus; `ayuda` is its
// tooltip and accessible name. The caller places it (see colocarFlotante).
QPushButton* botonFlotante(const QString& nombre, const QString& ayuda);
// Keeps `boton` at the lower right corner of `sobre` (16 px in from both edges) as `sobre`
// resizes, above its other children. `boton` becomes a child of `sobre`.
void colocarFlotante(QPushButton* boton, QWidget* sobre);
// A round 40 × 40 icon button on a light surface with the delete (trash) icon in red.
QPushButton* botonBorrar(const QString& nombre, const QString& ayuda);
