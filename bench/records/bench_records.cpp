// bench_records: 500 employees x 4 punches x 250 workdays in one store file.
//
// Prints medians of
//   (a) Nube::registrosRango over one month and over the whole year;
//   (b) the same selection by plain SQL on the same file (rows and their data bytes), and the
//       ratio (a)/(b), target <= 2.0; and, for reference, the store's read alone;
//   (c) the weekly payroll of all employees with its four reads, and the computation alone
//       on the same data (target: the computation takes less than its reads).
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "docstore/async.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "engine.h"
#include "estado.h"
#include "nomina.h"
#include "nube.h"

namespace {

constexpr int kEmpleados = 500;
constexpr int kDias = 250;
const QString kEmpresa = QStringLiteral("bench");

double mediana(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename T>
T esperar(QCoro::Task<T> tarea) {
    return QCoro::waitFor(std::move(tarea));
}

QList<QDate> diasLaborables() {
    QList<QDate> dias;
    for (QDate d(2025, 1, 1); dias.size() < kDias; d = d.addDays(1))
        if (d.dayOfWeek() <= 5) dias.append(d);
    return dias;
}

void construir(const QString& path) {
    using namespace docstore;
    using namespace docstore::detail;
    std::unique_ptr<Engine> engine = Engine::open(path, StoreOptions{});
    const QString colEmp = QStringLiteral("empresas/%1/empleados").arg(kEmpresa);
    const QString colReg = QStringLiteral("empresas/%1/registros").arg(kEmpresa);
    const qint64 ahora = nowMicros();
    engine->begin();
    for (int i = 0; i < kEmpleados; ++i) {
        Empleado e;
        e.numero = QString::number(1000 + i);
        e.nombre = QStringLiteral("Empleado %1").arg(i, 3, 10, QLatin1Char('0'));
        e.pin = QStringLiteral("1234");
        engine->put(DocPath{colEmp, e.numero}, e.toMap(), ahora);
    }
    engine->commit();

    const QList<QDate> dias = diasLaborables();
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
                engine->put(DocPath{colReg, QStringLiteral("r%1").arg(n++, 8, 10, QLatin1Char('0'))}, m, ahora);
            }
        }
        engine->commit();
    }
}

// The documented selection of the punches by workday date, read row by row with its bytes.
qint64 porSql(sqlite3* db, const QString& desde, const QString& hasta, qint64* bytes) {
    static const char* sql =
        "SELECT d.id, d.data FROM field_index f CROSS JOIN documents d"
        " ON d.collection = f.collection AND d.id = f.id"
        " WHERE f.collection = ?1 AND f.field = 'fecha' AND f.kind = 4"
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
        const QByteArray id(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0));
        const QByteArray data(static_cast<const char*>(sqlite3_column_blob(st, 1)), sqlite3_column_bytes(st, 1));
        *bytes += id.size() + data.size();
        ++filas;
    }
    sqlite3_finalize(st);
    return filas;
}

void linea(const char* que, double ms) { std::printf("  %-58s %10.1f ms\n", que, ms); }

bool objetivo(const char* que, bool ok, const QString& detalle) {
    std::printf("  %-58s %s  (%s)\n", que, ok ? "PASS" : "FAIL", qPrintable(detalle));
    return ok;
}

