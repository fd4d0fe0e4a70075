#include "nube.h"

#include <algorithm>

#include "docstore/async.h"
#include "estado.h"
#include "lectura.h"

using docstore::Error;
using docstore::Map;
using docstore::Op;
using docstore::Query;
using docstore::QuerySnapshot;
using docstore::Value;

namespace {

docstore::Client* gCliente = nullptr;

// A punch without time sorts as 2000-01-01 00:00 local, before every real punch.
void ordenarRegistros(QList<Registro>& lista) {
    const qint64 sinHora = QDate(2000, 1, 1).startOfDay().toMSecsSinceEpoch();
    QList<std::pair<qint64, qsizetype>> claves;
    claves.reserve(lista.size());
    for (qsizetype i = 0; i < lista.size(); ++i)
        claves.append({lista[i].fechaHora ? lista[i].fechaHora->toMSecsSinceEpoch() : sinHora, i});
    std::stable_sort(claves.begin(), claves.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Registro> ordenada;
    ordenada.reserve(lista.size());
    for (const auto& c : claves) ordenada.append(std::move(lista[c.second]));
    lista = std::move(ordenada);
}

QList<Registro> leerRegistros(const QuerySnapshot& snap) {
    QList<Registro> lista;
    lista.reserve(snap.docs.size());
    for (const docstore::DocumentSnapshot& d : snap.docs) lista.append(Registro::fromDoc(d));
    ordenarRegistros(lista);
    return lista;
}

QList<Empleado> leerEmpleados(const QuerySnapshot& snap) {
    QList<Empleado> lista;
    lista.reserve(snap.docs.size());
    for (const docstore::DocumentSnapshot& d : snap.docs) lista.append(Empleado::fromMap(d.data));
    std::stable_sort(lista.begin(), lista.end(),
                     [](const Empleado& a, const Empleado& b) { return a.nombre < b.nombre; });
    return lista;
}

QList<Permiso> leerPermisos(const QuerySnapshot& snap) {
    QList<Permiso> lista;
    lista.reserve(snap.docs.size());
    for (const docstore::DocumentSnapshot& d : snap.docs) lista.append(Permiso::fromDoc(d));
    return lista;
}

QString docPath(const QString& coleccion, const QString& id) {
    return Nube::col(coleccion) + QLatin1Char('/') + id;
}

// A live watch whose every delivery is converted by `leer`; a delivery that does not read
// becomes an error event of its own.
template <typename T, typename S, typename Leer>
docstore::Subscription vigilar(std::function<docstore::Subscription(docstore::Callback<S>, docstore::ErrorCallback)> abrir,
                               Leer leer, Nube::AlValor<T> alValor, Nube::AlError alError) {
    return abrir(
        [leer, alValor, alError](S snap) {
            std::optional<T> valor;
            try {
                valor.emplace(leer(snap));
            } catch (const Error& e) {
                if (alError) alError(e);
                return;
            }
            if (alValor) alValor(std::move(*valor));
        },
        [alError](const Error& e) {
            if (alError) alError(e);
        });
}

docstore::Subscription vigilarConsulta(const Query& q, auto leer, auto alValor, auto alError) {
    using T = decltype(leer(std::declval<QuerySnapshot>()));
    return vigilar<T, QuerySnapshot>(
        [q](docstore::Callback<QuerySnapshot> ok, docstore::ErrorCallback fail) {
            return Nube::cliente().watchQuery(q, std::move(ok), std::move(fail));
        },
        leer, std::move(alValor), std::move(alError));
}

docstore::Subscription vigilarDoc(const QString& path, auto leer, auto alValor, auto alError) {
    using T = decltype(leer(std::declval<docstore::DocumentSnapshot>()));
    return vigilar<T, docstore::DocumentSnapshot>(
        [path](docstore::Callback<docstore::DocumentSnapshot> ok, docstore::ErrorCallback fail) {
            return Nube::cliente().watchDocument(path, std::move(ok), std::move(fail));
        },
        leer, std::move(alValor), std::move(alError));
}


// Store calls wait through a named awaiter: GCC 12 destroys the captures of a lambda that is
// a temporary inside a co_await expression twice.
QCoro::Task<void> escribir(QString path, Map data) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<bool> espera(
        [&c, path, data](docstore::Callback<bool> ok, docstore::ErrorCallback fail) {
            c.set(path, data, false, [ok] { ok(true); }, std::move(fail));
        });
    co_await espera;
}

QCoro::Task<docstore::DocumentSnapshot> leer(QString path) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<docstore::DocumentSnapshot> espera(
        [&c, path](docstore::Callback<docstore::DocumentSnapshot> ok, docstore::ErrorCallback fail) {
            c.get(path, std::move(ok), std::move(fail));
        });
    co_return co_await espera;
}

