// Balances page benchmark: a company of 500 employees with the punches of a whole year (every
// weekday of 2025, four punches each: about 520,000), a leave policy that accrues vacation by
// worked hours, and the application's store path (engine messenger, cloud-database plug-in,
// channel client). Today is 2025-12-31.
//
// Timed, in turns, several runs each (min / median / max):
//   (a) the real page: from pushing the balances page of one employee above the employees tab to
//       the vacation card showing what that employee's worked hours of the year accrue;
//       and, to see where that time goes, the page's one read alone, through the channel and
//       directly on the store;
//   (b) plain SQL of the same selection on the same file: that employee's punches whose workday
//       date lies in the year, row by row with their bytes;
//   (c) for reference, the company-wide read that the page does not make: every punch of the
//       year through the channel (Nube::registrosRango) and aggregated, and its plain SQL.
// Target: (a) / (b) at most 1.5 (medians). The hours of (a) and of (c) must agree.
//
//   bench_saldos [--runs N] [--keep FILE]
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/channel_stack.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "common/summary.h"
#include "ayudas.h"
#include "engine.h"
#include "estado.h"
#include "ficha_empleado.h"
#include "nube.h"
#include "pantalla_saldos.h"
#include "reloj.h"
#include "sesion.h"
#include "tab_empleados.h"
#include "velkaro_app.h"

