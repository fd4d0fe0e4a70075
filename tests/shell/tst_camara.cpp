// The camera screen: opening, the error text, the capture and its failure, leaving it while
// the camera opens, and the release of the camera.
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "almacen_prueba.h"
#include "camara.h"
#include "camara_falsa.h"
#include "controles.h"
#include "pantallas.h"
#include "principal.h"

namespace {

// The screen below the camera: asks for a picture and keeps what comes back.
class PantallaBase : public QWidget {
    Q_OBJECT
public:
    PantallaBase() { setObjectName(QStringLiteral("base")); }
    // Runs detached: the caller drops the task and watches volvio instead. The QPointer is taken
    // before the wait because the widget may be destroyed while the camera screen is open;
    // afterwards members are touched only through self, and only once sigueMostrada has accepted
    // it.
    QCoro::Task<> pedirFoto() {
        QPointer self(this);
        QCoro::Task<std::optional<QByteArray>> captura = capturarConCamara(this);
        const std::optional<QByteArray> r = co_await captura;
        if (!sigueMostrada(self)) co_return;
        self->resultado = r;
        // Set after resultado, so a test that has seen volvio can read the final result.
        self->volvio = true;
    }
    // Tells a screen still waiting from one that came back without a picture, since resultado is
    // empty in both cases.
    bool volvio = false;
    std::optional<QByteArray> resultado;
};

// Looks the widgets up anew on each call, so a null answer means that the widget does not exist in
// the screen's present state. It does not own p, which must not be used once the screen has
// closed.
struct Camara {
    PantallaCamara* p;
    QLabel* error() const { return p->findChild<QLabel*>(QStringLiteral("camaraError")); }
    QPushButton* capturar() const {
        return p->findChild<QPushButton*>(QStringLiteral("capturarButton"));
    }
    QWidget* abriendo() const { return p->findChild<QWidget*>(QStringLiteral("camaraAbriendo")); }
    QPushButton* atras() const { return p->findChild<QPushButton*>(QStringLiteral("atrasButton")); }
};

}  // namespace

// Each test and each data row runs against its own fake service, installed by init and removed by
// cleanup, so counters and prepared failures do not carry over.
class TstCamara : public QObject {
    Q_OBJECT

    ServicioCamaraFalso* servicio = nullptr;

    // A root with a base screen that has just asked for a picture.
    PantallaBase* abrir(VelkaroApp& app) {
        auto* base = new PantallaBase;
        app.reemplazar(base);
        // A QCoro task starts at once and runs to its first real wait, so the tests look for the
        // camera screen right after this returns. Dropping the task does not stop the coroutine.
        base->pedirFoto();
        return base;
    }
    // p is null when the screen on top is not a PantallaCamara.
    Camara camara(VelkaroApp& app) { return {qobject_cast<PantallaCamara*>(app.pantallaActual())}; }

private slots:
    void init() {
        // Set again for each row, because textoDeError changes this global.
        idiomaEs = true;
        servicio = new ServicioCamaraFalso;
        usarServicioCamara(servicio);
    }
    void cleanup() {
        // Pending events run while the fake is still installed. It is then uninstalled before it
        // is deleted, so the installed service is not a freed object.
        QCoreApplication::processEvents();
        usarServicioCamara(nullptr);
        delete servicio;
        servicio = nullptr;
    }

