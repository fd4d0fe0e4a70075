/*
 * Ties the engine's view controller to the life of a Win32 window. Creating the window builds the
 * controller at the client area's size, registers the plug-ins, attaches the view's native window
 * and sets two callbacks; from then on the engine drives what happens, either showing the window
 * at a frame or destroying it on a failed start. Window messages go to the engine first while a
 * controller exists, then to the base class.
 */
#include "engine_window.h"

#include "plugins/registration.h"

namespace {

EngineViewControllerRef CreateViewController(int width, int height, const EngineProject& project) {
    // These pointers borrow the strings held by project, and the array itself is gone when this
    // function returns.
    std::vector<const char*> arguments;
    for (const std::string& argument : project.entry_arguments)
        arguments.push_back(argument.c_str());
    EngineProjectProperties properties{};
    properties.struct_size = sizeof properties;
    properties.assets_path = project.assets_path.c_str();
    properties.icu_data_path = project.icu_data_path.c_str();
    properties.app_module_path = project.app_module_path.c_str();
    properties.entry_point = project.entry_point.c_str();
    properties.entry_arguments = arguments.data();
    properties.entry_argument_count = static_cast<int>(arguments.size());
    properties.option1 = project.option1;
    properties.option2 = project.option2;
    return EngineViewControllerCreate(width, height, &properties);
}

}  // namespace

void RegisterNativePlugins(EngineRef engine) {
    RegisterPluginsInOrder(engine);
}

EngineWindow::EngineWindow(const EngineProject& project) : project_(project) {}

EngineWindow::~EngineWindow() {
    if (view_controller_) {
        EngineViewControllerDestroy(view_controller_);
        view_controller_ = nullptr;
    }
}

bool EngineWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;

    const RECT frame = ClientRect();
    if (view_controller_) EngineViewControllerDestroy(view_controller_);
    view_controller_ =
        CreateViewController(frame.right - frame.left, frame.bottom - frame.top, project_);
    const EngineRef engine = EngineViewControllerGetEngine(view_controller_);
    const EngineViewRef view = EngineViewControllerGetView(view_controller_);
    // A view without a native window is no view: there is nothing to show.
    const HWND content = view ? EngineViewGetNativeWindow(view) : nullptr;
    // On this failure the controller stays in the member, so OnWindowDestroyed or the destructor
    // still releases it.
    if (!engine || !content) return false;

    RegisterNativePlugins(engine);
    AttachContent(content);
    // Both callbacks get this as a void pointer and cast it straight back to EngineWindow.
    EngineSetStartFailedCallback(engine, &EngineWindow::StartFailure, this);
    EngineSetNextFrameCallback(engine, &EngineWindow::FirstFrameReveal, this);
    // A frame now, in case the engine drew its first one before the callback was set.
    EngineViewControllerForceRedraw(view_controller_);
    return true;
}

void EngineWindow::FirstFrameReveal(void* window) {
    static_cast<EngineWindow*>(window)->ShowNormal();
}

void EngineWindow::StartFailure(void* window) {
    auto* that = static_cast<EngineWindow*>(window);
    // Nothing will ever be drawn: end instead of leaving a hidden window behind.
    that->start_failed_ = true;
    // The flag is set first because DestroyWindow dispatches its messages, and so runs this
    // window's handlers, before it returns.
    if (HWND handle = that->TopLevelHandle()) DestroyWindow(handle);
}

void EngineWindow::OnWindowDestroyed() {
    if (view_controller_) {
        // The member is cleared before the destroy call, so a message arriving during teardown
        // skips the engine in HandleMessage.
        EngineViewControllerRef controller = view_controller_;
        view_controller_ = nullptr;
        EngineViewControllerDestroy(controller);
    }
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (view_controller_) {
        const EngineWindowMessage offered{window, message, wparam, lparam};
        EngineMessageResult result = 0;
        if (EngineViewControllerHandleTopLevelWindowMessage(view_controller_, &offered, &result))
            return result;
    }
    // Reached when the engine did not claim the message; the base class still receives it
    // afterwards.
    if (message == WM_FONTCHANGE && view_controller_)
        EngineReloadSystemFonts(EngineViewControllerGetEngine(view_controller_));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
