// records_demo: seeds a demo company in a store in a fresh temporary folder, runs the weekly
// payroll over it and prints the rows.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "docstore/async.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "nomina.h"
#include "nube.h"

namespace {

// `pin` is in clear here and is hashed before the employee is saved. `turno` "1" starts at 6:00,
// any other at 14:00.
struct Demo {
    QString numero;
    QString nombre;
    QString pin;
    QString turno;
};

// One workday: entry, lunch out and back, exit; `extraMin` minutes after the scheduled end.
QList<docstore::Map> jornada(const Demo& e, const QDate& dia, int tardeMin, int extraMin) {
    const QTime inicio = e.turno == QLatin1String("1") ? QTime(6, 0) : QTime(14, 0);
    // Lateness moves the entry alone: 12 minutes on shift "1" gives 6:12, with lunch and exit
    // where they were.
    const QDateTime entrada = QDateTime(dia, inicio).addSecs(tardeMin * 60);
    const QDateTime lonche = QDateTime(dia, inicio).addSecs(4 * 3600);
    // Eight hours of work plus the half-hour lunch, then the extra time: on shift "1" with 90
    // extra minutes the exit is at 16:00.
    const QDateTime salida = QDateTime(dia, inicio).addSecs(8 * 3600 + 30 * 60 + extraMin * 60);
    auto punch = [&](const QString& tipo, const QDateTime& t, int tarde) {
        docstore::Map m;
        m.insert("numero", e.numero);
        m.insert("nombre", e.nombre);
        m.insert("tipo", tipo);
        // The date of the workday, not of the punch. On the 14:00 shift 90 extra minutes put the
        // exit at midnight, already the next day, yet it still belongs to `dia`.
        m.insert("fecha", fechaStr(dia));
        // The timestamp takes microseconds, Qt gives milliseconds.
        m.insert("fechaHora", docstore::Timestamp{t.toMSecsSinceEpoch() * 1000});
        m.insert("lat", docstore::Value());
        m.insert("lng", docstore::Value());
        m.insert("precision", docstore::Value());
        m.insert("gpsFalso", false);
        m.insert("sinFoto", true);
        m.insert("fotoId", "");
        m.insert("corregido", false);
        m.insert("tardeMin", tarde);
        return m;
    };
    // In the order of the day. The lateness is recorded on the entry punch alone.
    return {punch("entrada", entrada, tardeMin), punch("loncheSalida", lonche, 0),
            punch("loncheRegreso", lonche.addSecs(30 * 60), 0), punch("salida", salida, 0)};
}

// Makes the callback-style add() awaitable: one callback resumes the coroutine, the other reports
// the failure. `m` is taken by value so that the coroutine keeps its own copy while suspended.
QCoro::Task<void> agregarRegistro(docstore::Map m) {
    docstore::Client& c = Nube::cliente();
    docstore::CallbackAwaiter<QString> espera(
        [&c, m](docstore::Callback<QString> ok, docstore::ErrorCallback fail) {
            c.add(Nube::col("registros"), m, std::move(ok), std::move(fail));
        });
    co_await espera;
}

// Each row repeats the column widths of the header, so a width changed in one place must change in
// the other.
void imprimir(const QList<FilaNomina>& filas, const QDate& lunes) {
    std::printf("Payroll, week %s -> %s\n\n", qPrintable(fechaStr(lunes)), qPrintable(fechaStr(lunes.addDays(6))));
    std::printf("%-16s %-4s", "Name", "No.");
    for (const char* d : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) std::printf(" %6s", d);
    std::printf(" %7s %7s %6s %4s %6s %8s %8s %6s\n", "Regular", "Overt.", "Double", "Late", "Absent", "Holidays",
                "Vacation", "Sick");
    for (const FilaNomina& f : filas) {
        std::printf("%-16s %-4s", qPrintable(f.nombre), qPrintable(f.numero));
        for (double h : f.horasDia) std::printf(" %6s", qPrintable(fmtH(h)));
        std::printf(" %7s %7s %6s %4d %6d %8d %8s %6s\n", qPrintable(fmtH(f.regulares)), qPrintable(fmtH(f.extra)),
                    qPrintable(fmtH(f.doble)), f.tardanzas, f.faltas, f.festivos, qPrintable(fmtH(f.vacacionesH)),
                    qPrintable(fmtH(f.enfermedadH)));
    }
}

// Seeds the week, computes the payroll, prints it and ends the event loop with 0, or 1 after an
// exception. The pointers must stay valid until then; both objects live in main(), which is
// blocked in exec().
QCoro::Task<> correr(QCoreApplication* app, docstore::Client* cliente) {
    int salida = 0;
    try {
        // Comes before the first Nube call, which finds its client this way. It is taken back at
        // the end on both paths, because the client is a local of main().
        Nube::usarCliente(cliente);
        empresaIdActual = QStringLiteral("demo");
        // Last week, Monday to Sunday, so every day is already past.
        const QDate hoy = Reloj::ahora().date();
        // Back to this week's Monday, then one week more. On a Wednesday (day 3) that is 2 + 7 = 9
        // days back; on a Monday, 7.
        const QDate lunes = hoy.addDays(-(hoy.dayOfWeek() - 1) - 7);

        const QList<Demo> demo{{"101", "Carmen Ortiz", "4821", "1"},
                               {"102", "Luis Herrera", "7310", "1"},
                               {"103", "Ana Beltran", "2954", "2"},
                               {"104", "Jorge Salas", "6607", "2"}};
        for (const Demo& d : demo) {
            Empleado e;
            e.numero = d.numero;
            e.nombre = d.nombre;
            e.pin = hashClave(d.pin);
            e.turno = d.turno;
            // Hired 400 days before that Monday, so more than a year of service by the week
            // computed.
            e.fechaIngreso = fechaStr(lunes.addDays(-400));
            co_await Nube::guardarEmpleado(e);
        }
        for (int i = 0; i < 5; ++i) {
            const QDate dia = lunes.addDays(i);
            if (i == 3) continue;  // Thursday: plant closed, paid
            for (int k = 0; k < demo.size(); ++k) {
                const Demo& d = demo[k];
                // These two days must match the leave saved below, which runs from lunes + 1 to
                // lunes + 2.
                if (d.numero == "103" && i >= 1 && i <= 2) continue;  // on vacation
                if (d.numero == "104" && i == 4) continue;            // absent on Friday
                const int tarde = (d.numero == "102" && i == 0) ? 12 : 0;
                // `k` is the place in the list: 101 and 103 (0 and 2) stay 90 minutes on each day
                // they work, 102 and 104 stay five hours on Wednesday alone. For 104 that exit
                // falls at 3:30 on Thursday.
                const int extra = (k % 2 == 0) ? 90 : (i == 2 ? 300 : 0);
                for (const docstore::Map& m : jornada(d, dia, tarde, extra)) co_await agregarRegistro(m);
            }
        }
        // The same Thursday the loop skipped (i == 3). Without this record the day would have
        // neither punches nor a reason for their absence.
        DiaEspecial feriado;
        feriado.fecha = fechaStr(lunes.addDays(3));
        feriado.nombre = "Dia de la planta";
        feriado.cierraPlanta = true;
        co_await Nube::guardarEspecial(feriado);
        Permiso vac;
        vac.numero = "103";
        vac.nombre = "Ana Beltran";
        vac.tipo = "vacaciones";
        vac.desde = fechaStr(lunes.addDays(1));
        vac.hasta = fechaStr(lunes.addDays(2));
        // Hours are keyed by date string, one entry for each day of the leave: 8 + 8 = 16 hours.
        vac.horasPorFecha = {{vac.desde, 8.0}, {vac.hasta, 8.0}};
        vac.registradoPor = "demo";
        co_await Nube::guardarPermiso(vac);

        EstadoNomina estado;
        // Has to be the Monday that was seeded. The calculation starts after the writes above have
        // been awaited, and the rows are read once it has finished.
        estado.inicio = lunes.startOfDay();
        co_await estado._calcular();
        imprimir(estado.filas, lunes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "records_demo: %s\n", e.what());
        salida = 1;
    }
    Nube::usarCliente(nullptr);
    app->exit(salida);
}

}  // namespace

// The order of the locals matters: they are destroyed in reverse, so the client goes before the
// store it refers to, and the folder is removed last.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "records_demo: no temporary folder\n");
        return 1;
    }
    std::unique_ptr<docstore::Store> store;
    try {
        store = docstore::Store::open(dir.filePath("demo.store"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "records_demo: %s\n", e.what());
        return 1;
    }
    docstore::LocalClient cliente(*store);
    // Started from the event loop rather than directly: exit() called before exec() would have no
    // effect, and the program would then wait forever.
    QTimer::singleShot(0, [&] { correr(&app, &cliente); });
    return app.exec();
}
