/*
 * Sends a PDF to the printing channel and lets a coroutine await the answer. imprimirPdf builds
 * the arguments and awaits an EsperaImpresion, which makes the call, stores the answer and resumes
 * the coroutine with a bool or an ErrorImpresion. The overload without a messenger uses the one
 * set beforehand through usarMensajeroImpresion.
 */
#include "impresion.h"

#include <coroutine>
#include <memory>
#include <optional>

#include "engine/channels.h"
#include "plugins/names.h"

namespace {

const QString kMetodo = QStringLiteral("printPdf");

engine::BinaryMessenger* g_mensajero = nullptr;

class EsperaImpresion {
public:
    EsperaImpresion(engine::BinaryMessenger& mensajero, engine::Encodable argumentos)
        : _mensajero(mensajero), _argumentos(std::move(argumentos)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // The callbacks hold their own share of the state, so it outlives the awaiter if need be.
        // Each stores its outcome before resuming, because await_resume reads it straight away.
        auto estado = _estado;
        engine::MethodChannel(_mensajero, plugins::kPrintingChannel)
            .invokeMethod(
                kMetodo, _argumentos,
                [estado, h](const engine::Encodable& r) {
                    estado->impreso = r.toBool();
                    h.resume();
                },
                [estado, h](const engine::MethodError& e) {
                    estado->error.emplace(e);
                    h.resume();
                });
    }
    // False means the call was answered without an error but not with true; a failed call throws
    // instead.
    bool await_resume() {
        if (_estado->error) throw ErrorImpresion(_estado->error->code, _estado->error->message);
        return _estado->impreso;
    }

private:
    struct Estado {
        bool impreso = false;
        std::optional<engine::MethodError> error;
    };
    engine::BinaryMessenger& _mensajero;
    engine::Encodable _argumentos;
    std::shared_ptr<Estado> _estado = std::make_shared<Estado>();
};

}  // namespace

ErrorImpresion::ErrorImpresion(QString codigo, const QString& mensaje)
    : std::runtime_error(QStringLiteral("%1: %2").arg(codigo, mensaje).toStdString()),
      _codigo(std::move(codigo)) {}

void usarMensajeroImpresion(engine::BinaryMessenger* mensajero) {
    g_mensajero = mensajero;
}

// Without a messenger the exception is kept in the task and reaches the caller at its co_await.
QCoro::Task<bool> imprimirPdf(QByteArray pdf, QString trabajo) {
    if (!g_mensajero)
        throw ErrorImpresion(QStringLiteral("no-handler"),
                             QStringLiteral("printing is not set up"));
    co_return co_await imprimirPdf(*g_mensajero, std::move(pdf), std::move(trabajo));
}

// The awaiter keeps only a reference to mensajero, which must therefore outlive the call.
QCoro::Task<bool> imprimirPdf(engine::BinaryMessenger& mensajero, QByteArray pdf, QString trabajo) {
    const engine::Encodable argumentos =
        engine::makeMap({{QStringLiteral("name"), trabajo}, {QStringLiteral("pdf"), pdf}});
    // A named awaiter: GCC 12 mishandles an awaiter temporary that owns state inside co_await.
    EsperaImpresion espera(mensajero, argumentos);
    co_return co_await espera;
}
