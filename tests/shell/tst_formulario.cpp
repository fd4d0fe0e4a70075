// The form controls as a keyboard user drives them, inside a real root over a real store: the
// pickers' results at the edges of their ranges, typed times, closed pickers, the drop-down,
// list and menu, the switch, the chips, the field kinds, the photo and the visible focus.
#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "almacen_prueba.h"
#include "controles.h"
#include "formulario.h"
#include "pantallas.h"
#include "principal.h"
#include "reloj.h"
#include "tema.h"

namespace {

// What a picker's coroutine leaves for the test. lista says that the picker has ended; an empty
// valor with lista set means that it was closed without a choice, while an empty valor alone means
// that it is still open.
template <typename T>
struct Salida {
    bool lista = false;
    std::optional<T> valor;
};

// Turns the picker's awaited answer into a state that the test can poll. The shared pointer is
// copied into the coroutine, so the result stays valid even if a failed check ends the test before
// the picker closes. valor is written before lista, so a set lista means a final value.
QCoro::Task<> correrFecha(QWidget* desde, QDate inicial, QDate primera, QDate ultima,
                          std::shared_ptr<Salida<QDate>> s) {
    QCoro::Task<std::optional<QDate>> t = elegirFecha(desde, inicial, primera, ultima);
    s->valor = co_await t;
    s->lista = true;
}

// Works as correrFecha does, with a time in place of the date range.
QCoro::Task<> correrHora(QWidget* desde, QTime inicial, std::shared_ptr<Salida<QTime>> s) {
    QCoro::Task<std::optional<QTime>> t = elegirHora(desde, inicial);
    s->valor = co_await t;
    s->lista = true;
}

// The choices are taken by value, so the coroutine keeps its own copy for as long as it waits,
// whatever happens to the caller's list. The result is handed over as in correrFecha.
QCoro::Task<> correrLista(QWidget* desde, QList<Opcion> opciones,
                          std::shared_ptr<Salida<QVariant>> s) {
    QCoro::Task<std::optional<QVariant>> t =
        elegirDeLista(desde, QStringLiteral("listaDialog"), QStringLiteral("Elige"), opciones);
    s->valor = co_await t;
    s->lista = true;
}

// Keys by name, to the widget that holds the focus: "Enter", "KEnter" (keypad), "S+PageUp",
// "type:0730", and clicks on named buttons of the open dialog: "click:okButton".
void pulsar(const QWidget& raiz, const QStringList& teclas) {
    static const QHash<QString, int> nombres{
        {"Enter", Qt::Key_Return},   {"KEnter", Qt::Key_Enter},  {"Esc", Qt::Key_Escape},
        {"Left", Qt::Key_Left},      {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
        {"Down", Qt::Key_Down},      {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
        {"Home", Qt::Key_Home},      {"End", Qt::Key_End},       {"Tab", Qt::Key_Tab},
        {"Space", Qt::Key_Space}};
    // Taken by copy, because the "S+" prefix is cut off below.
    for (QString t : teclas) {
        // Read again for each step, since the step before may have moved the focus or closed a
        // dialog. A failed check here leaves only this helper; the calling test goes on, with the
        // failure recorded.
        QWidget* foco = QApplication::focusWidget();
        QVERIFY2(foco, qPrintable(t));
        if (t.startsWith(QLatin1String("type:"))) {
            // 5 is the length of "type:", so "type:0730" types 0730.
            teclear(t.mid(5));
        } else if (t.startsWith(QLatin1String("click:"))) {
            auto* b = raiz.findChild<QPushButton*>(t.mid(6));
            // Visibility is checked because click() would also work on a hidden button, which no
            // user could press.
            QVERIFY2(b && b->isVisible(), qPrintable(t));
            b->click();
        } else {
            Qt::KeyboardModifiers mod;
            if (t.startsWith(QLatin1String("S+"))) {
                mod = Qt::ShiftModifier;
                t = t.mid(2);
            }
            // Qt reports the Enter key of the keypad as Key_Enter with the keypad modifier, so
            // both are sent.
            if (t == QLatin1String("KEnter")) mod |= Qt::KeypadModifier;
            // The table is const, so looking up an unknown name would quietly give key 0 instead
            // of failing.
            QVERIFY2(nombres.contains(t), qPrintable(t));
            QTest::keyClick(foco, Qt::Key(nombres[t]), mod);
        }
    }
}

// Today as the pickers see it, from the application's clock in the test's zone: worked out when
// a table is built, since the zone is set only once the test starts.
QDate hoy() {
    return Reloj::ahora().date();
}

// Encodes a plain picture the way FotoCircular takes it. JPEG is lossy, so a test may compare the
// colour only within limits, not exactly.
QString jpegBase64(QSize tam, QColor color) {
    QImage im(tam, QImage::Format_RGB32);
    im.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    im.save(&b, "JPEG", 90);
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace

// Each test and each data row gets its own store and its own root window, so focus, open dialogs
// and stored data do not pass from one to the next.
class TstFormulario : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The store is created before the root that runs over it, and cleanup takes them down in
        // the opposite order.
        _entorno = std::make_unique<AlmacenPrueba>();
        _raiz = std::make_unique<VelkaroApp>();
        QVERIFY(enPantalla(*_raiz, QSize(900, 700)));
        _raiz->activateWindow();
        // QApplication::focusWidget() is null while no window of the application is active, and
        // pulsar needs it for each key.
        QVERIFY(QTest::qWaitForWindowActive(_raiz.get()));
    }
    void cleanup() {
        _raiz.reset();
        _entorno.reset();
    }

    void dialogoConEnter_data();
    void dialogoConEnter();
    void fecha_data();
    void fecha();
    void fechaNavegaPorMesesConLosBotones();
    void hora_data();
    void hora();
    void textosDeHora_data();
    void textosDeHora();
    void lista_data();
    void lista();
    void desplegable_data();
    void desplegable();
    void botonMenu();
    void interruptor_data();
    void interruptor();
    void chipsDias();
    void campoTexto_data();
    void campoTexto();
    void fotoCircular();
    void focoVisible_data();
    void focoVisible();

private:
    // The screen shown at the moment; the tests use it as the parent of their controls and the
    // starting point of their dialogs.
    QWidget* pantalla() const { return _raiz->pantallaActual(); }
    // Declared before the root, so it would also be destroyed after it if cleanup did not run.
    std::unique_ptr<AlmacenPrueba> _entorno;
    std::unique_ptr<VelkaroApp> _raiz;
};

// Enter and keypad Enter press the dialog's main action from a field, or the focused button;
// the first focus goes to the field, else to the main action.
void TstFormulario::dialogoConEnter_data() {
    QTest::addColumn<bool>("conCampo");
    QTest::addColumn<QString>("principal");  // "ultimo", "ninguno", "deshabilitado"
    QTest::addColumn<QStringList>("teclas");
    QTest::addColumn<QString>("primerFoco");
    QTest::addColumn<QVariant>("resultado");  // invalid: still open
    QTest::newRow("Enter in the field") << true << "ultimo" << QStringList{"type:Ana", "Enter"}
                                        << "nombreEdit" << QVariant("guardar");
    QTest::newRow("keypad Enter in the field")
        << true << "ultimo" << QStringList{"KEnter"} << "nombreEdit" << QVariant("guardar");
    // Tab moves from the field to the cancel button, the first one added. Enter then presses the
    // button that has the focus, not the main action.
    QTest::newRow("Enter on another focused button")
        << true << "ultimo" << QStringList{"Tab", "Enter"} << "nombreEdit" << QVariant("cancelar");
    QTest::newRow("buttons only: focus on the main action")
        << false << "ultimo" << QStringList{"Enter"} << "guardarButton" << QVariant("guardar");
    QTest::newRow("without a main action Enter does nothing")
        << true << "ninguno" << QStringList{"Enter"} << "nombreEdit" << QVariant();
    // The focus is in the field, so Enter would go to the main action; with that one disabled the
    // dialog stays open.
    QTest::newRow("a disabled main action is not pressed")
        << true << "deshabilitado" << QStringList{"KEnter"} << "nombreEdit" << QVariant();
}

// Builds a dialog with an optional field and two buttons, sends the keys and compares what cerrado
// delivered. The button added last is the main action unless the row changes that.
void TstFormulario::dialogoConEnter() {
    QFETCH(bool, conCampo);
    QFETCH(QString, principal);
    QFETCH(QStringList, teclas);
    QFETCH(QString, primerFoco);
    QFETCH(QVariant, resultado);
    auto* d = new Dialogo(pantalla(), QStringLiteral("pruebaDialog"), QStringLiteral("Prueba"));
    if (conCampo)
        d->cuerpo()->addWidget(new CampoTexto(QStringLiteral("nombre"), QStringLiteral("Nombre")));
    d->agregarBoton(QStringLiteral("Cancelar"), QStringLiteral("cancelarButton"), "planoClaro",
                    QStringLiteral("cancelar"));
    auto* guardar = d->agregarBoton(QStringLiteral("Guardar"), QStringLiteral("guardarButton"),
                                    "relleno", QStringLiteral("guardar"));
    if (principal == QLatin1String("ninguno")) d->fijarPrincipal(nullptr);
    if (principal == QLatin1String("deshabilitado")) guardar->setEnabled(false);
    QVariant visto;
    // visto is captured by reference, so the dialog must be gone before this function ends; the
    // wait on guardia at the end sees to that.
    connect(d, &Dialogo::cerrado, this, [&](const QVariant& r) { visto = r; });
    // Becomes null when the dialog is destroyed. The test never deletes the dialog itself and only
    // waits for it to go.
    QPointer<Dialogo> guardia(d);
    d->abrir();
    QCOMPARE(QApplication::focusWidget()->objectName(), primerFoco);
    pulsar(*_raiz, teclas);
    QCoreApplication::processEvents();
    if (resultado.isValid()) {
        QVERIFY(!d->abierto());
        QCOMPARE(visto, resultado);
    } else {
        QVERIFY(d->abierto());
        // Rows that leave the dialog open close it here, so both branches end with the same wait.
        d->cerrar();
    }
    QTRY_VERIFY(guardia.isNull());
}

void TstFormulario::fecha_data() {
    // Read once for the whole table, so that the limits and the expected dates in its rows agree
    // with each other.
    const QDate kHoy = hoy();
    QTest::addColumn<QDate>("inicial");
    QTest::addColumn<QDate>("primera");
    QTest::addColumn<QDate>("ultima");
    QTest::addColumn<QStringList>("teclas");
    QTest::addColumn<QDate>("esperada");  // invalid: none

    const QDate d2024(2024, 1, 1), d2030(2030, 1, 1);
    QTest::newRow("Enter takes the start") << QDate(2026, 3, 10) << d2024 << d2030
                                           << QStringList{"Enter"} << QDate(2026, 3, 10);
    QTest::newRow("keypad Enter") << QDate(2026, 3, 10) << d2024 << d2030 << QStringList{"KEnter"}
                                  << QDate(2026, 3, 10);
    QTest::newRow("OK button") << QDate(2026, 3, 10) << d2024 << d2030
                               << QStringList{"Right", "click:okButton"} << QDate(2026, 3, 11);
    // Right adds a day and Down a week: 10 + 1 + 1 + 7 gives 19 March.
    QTest::newRow("arrows by day and week")
        << QDate(2026, 3, 10) << d2024 << d2030 << QStringList{"Right", "Right", "Down", "Enter"}
        << QDate(2026, 3, 19);
    // February 2026 has no day 31, so the day is reduced to the last one of that month, 28.
    QTest::newRow("Page Down to a shorter month")
        << QDate(2026, 1, 31) << d2024 << d2030 << QStringList{"PageDown", "Enter"}
        << QDate(2026, 2, 28);
    QTest::newRow("Shift Page Up a year") << QDate(2026, 3, 10) << d2024 << d2030
                                          << QStringList{"S+PageUp", "Enter"} << QDate(2025, 3, 10);
    QTest::newRow("Home and End of the month")
        << QDate(2026, 3, 10) << d2024 << d2030 << QStringList{"End", "Enter"} << QDate(2026, 3, 31);
    QTest::newRow("start after the range opens on the last date")
        << QDate(2031, 5, 1) << d2024 << d2030 << QStringList{"Enter"} << d2030;
    QTest::newRow("start before the range opens on the first date")
        << QDate(1985, 7, 4) << QDate(1990, 1, 1) << kHoy << QStringList{"Enter"}
        << QDate(1990, 1, 1);
    // An invalid start stands for none. Today lies inside the range, so no limit changes it.
    QTest::newRow("no start opens on today") << QDate() << QDate(2020, 1, 1) << kHoy.addDays(365)
                                             << QStringList{"Enter"} << kHoy;
    // The start is already the last date, and each of the four moves would pass it; the date stays
    // where it is instead of wrapping.
    QTest::newRow("never past the last date")
        << d2030 << d2024 << d2030 << QStringList{"Right", "Down", "PageDown", "S+PageDown", "Enter"}
        << d2030;
    // Two steps left go from 3 to 1 January; the third, Up and Page Up would all leave the range
    // and change nothing.
    QTest::newRow("never before the first date")
        << QDate(1990, 1, 3) << QDate(1990, 1, 1) << kHoy
        << QStringList{"Left", "Left", "Left", "Up", "PageUp", "Enter"} << QDate(1990, 1, 1);
    // Home goes to the first year, the first Enter picks it and the second accepts the date. The
    // day is limited to the length of the month in 1990: a today of 29 February gives min(29, 28),
    // so 28 February 1990.
    QTest::newRow("to 1990 through the years")
        << kHoy << QDate(1990, 1, 1) << kHoy
        << QStringList{"click:mesAnioButton", "Home", "Enter", "Enter"}
        << QDate(1990, kHoy.month(), std::min(kHoy.day(), QDate(1990, kHoy.month(), 1).daysInMonth()));
    // The years stand four to a row: Up goes from 2026 to 2022, and Left from there to 2021. Month
    // and day are kept.
    QTest::newRow("years: arrows move by one and by four")
        << QDate(2026, 6, 15) << QDate(2020, 1, 1) << QDate(2030, 12, 31)
        << QStringList{"click:mesAnioButton", "Up", "Left", "Enter", "Enter"} << QDate(2021, 6, 15);
    // Right goes from 2024 to 2025, where February ends on 28, so the day drops from 29 to 28.
    QTest::newRow("29 February into a common year")
        << QDate(2024, 2, 29) << QDate(2020, 1, 1) << d2030
        << QStringList{"click:mesAnioButton", "Right", "Enter", "Enter"} << QDate(2025, 2, 28);
    // The day has already moved to 11 March, yet closing with Esc must not deliver it.
    QTest::newRow("Esc gives none") << QDate(2026, 3, 10) << d2024 << d2030
                                    << QStringList{"Right", "Esc"} << QDate();
    QTest::newRow("Cancel gives none") << QDate(2026, 3, 10) << d2024 << d2030
                                       << QStringList{"click:cancelarButton"} << QDate();
}

void TstFormulario::fecha() {
    QFETCH(QDate, inicial);
    QFETCH(QDate, primera);
    QFETCH(QDate, ultima);
    QFETCH(QStringList, teclas);
    QFETCH(QDate, esperada);
    auto s = std::make_shared<Salida<QDate>>();
    // The task runs until the picker waits for an answer, so the dialog can be looked up on the
    // next line.
    correrFecha(pantalla(), inicial, primera, ultima, s);
    Dialogo* d = dialogoAbierto(*_raiz, QStringLiteral("fechaDialog"));
    QVERIFY(d);
    // pulsar sends its keys to whatever holds the focus, so the rows depend on the calendar having
    // it from the start.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("calendario"));
    QCOMPARE(d->titulo()->text(), QStringLiteral("Select date"));
    pulsar(*_raiz, teclas);
    QTRY_VERIFY(s->lista);
    // Whether there is an answer is compared first, so the value is read only when one exists.
    QCOMPARE(s->valor.has_value(), esperada.isValid());
    if (esperada.isValid()) QCOMPARE(*s->valor, esperada);
}

void TstFormulario::fechaNavegaPorMesesConLosBotones() {
    auto s = std::make_shared<Salida<QDate>>();
    // The range covers January to March and starts in the middle, so each limit is within reach of
    // a few presses.
    correrFecha(pantalla(), QDate(2024, 2, 10), QDate(2024, 1, 1), QDate(2024, 3, 31), s);
    auto* d = dialogoAbierto(*_raiz, QStringLiteral("fechaDialog"));
    auto* mes = d->findChild<QPushButton*>(QStringLiteral("mesAnioButton"));
    auto* antes = d->findChild<QPushButton*>(QStringLiteral("mesAnteriorButton"));
    auto* despues = d->findChild<QPushButton*>(QStringLiteral("mesSiguienteButton"));
    QCOMPARE(mes->text(), QStringLiteral("February 2024"));
    antes->click();
    QCOMPARE(mes->text(), QStringLiteral("January 2024"));
    // At the month of the first date there is nothing earlier to show, so the button is disabled;
    // the same holds at the other end in March.
    QVERIFY(!antes->isEnabled());
    // Two presses: from January past February to March.
    despues->click();
    despues->click();
    QCOMPARE(mes->text(), QStringLiteral("March 2024"));
    QVERIFY(!despues->isEnabled());
    // The month shown moved; the date chosen did not.
    d->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    QTRY_VERIFY(s->lista);
    QCOMPARE(*s->valor, QDate(2024, 2, 10));
}

void TstFormulario::hora_data() {
    QTest::addColumn<QTime>("inicial");
    QTest::addColumn<QStringList>("teclas");
    QTest::addColumn<QTime>("esperada");  // invalid: none
    QTest::newRow("Enter keeps the start") << QTime(17, 0) << QStringList{"Enter"} << QTime(17, 0);
    // Two digits fill the hour and the typing goes on in the minutes: 07, then 30.
    QTest::newRow("typed 0730") << QTime(17, 0) << QStringList{"type:0730", "Enter"} << QTime(7, 30);
    // No hour from 0 to 23 has two digits beginning with 7, so the hour is complete after one key
    // and the 5 goes to the minutes.
    QTest::newRow("a single digit above 2 moves on")
        << QTime(12, 0) << QStringList{"type:7", "type:5", "KEnter"} << QTime(7, 5);
    // The 2 is accepted, but the 5 would make 25 and is refused. The hour stays 2 and the minute
    // keeps its starting value of 0.
    QTest::newRow("an hour of 25 cannot be typed")
        << QTime(12, 0) << QStringList{"type:25", "Enter"} << QTime(2, 0);
    // Tab goes to the minutes. The 6 is accepted and the 0 refused, since 60 is past 59, which
    // leaves 12:06.
    QTest::newRow("a minute of 60 cannot be typed")
        << QTime(12, 0) << QStringList{"Tab", "type:60", "Enter"} << QTime(12, 6);
    // Each field wraps on its own: 23 becomes 0 and the minutes stay at 59.
    QTest::newRow("Up wraps the hour") << QTime(23, 59) << QStringList{"Up", "Enter"} << QTime(0, 59);
    // The minute goes from 0 to 59 without taking an hour away, so 8 stays 8.
    QTest::newRow("Down wraps the minute")
        << QTime(8, 0) << QStringList{"Tab", "Down", "Enter"} << QTime(8, 59);
    // The hour goes from 8 to 9 and the minute from 0 to 59; again nothing is borrowed from the
    // hour.
    QTest::newRow("the step buttons") << QTime(8, 0)
                                      << QStringList{"click:horaMasButton", "click:minutoMenosButton",
                                                     "click:okButton"}
                                      << QTime(9, 59);
    // The field's text is selected when Tab reaches it, so one backspace removes the whole 45.
    QTest::newRow("an emptied field counts as 00")
        << QTime(8, 45) << QStringList{"Tab", "type:\b", "Enter"} << QTime(8, 0);
    QTest::newRow("no start opens on 08:00") << QTime() << QStringList{"Enter"} << QTime(8, 0);
    QTest::newRow("Esc gives none") << QTime(8, 0) << QStringList{"type:10", "Esc"} << QTime();
    QTest::newRow("Cancel gives none") << QTime(8, 0) << QStringList{"click:cancelarButton"}
                                       << QTime();
}

void TstFormulario::hora() {
    QFETCH(QTime, inicial);
    QFETCH(QStringList, teclas);
    QFETCH(QTime, esperada);
    auto s = std::make_shared<Salida<QTime>>();
    correrHora(pantalla(), inicial, s);
    Dialogo* d = dialogoAbierto(*_raiz, QStringLiteral("horaDialog"));
    QVERIFY(d);
    // The name is checked first, because the next check casts the focused widget to a line edit.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("horaEdit"));
    // The focused field's text is selected, so typing replaces it.
    QTRY_VERIFY(static_cast<QLineEdit*>(QApplication::focusWidget())->hasSelectedText());
    pulsar(*_raiz, teclas);
    QTRY_VERIFY(s->lista);
    QCOMPARE(s->valor.has_value(), esperada.isValid());
    if (esperada.isValid()) QCOMPARE(*s->valor, esperada);
}

void TstFormulario::textosDeHora_data() {
    QTest::addColumn<QTime>("hora");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("localizada");
    QTest::newRow("morning") << QTime(8, 5) << "08:05" << "8:05\u202fAM";
    QTest::newRow("afternoon") << QTime(17, 0) << "17:00" << "5:00\u202fPM";
    // The hour 0 is written 00 on the 24-hour clock and 12 AM on the other.
    QTest::newRow("midnight") << QTime(0, 0) << "00:00" << "12:00\u202fAM";
    // An invalid time gives an empty text in both forms.
    QTest::newRow("invalid") << QTime() << "" << "";
}

void TstFormulario::textosDeHora() {
    QFETCH(QTime, hora);
    QFETCH(QString, texto);
    QFETCH(QString, localizada);
    QCOMPARE(textoHora(hora), texto);
    // The toolkit's locale data may use a plain or a narrow space before AM/PM.
    QCOMPARE(horaLocalizada(hora).replace(QChar(0x202f), QLatin1Char(' ')),
             localizada.replace(QChar(0x202f), QLatin1Char(' ')));
}

void TstFormulario::lista_data() {
    QTest::addColumn<int>("cuantas");
    QTest::addColumn<QStringList>("teclas");
    QTest::addColumn<QVariant>("esperado");
    // Kept apart from the expected value, because an invalid QVariant could also be the value of a
    // choice, as it is in the drop-down.
    QTest::addColumn<bool>("conValor");
    QTest::newRow("Enter on the first") << 3 << QStringList{"Enter"} << QVariant("v0") << true;
    QTest::newRow("Down, Enter") << 3 << QStringList{"Down", "Enter"} << QVariant("v1") << true;
    QTest::newRow("End, keypad Enter") << 3 << QStringList{"End", "KEnter"} << QVariant("v2") << true;
    // With two choices, the second and third Down have nowhere to go: the focus stays on v1
    // instead of wrapping to v0. Space chooses just as Enter does.
    QTest::newRow("Down stops at the last")
        << 2 << QStringList{"Down", "Down", "Down", "Space"} << QVariant("v1") << true;
    QTest::newRow("Esc gives none") << 3 << QStringList{"Down", "Esc"} << QVariant() << false;
    QTest::newRow("no choices: only closes") << 0 << QStringList{"Enter", "Esc"} << QVariant() << false;
    // Eighty rows do not fit in a window 700 pixels high, so End must also scroll.
    QTest::newRow("many choices scroll to the focused one")
        << 80 << QStringList{"End", "Enter"} << QVariant("v79") << true;
}

void TstFormulario::lista() {
    QFETCH(int, cuantas);
    QFETCH(QStringList, teclas);
    QFETCH(QVariant, esperado);
    QFETCH(bool, conValor);
    QList<Opcion> opciones;
    // Text and value differ on purpose in the check: the row "Opcion 1" must deliver "v1", not
    // what it shows.
    for (int i = 0; i < cuantas; ++i)
        opciones.append({QStringLiteral("Opcion %1").arg(i), QStringLiteral("v%1").arg(i)});
    auto s = std::make_shared<Salida<QVariant>>();
    correrLista(pantalla(), opciones, s);
    Dialogo* d = dialogoAbierto(*_raiz, QStringLiteral("listaDialog"));
    QVERIFY(d);
    QVERIFY(d->isAncestorOf(QApplication::focusWidget()));
    // An empty list has no first row to focus; the check above still requires the focus to be
    // inside the dialog, so that Esc reaches it.
    if (cuantas > 0) QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("opcion0"));
    // Sent one at a time, so the scroll position can be looked at between End and Enter.
    for (const QString& t : teclas) {
        if (t == QLatin1String("Enter") && cuantas > 40) {
            // The focused row was scrolled into view before it is chosen.
            auto* fila = QApplication::focusWidget();
            auto* area = d->findChild<QScrollArea*>(QStringLiteral("opcionesArea"));
            // The row's rectangle in the coordinates of the viewport. It must lie wholly inside,
            // so a row half in view fails; the scroll bar value then shows that the list really
            // moved.
            const QRect enVista(fila->mapTo(area->viewport(), QPoint(0, 0)), fila->size());
            QVERIFY(area->viewport()->rect().contains(enVista));
            QVERIFY(area->verticalScrollBar()->value() > 0);
        }
        pulsar(*_raiz, {t});
    }
    QTRY_VERIFY(s->lista);
    QCOMPARE(s->valor.has_value(), conValor);
    if (conValor) QCOMPARE(*s->valor, esperado);
}

void TstFormulario::desplegable_data() {
    QTest::addColumn<QStringList>("teclas");
    // The values that the signal must deliver, in order. An invalid QVariant in the list is a real
    // choice, the item without a value; an empty list means no signal at all.
    QTest::addColumn<QVariantList>("elegidos");
    QTest::addColumn<QString>("texto");
    // The items: "Todos" (no value), "Uno" (1), "Dos" (2); "Uno" is chosen at first.
    QTest::newRow("Down steps without opening") << QStringList{"Down"} << QVariantList{2} << "Dos";
    QTest::newRow("Up to the item without a value")
        << QStringList{"Up"} << QVariantList{QVariant()} << "Todos";
    // The second Up finds no item above and must not send the signal again, so one value is
    // expected for two keys.
    QTest::newRow("Up stops at the first") << QStringList{"Up", "Up"} << QVariantList{QVariant()}
                                           << "Todos";
    QTest::newRow("Space opens, Down, Enter chooses")
        << QStringList{"Space", "Down", "Enter"} << QVariantList{2} << "Dos";
    // Choosing in the menu is reported even when the item was already the chosen one.
    QTest::newRow("Enter opens on the chosen item; Enter again chooses it")
        << QStringList{"Enter", "Enter"} << QVariantList{1} << "Uno";
    // Up moves only the focus inside the menu, so the text stays "Uno" and no signal is sent.
    QTest::newRow("Esc closes the menu without a choice")
        << QStringList{"Enter", "Up", "Esc"} << QVariantList{} << "Uno";
}

void TstFormulario::desplegable() {
    QFETCH(QStringList, teclas);
    QFETCH(QVariantList, elegidos);
    QFETCH(QString, texto);
    auto* dd = new Desplegable(QStringLiteral("turno"), QStringLiteral("Turno"), pantalla());
    dd->agregarOpcion(QStringLiteral("Todos"), QVariant());
    dd->agregarOpcion(QStringLiteral("Uno"), 1);
    dd->agregarOpcion(QStringLiteral("Dos"), 2);
    // Set before the signal is connected, so the starting value cannot appear among the recorded
    // ones.
    dd->fijarValor(1);
    dd->show();

    QVariantList vistos;
    connect(dd, &Desplegable::elegido, this, [&](const QVariant& v) { vistos.append(v); });
    dd->setFocus();
    // The control hands its focus on to its inner button, and that is where the keys go.
    QTRY_COMPARE(QApplication::focusWidget(), dd->boton());
    for (const QString& t : teclas) {
        pulsar(*_raiz, {t});
        // Lets the event loop run between keys, so a menu that opens or closes is settled before
        // the next key looks for the focus.
        QTest::qWait(1);
    }
    QTRY_VERIFY(!dialogoAbierto(*_raiz, QStringLiteral("menuDialog")));
    // The sizes are compared before the loop, which reads both lists by the same index.
    QTRY_COMPARE(vistos.size(), elegidos.size());
    for (qsizetype i = 0; i < elegidos.size(); ++i) {
        QCOMPARE(vistos[i].isValid(), elegidos[i].isValid());
        if (elegidos[i].isValid()) QCOMPARE(vistos[i], elegidos[i]);
    }
    QCOMPARE(dd->texto(), texto);
    QCOMPARE(dd->boton()->text(), texto);
    // Back on the box when the menu closed.
    QTRY_COMPARE(QApplication::focusWidget(), dd->boton());
    // Deleted while vistos still exists, since the connected lambda refers to it.
    delete dd;
}

void TstFormulario::botonMenu() {
    auto* b = new BotonMenu(QStringLiteral("menuButton"), QStringLiteral("Opciones"), pantalla());
    b->agregarOpcion(QStringLiteral("Ver foto"), QStringLiteral("foto"));
    b->agregarOpcion(QStringLiteral("Corregir hora"), QStringLiteral("hora"));
    b->agregarOpcion(QStringLiteral("Eliminar"), QStringLiteral("borrar"));
    // Away from the window's edges, so there is room for the menu below the button.
    b->move(300, 200);
    b->show();
    QVariantList vistos;
    connect(b, &BotonMenu::elegido, this, [&](const QVariant& v) { vistos.append(v); });
    b->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), b);
    pulsar(*_raiz, {"Enter"});
    Dialogo* menu = dialogoAbierto(*_raiz, QStringLiteral("menuDialog"));
    QVERIFY(menu);
    // Drawn just below the button, inside the window.
    auto* tarjeta = menu->findChild<QWidget*>(QStringLiteral("menuDialogTarjeta"));
    // The lower edge of the button is converted to the root's coordinates for the comparison with
    // the menu card.
    QVERIFY(tarjeta->geometry().top() >= b->mapTo(_raiz.get(), QPoint(0, b->height())).y());
    QVERIFY(_raiz->rect().contains(tarjeta->geometry()));
    // Three rows fit: no scroll bar, and each row is drawn whole inside the visible part.
    auto* area = menu->findChild<QScrollArea*>(QStringLiteral("opcionesArea"));
    QVERIFY(area);
    QTRY_VERIFY(area->isVisible());
    QVERIFY(!area->verticalScrollBar()->isVisible());
    for (auto* fila : area->widget()->findChildren<QPushButton*>()) {
        const QRect enVista(fila->mapTo(area->viewport(), QPoint(0, 0)), fila->size());
        QVERIFY2(area->viewport()->rect().contains(enVista), qPrintable(fila->text()));
    }
    // The focus starts on the first row, so two Downs reach the third, whose value is "borrar".
    pulsar(*_raiz, {"Down", "Down", "Enter"});
    QTRY_COMPARE(vistos, QVariantList{QStringLiteral("borrar")});
    // A tap outside closes it with nothing.
    b->click();
    menu = dialogoAbierto(*_raiz, QStringLiteral("menuDialog"));
    QVERIFY(menu);
    // The card begins below the button, which stands at y = 200, so the point (5, 5) belongs to
    // the menu's surface but not to the card.
    QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!dialogoAbierto(*_raiz, QStringLiteral("menuDialog")));
    // Leaves time for a late signal; the one value recorded is still the earlier choice.
    QTest::qWait(20);
    QCOMPARE(vistos.size(), 1);
    delete b;
}

