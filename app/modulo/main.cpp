// The entry of the application module, run by the engine once per start.
#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "arranque.h"
#include "cloudcore/cloudcore_client.h"
#include "clouddb/channel_client.h"
#include "engine/module.h"
#include "estado.h"
#include "impresion.h"
#include "instalacion.h"
#include "nube.h"
#include "pantalla_admin.h"
#include "pantalla_login.h"
#include "pantalla_marcaje.h"
#include "rutas.h"
#include "selector_imagen.h"
#include "ubicacion.h"
#include "velkaro_app.h"

namespace {

// The installation file lies beside this module.
QString rutaInstalacion(const engine::ModuleContext& contexto) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&rutaInstalacion), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname))
            .absoluteDir()
            .filePath(QStringLiteral("velkaro.ini"));
    // The assets folder sits in the module's folder as well.
    return QFileInfo(contexto.assetsPath()).absoluteDir().filePath(QStringLiteral("velkaro.ini"));
}

cloudcore::Options opciones() {
    cloudcore::Options o;
    o.apiKey = QStringLiteral(VELKARO_API_KEY);
    o.appId = QStringLiteral(VELKARO_APP_ID);
    o.messagingSenderId = QStringLiteral(VELKARO_SENDER_ID);
    o.projectId = QStringLiteral(VELKARO_PROJECT_ID);
    o.authDomain = QStringLiteral(VELKARO_AUTH_DOMAIN);
    o.storageBucket = QStringLiteral(VELKARO_STORAGE_BUCKET);
    return o;
}

QCoro::Task<> arrancar(engine::ModuleContext* contexto) {
    const cloudcore::Options o = opciones();
    // Without its store the application cannot work: the person at the terminal is told why,
    // and the run ends when they close the notice.
    std::optional<QString> fallo;
    try {
        auto inicio = cloudcore::initializeApp(contexto->messenger(), o);
        co_await inicio;
    } catch (const cloudcore::Error& e) {
        fallo = e.message();
    } catch (const std::exception& e) {
        fallo = QString::fromUtf8(e.what());
    } catch (...) {
        fallo = QStringLiteral("the cloud initialisation failed");
    }
    if (fallo) {
        qCritical("cloud initialisation failed: %s", qPrintable(*fallo));
        mostrarSinDatos(contexto, *fallo);
        co_return;
    }

    // The start and every logout lead to the login screen; a sign-in to the punch screen or the
    // console.
    fijarRutaLogin([] { return new PantallaLogin; });
    fijarDestinosLogin({[] { return new PantallaMarcaje; }, [] { return new PantallaAdmin; }});
    usarMensajeroImpresion(&contexto->messenger());
    usarMensajeroSelectorImagen(&contexto->messenger());

    // Positions come from the location plug-in's channel.
    Ubicacion::usarMensajero(&contexto->messenger());

    // The store client lives as long as the application's root widget.
    auto* cliente = new clouddb::ChannelClient(contexto->messenger());
    Nube::usarCliente(cliente);
    const QString rutaIni = rutaInstalacion(*contexto);
    VelkaroApp* raiz = prepararAplicacion(*contexto, rutaIni);
    // The sample PIN is read again from the file by the console's offer, the one moment it is
    // used; the process keeps no copy of it.
    Instalacion::actual().pinMuestra.clear();
    PantallaAdmin::usarInstalacion(rutaIni);
    if (!raiz) {
        usarMensajeroImpresion(nullptr);
        usarMensajeroSelectorImagen(nullptr);
        Nube::usarCliente(nullptr);
        delete cliente;
        co_return;
    }
    // Damage that the store finds once it is open is told to whoever stands at the terminal:
    // the records are not to be trusted until an administrator looks at the file.
    QPointer<VelkaroApp> guardia(raiz);
    auto* danio = new engine::EventSubscription(
        cloudcore::watchStoreDamage(contexto->messenger(), [guardia](const QString& detalle) {
            qCritical("store damaged: %s", qPrintable(detalle));
            if (guardia)
                aviso(guardia,
                      txt(QStringLiteral("El archivo de datos de este equipo esta danado: avisa "
                                         "al administrador"),
                          QStringLiteral("This machine's data file is damaged: tell your "
                                         "administrator")),
                      true);
        }));
    // The screens below the root, and their live watches, are gone when this runs.
    QObject::connect(raiz, &QObject::destroyed, [cliente, danio] {
        delete danio;
        usarMensajeroImpresion(nullptr);
        usarMensajeroSelectorImagen(nullptr);
        Nube::usarCliente(nullptr);
        Ubicacion::usarMensajero(nullptr);
        delete cliente;
    });
}

}  // namespace

extern "C" Q_DECL_EXPORT int engine_module_main(engine::ModuleContext* contexto,
                                                const QStringList&) {
    if (!contexto) return 1;
    arrancar(contexto);
    return 0;
}
