// A recording engine for the host's tests: engine.dll with the engine's C interface. It writes
// what the host asks of it to the file named by VELKARO_TEST_REPORT, one line a record, draws
// its first frame after a delay and, once the window is shown, works the window a little and
// closes it. VELKARO_TEST_MODE:
//   ok           the run described above
//   early-frame  the first frame is drawn while the controller is created, before any callback
//   no-engine    the controller has no engine and no view
//   no-view-handle  the view has no native window
//   no-window    the host's top-level window cannot be created
//   start-fails  the module's start fails where the first frame would be drawn
//   theme-switch like ok; once shown, the theme turns dark and the window is told
//   hold         the first frame shows the window, which then stays as it is and open
#define ENGINE_API_IMPLEMENTATION
#include "test_engine.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// One per plug-in name, created on first request. The engine object owns it and it is deleted with
// the controller.
struct EnginePluginRegistrarObject {
    std::string name;
    // The user data belongs to the identity of a delegate: the same function may be registered
    // several times with different data.
    std::vector<std::pair<EngineTopLevelMessageDelegate, void*>> delegates;
};

// What the host has registered with the engine. A single callback of each kind is kept, so setting
// a new one replaces the old one.
struct EngineObject {
    std::vector<EnginePluginRegistrarObject*> registrars;
    // Good for one frame: DrawFrame clears it before the call.
    EngineVoidCallback next_frame = nullptr;
    void* next_frame_data = nullptr;
    EngineVoidCallback start_failed = nullptr;
    void* start_failed_data = nullptr;
    int frames = 0;
};

// Stays empty because no object of it is made; the references handed out are window handles in
// disguise.
struct EngineViewObject {};

// A null engine tells the host that creation failed. The view can be null as well, so functions
// taking a controller check both.
struct EngineViewControllerObject {
    EngineObject* engine = nullptr;
    HWND view = nullptr;
};

