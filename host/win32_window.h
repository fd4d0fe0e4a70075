// A DPI-aware top-level window that follows the system's light or dark theme and keeps one
// content child filling its client area. Everything here runs on the platform thread.
#pragma once

#include <windows.h>

#include <string>

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window, hidden, at `origin` with `size` in unscaled pixels (scaled by
    // the DPI of the nearest monitor), applies the theme and runs OnWindowCreated. False when
    // the window cannot be created or OnWindowCreated refuses.
    bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);
    // Runs OnWindowDestroyed, destroys the native window, and unregisters the window class
    // when no window object is left.
    void TearDown();
    RECT ClientRect() const;
    // Makes `content` the child filling the client area and gives it the keyboard focus.
    void AttachContent(HWND content);
    // When set, the window's destruction posts the quit message.
    void SetQuitOnDestroy(bool quit_on_destroy);
    bool ShowNormal();
    HWND TopLevelHandle() const { return window_handle_; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

private:
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    void FillWithContent();

    bool quit_on_destroy_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;
};

// Dark or light title bar after the per-user "AppsUseLightTheme" value; left as it is when the
// value cannot be read.
void ApplySystemTheme(HWND window);