QCoro::Task<QuerySnapshot> consultar(Query q) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<QuerySnapshot> espera(
        [&c, q](docstore::Callback<QuerySnapshot> ok, docstore::ErrorCallback fail) {
            c.getQuery(q, std::move(ok), std::move(fail));
        });
    co_return co_await espera;
}

QCoro::Task<void> borrar(QString path) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<bool> espera(
        [&c, path](docstore::Callback<bool> ok, docstore::ErrorCallback fail) {
            c.remove(path, [ok] { ok(true); }, std::move(fail));
        });
    co_await espera;
}

QCoro::Task<void> agregar(QString coleccion, Map data) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<QString> espera(
        [&c, coleccion, data](docstore::Callback<QString> ok, docstore::ErrorCallback fail) {
            c.add(coleccion, data, std::move(ok), std::move(fail));
        });
    co_await espera;
}

}  // namespace

void Nube::usarCliente(docstore::Client* cliente) { gCliente = cliente; }

docstore::Client& Nube::cliente() {
    if (!gCliente) throw Error(Error::Code::Unavailable, QStringLiteral("no store client in use"));
    return *gCliente;
}

QString Nube::col(const QString& nombre) {
    return QStringLiteral("empresas/") + empresaIdActual + QLatin1Char('/') + nombre;
}

QString Nube::configDoc(const QString& id) { return docPath(QStringLiteral("config"), id); }

// ---- Employees -------------------------------------------------------------------------------

docstore::Subscription Nube::empleados(AlValor<QList<Empleado>> alValor, AlError alError) {
    return vigilarConsulta(Query{col(QStringLiteral("empleados")), {}, 0}, leerEmpleados,
                           std::move(alValor), std::move(alError));
}

QCoro::Task<std::optional<Empleado>> Nube::buscarEmpleado(QString numero) {
    const docstore::DocumentSnapshot d =
        co_await leer(docPath(QStringLiteral("empleados"), idSeguro(numero)));
    if (!d.exists) co_return std::nullopt;
    co_return Empleado::fromMap(d.data);
}

QCoro::Task<void> Nube::guardarEmpleado(Empleado e) {
    co_await escribir(docPath(QStringLiteral("empleados"), idSeguro(e.numero)), e.toMap());
}

QCoro::Task<void> Nube::borrarEmpleado(QString numero) {
    co_await borrar(docPath(QStringLiteral("empleados"), idSeguro(numero)));
}

// ---- Punches ---------------------------------------------------------------------------------

QCoro::Task<QList<Registro>> Nube::registrosDe(QString numero, QString fecha) {
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}
                        .where(QStringLiteral("numero"), Op::Equal, numero)
                        .where(QStringLiteral("fecha"), Op::Equal, fecha);
    co_return leerRegistros(co_await consultar(q));
}

QCoro::Task<QList<Registro>> Nube::registrosRango(QDateTime desde, QDateTime hasta) {
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}
                        .where(QStringLiteral("fecha"), Op::GreaterOrEqual, fechaStr(desde))
                        .where(QStringLiteral("fecha"), Op::LessOrEqual, fechaStr(hasta));
    co_return leerRegistros(co_await consultar(q));
}

docstore::Subscription Nube::registrosDelDia(QString fecha, AlValor<QList<Registro>> alValor,
                                             AlError alError) {
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}.where(QStringLiteral("fecha"),
                                                                         Op::Equal, fecha);
    return vigilarConsulta(q, leerRegistros, std::move(alValor), std::move(alError));
}

// ---- Leave records ---------------------------------------------------------------------------

docstore::Subscription Nube::permisosDe(QString numero, AlValor<QList<Permiso>> alValor, AlError alError) {
    const Query q = Query{col(QStringLiteral("permisos")), {}, 0}.where(QStringLiteral("numero"),
                                                                        Op::Equal, numero);
    auto leer = [](const QuerySnapshot& s) {
        QList<Permiso> lista = leerPermisos(s);
        std::stable_sort(lista.begin(), lista.end(),
                         [](const Permiso& a, const Permiso& b) { return a.desde > b.desde; });
        return lista;
    };
    return vigilarConsulta(q, leer, std::move(alValor), std::move(alError));
}

QCoro::Task<QList<Permiso>> Nube::permisosRango(QDateTime desde, QDateTime hasta) {
    const QString fin = fechaStr(hasta);
    const Query q = Query{col(QStringLiteral("permisos")), {}, 0}.where(
        QStringLiteral("hasta"), Op::GreaterOrEqual, fechaStr(desde));
    QList<Permiso> lista = leerPermisos(co_await consultar(q));
    lista.removeIf([&fin](const Permiso& p) { return p.desde > fin; });
    co_return lista;
}

QCoro::Task<void> Nube::guardarPermiso(Permiso p) {
    co_await agregar(col(QStringLiteral("permisos")), p.toMap());
}

QCoro::Task<void> Nube::borrarPermiso(QString id) {
    co_await borrar(docPath(QStringLiteral("permisos"), id));
}

// ---- Special days ----------------------------------------------------------------------------