namespace {

constexpr wchar_t kViewClass[] = L"VelkaroTestEngineView";
// Windows timers repeat, but ViewProc kills each one as it arrives, so both work as one-shot
// delays.
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kWorkTimer = 2;
constexpr UINT kEngineAnswers = WM_APP + 7;  // the engine handles it, answering 4242

// With length -1 the text ends at its terminator, which the conversion counts too: "ok" gives size
// 3 and the last byte is taken off again. With an explicit length no terminator is counted and
// nothing is removed. A null pointer gives a visible marker rather than an empty text.
std::string Utf8(const wchar_t* text, int length = -1) {
    if (!text) return "(null)";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    if (length < 0 && !out.empty()) out.pop_back();
    return out;
}

std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    // For a value that does not fit, Windows returns the size it needs, which is 1024 or more
    // here; such a value is treated like an unset one.
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

const std::string& Mode() {
    // Read on first use and then fixed for the life of the process, so later changes to the
    // variable have no effect.
    static const std::string mode = [] {
        const std::string m = Utf8(Environment(L"VELKARO_TEST_MODE").c_str());
        return m.empty() ? std::string("ok") : m;
    }();
    return mode;
}

// Opens, appends and closes for each line, so what was recorded survives even if the process is
// ended by force. Without a report path it does nothing.
void Record(const std::string& line) {
    const std::wstring path = Environment(L"VELKARO_TEST_REPORT");
    if (path.empty()) return;
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Writes position and size rather than two corners: left 100, top 120, right 900, bottom 720
// becomes "100,120 800x600".
std::string RectText(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// Whether the process is attached to a console (one without a window of its own included).
bool HasConsole() {
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    CloseHandle(output);
    return true;
}

bool IsHostWindow(HWND window) {
    // Zeroed so that a failed query leaves an empty name, which does not match.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return std::wcscmp(name, L"ENGINE_RUNNER_WIN32_WINDOW") == 0;
}

// --- Stand-ins for system calls of the host, patched into its import table ------------------

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
using AttachConsoleFn = BOOL(WINAPI*)(DWORD);
using RegisterClassFn = ATOM(WINAPI*)(const WNDCLASSW*);
using UnregisterClassFn = BOOL(WINAPI*)(LPCWSTR, HINSTANCE);
RegisterClassFn real_register_class = nullptr;
UnregisterClassFn real_unregister_class = nullptr;
using AllocConsoleFn = BOOL(WINAPI*)();
DwmSetWindowAttributeFn real_dwm_set_window_attribute = nullptr;
AttachConsoleFn real_attach_console = nullptr;
AllocConsoleFn real_alloc_console = nullptr;
GetProcAddressFn real_get_proc_address = nullptr;
// Set in RecordingGetProcAddress instead, since the host finds this function at run time and not
// through its import table.
EnableNonClientDpiScalingFn real_enable_non_client_dpi_scaling = nullptr;

// Records the request and then passes it on, so the window still gets the attribute and the host
// sees the system's answer.
HRESULT WINAPI RecordingDwmSetWindowAttribute(HWND window, DWORD attribute, LPCVOID value,
                                              DWORD size) {
    std::string line =
        "dwm attribute=" + std::to_string(attribute) + " size=" + std::to_string(size);
    // The value is read only when its size is that of a BOOL; for other sizes the line shows just
    // attribute and size.
    if (value && size == sizeof(BOOL))
        line += " value=" + std::to_string(*static_cast<const BOOL*>(value));
    line += std::string(" host_window=") + (IsHostWindow(window) ? "1" : "0");
    Record(line);
    return real_dwm_set_window_attribute
               ? real_dwm_set_window_attribute(window, attribute, value, size)
               : S_OK;
}

// Describes the class in terms a test can compare. Raw handles differ from run to run, so they are
// written as yes or no.
ATOM WINAPI RecordingRegisterClass(const WNDCLASSW* c) {
    const HINSTANCE exe = GetModuleHandleW(nullptr);
    auto yes = [](bool b) { return b ? "1" : "0"; };
    Record("register_class name=" + Utf8(c->lpszClassName) + " style=" + std::to_string(c->style) +
           " extra=" + std::to_string(c->cbClsExtra) + "," + std::to_string(c->cbWndExtra) +
           " instance_exe=" + yes(c->hInstance == exe) +
           " icon101=" + yes(c->hIcon && c->hIcon == LoadIconW(exe, MAKEINTRESOURCEW(101))) +
           " arrow=" + yes(c->hCursor == LoadCursorW(nullptr, IDC_ARROW)) +
           " background=" + yes(c->hbrBackground) + " menu=" + yes(c->lpszMenuName));
    return real_register_class(c);
}

BOOL WINAPI RecordingUnregisterClass(LPCWSTR name, HINSTANCE instance) {
    const BOOL done = real_unregister_class(name, instance);
    Record("unregister_class name=" + Utf8(name) + " ok=" + (done ? "1" : "0"));
    return done;
}

BOOL WINAPI RecordingAttachConsole(DWORD process) {
    const BOOL attached = real_attach_console(process);
    Record(std::string("attach_console parent=") + (process == ATTACH_PARENT_PROCESS ? "1" : "0") +
           " ok=" + (attached ? "1" : "0"));
    return attached;
}

BOOL WINAPI RecordingAllocConsole() {
    const BOOL allocated = real_alloc_console();
    Record(std::string("alloc_console ok=") + (allocated ? "1" : "0"));
    return allocated;
}

BOOL WINAPI RecordingEnableNonClientDpiScaling(HWND window) {
    Record(std::string("enable_non_client_dpi_scaling host_window=") +
           (IsHostWindow(window) ? "1" : "0"));
    return real_enable_non_client_dpi_scaling(window);
}

// Hands the host a recording version of EnableNonClientDpiScaling and passes other lookups through
// unchanged.
FARPROC WINAPI RecordingGetProcAddress(HMODULE module, LPCSTR name) {
    FARPROC found = real_get_proc_address(module, name);
    // The name may be an ordinal in the low word instead of a pointer. The high word tells them
    // apart, and comparing an ordinal as text would read an invalid address. A function the system
    // lacks stays missing for the host too.
    if (found && HIWORD(reinterpret_cast<ULONG_PTR>(name)) &&
        std::strcmp(name, "EnableNonClientDpiScaling") == 0) {
        real_enable_non_client_dpi_scaling =
            reinterpret_cast<EnableNonClientDpiScalingFn>(reinterpret_cast<void*>(found));
        return reinterpret_cast<FARPROC>(
            reinterpret_cast<void*>(&RecordingEnableNonClientDpiScaling));
    }
    return found;
}

// Replaces the executable's import of `function` from `library`; returns the one it had.
void* PatchImport(const char* library, const char* function, void* replacement) {
    // A null module name means the executable, not this library. The addresses in its headers are
    // offsets from this base.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress) return nullptr;
    // The list of libraries ends with an entry whose name offset is zero.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         d->Name; ++d) {
        // Library names are compared without regard to case, as Windows does; function names
        // further down must match exactly.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
        // Two parallel arrays: the first still holds the names, the second the addresses the
        // loader has filled in. They advance together, so a match in one gives the slot in the
        // other.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
            DWORD old = 0;
            // The table may lie in read-only memory, so the slot is made writable for the write
            // and its old protection is put back afterwards.
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            void* previous = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
            return previous;
        }
    }
    return nullptr;
}

// Puts `stand_in` in place of the executable's import and keeps the system's function in `real`.
template <typename Function>
void Patch(const char* library, const char* name, Function stand_in, Function& real) {
    // Leaves real untouched when nothing was replaced, so a missing import does not overwrite it
    // with null.
    if (void* previous = PatchImport(library, name, reinterpret_cast<void*>(stand_in)))
        real = reinterpret_cast<Function>(previous);
}

// These patches reach the executable's calls only. This library's own use of RegisterClassW for
// the view goes straight to the system and leaves no record.
void PatchHostImports() {
    Patch("dwmapi.dll", "DwmSetWindowAttribute", &RecordingDwmSetWindowAttribute,
          real_dwm_set_window_attribute);
    Patch("kernel32.dll", "GetProcAddress", &RecordingGetProcAddress, real_get_proc_address);
    Patch("user32.dll", "RegisterClassW", &RecordingRegisterClass, real_register_class);
    Patch("user32.dll", "UnregisterClassW", &RecordingUnregisterClass, real_unregister_class);
    Patch("kernel32.dll", "AttachConsole", &RecordingAttachConsole, real_attach_console);
    Patch("kernel32.dll", "AllocConsole", &RecordingAllocConsole, real_alloc_console);
}

// A hook that answers nonzero to HCBT_CREATEWND makes the creation fail. Only the host's window
// class is refused; the view and other windows are passed on to the next hook.
LRESULT CALLBACK RefuseHostWindow(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND && IsHostWindow(reinterpret_cast<HWND>(wparam))) return 1;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// --- The view ------------------------------------------------------------------------------

EngineViewControllerObject* ControllerOf(HWND view) {
    // Null before creation has stored the pointer and again once destruction has begun, so callers
    // have to check it.
    return reinterpret_cast<EngineViewControllerObject*>(GetWindowLongPtrW(view, GWLP_USERDATA));
}

// Compares the view's outer rectangle with the client area of its top-level window, exactly and
// without tolerance.
bool FillsClient(HWND view) {
    HWND top = GetAncestor(view, GA_ROOT);
    RECT client{}, content{};
    GetClientRect(top, &client);
    GetWindowRect(view, &content);
    // GetWindowRect answers in screen coordinates and GetClientRect in client coordinates. Both
    // corners are moved to the client system before comparing.
    MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&content), 2);
    return EqualRect(&client, &content);
}

