// bench_records: 500 employees x 4 punches a workday in one store file; --punches chooses the
// size (100000, 500000 (the default) or 2000000: 50, 250 or 1000 workdays, each holding the
// whole of March 2025, so that a month's read should cost the same at every size).
//
// Prints min/median/max of
//   (a) Nube::registrosRango over one month and over the whole year 2025, through the
//       cloud-database channel as the application reads (engine messenger, plug-in, channel
//       client) and directly on the store, with the peak memory each read adds;
//   (b) the same selection by plain SQL on the same file, with the store's cache settings;
//   the ratios channel / direct (targets: time <= 1.3, peak memory <= 1.3) and
//   channel / plain SQL; and, for reference, the store's read alone;
//   (c) the weekly payroll of all employees with its four reads through the channel, and the
//       computation alone on the same data (target: the computation takes less than its reads).
#include <malloc.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/summary.h"
#include "common/channel_stack.h"
#include "docstore/async.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "engine.h"
#include "estado.h"
#include "nomina.h"
#include "nube.h"

namespace {

constexpr int kEmpleados = 500;
const QString kEmpresa = QStringLiteral("bench");

template <typename T>
T esperar(QCoro::Task<T> tarea) {
    return QCoro::waitFor(std::move(tarea));
}

// The workdays of a store of `punches`: 250 from 2025-01-01; fewer from 2025-02-24, more ending
// with those 250. March 2025 is whole in each.
QList<QDate> diasLaborables(qint64 punches) {
    const qsizetype n = qsizetype(punches / (kEmpleados * 4));
    QList<QDate> dias;
    if (n <= 250) {
        for (QDate d(2025, 2, 24); dias.size() < n; d = d.addDays(1))
            if (d.dayOfWeek() <= 5) dias.append(d);
        return dias;
    }
    for (QDate d(2025, 1, 1); dias.size() < 250; d = d.addDays(1))
        if (d.dayOfWeek() <= 5) dias.append(d);
    for (QDate d(2024, 12, 31); dias.size() < n; d = d.addDays(-1))
        if (d.dayOfWeek() <= 5) dias.prepend(d);
    return dias;
}

void construir(const QString& path, const QList<QDate>& dias) {
    using namespace docstore;
    using namespace docstore::detail;
    std::unique_ptr<Engine> engine = Engine::open(path, StoreOptions{});
    const QString colEmp = QStringLiteral("empresas/%1/empleados").arg(kEmpresa);
    const QString colReg = QStringLiteral("empresas/%1/registros").arg(kEmpresa);
    const qint64 ahora = nowMicros();
    // The fields the application filters punches by have their indexes from the first day,
    // as in a store the application has used.
    engine->query(Query{colReg, {}, 0}
                      .where(QStringLiteral("fecha"), Op::Equal, QString())
                      .where(QStringLiteral("numero"), Op::Equal, QString()));
    engine->begin();
    for (int i = 0; i < kEmpleados; ++i) {
        Empleado e;
        e.numero = QString::number(1000 + i);
        e.nombre = QStringLiteral("Empleado %1").arg(i, 3, 10, QLatin1Char('0'));
        e.pin = QStringLiteral("1234");
        engine->put(DocPath{colEmp, e.numero}, e.toMap(), ahora);
    }
    engine->commit();

    quint32 semilla = 12345;
    auto azar = [&semilla](int n) {
        semilla = semilla * 1103515245u + 12345u;
        return int((semilla >> 16) % quint32(n));
    };
    qint64 n = 0;
    for (const QDate& dia : dias) {
        engine->begin();
        const QString fecha = fechaStr(dia);
        for (int i = 0; i < kEmpleados; ++i) {
            const QString numero = QString::number(1000 + i);
            const int tarde = azar(10) == 0 ? azar(20) : 0;
            const QDateTime entrada = QDateTime(dia, QTime(6, 0)).addSecs(tarde * 60);
            const QDateTime salida = QDateTime(dia, QTime(14, 30)).addSecs(azar(120) * 60);
            const struct {
                const char* tipo;
                QDateTime t;
            } punches[] = {{"entrada", entrada},
                           {"loncheSalida", QDateTime(dia, QTime(10, 0))},
                           {"loncheRegreso", QDateTime(dia, QTime(10, 30))},
                           {"salida", salida}};
            for (const auto& p : punches) {
                Map m;
                m.insert("numero", numero);
                m.insert("nombre", QStringLiteral("Empleado %1").arg(i, 3, 10, QLatin1Char('0')));
                m.insert("tipo", p.tipo);
                m.insert("fecha", fecha);
                m.insert("fechaHora", Timestamp{p.t.toMSecsSinceEpoch() * 1000});
                m.insert("lat", 25.6866 + azar(100) * 1e-6);
                m.insert("lng", -100.3161 + azar(100) * 1e-6);
                m.insert("precision", 5.0 + azar(10));
                m.insert("gpsFalso", false);
                m.insert("sinFoto", true);
                m.insert("fotoId", "");
                m.insert("corregido", false);
                m.insert("tardeMin", qstrcmp(p.tipo, "entrada") == 0 ? tarde : 0);
                engine->put(
                    DocPath{colReg, QStringLiteral("r%1").arg(n++, 8, 10, QLatin1Char('0'))}, m,
                    ahora);
            }
        }
        engine->commit();
    }
}

// The documented selection of the punches by workday date, read row by row with its bytes.
qint64 porSql(sqlite3* db, const QString& desde, const QString& hasta, qint64* bytes) {
    static const char* sql =
        "SELECT d.id, d.data FROM field_index f CROSS JOIN documents d ON d.doc = f.doc"
        " WHERE f.field = (SELECT i.id FROM indexed_fields i JOIN collections c"
        " ON c.id = i.collection WHERE c.path = ?1 AND i.name = 'fecha') AND f.kind = 4"
        " AND f.value >= ?2 AND f.value <= ?3 ORDER BY f.value, f.id";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    const QByteArray col = QStringLiteral("empresas/%1/registros").arg(kEmpresa).toUtf8();
    const QByteArray a = desde.toUtf8();
    const QByteArray b = hasta.toUtf8();
    sqlite3_bind_text(st, 1, col.constData(), int(col.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, a.constData(), int(a.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, b.constData(), int(b.size()), SQLITE_STATIC);
    qint64 filas = 0;
    *bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QByteArray id(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                            sqlite3_column_bytes(st, 0));
        const QByteArray data(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                              sqlite3_column_bytes(st, 1));
        *bytes += id.size() + data.size();
        ++filas;
    }
    sqlite3_finalize(st);
    return filas;
}

bool objetivo(const char* que, bool ok, const QString& detalle) {
    std::printf("  %-58s %s  (%s)\n", que, ok ? "PASS" : "FAIL", qPrintable(detalle));
    return ok;
}

// min / median / max of several runs.
struct Serie {
    QList<double> v;
    void operator<<(double x) { v.append(x); }
    double min() const { return summarize(v).min; }
    double max() const { return summarize(v).max; }
    double med() const { return summarize(v).median; }
};

void serie(const char* que, const Serie& s, const char* unidad) {
    std::printf("  %-46s %9.1f %9.1f %9.1f %s\n", que, s.min(), s.med(), s.max(), unidad);
}

// ---- Peak memory of one read --------------------------------------------------------------------

qint64 kBDe(const QByteArray& status, const char* campo) {
    const qsizetype at = status.indexOf(campo);
    if (at < 0) return 0;
    return status.mid(at + qstrlen(campo)).trimmed().split(' ').first().toLongLong();
}

QByteArray estado() {
    QFile f(QStringLiteral("/proc/self/status"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The most memory a piece of work adds to what the process held before it, in MB: the kernel's
// high-water mark (reset before the work), and a sample of the resident size every
// millisecond, for memory returned in ways that mark may not see.
class PicoMemoria {
public:
    PicoMemoria() {
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
        base_ = kBDe(estado(), "VmRSS:");
        muestras_ = std::thread([this] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            const qint64 pagina = sysconf(_SC_PAGESIZE) / 1024;
            while (!fin_) {
                if (statm.open(QIODevice::ReadOnly)) {
                    const qint64 rss = statm.readAll().split(' ').value(1).toLongLong() * pagina;
                    statm.close();
                    if (rss > maximo_) maximo_ = rss;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    double mb() {
        fin_ = true;
        muestras_.join();
        const qint64 pico = std::max<qint64>(kBDe(estado(), "VmHWM:"), maximo_);
        return (pico - base_) / 1024.0;
    }

private:
    qint64 base_ = 0;
    std::atomic<bool> fin_ = false;
    std::atomic<qint64> maximo_ = 0;
    std::thread muestras_;
};

// ---- (a), (b) ------------------------------------------------------------------------------

struct Medida {
    double ms = 0, mb = 0;
    qsizetype n = 0;
};

Medida leerPorNube(docstore::Client& cliente, const QDate& desde, const QDate& hasta) {
    Nube::usarCliente(&cliente);
    Medida m;
    PicoMemoria pico;
    QElapsedTimer t;
    t.start();
    {
        const QList<Registro> l =
            esperar(Nube::registrosRango(desde.startOfDay(), hasta.startOfDay()));
        m.ms = t.nsecsElapsed() / 1e6;
        m.n = l.size();
    }
    m.mb = pico.mb();
    return m;
}

// Reads through the channel and directly in turns, plain SQL beside them; prints the figures and
// answers whether the targets are met.
bool rangos(docstore::Client& directo, docstore::Client& canal, sqlite3* db) {
    struct Rango {
        const char* nombre;
        QDate desde, hasta;
        int veces;
    };
    const Rango rangos[] = {{"one month (2025-03)", QDate(2025, 3, 1), QDate(2025, 3, 31), 9},
                            {"whole year (2025)", QDate(2025, 1, 1), QDate(2025, 12, 31), 7}};
    bool todo = true;
    std::printf(
        "(a) Nube::registrosRango, through the channel and direct; (b) plain SQL on the same "
        "file\n");
    std::printf("  %-46s %9s %9s %9s\n", "", "min", "median", "max");
    for (const Rango& r : rangos) {
        // One read of each first: the store's pages are then resident for both.
        leerPorNube(directo, r.desde, r.hasta);
        leerPorNube(canal, r.desde, r.hasta);
        Serie tCanal, tDirecto, tSql, mCanal, mDirecto;
        qsizetype nCanal = 0, nDirecto = 0;
        qint64 nSql = 0, bytes = 0;
        for (int i = 0; i < r.veces; ++i) {
            const Medida c = leerPorNube(canal, r.desde, r.hasta);
            const Medida d = leerPorNube(directo, r.desde, r.hasta);
            tCanal << c.ms, mCanal << c.mb, nCanal = c.n;
            tDirecto << d.ms, mDirecto << d.mb, nDirecto = d.n;
            QElapsedTimer t;
            t.start();
            nSql = porSql(db, fechaStr(r.desde), fechaStr(r.hasta), &bytes);
            tSql << t.nsecsElapsed() / 1e6;
        }
        std::printf(" %s: %lld punches (SQL %lld rows, %.1f MB), %d runs\n", r.nombre,
                    qlonglong(nCanal), nSql, bytes / 1e6, r.veces);
        serie("(a) through the channel", tCanal, "ms");
        serie("(a) direct", tDirecto, "ms");
        serie("(b) plain SQL", tSql, "ms");
        serie("    peak memory added, through the channel", mCanal, "MB");
        serie("    peak memory added, direct", mDirecto, "MB");
        const double tiempo = tCanal.med() / tDirecto.med(),
                     memoria = mCanal.med() / mDirecto.med();
        todo &= objetivo("channel / direct, time (medians) <= 1.3",
                         tiempo <= 1.3 && nCanal == nDirecto, QString::number(tiempo, 'f', 2));
        todo &= objetivo("channel / direct, peak memory (medians) <= 1.3", memoria <= 1.3,
                         QString::number(memoria, 'f', 2));
        std::printf("  %-58s %.2f\n", "channel / plain SQL (medians)", tCanal.med() / tSql.med());
        std::printf("  %-58s %.2f\n", "direct / plain SQL (medians)", tDirecto.med() / tSql.med());
        todo &= nCanal == nSql && nDirecto == nSql;

        // Where the direct read's time goes: the store's read in parts alone (its documents
        // built, nothing made of them), and the same result asked for in one piece.
        const docstore::Query q =
            docstore::Query{Nube::col("registros"), {}, 0}
                .where("fecha", docstore::Op::GreaterOrEqual, fechaStr(r.desde))
                .where("fecha", docstore::Op::LessOrEqual, fechaStr(r.hasta));
        Serie partes, entero;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            {
                qsizetype n = 0;
                docstore::QueryPartsAwaiter espera(
                    directo, q, [&n](QList<docstore::DocumentSnapshot> p) { n += p.size(); });
                QCoro::waitFor(espera);
                if (n != nDirecto) todo = false;
            }
            partes << t.nsecsElapsed() / 1e6;
            t.restart();
            {
                docstore::CallbackAwaiter<docstore::QuerySnapshot> espera(
                    [&directo, q](docstore::Callback<docstore::QuerySnapshot> ok,
                                  docstore::ErrorCallback fail) {
                        directo.getQuery(q, std::move(ok), std::move(fail));
                    });
                const docstore::QuerySnapshot snap = QCoro::waitFor(espera);
                if (snap.docs.size() != nDirecto) todo = false;
            }
            entero << t.nsecsElapsed() / 1e6;
        }
        serie("    the store's read in parts alone", partes, "ms");
        serie("    the store's read in one piece (getQuery)", entero, "ms");
    }
    return todo;
}

// ---- (c) ----------------------------------------------------------------------------------

bool nomina(docstore::Client& cliente) {
    Nube::usarCliente(&cliente);
    bool todo = true;
    std::printf("(c) weekly payroll, %d employees, through the channel\n", kEmpleados);
    const QDate lunes(2025, 3, 10);
    Reloj::fijar(QDateTime(QDate(2025, 3, 16), QTime(20, 0)));
    Serie conLecturas, lecturas, soloCalculo;
    QList<FilaNomina> filas;
    for (int i = 0; i < 7; ++i) {
        EstadoNomina estado;
        estado.inicio = lunes.startOfDay();
        QElapsedTimer t;
        t.start();
        esperar(estado._calcular());
        conLecturas << t.nsecsElapsed() / 1e6;
        filas = estado.filas;

        // The same four reads, then the computation alone on their data.
        t.restart();
        docstore::FirstValueAwaiter<QList<Empleado>> primera(
            [](docstore::Callback<QList<Empleado>> ok, docstore::ErrorCallback fail) {
                return Nube::empleados(std::move(ok), std::move(fail));
            });
        const QList<Empleado> empleados = QCoro::waitFor(primera);
        const QDateTime desde = lunes.startOfDay(), hasta = lunes.addDays(6).startOfDay();
        const QList<Registro> registros = esperar(Nube::registrosRango(desde, hasta));
        const QMap<QString, DiaEspecial> especiales = esperar(Nube::especialesMapa(desde, hasta));
        const QList<Permiso> permisos = esperar(Nube::permisosRango(desde, hasta));
        lecturas << t.nsecsElapsed() / 1e6;
        t.restart();
        const QList<FilaNomina> calculadas = filasNomina(empleados, registros, especiales, permisos,
                                                         lunes, fechaStr(Reloj::ahora()));
        soloCalculo << t.nsecsElapsed() / 1e6;
        if (calculadas.size() != kEmpleados) todo = false;
    }
    std::printf("  %-46s %9s %9s %9s\n", "", "min", "median", "max");
    serie("payroll with its four reads", conLecturas, "ms");
    serie("the four reads alone", lecturas, "ms");
    serie("computation only", soloCalculo, "ms");
    todo &= objetivo("computation only < its reads", soloCalculo.med() < lecturas.med(),
                     QString::number(soloCalculo.med() / lecturas.med(), 'f', 3) + "x");
    todo &= objetivo("one row per employee", filas.size() == kEmpleados,
                     QString::number(filas.size()) + " rows");
    return todo;
}

// A plain SQLite connection to the file with the cache settings the store gives its own.
sqlite3* abrirSql(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return nullptr;
    std::unique_ptr<docstore::detail::Engine> store =
        docstore::detail::Engine::open(path, docstore::StoreOptions{});
    for (const char* pragma : {"cache_size", "mmap_size"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(store->handle(), QByteArray("PRAGMA ") + pragma, -1, &st, nullptr);
        const qint64 valor = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        sqlite3_exec(db, QByteArray("PRAGMA ") + pragma + "=" + QByteArray::number(valor), nullptr,
                     nullptr, nullptr);
        std::printf("plain SQL with the store's %s = %lld\n", pragma, valor);
    }
    return db;
}

int correr(const QString& path) {
    std::unique_ptr<docstore::Store> store = docstore::Store::open(path);
    docstore::LocalClient directo(*store);
    ChannelStack canal(path);
    empresaIdActual = kEmpresa;

    sqlite3* db = abrirSql(path);
    if (!db) {
        std::fprintf(stderr, "bench_records: cannot open the file with sqlite3\n");
        return 1;
    }
    bool todo = rangos(directo, *canal.client, db);
    todo &= nomina(*canal.client);
    sqlite3_close(db);
    Nube::usarCliente(nullptr);
    return todo ? 0 : 1;
}

// The file's size once it holds 500 photos (base64 text of 48 KB of JPEG each, as the punch
// screen stores them), as the store writes them now and with every text indexed as earlier
// versions did: each in the document and twice more in the index.
void tamanoConFotos(const QString& path) {
    using namespace docstore;
    using namespace docstore::detail;
    constexpr int kFotos = 500;
    const QString colFotos = QStringLiteral("empresas/%1/fotos").arg(kEmpresa);
    auto mb = [](const QString& f) { return QFileInfo(f).size() / 1048576.0; };
    qint64 tamanos[2] = {0, 0};
    for (int indexadas = 0; indexadas < 2; ++indexadas) {
        const QString copia = path + QStringLiteral(".fotos");
        QFile::remove(copia);
        if (!QFile::copy(path, copia)) return;
        {
            std::unique_ptr<Engine> engine = Engine::open(copia, StoreOptions{});
            quint32 semilla = 777;
            engine->begin();
            for (int i = 0; i < kFotos; ++i) {
                QByteArray jpeg(48 * 1024, Qt::Uninitialized);
                for (char& c : jpeg) c = char((semilla = semilla * 1103515245u + 12345u) >> 24);
                const QString id = QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'));
                const QString datos = QString::fromLatin1(jpeg.toBase64());
                engine->put(DocPath{colFotos, id},
                            Map{{"datos", datos}, {"creadaEn", Timestamp{nowMicros()}}},
                            nowMicros());
                if (indexadas) {
                    sqlite3_stmt* st = nullptr;
                    sqlite3_prepare_v2(
                        engine->handle(),
                        "INSERT INTO field_index(field, kind, value, id, doc) "
                        "VALUES(-1, 4, ?2, ?3, 0)",
                        -1, &st, nullptr);
                    const QByteArray d = datos.toUtf8(), k = id.toUtf8();
                    sqlite3_bind_text(st, 2, d.constData(), int(d.size()), SQLITE_STATIC);
                    sqlite3_bind_text(st, 3, k.constData(), int(k.size()), SQLITE_STATIC);
                    sqlite3_step(st);
                    sqlite3_finalize(st);
                }
            }
            engine->commit();
        }
        tamanos[indexadas] = QFileInfo(copia).size();
        QFile::remove(copia);
    }
    std::printf(
        "store size, its punches + %d photos: %.1f MB with the photos indexed (earlier), "
        "%.1f MB now (%.2fx); without photos %.1f MB\n\n",
        kFotos, tamanos[1] / 1048576.0, tamanos[0] / 1048576.0,
        double(tamanos[0]) / double(tamanos[1]), mb(path));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    QCoreApplication app(argc, argv);
    // bench_records [--punches N] [--keep] [--fotos] [FILE]: an existing FILE is measured as it
    // is (built by an earlier run with --keep); otherwise a fresh one of N punches is built in a
    // temporary folder (or in FILE). --fotos also prints the file's size with 500 photos.
    QStringList args = app.arguments().mid(1);
    qint64 punches = 500000;
    if (const qsizetype at = args.indexOf(QLatin1String("--punches"));
        at >= 0 && at + 1 < args.size()) {
        punches = args[at + 1].toLongLong();
        args.remove(at, 2);
    }
    const bool keep = args.removeAll(QLatin1String("--keep")) > 0;
    const bool fotos = args.removeAll(QLatin1String("--fotos")) > 0;
    if (punches < 30 * kEmpleados * 4 || punches % (kEmpleados * 4) != 0) {
        std::fprintf(stderr, "bench_records: --punches takes a multiple of %d, at least %d\n",
                     kEmpleados * 4, 30 * kEmpleados * 4);
        return 2;
    }
    QTemporaryDir dir;
    const QString path = args.isEmpty() ? dir.filePath("bench.store") : args.first();
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        const QList<QDate> dias = diasLaborables(punches);
        construir(path, dias);
        std::printf(
            "built %d employees, %lld punches over %lld workdays (%s to %s) in %.1f s (engine, one "
            "transaction per day)\n\n",
            kEmpleados, punches, qlonglong(dias.size()), qPrintable(fechaStr(dias.first())),
            qPrintable(fechaStr(dias.last())), t.elapsed() / 1000.0);
    }
    if (fotos) tamanoConFotos(path);
    if (keep) dir.setAutoRemove(false), std::printf("file: %s\n", qPrintable(path));
    return correr(path);
}
