// The root widget of the application: theme, the screen navigator and the notice host.
#pragma once

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

// One notice at a time, for the whole application: a notice shown while another is visible
// waits for it. The bar lives above the screens, so it outlasts a change of screen.
class HostAvisos : public QWidget {
    Q_OBJECT
public:
    explicit HostAvisos(QWidget* padre);
    ~HostAvisos() override;

    void encolar(const QString& texto, bool error);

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

    QWidget* pantallaActual() const { return _pantalla; }
    HostAvisos* avisos() const { return _avisos; }

    // Puts `nueva` in place of the current screen; the old one is deleted, never kept below.
    void reemplazar(QWidget* nueva);

    // The root above a widget, else the root that exists (there is at most one per process).
    static VelkaroApp* de(const QWidget* w);

    // The engine's assets folder (the cover image lives in it under assets/).
    static void usarCarpetaAssets(const QString& carpeta);
    static QString carpetaAssets();

protected:
    void resizeEvent(QResizeEvent* evento) override;

private:
    QVBoxLayout* _marco;
    QPointer<QWidget> _pantalla;
    HostAvisos* _avisos;
};

// The notice bar: red for errors, navy for anything else. Returns at once.
void aviso(const QWidget* contexto, const QString& texto, bool error = false);

// Replaces the screen `desde` by `nueva` in the application it belongs to.
void navegarA(QWidget* desde, QWidget* nueva);

// Whether a screen is still the one on display: false once deleted or replaced.
bool sigueMostrada(const QWidget* pantalla);

// Shown instead of the login screen while the preference `empresaId` is empty.
class PantallaSinEmpresa : public QWidget {
    Q_OBJECT
public:
    explicit PantallaSinEmpresa(QWidget* padre = nullptr);

protected:
    void paintEvent(QPaintEvent* evento) override;
};
