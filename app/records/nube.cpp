/*
 * Reads, watches and writes the records of the current company in the document store. One-time
 * operations are coroutines that wrap the client's callbacks in awaiters, so a failure surfaces as
 * an exception where the task is awaited; watches hand their values and errors to callbacks
 * instead. Both convert documents through the same readers, which also fix the order of the lists.
 * usarCliente must supply the client first: without one, operations fail with Unavailable and
 * watches deliver that error as an event. Paths are built from the company id at the moment of
 * each call.
 */
#include "nube.h"

#include <QtConcurrent/qtconcurrenttask.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>

#include "ayudas.h"
#include "docstore/async.h"
#include "estado.h"
#include "lectura.h"
#include "orden_registros.h"

using docstore::Error;
using docstore::Map;
using docstore::Op;
using docstore::Query;
using docstore::QuerySnapshot;
using docstore::Value;

namespace {

// Borrowed, not owned: nothing here deletes it, so whoever sets it must keep it alive while
// operations and watches use it.
docstore::Client* gCliente = nullptr;

Error faltaCliente() {
    return Error(Error::Code::Unavailable, QStringLiteral("no store client in use"));
}

// A watch that cannot open for want of a client: the error is its one event, delivered from
// the event loop like every other (never inside the call), unless the subscription is given up
// first.
docstore::Subscription vigilanciaSinCliente(Nube::AlError alError) {
    // The timer and the subscription share this flag, so giving the subscription up before the
    // event loop runs leaves the timer with nothing to report, and neither depends on the other's
    // lifetime.
    auto vivo = std::make_shared<bool>(true);
    QTimer::singleShot(0, QCoreApplication::instance(), [vivo, alError] {
        if (*vivo && alError) alError(faltaCliente());
    });
    return docstore::Subscription([vivo] { *vivo = false; });
}

// The sort key of a punch: its instant, to the microsecond; a punch without time sorts as at
// 2000-01-01 00:00 local, before every real punch.
qint64 claveDeHora(const Registro& r) {
    static const qint64 sinHora = Instante::de(QDate(2000, 1, 1).startOfDay()).us;
    return r.momento ? r.momento->us : sinHora;
}

// The records of `docs` in time order; punches of the same time keep the read order.
Lote leerLote(const QList<docstore::DocumentSnapshot>& docs) {
    QList<Registro> leidos;
    // Sorting pairs of key and index moves 16 bytes or so per step instead of whole records. The
    // key is worked out once per record and later handed on in the lot.
    QList<std::pair<qint64, qsizetype>> orden;
    leidos.reserve(docs.size());
    orden.reserve(docs.size());
    for (const docstore::DocumentSnapshot& d : docs) {
        leidos.append(Registro::fromDoc(d));
        orden.append({claveDeHora(leidos.last()), leidos.size() - 1});
    }
    std::stable_sort(orden.begin(), orden.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Lote lote;
    lote.registros.reserve(leidos.size());
    lote.claves.reserve(leidos.size());
    for (const auto& [clave, i] : orden) {
        // Each index occurs once in `orden`, so every record is moved out exactly once.
        lote.registros.append(std::move(leidos[i]));
        lote.claves.append(clave);
    }
    return lote;
}

// One employee's punches among `docs`, those whose workday date is a text between `inicio` and
// `fin` (byte for byte, as the range query compares them), each with what places it where
// registrosRango would: its time, then its date and id as bytes. Of the records that do not
// read, the one reported is the first in date and id order, as a read in that order meets it.
struct DeEmpleado {
    qint64 clave;
    QByteArray fecha, id;
    Registro registro;
};
// A record that does not read is kept here as an exception rather than thrown at once, because a
// later document may hold the failure that comes first in date and id order.
struct LecturaDeEmpleado {
    QList<DeEmpleado> dentro;
    std::exception_ptr fallo;
    QByteArray falloFecha, falloId;
};

LecturaDeEmpleado leerDeEmpleado(const QList<docstore::DocumentSnapshot>& docs,
                                 const QByteArray& inicio, const QByteArray& fin) {
    static const QString campo = QStringLiteral("fecha");
    LecturaDeEmpleado lectura;
    lectura.dentro.reserve(docs.size());
    for (const docstore::DocumentSnapshot& d : docs) {
        const Value* f = d.data.find(campo);
        // A document whose date is missing or no text is passed over without being read, so it
        // cannot cause a failure either.
        if (!f || f->type() != Value::Type::String) continue;
        QByteArray fecha = f->toString().toUtf8();
        // Both ends belong to the range. The comparison is on UTF-8 bytes, since QString compares
        // UTF-16 units and the two orders can differ outside the basic plane.
        if (fecha < inicio || fecha > fin) continue;
        QByteArray id = d.id.toUtf8();
        try {
            Registro r = Registro::fromDoc(d);
            const qint64 clave = claveDeHora(r);
            // The date and id are moved away only after the record has been read and its key
            // taken, so the handler below still has them when fromDoc throws.
            lectura.dentro.append(DeEmpleado{clave, std::move(fecha), std::move(id), std::move(r)});
        } catch (...) {
            // Keeps the smallest pair of date and id among the failures: the first one is taken as
            // it comes, a later one only when it sorts before it.
            if (!lectura.fallo ||
                std::pair(fecha, id) < std::pair(lectura.falloFecha, lectura.falloId)) {
                lectura.fallo = std::current_exception();
                lectura.falloFecha = std::move(fecha);
                lectura.falloId = std::move(id);
            }
        }
    }
    return lectura;
}

// A single lot goes through the same last step as the many lots of registrosRango, so both give
// their records by the same rule.
QList<Registro> leerRegistros(const QuerySnapshot& snap) {
    QList<Lote> lotes{leerLote(snap.docs)};
    return ordenarLotes(lotes);
}

QList<Empleado> leerEmpleados(const QuerySnapshot& snap) {
    QList<Empleado> lista;
    lista.reserve(snap.docs.size());
    for (const docstore::DocumentSnapshot& d : snap.docs) lista.append(Empleado::fromMap(d.data));
    // Names compare by code unit, not by the rules of a language, so capitals sort before small
    // letters and accented initials after "z". Employees of the same name keep the read order.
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

// The id goes into the path as it stands. Callers that start from typed text, such as an employee
// number or a user name, pass it through idSeguro first.
QString docPath(const QString& coleccion, const QString& id) {
    return Nube::col(coleccion) + QLatin1Char('/') + id;
}

// A live watch whose every delivery is converted by `leer`; a delivery that does not read
// becomes an error event of its own.
template <typename T, typename S, typename Leer>
docstore::Subscription vigilar(
    std::function<docstore::Subscription(docstore::Callback<S>, docstore::ErrorCallback)> abrir,
    Leer leer, Nube::AlValor<T> alValor, Nube::AlError alError) {
    if (!gCliente) return vigilanciaSinCliente(std::move(alError));
    return abrir(
        [leer, alValor, alError](S snap) {
            // The optional lets the conversion run inside the try while the delivery stays outside
            // it, so an exception thrown by the receiver is not mistaken for a document that does
            // not read.
            std::optional<T> valor;
            try {
                valor.emplace(leer(snap));
            } catch (const Error& e) {
                if (alError) alError(e);
                // Just this delivery is dropped: nothing here closes the watch, so a later
                // delivery that reads well still reaches `alValor`. Exceptions other than
                // docstore::Error are not turned into events.
                return;
            }
            if (alValor) alValor(std::move(*valor));
        },
        [alError](const Error& e) {
            if (alError) alError(e);
        });
}

// The type delivered is whatever `leer` returns, so a caller picks the value type by its reader
// alone. The query is captured by value because the opening lambda may outlive the caller's
// variable.
docstore::Subscription vigilarConsulta(const Query& q, auto leer, auto alValor, auto alError) {
    using T = decltype(leer(std::declval<QuerySnapshot>()));
    return vigilar<T, QuerySnapshot>(
        [q](docstore::Callback<QuerySnapshot> ok, docstore::ErrorCallback fail) {
            return Nube::cliente().watchQuery(q, std::move(ok), std::move(fail));
        },
        leer, std::move(alValor), std::move(alError));
}

// The counterpart of vigilarConsulta for one document. Its readers get a snapshot even when the
// document does not exist and must test `exists` themselves.
docstore::Subscription vigilarDoc(const QString& path, auto leer, auto alValor, auto alError) {
    using T = decltype(leer(std::declval<docstore::DocumentSnapshot>()));
    return vigilar<T, docstore::DocumentSnapshot>(
        [path](docstore::Callback<docstore::DocumentSnapshot> ok, docstore::ErrorCallback fail) {
            return Nube::cliente().watchDocument(path, std::move(ok), std::move(fail));
        },
        leer, std::move(alValor), std::move(alError));
}

// GCC 12 destroys twice the non-trivially-destructible temporaries of a co_await expression
// (awaiters, the by-value arguments of a coroutine called inside it). Every co_await here
// therefore waits on a named object: the awaiters below, and in the operations the task built
// in a statement of its own.
// A set of the whole document, or with `fusion` of the given keys alone.
QCoro::Task<void> escribir(QString path, Map data, bool fusion = false) {
    // Taken inside the coroutine, so a missing client becomes the exception of the task, met where
    // it is awaited. The parameters are values for the same reason in all these helpers: a
    // reference could dangle once the coroutine is suspended.
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<bool> espera(
        [&c, path, data, fusion](docstore::Callback<bool> ok, docstore::ErrorCallback fail) {
            // The store reports a finished write without a value, while the awaiter needs one; the
            // `true` merely wakes it and is never looked at.
            c.set(
                path, data, fusion, [ok] { ok(true); }, std::move(fail));
        });
    co_await espera;
}

QCoro::Task<docstore::DocumentSnapshot> leer(QString path) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<docstore::DocumentSnapshot> espera(
        [&c, path](docstore::Callback<docstore::DocumentSnapshot> ok,
                   docstore::ErrorCallback fail) { c.get(path, std::move(ok), std::move(fail)); });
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

// Tells a photo that does not exist (nothing) from a document without the field `datos` (an empty
// text).
std::optional<QString> textoFoto(const docstore::DocumentSnapshot& d) {
    if (!d.exists) return std::nullopt;
    return lectura::texto(d.data, QStringLiteral("datos"));
}

// The document id travels with each row because borrarUsuario deletes by that id, not by the user
// name.
QList<FilaUsuario> leerFilasUsuario(const QuerySnapshot& s) {
    QList<FilaUsuario> lista;
    lista.reserve(s.docs.size());
    for (const docstore::DocumentSnapshot& d : s.docs)
        lista.append({d.id, lectura::texto(d.data, QStringLiteral("usuario")),
                      lectura::texto(d.data, QStringLiteral("rol"))});
    return lista;
}

QCoro::Task<void> borrar(QString path) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<bool> espera(
        [&c, path](docstore::Callback<bool> ok, docstore::ErrorCallback fail) {
            c.remove(
                path, [ok] { ok(true); }, std::move(fail));
        });
    co_await espera;
}

// The store names the new document; the id it answers with is dropped, so callers that need to
// know the id must choose it themselves, as escrituraCambio does.
QCoro::Task<void> agregar(QString coleccion, Map data) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<QString> espera(
        [&c, coleccion, data](docstore::Callback<QString> ok, docstore::ErrorCallback fail) {
            c.add(coleccion, data, std::move(ok), std::move(fail));
        });
    co_await espera;
}

}  // namespace

