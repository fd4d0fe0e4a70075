/* engine_api: the engine's plain C interface, the one boundary between a launcher and the
 * engine. It names no toolkit type, so a plain Win32 program can include it.
 *
 * Handles are Win32 types on Windows and the native ones of the toolkit's window system
 * elsewhere: a view's window is an HWND on Windows and the window system's id (an X11 window,
 * or the offscreen platform's id) on Linux.
 *
 * Thread-safety: every function except EngineResyncOutputStreams and EngineGetDpiForMonitor
 * must be called on the thread that created the view controller (the platform thread), and
 * every callback runs on that thread.
 *
 * Event loop: the engine needs none of its own. When the launcher has no Qt application, the
 * first view controller (or, outside Windows, the first DPI request) creates one, kept for the
 * life of the process, and the launcher's own loop drives it: on Windows its message loop,
 * elsewhere the GLib main context (a launcher that runs g_main_context_iteration on the default
 * context).
 *
 * The view: a native child window, shown, that the launcher adopts by making its own window
 * the view's parent (SetParent on Windows, XReparentWindow on X11) and sizing it to its client
 * area; it is on screen as soon as the launcher's window is.
 *
 * Ownership: the view controller owns the engine and the view; a registrar lives as long as
 * its engine. References taken from a controller are invalid once it is destroyed. */
#ifndef ENGINE_ENGINE_API_H_
#define ENGINE_ENGINE_API_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#if defined(ENGINE_API_IMPLEMENTATION)
#define ENGINE_API __declspec(dllexport)
#else
#define ENGINE_API __declspec(dllimport)
#endif
#else
#define ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EngineViewControllerObject* EngineViewControllerRef;
typedef struct EngineObject* EngineRef;
typedef struct EngineViewObject* EngineViewRef;
typedef struct EnginePluginRegistrarObject* EnginePluginRegistrarRef;

#if defined(_WIN32)
/* Paths are UTF-16 on Windows. */
typedef wchar_t EnginePathChar;
typedef HWND EngineNativeWindow;
typedef HMONITOR EngineMonitor;
/* A message of the top-level window, as its window procedure received it. */
typedef struct {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
} EngineWindowMessage;
typedef LRESULT EngineMessageResult;
#else
/* Paths are UTF-8 elsewhere. */
typedef char EnginePathChar;
typedef uintptr_t EngineNativeWindow;
/* The name of a screen (UTF-8); null names the primary screen. */
typedef const char* EngineMonitor;
/* A native event of the top-level window: the window system's event type ("xcb_generic_event_t"
 * on X11) and the event itself. */
typedef struct {
    const char* event_type;
    void* event;
} EngineWindowMessage;
typedef intptr_t EngineMessageResult;
#endif

/* What the engine runs. Paths may be relative: they are resolved against the folder of the
 * running executable. */
typedef struct {
    size_t struct_size; /* sizeof(EngineProjectProperties) */
    const EnginePathChar* assets_path;
    const EnginePathChar* icu_data_path;
    const EnginePathChar* app_module_path;
    /* UTF-8; null or empty: the module's default entry. */
    const char* entry_point;
    /* UTF-8 texts handed to the entry, in order. */
    const char* const* entry_arguments;
    int entry_argument_count;
    int option1;
    int option2;
} EngineProjectProperties;

typedef void (*EngineVoidCallback)(void* user_data);

/* A hook on the top-level window's messages. Returns true when it handled the message, and then
 * sets *result. */
typedef bool (*EngineTopLevelMessageDelegate)(const EngineWindowMessage* message,
                                              EngineMessageResult* result, void* user_data);

/* Creates the view (width × height pixels) and the engine for the project, which loads the
 * application module and runs its entry. Returns null only when the properties are unusable;
 * an engine that failed to load or start leaves EngineViewControllerGetEngine and
 * EngineViewControllerGetView null. */
ENGINE_API EngineViewControllerRef
EngineViewControllerCreate(int width, int height, const EngineProjectProperties* project);
/* Shuts the engine down and destroys the view. Null is ignored. */
ENGINE_API void EngineViewControllerDestroy(EngineViewControllerRef controller);

ENGINE_API EngineRef EngineViewControllerGetEngine(EngineViewControllerRef controller);
ENGINE_API EngineViewRef EngineViewControllerGetView(EngineViewControllerRef controller);
/* Why the engine failed to load or start (UTF-8), empty while it has not failed. Valid until the
 * next call on the controller. */
ENGINE_API const char* EngineViewControllerGetError(EngineViewControllerRef controller);
/* The view's native window; null/0 without a view. */
ENGINE_API EngineNativeWindow EngineViewGetNativeWindow(EngineViewRef view);

/* Offers a message of the top-level window to the controller: the registrars' delegates first,
 * in the order they were added, then the engine itself. True when one handled it. */
ENGINE_API bool EngineViewControllerHandleTopLevelWindowMessage(EngineViewControllerRef controller,
                                                                const EngineWindowMessage* message,
                                                                EngineMessageResult* result);
/* Schedules a frame even when nothing changed; a pending next-frame callback runs after it. */
ENGINE_API void EngineViewControllerForceRedraw(EngineViewControllerRef controller);

/* Reloads the system fonts (after the system's font list changed). */
ENGINE_API void EngineReloadSystemFonts(EngineRef engine);
/* Runs `callback` once, after the next frame has been drawn. Replaces a pending one; null
 * clears it. */
ENGINE_API void EngineSetNextFrameCallback(EngineRef engine, EngineVoidCallback callback,
                                           void* user_data);
/* Runs `callback` once when the module's start, begun successfully, fails later; the engine then
 * draws nothing. Replaces a previous one; null clears it. */
ENGINE_API void EngineSetStartFailedCallback(EngineRef engine, EngineVoidCallback callback,
                                             void* user_data);
/* The registrar of a plug-in (UTF-8 name), created on the first request. Null for a null
 * engine or name. */
ENGINE_API EnginePluginRegistrarRef EngineGetPluginRegistrar(EngineRef engine,
                                                             const char* plugin_name);

/* Adds a hook on the top-level window's messages; it stays until removed or until the
 * registrar's engine shuts down. */
ENGINE_API void EnginePluginRegistrarAddTopLevelMessageDelegate(
    EnginePluginRegistrarRef registrar, EngineTopLevelMessageDelegate delegate, void* user_data);
ENGINE_API void EnginePluginRegistrarRemoveTopLevelMessageDelegate(
    EnginePluginRegistrarRef registrar, EngineTopLevelMessageDelegate delegate, void* user_data);

/* The DPI of a monitor: 96 at a scale of 100 %, 144 at 150 %. 96 for an unknown monitor. */
ENGINE_API unsigned EngineGetDpiForMonitor(EngineMonitor monitor);

/* Makes the engine's own standard output and error streams follow the process's current ones
 * (after the launcher has reopened them on a new console). */
ENGINE_API void EngineResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif /* ENGINE_ENGINE_API_H_ */