void TstFormulario::interruptor_data() {
    QTest::addColumn<QString>("como");
    QTest::newRow("Space") << "Space";
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("keypad Enter") << "KEnter";
    QTest::newRow("click on the label") << "label";
}

void TstFormulario::interruptor() {
    QFETCH(QString, como);
    auto* i = new Interruptor(QStringLiteral("pagado"), QStringLiteral("Pagado"),
                              QStringLiteral("Quien venga cobra el dia completo"), pantalla());
    i->setChecked(true);
    // No layout manages the control here, so its height is worked out from the width by hand.
    i->resize(400, i->heightForWidth(400));
    i->show();
    QList<bool> vistos;
    // clicked comes only from use of the control, so the earlier setChecked would not have been
    // recorded in any case.
    connect(i, &Interruptor::clicked, this, [&](bool on) { vistos.append(on); });
    i->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), i);
    // Two uses, so that both directions are seen: from on to off, then back to on, which gives
    // false and true.
    for (int vez = 0; vez < 2; ++vez) {
        if (como == QLatin1String("label"))
            QTest::mouseClick(i, Qt::LeftButton, {}, QPoint(10, i->height() / 2));
        else
            pulsar(*_raiz, {como});
    }
    QCOMPARE(vistos, (QList<bool>{false, true}));
    QVERIFY(i->isChecked());
    // The explanatory line has room below the label.
    QVERIFY(i->heightForWidth(400) > i->heightForWidth(4000) ||
            i->heightForWidth(400) >= 2 * QFontMetrics(i->font()).height());
    delete i;
}

