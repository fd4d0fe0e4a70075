/*
 * Gives the entry point a console for its output and its arguments as UTF-8, converting each
 * UTF-16 argument through WideToUtf8.
 */
#include "utils.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

#include "engine/engine_api.h"

void OpenDebugConsole() {
    if (!AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    EngineResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    // A failed parse looks the same to the caller as a command line without arguments.
    if (!arguments) return {};
    std::vector<std::string> list;
    // An argument that cannot be converted still adds an empty text, so the later ones keep their
    // positions.
    for (int i = 1; i < count; ++i) list.push_back(WideToUtf8(arguments[i]));
    LocalFree(arguments);
    return list;
}

std::string WideToUtf8(const wchar_t* utf16) {
    if (!utf16) return std::string();
    // Length -1 counts the terminator too: L"é" needs 3 bytes, so `text` gets 2 and the second
    // call converts one UTF-16 unit into them.
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
    // 0: invalid UTF-16; 1: only the terminator.
    if (needed <= 1) return std::string();
    // The input without its terminator, into exactly the bytes it needs.
    std::string text(needed - 1, '\0');
    const int converted =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, static_cast<int>(wcslen(utf16)),
                            text.data(), needed - 1, nullptr, nullptr);
    if (converted == 0) return std::string();
    return text;
}