// Once shown: checks how the host window treats its content, then closes it.
void WorkTheWindow(HWND view) {
    // Returns before anything is recorded or closed, which is what leaves the window open in this
    // mode.
    if (Mode() == "hold") return;
    HWND top = GetAncestor(view, GA_ROOT);
    wchar_t title[128] = {};
    GetWindowTextW(top, title, 128);
    RECT window{};
    // Taken before the resizing below, so it shows the size and place the host chose.
    GetWindowRect(top, &window);
    Record("title=" + Utf8(title));
    Record("window=" + RectText(window));
    Record(std::string("view_parent_is_host=") + (GetParent(view) == top ? "1" : "0"));
    Record(std::string("view_fills_client=") + (FillsClient(view) ? "1" : "0"));

    // SetWindowPos sends the size messages before it returns, so the host has already laid out its
    // content when the next line looks.
    SetWindowPos(top, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Record(std::string("view_fills_client_after_resize=") + (FillsClient(view) ? "1" : "0"));

    // Takes the focus away from the view first. If the view has it afterwards, the host's handling
    // of WM_ACTIVATE put it there.
    SetFocus(top);
    SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
    Record(std::string("focus_after_activate=") + (GetFocus() == view ? "1" : "0"));

    // Gives 4242 only if the host offers the message to the engine and returns the engine's result
    // as its own.
    Record("offered_result=" + std::to_string(SendMessageW(top, kEngineAnswers, 0, 0)));
    // Leaves its trace elsewhere: the engine records that the message was offered, and the reload
    // of the fonts if the host asks for it.
    SendMessageW(top, WM_FONTCHANGE, 0, 0);

    // 144 dpi stands for a scale of 150 percent. A host that adopts the suggested rectangle is
    // recorded as "100,120 800x600".
    RECT suggested{100, 120, 900, 720};
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(top, &window);
    Record("after_dpichanged=" + RectText(window));

    if (Mode() == "theme-switch") {
        // Zero means that apps do not use the light theme. The setting belongs to the user and
        // outlasts this process, so the case that uses this mode has to restore it.
        const DWORD dark = 0;
        RegSetKeyValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &dark, sizeof dark);
        SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    }

    // Posted rather than sent, so the window closes after this function and the timer handler
    // around it have returned, not underneath them.
    PostMessageW(top, WM_CLOSE, 0, 0);
}