void TstFormulario::chipsDias() {
    auto* c = new ChipsDias(QStringLiteral("dias"), pantalla());
    c->show();
    // The list is put in order, the repeated 3 counts once, and 9 and 0 fall outside the days 1 to
    // 7: {5, 1, 3, 9, 0, 3} becomes {1, 3, 5}.
    c->fijarDias({5, 1, 3, 9, 0, 3});
    QCOMPARE(c->dias(), (QList<int>{1, 3, 5}));
    int cambios = 0;
    connect(c, &ChipsDias::cambiado, this, [&] { ++cambios; });
    QCOMPARE(c->chipDe(3)->text(), QStringLiteral("X"));
    QCOMPARE(c->chipDe(7)->text(), QStringLiteral("D"));
    QCOMPARE(c->chipDe(1)->objectName(), QStringLiteral("diaChip1"));
    // A number outside 1 to 7 gives null and not the nearest chip.
    QVERIFY(!c->chipDe(0) && !c->chipDe(8));
    c->chipDe(1)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), c->chipDe(1));
    // Monday off by Space, Tuesday on by Enter, then Sunday from the end of the row.
    pulsar(*_raiz, {"Space", "Right", "Enter", "Right", "Right", "Right", "Right", "Right",
                    "Right", "KEnter"});
    // Space removed day 1 and Enter added day 2. Of the six Rights that follow, five lead to day 7
    // and the last has no effect, so the row does not wrap. The keypad Enter then adds day 7,
    // which makes three changes.
    QCOMPARE(QApplication::focusWidget(), c->chipDe(7));
    QCOMPARE(c->dias(), (QList<int>{2, 3, 5, 7}));
    QCOMPARE(cambios, 3);
    // Setting the days from code does not send cambiado, so the count stays at 3.
    c->fijarDias({});
    QVERIFY(c->dias().isEmpty());
    QCOMPARE(cambios, 3);
    delete c;
}