// Replaces the client for every later call; nullptr takes it out of use, after which cliente()
// throws.
void Nube::usarCliente(docstore::Client* cliente) {
    gCliente = cliente;
}

docstore::Client& Nube::cliente() {
    if (!gCliente) throw faltaCliente();
    return *gCliente;
}

// The company id is read on each call, so a path made before a change of company still points to
// the earlier one, and an open watch stays where it was opened.
QString Nube::col(const QString& nombre) {
    return QStringLiteral("empresas/") + empresaIdActual + QLatin1Char('/') + nombre;
}

QString Nube::configDoc(const QString& id) {
    return docPath(QStringLiteral("config"), id);
}

// ---- Employees -------------------------------------------------------------------------------

docstore::Subscription Nube::empleados(AlValor<QList<Empleado>> alValor, AlError alError) {
    // No filter: the whole register is delivered again and sorted by name on every change.
    return vigilarConsulta(Query{col(QStringLiteral("empleados")), {}, 0}, leerEmpleados,
                           std::move(alValor), std::move(alError));
}

QCoro::Task<std::optional<Empleado>> Nube::buscarEmpleado(QString numero) {
    // The number must pass through idSeguro exactly as in escrituraEmpleado, or an employee just
    // saved would not be found.
    QCoro::Task<docstore::DocumentSnapshot> tarea =
        leer(docPath(QStringLiteral("empleados"), idSeguro(numero)));
    const docstore::DocumentSnapshot d = co_await tarea;
    if (!d.exists) co_return std::nullopt;
    co_return Empleado::fromMap(d.data);
}