docstore::Subscription Nube::especiales(AlValor<QList<DiaEspecial>> alValor, AlError alError) {
    auto leer = [](const QuerySnapshot& s) {
        QList<DiaEspecial> lista;
        lista.reserve(s.docs.size());
        for (const docstore::DocumentSnapshot& d : s.docs) lista.append(DiaEspecial::fromMap(d.data));
        std::stable_sort(lista.begin(), lista.end(),
                         [](const DiaEspecial& a, const DiaEspecial& b) { return a.fecha < b.fecha; });
        return lista;
    };
    return vigilarConsulta(Query{col(QStringLiteral("especiales")), {}, 0}, leer, std::move(alValor),
                           std::move(alError));
}

QCoro::Task<QMap<QString, DiaEspecial>> Nube::especialesMapa(QDateTime desde, QDateTime hasta) {
    const Query q = Query{col(QStringLiteral("especiales")), {}, 0}
                        .where(QStringLiteral("fecha"), Op::GreaterOrEqual, fechaStr(desde))
                        .where(QStringLiteral("fecha"), Op::LessOrEqual, fechaStr(hasta));
    const QuerySnapshot s = co_await consultar(q);
    QMap<QString, DiaEspecial> mapa;
    for (const docstore::DocumentSnapshot& d : s.docs) mapa.insert(d.id, DiaEspecial::fromMap(d.data));
    co_return mapa;
}

QCoro::Task<void> Nube::guardarEspecial(DiaEspecial d) {
    co_await escribir(docPath(QStringLiteral("especiales"), d.fecha), d.toMap());
}

QCoro::Task<void> Nube::borrarEspecial(QString fecha) {
    co_await borrar(docPath(QStringLiteral("especiales"), fecha));
}

// ---- Settings --------------------------------------------------------------------------------

docstore::Subscription Nube::config(AlValor<ConfigVelk> alValor, AlError alError) {
    auto leer = [](const docstore::DocumentSnapshot& d) {
        return ConfigVelk::fromMap(d.exists ? d.data : Map());
    };
    return vigilarDoc(configDoc(QStringLiteral("general")), leer, std::move(alValor), std::move(alError));
}

QCoro::Task<void> Nube::guardarConfig(ConfigVelk c) {
    co_await escribir(configDoc(QStringLiteral("general")), c.toMap());
}

docstore::Subscription Nube::configSaldos(AlValor<ConfigSaldos> alValor, AlError alError) {
    auto leer = [](const docstore::DocumentSnapshot& d) {
        return ConfigSaldos::fromMap(d.exists ? d.data : Map());
    };
    return vigilarDoc(configDoc(QStringLiteral("saldos")), leer, std::move(alValor), std::move(alError));
}

QCoro::Task<void> Nube::guardarConfigSaldos(ConfigSaldos c) {
    co_await escribir(configDoc(QStringLiteral("saldos")), c.toMap());
}

// ---- Photos ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> Nube::leerFoto(QString id) {
    if (id.isEmpty()) co_return std::nullopt;
    const docstore::DocumentSnapshot d = co_await leer(docPath(QStringLiteral("fotos"), id));
    if (!d.exists) co_return std::nullopt;
    co_return lectura::texto(d.data, QStringLiteral("datos"));
}

QCoro::Task<void> Nube::guardarFoto(QString id, QString datos) {
    Map m;
    m.insert(QStringLiteral("datos"), datos);
    m.insert(QStringLiteral("creadaEn"), Value::serverTimestamp());
    co_await escribir(docPath(QStringLiteral("fotos"), id), m);
}

QCoro::Task<void> Nube::borrarFoto() {
    co_await borrar(docPath(QStringLiteral("fotos"), QStringLiteral("logo_empresa")));
}

// ---- Logs ------------------------------------------------------------------------------------

QCoro::Task<void> Nube::registrarAcceso(QString quien, QString detalle) {
    try {
        Map m;
        m.insert(QStringLiteral("quien"), quien);
        m.insert(QStringLiteral("detalle"), detalle);
        m.insert(QStringLiteral("fechaHora"), Value::serverTimestamp());
        co_await agregar(col(QStringLiteral("accesos")), m);
    } catch (...) {
        // The access log never gets in the way of a sign-in.
    }
}

QCoro::Task<void> Nube::registrarCambio(Cambio c) {
    Map m;
    m.insert(QStringLiteral("registroId"), c.registroId);
    m.insert(QStringLiteral("empleado"), c.empleado);
    m.insert(QStringLiteral("campo"), c.campo);
    m.insert(QStringLiteral("antes"), c.antes);
    m.insert(QStringLiteral("despues"), c.despues);
    m.insert(QStringLiteral("motivo"), c.motivo);
    m.insert(QStringLiteral("hechoPor"), c.hechoPor);
    m.insert(QStringLiteral("fechaHora"), Value::serverTimestamp());
    co_await agregar(col(QStringLiteral("cambios")), m);
}
