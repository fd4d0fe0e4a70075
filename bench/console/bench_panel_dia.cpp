// Day panel benchmark: 500 active employees with 2,000 punches today on the console's first
// tab; another process writes one punch, and the time runs from that write's call to the end
// of the panel's redraw. The baseline, in the same run, is the store's own delivery of the same
// change to a plain watch of the same query on the same connection: the panel's share is the
// difference. The other process's write reaches this connection by the word of its commit
// (the store's change notification); each round starts at a random moment, as punches come.
//
//   bench_panel_dia [--rondas N]
//   bench_panel_dia --escritor FILE   (the writing process; started by the benchmark itself)
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "admin_bench.h"
#include "common/summary.h"
#include "ayudas.h"
#include "common/spin.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "estado.h"
#include "nube.h"
#include "pantalla_admin.h"
#include "reloj.h"
#include "tab_panel_dia.h"
#include "velkaro_app.h"

namespace {

constexpr int kEmpleados = 500;
constexpr int kRegistros = 2000;
const QString kEmpresa = QStringLiteral("bench");

// One clock for both processes.
qint64 ahoraNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

QString numero(int i) {
    return QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
}

docstore::Map punch(const QString& num, const QString& fecha, const QString& tipo,
                    const QDateTime& t) {
    return docstore::Map{
        {"numero", num},
        {"nombre", QStringLiteral("Empleado ") + num},
        {"tipo", tipo},
        {"fecha", fecha},
        {"fechaHora", docstore::Value(docstore::Timestamp{t.toMSecsSinceEpoch() * 1000})},
        {"tardeMin", qint64(0)}};
}

QString coleccion(const char* nombre) {
    return QStringLiteral("empresas/") + kEmpresa + QLatin1Char('/') + QLatin1String(nombre);
}

// The other process: one punch per line read ("numero fecha tipo"), then, once it is
// committed, the monotonic time of the call that started it on a line of its own.
int escritor(const QString& archivo) {
    std::unique_ptr<docstore::Store> store = docstore::Store::open(archivo);
    QTextStream entrada(stdin);
    QTextStream salida(stdout);
    QString linea;
    while (entrada.readLineInto(&linea)) {
        const QStringList p = linea.split(QLatin1Char(' '));
        if (p.size() != 3) return 2;
        const qint64 llamada = ahoraNs();
        bool hecho = false;
        bool fallo = false;
        store->add(
            coleccion("registros"), punch(p[0], p[1], p[2], QDateTime::currentDateTime()),
            [&](QString) { hecho = true; }, [&](const docstore::Error&) { fallo = true; });
        spinUntil([&] { return hecho || fallo; }, 20000);
        if (fallo) return 1;
        salida << llamada << Qt::endl;
    }
    return 0;
}

struct Cifras {
    QList<double> ms;
    void agregar(double v) { ms.append(v); }
    void imprimir(const char* nombre) const {
        if (ms.isEmpty()) return;
        const Summary r = summarize(ms);
        std::printf("  %-44s min %7.2f  median %7.2f  max %7.2f ms\n", nombre, r.min, r.median,
                    r.max);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rondas = 40;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--escritor")) return escritor(args[i + 1]);
        if (args[i] == QLatin1String("--rondas")) rondas = args[i + 1].toInt();
    }

