// Windows start of the program: the host window with the app's Qt Quick view inside.
#include "qtquick_host_view.h"
#include "run_host.h"

#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    return pennawick::host::runHost(pennawick::host::createQtQuickHostView);
}
