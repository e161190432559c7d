#pragma once
// The host's start, message loop and end, for a view of the caller's choosing.
#include "host_view.h"

namespace pennawick::host {

// Returns the process exit code: 1 when the window or the engine's view could not be made (no
// message loop runs then), else 0 once the window has been closed.
int runHost(const HostViewFactory& viewFactory);

}  // namespace pennawick::host
