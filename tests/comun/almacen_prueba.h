// Test fixtures shared by every test program: a real store in a fresh temporary folder reached
// through LocalClient (as the application reaches its client), a client whose store cannot be
// reached, synchronous raw store calls, and a wait for a task that survives its throwing.
#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "docstore/async.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "nube.h"

// Opens a store, points Nube at it under a company ("acme" unless named); undoes both when
// destroyed.
class AlmacenPrueba {
public:
    explicit AlmacenPrueba(const docstore::StoreOptions& opciones = {})
        : AlmacenPrueba(QStringLiteral("acme"), opciones) {}
    explicit AlmacenPrueba(const QString& empresa, const docstore::StoreOptions& opciones = {}) {
        store = docstore::Store::open(dir.filePath(QStringLiteral("prueba.store")), opciones);
        cliente = std::make_unique<docstore::LocalClient>(*store);
        Nube::usarCliente(cliente.get());
        empresaIdActual = empresa;
    }
    ~AlmacenPrueba() {
        Nube::usarCliente(nullptr);
        empresaIdActual.clear();
    }

    // A path under the company's document.
    QString empresa(const QString& resto) const {
        return QStringLiteral("empresas/") + empresaIdActual + QLatin1Char('/') + resto;
    }
    // Writes a document under the company's document and waits for the store.
    void escribir(const QString& ruta, const docstore::Map& datos);
    // Every document of a collection under the company's document.
    QList<docstore::DocumentSnapshot> leerColeccion(const QString& coleccion);

    QTemporaryDir dir;
    std::unique_ptr<docstore::Store> store;
    std::unique_ptr<docstore::LocalClient> cliente;
};

// Hands every operation to a real client; a test overrides the ones it changes. Reads in parts
// go through getQuery, as the Client's default does, so an overridden getQuery covers them.
class ClienteReenvio : public docstore::Client {
public:
    explicit ClienteReenvio(docstore::Client& real) : _real(real) {}
    void get(const QString& p, docstore::Callback<docstore::DocumentSnapshot> ok,
             docstore::ErrorCallback e) override {
        _real.get(p, ok, e);
    }
    void getQuery(const docstore::Query& q, docstore::Callback<docstore::QuerySnapshot> ok,
                  docstore::ErrorCallback e) override {
        _real.getQuery(q, ok, e);
    }
    void add(const QString& c, const docstore::Map& m, docstore::Callback<QString> ok,
             docstore::ErrorCallback e) override {
        _real.add(c, m, ok, e);
    }
    void set(const QString& p, const docstore::Map& m, bool merge, docstore::DoneCallback ok,
             docstore::ErrorCallback e) override {
        _real.set(p, m, merge, ok, e);
    }
    void update(const QString& p, const docstore::Map& m, docstore::DoneCallback ok,
                docstore::ErrorCallback e) override {
        _real.update(p, m, ok, e);
    }
    void remove(const QString& p, docstore::DoneCallback ok, docstore::ErrorCallback e) override {
        _real.remove(p, ok, e);
    }
    void commit(const QList<docstore::Write>& w, docstore::DoneCallback ok,
                docstore::ErrorCallback e) override {
        _real.commit(w, ok, e);
    }
    docstore::Subscription watchDocument(const QString& p,
                                         docstore::Callback<docstore::DocumentSnapshot> ok,
                                         docstore::ErrorCallback e) override {
        return _real.watchDocument(p, ok, e);
    }
    docstore::Subscription watchQuery(const docstore::Query& q,
                                      docstore::Callback<docstore::QuerySnapshot> ok,
                                      docstore::ErrorCallback e) override {
        return _real.watchQuery(q, ok, e);
    }

protected:
    docstore::Client& _real;
};

// Every operation fails later with Unavailable; watches deliver that error once.
class ClienteCaido : public docstore::Client {
public:
    int llamadas = 0;