int correr(const QString& path) {
    std::unique_ptr<docstore::Store> store = docstore::Store::open(path);
    docstore::LocalClient cliente(*store);
    Nube::usarCliente(&cliente);
    empresaIdActual = kEmpresa;

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_records: cannot open the file with sqlite3\n");
        return 1;
    }

    struct Rango {
        const char* nombre;
        QDate desde, hasta;
        int veces;
    };
    const Rango rangos[] = {{"one month (2025-03)", QDate(2025, 3, 1), QDate(2025, 3, 31), 9},
                            {"whole year (2025)", QDate(2025, 1, 1), QDate(2025, 12, 31), 5}};
    bool todo = true;
    std::printf("(a) Nube::registrosRango and (b) plain SQL on the same file\n");
    for (const Rango& r : rangos) {
        QList<double> nube, sql;
        qint64 nNube = 0, nSql = 0, bytes = 0;
        for (int i = 0; i < r.veces; ++i) {
            QElapsedTimer t;
            t.start();
            const QList<Registro> l = esperar(Nube::registrosRango(r.desde.startOfDay(), r.hasta.startOfDay()));
            nube << t.nsecsElapsed() / 1e6;
            nNube = l.size();
            t.restart();
            nSql = porSql(db, fechaStr(r.desde), fechaStr(r.hasta), &bytes);
            sql << t.nsecsElapsed() / 1e6;
        }
        // Where the gateway's time goes: the store's read in parts alone (its documents built,
        // nothing made of them), and the same result asked for in one piece.
        const docstore::Query q =
            docstore::Query{Nube::col("registros"), {}, 0}
                .where("fecha", docstore::Op::GreaterOrEqual, fechaStr(r.desde))
                .where("fecha", docstore::Op::LessOrEqual, fechaStr(r.hasta));
        QList<double> partes, entero;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            {
                qsizetype n = 0;
                docstore::QueryPartsAwaiter espera(
                    cliente, q, [&n](QList<docstore::DocumentSnapshot> p) { n += p.size(); });
                QCoro::waitFor(espera);
                if (n != nNube) todo = false;
            }
            partes << t.nsecsElapsed() / 1e6;
            t.restart();
            {
                docstore::CallbackAwaiter<docstore::QuerySnapshot> espera(
                    [&cliente, q](docstore::Callback<docstore::QuerySnapshot> ok,
                                  docstore::ErrorCallback fail) {
                        cliente.getQuery(q, std::move(ok), std::move(fail));
                    });
                const docstore::QuerySnapshot snap = QCoro::waitFor(espera);
                if (snap.docs.size() != nNube) todo = false;
            }
            entero << t.nsecsElapsed() / 1e6;
        }
        const double a = mediana(nube), b = mediana(sql);
        std::printf(" %s: %lld punches (SQL %lld rows, %.1f MB)\n", r.nombre, nNube, nSql, bytes / 1e6);
        linea("(a) Nube::registrosRango, median", a);
        linea("(b) plain SQL, median", b);
        linea("    the store's read in parts alone", mediana(partes));
        linea("    the store's read in one piece (getQuery), freed", mediana(entero));
        todo &= objetivo("(a)/(b) <= 2.0", a / b <= 2.0 && nNube == nSql, QString::number(a / b, 'f', 2));
    }

    std::printf("(c) weekly payroll, %d employees\n", kEmpleados);
    const QDate lunes(2025, 3, 10);
    Reloj::fijar(QDateTime(QDate(2025, 3, 16), QTime(20, 0)));
    QList<double> conLecturas, lecturas, soloCalculo;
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
        const QList<FilaNomina> calculadas =
            filasNomina(empleados, registros, especiales, permisos, lunes, fechaStr(Reloj::ahora()));
        soloCalculo << t.nsecsElapsed() / 1e6;
        if (calculadas.size() != kEmpleados) todo = false;
    }
    linea("payroll with its four reads, median", mediana(conLecturas));
    linea("the four reads alone, median", mediana(lecturas));
    linea("computation only, median", mediana(soloCalculo));
    todo &= objetivo("computation only < its reads", mediana(soloCalculo) < mediana(lecturas),
                     QString::number(mediana(soloCalculo) / mediana(lecturas), 'f', 3) + "x");
    todo &= objetivo("one row per employee", filas.size() == kEmpleados, QString::number(filas.size()) + " rows");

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
                        "INSERT INTO field_index(collection, field, kind, value, id) "
                        "VALUES(?1, 'datos', 4, ?2, ?3)",
                        -1, &st, nullptr);
                    const QByteArray c = colFotos.toUtf8(), d = datos.toUtf8(), k = id.toUtf8();
                    sqlite3_bind_text(st, 1, c.constData(), int(c.size()), SQLITE_STATIC);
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
        "store size, %d punches + %d photos: %.1f MB with the photos indexed (earlier), "
        "%.1f MB now (%.2fx); without photos %.1f MB\n\n",
        kEmpleados * 4 * kDias, kFotos, tamanos[1] / 1048576.0, tamanos[0] / 1048576.0,
        double(tamanos[0]) / double(tamanos[1]), mb(path));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    QCoreApplication app(argc, argv);
    // An existing file named on the command line is measured as it is (built by an earlier run
    // with --keep); otherwise a fresh one is built in a temporary folder.
    const QStringList args = app.arguments();
    QTemporaryDir dir;
    QString path = dir.filePath("bench.store");
    if (args.size() > 1 && args[1] != QLatin1String("--keep")) path = args[1];
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        construir(path);
        std::printf("built %d employees, %d punches in %.1f s (engine, one transaction per day)\n\n", kEmpleados,
                    kEmpleados * 4 * kDias, t.elapsed() / 1000.0);
    }
    tamanoConFotos(path);
    if (args.contains(QLatin1String("--keep"))) dir.setAutoRemove(false), std::printf("file: %s\n", qPrintable(path));
    return correr(path);
}
