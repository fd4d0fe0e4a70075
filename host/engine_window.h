// The host's window: the engine's view as its content, the native plug-ins registered, shown
// once the engine has drawn its first frame.
#pragma once

#include "engine/engine_api.h"
#include "engine_project.h"
#include "win32_window.h"

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const EngineProject& project);
    ~EngineWindow() override;

    // True once the module's start has failed after the window opened; the window is then
    // destroyed.
    bool StartFailed() const { return start_failed_; }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    static void FirstFrameReveal(void* window);
    static void StartFailure(void* window);

    EngineProject project_;
    EngineViewControllerRef view_controller_ = nullptr;
    bool start_failed_ = false;
};

// Registers the native plug-ins with the engine, in their fixed order.
void RegisterNativePlugins(EngineRef engine);