// Goes through escrituraEmpleado, so a save on its own and one sent with other writes use the same
// path and content. The document is replaced whole: fields that toMap does not give are gone
// afterwards.
QCoro::Task<void> Nube::guardarEmpleado(Empleado e) {
    const docstore::Write w = escrituraEmpleado(e);
    QCoro::Task<void> tarea = escribir(w.documentPath, w.data);
    co_await tarea;
}

docstore::Write Nube::escrituraEmpleado(const Empleado& e) {
    return {docstore::Write::Kind::Set, docPath(QStringLiteral("empleados"), idSeguro(e.numero)),
            e.toMap()};
}

// Removes the employee's document alone; punches and leave records under the same number stay.
QCoro::Task<void> Nube::borrarEmpleado(QString numero) {
    QCoro::Task<void> tarea = borrar(docPath(QStringLiteral("empleados"), idSeguro(numero)));
    co_await tarea;
}

// ---- Punches ---------------------------------------------------------------------------------

QCoro::Task<QList<Registro>> Nube::registrosDe(QString numero, QString fecha) {
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}
                        .where(QStringLiteral("numero"), Op::Equal, numero)
                        .where(QStringLiteral("fecha"), Op::Equal, fecha);
    QCoro::Task<QuerySnapshot> tarea = consultar(q);
    const QuerySnapshot s = co_await tarea;
    co_return leerRegistros(s);
}