    // Without a usable camera the screen says why and stays open until it is left.
    void textoDeError_data() {
        QTest::addColumn<QStringList>("camaras");
        QTest::addColumn<QString>("falloListar");
        QTest::addColumn<QString>("falloAbrir");
        QTest::addColumn<bool>("es");
        QTest::addColumn<QString>("texto");
        // How often the fake must have been asked to open: 0 when the listing is empty or fails, 1
        // when the opening itself fails.
        QTest::addColumn<int>("aperturas");
        QTest::newRow("sin camaras") << QStringList() << QString() << QString() << true
                                     << "Camara no disponible: No se encontro ninguna camara" << 0;
        QTest::newRow("sin camaras, ingles") << QStringList() << QString() << QString() << false
                                             << "Camera not available: No camera was found" << 0;
        // A camera is listed here too, so the expected text can only come from the failed listing
        // and not from an empty list.
        QTest::newRow("la lista falla") << QStringList{"Frontal"} << "no media backend" << QString()
                                        << true << "Camara no disponible: no media backend" << 0;
        QTest::newRow("la apertura falla") << QStringList{"Frontal"} << QString() << "device busy"
                                           << false << "Camera not available: device busy" << 1;
    }
    void textoDeError() {
        QFETCH(QStringList, camaras);
        QFETCH(QString, falloListar);
        QFETCH(QString, falloAbrir);
        QFETCH(bool, es);
        QFETCH(QString, texto);
        QFETCH(int, aperturas);
        servicio->camaras = camaras;
        if (!falloListar.isEmpty()) servicio->falloListar = falloListar;
        if (!falloAbrir.isEmpty()) servicio->falloAbrir = falloAbrir;
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(480, 800)));
        idiomaEs = es;  // after the login screen has read its preferences
        PantallaBase* base = abrir(app);
        Camara c = camara(app);
        QVERIFY(c.p);
        QCOMPARE(c.p->findChild<BarraTitulo*>()->textoTitulo(),
                 es ? QStringLiteral("Sacar foto") : QStringLiteral("Take photo"));
        QTRY_VERIFY(c.error()->isVisible());
        QCOMPARE(c.error()->text(), texto);
        QVERIFY(!c.capturar());
        QVERIFY(c.p->estado().errorCamara.has_value());
        QCOMPARE(servicio->aperturas, aperturas);
        // Gives the screen time to close by itself, which it must not do: only the back button
        // ends the wait of the base screen.
        QTest::qWait(20);
        QCOMPARE(app.pantallaActual(), c.p);
        QVERIFY(!base->volvio);
        c.atras()->click();
        QTRY_VERIFY(base->volvio);
        QVERIFY(!base->resultado.has_value());
        QCOMPARE(*servicio->abiertas, 0);
    }

    // A picture closes the screen with its bytes; leaving a ready screen gives none. Either
    // way the camera is released with the screen.
    void capturaOAtras_data() {
        QTest::addColumn<bool>("capturar");
        QTest::newRow("captura") << true;
        QTest::newRow("atras") << false;
    }
    void capturaOAtras() {
        QFETCH(bool, capturar);
        servicio->foto = QByteArrayLiteral("\xFF\xD8jpeg bytes");
        // The opening stays pending until soltarApertura is completed, so the opening state can be
        // checked without a race.
        servicio->aperturaRetenida = true;
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(480, 800)));
        PantallaBase* base = abrir(app);
        Camara c = camara(app);
        QVERIFY(c.abriendo()->isVisible());
        QVERIFY(!c.capturar());
        servicio->soltarApertura.completar(true);
        QTRY_VERIFY(c.capturar() && c.capturar()->isVisible());
        QVERIFY(c.p->estado().controlador);
        QCOMPARE(c.capturar()->text(), QStringLiteral("Capturar"));
        QCOMPARE(c.capturar()->height(), 56);
        // The preview keeps the camera's 4:3 and is centred in its frame.
        auto* vista = c.p->findChild<QWidget*>(QStringLiteral("vistaFalsa"));
        QVERIFY(vista);
        QTRY_VERIFY(vista->width() > 0);
        // For 4:3, width * 3 equals height * 4: 480 by 360 gives 1440 on both sides. One pixel of
        // rounding in the height shifts the difference by 4, hence the limit.
        QVERIFY(qAbs(vista->width() * 3 - vista->height() * 4) <= 4);
        auto* marco = vista->parentWidget();
        // geometry() is in the parent's coordinates and the frame's rect() in its own, so both
        // centres share one origin. An odd remainder may shift the centre by one pixel.
        QVERIFY(qAbs(vista->geometry().center().x() - marco->rect().center().x()) <= 1);
        QVERIFY(qAbs(vista->geometry().center().y() - marco->rect().center().y()) <= 1);

        QCOMPARE(*servicio->abiertas, 1);
        if (capturar)
            c.capturar()->click();
        else
            c.atras()->click();
        QTRY_VERIFY(base->volvio);
        QCOMPARE(app.pantallaActual(), base);
        if (capturar) {
            QVERIFY(base->resultado.has_value());
            QCOMPARE(*base->resultado, servicio->foto);
        } else {
            QVERIFY(!base->resultado.has_value());
        }
        // Waited for, since the release may come after the caller has resumed; the next check
        // rules out a second release.
        QTRY_COMPARE(*servicio->abiertas, 0);
        QCOMPARE(*servicio->liberadas, 1);
    }

    // A failed capture enables the button again without a word; one press takes one picture.
    void capturaFallidaReactiva() {
        servicio->falloCaptura = true;
        servicio->capturaRetenida = true;
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(480, 800)));
        QSignalSpy avisos(app.avisos(), &HostAvisos::mostrado);
        PantallaBase* base = abrir(app);
        Camara c = camara(app);
        QTRY_VERIFY(c.capturar() && c.capturar()->isVisible());
        c.capturar()->click();
        QVERIFY(c.p->estado().capturando);
        QVERIFY(!c.capturar()->isEnabled());
        // Called directly because click() does nothing on a disabled button; this reaches the
        // screen's own guard.
        c.p->_capturar();  // a second press while the first runs
        QCOMPARE(servicio->capturas, 1);
        servicio->soltarCaptura.completar(true);
        QTRY_VERIFY(c.capturar()->isEnabled());
        QVERIFY(!c.p->estado().capturando);
        QCOMPARE(app.pantallaActual(), c.p);
        QVERIFY(!base->volvio);
        QCOMPARE(avisos.count(), 0);

        servicio->falloCaptura = false;
        servicio->capturaRetenida = false;
        c.capturar()->click();
        QTRY_VERIFY(base->volvio);
        QVERIFY(base->resultado.has_value());
        QCOMPARE(*base->resultado, servicio->foto);
        // One failed and one successful capture; the press made during the first did not count.
        QCOMPARE(servicio->capturas, 2);
    }

    // Left while the camera opens: the caller gets none at once, and the camera is released as
    // soon as its opening ends.
    void atrasMientrasAbre() {
        servicio->aperturaRetenida = true;
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(480, 800)));
        PantallaBase* base = abrir(app);
        Camara c = camara(app);
        // Leaving before the service was asked to open would test another case, so the request is
        // awaited first.
        QTRY_COMPARE(servicio->aperturas, 1);
        c.atras()->click();
        QTRY_VERIFY(base->volvio);
        QVERIFY(!base->resultado.has_value());
        QCOMPARE(*servicio->liberadas, 0);
        servicio->soltarApertura.completar(true);
        QTRY_COMPARE(*servicio->liberadas, 1);
        QCOMPARE(*servicio->abiertas, 0);
    }

    // The application's own service on a machine without a camera.
    void sinCamaraEnEstaMaquina() {
        usarServicioCamara(nullptr);
        const QStringList camaras = esperar(servicioCamara().listar());
        // With a real camera the error text checked below would not be expected.
        if (!camaras.isEmpty()) QSKIP("this machine has a camera");
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(480, 800)));
        abrir(app);
        Camara c = camara(app);
        QTRY_VERIFY(c.error()->isVisible());
        QCOMPARE(c.error()->text(),
                 QStringLiteral("Camara no disponible: No se encontro ninguna camara"));
    }
};

VELKARO_TEST_MAIN(TstCamara)
#include "tst_camara.moc"
