// The notice bar: one queue for the application, one notice at a time, colours by kind, and
// notices that outlast the screen that showed them.
#include <QLabel>
#include <QSignalSpy>

#include "almacen_prueba.h"
#include "pantallas.h"
#include "principal.h"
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
        AlmacenPrueba entorno;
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
        AlmacenPrueba entorno;
        VelkaroApp app;
        aviso(&app, QStringLiteral("listo"));
        QVERIFY(!app.avisos()->actualEsError());
        QCOMPARE(app.avisos()->colorActual(), tema::navy);
    }

    void unoALaVezEnOrden() {
        AlmacenPrueba entorno;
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

    // A one-line text gives a bar one line high; a long one grows it line by line.
    void altoSegunElTexto() {
        HostAvisos::fijarDuracion(300);
        AlmacenPrueba entorno;
        VelkaroApp app;
        QVERIFY(enPantalla(app, QSize(1280, 720)));
        auto* etiqueta = app.avisos()->findChild<QLabel*>(QStringLiteral("avisoLabel"));
        aviso(&app, QStringLiteral("Marcaje registrado"));
        const int linea = etiqueta->fontMetrics().height();
        const int corto = app.avisos()->height();
        QVERIFY2(corto < 2 * linea + 10, qPrintable(QString::number(corto)));
        QVERIFY(corto >= linea);
        // The bar sits at the bottom, centred.
        QCOMPARE(app.avisos()->geometry().center().x(), app.rect().center().x());
        app.avisos()->encolar(QString(300, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("palabra ")), true);
        QTRY_COMPARE(app.avisos()->actualEsError(), true);
        QVERIFY(app.avisos()->height() >= corto + 2 * linea);
    }

    // Two notices in a row read apart: the bar is gone for a moment between them.
    void pausaEntreAvisos() {
        AlmacenPrueba entorno;
        VelkaroApp app;
        QSignalSpy retirados(app.avisos(), &HostAvisos::retirado);
        aviso(&app, QStringLiteral("uno"));
        aviso(&app, QStringLiteral("dos"));
        QTRY_COMPARE(retirados.count(), 1);
        QVERIFY(!app.avisos()->isVisibleTo(&app));
        QTest::qWait(50);
        QVERIFY(!app.avisos()->isVisibleTo(&app));
        QTRY_COMPARE(app.avisos()->textoActual(), QStringLiteral("dos"));
    }

    void sobreviveAlCambioDePantalla() {
        HostAvisos::fijarDuracion(10000);
        AlmacenPrueba entorno;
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
