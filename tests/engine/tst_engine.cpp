#include <QSignalSpy>
#include <QTest>

#include "engine/codec.h"
#include "engine/engine.h"

using namespace engine;

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void entryReceivesArgumentsAndAssets();
    void failedEngine_data();
    void failedEngine();
    void namedEntry();
    void asynchronousStart_data();
    void asynchronousStart();
    void nextFrameRunsOnceAfterAFrame();
    void nextFrameAfterEarlierFrameNeedsRedraw();
    void registrarsByName();
    void destroyShutsDown();

private:
    // The paths for assets and ICU data are plain markers that the tests can recognise. Pass
    // another module to test loading failures; entryName stays at its default, which namedEntry()
    // then overrides.
    static EngineProject project(const QStringList& args, const QString& module = TEST_MODULE) {
        EngineProject p;
        p.assetsPath = QStringLiteral("assets-folder");
        p.icuDataPath = QStringLiteral("icu.dat");
        p.appModulePath = module;
        p.entryArguments = args;
        return p;
    }
};

void TestEngine::entryReceivesArgumentsAndAssets() {
    // The blank inside "b c", the empty string and the non-ASCII letter show that arguments arrive
    // one by one, neither split, dropped nor re-encoded.
    const QStringList args{"sync-ok", "a", "b c", "", "ñ"};
    ViewController controller(320, 200, project(args));
    QVERIFY(controller.engine());
    QVERIFY(controller.view());
    QCOMPARE(controller.view()->size(), QSize(320, 200));
    QVERIFY(controller.viewNativeHandle() != 0);

    QStringList received;
    QByteArray assets;
    BinaryMessenger& m = controller.engine()->messenger();
    // The module sent during its entry; delivery is queued, so handlers installed now see it.
    m.setHandler("test/arguments", [&](const QByteArray& msg, BinaryMessenger::Reply reply) {
        for (const Encodable& e : decode(msg).value->toList()) received.append(e.toString());
        reply({});
    });
    m.setHandler("test/assets", [&](const QByteArray& msg, BinaryMessenger::Reply) { assets = msg; });
    // Runs the event loop until the list matches. The assets are compared right after it without
    // waiting, so their message has to have arrived by then too.
    QTRY_COMPARE(received, args);
    QCOMPARE(assets, QByteArray("assets-folder"));
    QCOMPARE(controller.engine()->state(), Engine::State::Running);
    QVERIFY(controller.view()->root());
    QCOMPARE(controller.view()->root()->objectName(), QStringLiteral("testRoot"));
}

// Each row names a module, a mode and a fragment of the expected error. The fragment keeps the
// test independent of the full wording, which may contain a path or a system message.
void TestEngine::failedEngine_data() {
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("missingModule") << QStringLiteral("/nonexistent/app.so") << "sync-ok" << "cannot load";
    QTest::newRow("emptyPath") << QString() << "sync-ok" << "cannot load";
    QTest::newRow("returnsNonZero") << QStringLiteral(TEST_MODULE) << "return-1" << "returned 1";
    QTest::newRow("throws") << QStringLiteral(TEST_MODULE) << "throw" << "entry exploded";
    // A failure reported while the entry is still running counts as a failed creation, so there is
    // no engine, unlike the async-fail mode.
    QTest::newRow("reportsFailureInEntry") << QStringLiteral(TEST_MODULE) << "fail-sync" << "refused at once";
    QTest::newRow("missingEntry") << QStringLiteral(TEST_MODULE_NO_ENTRY) << "sync-ok" << "no entry";
}

void TestEngine::failedEngine() {
    QFETCH(QString, module);
    QFETCH(QString, mode);
    QFETCH(QString, errorPart);
    ViewController controller(100, 100, project({mode}, module));
    // A failed start leaves neither engine nor view behind; the reason stays readable on the
    // controller.
    QVERIFY(!controller.engine());
    QVERIFY(!controller.view());
    QVERIFY2(controller.error().contains(errorPart), qPrintable(controller.error()));
}

// Passes no arguments at all, so the result depends on the entry's name alone.
void TestEngine::namedEntry() {
    EngineProject p = project({});
    p.entryName = "other_entry";
    ViewController controller(100, 100, p);
    QVERIFY(controller.engine());
    QCOMPARE(controller.engine()->state(), Engine::State::Running);
}

void TestEngine::asynchronousStart_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("ok");
    QTest::newRow("succeeds") << "async-ok" << true;
    QTest::newRow("fails") << "async-fail" << false;
    // A module that started and then cannot go on ends as a failed start; what it reports
    // after that changes nothing.
    QTest::newRow("fails after it started") << "ok-then-fail" << false;
}