QCoro::Task<QList<Registro>> Nube::registrosRango(QDateTime desde, QDateTime hasta) {
    // Both days are included. The bounds are date texts, so this rests on fechaStr giving texts
    // that sort like the dates they stand for.
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}
                        .where(QStringLiteral("fecha"), Op::GreaterOrEqual, fechaStr(desde))
                        .where(QStringLiteral("fecha"), Op::LessOrEqual, fechaStr(hasta));
    // A range may hold a year of punches: the store hands them over in parts as it reads
    // them, and each part becomes records on a pool thread while the next one is read.
    QList<QFuture<Lote>> leyendo;
    docstore::QueryPartsAwaiter espera(
        Nube::cliente(), q, [&leyendo](QList<docstore::DocumentSnapshot> parte) {
            // In pieces of a size that keeps the wait for the last one short, ahead of the
            // pool's other work (the next parts being built or decoded among it): a part waits
            // here in its largest form.
            constexpr qsizetype kPorTarea = 1024;
            // A part of 2500 documents makes three tasks of 1024, 1024 and 452.
            for (qsizetype i = 0; i < parte.size(); i += kPorTarea) {
                // A part that fits in one task is moved without copying. It is empty afterwards,
                // which also ends the loop.
                QList<docstore::DocumentSnapshot> trozo = i == 0 && parte.size() <= kPorTarea
                                                              ? std::move(parte)
                                                              : parte.mid(i, kPorTarea);
                // Each task owns its piece and refers to nothing in this coroutine, so tasks still
                // running when the wait below fails can finish on their own. `leyendo` itself is
                // touched by reference and must therefore live until the awaiter is done.
                leyendo.append(
                    QtConcurrent::task([trozo = std::move(trozo)]() mutable {
                        Lote lote;
                        try {
                            lote = leerLote(trozo);
                        } catch (...) {
                            // The failure travels inside the lot and is thrown again on the
                            // awaiting side, instead of leaving the pool thread as an exception.
                            lote.fallo = std::current_exception();
                        }
                        trozo = {};  // the documents are freed here too, off the caller's thread
                        return lote;
                    })
                        .withPriority(3)
                        .spawn());
            }
        });
    co_await espera;
    QList<Lote> lotes;
    lotes.reserve(leyendo.size());
    // Lots are taken in the order their tasks were started, not in the order they finish. This
    // keeps the read order for ordenarLotes and makes the failure reported the one of the earliest
    // piece.
    for (QFuture<Lote>& f : leyendo) {
        // A finished task is taken at once, without a needless suspension.
        if (!f.isFinished()) {
            QCoro::Task<Lote> fin = qCoro(f).waitForFinished();
            co_await fin;
        }
        // takeResult moves the lot out, so the records are not copied; the future holds no result
        // after it.
        lotes.append(f.takeResult());
        if (lotes.last().fallo) std::rethrow_exception(lotes.last().fallo);
    }
    co_return ordenarLotes(lotes);
}

