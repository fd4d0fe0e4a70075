// velkaro-x11-host: a launcher of the engine's C interface with no Qt application of its own,
// on the road the Windows host takes, with X11 in place of Win32: a plain window, created
// unmapped at the scaled origin and size; the engine's view created for its size, adopted as
// its child (reparented, sized to fill it, given the keyboard focus) after the native plug-ins
// are registered; the window mapped at the engine's first frame. The GLib main loop, which Qt
// shares, drives the engine.
//
// For the tests it prints "shown <window> <view>" (X11 ids) once the window is mapped, keeps the
// view filling the window, and ends with exit code 0 when the window is closed
// (WM_DELETE_WINDOW); 1 when the engine cannot be created or its start fails.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "plugins/registration.h"

namespace {

struct Host {
    Display* display = nullptr;
    Window window = 0;
    Window view = 0;
    Atom deleteWindow = 0;
    GMainLoop* loop = nullptr;
    int exitCode = 0;
    bool shown = false;
};

void handleEvent(Host& host, const XEvent& event) {
    switch (event.type) {
        case ConfigureNotify:
            if (event.xconfigure.window == host.window)
                XMoveResizeWindow(host.display, host.view, 0, 0, event.xconfigure.width,
                                  event.xconfigure.height);
            break;
        case MapNotify:
            if (event.xmap.window != host.window || host.shown) break;
            host.shown = true;
            XSetInputFocus(host.display, host.view, RevertToParent, CurrentTime);
            XSync(host.display, False);
            std::printf("shown 0x%lx 0x%lx\n", host.window, host.view);
            std::fflush(stdout);
            break;
        case FocusIn:
            // The window's focus goes to its content.
            if (event.xfocus.window == host.window)
                XSetInputFocus(host.display, host.view, RevertToParent, CurrentTime);
            break;
        case ClientMessage:
            if (Atom(event.xclient.data.l[0]) == host.deleteWindow) g_main_loop_quit(host.loop);
            break;
    }
}

// The window system's events as a source of the GLib main context: ready when Xlib holds
// events already read, or the connection has more.
struct X11Source {
    GSource source;
    GPollFD poll;
    Host* host;
};

gboolean x11Prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    auto* x = reinterpret_cast<X11Source*>(source);
    XFlush(x->host->display);
    return XEventsQueued(x->host->display, QueuedAlready) > 0;
}

gboolean x11Check(GSource* source) {
    auto* x = reinterpret_cast<X11Source*>(source);
    return (x->poll.revents & G_IO_IN) || XEventsQueued(x->host->display, QueuedAlready) > 0;
}

gboolean x11Dispatch(GSource* source, GSourceFunc, gpointer) {
    Host& host = *reinterpret_cast<X11Source*>(source)->host;
    while (XPending(host.display)) {
        XEvent event;
        XNextEvent(host.display, &event);
        handleEvent(host, event);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs x11SourceFuncs = {x11Prepare, x11Check, x11Dispatch, nullptr, nullptr, nullptr};

void firstFrame(void* data) {
    auto& host = *static_cast<Host*>(data);
    XMapWindow(host.display, host.window);
    XFlush(host.display);
}

void startFailed(void* data) {
    auto& host = *static_cast<Host*>(data);
    host.exitCode = 1;
    g_main_loop_quit(host.loop);
}

}  // namespace

int main(int argc, char* argv[]) {
    Host host;
    host.display = XOpenDisplay(nullptr);
    if (!host.display) {
        std::fprintf(stderr, "velkaro-x11-host: no display\n");
        return 1;
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<const char*> entryArguments;
    for (const std::string& a : arguments) entryArguments.push_back(a.c_str());

    const double scale = EngineGetDpiForMonitor(nullptr) / 96.0;
    const int width = int(1280 * scale), height = int(720 * scale);
    const int screen = DefaultScreen(host.display);
    host.window = XCreateSimpleWindow(host.display, RootWindow(host.display, screen),
                                      int(10 * scale), int(10 * scale), width, height, 0,
                                      BlackPixel(host.display, screen), 0xff00ff);
    XStoreName(host.display, host.window, "velkaro");
    host.deleteWindow = XInternAtom(host.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(host.display, host.window, &host.deleteWindow, 1);
    XSelectInput(host.display, host.window, StructureNotifyMask | FocusChangeMask);

    EngineProjectProperties project{};
    project.struct_size = sizeof project;
    project.assets_path = "data/engine_assets";
    project.icu_data_path = "data/icudtl.dat";
    project.app_module_path = "data/app.so";
    project.entry_point = "";
    project.entry_arguments = entryArguments.data();
    project.entry_argument_count = int(entryArguments.size());
    EngineViewControllerRef controller = EngineViewControllerCreate(width, height, &project);
    const EngineRef engine = EngineViewControllerGetEngine(controller);
    const EngineViewRef view = EngineViewControllerGetView(controller);
    host.view = view ? Window(EngineViewGetNativeWindow(view)) : 0;
    if (!engine || !host.view) {
        std::fprintf(stderr, "velkaro-x11-host: the engine could not be created: %s\n",
                     EngineViewControllerGetError(controller));
        EngineViewControllerDestroy(controller);
        XDestroyWindow(host.display, host.window);
        XCloseDisplay(host.display);
        return 1;
    }
    RegisterPluginsInOrder(engine);
    XReparentWindow(host.display, host.view, host.window, 0, 0);
    XMoveResizeWindow(host.display, host.view, 0, 0, width, height);
    XFlush(host.display);

    host.loop = g_main_loop_new(nullptr, FALSE);
    auto* source = reinterpret_cast<X11Source*>(g_source_new(&x11SourceFuncs, sizeof(X11Source)));
    source->host = &host;
    source->poll = {ConnectionNumber(host.display), G_IO_IN, 0};
    g_source_add_poll(&source->source, &source->poll);
    g_source_attach(&source->source, nullptr);

    EngineSetStartFailedCallback(engine, &startFailed, &host);
    EngineSetNextFrameCallback(engine, &firstFrame, &host);
    EngineViewControllerForceRedraw(controller);
    g_main_loop_run(host.loop);

    if (host.exitCode != 0)
        std::fprintf(stderr, "velkaro-x11-host: the engine failed to start: %s\n",
                     EngineViewControllerGetError(controller));
    // The engine first, while its view still exists.
    EngineViewControllerDestroy(controller);
    XDestroyWindow(host.display, host.window);
    g_source_destroy(&source->source);
    g_source_unref(&source->source);
    g_main_loop_unref(host.loop);
    XCloseDisplay(host.display);
    return host.exitCode;
}
