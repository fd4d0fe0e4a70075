// The window: title and geometry by DPI, theme, hidden until the first frame, and how it treats
// the engine's view. The DPI and theme values are set in the registry before each start.
#include "host_harness.h"

using host_test::Run;
using host_test::Start;
using host_test::UserValue;

namespace {

constexpr wchar_t kDesktop[] = L"Control Panel\\Desktop";
constexpr wchar_t kPersonalize[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

void GeometryByDpi() {
    struct Row {
        DWORD dpi;
        const char* window;
    };
    for (const Row& row : {Row{96, "window=10,10 1280x720"}, Row{144, "window=15,15 1920x1080"}}) {
        UserValue log_pixels(kDesktop, L"LogPixels");
        log_pixels.Set(row.dpi);
        const Run run = RunHost(Start{});
        const std::string context = std::to_string(row.dpi) + " DPI\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == 0, context);
        // The DPI of the monitor nearest to the unscaled origin.
        HOST_CHECK(run.Has("dpi " + std::to_string(row.dpi) + " monitor_nearest_origin=1"),
                   context);
        HOST_CHECK(run.Has("title=velkaro"), context);
        HOST_CHECK(run.Has(row.window), context);
        HOST_CHECK(run.Has("view_fills_client=1"), context);
    }
}

void ThemeFromRegistry() {
    constexpr char kDark[] = "dwm attribute=20 size=4 value=1 host_window=1";
    constexpr char kLight[] = "dwm attribute=20 size=4 value=0 host_window=1";
    struct Row {
        const char* name;
        bool present;
        DWORD light;
        const char* dwm;  // null: no call
        const char* mode = "ok";
        const char* later = nullptr;  // the call after the system's theme changed
    };
    const Row rows[] = {
        {"dark", true, 0, kDark},
        {"light", true, 1, kLight},
        {"other value", true, 2, kLight},
        {"missing", false, 0, nullptr},
        {"turned dark while running", true, 1, kLight, "theme-switch", kDark},
    };
    for (const Row& row : rows) {
        UserValue theme(kPersonalize, L"AppsUseLightTheme");
        if (row.present)
            theme.Set(row.light);
        else
            theme.Remove();
        Start start;
        start.mode = row.mode;
        const Run run = RunHost(start);
        const std::string context = std::string(row.name) + "\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == 0, context);
        const std::vector<std::string> calls = run.Starting("dwm ");
        if (!row.dwm) {
            HOST_CHECK(calls.empty(), context);
            continue;
        }
        std::vector<std::string> expected{row.dwm};
        if (row.later) expected.push_back(row.later);
        HOST_CHECK(calls == expected, context);
        // On the new window, before the engine's view exists.
        HOST_CHECK(run.Position(row.dwm) < run.Position(run.Starting("controller_create=").at(0)),
                   context);
    }
}

// Hidden until the engine's first frame after the callback was set, also when the engine drew
// a frame before that.
void HiddenUntilFirstFrame() {
    struct Row {
        const char* mode;
        const char* revealing_frame;
    };
    for (const Row& row : {Row{"ok", "frame 1"}, Row{"early-frame", "frame 2"}}) {
        Start start;
        start.mode = row.mode;
        const Run run = RunHost(start);
        const std::string context = std::string(row.mode) + "\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == 0, context);
        const std::string frame = row.revealing_frame;
        HOST_CHECK(run.Has(frame + " visible=0"), context);
        HOST_CHECK(run.Has(frame + " callback_ran visible=1"), context);
        HOST_CHECK(run.Starting("frame").size() == (frame == "frame 1" ? 2u : 3u), context);
        // The callback is set before the forced frame is asked for.
        HOST_CHECK(run.Position("next_frame_callback set") < run.Position("force_redraw"), context);
        HOST_CHECK(run.Position("force_redraw") < run.Position(frame + " visible=0"), context);
    }
}

void WindowAndView() {
    const Run run = RunHost(Start{});
    const std::string context = run.Text();
    HOST_CHECK(run.finished && run.exit_code == 0, context);
    HOST_CHECK(run.Has("enable_non_client_dpi_scaling host_window=1"), context);
    HOST_CHECK(run.Has("view_parent_is_host=1"), context);
    HOST_CHECK(run.Has("view_fills_client_after_resize=1"), context);
    HOST_CHECK(run.Has("focus_after_activate=1"), context);
    // Offered to the engine first; its answer is the window procedure's result.
    HOST_CHECK(run.Has("offered_result=4242"), context);
    HOST_CHECK(run.Position("offered WM_FONTCHANGE") >= 0 &&
                   run.Position("offered WM_FONTCHANGE") + 1 == run.Position("reload_system_fonts"),
               context);
    HOST_CHECK(run.Has("after_dpichanged=100,120 800x600"), context);
    HOST_CHECK(run.Starting("register_class ") ==
                   std::vector<std::string>{
                       "register_class name=ENGINE_RUNNER_WIN32_WINDOW style=3 extra=0,0 "
                       "instance_exe=1 icon101=1 arrow=1 background=0 menu=0"},
               context);
    // Closing the window shuts the engine down; the window object's end unregisters the class.
    const int end = run.Position("controller_destroy");
    HOST_CHECK(end >= 0 && end + 2 == static_cast<int>(run.lines.size()), context);
    HOST_CHECK(run.lines.back() == "unregister_class name=ENGINE_RUNNER_WIN32_WINDOW ok=1",
               context);
}

}  // namespace

int main() {
    host_test::Suite suite;
    suite.Add("geometry by DPI", GeometryByDpi);
    suite.Add("theme from the registry", ThemeFromRegistry);
    suite.Add("hidden until the first frame", HiddenUntilFirstFrame);
    suite.Add("window and view", WindowAndView);
    return suite.Main();
}
