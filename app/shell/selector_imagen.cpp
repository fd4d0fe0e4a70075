/*
 * Turns the image picker's method channel into an awaitable call. elegirImagen packs the limits
 * into a map, and EsperaImagen sends it, suspends the coroutine and resumes it from whichever
 * callback answers. The overload with a widget uses the messenger registered beforehand; the other
 * takes one directly.
 */
#include "selector_imagen.h"

#include <coroutine>
#include <memory>

#include "engine/channels.h"
#include "plugins/names.h"

namespace {

const QString kMetodo = QStringLiteral("pickImage");

// Not owned: whoever registers the messenger must keep it alive while picks can run, or register
// null first.
engine::BinaryMessenger* g_mensajero = nullptr;

class EsperaImagen {
public:
    EsperaImagen(engine::BinaryMessenger& mensajero, engine::Encodable argumentos)
        : _mensajero(mensajero), _argumentos(std::move(argumentos)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto estado = _estado;
        engine::MethodChannel(_mensajero, plugins::kFileDialogChannel)
            .invokeMethod(
                kMetodo, _argumentos,
                [estado, h](const engine::Encodable& r) {
                    // Bytes are the image and null means that nothing was chosen, which leaves
                    // both fields empty. Any other kind becomes an error, so a wrong answer is not
                    // mistaken for a cancelled pick.
                    if (r.kind() == engine::Encodable::Kind::Bytes)
                        estado->bytes = r.toBytes();
                    else if (!r.isNull())
                        estado->error.emplace(engine::MethodError{
                            QStringLiteral("decode-error"),
                            QStringLiteral("the image picker answered neither bytes nor none"),
                            {}});
                    h.resume();
                },
                [estado, h](const engine::MethodError& e) {
                    estado->error.emplace(e);
                    h.resume();
                });
    }
    // Runs in the resumed coroutine, so a picker error surfaces as an exception at the caller's
    // co_await.
    std::optional<QByteArray> await_resume() {
        if (_estado->error)
            throw ErrorSelectorImagen(_estado->error->code, _estado->error->message);
        return std::move(_estado->bytes);
    }

private:
    struct Estado {
        std::optional<QByteArray> bytes;
        std::optional<engine::MethodError> error;
    };
    engine::BinaryMessenger& _mensajero;
    engine::Encodable _argumentos;
    // Shared with both callbacks, which fill it before resuming.
    std::shared_ptr<Estado> _estado = std::make_shared<Estado>();
};

}  // namespace

// The base is initialised before the member, so the text is built before `codigo` is moved away.
// Example: "no-handler: the image picker is not set up".
ErrorSelectorImagen::ErrorSelectorImagen(QString codigo, const QString& mensaje)
    : std::runtime_error(QStringLiteral("%1: %2").arg(codigo, mensaje).toStdString()),
      _codigo(std::move(codigo)) {}

void usarMensajeroSelectorImagen(engine::BinaryMessenger* mensajero) {
    g_mensajero = mensajero;
}

QCoro::Task<std::optional<QByteArray>> elegirImagen(QWidget*, int anchoMaximo, int calidad) {
    if (!g_mensajero)
        throw ErrorSelectorImagen(QStringLiteral("no-handler"),
                                  QStringLiteral("the image picker is not set up"));
    QCoro::Task<std::optional<QByteArray>> pedido =
        elegirImagen(*g_mensajero, anchoMaximo, calidad);
    co_return co_await pedido;
}

QCoro::Task<std::optional<QByteArray>> elegirImagen(engine::BinaryMessenger& mensajero,
                                                    int anchoMaximo, int calidad) {
    const engine::Encodable argumentos = engine::makeMap(
        {{QStringLiteral("maxWidth"), anchoMaximo}, {QStringLiteral("quality"), calidad}});
    // A named awaiter: GCC 12 mishandles an awaiter temporary that owns state inside co_await.
    EsperaImagen espera(mensajero, argumentos);
    co_return co_await espera;
}