namespace {

constexpr int kEmpleados = 500;
const QString kEmpresa = QStringLiteral("bench");
const QDateTime kAhora(QDate(2025, 12, 31), QTime(18, 0));

QString numero(int i) {
    return QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
}

// The company through the store's own engine, one transaction per day.
qint64 construir(const QString& path) {
    using namespace docstore;
    using namespace docstore::detail;
    std::unique_ptr<Engine> engine = Engine::open(path, StoreOptions{});
    const QString base = QStringLiteral("empresas/") + kEmpresa;
    const qint64 ahora = nowMicros();
    engine->begin();
    for (int i = 0; i < kEmpleados; ++i) {
        Empleado e;
        e.numero = numero(i);
        e.nombre = QStringLiteral("Empleado %1").arg(e.numero);
        e.fechaIngreso = QStringLiteral("2020-01-06");
        engine->put(DocPath{base + QStringLiteral("/empleados"), e.numero}, e.toMap(), ahora);
    }
    ConfigSaldos politica;
    politica.vacMetodo = QStringLiteral("horas");
    engine->put(DocPath{base + QStringLiteral("/config"), QStringLiteral("saldos")},
                politica.toMap(), ahora);
    engine->commit();
    quint32 semilla = 4242;
    auto azar = [&semilla](int n) {
        semilla = semilla * 1103515245u + 12345u;
        return int((semilla >> 16) % quint32(n));
    };
    qint64 n = 0;
    for (QDate dia(2025, 1, 1); dia.year() == 2025; dia = dia.addDays(1)) {
        if (dia.dayOfWeek() > 5) continue;
        engine->begin();
        const QString fecha = fechaStr(dia);
        for (int i = 0; i < kEmpleados; ++i) {
            const struct {
                const char* tipo;
                QTime hora;
            } punches[] = {{"entrada", QTime(6, azar(15))},
                           {"loncheSalida", QTime(10, 0)},
                           {"loncheRegreso", QTime(10, 30)},
                           {"salida", QTime(14, 30 + azar(29))}};
            for (const auto& p : punches) {
                const qint64 us = QDateTime(dia, p.hora).toMSecsSinceEpoch() * 1000;
                Map m{{"numero", numero(i)},
                      {"nombre", QStringLiteral("Empleado %1").arg(numero(i))},
                      {"tipo", p.tipo},
                      {"fecha", fecha},
                      {"fechaHora", Timestamp{us}},
                      {"lat", 25.6866},
                      {"lng", -100.3161},
                      {"precision", 5.0},
                      {"gpsFalso", false},
                      {"sinFoto", true},
                      {"fotoId", ""},
                      {"corregido", false},
                      {"tardeMin", qint64(0)}};
                engine->put(DocPath{base + QStringLiteral("/registros"),
                                    QStringLiteral("r%1").arg(n++, 8, 10, QLatin1Char('0'))},
                            m, ahora);
            }
        }
        engine->commit();
    }
    return n;
}

// A statement that does not prepare ends the run: a baseline that reads nothing flatters.
sqlite3_stmt* preparar(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "plain SQL does not prepare: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return st;
}

void texto(sqlite3_stmt* st, int i, const QByteArray& b) {
    sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// Reads every row with its bytes; the number of rows.
qint64 leerFilas(sqlite3_stmt* st) {
    qint64 filas = 0, bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        bytes += sqlite3_column_bytes(st, 0) + sqlite3_column_bytes(st, 1);
        ++filas;
    }
    sqlite3_finalize(st);
    return bytes >= 0 ? filas : 0;
}

const QByteArray kRegistros = QStringLiteral("empresas/bench/registros").toUtf8();

// (b): one employee's punches of the year, by the index on the employee number. The file holds
// the one year only, so the date needs no filter of its own here.
qint64 sqlDeEmpleado(sqlite3* db, const QString& num) {
    sqlite3_stmt* st = preparar(
        db,
        "SELECT d.id, d.data FROM field_index n CROSS JOIN documents d ON d.doc = n.doc"
        " WHERE n.field = (SELECT i.id FROM indexed_fields i JOIN collections c ON c.id ="
        " i.collection WHERE c.path = ?1 AND i.name = 'numero') AND n.kind = 4 AND n.value = ?2");
    texto(st, 1, kRegistros);
    texto(st, 2, num.toUtf8());
    return leerFilas(st);
}

// (c): the whole company's punches of the year.
qint64 sqlDeEmpresa(sqlite3* db) {
    sqlite3_stmt* st = preparar(
        db,
        "SELECT d.id, d.data FROM field_index f CROSS JOIN documents d ON d.doc = f.doc"
        " WHERE f.field = (SELECT i.id FROM indexed_fields i JOIN collections c ON c.id ="
        " i.collection WHERE c.path = ?1 AND i.name = 'fecha') AND f.kind = 4"
        " AND f.value >= ?2 AND f.value <= ?3 ORDER BY f.value, f.id");
    texto(st, 1, kRegistros);
    texto(st, 2, "2025-01-01");
    texto(st, 3, "2025-12-31");
    return leerFilas(st);
}

// A plain connection with the cache settings the store gives its own.
sqlite3* abrirSql(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return nullptr;
    std::unique_ptr<docstore::detail::Engine> store =
        docstore::detail::Engine::open(path, docstore::StoreOptions{});
    for (const char* pragma : {"cache_size", "mmap_size"}) {
        sqlite3_stmt* st = preparar(store->handle(), QByteArray("PRAGMA ") + pragma);
        const qint64 valor = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        sqlite3_exec(db, QByteArray("PRAGMA ") + pragma + "=" + QByteArray::number(valor), nullptr,
                     nullptr, nullptr);
    }
    return db;
}

struct Serie {
    QList<double> v;
    Summary s() const { return summarize(v); }
};

void fila(const char* que, const Serie& s) {
    const Summary r = s.s();
    std::printf("  %-58s %9.2f %9.2f %9.2f ms\n", que, r.min, r.median, r.max);
}

// The vacation card's accrued hours as it shows them.
QString acreditadoMostrado(PantallaSaldos* p) {
    for (auto* l : p->findChildren<QLabel*>(QStringLiteral("acreditadoLabel")))
        if (l->isVisibleTo(p) && l->parentWidget()->objectName() == QLatin1String("saldoVacaciones"))
            return l->text();
    return QString();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 9;
    if (const qsizetype at = args.indexOf(QLatin1String("--runs")); at >= 0 && at + 1 < args.size())
        runs = qMax(1, args[at + 1].toInt());
    QString path;
    if (const qsizetype at = args.indexOf(QLatin1String("--keep")); at >= 0 && at + 1 < args.size())
        path = args[at + 1];
    QTemporaryDir dir;
    if (path.isEmpty()) path = dir.filePath(QStringLiteral("bench.store"));
    if (!QFileInfo::exists(path)) {
        QElapsedTimer t;
        t.start();
        const qint64 n = construir(path);
        std::printf("built %d employees, %lld punches of 2025 in %.1f s\n", kEmpleados, n,
                    t.elapsed() / 1000.0);
    }
    Reloj::fijar(kAhora);
    empresaIdActual = kEmpresa;
    idiomaEs = false;
    ChannelStack canal(path);
    Nube::usarCliente(canal.client.get());
    std::unique_ptr<docstore::Store> store = docstore::Store::open(path);
    docstore::LocalClient directo(*store);
    sqlite3* db = abrirSql(path);
    if (!db) return 1;
    UsuarioAdmin admin;
    admin.usuario = QStringLiteral("admin");
    admin.rol = QStringLiteral("Admin");
    adminActual = admin;

    VelkaroApp raiz;
    raiz.resize(1280, 800);
    raiz.show();
    auto* tab = new TabEmpleados;
    raiz.reemplazar(tab);
    while (tab->tarjetas().size() < kEmpleados) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    Serie pagina, lecturaCanal, lecturaDirecta, sqlEmpleado, empresa, sqlEmpresa;
    bool iguales = true;
    qint64 filasEmpleado = 0, filasEmpresa = 0;
    for (int r = 0; r < runs + 1; ++r) {
        // A different employee each run, so no run reads what the one before left warm.
        TarjetaEmpleado* t = tab->tarjetas()[(r * 97) % kEmpleados];
        const Empleado e = t->empleado();
        QElapsedTimer reloj;
        reloj.start();
        t->botonSaldos()->click();
        auto* p = qobject_cast<PantallaSaldos*>(raiz.pantallaActual());
        while (!p || !p->horasLeidas() || p->politica().vacMetodo != QLatin1String("horas")) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            p = qobject_cast<PantallaSaldos*>(raiz.pantallaActual());
        }
        const double ms = reloj.nsecsElapsed() / 1e6;
        const double horas = p->horasAnio().value_or(-1);
        const QString mostrado = acreditadoMostrado(p);
        cerrarPantalla(p);
        QCoreApplication::processEvents();

        // Where the page's time goes: its one read, through the channel and directly.
        const QDateTime enero = QDate(2025, 1, 1).startOfDay();
        reloj.restart();
        const qsizetype nCanal = QCoro::waitFor(Nube::registrosRangoDe(e.numero, enero, kAhora)).size();
        const double msCanal = reloj.nsecsElapsed() / 1e6;
        Nube::usarCliente(&directo);
        reloj.restart();
        const qsizetype nDirecto = QCoro::waitFor(Nube::registrosRangoDe(e.numero, enero, kAhora)).size();
        const double msDirecto = reloj.nsecsElapsed() / 1e6;
        Nube::usarCliente(canal.client.get());
        iguales &= nCanal == nDirecto;
        reloj.restart();
        filasEmpleado = sqlDeEmpleado(db, e.numero);
        const double msSql = reloj.nsecsElapsed() / 1e6;

        // The company-wide read, aggregated, for reference, and the same hours.
        reloj.restart();
        const QList<Registro> todos = QCoro::waitFor(Nube::registrosRango(
            QDate(2025, 1, 1).startOfDay(), kAhora));
        const double deEmpresa = horasTrabajadas(todos, e.numero);
        const double msEmpresa = reloj.nsecsElapsed() / 1e6;
        reloj.restart();
        filasEmpresa = sqlDeEmpresa(db);
        const double msSqlEmpresa = reloj.nsecsElapsed() / 1e6;
        iguales &= deEmpresa == horas && horas > 0;
        if (r == 0) {
            std::printf("employee %s: %.2f worked hours of 2025; the card: %s\n",
                        qPrintable(e.numero), horas, qPrintable(mostrado));
            continue;  // the first run warms the file's pages for every reader alike
        }
        pagina.v.append(ms);
        lecturaCanal.v.append(msCanal);
        lecturaDirecta.v.append(msDirecto);
        sqlEmpleado.v.append(msSql);
        empresa.v.append(msEmpresa);
        sqlEmpresa.v.append(msSqlEmpresa);
    }
    std::printf("%d runs, %lld punches of one employee, %lld of the company\n", runs,
                filasEmpleado, filasEmpresa);
    std::printf("  %-58s %9s %9s %9s\n", "", "min", "median", "max");
    fila("(a) balances page: push to the cards with the year's hours", pagina);
    fila("    its read alone (Nube::registrosRangoDe), through the channel", lecturaCanal);
    fila("    the same read directly on the store", lecturaDirecta);
    fila("(b) plain SQL, the employee's punches of the year", sqlEmpleado);
    fila("(c) the company's punches of the year, channel + aggregate", empresa);
    fila("(c) plain SQL, the company's punches of the year", sqlEmpresa);
    const double ratio = pagina.s().median / sqlEmpleado.s().median;
    std::printf("  %-58s %.2f  %s\n", "(a) / (b), medians, target <= 1.5", ratio,
                ratio <= 1.5 ? "PASS" : "FAIL");
    std::printf("  %-58s %.2f\n", "(a) / (c) plain SQL of the company, medians",
                pagina.s().median / sqlEmpresa.s().median);
    std::printf("  %-58s %s\n", "hours of (a) equal those of (c), every run",
                iguales ? "PASS" : "FAIL");
    raiz.reemplazar(new QWidget);
    QCoreApplication::processEvents();
    sqlite3_close(db);
    Nube::usarCliente(nullptr);
    return ratio <= 1.5 && iguales ? 0 : 1;
}