void TstFormulario::campoTexto_data() {
    QTest::addColumn<int>("clase");
    QTest::addColumn<QString>("tecleado");
    QTest::addColumn<QString>("queda");
    using C = CampoTexto::Clase;
    // Typed one key at a time, so each refused character is dropped and the digits around it stay.
    QTest::newRow("number: digits only") << int(C::Numero) << "12a3-4 5" << "12345";
    // An Arabic-Indic and a fullwidth digit. Both are digits in Unicode, but only 0 to 9 are
    // accepted.
    QTest::newRow("number: no other digits") << int(C::Numero) << "\u0663\uff17" << "";
    // The emoji takes two UTF-16 units in a QString, and neither half may remain.
    QTest::newRow("number: no emoji or direction marks")
        << int(C::Numero) << "1\u202e2\U0001F600" << "12";
    QTest::newRow("decimal: comma kept as typed") << int(C::Decimal) << "4,5" << "4,5";
    // The first point is kept; the second point and the comma are dropped, whichever sign they
    // are, which leaves 4.567.
    QTest::newRow("decimal: one separator") << int(C::Decimal) << "4.5.6,7" << "4.567";
    QTest::newRow("decimal: no sign") << int(C::Decimal) << "-3" << "3";
    QTest::newRow("signed decimal") << int(C::DecimalConSigno) << "-117.25" << "-117.25";
    // The minus is refused because a digit stands before it, and the 2 after it is still accepted.
    QTest::newRow("signed decimal: sign only in front") << int(C::DecimalConSigno) << "1-2" << "12";
    QTest::newRow("text as typed") << int(C::Texto) << "A-3 ñ" << "A-3 ñ";
    QTest::newRow("password as typed") << int(C::Clave) << "s3creta!" << "s3creta!";
}

