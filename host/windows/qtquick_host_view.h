#pragma once
// The program's view: loads the app module (data\app.so), which makes its Qt Quick window a child of
// the host window through Qt's own embedding.
#include "host_view.h"

#include <memory>

namespace pennawick::host {

std::unique_ptr<HostView> createQtQuickHostView(HWND parent, int width, int height, const EngineProject& project);

}  // namespace pennawick::host
