// Console and text helpers of the entry point.
#pragma once

#include <string>
#include <vector>

// Opens a new console for the process and points the standard streams at it, the engine's too.
void OpenDebugConsole();

// The process's command-line arguments after the program name, as UTF-8 texts.
std::vector<std::string> CommandLineArgumentsUtf8();

// UTF-16 to UTF-8; null, empty or invalid UTF-16 (a lone surrogate) give the empty text.
std::string WideToUtf8(const wchar_t* utf16);
