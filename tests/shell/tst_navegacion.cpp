// The screen stack, the still-shown rule for coroutines of screens, time limits and work off
// the GUI thread.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "almacen_prueba.h"
#include "controles.h"
#include "espera.h"
#include "pantallas.h"
#include "principal.h"

namespace {

// A screen whose coroutine waits for a signal, then records whether it was still shown.
class PantallaQueEspera : public QWidget {
    Q_OBJECT
public:
    explicit PantallaQueEspera(const QString& nombre) { setObjectName(nombre); }

    // What the coroutine saw, kept outside the screen, which may be gone when it resumes.
    struct Anotacion {
        bool reanudada = false;
        int valor = 0;
    };
    QCoro::Task<> esperarYAnotar(espera::Resultado<int> senal, std::shared_ptr<Anotacion> nota) {
        QPointer self(this);
        const int valor = co_await senal;
        nota->reanudada = true;
        if (!sigueMostrada(self)) co_return;
        nota->valor = valor;
    }
    QCoro::Task<> abrirEncima(QWidget* nueva) {
        QPointer self(this);
        const QVariant r = co_await apilarPantalla(this, nueva);
        if (!sigueMostrada(self)) co_return;
        self->resultado = r;
        self->volvio = true;
    }

    bool volvio = false;
    QVariant resultado;
};

espera::Resultado<bool> tras(int ms) {
    espera::Resultado<bool> r;
    QTimer::singleShot(ms, [r]() mutable { r.completar(true); });
    return r;
}

QCoro::Task<int> tardaYCuenta(int ms, int* hechas) {
    auto reloj = tras(ms);
    co_await reloj;
    ++*hechas;
    co_return ms;
}

QCoro::Task<int> fallaPronto() {
    auto reloj = tras(1);
    co_await reloj;
    throw std::runtime_error("no position");
}

}  // namespace

class TstNavegacion : public QObject {
    Q_OBJECT
private slots:
    void init() {
        borrarPreferencias();
        destinosDePrueba();
    }
    void cleanup() {
        espera::fijarEscalaLimites(1);
        // Coroutines that finish after their screen went are resumed here.
        QCoreApplication::processEvents();
    }