void TstFormulario::campoTexto() {
    QFETCH(int, clase);
    QFETCH(QString, tecleado);
    QFETCH(QString, queda);
    const auto c = CampoTexto::Clase(clase);
    // The object name of the inner line edit is the given name plus "Edit", so "horas" gives
    // "horasEdit".
    auto* f = new CampoTexto(QStringLiteral("horas"), QStringLiteral("Horas"), c, pantalla());
    f->fijarPista(QStringLiteral("Vacio = dias completos"));
    f->show();
    QCOMPARE(f->campo()->objectName(), QStringLiteral("horasEdit"));
    QCOMPARE(f->etiqueta()->text(), QStringLiteral("Horas"));
    QCOMPARE(f->campo()->placeholderText(), QStringLiteral("Vacio = dias completos"));
    QCOMPARE(f->campo()->echoMode(),
             c == CampoTexto::Clase::Clave ? QLineEdit::Password : QLineEdit::Normal);
    QStringList vistos;
    connect(f, &CampoTexto::textoCambiado, this, [&](const QString& t) { vistos.append(t); });
    f->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f->campo());
    teclear(tecleado);
    QCOMPARE(f->texto(), queda);
    // The last signal must carry the text that was kept, not the one typed. Where nothing is kept,
    // there may be no signal to read.
    if (!queda.isEmpty()) QCOMPARE(vistos.last(), queda);
    // A paste goes through the same rule, and a long one is cut.
    if (c == CampoTexto::Clase::Numero) {
        f->fijarTexto(QString());
        // insert() hands over the whole text in one go, as a paste does. Of the 5000 digits the
        // field keeps 15, its limit when none is set.
        f->campo()->insert(QString(5000, QLatin1Char('7')));
        QCOMPARE(f->texto(), QString(15, QLatin1Char('7')));
        f->fijarTexto(QString());
        // Unlike typing, a pasted text is taken or refused as a whole: the x makes the field
        // refuse the 12 as well.
        f->campo()->insert(QStringLiteral("12x"));
        QCOMPARE(f->texto(), QString());
        // A limit set by the caller replaces the default one, and a longer paste is cut to its
        // first four digits.
        f->fijarLargoMaximo(4);
        f->campo()->insert(QStringLiteral("123456"));
        QCOMPARE(f->texto(), QStringLiteral("1234"));
    }
    delete f;
}

