#include "host_view.h"

namespace pennawick::host {

EngineProject EngineProject::fromDataFolder(const std::wstring& folder) {
    EngineProject project;
    project.assetsPath = folder + L"\\assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.appModulePath = folder + L"\\app.so";
    return project;
}

unsigned dpiForMonitor(HMONITOR monitor) {
    // Shcore (Windows 8.1 and later) knows the per-monitor DPI; load it late so the program starts
    // where it is missing.
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    constexpr int kEffectiveDpi = 0;
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        auto fn = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0;
        UINT y = 0;
        const bool known = fn && monitor && SUCCEEDED(fn(monitor, kEffectiveDpi, &x, &y)) && x > 0;
        FreeLibrary(shcore);
        if (known) return x;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96;
}

}  // namespace pennawick::host