// Counts a frame, then runs the waiting callback, if there is one. The visibility is recorded
// before and after, which shows whether the callback is what made the window appear.
void DrawFrame(EngineViewControllerObject* controller) {
    EngineObject* engine = controller->engine;
    HWND top = GetAncestor(controller->view, GA_ROOT);
    const std::string frame = "frame " + std::to_string(++engine->frames);
    Record(frame + " visible=" + (IsWindowVisible(top) ? "1" : "0"));
    InvalidateRect(controller->view, nullptr, FALSE);
    if (EngineVoidCallback callback = engine->next_frame) {
        // Cleared before the call so that the callback may set a new one for the following frame
        // without losing it.
        engine->next_frame = nullptr;
        // The controller is used again after this call, so a next-frame callback must not destroy
        // it.
        callback(engine->next_frame_data);
        Record(frame + " callback_ran visible=" + (IsWindowVisible(top) ? "1" : "0"));
        // The work starts 50 ms later, from the message loop, and only if the callback has shown
        // the window.
        if (IsWindowVisible(top)) SetTimer(controller->view, kWorkTimer, 50, nullptr);
    }
}

LRESULT CALLBACK ViewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER: {
            // Done first, because the callbacks below may destroy this window, and the timer would
            // otherwise fire again.
            KillTimer(view, wparam);
            EngineViewControllerObject* controller = ControllerOf(view);
            // A timer message can still be handled when the controller is already being taken
            // down.
            if (!controller) return 0;
            if (wparam == kWorkTimer) {
                WorkTheWindow(view);
            } else if (Mode() == "start-fails") {
                // Takes the place of the frame, so in this mode a frame timer draws nothing and
                // the next-frame callback stays unused.
                Record("start_failed");
                // The host may destroy the controller (and this window) from the callback.
                if (controller->engine->start_failed)
                    controller->engine->start_failed(controller->engine->start_failed_data);
            } else {
                DrawFrame(controller);
            }
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint marks the area as painted; without it Windows would keep sending
            // WM_PAINT.
            HDC dc = BeginPaint(view, &paint);
            RECT area;
            GetClientRect(view, &area);
            HBRUSH navy = CreateSolidBrush(RGB(0x0A, 0x2A, 0x5E));
            FillRect(dc, &area, navy);
            // FillRect does not take over the brush, so each paint has to free its own.
            DeleteObject(navy);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextW(dc, L"velkaro \x2014 test engine view", -1, &area,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(view, &paint);
            return 0;
        }
    }
    return DefWindowProcW(view, message, wparam, lparam);
}

