#include "win32_window.h"

#include <dwmapi.h>

#include "engine/engine_api.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"ENGINE_RUNNER_WIN32_WINDOW";
constexpr int kIconResource = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE, which older SDK headers lack.
constexpr DWORD kDarkModeAttribute = 20;

// Process-wide, touched only from the platform thread.
int live_window_count = 0;

// Created on first use.
bool& WindowClassRegistered() {
    static bool window_class_registered = false;
    return window_class_registered;
}

// The function is looked up at run time because older Windows versions do not export it; there the
// frame simply stays unscaled.
void EnableFrameDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() {
    ++live_window_count;
}

Win32Window::~Win32Window() {
    // Counted down first, so that the TearDown of the last object sees zero and unregisters the
    // class.
    --live_window_count;
    TearDown();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size) {
    // Lets one object be opened again: an earlier window is closed first.
    TearDown();

    if (!WindowClassRegistered()) {
        WNDCLASSW window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = Win32Window::StaticWindowProc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResource));
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = kWindowClassName;
        RegisterClassW(&window_class);
        WindowClassRegistered() = true;
    }

    const HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is 100 percent. At 144 DPI the scale is 1.5, so a size of 1280 by 720 becomes 1920 by
    // 1080 and an origin of 10 becomes 15.
    const double scale = EngineGetDpiForMonitor(monitor) / 96.0;

    const HWND window = CreateWindowExW(
        0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, static_cast<int>(origin.x * scale),
        static_cast<int>(origin.y * scale), static_cast<int>(size.width * scale),
        static_cast<int>(size.height * scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;

    ApplySystemTheme(window);
    return OnWindowCreated();
}

void Win32Window::TearDown() {
    OnWindowDestroyed();
    if (window_handle_) {
        // Cleared first: the window's WM_DESTROY then knows that its teardown is under way, and
        // the class goes below, once the window is gone.
        const HWND window = window_handle_;
        window_handle_ = nullptr;
        DestroyWindow(window);
    }
    if (live_window_count == 0) {
        UnregisterClassW(kWindowClassName, nullptr);
        WindowClassRegistered() = false;
    }
}

RECT Win32Window::ClientRect() const {
    RECT rect{};
    GetClientRect(window_handle_, &rect);
    return rect;
}

void Win32Window::AttachContent(HWND content) {
    child_content_ = content;
    SetParent(content, window_handle_);
    FillWithContent();
    SetFocus(child_content_);
}

void Win32Window::FillWithContent() {
    const RECT frame = ClientRect();
    MoveWindow(child_content_, frame.left, frame.top, frame.right - frame.left,
               frame.bottom - frame.top, TRUE);
}

void Win32Window::SetQuitOnDestroy(bool quit_on_destroy) {
    quit_on_destroy_ = quit_on_destroy;
}

bool Win32Window::ShowNormal() {
    // ShowWindow returns whether the window was visible before, not whether it succeeded: the
    // first reveal of a hidden window gives false.
    return ShowWindow(window_handle_, SW_SHOWNORMAL);
}

bool Win32Window::OnWindowCreated() {
    return true;
}

void Win32Window::OnWindowDestroyed() {}

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    // Messages sent before this one, such as WM_GETMINMAXINFO, find no stored pointer and get
    // default handling. This one also goes on to DefWindowProcW, whose result lets the creation
    // continue.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* that = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        EnableFrameDpiScaling(window);
        that->window_handle_ = window;
    } else if (auto* that =
                   reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DESTROY:
            // Destroyed from outside (closed, or destroyed by the engine's failure): the
            // teardown runs here.
            if (window_handle_) {
                window_handle_ = nullptr;
                TearDown();
            }
            if (quit_on_destroy_) PostQuitMessage(0);
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (child_content_) FillWithContent();
            return 0;
        case WM_ACTIVATE:
            if (child_content_) SetFocus(child_content_);
            return 0;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplySystemTheme(window);
            return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void ApplySystemTheme(HWND window) {
    DWORD light_theme = 0;
    DWORD size = sizeof light_theme;
    const LSTATUS read = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light_theme, &size);
    if (read != ERROR_SUCCESS) return;
    // The value 0 means dark, so `dark` becomes TRUE; 1 gives FALSE and a light title bar.
    const BOOL dark = light_theme == 0;
    DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof dark);
}