void TestEngine::asynchronousStart() {
    QFETCH(QString, mode);
    QFETCH(bool, ok);
    ViewController controller(100, 100, project({mode}));
    QVERIFY(controller.engine());
    QSignalSpy failed(&controller, &ViewController::startFailed);
    QSignalSpy started(controller.engine(), &Engine::started);
    bool ran = false;
    controller.engine()->setNextFrameCallback([&] { ran = true; });
    if (mode == QLatin1String("ok-then-fail")) {
        QCOMPARE(controller.engine()->state(), Engine::State::Running);
        QTRY_VERIFY(ran);
        QTRY_COMPARE(controller.engine()->state(), Engine::State::Failed);
        ran = false;
    } else {
        QCOMPARE(controller.engine()->state(), Engine::State::Starting);
    }
    QTRY_VERIFY(controller.engine()->state() != Engine::State::Starting);
    if (ok) {
        QCOMPARE(started.size(), 1);
        QTRY_VERIFY(ran);
        QVERIFY(failed.isEmpty());
    } else {
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains("store refused"));
        QCOMPARE(controller.engine()->state(), Engine::State::Failed);
        // Nothing is shown: the root is gone and no frame is ever drawn.
        QVERIFY(!controller.view()->root());
        const int frames = controller.engine()->framesDrawn();
        controller.forceRedraw();
        QTest::qWait(50);
        QVERIFY(!ran);
        QCOMPARE(controller.engine()->framesDrawn(), frames);
        // Drawn while it ran (the module's own screen), never before a start.
        QCOMPARE(frames > 0, mode != QLatin1String("async-fail"));
    }
}

// Covers the usual order: the callback is set before the engine has drawn anything, so the first
// frame triggers it.
void TestEngine::nextFrameRunsOnceAfterAFrame() {
    ViewController controller(200, 100, project({"sync-ok"}));
    Engine* engine = controller.engine();
    QVERIFY(engine);
    int paintsOfRoot = 0;
    engine->messenger().setHandler("test/painted", [&](const QByteArray&, BinaryMessenger::Reply) {
        ++paintsOfRoot;
    });
    int calls = 0;
    int framesAtCall = -1;
    engine->setNextFrameCallback([&] {
        ++calls;
        framesAtCall = engine->framesDrawn();
    });
    QCOMPARE(calls, 0);  // never inside the setter
    QTRY_COMPARE(calls, 1);
    // The frame is already counted when the callback runs, so it sees 1 and not 0.
    QCOMPARE(framesAtCall, 1);
    // The frame painted the module's content, with the view still hidden.
    QTRY_VERIFY(paintsOfRoot >= 1);
    QVERIFY(!controller.view()->isVisible());
    controller.forceRedraw();
    controller.forceRedraw();
    // Two requests in a row may be merged into one frame, hence at least 2 instead of exactly 3.
    QTRY_VERIFY(engine->framesDrawn() >= 2);
    QTest::qWait(20);
    // The callback is used up by the first frame; later frames must not run it again.
    QCOMPARE(calls, 1);
}

void TestEngine::nextFrameAfterEarlierFrameNeedsRedraw() {
    ViewController controller(200, 100, project({"sync-ok"}));
    Engine* engine = controller.engine();
    // Uses up the first frame before the callback exists, so that only a requested frame can run
    // it.
    QTRY_COMPARE(engine->framesDrawn(), 1);  // the engine's own first frame
    bool ran = false;
    engine->setNextFrameCallback([&] { ran = true; });
    QTest::qWait(30);
    QVERIFY(!ran);  // a frame before the callback does not count
    controller.forceRedraw();
    QTRY_VERIFY(ran);
    // One request, one frame: the count goes from 1 to 2.
    QCOMPARE(engine->framesDrawn(), 2);
}

void TestEngine::registrarsByName() {
    ViewController controller(100, 100, project({"sync-ok"}));
    Engine* engine = controller.engine();
    PluginRegistrar* a = engine->registrarForPlugin("A");
    PluginRegistrar* b = engine->registrarForPlugin("B");
    QVERIFY(a != b);
    // Asking again for a known name returns the same registrar, so the list below holds "A" once,
    // in the order of first use.
    QCOMPARE(engine->registrarForPlugin("A"), a);
    QCOMPARE(engine->registeredPlugins(), QStringList({"A", "B"}));
    QCOMPARE(a->pluginName(), QStringLiteral("A"));

    // A plug-in's channel is reachable through the engine's messenger.
    a->messenger().setHandler("a/echo", [](const QByteArray& m, BinaryMessenger::Reply r) { r(m + "!"); });
    QCOMPARE(a->channels(), QStringList{"a/echo"});
    QByteArray reply;
    // The reply arrives through the event loop, not inside send, so the result has to be waited
    // for.
    engine->messenger().send("a/echo", "hi", [&](const QByteArray& r) { reply = r; });
    QTRY_COMPARE(reply, QByteArray("hi!"));
}

void TestEngine::destroyShutsDown() {
    auto controller = std::make_unique<ViewController>(100, 100, project({"sync-ok"}));
    // A QPointer turns null when its object is deleted, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<Engine> engine = controller->engine();
    QPointer<View> view = controller->view();
    QPointer<QWidget> root = view->root();
    // Made a child of the registrar, the way a plug-in ties its objects to it, so it must go when
    // the registrar goes.
    QPointer<QObject> pluginObject = new QObject(engine->registrarForPlugin("P"));
    bool replied = false;
    // Queued but not delivered yet, because the event loop does not run before destroy().
    engine->messenger().send("nobody", "x", [&](const QByteArray&) { replied = true; });
    controller->destroy();
    QVERIFY(!engine && !view && !root && !pluginObject);
    QVERIFY(!controller->engine());
    QTest::qWait(20);
    QVERIFY(!replied);  // nothing queued is delivered after shutdown
    controller->destroy();  // idempotent
}

// The view holds widgets, so this test needs a full GUI application, unlike the codec test.
QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
