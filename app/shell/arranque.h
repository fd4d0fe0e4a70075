// The start of the application once its store client is in place.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace engine {
class ModuleContext;
}

// Reads the company of this installation from the local preferences, loads the installation
// file `rutaIni`, and makes a new VelkaroApp the engine's root; reports the outcome to the
// engine. Returns the root, or null (the failure reported) when the preferences cannot be read.
class VelkaroApp;
VelkaroApp* prepararAplicacion(engine::ModuleContext& contexto, const QString& rutaIni);

// The one screen of a run whose data file cannot be opened (another application's file, a
// damaged one, a full disk): it says so in the application's language, with the reason to tell
// the administrator, and ends the run when the person closes it, by its button or by closing
// the window.
class PantallaSinDatos : public QWidget {
    Q_OBJECT
public:
    explicit PantallaSinDatos(const QString& detalle, QWidget* padre = nullptr);

signals:
    // The person closed the screen: the run ends.
    void cerrada();

protected:
    void paintEvent(QPaintEvent* evento) override;
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    bool _cerrada = false;
    QPointer<QWidget> _ventana;
};

// Shows PantallaSinDatos with `detalle` as the engine's root (a start that went well, so that
// it is drawn), and reports the start failed with that reason once the person closes it.
void mostrarSinDatos(engine::ModuleContext* contexto, const QString& detalle);