// Writes down what the host passed in before anything is created from it. The brackets make empty
// texts and blanks visible: a second argument "b c" becomes "arg1=[b c]".
void RecordProject(const EngineProjectProperties& p) {
    Record("assets=" + Utf8(p.assets_path));
    Record("icu=" + Utf8(p.icu_data_path));
    Record("module=" + Utf8(p.app_module_path));
    Record(std::string("entry=[") + (p.entry_point ? p.entry_point : "(null)") + "]");
    Record("argc=" + std::to_string(p.entry_argument_count));
    for (int i = 0; i < p.entry_argument_count; ++i)
        Record("arg" + std::to_string(i) + "=[" + p.entry_arguments[i] + "]");
    Record("options=" + std::to_string(p.option1) + "," + std::to_string(p.option2));
    // Shows whether the host had a console by the time it created the controller.
    Record(std::string("console=") + (HasConsole() ? "1" : "0"));
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) PatchHostImports();
    return TRUE;
}

EngineViewControllerRef EngineViewControllerCreate(int width, int height,
                                                   const EngineProjectProperties* project) {
    // The size field guards against a caller built with a shorter struct, whose missing fields
    // must not be read. Nothing is recorded in that case.
    if (!project || project->struct_size < sizeof(EngineProjectProperties)) return nullptr;
    RecordProject(*project);
    Record("controller_create=" + std::to_string(width) + "x" + std::to_string(height));
    auto* controller = new EngineViewControllerObject;
    // Returns a controller without engine or view, as a failed start would; its error text comes
    // from EngineViewControllerGetError.
    if (Mode() == "no-engine") return controller;

    WNDCLASSW view_class{};
    view_class.lpfnWndProc = ViewProc;
    view_class.hInstance = GetModuleHandleW(nullptr);
    view_class.lpszClassName = kViewClass;
    view_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The result is ignored: for a second controller the class already exists and registering it
    // again merely fails.
    RegisterClassW(&view_class);
    // The view starts under the message-only parent, which is not visible, until the host moves it
    // into its own window.
    controller->view =
        CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                        HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!controller->view) return controller;
    // Has to be in place before a frame or timer, because ViewProc finds the controller through
    // it.
    SetWindowLongPtrW(controller->view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller));
    controller->engine = new EngineObject;
    // The host has no engine reference yet and so cannot have set a callback. This is frame 1
    // without one, and the timer below brings frame 2.
    if (Mode() == "early-frame") DrawFrame(controller);
    // The first frame comes a while after the start.
    SetTimer(controller->view, kFrameTimer, 400, nullptr);
    return controller;
}

// Accepts null. Afterwards the controller, its engine, its registrars and its view window are
// gone, so the host must not use any reference to them again.
void EngineViewControllerDestroy(EngineViewControllerRef controller) {
    if (!controller) return;
    Record("controller_destroy");
    if (controller->view) {
        // Cleared before DestroyWindow, which sends further messages to ViewProc; those then find
        // no controller.
        SetWindowLongPtrW(controller->view, GWLP_USERDATA, 0);
        DestroyWindow(controller->view);
    }
    if (controller->engine) {
        // The engine's list holds plain pointers, so the registrars are deleted one by one before
        // it.
        for (EnginePluginRegistrarObject* r : controller->engine->registrars) delete r;
        delete controller->engine;
    }
    delete controller;
}

EngineRef EngineViewControllerGetEngine(EngineViewControllerRef controller) {
    return controller ? controller->engine : nullptr;
}

EngineViewRef EngineViewControllerGetView(EngineViewControllerRef controller) {
    // The view reference is the controller's view window.
    return controller && controller->view ? reinterpret_cast<EngineViewRef>(controller->view)
                                          : nullptr;
}

const char* EngineViewControllerGetError(EngineViewControllerRef controller) {
    // Empty when there is an engine and also for a null controller; a text therefore always means
    // a controller without engine.
    return controller && !controller->engine ? "test engine: no engine in this mode" : "";
}

EngineNativeWindow EngineViewGetNativeWindow(EngineViewRef view) {
    if (Mode() == "no-view-handle") return nullptr;
    return reinterpret_cast<HWND>(view);
}

