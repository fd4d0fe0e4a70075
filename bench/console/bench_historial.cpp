// Punch history benchmark: the console's history tab on a company of 500 employees with a year
// of punches (four a day, every day), reading through the cloud-database channel as the
// application does. The tab's search of its default seven days, for everyone (14,000 punches),
// is timed from the call that a choice of date or employee makes (TabHistorial::_buscar) to
// the list drawn: the tab's signal that the list is set, then the visible cards painted. The
// baseline, in the same run on the same file, is the store's own read of the same selection
// (the punches with a workday date between the two dates), on a connection of its own.
//
// Then the list's scrolling: one viewport painted, and the whole list scrolled through in steps
// of one viewport, each painted.
//
//   bench_historial [--rondas N] [--captura FILE.png] [FILE]
// An existing FILE is measured as it is (built by an earlier run); otherwise the company is
// built in a temporary folder, or in FILE, which then stays.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "admin_bench.h"
#include "common/channel_stack.h"
#include "common/summary.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "engine.h"
#include "estado.h"
#include "nube.h"
#include "pantalla_admin.h"
#include "reloj.h"
#include "tab_historial.h"
#include "velkaro_app.h"

namespace {

constexpr int kEmpleados = 500;
constexpr int kDiasHistoria = 365;  // up to the last day of the week searched
const QString kEmpresa = QStringLiteral("bench");
// Sunday evening: the tab's default range is Monday 2025-03-10 to this Sunday.
const QDateTime kAhora(QDate(2025, 3, 16), QTime(18, 0));

QString numero(int i) { return QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')); }

QString nombre(int i) {
    static const char* nombres[] = {"Ana Sofía", "Luis", "María José", "Juan Carlos", "Lucía",
                                    "Jesús", "Fernanda", "José Ángel"};
    static const char* apellidos[] = {"García", "Hernández", "López", "De la Fuente",
                                      "Ruiz",   "Sánchez",   "Treviño", "Villarreal Garza"};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromUtf8(nombres[i % 8]), QString::fromUtf8(apellidos[(i / 8) % 8]),
             QString::fromUtf8(apellidos[(i / 64) % 8]));
}

// The company, built through the store's engine in one transaction per day. Each punch has
// every field the time clock writes; a few come late, a few without a photo or with a faked
// position, a few corrected, so the cards show their flags.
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
        e.turno = QStringLiteral("1");
        e.dias = {1, 2, 3, 4, 5, 6, 7};
        e.activo = true;
        e.fotoId = QStringLiteral("perfil%1").arg(i);
        engine->put(detail::DocPath{col("empleados"), e.numero}, e.toMap(), ahora);
    }
    engine->commit();

    quint32 semilla = 2025;
    const auto azar = [&semilla](int n) {
        semilla = semilla * 1103515245u + 12345u;
        return int((semilla >> 16) % quint32(n));
    };
    qint64 n = 0;
    const QDate ultimo = kAhora.date();
    for (QDate dia = ultimo.addDays(1 - kDiasHistoria); dia <= ultimo; dia = dia.addDays(1)) {
        engine->begin();
        for (int i = 0; i < kEmpleados; ++i) {
            const int tarde = azar(8) == 0 ? 1 + azar(25) : 0;
            const struct {
                const char* tipo;
                QTime hora;
            } marcas[] = {{"entrada", QTime(6, tarde, azar(60))},
                          {"loncheSalida", QTime(10, azar(5), azar(60))},
                          {"loncheRegreso", QTime(10, 30 + azar(5), azar(60))},
                          {"salida", QTime(14, 30).addSecs(azar(90) * 60 + azar(60))}};
            for (const auto& m : marcas) {
                const bool sinFoto = azar(40) == 0;
                Map doc;
                doc.insert("numero", numero(i));
                doc.insert("nombre", nombre(i));
                doc.insert("tipo", m.tipo);
                doc.insert("fecha", fechaStr(dia));
                doc.insert("fechaHora",
                           Timestamp{QDateTime(dia, m.hora).toMSecsSinceEpoch() * 1000});
                doc.insert("lat", 25.6866 + azar(200) * 1e-6);
                doc.insert("lng", -100.3161 + azar(200) * 1e-6);
                doc.insert("precision", 4.0 + azar(20));
                doc.insert("gpsFalso", azar(300) == 0);
                doc.insert("sinFoto", sinFoto);
                doc.insert("fotoId", sinFoto ? QString() : QStringLiteral("foto%1").arg(n));
                doc.insert("corregido", azar(200) == 0);
                doc.insert("tardeMin", qstrcmp(m.tipo, "entrada") == 0 ? tarde : 0);
                engine->put(detail::DocPath{col("registros"),
                                            QStringLiteral("r%1").arg(n++, 8, 10, QLatin1Char('0'))},
                            doc, ahora);
            }
        }
        engine->commit();
    }
}