    // Push, await, pop with a result; the screen below comes back on display.
    void apilarYDesapilar_data() {
        QTest::addColumn<QString>("como");
        QTest::addColumn<QVariant>("esperado");
        QTest::newRow("resultado") << "resultado" << QVariant(QByteArray("foto"));
        QTest::newRow("atras") << "atras" << QVariant();
        QTest::newRow("esc") << "esc" << QVariant();
    }
    void apilarYDesapilar() {
        QFETCH(QString, como);
        QFETCH(QVariant, esperado);
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(800, 600)));
        auto* base = new PantallaQueEspera(QStringLiteral("base"));
        app.reemplazar(base);
        auto* arriba = new QWidget;
        auto* barra = new BarraTitulo(QStringLiteral("Camara"), true, arriba);
        base->abrirEncima(arriba);
        QCOMPARE(app.pantallaActual(), arriba);
        QCOMPARE(app.profundidad(), 2);
        QVERIFY(sigueMostrada(base));
        QVERIFY(!base->isVisible());
        QPointer<QWidget> guardia(arriba);
        if (como == QLatin1String("resultado"))
            QVERIFY(cerrarPantalla(arriba, esperado));
        else if (como == QLatin1String("atras"))
            barra->atras()->click();
        else
            QTest::keyClick(&app, Qt::Key_Escape);
        QVERIFY(!sigueMostrada(arriba));
        QCOMPARE(app.pantallaActual(), base);
        QVERIFY(base->isVisible());
        QTRY_VERIFY(base->volvio);
        QCOMPARE(base->resultado, esperado);
        QTRY_VERIFY(guardia.isNull());
        // The bottom screen never goes back.
        QTest::keyClick(&app, Qt::Key_Escape);
        QCOMPARE(app.pantallaActual(), base);
        QVERIFY(!cerrarPantalla(base));
    }

    // A coroutine of a screen under a pushed one goes on; one of a replaced screen stops.
    void sigueMostradaBajoOtraPeroNoReemplazada() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        auto* base = new PantallaQueEspera(QStringLiteral("base"));
        app.reemplazar(base);
        espera::Resultado<int> senalBase;
        auto notaBase = std::make_shared<PantallaQueEspera::Anotacion>();
        base->esperarYAnotar(senalBase, notaBase);
        auto* arriba = new PantallaQueEspera(QStringLiteral("arriba"));
        app.apilar(arriba);
        senalBase.completar(7);
        QTRY_VERIFY(notaBase->reanudada);
        QCOMPARE(notaBase->valor, 7);

        espera::Resultado<int> senalArriba;
        auto notaArriba = std::make_shared<PantallaQueEspera::Anotacion>();
        arriba->esperarYAnotar(senalArriba, notaArriba);
        QPointer<PantallaQueEspera> viejaBase(base), viejaArriba(arriba);
        // A replaced stack: both screens go; the coroutine of the one on top resumes and stops.
        app.reemplazar(new QWidget);
        QVERIFY(!sigueMostrada(base));
        QVERIFY(!sigueMostrada(arriba));
        senalArriba.completar(9);
        QTRY_VERIFY(notaArriba->reanudada);
        QCOMPARE(notaArriba->valor, 0);
        QTRY_VERIFY(viejaBase.isNull() && viejaArriba.isNull());
    }

    // A widget inside a retired screen, and a closed dialog, are no longer shown.
    void sigueMostradaDentroYDialogos() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        auto* base = new QWidget;
        auto* hijo = new QWidget(base);
        app.reemplazar(base);
        auto* d = new Dialogo(hijo, QStringLiteral("pruebaDialog"), QStringLiteral("Titulo"));
        d->abrir();
        QCOMPARE(d->pantalla(), base);
        QVERIFY(sigueMostrada(hijo));
        QVERIFY(sigueMostrada(d));
        // Replacing the screen closes its dialog, without a result.
        app.reemplazar(new QWidget);
        QVERIFY(!sigueMostrada(hijo));
        QVERIFY(!d->abierto());
        QVERIFY(!sigueMostrada(d));
    }

    // A dialog is awaited like a pushed screen.
    void dialogoEsperado_data() {
        QTest::addColumn<int>("boton");
        QTest::addColumn<QVariant>("esperado");
        QTest::newRow("aceptar") << 0 << QVariant(true);
        QTest::newRow("cancelar") << 1 << QVariant(false);
        QTest::newRow("esc") << -1 << QVariant();
    }
    void dialogoEsperado() {
        QFETCH(int, boton);
        QFETCH(QVariant, esperado);
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(800, 600)));
        auto* d = new Dialogo(app.pantallaActual(), QStringLiteral("confirmarDialog"),
                              QStringLiteral("Confirmar"));
        auto* si =
            d->agregarBoton(QStringLiteral("Si"), QStringLiteral("siButton"), "relleno", true);
        auto* no =
            d->agregarBoton(QStringLiteral("No"), QStringLiteral("noButton"), "planoClaro", false);
        d->abrir();
        std::optional<QVariant> r;
        auto esperarlo = [](Dialogo* dialogo, std::optional<QVariant>* fuera) -> QCoro::Task<> {
            *fuera = co_await dialogo->resultado();
        };
        esperarlo(d, &r);
        if (boton == 0)
            si->click();
        else if (boton == 1)
            no->click();
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(r.has_value());
        QCOMPARE(*r, esperado);
    }

    // Limits pass without real waiting: a 20 s limit at a scale of 1/1000 lasts 20 ms.
    void limites_data() {
        QTest::addColumn<int>("tareaMs");
        QTest::addColumn<bool>("aTiempo");
        QTest::newRow("a tiempo") << 1 << true;
        QTest::newRow("pasa el limite") << 200 << false;
    }
    void limites() {
        QFETCH(int, tareaMs);
        QFETCH(bool, aTiempo);
        espera::fijarEscalaLimites(0.001);
        QCOMPARE(espera::escalado(espera::limites::posicion), std::chrono::milliseconds(20));
        int hechas = 0;
        std::optional<std::optional<int>> r;
        auto medir = [](int ms, int* cuenta,
                        std::optional<std::optional<int>>* fuera) -> QCoro::Task<> {
            auto tarea = tardaYCuenta(ms, cuenta);
            *fuera = co_await espera::conLimite(std::move(tarea), espera::limites::posicion);
        };
        QElapsedTimer t;
        t.start();
        medir(tareaMs, &hechas, &r);
        QTRY_VERIFY(r.has_value());
        QVERIFY(t.elapsed() < 2000);
        QCOMPARE(r->has_value(), aTiempo);
        if (aTiempo) QCOMPARE(**r, tareaMs);
        // The task goes on after its limit and ends on its own.
        QTRY_COMPARE(hechas, 1);
    }

    void limiteConFallo() {
        espera::fijarEscalaLimites(0.001);
        std::exception_ptr error;
        bool fin = false;
        auto medir = [](std::exception_ptr* fuera, bool* listo) -> QCoro::Task<> {
            try {
                auto tarea = fallaPronto();
                co_await espera::conLimite(std::move(tarea), espera::limites::camara);
            } catch (...) {
                *fuera = std::current_exception();
            }
            *listo = true;
        };
        medir(&error, &fin);
        QTRY_VERIFY(fin);
        QVERIFY(error);
    }

    // Work off the GUI thread: its value, its thread and its exception.
    void segundoPlano() {
        std::optional<bool> otroHilo;
        std::exception_ptr error;
        QThread* principal = QThread::currentThread();
        auto probar = [](QThread* gui, std::optional<bool>* fuera,
                         std::exception_ptr* fallo) -> QCoro::Task<> {
            auto dondeCorre = [gui] { return QThread::currentThread() != gui; };
            *fuera = co_await espera::enSegundoPlano(std::move(dondeCorre));
            try {
                auto lanza = []() -> int { throw std::runtime_error("hash failed"); };
                co_await espera::enSegundoPlano(std::move(lanza));
            } catch (...) {
                *fallo = std::current_exception();
            }
        };
        probar(principal, &otroHilo, &error);
        QTRY_VERIFY(error);
        QVERIFY(otroHilo.value_or(false));
    }
};

VELKARO_TEST_MAIN(TstNavegacion)
#include "tst_navegacion.moc"
