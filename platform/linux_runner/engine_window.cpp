/*
 * Ties the life of one engine controller to a top-level widget. open() fills the C structure from
 * the stored project, creates the controller, places its view in the layout and sets callbacks,
 * which reach the window again through a void pointer. controller_ is the state they share: it is
 * null before open(), after a failed open() and after closing, so the event handlers test it
 * first.
 */
#include "engine_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "plugins/native_plugins.h"

EngineWindow::EngineWindow(LauncherProject project) : project_(std::move(project)) {
    setObjectName(QStringLiteral("engineWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

EngineWindow::~EngineWindow() {
    destroyController();
}

void EngineWindow::destroyController() {
    EngineViewControllerRef controller = controller_;
    // Cleared before the destruction, so events that arrive during the teardown no longer reach
    // the dying engine. A second call passes null, which does nothing.
    controller_ = nullptr;
    EngineViewControllerDestroy(controller);
}

bool EngineWindow::open(const QString& title, const QPoint& origin, const QSize& size) {
    destroyController();
    setWindowTitle(title);
    move(origin);
    resize(size);

    // These pointers borrow from project_, which stays unchanged during the call below; the engine
    // side makes its own copies.
    std::vector<const char*> arguments;
    for (const std::string& a : project_.entryArguments) arguments.push_back(a.c_str());
    EngineProjectProperties properties{};
    properties.struct_size = sizeof properties;
    properties.assets_path = project_.assetsPath.c_str();
    properties.icu_data_path = project_.icuDataPath.c_str();
    properties.app_module_path = project_.appModulePath.c_str();
    properties.entry_point = project_.entryPoint.c_str();
    properties.entry_arguments = arguments.data();
    properties.entry_argument_count = int(arguments.size());
    properties.option1 = project_.option1;
    properties.option2 = project_.option2;

    controller_ = EngineViewControllerCreate(size.width(), size.height(), &properties);
    EngineRef engine = EngineViewControllerGetEngine(controller_);
    EngineViewRef view = EngineViewControllerGetView(controller_);
    // The view is a widget of this process: its native window leads back to it.
    QWidget* content = view ? QWidget::find(WId(EngineViewGetNativeWindow(view))) : nullptr;
    if (!engine || !content) {
        // The text must be read while the controller still exists. If none was created it is
        // empty.
        error_ = QString::fromUtf8(EngineViewControllerGetError(controller_));
        destroyController();
        return false;
    }
    EngineSetStartFailedCallback(engine, &EngineWindow::onStartFailed, this);

    plugins::registerNativePlugins(engine);
    layout()->addWidget(content);
    content->setFocus();
    EngineSetNextFrameCallback(engine, &EngineWindow::onFirstFrame, this);
    // A frame now, in case the engine drew its first one before the callback was set.
    EngineViewControllerForceRedraw(controller_);
    return true;
}

void EngineWindow::onFirstFrame(void* self) {
    auto* window = static_cast<EngineWindow*>(self);
    window->showNormal();
    emit window->firstFrameShown();
}

void EngineWindow::onStartFailed(void* self) {
    auto* window = static_cast<EngineWindow*>(self);
    // controller_ is still alive here: destroying it takes the engine and its hook along, which
    // cancels a queued failure.
    window->error_ = QString::fromUtf8(EngineViewControllerGetError(window->controller_));
    emit window->engineFailed();
}

bool EngineWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const EngineWindowMessage offered{eventType.constData(), message};
    EngineMessageResult handled = 0;
    // The engine is offered the message first; only what it leaves unhandled goes on to QWidget.
    if (controller_ &&
        EngineViewControllerHandleTopLevelWindowMessage(controller_, &offered, &handled)) {
        *result = handled;
        return true;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void EngineWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange && controller_)
        EngineReloadSystemFonts(EngineViewControllerGetEngine(controller_));
    QWidget::changeEvent(event);
}

void EngineWindow::closeEvent(QCloseEvent* event) {
    // The window goes: the engine shuts down with it.
    destroyController();
    QWidget::closeEvent(event);
}
