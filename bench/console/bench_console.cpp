// bench_console: the payroll PDF of a week of 500 employees, against the payroll computation of
// that week with its four reads (the step the payroll tab takes before the PDF button can be
// pressed), measured alternately in one run on one store file: 500 employees with four punches
// on every workday of a year, and a few special days and leave records.
//
// Prints min/median/max of each and the ratio of the medians; target: the PDF takes no longer.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/summary.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "engine.h"
#include "estado.h"
#include "nomina.h"
#include "nomina_salida.h"
#include "nube.h"
#include "reloj.h"

namespace {

// The final verdict also compares the row count with this number, so each employee must give
// exactly one payroll row.
constexpr int kEmpleados = 500;
// Odd, so the median is a real middle run: of 21 sorted values, index 10 has ten on either side.
constexpr int kVeces = 21;
const QString kEmpresa = QStringLiteral("bench");
const QDate kLunes(2025, 3, 10);

// Turns a zero-based index into a four-digit number: 0 gives "0001", 499 gives "0500". Employees,
// leave records and punches all use it, which is what ties them together.
QString numero(int i) { return QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')); }

// Names of realistic length, some long enough to wrap in the PDF's name column.
QString nombre(int i) {
    static const char* nombres[] = {"Ana", "Luis", "María José", "Juan Carlos", "Lucía", "Jesús"};
    static const char* apellidos[] = {"García", "Hernández Martínez", "López", "De la Fuente Villarreal",
                                      "Ruiz", "Sánchez"};
    // The index is read as base-6 digits, so the first 216 combinations differ: 37 gives name 1,
    // surname 0, surname 1, "Luis García Hernández Martínez".
    QString n = QStringLiteral("%1 %2 %3")
                    .arg(QString::fromUtf8(nombres[i % 6]), QString::fromUtf8(apellidos[(i / 6) % 6]),
                         QString::fromUtf8(apellidos[(i / 36) % 6]));
    if (i % 50 == 0) n += QStringLiteral(" y Rodríguez de Arellano");
    return n;
}

// Fills the file through the storage engine directly, with explicit transactions. The engine
// closes on return, before main opens the same file as a store.
void construir(const QString& path) {
    using namespace docstore;
    std::unique_ptr<detail::Engine> engine = detail::Engine::open(path, StoreOptions{});
    const auto col = [](const char* c) { return QStringLiteral("empresas/%1/%2").arg(kEmpresa, c); };
    const qint64 ahora = detail::nowMicros();
    engine->begin();
    for (int i = 0; i < kEmpleados; ++i) {
        Empleado e;
        e.numero = numero(i);
        e.nombre = nombre(i);
        engine->put(detail::DocPath{col("empleados"), e.numero}, e.toMap(), ahora);
    }
    DiaEspecial festivo;
    festivo.fecha = fechaStr(kLunes.addDays(2));
    festivo.nombre = QStringLiteral("Festivo");
    festivo.pagoCompleto = festivo.cierraPlanta = true;
    engine->put(detail::DocPath{col("especiales"), festivo.fecha}, festivo.toMap(), ahora);
    // Every 25th employee, 20 in all, is on paid leave for eight hours on the Thursday; even
    // indexes are sick, odd ones on vacation.
    for (int i = 0; i < kEmpleados; i += 25) {
        Permiso p;
        p.numero = numero(i);
        p.tipo = i % 2 ? QStringLiteral("vacaciones") : QStringLiteral("enfermedad");
        p.desde = p.hasta = fechaStr(kLunes.addDays(3));
        p.horasPorFecha = {{p.desde, 8.0}};
        p.pagado = true;
        Map doc = p.toMap();
        doc.insert("creadoEn", Timestamp{ahora});  // the commit time a store write would give
        engine->put(detail::DocPath{col("permisos"), QStringLiteral("p%1").arg(i)}, doc, ahora);
    }
    engine->commit();

    // The fixed seed gives the same punches on every run, so runs on different builds measure the
    // same data.
    quint32 semilla = 7;
    const auto azar = [&semilla](int n) {
        // Unsigned arithmetic wraps by definition. The result comes from the upper 16 bits, since
        // the low bits of such a generator repeat quickly; azar(n) lies between 0 and n - 1.
        semilla = semilla * 1103515245u + 12345u;
        return int((semilla >> 16) % quint32(n));
    };
    // Runs on across days, so no punch id repeats: 261 workdays of 2,000 punches use r00000000 to
    // r00521999.
    qint64 n = 0;
    for (QDate dia(2025, 1, 1); dia.year() == 2025; dia = dia.addDays(1)) {
        if (dia.dayOfWeek() > 5) continue;
        // One transaction holds a whole day's 2,000 punches, which spares a commit for each punch.
        engine->begin();
        for (int i = 0; i < kEmpleados; ++i) {
            // About one clock-in in ten draws a delay, of 0 to 19 minutes; the others are on time.
            const int tarde = azar(10) == 0 ? azar(20) : 0;
            // Without a delay, leaving at 14:30 makes eight hours net of the half-hour lunch. The
            // random part adds up to 299 minutes, so the last exit is at 19:29.
            const struct {
                const char* tipo;
                QTime hora;
            } marcas[] = {{"entrada", QTime(6, tarde)},
                          {"loncheSalida", QTime(10, 0)},
                          {"loncheRegreso", QTime(10, 30)},
                          {"salida", QTime(14, 30).addSecs(azar(300) * 60)}};
            for (const auto& m : marcas) {
                Map doc;
                doc.insert("numero", numero(i));
                doc.insert("nombre", nombre(i));
                doc.insert("tipo", m.tipo);
                doc.insert("fecha", fechaStr(dia));
                // The local wall time becomes UTC microseconds here, so the stored value depends
                // on the time zone main has set.
                doc.insert("fechaHora", Timestamp{QDateTime(dia, m.hora).toMSecsSinceEpoch() * 1000});
                doc.insert("lat", 25.6866);
                doc.insert("lng", -100.3161);
                doc.insert("precision", 5.0);
                doc.insert("gpsFalso", false);
                doc.insert("sinFoto", true);
                doc.insert("fotoId", "");
                doc.insert("corregido", false);
                doc.insert("tardeMin", qstrcmp(m.tipo, "entrada") == 0 ? tarde : 0);
                engine->put(detail::DocPath{col("registros"), QStringLiteral("r%1").arg(n++, 8, 10, QLatin1Char('0'))},
                            doc, ahora);
            }
        }
        engine->commit();
    }
}

struct Cifras {
    QList<double> ms;
    void anotar(const QElapsedTimer& t) { ms << t.nsecsElapsed() / 1e6; }
    double mediana() const { return summarize(ms).median; }
    void imprimir(const char* que) const {
        const Summary r = summarize(ms);
        std::printf("  %-44s min %8.1f  median %8.1f  max %8.1f ms\n", que, r.min, r.median,
                    r.max);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Must come before the first local time conversion: the punches and the start of the week both
    // use the local zone, and the data would otherwise vary with the machine.
    qputenv("TZ", "America/Los_Angeles");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Declared before the store, so it is destroyed after it and the folder is removed once the
    // file is closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.store"));
    QElapsedTimer t;
    t.start();
    construir(path);
    std::printf("built %d employees with a year of punches in %.1f s\n", kEmpleados, t.elapsed() / 1000.0);

    std::unique_ptr<docstore::Store> store = docstore::Store::open(path);
    docstore::LocalClient cliente(*store);
    Nube::usarCliente(&cliente);
    empresaIdActual = kEmpresa;
    // Sunday evening of the measured week, later than its last punch.
    Reloj::fijar(QDateTime(kLunes.addDays(6), QTime(20, 0)));

    Cifras nomina, pdf;
    qsizetype filas = 0, bytes = 0;
    for (int i = 0; i < kVeces; ++i) {
        // A new state each round, so no computation starts from the rows of the one before.
        // Alternating the two measurements spreads any drift of the machine over both.
        EstadoNomina estado;
        estado.inicio = kLunes.startOfDay();
        t.restart();
        // Blocks until the coroutine ends, so the time includes the reads it awaits.
        QCoro::waitFor(estado._calcular());
        nomina.anotar(t);

        t.restart();
        const QByteArray documento = pdfNomina(estado.filas, estado.inicio);
        pdf.anotar(t);
        filas = estado.filas.size();
        bytes = documento.size();
    }
    // The client is a local of main, so the pointer to it is withdrawn before it goes away.
    Nube::usarCliente(nullptr);

    std::printf("week of %s, %lld rows, PDF of %lld bytes; %d runs each, alternating\n",
                qPrintable(fechaStr(kLunes)), qint64(filas), qint64(bytes), kVeces);
    nomina.imprimir("payroll computation with its four reads");
    pdf.imprimir("payroll PDF of those rows");
    const double ratio = pdf.mediana() / nomina.mediana();
    // The row count guards against a quick but incomplete result. Medians of 30 and 40 ms give
    // 0.75 and pass only with all 500 rows; the exit status carries the verdict.
    const bool ok = ratio <= 1.0 && filas == kEmpleados;
    std::printf("  %-44s %s  (%.2fx)\n", "PDF median <= payroll median", ok ? "PASS" : "FAIL", ratio);
    return ok ? 0 : 1;
}
