#pragma once
// The program's view: loads the app module (data\app.so) and embeds its Qt Quick window.
#include "host_view.h"

#include <memory>

namespace pennawick::host {

std::unique_ptr<HostView> createQtQuickHostView(int width, int height, const EngineProject& project);

}  // namespace pennawick::host