// Read by the employee's number alone: the store then reads only that employee's punches, of
// every year, where the date range would walk the whole company's. The workday date is checked
// here as the range query checks it, and the records take the order registrosRango gives them
// (time, then workday date, then id, the dates and ids compared as bytes).
QCoro::Task<QList<Registro>> Nube::registrosRangoDe(QString numero, QDateTime desde,
                                                    QDateTime hasta) {
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}.where(QStringLiteral("numero"),
                                                                         Op::Equal, numero);
    QCoro::Task<QuerySnapshot> tarea = consultar(q);
    QuerySnapshot s = co_await tarea;
    LecturaDeEmpleado leidos =
        leerDeEmpleado(s.docs, fechaStr(desde).toUtf8(), fechaStr(hasta).toUtf8());
    // One unreadable punch inside the range fails the whole read, so no total is worked out from
    // an incomplete list. Unreadable punches outside the range do not matter.
    if (leidos.fallo) std::rethrow_exception(leidos.fallo);
    QList<DeEmpleado>& todos = leidos.dentro;
    // A plain sort is enough: ids are unique within the collection, so no two elements compare
    // equal and the result does not depend on the read order.
    std::sort(todos.begin(), todos.end(), [](const DeEmpleado& a, const DeEmpleado& b) {
        if (a.clave != b.clave) return a.clave < b.clave;
        if (a.fecha != b.fecha) return a.fecha < b.fecha;
        return a.id < b.id;
    });
    QList<Registro> lista;
    lista.reserve(todos.size());
    for (DeEmpleado& d : todos) lista.append(std::move(d.registro));
    co_return lista;
}

docstore::Subscription Nube::registrosDelDia(QString fecha, AlValor<QList<Registro>> alValor,
                                             AlError alError) {
    const Query q = Query{col(QStringLiteral("registros")), {}, 0}.where(QStringLiteral("fecha"),
                                                                         Op::Equal, fecha);
    return vigilarConsulta(q, leerRegistros, std::move(alValor), std::move(alError));
}

// ---- Leave records ---------------------------------------------------------------------------

docstore::Subscription Nube::permisosDe(QString numero, AlValor<QList<Permiso>> alValor,
                                        AlError alError) {
    // Filters by number alone and sorts here, so every leave record of the employee arrives,
    // whatever its dates.
    const Query q = Query{col(QStringLiteral("permisos")), {}, 0}.where(QStringLiteral("numero"),
                                                                        Op::Equal, numero);
    auto leer = [](const QuerySnapshot& s) {
        QList<Permiso> lista = leerPermisos(s);
        // Latest start first; records that start on the same day keep the read order.
        std::stable_sort(lista.begin(), lista.end(),
                         [](const Permiso& a, const Permiso& b) { return a.desde > b.desde; });
        return lista;
    };
    return vigilarConsulta(q, leer, std::move(alValor), std::move(alError));
}

