// The C interface over the engine's classes. The references are the objects themselves.
#define ENGINE_API_IMPLEMENTATION
#include "engine/engine_api.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <cstdio>
#include <iostream>

#include "engine/engine.h"

#if defined(_WIN32)
#include <io.h>
#include <shellscalingapi.h>
#elif QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

// A launcher without a Qt application of its own (the Windows host never has one) gets the
// engine's: made on first use, on the calling thread, and kept for the life of the process. The
// launcher's own event loop drives it (on Windows its message loop; elsewhere the GLib main
// context, which Qt shares).
void ensureApplication() {
    // An application object of any kind counts, so a launcher that made its own keeps it. Later
    // calls find the instance made here and return.
    if (QCoreApplication::instance()) return;
    // QApplication takes argc by reference and keeps the argv pointers for as long as it lives, so
    // these are static; locals would dangle once this function returned.
    static int argc = 1;
    static char name[] = "velkaro";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Undoes the cast made in EngineViewControllerCreate. Nothing is checked, so a reference of
// another kind passes straight through; callers test for null before using the result.
engine::ViewController* controllerOf(EngineViewControllerRef ref) {
    return reinterpret_cast<engine::ViewController*>(ref);
}
engine::Engine* engineOf(EngineRef ref) {
    return reinterpret_cast<engine::Engine*>(ref);
}

// Null gives a null string, while empty and absolute paths come back unchanged. A relative path is
// resolved against the executable's folder, not the working directory: with the program in
// /opt/app, "data/../data/app.so" becomes /opt/app/data/app.so. The folder comes from
// QCoreApplication, so the application object must exist first.
QString pathText(const EnginePathChar* path) {
    if (!path) return QString();
#if defined(_WIN32)
    QString text = QString::fromWCharArray(path);
#else
    QString text = QString::fromUtf8(path);
#endif
    if (text.isEmpty() || !QDir::isRelativePath(text)) return text;
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(text));
}

// Copies every string into Qt's own types, so the caller may release its structure and arrays once
// creation returns.
engine::EngineProject projectFromProperties(const EngineProjectProperties& p) {
    engine::EngineProject project;
    project.assetsPath = pathText(p.assets_path);
    project.icuDataPath = pathText(p.icu_data_path);
    project.appModulePath = pathText(p.app_module_path);
    project.entryName = p.entry_point ? QString::fromUtf8(p.entry_point) : QString();
    for (int i = 0; i < p.entry_argument_count; ++i) {
        // A null entry, or a null array with a positive count, yields empty strings instead of
        // being skipped, so the arguments keep their count and positions.
        const char* argument = p.entry_arguments ? p.entry_arguments[i] : nullptr;
        project.entryArguments.append(argument ? QString::fromUtf8(argument) : QString());
    }
    project.option1 = p.option1;
    project.option2 = p.option2;
    return project;
}

}  // namespace