    void get(const QString&, docstore::Callback<docstore::DocumentSnapshot>,
             docstore::ErrorCallback e) override {
        falla(e);
    }
    void getQuery(const docstore::Query&, docstore::Callback<docstore::QuerySnapshot>,
                  docstore::ErrorCallback e) override {
        falla(e);
    }
    void add(const QString&, const docstore::Map&, docstore::Callback<QString>,
             docstore::ErrorCallback e) override {
        falla(e);
    }
    void set(const QString&, const docstore::Map&, bool, docstore::DoneCallback,
             docstore::ErrorCallback e) override {
        falla(e);
    }
    void update(const QString&, const docstore::Map&, docstore::DoneCallback,
                docstore::ErrorCallback e) override {
        falla(e);
    }
    void remove(const QString&, docstore::DoneCallback, docstore::ErrorCallback e) override {
        falla(e);
    }
    void commit(const QList<docstore::Write>&, docstore::DoneCallback,
                docstore::ErrorCallback e) override {
        falla(e);
    }
    docstore::Subscription watchDocument(const QString&,
                                         docstore::Callback<docstore::DocumentSnapshot>,
                                         docstore::ErrorCallback e) override {
        return vigila(e);
    }
    docstore::Subscription watchQuery(const docstore::Query&,
                                      docstore::Callback<docstore::QuerySnapshot>,
                                      docstore::ErrorCallback e) override {
        return vigila(e);
    }

private:
    void falla(docstore::ErrorCallback e) {
        ++llamadas;
        QTimer::singleShot(0, [e] {
            e(docstore::Error(docstore::Error::Code::Unavailable, "store unreachable"));
        });
    }
    docstore::Subscription vigila(docstore::ErrorCallback e) {
        ++llamadas;
        auto vivo = std::make_shared<bool>(true);
        QTimer::singleShot(0, [e, vivo] {
            if (*vivo) e(docstore::Error(docstore::Error::Code::Unavailable, "store unreachable"));
        });
        return docstore::Subscription([vivo] { *vivo = false; });
    }
};

// Synchronous raw store calls for seeding and checking: each waits for the store's answer and
// throws its error.
template <typename T, typename Inicio>
T esperarLlamada(Inicio inicio) {
    std::optional<T> valor;
    std::optional<docstore::Error> error;
    inicio([&](T v) { valor.emplace(std::move(v)); }, [&](const docstore::Error& e) { error = e; });
    if (!QTest::qWaitFor([&] { return valor.has_value() || error.has_value(); }, 10000))
        throw docstore::Error(docstore::Error::Code::Unavailable, "the store did not answer");
    if (error) throw *error;
    return std::move(*valor);
}

inline void escribirDoc(const QString& path, const docstore::Map& m) {
    esperarLlamada<bool>([&](auto ok, auto fail) {
        Nube::cliente().set(
            path, m, false, [ok] { ok(true); }, fail);
    });
}

inline QString agregarDoc(const QString& coleccion, const docstore::Map& m) {
    return esperarLlamada<QString>(
        [&](auto ok, auto fail) { Nube::cliente().add(coleccion, m, ok, fail); });
}

inline docstore::DocumentSnapshot leerDoc(const QString& path) {
    return esperarLlamada<docstore::DocumentSnapshot>(
        [&](auto ok, auto fail) { Nube::cliente().get(path, ok, fail); });
}

inline docstore::QuerySnapshot leerColeccion(const QString& coleccion) {
    return esperarLlamada<docstore::QuerySnapshot>([&](auto ok, auto fail) {
        Nube::cliente().getQuery(docstore::Query{coleccion, {}, 0}, ok, fail);
    });
}

// Runs the event loop until the one-shot operation completes; rethrows its failure.
namespace detalle {
template <typename T>
struct Espera {
    QEventLoop bucle;
    bool listo = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> valor;
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<> correr(QCoro::Task<T> tarea, Espera<T>* espera) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await tarea;
            espera->valor.emplace(true);
        } else {
            espera->valor.emplace(co_await tarea);
        }
    } catch (...) {
        espera->error = std::current_exception();
    }
    espera->listo = true;
    espera->bucle.quit();
}
}  // namespace detalle

template <typename T>
T esperar(QCoro::Task<T> tarea) {
    detalle::Espera<T> espera;
    detalle::correr<T>(std::move(tarea), &espera);
    if (!espera.listo) espera.bucle.exec();
    if (espera.error) std::rethrow_exception(espera.error);
    if constexpr (!std::is_void_v<T>) return std::move(*espera.valor);
}

inline void AlmacenPrueba::escribir(const QString& ruta, const docstore::Map& datos) {
    escribirDoc(empresa(ruta), datos);
}

inline QList<docstore::DocumentSnapshot> AlmacenPrueba::leerColeccion(const QString& coleccion) {
    return ::leerColeccion(empresa(coleccion)).docs;
}