QCoro::Task<bool> Nube::hayEmpleados() {
    // One document is enough to answer, hence the 1 where the full listings pass 0.
    QCoro::Task<QuerySnapshot> tarea = consultar(Query{col(QStringLiteral("empleados")), {}, 1});
    const QuerySnapshot s = co_await tarea;
    co_return !s.docs.isEmpty();
}

QCoro::Task<QList<Permiso>> Nube::permisosRango(QDateTime desde, QDateTime hasta) {
    const QString fin = fechaStr(hasta);
    // The query covers one half of the overlap test, leave that ends on or after the first day;
    // the other half follows below. For a week from the 10th to the 16th, leave from the 8th to
    // the 11th is kept, leave that ended on the 9th is never read, and leave from the 17th is read
    // but removed.
    const Query q = Query{col(QStringLiteral("permisos")), {}, 0}.where(
        QStringLiteral("hasta"), Op::GreaterOrEqual, fechaStr(desde));
    QCoro::Task<QuerySnapshot> tarea = consultar(q);
    const QuerySnapshot s = co_await tarea;
    QList<Permiso> lista = leerPermisos(s);
    // A leave that starts on the last day of the range still counts.
    lista.removeIf([&fin](const Permiso& p) { return p.desde > fin; });
    co_return lista;
}

QCoro::Task<void> Nube::guardarPermiso(Permiso p) {
    // Always adds a new document, so saving the same leave twice makes two records.
    QCoro::Task<void> tarea = agregar(col(QStringLiteral("permisos")), p.toMap());
    co_await tarea;
}

QCoro::Task<void> Nube::borrarPermiso(QString id) {
    QCoro::Task<void> tarea = borrar(docPath(QStringLiteral("permisos"), id));
    co_await tarea;
}

// ---- Special days ----------------------------------------------------------------------------

docstore::Subscription Nube::especiales(AlValor<QList<DiaEspecial>> alValor, AlError alError) {
    auto leer = [](const QuerySnapshot& s) {
        QList<DiaEspecial> lista;
        lista.reserve(s.docs.size());
        for (const docstore::DocumentSnapshot& d : s.docs)
            lista.append(DiaEspecial::fromMap(d.data));
        // Oldest date first, the reverse of the leave list.
        std::stable_sort(
            lista.begin(), lista.end(),
            [](const DiaEspecial& a, const DiaEspecial& b) { return a.fecha < b.fecha; });
        return lista;
    };
    return vigilarConsulta(Query{col(QStringLiteral("especiales")), {}, 0}, leer,
                           std::move(alValor), std::move(alError));
}

QCoro::Task<QMap<QString, DiaEspecial>> Nube::especialesMapa(QDateTime desde, QDateTime hasta) {
    const Query q = Query{col(QStringLiteral("especiales")), {}, 0}
                        .where(QStringLiteral("fecha"), Op::GreaterOrEqual, fechaStr(desde))
                        .where(QStringLiteral("fecha"), Op::LessOrEqual, fechaStr(hasta));
    QCoro::Task<QuerySnapshot> tarea = consultar(q);
    const QuerySnapshot s = co_await tarea;
    QMap<QString, DiaEspecial> mapa;
    // The range is tested on the field `fecha`, but the key is the document id. The two agree
    // because guardarEspecial uses the date as the id; a document stored under another id would be
    // missed by a lookup by date.
    for (const docstore::DocumentSnapshot& d : s.docs)
        mapa.insert(d.id, DiaEspecial::fromMap(d.data));
    co_return mapa;
}

QCoro::Task<void> Nube::guardarEspecial(DiaEspecial d) {
    // With the date as id there is at most one special day per date, and saving the same date
    // again replaces it.
    QCoro::Task<void> tarea = escribir(docPath(QStringLiteral("especiales"), d.fecha), d.toMap());
    co_await tarea;
}

QCoro::Task<void> Nube::borrarEspecial(QString fecha) {
    QCoro::Task<void> tarea = borrar(docPath(QStringLiteral("especiales"), fecha));
    co_await tarea;
}

// ---- Settings --------------------------------------------------------------------------------

