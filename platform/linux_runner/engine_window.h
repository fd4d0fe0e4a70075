// The launcher's top-level window: creates the engine view for the project through the
// engine's C interface, registers the native plug-ins, makes the view its content and stays
// hidden until the first frame.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "engine/engine_api.h"

// What the launcher hands to the engine; paths relative to the executable's folder.
struct LauncherProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appModulePath;
    std::string entryPoint;
    std::vector<std::string> entryArguments;
    int option1 = 0;
    int option2 = 0;
};

class EngineWindow : public QWidget {
    Q_OBJECT
public:
    explicit EngineWindow(LauncherProject project);
    ~EngineWindow() override;

    // Creates the engine and its view at `size`, placed at `origin`. False when the engine
    // or its view cannot be created; the window then stays hidden.
    bool open(const QString& title, const QPoint& origin, const QSize& size);
    // Why the engine failed, once open() or the start failed.
    const QString& error() const { return error_; }

signals:
    // The module's start failed after open() succeeded.
    void engineFailed();
    void firstFrameShown();

protected:
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static void onFirstFrame(void* self);
    static void onStartFailed(void* self);
    void destroyController();

    LauncherProject project_;
    EngineViewControllerRef controller_ = nullptr;
    QString error_;
};
