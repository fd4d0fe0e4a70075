/*
 * Loads an application module from a library, calls its entry function, and shows the widget the
 * module provides inside a View. The Engine draws frames only while Running, which it reaches once
 * the module reports a good start; Failed is final and keeps the first error. A PluginRegistrar
 * holds what one plug-in has registered, its channels and message delegates, and withdraws it on
 * destruction. ViewController creates the View and the Engine and, on some platforms, a native
 * window to hold the view. Destruction runs in a fixed order, because widgets may use plug-ins and
 * plug-ins use the messenger.
 */
#include "engine/engine.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibrary>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <exception>

#include "engine/messenger.h"

namespace engine {

// --- PluginRegistrar ---------------------------------------------------------------------

PluginRegistrar::PluginRegistrar(Engine& engine, QString pluginName)
    : QObject(&engine), engine_(engine), pluginName_(std::move(pluginName)) {}

PluginRegistrar::~PluginRegistrar() {
    // Children (the plug-in's objects) go first, while the messenger still exists.
    const QObjectList objects = children();
    // Works on a copy of the list, as each child takes itself out of children() when it is
    // deleted.
    qDeleteAll(objects);
    for (const QString& channel : std::as_const(channels_))
        engine_.messenger().setHandler(channel, {});
    // The delegates are plain function pointers with user data, so one left behind would be called
    // for a plug-in that is gone.
    std::erase_if(engine_.messageDelegates_,
                  [this](const Engine::MessageDelegate& d) { return d.owner == this; });
}

void PluginRegistrar::addTopLevelMessageDelegate(EngineTopLevelMessageDelegate delegate,
                                                 void* userData) {
    // A null delegate is dropped here because offerTopLevelMessage calls each one without a check.
    if (delegate) engine_.messageDelegates_.push_back({this, delegate, userData});
}

void PluginRegistrar::removeTopLevelMessageDelegate(EngineTopLevelMessageDelegate delegate,
                                                    void* userData) {
    // The owner has to match too, so the same function registered by another plug-in stays. If
    // this one registered the same pair several times, all of them go.
    std::erase_if(engine_.messageDelegates_, [&](const Engine::MessageDelegate& d) {
        return d.owner == this && d.delegate == delegate && d.userData == userData;
    });
}

void PluginRegistrar::setMessageHandler(const QString& channel, BinaryMessenger::Handler handler) {
    setHandler(channel, std::move(handler));
}

void PluginRegistrar::send(const QString& channel, const QByteArray& message, Reply onReply) {
    engine_.messenger().send(channel, message, std::move(onReply));
}

void PluginRegistrar::setHandler(const QString& channel, Handler handler) {
    // Noted once, however often its handler is replaced, so that the destructor can clear it.
    if (handler && !channels_.contains(channel)) channels_.append(channel);
    engine_.messenger().setHandler(channel, std::move(handler));
}

// --- View --------------------------------------------------------------------------------

View::View(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("engineView"));
    setFocusPolicy(Qt::StrongFocus);
}

View::~View() = default;

// Takes ownership of the widget and deletes the one shown before; null just empties the view.
void View::setRoot(QWidget* root) {
    // Without this, setting the current root again would delete it and then go on using it.
    if (root_ == root) return;
    delete root_.data();
    root_ = root;
    if (!root) return;
    root->setParent(this);
    root->setGeometry(rect());
    root->show();
    setFocusProxy(root);
    update();
}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The root has no layout to size it, so it is fitted to the view by hand.
    if (root_) root_->setGeometry(rect());
}

// The signal tells the engine that an ordinary paint took place, which it counts as a frame.
void View::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    emit painted();
}

// --- Engine ------------------------------------------------------------------------------