struct Cifras {
    QList<double> ms;
    void operator<<(double v) { ms.append(v); }
    double mediana() const { return summarize(ms).median; }
    void imprimir(const char* que, const char* unidad = "ms") const {
        const Summary r = summarize(ms);
        std::printf("  %-52s min %8.2f  median %8.2f  max %8.2f %s\n", que, r.min, r.median, r.max,
                    unidad);
    }
};

double msDe(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Runs an event loop, as the application's own (it sleeps while nothing happens), until the
// function given to `empezar` is called, or a minute passes; says whether it was called.
template <typename Empezar>
bool esperar(Empezar empezar) {
    QEventLoop bucle;
    bool listo = false;
    QTimer::singleShot(60000, &bucle, &QEventLoop::quit);
    empezar(std::function<void()>([&] {
        listo = true;
        bucle.quit();
    }));
    if (!listo) bucle.exec();
    return listo;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "America/Monterrey");
    tzset();
    QApplication aplicacion(argc, argv);
    const QStringList args = aplicacion.arguments();
    int rondas = 15;
    QString captura, archivo;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rondas") && i + 1 < args.size())
            rondas = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--captura") && i + 1 < args.size())
            captura = args[++i];
        else
            archivo = args[i];
    }

    QTemporaryDir carpeta;
    qputenv("XDG_CONFIG_HOME", carpeta.filePath(QStringLiteral("config")).toLocal8Bit());
    if (archivo.isEmpty()) archivo = carpeta.filePath(QStringLiteral("bench.store"));
    if (!QFileInfo::exists(archivo)) {
        QElapsedTimer reloj;
        reloj.start();
        construir(archivo);
        std::printf("built %d employees, %d days of four punches each (%d punches) in %.1f s\n",
                    kEmpleados, kDiasHistoria, kEmpleados * 4 * kDiasHistoria,
                    reloj.elapsed() / 1000.0);
    }

    // The application's road to the store, and the store's own connection for the baseline.
    ChannelStack canal(archivo);
    Nube::usarCliente(canal.client.get());
    std::unique_ptr<docstore::Store> store = docstore::Store::open(archivo);
    empresaIdActual = kEmpresa;
    idiomaEs = true;
    Reloj::fijar(kAhora);

    // The real screen: the console of a signed-in administrator, on its history tab.
    entrarComoAdministrador(kEmpresa);
    VelkaroApp raiz;
    raiz.resize(1280, 800);
    raiz.show();
    auto* consola = new PantallaAdmin;
    raiz.reemplazar(consola);
    consola->elegirTab(2);
    auto* tab = qobject_cast<TabHistorial*>(consola->tabActual());
    if (!tab) {
        std::fprintf(stderr, "the history tab did not open\n");
        return 1;
    }
    QListView* lista = tab->lista();

    // The list drawn: once the tab has set it, its visible cards are painted right away.
    std::function<void()> alDibujar;
    QElapsedTimer desdeBusqueda;
    double msListaFijada = 0, msDibujada = 0;
    QObject::connect(tab, &TabHistorial::busquedaTerminada, tab, [&] {
        if (!alDibujar) return;
        msListaFijada = msDe(desdeBusqueda);
        lista->viewport()->repaint();
        msDibujada = msDe(desdeBusqueda);
        alDibujar();
    });
    // The first search, the tab's own once the employees have arrived.
    QElapsedTimer apertura;
    apertura.start();
    desdeBusqueda.start();
    if (!esperar([&](auto fin) { alDibujar = fin; })) {
        std::fprintf(stderr, "the tab's first search did not end\n");
        return 1;
    }
    const double msApertura = msDe(apertura);
    const qsizetype esperados = tab->estado()._registros.size();
    const QString desde = fechaStr(tab->estado()._desde), hasta = fechaStr(tab->estado()._hasta);

    const docstore::Query consulta =
        docstore::Query{QStringLiteral("empresas/%1/registros").arg(kEmpresa), {}, 0}
            .where(QStringLiteral("fecha"), docstore::Op::GreaterOrEqual, desde)
            .where(QStringLiteral("fecha"), docstore::Op::LessOrEqual, hasta);

    bool bien = esperados == kEmpleados * 4 * 7;
    auto delAlmacen = [&]() {
        qsizetype n = -1;
        QElapsedTimer t;
        t.start();
        const bool hecho = esperar([&](auto fin) {
            store->getQuery(
                consulta,
                [&n, fin](docstore::QuerySnapshot s) {
                    n = s.docs.size();
                    fin();
                },
                [fin](const docstore::Error&) { fin(); });
        });
        const double ms = msDe(t);
        bien &= hecho && n == esperados;
        return ms;
    };
    auto delTab = [&]() {
        desdeBusqueda.start();
        const bool hecho = esperar([&](auto fin) {
            alDibujar = fin;
            tab->_buscar();
        });
        alDibujar = nullptr;
        bien &= hecho && tab->estado()._registros.size() == esperados && lista->isVisible();
        return msDibujada;
    };
    // Where the tab's time goes: the read the tab makes (Nube::registrosRango: the documents in
    // parts, each part made into punches on a pool thread), through the channel and on the
    // store's connection; and the channel's own read in parts, documents only.
    docstore::LocalClient directo(*store);
    auto porNube = [&](docstore::Client* cliente) {
        Nube::usarCliente(cliente);
        QElapsedTimer t;
        t.start();
        const QList<Registro> l =
            QCoro::waitFor(Nube::registrosRango(tab->estado()._desde, tab->estado()._hasta));
        const double ms = msDe(t);
        bien &= l.size() == esperados;
        Nube::usarCliente(canal.client.get());
        return ms;
    };
    auto enPartes = [&](docstore::Client& cliente) {
        qsizetype n = 0;
        bool fallo = false;
        QElapsedTimer t;
        t.start();
        const bool hecho = esperar([&](auto fin) {
            cliente.getQueryInParts(
                consulta, [&n](QList<docstore::DocumentSnapshot> p) { n += p.size(); }, fin,
                [&fallo, fin](const docstore::Error&) {
                    fallo = true;
                    fin();
                });
        });
        const double ms = msDe(t);
        bien &= hecho && !fallo && n == esperados;
        return ms;
    };

    // Two of each first, unmeasured: every page of the week is then resident for both.
    for (int i = 0; i < 2; ++i) delAlmacen(), delTab();

    Cifras almacen, tabCifras, fijada, pintura, nubeCanal, nubeDirecta, partesCanal,
        partesDirectas;
    for (int r = 0; r < rondas; ++r) {
        // Turns swap which goes first.
        if (r % 2) almacen << delAlmacen();
        tabCifras << delTab();
        fijada << msListaFijada;
        pintura << msDibujada - msListaFijada;
        if (r % 2 == 0) almacen << delAlmacen();
        nubeCanal << porNube(canal.client.get());
        nubeDirecta << porNube(&directo);
        partesCanal << enPartes(*canal.client);
        partesDirectas << enPartes(directo);
    }
    if (!bien) {
        std::fprintf(stderr, "a read did not give the %lld punches of the week\n",
                     qlonglong(esperados));
        return 1;
    }

    // Scrolling: one viewport painted at the top, then the whole list in steps of a viewport.
    QScrollBar* barra = lista->verticalScrollBar();
    barra->setValue(0);
    Cifras unaVista;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        lista->viewport()->repaint();
        unaVista << msDe(t);
    }
    const int paso = lista->viewport()->height();
    Cifras pasada, cadaPaso;
    int pasos = 0;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        barra->setValue(0);
        lista->viewport()->repaint();
        pasos = 0;
        QElapsedTimer total;
        total.start();
        for (int y = paso;; y += paso) {
            QElapsedTimer t;
            t.start();
            barra->setValue(std::min(y, barra->maximum()));
            lista->viewport()->repaint();
            cadaPaso << msDe(t);
            ++pasos;
            if (y >= barra->maximum()) break;
        }
        pasada << msDe(total);
    }
    if (!captura.isEmpty()) {
        barra->setValue(0);
        raiz.grab().save(captura);
    }

    std::printf(
        "Punch history, %d employees, %s to %s: %lld punches listed, through the channel; %d "
        "rounds\n",
        kEmpleados, qPrintable(desde), qPrintable(hasta), qlonglong(esperados), rondas);
    std::printf("  opening the tab (employees read, first search, list drawn): %.1f ms\n",
                msApertura);
    tabCifras.imprimir("search -> list drawn (the tab)");
    almacen.imprimir("store's own read of the same selection (baseline)");
    const double razon = tabCifras.mediana() / almacen.mediana();
    std::printf("  %-52s %.2f  (goal <= 1.5: %s)\n", "tab / baseline (medians)", razon,
                razon <= 1.5 ? "PASS" : "FAIL");
    std::printf(" where the tab's time goes:\n");
    fijada.imprimir("search -> list set (read, filter, sort, model)");
    pintura.imprimir("list set -> visible cards painted");
    nubeCanal.imprimir("Nube::registrosRango alone, through the channel");
    nubeDirecta.imprimir("Nube::registrosRango alone, store's connection");
    partesCanal.imprimir("documents in parts alone, through the channel");
    partesDirectas.imprimir("documents in parts alone, store's connection");
    std::printf(" scrolling, viewport %d px high, %d cards a viewport:\n", paso,
                paso / lista->sizeHintForRow(0) + 1);
    unaVista.imprimir("one viewport painted");
    cadaPaso.imprimir("one step of a viewport, scrolled and painted");
    std::printf("  whole list scrolled through (%d steps), 3 passes:\n", pasos);
    pasada.imprimir("  pass");
    Nube::usarCliente(nullptr);
    Reloj::liberar();
    return razon <= 1.5 ? 0 : 1;
}
