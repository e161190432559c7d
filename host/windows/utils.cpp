#include "utils.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

namespace pennawick::host {

namespace {

bool hasInheritedOutput() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    return output && output != INVALID_HANDLE_VALUE && GetFileType(output) != FILE_TYPE_UNKNOWN;
}

// A GUI program's C streams are not bound to a console it attaches to later.
void reopenStandardStreams() {
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

}  // namespace

void prepareConsole() {
    // Reopening on a console would throw away a redirection the parent set up.
    if (hasInheritedOutput()) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        reopenStandardStreams();
        return;
    }
    if (IsDebuggerPresent()) attachDebugConsole();
}

void attachDebugConsole() {
    if (!AllocConsole()) return;
    // The app module shares this C runtime, so its output follows the reopened streams.
    reopenStandardStreams();
}

std::vector<std::string> readCommandLineArguments() { return readCommandLineArguments(GetCommandLineW()); }

std::vector<std::string> readCommandLineArguments(const wchar_t* commandLine) {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(toUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::string toUtf8(const wchar_t* utf16) {
    if (!utf16) return {};
    const int withTerminator =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
    if (withTerminator <= 1) return {};
    std::string utf8(static_cast<size_t>(withTerminator - 1), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, static_cast<int>(std::wcslen(utf16)),
                                            utf8.data(), withTerminator - 1, nullptr, nullptr);
    if (written <= 0) return {};
    utf8.resize(static_cast<size_t>(written));
    return utf8;
}

}  // namespace pennawick::host
