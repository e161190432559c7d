#include "run_host.h"

#include "host_window.h"
#include "utils.h"

#include <objbase.h>

namespace pennawick::host {

int runHost(const HostViewFactory& viewFactory) {
    prepareConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::fromDataFolder(L"data");
    project.entrypointArguments = readCommandLineArguments();

    auto window = std::make_unique<HostWindow>(std::move(project), viewFactory);
    if (!window->openWindow(L"pennawick", {10, 10}, {1280, 720})) return 1;
    window->setQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}

}  // namespace pennawick::host
