/*
 * Checks which native plug-ins an engine has after PluginEngine builds it, in what order, and on
 * which channels the two cloud plug-ins listen. It also sends a method that nobody knows to three
 * other channels and expects a proper error back. Each test starts its own engine, so no state
 * passes between them.
 */
#include <QTest>

#include "engine/channels.h"
#include "plugin_fixture.h"
#include "plugins/names.h"

class TestNativePlugins : public QObject {
    Q_OBJECT
private slots:
    void registeredInFixedOrder();
    void outsidePluginsAnswerNotImplemented_data();
    void outsidePluginsAnswerNotImplemented();
};

void TestNativePlugins::registeredInFixedOrder() {
    PluginEngine e;
    QVERIFY(e.controller->engine());
    // The order counts: QCOMPARE on lists fails for the same names in another sequence, so a new
    // plug-in has to be added here at its place.
    const QStringList expected{"CloudDatabasePlugin", "FileDialogPlugin", "CloudCorePlugin",
                               "LocationPlugin", "PrintingPlugin"};
    QCOMPARE(plugins::nativePluginNames(), expected);
    QCOMPARE(e.engine().registeredPlugins(), expected);
    QCOMPARE(e.engine().registrarForPlugin("CloudDatabasePlugin")->channels(),
             QStringList({plugins::kCloudDatabaseChannel, plugins::kCloudDatabaseWatchChannel}));
    QCOMPARE(e.engine().registrarForPlugin("CloudCorePlugin")->channels(),
             QStringList({plugins::kCloudCoreChannel, plugins::kCloudCoreDamageChannel}));
}

void TestNativePlugins::outsidePluginsAnswerNotImplemented_data() {
    QTest::addColumn<QString>("channel");
    QTest::newRow("fileDialog") << plugins::kFileDialogChannel;
    QTest::newRow("location") << plugins::kLocationChannel;
    QTest::newRow("printing") << plugins::kPrintingChannel;
}

void TestNativePlugins::outsidePluginsAnswerNotImplemented() {
    QFETCH(QString, channel);
    PluginEngine e;
    std::optional<engine::MethodError> error;
    engine::MethodChannel(e.messenger(), channel)
        .invokeMethod("anything", {}, {}, [&](const engine::MethodError& err) { error = err; });
    // The error arrives from the event loop. A channel without a handler would have to yield this
    // same code to pass.
    QTRY_VERIFY(error);
    QCOMPARE(error->code, QStringLiteral("not-implemented"));
}

QTEST_MAIN(TestNativePlugins)
#include "tst_native_plugins.moc"
