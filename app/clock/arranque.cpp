#include "arranque.h"

#include "engine/module.h"
#include "estado.h"
#include "instalacion.h"
#include "piezas.h"
#include "preferencias.h"
#include "velkaro_app.h"

VelkaroApp* prepararAplicacion(engine::ModuleContext& contexto, const QString& rutaIni) {
    auto prefs = abrirPreferencias();
    if (prefs->status() != QSettings::NoError) {
        contexto.reportStartFinished(false, QStringLiteral("the local preferences cannot be read"));
        return nullptr;
    }
    empresaIdActual = prefs->value(QLatin1String(pref::empresaId)).toString();
    prefs.reset();

    // Both are read from the installation file only when it is a plain file: anything else in
    // its place (a FIFO) could hold the start before any window.
    if (auto instalacion = Instalacion::leer(rutaIni)) {
        Instalacion::actual() = *instalacion;
        DatosCreditos::actual() = DatosCreditos::leer(rutaIni);
    }
    VelkaroApp::usarCarpetaAssets(contexto.assetsPath());

    auto* raiz = new VelkaroApp;
    contexto.setRootWidget(raiz);
    contexto.reportStartFinished(true, QString());
    return raiz;
}