// Offers a message of the host's top-level window to the plug-ins' delegates first. They are asked
// in the order registrars and delegates were added, and the first to return true ends the search;
// result is then its business.
bool EngineViewControllerHandleTopLevelWindowMessage(EngineViewControllerRef controller,
                                                     const EngineWindowMessage* message,
                                                     EngineMessageResult* result) {
    if (!controller || !controller->engine || !message) return false;
    if (message->message == WM_FONTCHANGE) Record("offered WM_FONTCHANGE");
    for (EnginePluginRegistrarObject* r : controller->engine->registrars)
        for (auto [delegate, data] : r->delegates)
            if (delegate(message, result, data)) return true;
    // Reached only when no delegate took the message, so a plug-in could answer it first.
    if (message->message == kEngineAnswers) {
        *result = 4242;
        return true;
    }
    return false;
}

void EngineViewControllerForceRedraw(EngineViewControllerRef controller) {
    Record("force_redraw");
    // Setting a timer that is still pending restarts it. Two requests in quick succession
    // therefore give one frame, 400 ms after the second.
    if (controller && controller->view) SetTimer(controller->view, kFrameTimer, 400, nullptr);
}

void EngineReloadSystemFonts(EngineRef engine) {
    if (engine) Record("reload_system_fonts");
}

// A null callback removes the current one and is recorded as cleared, so a test can see the host
// withdraw it.
void EngineSetNextFrameCallback(EngineRef engine, EngineVoidCallback callback, void* user_data) {
    if (!engine) return;
    Record(callback ? "next_frame_callback set" : "next_frame_callback cleared");
    engine->next_frame = callback;
    engine->next_frame_data = user_data;
}

// Unlike the next-frame callback, this one stays set after a call and leaves no line in the
// report.
void EngineSetStartFailedCallback(EngineRef engine, EngineVoidCallback callback, void* user_data) {
    if (!engine) return;
    engine->start_failed = callback;
    engine->start_failed_data = user_data;
}

// Records each request, even one for a known name, but creates a registrar only once per name. The
// list stores pointers, so references given out earlier stay valid as it grows.
EnginePluginRegistrarRef EngineGetPluginRegistrar(EngineRef engine, const char* plugin_name) {
    if (!engine || !plugin_name) return nullptr;
    Record(std::string("registrar ") + plugin_name);
    for (EnginePluginRegistrarObject* r : engine->registrars)
        if (r->name == plugin_name) return r;
    engine->registrars.push_back(new EnginePluginRegistrarObject{plugin_name, {}});
    return engine->registrars.back();
}

void EnginePluginRegistrarAddTopLevelMessageDelegate(EnginePluginRegistrarRef registrar,
                                                     EngineTopLevelMessageDelegate delegate,
                                                     void* user_data) {
    if (registrar && delegate) registrar->delegates.emplace_back(delegate, user_data);
}

void EnginePluginRegistrarRemoveTopLevelMessageDelegate(EnginePluginRegistrarRef registrar,
                                                        EngineTopLevelMessageDelegate delegate,
                                                        void* user_data) {
    if (!registrar) return;
    // Function and user data must both match, so the same function registered with other data
    // stays. Equal entries are removed together.
    std::erase(registrar->delegates, std::make_pair(delegate, user_data));
}

// Answers with the monitor's real value, or 96, the unscaled one, when there is no monitor or the
// query fails.
unsigned EngineGetDpiForMonitor(EngineMonitor monitor) {
    UINT x = 96, y = 96;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y))) x = 96;
    // The line shows whether the host asked about the monitor nearest to the point 10,10.
    const HMONITOR expected = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    Record("dpi " + std::to_string(x) +
           " monitor_nearest_origin=" + (monitor == expected ? "1" : "0"));
    // The hook is set here, so the mode works only if the host asks for the dpi before it creates
    // its window, on the same thread.
    if (Mode() == "no-window")
        SetWindowsHookExW(WH_CBT, RefuseHostWindow, nullptr, GetCurrentThreadId());
    return x;
}

void EngineResyncOutputStreams(void) {
    // The order matters to the tests: the console has to be there by the time the streams are
    // attached to it again.
    Record(std::string("resync_output_streams console=") + (HasConsole() ? "1" : "0"));
}

void TestEngineRecord(const char* line) {
    Record(line ? line : "(null)");
}

// The text belongs to the registrar, so the pointer is good only as long as the registrar exists.
const char* TestEngineRegistrarName(EnginePluginRegistrarRef registrar) {
    return registrar ? registrar->name.c_str() : "(null)";
}

}  // extern "C"
