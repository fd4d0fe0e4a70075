#include "engine_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "plugins/native_plugins.h"

EngineWindow::EngineWindow(const engine::EngineProject& project) : project_(project) {
    setObjectName(QStringLiteral("engineWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

EngineWindow::~EngineWindow() { controller_.reset(); }

bool EngineWindow::open(const QString& title, const QPoint& origin, const QSize& size) {
    controller_.reset();
    setWindowTitle(title);
    move(origin);
    resize(size);

    auto controller = std::make_unique<engine::ViewController>(size.width(), size.height(), project_);
    if (!controller->engine() || !controller->view()) {
        error_ = controller->error();
        return false;
    }
    connect(controller.get(), &engine::ViewController::startFailed, this, [this](const QString& e) {
        error_ = e;
        emit engineFailed(e);
    });
    controller_ = std::move(controller);

    plugins::registerNativePlugins(*controller_->engine());
    layout()->addWidget(controller_->view());
    controller_->view()->setFocus();
    revealOnFirstFrame();
    // A frame now, in case the engine drew its first one before the callback was set.
    controller_->forceRedraw();
    return true;
}

void EngineWindow::revealOnFirstFrame() {
    controller_->engine()->setNextFrameCallback([this] {
        showNormal();
        emit firstFrameShown();
    });
}

bool EngineWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (controller_) {
        if (auto handled = controller_->handleTopLevelWindowMessage(eventType, message)) {
            *result = *handled;
            return true;
        }
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void EngineWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange && controller_ && controller_->engine())
        controller_->engine()->reloadSystemFonts();
    QWidget::changeEvent(event);
}

void EngineWindow::closeEvent(QCloseEvent* event) {
    // The window goes: the engine shuts down with it.
    controller_.reset();
    QWidget::closeEvent(event);
}