void TstFormulario::fotoCircular() {
    auto* f = new FotoCircular(QStringLiteral("foto"), 44, pantalla());
    // The size given is the radius: 44 makes a square of 88 by 88, with its centre at (44, 44).
    QCOMPARE(f->size(), QSize(88, 88));
    f->show();
    // The look without a photo, kept as the reference for the corner and for each return to the
    // empty state.
    const QImage vacia = f->grab().toImage();
    QVERIFY(!f->muestraFoto());
    // Wider than high, so the picture also has to be fitted into the round shape.
    f->fijarBase64(jpegBase64(QSize(120, 80), Qt::red));
    QVERIFY(f->muestraFoto());
    const QImage roja = f->grab().toImage();
    const QColor centro = roja.pixelColor(44, 44);
    QVERIFY2(centro.red() > 200 && centro.green() < 60, qPrintable(centro.name()));
    // Cut to a circle: the corner shows what lies below, as when empty.
    QCOMPARE(roja.pixelColor(1, 1), vacia.pixelColor(1, 1));
    // Text that is no picture must remove the red photo shown before, not leave it in place.
    f->fijarBase64(QStringLiteral("no es una imagen"));
    QVERIFY(!f->muestraFoto());
    QCOMPARE(f->grab().toImage(), vacia);
    f->fijarBase64(jpegBase64(QSize(10, 10), Qt::blue));
    // Clearing after a valid photo must give the same pixels as a control that never had one.
    f->vaciar();
    QCOMPARE(f->grab().toImage(), vacia);
    delete f;
}