docstore::Subscription Nube::config(AlValor<ConfigVelk> alValor, AlError alError) {
    auto leer = [](const docstore::DocumentSnapshot& d) {
        // Settings never saved read as an empty map, so the receiver gets what fromMap makes of
        // missing fields rather than an error.
        return ConfigVelk::fromMap(d.exists ? d.data : Map());
    };
    return vigilarDoc(configDoc(QStringLiteral("general")), leer, std::move(alValor),
                      std::move(alError));
}

QCoro::Task<void> Nube::guardarConfig(ConfigVelk c) {
    // Replaces the whole document, unlike fusionarLogoId, which writes to the same one: a logo id
    // changed elsewhere since `c` was read is overwritten by what toMap gives.
    QCoro::Task<void> tarea = escribir(configDoc(QStringLiteral("general")), c.toMap());
    co_await tarea;
}

docstore::Subscription Nube::configSaldos(AlValor<ConfigSaldos> alValor, AlError alError) {
    auto leer = [](const docstore::DocumentSnapshot& d) {
        return ConfigSaldos::fromMap(d.exists ? d.data : Map());
    };
    return vigilarDoc(configDoc(QStringLiteral("saldos")), leer, std::move(alValor),
                      std::move(alError));
}

QCoro::Task<void> Nube::guardarConfigSaldos(ConfigSaldos c) {
    // Kept in a document apart from the general settings, so saving one never touches the other.
    QCoro::Task<void> tarea = escribir(configDoc(QStringLiteral("saldos")), c.toMap());
    co_await tarea;
}

QCoro::Task<void> Nube::fusionarLogoId(QString logoId) {
    Map m;
    // An empty id removes the key instead of storing an empty text. The merge asked for below
    // leaves the other general settings alone.
    m.insert(QStringLiteral("logoId"), logoId.isEmpty() ? Value::deleteField() : Value(logoId));
    QCoro::Task<void> tarea = escribir(configDoc(QStringLiteral("general")), m, true);
    co_await tarea;
}

// ---- Administrator users ---------------------------------------------------------------------

docstore::Subscription Nube::usuarios(AlValor<QList<FilaUsuario>> alValor, AlError alError) {
    return vigilarConsulta(Query{col(QStringLiteral("usuarios")), {}, 0}, leerFilasUsuario,
                           std::move(alValor), std::move(alError));
}

// The same rows as usuarios, read once, for callers that need the present list and no further
// changes.
QCoro::Task<QList<FilaUsuario>> Nube::leerUsuarios() {
    QCoro::Task<QuerySnapshot> tarea = consultar(Query{col(QStringLiteral("usuarios")), {}, 0});
    const QuerySnapshot s = co_await tarea;
    co_return leerFilasUsuario(s);
}

QCoro::Task<void> Nube::guardarUsuario(UsuarioAdmin u) {
    // The id comes from the user name, so saving a user under a changed name makes a second
    // document and leaves the first in place.
    QCoro::Task<void> tarea = escribir(docPath(QStringLiteral("usuarios"), idSeguro(u.usuario)), u.toMap());
    co_await tarea;
}

QCoro::Task<void> Nube::borrarUsuario(QString id) {
    // Takes the id of a FilaUsuario row as it stands, without another pass through idSeguro.
    QCoro::Task<void> tarea = borrar(docPath(QStringLiteral("usuarios"), id));
    co_await tarea;
}

// ---- Photos ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> Nube::leerFoto(QString id) {
    // An empty id means that there is no photo; without this test the path would end in a slash
    // and name no document.
    if (id.isEmpty()) co_return std::nullopt;
    QCoro::Task<docstore::DocumentSnapshot> tarea = leer(docPath(QStringLiteral("fotos"), id));
    const docstore::DocumentSnapshot d = co_await tarea;
    co_return textoFoto(d);
}

QCoro::Task<void> Nube::guardarFoto(QString id, QString datos) {
    // Shares escrituraFoto with callers that send the photo along with other writes, so both store
    // the same fields.
    const docstore::Write w = escrituraFoto(id, datos);
    QCoro::Task<void> tarea = escribir(w.documentPath, w.data);
    co_await tarea;
}

