// velkaro: the Windows host of the application module.
#include <objbase.h>
#include <windows.h>

#include "engine_project.h"
#include "engine_window.h"
#include "utils.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* command_line, int show) {
    // The arguments are read again from the process; the window shows itself.
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;

    // Started from a console: use it. Under a debugger without one: open one.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project(L"data");
    project.entry_arguments = CommandLineArgumentsUtf8();

    EngineWindow window(project);
    if (!window.OpenWindow(L"velkaro", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720}))
        return EXIT_FAILURE;
    window.SetQuitOnDestroy(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return window.StartFailed() ? EXIT_FAILURE : EXIT_SUCCESS;
}
