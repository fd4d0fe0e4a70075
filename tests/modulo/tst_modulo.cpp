// The built application module, loaded as the engine loads it: when the cloud cannot be
// initialised its start fails and it shows nothing. This executable links none of the app's
// code, so the module's globals stay its own.
#include <QApplication>
#include <QLibrary>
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
    void sinNubeNoHayPantalla() {
        QLibrary modulo(QStringLiteral(VELKARO_APP_MODULE));
        QVERIFY2(modulo.load(), qPrintable(modulo.errorString()));
        auto entrada =
            reinterpret_cast<EngineModuleEntry>(modulo.resolve(ENGINE_MODULE_ENTRY_SYMBOL));
        QVERIFY(entrada);
        Contexto ctx;
        QCOMPARE(entrada(&ctx, {QStringLiteral("a"), QStringLiteral("b c")}), 0);
        QTRY_COMPARE(ctx.informes.size(), 1);
        QCOMPARE(ctx.informes.first().first, false);
        QVERIFY(!ctx.informes.first().second.isEmpty());
        QVERIFY(!ctx.mensajero.canales.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(ctx.raices, 0);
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
