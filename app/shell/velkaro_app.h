// The root widget of the application: theme, the screen navigator and the notice host.
#pragma once

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <optional>

#include "espera.h"

class QLabel;
class QTimer;
class QStackedLayout;

// One notice at a time, for the whole application: a notice shown while another is visible
// waits for it. The bar lives above the screens, so it outlasts a change of screen.
class HostAvisos : public QWidget {
    Q_OBJECT
public:
    explicit HostAvisos(QWidget* padre);
    ~HostAvisos() override;

    void encolar(const QString& texto, bool error);

    // The language of the application changed: notices written in the other language go (the
    // one on display at once, those waiting unseen).
    void idiomaCambiado();
    // Places the bar again: the screen on display changed, or one of its reserved zones moved.
    void recolocar();

    // The notice on display (empty text when none) and how many wait behind it.
    QString textoActual() const;
    bool actualEsError() const;
    QColor colorActual() const;
    int enEspera() const { return static_cast<int>(_cola.size()); }

    // How long each notice stays, in milliseconds (about 4 s). Tests shorten it.
    static void fijarDuracion(int ms);
    static int duracion();

signals:
    void mostrado(const QString& texto, bool error);
    void retirado();

protected:
    void paintEvent(QPaintEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    struct Aviso {
        QString texto;
        bool error = false;
        bool espanol = true;  // the language it was written in
    };
    void _siguiente();
    void _retirar();
    void _colocar();

    QQueue<Aviso> _cola;
    std::optional<Aviso> _actual;
    QLabel* _etiqueta;
    QTimer* _temporizador;
};

class VelkaroApp : public QWidget {
    Q_OBJECT
public:
    // Builds the first screen: the login screen, or, while this installation has no company,
    // a screen that says how to set one.
    explicit VelkaroApp(QWidget* padre = nullptr);
    ~VelkaroApp() override;

    // The screen on top, the one on display.
    QWidget* pantallaActual() const;
    // How many screens are in the stack (the one on display and those below it).
    int profundidad() const { return static_cast<int>(_pila.size()); }
    HostAvisos* avisos() const { return _avisos; }

    // Puts `nueva` in place of the whole stack: every screen in it is closed and deleted.
    void reemplazar(QWidget* nueva);
    // Shows `nueva` above the current screen, which stays in the stack below it, and awaits
    // the result `nueva` is closed with (an invalid QVariant: none). The result is also none
    // when the stack is replaced or the application closes first.
    QCoro::Task<QVariant> apilar(QWidget* nueva);
    // Closes `pantalla` with `resultado`, with every screen above it (those without a result).
    // The bottom screen is never closed this way. False when `pantalla` is not in the stack.
    bool cerrar(QWidget* pantalla, QVariant resultado = {});

    // The root above a widget, else the root that exists (there is at most one per process).
    static VelkaroApp* de(const QWidget* w);
    // The screen of the stack that `w` lies in (a dialog: the screen it belongs to).
    static QWidget* pantallaDe(const QWidget* w);
    // Marks `w`, and everything inside it, as no longer shown (see sigueMostrada).
    static void retirar(QWidget* w);

    // The engine's assets folder (the cover image lives in it under assets/).
    static void usarCarpetaAssets(const QString& carpeta);
    static QString carpetaAssets();

protected:
    void resizeEvent(QResizeEvent* evento) override;
    // Enter and keypad Enter press the focused button (Space alone would otherwise).
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    struct Entrada {
        QPointer<QWidget> pantalla;
        espera::Resultado<QVariant> resultado;
    };
    void _quitarArriba(QVariant resultado);
    void _escape();
    void _cerrarDialogosDe(QWidget* pantalla);

    QStackedLayout* _marco;
    QList<Entrada> _pila;
    HostAvisos* _avisos;
};

// The notice bar: red for errors, navy for anything else. Returns at once. The bar stands
// centred near the bottom of the window, above every zone of the screen on display that
// reservarContraAvisos() named.
void aviso(const QWidget* contexto, const QString& texto, bool error = false);
// Keeps the notices clear of `zona` (a bottom bar, a row of actions) while it is shown: they
// stand above it, and above the window's top edge at the least.
void reservarContraAvisos(QWidget* zona);
// Tells the notices that the screen of `contexto` switched the language (see
// HostAvisos::idiomaCambiado).
void avisarCambioDeIdioma(const QWidget* contexto);

// The smallest window at which every screen still reads.
inline constexpr int kAnchoMinimo = 480;
inline constexpr int kAltoMinimo = 560;

// Replaces the whole stack of the application that `desde` belongs to by `nueva`.
void navegarA(QWidget* desde, QWidget* nueva);
// Pushes `nueva` above the screen of `desde` and awaits its result (see VelkaroApp::apilar).
QCoro::Task<QVariant> apilarPantalla(QWidget* desde, QWidget* nueva);
// Closes the screen `pantalla` with a result (see VelkaroApp::cerrar).
bool cerrarPantalla(QWidget* pantalla, QVariant resultado = {});

// Whether a widget is still shown: it exists, and neither it nor any widget it lies in has
// been closed, replaced or retired. A screen under a pushed one is still shown; a dialog is
// shown until it closes. Every coroutine of a screen checks this after each co_await.
bool sigueMostrada(const QWidget* w);

// Shown instead of the login screen while the preference `empresaId` is empty.
class PantallaSinEmpresa : public QWidget {
    Q_OBJECT
public:
    explicit PantallaSinEmpresa(QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent* evento) override;
};
