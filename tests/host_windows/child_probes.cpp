#include "child_probes.h"

#include "host_window.h"
#include "stand_in_host_view.h"
#include "utils.h"

#include <windows.h>

#include <cstdio>
#include <iostream>

namespace pennawick::host::testing {

namespace {

// Opens the host window as the program does and prints where it landed.
int dpiProbe() {
    auto record = std::make_shared<StandInRecord>();
    HostWindow window(EngineProject::fromDataFolder(L"data"), StandInHostView::factory({}, record));
    if (!window.openWindow(L"pennawick", {10, 10}, {1280, 720})) return 2;
    RECT frame{};
    GetWindowRect(window.windowHandle(), &frame);
    const unsigned dpi = dpiForMonitor(MonitorFromWindow(window.windowHandle(), MONITOR_DEFAULTTONEAREST));
    std::printf("dpi %u window %ld %ld %ld %ld\n", dpi, frame.left, frame.top, frame.right - frame.left,
                frame.bottom - frame.top);
    std::fflush(stdout);
    return 0;
}

// Prepares the console as the program's start does and writes through C and C++ streams.
int consoleProbe() {
    HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    prepareConsole();
    HANDLE after = GetStdHandle(STD_OUTPUT_HANDLE);
    std::printf("kept %d\n", before == after ? 1 : 0);
    std::fflush(stdout);
    std::cout << "through iostream" << std::endl;
    std::fprintf(stderr, "through stderr\n");
    return 0;
}

std::wstring exePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

ChildResult runWithRedirectedOutput(const std::wstring& program, std::wstring commandLine) {
    ChildResult result;
    wchar_t folder[MAX_PATH];
    wchar_t file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"phs", 0, file);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE output = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (output == INVALID_HANDLE_VALUE) return result;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    result.started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &startup, &process) != 0;
    CloseHandle(output);
    if (result.started) {
        if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 99);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (FILE* in = _wfopen(file, L"rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) result.output.append(buffer, n);
        std::fclose(in);
    }
    DeleteFileW(file);
    return result;
}

}  // namespace

const std::vector<ChildProbe>& childProbes() {
    static const std::vector<ChildProbe> probes = {
        {"--host-dpi-probe", dpiProbe},
        {"--host-console-probe", consoleProbe},
    };
    return probes;
}

std::wstring testFolder() {
    const std::wstring path = exePath();
    return path.substr(0, path.find_last_of(L"\\/"));
}

ChildResult runChild(const char* flag) {
    const std::wstring program = exePath();
    std::wstring commandLine = L"\"" + program + L"\" ";
    for (const char* c = flag; *c; ++c) commandLine += static_cast<wchar_t>(*c);
    return runWithRedirectedOutput(program, commandLine);
}

ChildResult runProgram(const std::wstring& path) { return runWithRedirectedOutput(path, L"\"" + path + L"\""); }

}  // namespace pennawick::host::testing
