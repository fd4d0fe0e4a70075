// Waiting in the screens: one result awaited by one coroutine, time limits, and slow work run
// off the GUI thread.
//
// Rules for every coroutine of the screens (GCC 12 with QCoro 0.8 compiles the others, and
// some of them then misbehave at run time):
//  1. Parameters are taken by value: a reference or a view may dangle after the first
//     suspension.
//  2. Every co_await waits on a named object: build the task, awaiter or future in a statement
//     of its own, from named locals, then `co_await` that name. GCC 12 destroys twice the
//     temporaries of a co_await expression (awaiters, the by-value arguments of a coroutine
//     called inside it, a lambda passed there); the name keeps all of them out of it.
//  3. No lambda that is itself a coroutine captures anything; write a member or free
//     coroutine and pass what it needs as parameters.
//  4. Before the first co_await, keep `QPointer self(this)`. After every co_await, check
//     `sigueMostrada(self)` before anything else, then reach members only through `self`.
//  5. What runs on another thread (enSegundoPlano) gets copies of plain values, never `this`,
//     a widget or a store client.
#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace espera {

namespace detalle {
// Resumes on a later turn of the event loop, never inside the call that completes.
inline void reanudar(std::coroutine_handle<> h) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [h] { h.resume(); }, Qt::QueuedConnection);
    else
        h.resume();
}
}  // namespace detalle

// A value that one side completes once and one coroutine awaits. Copies share the same
// result. The first completion wins; later ones are ignored. The awaiting coroutine resumes on
// a later turn of the event loop.
template <typename T>
class Resultado {
public:
    void completar(T valor) {
        if (_estado->listo) return;
        _estado->valor.emplace(std::move(valor));
        _terminar();
    }
    void fallar(std::exception_ptr error) {
        if (_estado->listo) return;
        _estado->error = std::move(error);
        _terminar();
    }
    bool listo() const { return _estado->listo; }

    bool await_ready() const noexcept { return _estado->listo; }
    void await_suspend(std::coroutine_handle<> h) { _estado->esperando = h; }
    T await_resume() {
        if (_estado->error) std::rethrow_exception(_estado->error);
        return std::move(*_estado->valor);
    }

private:
    struct Estado {
        bool listo = false;
        std::optional<T> valor;
        std::exception_ptr error;
        std::coroutine_handle<> esperando;
    };
    void _terminar() {
        _estado->listo = true;
        if (auto h = std::exchange(_estado->esperando, {})) detalle::reanudar(h);
    }
    std::shared_ptr<Estado> _estado = std::make_shared<Estado>();
};

// ---------------------------------------------------------------------------------------------
// Time limits

// The limits the screens wait with.
namespace limites {
using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds posicion = 20s;
inline constexpr std::chrono::milliseconds camara = 30s;
inline constexpr std::chrono::milliseconds guardarFoto = 20s;
}  // namespace limites

// Every limit is multiplied by this factor (1 in the application). Tests set a small one, so
// that a limit of 20 s passes in 20 ms.
void fijarEscalaLimites(double factor);
double escalaLimites();
std::chrono::milliseconds escalado(std::chrono::milliseconds limite);

namespace detalle {
template <typename T>
using EnPlazo = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

template <typename T>
QCoro::Task<> vigilarTarea(QCoro::Task<T> tarea, Resultado<EnPlazo<T>> resultado) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await tarea;
            resultado.completar(true);
        } else {
            resultado.completar(EnPlazo<T>(co_await tarea));
        }
    } catch (...) {
        resultado.fallar(std::current_exception());
    }
}
}  // namespace detalle

// Awaits `tarea` for at most `limite` (scaled by escalaLimites()). Gives the task's value
// (true for a task without value) when it ends in time, nothing (false) when the limit passes
// first; a task that fails in time throws its error. The task goes on running after the limit
// has passed, and what it gives then is dropped.
template <typename T>
QCoro::Task<detalle::EnPlazo<T>> conLimite(QCoro::Task<T> tarea, std::chrono::milliseconds limite) {
    Resultado<detalle::EnPlazo<T>> resultado;
    detalle::vigilarTarea<T>(std::move(tarea), resultado);
    if (!resultado.listo()) {
        auto* reloj = new QTimer;
        reloj->setSingleShot(true);
        QObject::connect(reloj, &QTimer::timeout, reloj, [resultado, reloj]() mutable {
            resultado.completar(detalle::EnPlazo<T>{});
            reloj->deleteLater();
        });
        reloj->start(escalado(limite));
        const QPointer<QTimer> vigia(reloj);
        auto valor = co_await resultado;
        if (vigia) vigia->deleteLater();
        co_return valor;
    }
    co_return co_await resultado;
}

// ---------------------------------------------------------------------------------------------
// Work off the GUI thread

// Runs `trabajo` on the global thread pool and awaits its value; an exception it throws is
// thrown from the co_await. `trabajo` must hold only plain copied values (rule 5).
template <typename F>
auto enSegundoPlano(F trabajo) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto error = std::make_shared<std::exception_ptr>();
    auto envuelto = [trabajo = std::move(trabajo),
                     error]() mutable -> std::conditional_t<std::is_void_v<R>, bool, R> {
        try {
            if constexpr (std::is_void_v<R>) {
                trabajo();
                return true;
            } else {
                return trabajo();
            }
        } catch (...) {
            *error = std::current_exception();
            if constexpr (std::is_void_v<R>)
                return false;
            else
                return R{};
        }
    };
    QFuture<std::conditional_t<std::is_void_v<R>, bool, R>> futuro =
        QtConcurrent::run(std::move(envuelto));
    if constexpr (std::is_void_v<R>) {
        co_await futuro;
        if (*error) std::rethrow_exception(*error);
    } else {
        auto valor = co_await futuro;
        if (*error) std::rethrow_exception(*error);
        co_return valor;
    }
}

}  // namespace espera
