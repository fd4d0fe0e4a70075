// A small test harness for Windows programs that start velkaro.exe (next to them, with the
// recording test engine) and read back its report. Each case runs in order; the program ends
// with "N passed, N failed" and exit code 1 when a case failed.
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host_test {

// Thrown by HOST_CHECK and RunHost; Suite::Main catches it and goes on with the next case.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The do-while makes the macro a single statement, usable in an if without braces. The detail is
// evaluated only when the condition is false, so a costly text such as Run::Text() is free in the
// passing case.
#define HOST_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw ::host_test::Failure("line " + std::to_string(__LINE__) + ": " #condition "\n" + \
                                       std::string(detail));                                       \
    } while (false)

// How velkaro.exe is started.
struct Start {
    std::wstring arguments;  // after the program name, as on a command line
    // Widened character by character in RunHost, so it has to stay plain ASCII.
    std::string mode = "ok";
    DWORD creation_flags = 0;
    bool under_debugger = false;
};

// What came of it.
struct Run {
    // False when the program had to be ended by force; the exit code then says nothing about its
    // own behaviour.
    bool finished = false;
    DWORD exit_code = STILL_ACTIVE;
    std::vector<std::string> lines;

    bool Has(const std::string& line) const { return Position(line) >= 0; }
    // Gives the index of the first equal line or -1, so comparing two positions shows which record
    // was written earlier.
    int Position(const std::string& line) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return static_cast<int>(i);
        return -1;
    }
    // The lines that start with `prefix`, in order.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }
    // Meant as the detail of a failed check: the exit code and the whole report, one line each.
    std::string Text() const {
        std::string text =
            "exit " + std::to_string(exit_code) + (finished ? "" : " (did not finish)");
        for (const std::string& l : lines) text += "\n  | " + l;
        return text;
    }
};

// Whether this process is attached to a console (one without a window of its own included).
inline bool HasConsole() {
    // CONOUT$ names the console itself, so opening it works even when the standard output is
    // redirected, and fails when there is no console.
    HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return false;
    CloseHandle(output);
    return true;
}

inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // Cuts at the last separator of either kind: C:\tests\run.exe becomes C:\tests, without a
    // trailing backslash.
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

inline std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    FILE* f = _wfopen(path.c_str(), L"rb");
    // A report that was never written reads as no lines, so the checks of the case fail instead of
    // the reading.
    if (!f) return lines;
    std::string line;
    // c is an int so that EOF stays distinct from a byte 0xFF. Text after the last newline is
    // dropped, as each record ends with one.
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(f);
    return lines;
}

// Follows a process started under this debugger until it exits.
inline void DebugUntilExit(DWORD limit_ms, const PROCESS_INFORMATION& process) {
    const ULONGLONG end = GetTickCount64() + limit_ms;
    DEBUG_EVENT event;
    while (GetTickCount64() < end) {
        // Waits in short steps of 200 ms so that the time limit is looked at even when no event
        // comes.
        if (!WaitForDebugEvent(&event, 200)) continue;
        DWORD status = DBG_CONTINUE;
        // The debugger receives these file handles and has to close them itself.
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
            CloseHandle(event.u.LoadDll.hFile);
        // The loader raises a breakpoint when a debugged process starts, and that one is
        // swallowed. Other exceptions go back to the program, so its own handlers run as they
        // would without a debugger.
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
            event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
            status = DBG_EXCEPTION_NOT_HANDLED;
        // The process stands still until its event is continued. This comes before the return
        // below so that an exiting process can really finish.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return;
    }
    TerminateProcess(process.hProcess, 99);
}

// Starts the program, waits for its end and collects its report. Settings pass through environment
// variables of this process, so runs must follow one another and not overlap.
inline Run RunHost(const Start& start) {
    static int count = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Process id and counter keep reports apart: the second run of process 1234 writes
    // velkaro-host-1234-2.txt.
    const std::wstring report = std::wstring(temp) + L"velkaro-host-" +
                                std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(++count) + L".txt";
    // The engine appends to the report, so a leftover file would mix old lines into this run.
    DeleteFileW(report.c_str());
    // The child inherits this environment because CreateProcessW gets no block of its own.
    SetEnvironmentVariableW(L"VELKARO_TEST_REPORT", report.c_str());
    SetEnvironmentVariableW(L"VELKARO_TEST_MODE",
                            std::wstring(start.mode.begin(), start.mode.end()).c_str());

    const std::wstring program = ProgramFolder() + L"\\velkaro.exe";
    // Quoted because the folder may contain blanks. CreateProcessW may write into the command
    // line, so it is passed as a mutable buffer.
    std::wstring command_line = L"\"" + program + L"\"";
    if (!start.arguments.empty()) command_line += L" " + start.arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = start.creation_flags | (start.under_debugger ? DEBUG_ONLY_THIS_PROCESS : 0);
    Run run;
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &process))
        throw Failure("cannot start velkaro.exe, error " + std::to_string(GetLastError()));
    constexpr DWORD kLimitMs = 30000;
    if (start.under_debugger) DebugUntilExit(kLimitMs, process);
    // After debugging, the process has already exited or been terminated, so a short wait is
    // enough.
    run.finished = WaitForSingleObject(process.hProcess, start.under_debugger ? 5000 : kLimitMs) ==
                   WAIT_OBJECT_0;
    if (!run.finished) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Read once the process has ended, when no more lines can be added.
    run.lines = ReadLines(report);
    DeleteFileW(report.c_str());
    return run;
}

class Suite {
public:
    void Add(std::string name, std::function<void()> test) {
        cases_.push_back({std::move(name), std::move(test)});
    }

    int Main() {
        int passed = 0, failed = 0;
        for (const auto& [name, test] : cases_) {
            try {
                test();
                ++passed;
                std::printf("PASS   %s\n", name.c_str());
            } catch (const std::exception& e) {
                ++failed;
                std::printf("FAIL!  %s: %s\n", name.c_str(), e.what());
            }
            // Keeps the results printed so far even if the next case brings the program down.
            std::fflush(stdout);
        }
        std::printf("%d passed, %d failed\n", passed, failed);
        return failed == 0 ? 0 : 1;
    }

private:
    std::vector<std::pair<std::string, std::function<void()>>> cases_;
};

// A per-user registry value a case needs, put back as it was when the case ends.
class UserValue {
public:
    UserValue(const wchar_t* key, const wchar_t* name) : key_(key), name_(name) {
        DWORD size = sizeof old_;
        // A missing value and one that is not a DWORD both count as absent.
        had_ = RegGetValueW(HKEY_CURRENT_USER, key_, name_, RRF_RT_REG_DWORD, nullptr, &old_,
                            &size) == ERROR_SUCCESS;
    }
    // Also runs when a check throws, so a failed case does not leave its setting in the user's
    // registry.
    ~UserValue() {
        if (had_)
            Set(old_);
        else
            Remove();
    }
    void Set(DWORD value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_DWORD, &value, sizeof value);
    }
    void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_); }

private:
    // The pointers are kept, not the text, so the strings must outlive this object, as literals
    // do.
    const wchar_t* key_;
    const wchar_t* name_;
    DWORD old_ = 0;
    bool had_ = false;
};

}  // namespace host_test