docstore::Write Nube::escrituraFoto(QString id, QString datos) {
    Map m;
    m.insert(QStringLiteral("datos"), datos);
    // The time is left to the store instead of being read from this machine's clock.
    m.insert(QStringLiteral("creadaEn"), Value::serverTimestamp());
    return {docstore::Write::Kind::Set, docPath(QStringLiteral("fotos"), id), m};
}

QCoro::Task<void> Nube::borrarFoto() {
    // Deletes the company logo and no other photo, since the id is fixed.
    QCoro::Task<void> tarea =
        borrar(docPath(QStringLiteral("fotos"), QStringLiteral("logo_empresa")));
    co_await tarea;
}

docstore::Subscription Nube::foto(QString id, AlValor<std::optional<QString>> alValor,
                                  AlError alError) {
    // Delivers nothing, as an empty optional, while the document does not exist, so the receiver
    // also learns of a deletion.
    return vigilarDoc(docPath(QStringLiteral("fotos"), id), textoFoto, std::move(alValor),
                      std::move(alError));
}

// ---- Logs ------------------------------------------------------------------------------------

QCoro::Task<void> Nube::registrarAcceso(QString quien, QString detalle) {
    // The wait lies inside the try as well, because a failed write or a missing client shows only
    // when the task is awaited. A caller that awaits this still waits for the store's answer; it
    // just never sees a failure.
    try {
        Map m;
        m.insert(QStringLiteral("quien"), quien);
        m.insert(QStringLiteral("detalle"), detalle);
        m.insert(QStringLiteral("fechaHora"), Value::serverTimestamp());
        QCoro::Task<void> tarea = agregar(col(QStringLiteral("accesos")), m);
        co_await tarea;
    } catch (...) {
        // The access log never gets in the way of a sign-in.
    }
}

namespace {

// The one place where the fields of an audit entry are laid out, so entries added alone and those
// sent in a group look alike.
Map mapaCambio(const Nube::Cambio& c) {
    Map m;
    m.insert(QStringLiteral("registroId"), c.registroId);
    m.insert(QStringLiteral("empleado"), c.empleado);
    m.insert(QStringLiteral("campo"), c.campo);
    m.insert(QStringLiteral("antes"), c.antes);
    m.insert(QStringLiteral("despues"), c.despues);
    m.insert(QStringLiteral("motivo"), c.motivo);
    m.insert(QStringLiteral("hechoPor"), c.hechoPor);
    m.insert(QStringLiteral("fechaHora"), Value::serverTimestamp());
    return m;
}

}  // namespace

QCoro::Task<void> Nube::registrarCambio(Cambio c) {
    QCoro::Task<void> tarea = agregar(col(QStringLiteral("cambios")), mapaCambio(c));
    co_await tarea;
}

// A grouped write needs its full path beforehand, so the id is made here, where registrarCambio
// leaves it to the store. Each call gives a new id: build the write once and pass that on, or the
// change is logged twice.
docstore::Write Nube::escrituraCambio(Cambio c) {
    return {docstore::Write::Kind::Set,
            col(QStringLiteral("cambios")) + QLatin1Char('/') + idNuevo(), mapaCambio(c)};
}

QString Nube::idNuevo() {
    static const char kLetras[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The characters start undefined; the loop below fills all 20 before the id is used.
    QString id(20, Qt::Uninitialized);
    QRandomGenerator* azar = QRandomGenerator::system();
    // The -1 leaves out the terminating zero of the array: 62 characters, so bounded gives 0 to
    // 61. With 20 of them a repeated id is so unlikely that nothing checks for one.
    for (QChar& c : id) c = QLatin1Char(kLetras[azar->bounded(int(sizeof(kLetras) - 1))]);
    return id;
}

// Sends the writes prepared by escrituraEmpleado, escrituraFoto and escrituraCambio in a single
// commit, so that an employee, the photo and the audit entry need not go as separate operations.
QCoro::Task<void> Nube::escribirJuntos(QList<docstore::Write> escrituras) {
    QCoro::Task<void> tarea = docstore::commit(cliente(), std::move(escrituras));
    co_await tarea;
}