    QTemporaryDir carpeta;
    qputenv("XDG_CONFIG_HOME", carpeta.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString archivo = carpeta.filePath(QStringLiteral("bench.store"));
    std::unique_ptr<docstore::Store> store = docstore::Store::open(archivo);
    docstore::LocalClient cliente(*store);
    Nube::usarCliente(&cliente);
    empresaIdActual = kEmpresa;
    idiomaEs = false;

    // The company: 500 active employees, and 2,000 punches today (four per employee).
    const QDateTime inicio = QDateTime::currentDateTime();
    const QString hoy = fechaStr(inicio);
    int pendientes = 0;
    bool fallo = false;
    auto alTerminar = [&] { --pendientes; };
    auto alFallar = [&](const docstore::Error&) { fallo = true; };
    for (int i = 0; i < kEmpleados; ++i) {
        Empleado e;
        e.numero = numero(i);
        e.nombre = QStringLiteral("Empleado %1").arg(i + 1, 4, 10, QLatin1Char('0'));
        ++pendientes;
        store->set(coleccion("empleados") + QLatin1Char('/') + e.numero, e.toMap(), false,
                   alTerminar, alFallar);
    }
    const char* tipos[] = {"entrada", "loncheSalida", "loncheRegreso", "salida"};
    for (int k = 0; k < kRegistros; ++k) {
        ++pendientes;
        store->add(
            coleccion("registros"),
            punch(numero(k % kEmpleados), hoy, QString::fromLatin1(tipos[k / kEmpleados]),
                  inicio.addSecs(-3600 + k)),
            [&](QString) { --pendientes; }, alFallar);
    }
    if (!spinUntil([&] { return pendientes == 0 || fallo; }, 120000) || fallo) {
        std::fprintf(stderr, "seeding the company failed\n");
        return 1;
    }

    // The baseline: a plain watch of the same query on the same connection, made before the
    // panel's, so that the store runs it first at each change.
    qint64 entrega = 0;
    int vistos = 0;
    docstore::Subscription base = store->watchQuery(
        docstore::Query{coleccion("registros"), {}, 0}.where(QStringLiteral("fecha"),
                                                             docstore::Op::Equal, hoy),
        [&](docstore::QuerySnapshot s) {
            if (int(s.docs.size()) > vistos) {
                vistos = int(s.docs.size());
                entrega = ahoraNs();
            }
        },
        nullptr);

    // The real screen: the console of a signed-in administrator, on its day panel.
    entrarComoAdministrador(kEmpresa);
    VelkaroApp raiz;
    raiz.resize(1280, 800);
    raiz.show();
    QElapsedTimer apertura;
    apertura.start();
    auto* consola = new PantallaAdmin;
    raiz.reemplazar(consola);
    auto* panel = qobject_cast<TabPanelDia*>(consola->tabActual());
    auto lleno = [&] {
        return panel->tarjetas().size() == kEmpleados &&
               panel->tarjetas().first()->estado() == QLatin1String("Out");
    };
    if (!spinUntil(lleno, 20000)) {
        std::fprintf(stderr, "the panel did not fill\n");
        return 1;
    }
    const double msApertura = apertura.nsecsElapsed() / 1e6;
    spinUntil([&] { return vistos >= kRegistros; }, 20000);

    qint64 redibujo = 0;
    QObject::connect(panel, &TabPanelDia::redibujado, [&] { redibujo = ahoraNs(); });

    QProcess otro;
    otro.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    otro.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--escritor"), archivo});
    if (!otro.waitForStarted(10000)) {
        std::fprintf(stderr, "the writing process did not start\n");
        return 1;
    }

    // One series of rounds: `escribir` writes a punch, `confirmado` gives its commit time once
    // known (0 before).
    struct Serie {
        Cifras aEntrega, aRedibujo, delPanel;
    };
    auto medir = [&](auto escribir, auto confirmado, Serie& serie) {
        for (int r = 0; r < rondas; ++r) {
            spinFor(int(QRandomGenerator::global()->bounded(100)));
            // A fifth punch for one employee: a clock-in again, after the day's clock-out.
            const int quien = int(QRandomGenerator::global()->bounded(kEmpleados));
            TarjetaDia* tarjeta = panel->tarjetas()[quien];
            const int antes = vistos;
            redibujo = 0;
            entrega = 0;
            escribir(numero(quien), QStringLiteral("entrada"));
            qint64 escrito = 0;
            const bool ok = spinUntil([&] {
                if (!escrito) escrito = confirmado();
                return escrito && vistos > antes && redibujo &&
                       tarjeta->estado() == QLatin1String("Working");
            }, 20000);
            if (!ok) return false;
            serie.aEntrega.agregar((entrega - escrito) / 1e6);
            serie.aRedibujo.agregar((redibujo - escrito) / 1e6);
            serie.delPanel.agregar((redibujo - entrega) / 1e6);
            // Back to "Out" for the next round; both watches have seen it before that starts.
            escribir(numero(quien), QStringLiteral("salida"));
            escrito = 0;
            spinUntil([&] {
                if (!escrito) escrito = confirmado();
                return escrito && tarjeta->estado() == QLatin1String("Out") && vistos >= antes + 2;
            }, 20000);
        }
        return true;
    };

    Serie deOtro;
    const bool okOtro = medir(
        [&](const QString& num, const QString& tipo) {
            otro.write((num + QLatin1Char(' ') + hoy + QLatin1Char(' ') + tipo + QLatin1Char('\n'))
                           .toUtf8());
        },
        [&]() -> qint64 { return otro.canReadLine() ? otro.readLine().trimmed().toLongLong() : 0; },
        deOtro);
    otro.closeWriteChannel();
    otro.waitForFinished(10000);

    // The same punch written on this connection, as this machine's own time clock would. The
    // store runs the watches inside the write, before it reports the commit: the time runs
    // from the call that starts the write.
    Serie deAqui;
    qint64 inicioAqui = 0;
    const bool okAqui = okOtro && medir(
                                      [&](const QString& num, const QString& tipo) {
                                          inicioAqui = ahoraNs();
                                          store->add(
                                              coleccion("registros"),
                                              punch(num, hoy, tipo, QDateTime::currentDateTime()),
                                              [](QString) {}, alFallar);
                                      },
                                      [&] { return inicioAqui; }, deAqui);
    if (!okAqui) {
        std::fprintf(stderr, "a punch did not reach the panel\n");
        return 1;
    }

    std::printf("Day panel, %d active employees, %d punches today, %d rounds each\n", kEmpleados,
                kRegistros, rondas);
    std::printf("  opening the tab (reads and 500 cards): %.1f ms\n", msApertura);
    std::printf(" punch written by another process:\n");
    deOtro.aEntrega.imprimir("write call -> store delivery (baseline)");
    deOtro.aRedibujo.imprimir("write call -> panel redraw done (goal < 100)");
    deOtro.delPanel.imprimir("baseline delivery -> redraw done");
    std::printf(" punch written on the panel's own connection:\n");
    deAqui.aEntrega.imprimir("write call -> store delivery (baseline)");
    deAqui.aRedibujo.imprimir("write call -> panel redraw done");
    deAqui.delPanel.imprimir("baseline delivery -> redraw done");
    return 0;
}
