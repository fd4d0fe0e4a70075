// The engine's C interface as a launcher uses it: properties checked, relative paths resolved
// against the executable's folder, top-level message hooks offered in order.
#include <QCoreApplication>
#include <QTest>

#include "engine/engine_api.h"

namespace {

// The braces zero the fields not set here, so a test starts from acceptable properties and spoils
// one. `module` is stored as a pointer and must outlive the result.
EngineProjectProperties properties(const char* module) {
    EngineProjectProperties p{};
    p.struct_size = sizeof p;
    p.app_module_path = module;
    return p;
}

// The state of one message hook, handed to answer() through its `data` pointer. `calls` counts the
// offers, refused ones included.
struct Answer {
    const char* handles;  // event type handled; null: every one
    EngineMessageResult result;
    int calls = 0;
};

// Returning false leaves `result` untouched and lets the message go on to the next hook. The null
// test must come before qstrcmp, because null here means "handles everything".
bool answer(const EngineWindowMessage* message, EngineMessageResult* result, void* data) {
    auto* a = static_cast<Answer*>(data);
    ++a->calls;
    if (a->handles && qstrcmp(a->handles, message->event_type) != 0) return false;
    *result = a->result;
    return true;
}

// Turns the C out-parameter into an optional: nullopt when nobody handled the message. The
// starting -1 is then dropped, so it cannot pass for an answer.
std::optional<EngineMessageResult> offer(EngineViewControllerRef controller, const char* type) {
    const EngineWindowMessage message{type, nullptr};
    EngineMessageResult result = -1;
    if (!EngineViewControllerHandleTopLevelWindowMessage(controller, &message, &result))
        return std::nullopt;
    return result;
}

}  // namespace

class TestEngineApi : public QObject {
    Q_OBJECT
private slots:
    void refusesUnusableProperties();
    void relativePathsFromExecutableFolder();
    void messageHooksInOrder();
};

void TestEngineApi::refusesUnusableProperties() {
    EngineProjectProperties p = properties(LAUNCHER_MODULE);
    // One byte short of the real struct is enough to be refused.
    p.struct_size = sizeof p - 1;
    QVERIFY(!EngineViewControllerCreate(10, 10, &p));
    // Built anew so that the negative count is the only thing wrong.
    p = properties(LAUNCHER_MODULE);
    p.entry_argument_count = -1;
    QVERIFY(!EngineViewControllerCreate(10, 10, &p));
    QVERIFY(!EngineViewControllerCreate(10, 10, nullptr));
    QVERIFY(!EngineViewControllerHandleTopLevelWindowMessage(nullptr, nullptr, nullptr));
}

void TestEngineApi::relativePathsFromExecutableFolder() {
    const EngineProjectProperties p = properties("data/missing.so");
    EngineViewControllerRef controller = EngineViewControllerCreate(10, 10, &p);
    // A module that cannot be loaded still yields a controller: it has no engine and no view, but
    // carries the error text, and it must be destroyed like any other.
    QVERIFY(controller);
    QVERIFY(!EngineViewControllerGetEngine(controller));
    QVERIFY(!EngineViewControllerGetView(controller));
    const QString error = QString::fromUtf8(EngineViewControllerGetError(controller));
    QVERIFY2(error.contains(QCoreApplication::applicationDirPath() + "/data/missing.so"),
             qPrintable(error));
    EngineViewControllerDestroy(controller);
}

void TestEngineApi::messageHooksInOrder() {
    // Set before the controller is created, because the module reads the mode when its entry runs.
    qputenv("VELKARO_TEST_MODE", "ok");
    const EngineProjectProperties p = properties(LAUNCHER_MODULE);
    EngineViewControllerRef controller = EngineViewControllerCreate(10, 10, &p);
    EngineRef engine = EngineViewControllerGetEngine(controller);
    QVERIFY(engine);
    QVERIFY(!offer(controller, "any"));  // the engine itself handles none

    EnginePluginRegistrarRef first = EngineGetPluginRegistrar(engine, "First");
    EnginePluginRegistrarRef second = EngineGetPluginRegistrar(engine, "Second");
    // Asking again under the same name gives the same registrar, not a second one.
    QCOMPARE(EngineGetPluginRegistrar(engine, "First"), first);
    // The engine is given the addresses of these locals. onlyX stays registered until the
    // controller is destroyed at the end, so it has to live that long.
    Answer onlyX{"x", 7};
    Answer every{nullptr, 9};
    EnginePluginRegistrarAddTopLevelMessageDelegate(first, answer, &onlyX);
    EnginePluginRegistrarAddTopLevelMessageDelegate(second, answer, &every);

    QCOMPARE(offer(controller, "x"), std::optional<EngineMessageResult>(7));
    QCOMPARE(every.calls, 0);  // the first that handles it answers
    QCOMPARE(offer(controller, "y"), std::optional<EngineMessageResult>(9));
    // Offered "x", which it answered, and "y", which it refused and which then went to `every`:
    // two calls.
    QCOMPARE(onlyX.calls, 2);

    // The hook is named by its function and data together. Afterwards "y" meets only onlyX, which
    // refuses it, so the offer comes back empty and every.calls stays at 1.
    EnginePluginRegistrarRemoveTopLevelMessageDelegate(second, answer, &every);
    QVERIFY(!offer(controller, "y"));
    QCOMPARE(every.calls, 1);
    EngineViewControllerDestroy(controller);
}

QTEST_MAIN(TestEngineApi)
#include "tst_engine_api.moc"
