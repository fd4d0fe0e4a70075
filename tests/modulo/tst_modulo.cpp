// The built application module, loaded as the engine loads it: when the cloud cannot be
// initialised it says so on a screen of its own, and its start fails once that is closed. This
// executable links none of the app's code, so the module's globals stay its own.
#include <QApplication>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "contexto_prueba.h"
#include "engine/module.h"

namespace {

// Answers every message as a channel without handler does: an empty reply, later.
class MensajeroSinPlugins : public engine::BinaryMessenger {
public:
    void send(const QString& canal, const QByteArray&, Reply alResponder) override {
        canales.append(canal);
        if (alResponder) QTimer::singleShot(0, [alResponder] { alResponder(QByteArray()); });
    }
    void setHandler(const QString&, Handler) override {}
    QStringList canales;
};

using Contexto = ContextoDePrueba<MensajeroSinPlugins>;

}  // namespace

class TstModulo : public QObject {
    Q_OBJECT
private slots:
    // Without a store the start shows why, in the application's language, and fails once the
    // person has closed that screen; nothing else is shown.
    void sinNubeLoDiceYTermina_data() {
        QTest::addColumn<bool>("espanol");
        QTest::addColumn<QString>("titulo");
        QTest::addColumn<QString>("boton");
        QTest::newRow("es") << true << "No se puede abrir el archivo de datos de este equipo"
                            << "Cerrar";
        QTest::newRow("en") << false << "The data file of this machine cannot be opened"
                            << "Close";
    }
    void sinNubeLoDiceYTermina() {
        QFETCH(bool, espanol);
        QFETCH(QString, titulo);
        QFETCH(QString, boton);
        {
            QSettings prefs(QSettings::NativeFormat, QSettings::UserScope,
                            QStringLiteral("velkaro"), QStringLiteral("velkaro"));
            prefs.setValue(QStringLiteral("idioma_es"), espanol);
        }
        QLibrary modulo(QStringLiteral(VELKARO_APP_MODULE));
        QVERIFY2(modulo.load(), qPrintable(modulo.errorString()));
        auto entrada =
            reinterpret_cast<EngineModuleEntry>(modulo.resolve(ENGINE_MODULE_ENTRY_SYMBOL));
        QVERIFY(entrada);
        Contexto ctx;
        QCOMPARE(entrada(&ctx, {QStringLiteral("a"), QStringLiteral("b c")}), 0);
        QTRY_COMPARE(ctx.informes.size(), 1);
        QCOMPARE(ctx.informes.first(), (QPair<bool, QString>(true, QString())));
        QVERIFY(!ctx.mensajero.canales.isEmpty());
        QCOMPARE(ctx.raices, 1);
        QCOMPARE(ctx.raiz->objectName(), QStringLiteral("pantallaSinDatos"));
        QCOMPARE(ctx.raiz->findChild<QLabel*>(QStringLiteral("sinDatosTitulo"))->text(), titulo);
        const QString detalle =
            ctx.raiz->findChild<QLabel*>(QStringLiteral("sinDatosDetalle"))->text();
        QVERIFY(!detalle.isEmpty());
        auto* cerrar = ctx.raiz->findChild<QPushButton*>(QStringLiteral("cerrarButton"));
        QCOMPARE(cerrar->text(), boton);
        cerrar->click();
        QTRY_COMPARE(ctx.informes.size(), 2);
        QCOMPARE(ctx.informes.last().first, false);
        QCOMPARE(ctx.informes.last().second,
                 QStringLiteral("the data file of this machine cannot be opened: ") + detalle);
        QCOMPARE(ctx.raices, 1);
    }
};

int main(int argc, char** argv) {
    QTemporaryDir carpetas;
    qputenv("XDG_CONFIG_HOME", carpetas.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", carpetas.filePath("data").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TstModulo prueba;
    return QTest::qExec(&prueba, argc, argv);
}
#include "tst_modulo.moc"