Engine::Engine(const EngineProject& project, View* view, QObject* parent)
    : QObject(parent),
      project_(project),
      view_(view),
      messenger_(std::make_unique<LocalMessenger>()) {
    if (view_) connect(view_, &View::painted, this, &Engine::onViewPainted);

    library_ = std::make_unique<QLibrary>(project_.appModulePath);
    if (project_.appModulePath.isEmpty() || !library_->load()) {
        fail(QStringLiteral("cannot load the application module %1: %2")
                 .arg(project_.appModulePath, library_->errorString()));
        return;
    }
    // Kept in a local because resolve needs the characters of constData() to stay alive.
    const QByteArray symbol = project_.entryName.isEmpty() ? QByteArray(ENGINE_MODULE_ENTRY_SYMBOL)
                                                           : project_.entryName.toUtf8();
    auto entry = reinterpret_cast<EngineModuleEntry>(library_->resolve(symbol.constData()));
    if (!entry) {
        fail(QStringLiteral("the application module %1 has no entry %2")
                 .arg(project_.appModulePath, QString::fromUtf8(symbol)));
        return;
    }

    int rc = 0;
    QString thrown;
    // While this is set, a start reported by the module is only noted and fail() emits no signal;
    // the code after the call finishes the start.
    inEntry_ = true;
    try {
        rc = entry(static_cast<ModuleContext*>(this), project_.entryArguments);
    } catch (const std::exception& e) {
        thrown = QString::fromUtf8(e.what());
        // An empty text would read as "nothing was thrown" below.
        if (thrown.isEmpty()) thrown = QStringLiteral("exception");
    } catch (...) {
        thrown = QStringLiteral("unknown exception");
    }
    inEntry_ = false;

    if (!thrown.isEmpty()) {
        fail(QStringLiteral("the module's entry failed: %1").arg(thrown));
    } else if (rc != 0) {
        fail(QStringLiteral("the module's entry returned %1").arg(rc));
    } else if (state_ == State::Failed) {
        // Reported failed during the entry; fail() has already run.
    } else if (startReported_) {
        // Taken when the module reported its start from within the entry. started() is not emitted
        // on this path, as nobody can have connected to an engine still being constructed. A
        // module that hasn't reported yet leaves the state as it is until it calls
        // reportStartFinished.
        state_ = State::Running;
        scheduleFrame();
    }
}

Engine::~Engine() {
    // The module's widgets first: they may still talk to the plug-ins.
    if (view_) view_->setRoot(nullptr);
    // Plug-ins go in the reverse order of their registration.
    for (auto it = pluginOrder_.crbegin(); it != pluginOrder_.crend(); ++it)
        delete registrars_.value(*it);
    registrars_.clear();
    // Only after the registrars, whose destructors still clear their handlers on it.
    messenger_.reset();
    // The module stays loaded: objects it created may still be queued for deletion.
}

BinaryMessenger& Engine::messenger() {
    return *messenger_;
}

// Answers the same registrar for the same name, creating it on first use. The engine owns it, and
// pluginOrder_ remembers the order for the destructor.
PluginRegistrar* Engine::registrarForPlugin(const QString& pluginName) {
    auto it = registrars_.constFind(pluginName);
    if (it != registrars_.constEnd()) return it.value();
    auto* registrar = new PluginRegistrar(*this, pluginName);
    registrars_.insert(pluginName, registrar);
    pluginOrder_.append(pluginName);
    return registrar;
}

// Holds a single callback, run once after the next frame; a second call replaces the first.
void Engine::setNextFrameCallback(std::function<void()> callback) {
    nextFrame_ = std::move(callback);
}

void Engine::scheduleFrame() {
    // Before a successful start nothing is drawn; the start schedules the first frame.
    if (state_ != State::Running || drawPending_) return;
    // Requests made before the timer fires share one frame.
    drawPending_ = true;
    QTimer::singleShot(0, this, &Engine::drawFrame);
}

