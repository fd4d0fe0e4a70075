// bench_marcaje: one punch end to end from the real punch screen, on the embedded store.
//
// A company of 300 employees with a year of punches (250 workdays × 4) and today's entries of
// the others; a fixed position inside the fence; the application's camera service on a
// machine without a camera, whose screen is left by its back control as soon as it says so.
// A second process (vigia_marcajes) watches today's punches of the company in the same file,
// as a console does. For each run, from the press of the entry button:
//   (a) to the confirmation notice; and, within it, from leaving the camera screen;
//   (b) to the punch in the second process's live query.
// Baseline, interleaved with the runs: the same document added straight through the store
// client, to its acknowledgement and to the second process's delivery. Each start falls at a
// random moment, as punches come.
//
//   bench_marcaje [runs]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include "common/summary.h"
#include "camara.h"
#include "common/spin.h"
#include "docstore/async.h"
#include "docstore/local_client.h"
#include "docstore/store.h"
#include "engine.h"
#include "espera.h"
#include "estado.h"
#include "nube.h"
#include "pantalla_marcaje.h"
#include "sesion.h"
#include "velkaro_app.h"

namespace {

constexpr int kEmpleados = 300;
constexpr int kDias = 250;
constexpr double kLat = 32.5149;
constexpr double kLng = -117.0382;
const QString kEmpresa = QStringLiteral("bench");

qint64 ahoraUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString numero(int i) {
    return QString::number(1000 + i);
}

docstore::Map documento(const QString& num, const QString& tipo, const QString& fecha,
                        docstore::Value cuando) {
    docstore::Map m;
    m.insert(QStringLiteral("numero"), num);
    m.insert(QStringLiteral("nombre"), QStringLiteral("Empleado ") + num);
    m.insert(QStringLiteral("tipo"), tipo);
    m.insert(QStringLiteral("fecha"), fecha);
    m.insert(QStringLiteral("fechaHora"), cuando);
    m.insert(QStringLiteral("lat"), kLat);
    m.insert(QStringLiteral("lng"), kLng);
    m.insert(QStringLiteral("precision"), 5.0);
    m.insert(QStringLiteral("gpsFalso"), false);
    m.insert(QStringLiteral("sinFoto"), true);
    m.insert(QStringLiteral("fotoId"), QString());
    m.insert(QStringLiteral("corregido"), false);
    m.insert(QStringLiteral("tardeMin"), 0);
    return m;
}

// The company, its year of punches and today's entries of every employee from `libres` on.
void construir(const QString& path, int libres) {
    using namespace docstore;
    using namespace docstore::detail;
    std::unique_ptr<Engine> engine = Engine::open(path, StoreOptions{});
    const QString base = QStringLiteral("empresas/%1/").arg(kEmpresa);
    const qint64 t0 = nowMicros();
    engine->begin();
    ConfigVelk cfg;
    cfg.empresa = QStringLiteral("Bench");
    cfg.lat = kLat;
    cfg.lng = kLng;
    engine->put(DocPath{base + QStringLiteral("config"), QStringLiteral("general")}, cfg.toMap(),
                t0);
    for (int i = 0; i < kEmpleados; ++i) {
        Empleado e;
        e.numero = numero(i);
        e.nombre = QStringLiteral("Empleado ") + e.numero;
        engine->put(DocPath{base + QStringLiteral("empleados"), e.numero}, e.toMap(), t0);
    }
    engine->commit();
    const QDate hoy = QDate::currentDate();
    QList<QDate> dias;
    for (QDate d = hoy.addDays(-1); dias.size() < kDias; d = d.addDays(-1))
        if (d.dayOfWeek() <= 5) dias.append(d);
    qint64 n = 0;
    const auto id = [&n] { return QStringLiteral("r%1").arg(n++, 8, 10, QLatin1Char('0')); };
    const auto en = [](const QDate& d, int h, int m) {
        return Value(Timestamp{QDateTime(d, QTime(h, m)).toMSecsSinceEpoch() * 1000});
    };
    for (const QDate& dia : dias) {
        engine->begin();
        const QString fecha = fechaStr(dia);
        for (int i = 0; i < kEmpleados; ++i) {
            const QString num = numero(i);
            const QString col = base + QStringLiteral("registros");
            engine->put(DocPath{col, id()}, documento(num, "entrada", fecha, en(dia, 6, 0)), t0);
            engine->put(DocPath{col, id()}, documento(num, "loncheSalida", fecha, en(dia, 10, 0)),
                        t0);
            engine->put(DocPath{col, id()}, documento(num, "loncheRegreso", fecha, en(dia, 10, 30)),
                        t0);
            engine->put(DocPath{col, id()}, documento(num, "salida", fecha, en(dia, 14, 30)), t0);
        }
        engine->commit();
    }
    engine->begin();
    for (int i = libres; i < kEmpleados; ++i)
        engine->put(DocPath{base + QStringLiteral("registros"), id()},
                    documento(numero(i), "entrada", fechaStr(hoy), en(hoy, 6, 0)), t0);
    engine->commit();
}

class PosicionFija : public FuenteUbicacion {
public:
    QCoro::Task<bool> servicioActivo() override { co_return true; }
    QCoro::Task<PermisoUbicacion> permiso() override { co_return PermisoUbicacion::concedido; }
    QCoro::Task<Posicion> posicionActual(std::chrono::milliseconds) override {
        Posicion p{kLat, kLng, 5.0, false};
        co_return p;
    }
};

struct Cifras {
    QList<double> ms;
    void agregar(qint64 us) { ms.append(us / 1000.0); }
    void imprimir(const char* nombre) const {
        const Summary r = summarize(ms);
        std::printf("  %-52s min %8.2f  median %8.2f  max %8.2f ms\n", nombre, r.min, r.median,
                    r.max);
    }
};

// The second process: every delivery of today's punches, as (count, wall clock µs).
class Vigia {
public:
    Vigia(const QString& archivo, const QString& fecha) {
        _proceso.setProgram(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/vigia_marcajes"));
        _proceso.setArguments({archivo, kEmpresa, fecha});
        _proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&_proceso, &QProcess::readyReadStandardOutput, [this] {
            while (_proceso.canReadLine()) {
                const QList<QByteArray> p = _proceso.readLine().trimmed().split(' ');
                if (p.size() == 2) _entregas.append({p[0].toLongLong(), p[1].toLongLong()});
            }
        });
        _proceso.start();
    }
    ~Vigia() {
        _proceso.terminate();
        _proceso.waitForFinished(3000);
    }
    qint64 cuenta() const { return _entregas.isEmpty() ? -1 : _entregas.last().first; }
    // When the second process first saw at least `n` punches; -1 until then.
    qint64 vistoCon(qint64 n) const {
        for (const auto& [c, us] : _entregas)
            if (c >= n) return us;
        return -1;
    }

private:
    QProcess _proceso;
    QList<std::pair<qint64, qint64>> _entregas;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir carpetas;
    qputenv("XDG_CONFIG_HOME", carpetas.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", carpetas.filePath(QStringLiteral("data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", carpetas.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int corridas = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    if (corridas * 2 > kEmpleados) return 2;

    const QString archivo = carpetas.filePath(QStringLiteral("bench.store"));
    std::printf("bench_marcaje: %d employees, %d workdays of 4 punches; building the file...\n",
                kEmpleados, kDias);
    std::fflush(stdout);
    construir(archivo, corridas);

    std::unique_ptr<docstore::Store> store = docstore::Store::open(archivo);
    docstore::LocalClient cliente(*store);
    Nube::usarCliente(&cliente);
    empresaIdActual = kEmpresa;
    PosicionFija posicion;
    usarFuenteUbicacion(&posicion);
    usarServicioCamara(nullptr);  // the application's own, on a machine without a camera

    const QString hoy = fechaStr(QDate::currentDate());
    Vigia vigia(archivo, hoy);
    if (!spinUntil([&] { return vigia.cuenta() >= 0; }, 20000)) {
        std::fprintf(stderr, "bench_marcaje: the second process gave no first delivery\n");
        return 1;
    }
    qint64 enElDia = vigia.cuenta();

    VelkaroApp raiz;
    raiz.resize(480, 860);
    raiz.show();
    HostAvisos::fijarDuracion(1);
    // The camera screen is left as soon as it says there is no camera.
    qint64 atrasUs = 0;
    QTimer atras;
    atras.setInterval(1);
    QObject::connect(&atras, &QTimer::timeout, [&] {
        auto* c = qobject_cast<PantallaCamara*>(raiz.pantallaActual());
        if (!c || !c->estado().errorCamara) return;
        atrasUs = ahoraUs();
        c->findChild<QPushButton*>(QStringLiteral("atrasButton"))->click();
    });
    atras.start();
    qint64 confirmadoUs = 0;
    QObject::connect(raiz.avisos(), &HostAvisos::mostrado, [&](const QString& texto, bool error) {
        if (!error && texto == QLatin1String("Marcaje registrado")) confirmadoUs = ahoraUs();
    });

    Cifras aviso, avisoTrasCamara, otroProceso, baseAck, baseOtro;
    for (int i = 0; i < corridas; ++i) {
        // The punch, from a fresh screen of employee i.
        Empleado e;
        e.numero = numero(i);
        e.nombre = QStringLiteral("Empleado ") + e.numero;
        empleadoActual = e;
        auto* pantalla = new PantallaMarcaje;
        raiz.reemplazar(pantalla);
        if (!spinUntil(
                [&] {
                    return !pantalla->estado().cargando && raiz.avisos()->textoActual().isEmpty() &&
                           raiz.avisos()->enEspera() == 0;
                },
                20000))
            return 1;
        // The notice bar's pause, then a moment at random, so that the runs keep in step with
        // nothing of the second process.
        spinFor(300 + int(QRandomGenerator::global()->bounded(100)));
        QPushButton* entrada = pantalla->findChild<QPushButton*>(QStringLiteral("entradaButton"));
        if (!entrada) return 1;
        confirmadoUs = 0;
        const qint64 pulsado = ahoraUs();
        entrada->click();
        if (!spinUntil([&] { return confirmadoUs != 0 && vigia.vistoCon(enElDia + 1) >= 0; },
                          40000)) {
            std::fprintf(stderr, "bench_marcaje: run %d did not complete\n", i);
            return 1;
        }
        ++enElDia;
        aviso.agregar(confirmadoUs - pulsado);
        avisoTrasCamara.agregar(confirmadoUs - atrasUs);
        otroProceso.agregar(vigia.vistoCon(enElDia) - pulsado);

        // The baseline: the same document straight through the client.
        spinFor(int(QRandomGenerator::global()->bounded(100)));
        const qint64 inicio = ahoraUs();
        bool hecho = false;
        cliente.add(
            Nube::col(QStringLiteral("registros")),
            documento(numero(kEmpleados - 1 - i), QStringLiteral("salida"), hoy,
                      docstore::Value::serverTimestamp()),
            [&](QString) { hecho = true; }, [](const docstore::Error&) {});
        if (!spinUntil([&] { return hecho; }, 20000)) return 1;
        baseAck.agregar(ahoraUs() - inicio);
        if (!spinUntil([&] { return vigia.vistoCon(enElDia + 1) >= 0; }, 20000)) return 1;
        ++enElDia;
        baseOtro.agregar(vigia.vistoCon(enElDia) - inicio);
    }
    atras.stop();
    raiz.reemplazar(new QWidget);
    empleadoActual.reset();

    std::printf("%d runs, today's punches in the second process's query: %lld\n", corridas,
                static_cast<long long>(enElDia));
    aviso.imprimir("press -> confirmation notice");
    avisoTrasCamara.imprimir("  of which: camera screen left -> notice");
    baseAck.imprimir("baseline: client add -> acknowledged");
    otroProceso.imprimir("press -> visible in the second process");
    baseOtro.imprimir("baseline: client add -> visible in the second process");
    auto med = [](const QList<double>& v) { return summarize(v).median; };
    std::printf(
        "ratios of medians: notice after the camera / add acknowledged %.2f; "
        "second process, punch / add %.2f\n",
        med(avisoTrasCamara.ms) / med(baseAck.ms), med(otroProceso.ms) / med(baseOtro.ms));
    usarFuenteUbicacion(nullptr);
    Nube::usarCliente(nullptr);
    return 0;
}
