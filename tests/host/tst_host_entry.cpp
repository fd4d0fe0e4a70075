// The entry point: the module's arguments and project, the plug-ins, the exit code and the
// console.
#include "host_harness.h"

using host_test::Run;
using host_test::Start;

namespace {

std::vector<std::string> Arguments(const Run& run) {
    std::vector<std::string> arguments;
    for (const std::string& line : run.Starting("arg"))
        if (line.rfind("argc=", 0) != 0) arguments.push_back(line);
    return arguments;
}

void ArgumentsReachTheModule() {
    struct Row {
        const char* name;
        std::wstring command_tail;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"plain, quoted with a space, empty",
         L"a \"b c\" \"\"",
         {"arg0=[a]", "arg1=[b c]", "arg2=[]"}},
        // Not valid UTF-16: the empty text, the others as they are.
        {"lone surrogate",
         std::wstring(L"x ") + wchar_t(0xD800) + L" y",
         {"arg0=[x]", "arg1=[]", "arg2=[y]"}},
        {"non-ASCII",
         L"\u00f1and\u00fa \"\u65e5 \u672c\"",
         {"arg0=[\u00f1and\u00fa]", "arg1=[\u65e5 \u672c]"}},
        {"none", L"", {}},
    };
    for (const Row& row : rows) {
        const Run run = RunHost(Start{row.command_tail});
        const std::string context = std::string(row.name) + "\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == 0, context);
        HOST_CHECK(run.Has("argc=" + std::to_string(row.expected.size())), context);
        HOST_CHECK(Arguments(run) == row.expected, context);
    }
}

void ProjectAndPlugins() {
    const Run run = RunHost(Start{});
    const std::string context = run.Text();
    HOST_CHECK(run.exit_code == 0, context);
    // Relative to the executable's folder.
    HOST_CHECK(run.Has("assets=data\\engine_assets"), context);
    HOST_CHECK(run.Has("icu=data\\icudtl.dat"), context);
    HOST_CHECK(run.Has("module=data\\app.so"), context);
    HOST_CHECK(run.Has("entry=[]"), context);
    HOST_CHECK(run.Has("options=0,0"), context);
    // Each registrar asked for by name, then handed to its plug-in, in the fixed order.
    const std::vector<std::string> expected = {
        "registrar CloudDatabasePlugin",
        "register CloudDatabasePluginRegisterWithRegistrar CloudDatabasePlugin",
        "registrar FileDialogPlugin",
        "register FileDialogPluginRegisterWithRegistrar FileDialogPlugin",
        "registrar CloudCorePlugin",
        "register CloudCorePluginRegisterWithRegistrar CloudCorePlugin",
        "registrar LocationPlugin",
        "register LocationPluginRegisterWithRegistrar LocationPlugin",
        "registrar PrintingPlugin",
        "register PrintingPluginRegisterWithRegistrar PrintingPlugin",
    };
    std::vector<std::string> registrations;
    for (const std::string& line : run.lines)
        if (line.rfind("registrar ", 0) == 0 || line.rfind("register ", 0) == 0)
            registrations.push_back(line);
    HOST_CHECK(registrations == expected, context);
    HOST_CHECK(run.Position("register PrintingPluginRegisterWithRegistrar PrintingPlugin") <
                   run.Position("next_frame_callback set"),
               context);
}

void ExitCodes() {
    struct Row {
        const char* mode;
        DWORD exit_code;
        bool controller_created;
    };
    const Row rows[] = {
        {"ok", 0, true},
        {"no-engine", 1, true},
        {"no-view-handle", 1, true},
        {"no-window", 1, false},
        {"start-fails", 1, true},
    };
    for (const Row& row : rows) {
        Start start;
        start.mode = row.mode;
        const Run run = RunHost(start);
        const std::string context = std::string(row.mode) + "\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == row.exit_code, context);
        HOST_CHECK(!run.Starting("controller_create=").empty() == row.controller_created, context);
        if (row.exit_code == 0) continue;
        // Never shown.
        for (const std::string& frame : run.Starting("frame"))
            HOST_CHECK(frame.find("callback_ran") == std::string::npos, context);
        // The window class goes once, after the window.
        HOST_CHECK(run.Starting("unregister_class ") ==
                       std::vector<std::string>{
                           "unregister_class name=ENGINE_RUNNER_WIN32_WINDOW ok=1"},
                   context);
        // An engine that did not come up, or whose view has no window, gets no plug-ins and is
        // shut down.
        if (std::string(row.mode) == "no-engine" || std::string(row.mode) == "no-view-handle") {
            HOST_CHECK(run.Starting("registrar ").empty(), context);
            HOST_CHECK(run.Has("controller_destroy"), context);
        }
        if (std::string(row.mode) == "start-fails")
            HOST_CHECK(run.Has("controller_destroy"), context);
    }
}

// Started without a console: the host opens one only under a debugger, and then points the
// engine's streams at it.
void ConsoleWithoutParentConsole() {
    struct Row {
        const char* name;
        bool debugger;
    };
    for (const Row& row : {Row{"no debugger", false}, Row{"debugger", true}}) {
        Start start;
        start.creation_flags = DETACHED_PROCESS;
        start.under_debugger = row.debugger;
        const Run run = RunHost(start);
        const std::string context = std::string(row.name) + "\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == 0, context);
        HOST_CHECK(run.Has("attach_console parent=1 ok=0"), context);
        HOST_CHECK(run.Has("alloc_console ok=1") == row.debugger, context);
        HOST_CHECK(run.Has(row.debugger ? "console=1" : "console=0"), context);
        HOST_CHECK(run.Has("resync_output_streams console=1") == row.debugger, context);
    }
}

// Started from a console: the host attaches to it, also under a debugger, and opens none.
void ConsoleFromParentConsole() {
    // The console Wine gives a program whose output is a pipe cannot be opened: take a real one.
    if (!host_test::HasConsole()) {
        FreeConsole();
        HOST_CHECK(AllocConsole() && host_test::HasConsole(),
                   "the test has no console to hand down");
    }
    for (bool debugger : {false, true}) {
        Start start;
        start.under_debugger = debugger;
        const Run run = RunHost(start);
        const std::string context =
            std::string(debugger ? "debugger" : "no debugger") + "\n" + run.Text();
        HOST_CHECK(run.finished && run.exit_code == 0, context);
        // Wine already hands the parent's console to the child, so there the attach itself
        // reports failure (and, under a debugger, so does the attempt to open a new one).
        HOST_CHECK(run.Starting("attach_console parent=1").size() == 1, context);
        HOST_CHECK(!run.Has("alloc_console ok=1"), context);
        HOST_CHECK(run.Has("console=1"), context);
        HOST_CHECK(run.Starting("resync_output_streams").empty(), context);
    }
}

}  // namespace

int main() {
    host_test::Suite suite;
    suite.Add("arguments reach the module", ArgumentsReachTheModule);
    suite.Add("project and plug-ins", ProjectAndPlugins);
    suite.Add("exit codes", ExitCodes);
    suite.Add("console without a parent console", ConsoleWithoutParentConsole);
    suite.Add("console from a parent console", ConsoleFromParentConsole);
    return suite.Main();
}
