// engine: the host side of the UI engine: project, engine, view, plug-in registrars and the
// view controller that owns them.
//
// Thread-safety: everything here lives on the GUI thread.
//
// Start-up: the controller creates the Engine, which loads the application module and runs
// its entry; the module finishes its start synchronously or later through
// ModuleContext::reportStartFinished. Frames are drawn only after a successful start, so a
// failed start shows nothing.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine_api.h"
#include "engine/module.h"

class QLibrary;
class QScreen;
class QWindow;

namespace engine {

struct EngineProject {
    QString assetsPath;
    QString icuDataPath;
    QString appModulePath;
    QString entryName;  // empty: ENGINE_MODULE_ENTRY_SYMBOL
    QStringList entryArguments;
    int option1 = 0;
    int option2 = 0;
};

class Engine;

// What a plug-in is given when it registers. The registrar lives as long as the engine; a
// plug-in parents its objects to it so that they go with the engine (before the messenger).
// Its messenger is the engine's, except that it records the channels the plug-in installs
// and removes them when the engine shuts down.
class PluginRegistrar : public QObject, private BinaryMessenger {
    Q_OBJECT
public:
    PluginRegistrar(Engine& engine, QString pluginName);
    ~PluginRegistrar() override;

    const QString& pluginName() const { return pluginName_; }
    Engine& engine() const { return engine_; }
    BinaryMessenger& messenger() { return *this; }
    // Same as messenger().setHandler().
    void setMessageHandler(const QString& channel, BinaryMessenger::Handler handler);
    // The channels this plug-in has installed handlers on, in order.
    const QStringList& channels() const { return channels_; }

    // Hooks on the top-level window's messages; they go with the registrar.
    void addTopLevelMessageDelegate(EngineTopLevelMessageDelegate delegate, void* userData);
    void removeTopLevelMessageDelegate(EngineTopLevelMessageDelegate delegate, void* userData);

private:
    void send(const QString& channel, const QByteArray& message, Reply onReply) override;
    void setHandler(const QString& channel, Handler handler) override;

private:
    Engine& engine_;
    QString pluginName_;
    QStringList channels_;
};

// The engine's widget: it holds the module's root widget and fills itself with it.
class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    ~View() override;

    QWidget* root() const { return root_; }
    void setRoot(QWidget* root);

signals:
    void painted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> root_;
};

class LocalMessenger;

class Engine : public QObject, private ModuleContext {
    Q_OBJECT
public:
    enum class State { Starting, Running, Failed };

    // Loads the module and runs its entry; check state() afterwards.
    Engine(const EngineProject& project, View* view, QObject* parent = nullptr);
    ~Engine() override;

    State state() const { return state_; }
    const QString& error() const { return error_; }
    BinaryMessenger& messenger() override;

    // The registrar of a plug-in, created on first request; the order of first requests is
    // kept in registeredPlugins().
    PluginRegistrar* registrarForPlugin(const QString& pluginName);
    const QStringList& registeredPlugins() const { return pluginOrder_; }

    // Runs `callback` once, after the next frame has been drawn. Replaces a pending one.
    void setNextFrameCallback(std::function<void()> callback);
    // Schedules a frame. Before a successful start the frame waits for it.
    void scheduleFrame();
    int framesDrawn() const { return framesDrawn_; }

    void reloadSystemFonts();

    // Offers a top-level window message to the plug-ins' delegates, in the order they were
    // added; the first that handles it answers.
    std::optional<EngineMessageResult> offerTopLevelMessage(const EngineWindowMessage& message);

signals:
    void started();
    void startFailed(const QString& error);
    void frameDrawn();

private:
    // ModuleContext
    void setRootWidget(QWidget* root) override;
    void reportStartFinished(bool ok, const QString& error) override;
    QString assetsPath() const override;

    void fail(const QString& error);
    void drawFrame();
    void completeFrame();
    void onViewPainted();

    friend class PluginRegistrar;
    struct MessageDelegate {
        const PluginRegistrar* owner;
        EngineTopLevelMessageDelegate delegate;
        void* userData;
    };

    EngineProject project_;
    QPointer<View> view_;
    std::unique_ptr<LocalMessenger> messenger_;
    std::unique_ptr<QLibrary> library_;
    QHash<QString, PluginRegistrar*> registrars_;
    QStringList pluginOrder_;
    State state_ = State::Starting;
    bool startReported_ = false;
    bool inEntry_ = false;
    QString error_;
    std::function<void()> nextFrame_;
    bool drawPending_ = false;
    bool completionPending_ = false;
    bool drawing_ = false;
    int framesDrawn_ = 0;
    std::vector<MessageDelegate> messageDelegates_;
};

// The registrar behind its C reference (engine_api.h): the reference is the object itself.
inline PluginRegistrar* registrarOf(EnginePluginRegistrarRef ref) {
    return reinterpret_cast<PluginRegistrar*>(ref);
}

// DPI of a screen in the sense of 96 per unit of device scale (96 at 100 %, 144 at 150 %).
int monitorDpi(const QScreen* screen);

class ViewController : public QObject {
    Q_OBJECT
public:
    // Creates the view (width × height) and the engine for the project. When the engine
    // fails to load or to start synchronously, engine() and view() are null; a start that
    // fails later is reported by startFailed(), and the engine then draws nothing.
    ViewController(int width, int height, const EngineProject& project, QObject* parent = nullptr);
    ~ViewController() override;

    Engine* engine() const { return engine_; }
    View* view() const { return view_; }
    // The error of a failed engine.
    const QString& error() const { return error_; }
    // The native window of the view; 0 without a view.
    WId viewNativeHandle() const;

    // Offers a native message of the top-level window to the plug-ins' delegates. Returns the
    // result when one handled it; the engine itself handles none.
    std::optional<EngineMessageResult> handleTopLevelWindowMessage(
        const EngineWindowMessage& message);
    // Schedules a frame; a pending next-frame callback runs after it.
    void forceRedraw();
    // Shuts the engine down and releases the view. Idempotent; the destructor calls it.
    void destroy();

signals:
    void startFailed(const QString& error);

private:
    // The view is a native child window, shown, for its launcher to adopt into a window of its
    // own (reparenting the native window, as a plain Win32 or X11 host does): until then it
    // sits in a hidden window of the controller's, taken as a foreign window so that the view
    // maps its positions through the window system wherever it is adopted.
    void dockView();

    QPointer<View> view_;
    QPointer<Engine> engine_;
    std::unique_ptr<QWindow> dock_;
    std::unique_ptr<QWindow> dockHandle_;
    QString error_;
};

}  // namespace engine
