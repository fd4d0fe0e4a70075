// The notice bar: one queue for the application, one notice at a time, colours by kind, and
// notices that outlast the screen that showed them.
#include <QSignalSpy>

#include "entorno.h"
#include "tema.h"

class TstAvisos : public QObject {
    Q_OBJECT
private slots:
    void init() {
        borrarPreferencias();
        HostAvisos::fijarDuracion(60);
    }

    void colores_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QColor>("color");
        QTest::newRow("error") << true << tema::rojo;
        QTest::newRow("confirmacion") << false << tema::navy;
    }
    void colores() {
        QFETCH(bool, error);
        QFETCH(QColor, color);
        Entorno entorno;
        VelkaroApp app;
        app.resize(800, 600);
        aviso(app.pantallaActual(), QStringLiteral("hola"), error);
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("hola"));
        QCOMPARE(app.avisos()->colorActual(), color);
        QCOMPARE(QColor(0xFFD93A2B), tema::rojo);
        QCOMPARE(QColor(0xFF0A2A5E), tema::navy);
        QVERIFY(app.avisos()->isVisibleTo(&app));
        // The bar paints its colour.
        const QImage img = app.avisos()->grab().toImage();
        QCOMPARE(img.pixelColor(img.width() / 2, 4), color);
    }

    void porDefectoNoEsError() {
        Entorno entorno;
        VelkaroApp app;
        aviso(&app, QStringLiteral("listo"));
        QVERIFY(!app.avisos()->actualEsError());
        QCOMPARE(app.avisos()->colorActual(), tema::navy);
    }

    void unoALaVezEnOrden() {
        Entorno entorno;
        VelkaroApp app;
        QSignalSpy mostrados(app.avisos(), &HostAvisos::mostrado);
        QSignalSpy retirados(app.avisos(), &HostAvisos::retirado);
        aviso(&app, QStringLiteral("uno"), true);
        aviso(&app, QStringLiteral("dos"));
        aviso(&app, QStringLiteral("tres"), true);
        // Nothing is cleared first: the first stays, the others wait.
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("uno"));
        QCOMPARE(app.avisos()->enEspera(), 2);
        QCOMPARE(mostrados.count(), 1);
        QTRY_COMPARE(mostrados.count(), 3);
        // Each one appeared only after the one before had gone.
        QCOMPARE(retirados.count(), 2);
        QCOMPARE(mostrados.at(1).at(0).toString(), QStringLiteral("dos"));
        QCOMPARE(mostrados.at(1).at(1).toBool(), false);
        QCOMPARE(mostrados.at(2).at(0).toString(), QStringLiteral("tres"));
        QCOMPARE(mostrados.at(2).at(1).toBool(), true);
        QTRY_COMPARE(retirados.count(), 3);
        QVERIFY(app.avisos()->textoActual().isEmpty());
        QVERIFY(!app.avisos()->isVisibleTo(&app));
    }

    void sobreviveAlCambioDePantalla() {
        HostAvisos::fijarDuracion(10000);
        Entorno entorno;
        VelkaroApp app;
        QPointer<QWidget> vieja = app.pantallaActual();
        aviso(vieja, QStringLiteral("Error de conexion"), true);
        auto* nueva = new QWidget;
        app.reemplazar(nueva);
        // The old screen is deleted, not kept below.
        QTRY_VERIFY(vieja.isNull());
        QCOMPARE(app.pantallaActual(), nueva);
        QCOMPARE(app.avisos()->textoActual(), QStringLiteral("Error de conexion"));
        QVERIFY(app.avisos()->isVisibleTo(&app));
        // A notice from the new screen joins the same queue.
        aviso(nueva, QStringLiteral("otro"));
        QCOMPARE(app.avisos()->enEspera(), 1);
    }
};

VELKARO_TEST_MAIN(TstAvisos)
#include "tst_avisos.moc"
