// The launcher's window over the real application module and plug-ins when this machine's
// store cannot be opened: the window shows why, and the run fails once the person closes it
// (by its button or by the window), which makes the launcher exit with 1.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine_window.h"
#include "plugins/cloud_app.h"

// Runs one data-driven test against the launcher's window. Each row plants something unusable
// where the store should be, writes the preferences, opens the window, reads the screen it shows
// and closes it by one of two routes. The environment set up once at the start comes before all of
// this, because the rows delete and rewrite files. Two signal spies carry the result: the first
// frame must arrive although the store is unusable, and the failure must arrive once, only after
// the close.
class TstSinDatos : public QObject {
    Q_OBJECT
private slots:
    // The data and configuration homes move to a temporary folder before a path is asked for or a
    // setting written; the rows delete the store's folder recursively.
    void initTestCase() {
        QVERIFY(carpetas_.isValid());
        qputenv("XDG_DATA_HOME", carpetas_.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", carpetas_.filePath(QStringLiteral("config")).toLocal8Bit());
    }

    void muestraElMotivo_data() {
        QTest::addColumn<QString>("tienda");  // what stands where the store file goes
        QTest::addColumn<bool>("espanol");
        QTest::addColumn<bool>("porElBoton");  // else the window is closed
        QTest::addColumn<QString>("motivo");   // in the reason shown
        QTest::newRow("otra aplicacion, boton")
            << "texto" << true << true << "file is not a database";
        QTest::newRow("otra aplicacion, ventana")
            << "texto" << false << false << "file is not a database";
        QTest::newRow("cabecera danada") << "cabecera" << true << true << "";
        QTest::newRow("sin carpeta") << "carpeta" << false << true << "cannot create the folder";
    }
    void muestraElMotivo() {
        QFETCH(QString, tienda);
        QFETCH(bool, espanol);
        QFETCH(bool, porElBoton);
        QFETCH(QString, motivo);
        const QString ruta = plugins::storePathForProject(QStringLiteral(VELKARO_PROJECT_ID));
        const QString carpeta = QFileInfo(ruta).absolutePath();
        // A plain file at the folder's path goes with the first call, a real folder with the
        // second. The call that does not apply has no effect, so neither result is checked.
        QFile::remove(carpeta);
        QDir(carpeta).removeRecursively();
        // In the "carpeta" row the file takes the folder's own path, so the folder cannot be
        // created later. Making the folder first would stop this open, hence the exception in the
        // next check.
        QFile f(tienda == QLatin1String("carpeta") ? carpeta : ruta);
        QVERIFY(tienda == QLatin1String("carpeta") || QDir().mkpath(carpeta));
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (tienda == QLatin1String("cabecera")) {
            // A store's header with its page size damaged.
            QByteArray cabecera("SQLite format 3", 16);
            // The explicit length keeps the leading zero byte, which would otherwise end the
            // string. The page size, stored high byte first, reads 0x0003 = 3, below SQLite's
            // minimum of 512. The block totals 16 + 4 + 4076 = 4096 bytes.
            cabecera += QByteArray("\x00\x03\x01\x01", 4) + QByteArray(4096 - 20, '\0');
            f.write(cabecera);
        } else {
            f.write("notas de otra aplicacion\n");
        }
        f.close();
        {
            // The inner scope destroys the settings object, which writes its values to disk before
            // the window opens.
            QSettings prefs(QSettings::NativeFormat, QSettings::UserScope,
                            QStringLiteral("velkaro"), QStringLiteral("velkaro"));
            prefs.setValue(QStringLiteral("idioma_es"), espanol);
            prefs.setValue(QStringLiteral("empresaId"), QStringLiteral("demo"));
        }

        LauncherProject proyecto;
        proyecto.assetsPath = VELKARO_DATA "/engine_assets";
        proyecto.icuDataPath = VELKARO_DATA "/icudtl.dat";
        proyecto.appModulePath = VELKARO_DATA "/app.so";
        EngineWindow ventana(proyecto);
        // Both spies are connected before open(), so a signal emitted during that call is counted
        // too.
        QSignalSpy fallo(&ventana, &EngineWindow::engineFailed);
        QSignalSpy primero(&ventana, &EngineWindow::firstFrameShown);
        QVERIFY2(ventana.open(QStringLiteral("velkaro"), QPoint(10, 10), QSize(1280, 720)),
                 qPrintable(ventana.error()));
        QTRY_COMPARE_WITH_TIMEOUT(primero.size(), 1, 10000);
        QVERIFY(ventana.isVisible());
        auto* pantalla = ventana.findChild<QWidget*>(QStringLiteral("pantallaSinDatos"));
        QVERIFY(pantalla);
        QCOMPARE(pantalla->findChild<QLabel*>(QStringLiteral("sinDatosTitulo"))->text(),
                 espanol ? QStringLiteral("No se puede abrir el archivo de datos de este equipo")
                         : QStringLiteral("The data file of this machine cannot be opened"));
        const QString detalle =
            pantalla->findChild<QLabel*>(QStringLiteral("sinDatosDetalle"))->text();
        // Either path will do: when the folder itself is blocked, the reason may name the folder
        // and not the file.
        QVERIFY2(detalle.contains(ruta) || detalle.contains(carpeta), qPrintable(detalle));
        QVERIFY2(detalle.contains(motivo), qPrintable(detalle));
        // The wait runs the event loop, giving a premature failure time to show up.
        QTest::qWait(50);
        QVERIFY(fallo.isEmpty());  // the window waits for the person

        if (porElBoton)
            pantalla->findChild<QPushButton*>(QStringLiteral("cerrarButton"))->click();
        else
            QVERIFY(!ventana.close());  // held until the run has ended
        // Both routes report asynchronously, so the count is polled; it must be exactly one.
        QTRY_COMPARE(fallo.size(), 1);
        QVERIFY2(ventana.error().contains(
                     QStringLiteral("the data file of this machine cannot be opened: ") + detalle),
                 qPrintable(ventana.error()));
    }

private:
    QTemporaryDir carpetas_;
};

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the default has to be set before
    // it. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TstSinDatos prueba;
    return QTest::qExec(&prueba, argc, argv);
}
#include "tst_sin_datos.moc"