extern "C" {

EngineViewControllerRef EngineViewControllerCreate(int width, int height,
                                                   const EngineProjectProperties* project) {
    // The size test comes before any other field is read, since a shorter structure may end before
    // entry_argument_count. A larger one passes and its extra tail is ignored. Zero width or
    // height is accepted; negative values are refused.
    if (!project || project->struct_size < sizeof(EngineProjectProperties) || width < 0 ||
        height < 0 || project->entry_argument_count < 0)
        return nullptr;
    // Must precede projectFromProperties, which needs the application's folder, and the
    // construction of the controller.
    ensureApplication();
    // Null comes back just for the arguments refused above. The controller carries its own error
    // text, which EngineViewControllerGetError reads.
    auto* controller = new engine::ViewController(width, height, projectFromProperties(*project));
    return reinterpret_cast<EngineViewControllerRef>(controller);
}

void EngineViewControllerDestroy(EngineViewControllerRef controller) {
    // Deleting a null controller does nothing, so no test is needed.
    delete controllerOf(controller);
}

EngineRef EngineViewControllerGetEngine(EngineViewControllerRef controller) {
    return controller ? reinterpret_cast<EngineRef>(controllerOf(controller)->engine()) : nullptr;
}

EngineViewRef EngineViewControllerGetView(EngineViewControllerRef controller) {
    return controller ? reinterpret_cast<EngineViewRef>(controllerOf(controller)->view()) : nullptr;
}

const char* EngineViewControllerGetError(EngineViewControllerRef controller) {
    if (!controller) return "";
    // One buffer per thread keeps the returned pointer alive after this function ends. The next
    // call on the same thread overwrites it, even for another controller, so callers copy text
    // they want to keep.
    static thread_local QByteArray text;
    text = controllerOf(controller)->error().toUtf8();
    return text.constData();
}

EngineNativeWindow EngineViewGetNativeWindow(EngineViewRef view) {
    if (!view) return EngineNativeWindow{};
    // In Qt, winId() creates the native window if the widget has none yet, so this call can have
    // that side effect.
    const WId id = reinterpret_cast<engine::View*>(view)->winId();
#if defined(_WIN32)
    return reinterpret_cast<EngineNativeWindow>(id);
#else
#if QT_CONFIG(xcb)
    // The launcher's own connection may use the window at once: it must exist on the server,
    // so the requests that made it go out and are answered before the id is handed over.
    auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    // The server handles one connection's requests in order, so a reply to this harmless query
    // proves the earlier ones were processed. The reply itself is unused and, being malloc'ed by
    // xcb, is freed. On other platforms x11 is null and the round trip is skipped.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
#endif
    return EngineNativeWindow(id);
#endif
}

bool EngineViewControllerHandleTopLevelWindowMessage(EngineViewControllerRef controller,
                                                     const EngineWindowMessage* message,
                                                     EngineMessageResult* result) {
    if (!controller || !message) return false;
    const auto handled = controllerOf(controller)->handleTopLevelWindowMessage(*message);
    // An unhandled message leaves *result untouched, so the caller reads it just after a true
    // return.
    if (!handled) return false;
    if (result) *result = *handled;
    return true;
}

void EngineViewControllerForceRedraw(EngineViewControllerRef controller) {
    if (controller) controllerOf(controller)->forceRedraw();
}

void EngineReloadSystemFonts(EngineRef engine) {
    if (engine) engineOf(engine)->reloadSystemFonts();
}

void EngineSetNextFrameCallback(EngineRef engine, EngineVoidCallback callback, void* user_data) {
    if (!engine) return;
    // A null pointer must clear the callback here: wrapped in the lambda below, it would look like
    // a set callback and crash when called.
    if (!callback) {
        engineOf(engine)->setNextFrameCallback(nullptr);
        return;
    }
    engineOf(engine)->setNextFrameCallback([callback, user_data] { callback(user_data); });
}

void EngineSetStartFailedCallback(EngineRef engine, EngineVoidCallback callback, void* user_data) {
    if (!engine) return;
    static const QString kHook = QStringLiteral("engineApiStartFailedHook");
    // The named child object is the registration. Deleting it drops its signal connection and
    // empties the guard of a call already queued, so replacing or clearing the callback also
    // cancels a pending one.
    delete engineOf(engine)->findChild<QObject*>(kHook, Qt::FindDirectChildrenOnly);
    if (!callback) return;
    auto* hook = new QObject(engineOf(engine));
    hook->setObjectName(kHook);
    QObject::connect(engineOf(engine), &engine::Engine::startFailed, hook,
                     [hook, callback, user_data] {
                         // Later and from the application object: the callback may destroy the
                         // controller, and the engine and this hook with it.
                         QPointer<QObject> guard(hook);
                         QMetaObject::invokeMethod(
                             QCoreApplication::instance(),
                             [guard, callback, user_data] {
                                 // The guard is empty when the hook was replaced, cleared or
                                 // destroyed with its engine between the signal and this event;
                                 // user_data may be gone by then.
                                 if (!guard) return;
                                 // Goes before the callback, which may register a new hook or
                                 // destroy the engine. If the signal fired twice, the second
                                 // queued call finds the guard empty. The callback and user_data
                                 // are this lambda's own copies and outlive the hook.
                                 delete guard.data();  // once
                                 callback(user_data);
                             },
                             Qt::QueuedConnection);
                     });
}

EnginePluginRegistrarRef EngineGetPluginRegistrar(EngineRef engine, const char* plugin_name) {
    if (!engine || !plugin_name) return nullptr;
    return reinterpret_cast<EnginePluginRegistrarRef>(
        engineOf(engine)->registrarForPlugin(QString::fromUtf8(plugin_name)));
}

void EnginePluginRegistrarAddTopLevelMessageDelegate(EnginePluginRegistrarRef registrar,
                                                     EngineTopLevelMessageDelegate delegate,
                                                     void* user_data) {
    if (registrar) engine::registrarOf(registrar)->addTopLevelMessageDelegate(delegate, user_data);
}

void EnginePluginRegistrarRemoveTopLevelMessageDelegate(EnginePluginRegistrarRef registrar,
                                                        EngineTopLevelMessageDelegate delegate,
                                                        void* user_data) {
    if (registrar)
        engine::registrarOf(registrar)->removeTopLevelMessageDelegate(delegate, user_data);
}

unsigned EngineGetDpiForMonitor(EngineMonitor monitor) {
#if defined(_WIN32)
    UINT x = 96, y = 96;
    // 96 is Windows' DPI at 100% scaling, used for a null monitor or a failed query. The effective
    // DPI is the same on both axes, so x alone is returned.
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) return 96;
    return x;
#else
    // May be the first call a launcher makes, before any controller exists, and Qt lists screens
    // once an application object is there.
    ensureApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (monitor) {
        // Clears the primary screen so that an unknown name does not pass for it; monitorDpi then
        // receives null.
        screen = nullptr;
        const QString name = QString::fromUtf8(monitor);
        for (const QScreen* s : QGuiApplication::screens())
            if (s->name() == name) screen = s;
    }
    return unsigned(engine::monitorDpi(screen));
#endif
}

void EngineResyncOutputStreams(void) {
#if defined(_WIN32)
    // This library may carry its own C runtime: point its streams at the console too.
    if (GetConsoleWindow()) {
        FILE* unused = nullptr;
        // A stream already redirected to a file or pipe has a valid handle and is left alone. The
        // descriptor is tested first because _get_osfhandle must not be given a negative one.
        if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
            freopen_s(&unused, "CONOUT$", "w", stdout);
        if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0)
            freopen_s(&unused, "CONOUT$", "w", stderr);
    }
#endif
    std::fflush(stdout);
    std::fflush(stderr);
    std::ios::sync_with_stdio(true);
    // Output attempted while there was no console may have set error bits, and a stream in that
    // state discards everything written to it until they are cleared.
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

}  // extern "C"