void TstFormulario::focoVisible_data() {
    QTest::addColumn<QString>("control");
    // One row for each control; the names match the branches in focoVisible, whose last branch
    // takes "opcionLista".
    for (const char* c : {"interruptor", "chip", "desplegable", "menu", "flotante", "borrar",
                          "campo", "opcionLista"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

// Draws the same control without and with the keyboard focus and counts the pixels that took on a
// focus colour, so a control whose focus cannot be seen fails.
void TstFormulario::focoVisible() {
    QFETCH(QString, control);
    auto* marco = new QWidget(pantalla());
    // Without this attribute a plain QWidget subclass may not paint the background that a style
    // sheet gives it.
    marco->setAttribute(Qt::WA_StyledBackground);
    tema::rol(marco, "tarjeta");
    marco->setGeometry(20, 20, 360, 120);
    QWidget* w = nullptr;
    if (control == QLatin1String("interruptor")) {
        w = new Interruptor(QStringLiteral("i"), QStringLiteral("Activo"), {}, marco);
    } else if (control == QLatin1String("chip")) {
        w = chip(QStringLiteral("c"));
        static_cast<QPushButton*>(w)->setText(QStringLiteral("L"));
    } else if (control == QLatin1String("desplegable")) {
        auto* d = new Desplegable(QStringLiteral("d"), QStringLiteral("Rol"), marco);
        d->agregarOpcion(QStringLiteral("RH"), QStringLiteral("RH"));
        d->fijarValor(QStringLiteral("RH"));
        w = d;
    } else if (control == QLatin1String("menu")) {
        w = new BotonMenu(QStringLiteral("m"), QStringLiteral("Opciones"));
    } else if (control == QLatin1String("flotante")) {
        w = botonFlotante(QStringLiteral("f"), QStringLiteral("Agregar"));
    } else if (control == QLatin1String("borrar")) {
        w = botonBorrar(QStringLiteral("b"), QStringLiteral("Eliminar"));
    } else if (control == QLatin1String("campo")) {
        w = new CampoTexto(QStringLiteral("t"), QStringLiteral("Nombre"), CampoTexto::Clase::Texto);
    } else {
        auto* b = new QPushButton(QStringLiteral("Opcion"));
        tema::rol(b, "opcionLista");
        w = b;
    }
    // Some controls above are made without a parent. From here on the frame owns them all, so
    // deleting it at the end is enough. setParent also hides the widget, which is why it is shown
    // afterwards.
    w->setParent(marco);
    w->move(12, 12);
    // There is no layout, so the size is set by hand from the size hint, at least 60 pixels wide.
    w->resize(std::max(w->sizeHint().width(), 60), w->sizeHint().height());
    auto* otro = new QPushButton(QStringLiteral("otro"), marco);
    otro->move(250, 60);
    marco->show();
    w->show();
    // Another button takes the focus first, so the first picture surely shows the control without
    // it.
    otro->setFocus();
    QTRY_VERIFY(otro->hasFocus());
    const QImage sin = w->grab().toImage();
    // Focus given as by the Tab key, since a control may draw its ring only for keyboard focus.
    w->setFocus(Qt::TabFocusReason);
    // A composite control may pass the focus on to a child, which counts as well.
    QTRY_VERIFY(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()));
    QTest::qWait(20);
    const QImage con = w->grab().toImage();
    // A ring in the focus colour or in navy, two pixels wide or more, somewhere in the control.
    int enColor = 0;
    // Both pictures have the same size, because the control is not resized between them. A ring
    // two pixels wide just inside a 24-pixel square has 24 * 24 - 20 * 20 = 176 pixels, so the
    // limit of 150 leaves some room for rounded corners.
    for (int y = 0; y < con.height(); ++y)
        for (int x = 0; x < con.width(); ++x) {
            const QColor c = con.pixelColor(x, y);
            // Only pixels that changed count, so a control that is navy anyway gains nothing from
            // it. The three channel differences are added to allow for smoothed edges: 20 + 20 +
            // 15 = 55 counts, 20 + 20 + 20 = 60 does not. Navy must match exactly.
            if (c != sin.pixelColor(x, y) &&
                (qAbs(c.red() - tema::foco.red()) + qAbs(c.green() - tema::foco.green()) +
                         qAbs(c.blue() - tema::foco.blue()) <
                     60 ||
                 c == tema::navy))
                ++enColor;
        }
    // At least a ring two pixels wide around a 24-pixel control.
    QVERIFY2(enColor >= 150,
             qPrintable(QStringLiteral("%1 ring pixels").arg(enColor)));
    delete marco;
}

// The moc output is included after this because the Q_OBJECT class is declared in a source file
// and not in a header.
VELKARO_TEST_MAIN(TstFormulario)
#include "tst_formulario.moc"