void Engine::drawFrame() {
    // Cleared first, so that a frame asked for while drawing is scheduled and not swallowed.
    drawPending_ = false;
    if (state_ != State::Running || !view_) return;
    // Makes onViewPainted ignore the paint caused here; otherwise this frame would be counted
    // twice.
    drawing_ = true;
    const QWindow* shown = view_->window()->windowHandle();
    if (view_->isVisible() && shown && shown->isExposed()) {
        view_->repaint();
    } else {
        // Hidden (the window waits for this frame): draw offscreen.
        const qreal dpr = view_->devicePixelRatioF();
        // The image is sized in device pixels: a 200 x 100 view at a ratio of 1.5 needs 300 x 150.
        // It is at least 1 x 1, since an empty image can't be painted on.
        QImage image((QSizeF(view_->size()) * dpr).toSize().expandedTo(QSize(1, 1)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        view_->render(&image);
    }
    drawing_ = false;
    completeFrame();
}

void Engine::completeFrame() {
    ++framesDrawn_;
    emit frameDrawn();
    // Moved out before the call, so the callback can set the next one without its being
    // overwritten. A moved-from std::function may still hold something, hence the reset.
    if (auto callback = std::move(nextFrame_)) {
        nextFrame_ = nullptr;
        callback();
    }
}

void Engine::onViewPainted() {
    // Several paints before the timer fires count as one frame.
    if (drawing_ || state_ != State::Running || completionPending_) return;
    // An ordinary paint of the shown view: the frame is complete once this paint pass ends.
    completionPending_ = true;
    QTimer::singleShot(0, this, [this] {
        completionPending_ = false;
        // The engine may have failed between the paint and this call.
        if (state_ == State::Running) completeFrame();
    });
}

void Engine::reloadSystemFonts() {
    if (!view_) return;
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    scheduleFrame();
}

std::optional<EngineMessageResult> Engine::offerTopLevelMessage(
    const EngineWindowMessage& message) {
    // A delegate may remove itself (or others) while it runs: walk a copy.
    const std::vector<MessageDelegate> delegates = messageDelegates_;
    // Delegates are asked in the order they were added, and the first to answer true ends the walk
    // with its result. nullopt means that none took the message.
    for (const MessageDelegate& d : delegates) {
        EngineMessageResult result = 0;
        if (d.delegate(&message, &result, d.userData)) return result;
    }
    return std::nullopt;
}

void Engine::setRootWidget(QWidget* root) {
    // The caller has given the widget away in either case, so one that can't be shown is deleted
    // here.
    if (!view_ || state_ == State::Failed) {
        delete root;
        return;
    }
    view_->setRoot(root);
    if (state_ == State::Running) scheduleFrame();
}

void Engine::reportStartFinished(bool ok, const QString& error) {
    if (state_ == State::Failed) return;
    // After a start reported good only a failure counts: the module has shown the person why
    // it cannot go on, and its run now ends as a failed start does.
    if (startReported_ && (ok || state_ != State::Running)) return;
    startReported_ = true;
    if (!ok) {
        fail(error.isEmpty() ? QStringLiteral("the module's start failed")
                             : QStringLiteral("the module's start failed: %1").arg(error));
        return;
    }
    if (inEntry_) return;  // the constructor finishes the start
    state_ = State::Running;
    emit started();
    scheduleFrame();
}

QString Engine::assetsPath() const {
    return project_.assetsPath;
}

void Engine::fail(const QString& error) {
    if (state_ == State::Failed) return;
    // Set before the root is deleted, so that calls made by the widgets as they go already find
    // the engine failed.
    state_ = State::Failed;
    error_ = error;
    nextFrame_ = nullptr;
    if (view_) view_->setRoot(nullptr);
    // During the entry the creator can't be listening yet; it reads state() and error() after
    // construction.
    if (!inEntry_) emit startFailed(error_);
}

int monitorDpi(const QScreen* screen) {
    if (!screen) return 96;
    // 96 stands for a ratio of 1, so a screen at 1.5 gives 144.
    return qRound(96.0 * screen->devicePixelRatio());
}

// --- ViewController ----------------------------------------------------------------------

ViewController::ViewController(int width, int height, const EngineProject& project, QObject* parent)
    : QObject(parent) {
    view_ = new View();
    view_->resize(width, height);
    dockView();
    engine_ = new Engine(project, view_, this);
    // A failure inside the engine's constructor comes before the connection below, so it has to be
    // read from the state. The error is copied first, because destroy() deletes the engine.
    if (engine_->state() == Engine::State::Failed) {
        error_ = engine_->error();
        destroy();
        return;
    }
    connect(engine_, &Engine::startFailed, this, [this](const QString& error) {
        error_ = error;
        emit startFailed(error);
    });
}

ViewController::~ViewController() {
    destroy();
}

WId ViewController::viewNativeHandle() const {
    return view_ ? view_->winId() : WId(0);
}

std::optional<EngineMessageResult> ViewController::handleTopLevelWindowMessage(
    const EngineWindowMessage& message) {
    // There is no engine after a failed construction.
    if (!engine_) return std::nullopt;
    return engine_->offerTopLevelMessage(message);
}

void ViewController::forceRedraw() {
    if (engine_) engine_->scheduleFrame();
}

void ViewController::dockView() {
    // Only window systems whose windows another program can adopt: Win32 and X11 (not the
    // offscreen platform of the tests, nor Wayland).
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("windows") && platform != QLatin1String("xcb")) return;
    dock_ = std::make_unique<QWindow>();
    dock_->create();
    // Wraps the dock's own native handle as a foreign window, which then becomes the parent of the
    // view's window. If the platform can't wrap it, the view stays undocked.
    dockHandle_.reset(QWindow::fromWinId(dock_->winId()));
    if (!dockHandle_) return;
    view_->setAttribute(Qt::WA_NativeWindow);
    // Called for its effect: it creates the native window, without which windowHandle() on the
    // next line would be null.
    view_->winId();
    view_->windowHandle()->setParent(dockHandle_.get());
    view_->show();
}

void ViewController::destroy() {
    // The engine goes before the view, since its destructor still clears the view's root. After a
    // failed start this runs a second time from the destructor and finds nothing left to delete.
    delete engine_.data();
    // The view before the dock, whose handle holds the view's window as a child.
    delete view_.data();
    dockHandle_.reset();
    dock_.reset();
}

}  // namespace engine
