// The launcher's top-level window: creates the engine view for the project, registers the
// native plug-ins, makes the view its content and stays hidden until the first frame.
#pragma once

#include <QWidget>
#include <memory>

#include "engine/engine.h"

class EngineWindow : public QWidget {
    Q_OBJECT
public:
    explicit EngineWindow(const engine::EngineProject& project);
    ~EngineWindow() override;

    // Creates the engine and its view at `size`, placed at `origin`. False when the engine
    // or its view cannot be created; the window then stays hidden.
    bool open(const QString& title, const QPoint& origin, const QSize& size);
    const QString& error() const { return error_; }

signals:
    // The module's start failed after open() succeeded.
    void engineFailed(const QString& error);
    void firstFrameShown();

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void revealOnFirstFrame();

    engine::EngineProject project_;
    std::unique_ptr<engine::ViewController> controller_;
    QString error_;
};
