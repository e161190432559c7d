#include "host_window.h"

#include "host_plugins.h"

namespace pennawick::host {

HostWindow::HostWindow(EngineProject project, HostViewFactory viewFactory)
    : project_(std::move(project)), viewFactory_(std::move(viewFactory)) {}

HostWindow::~HostWindow() { view_.reset(); }

bool HostWindow::afterCreate() {
    if (!Win32Window::afterCreate()) return false;
    const RECT frame = contentRect();
    view_.reset();
    view_ = viewFactory_(windowHandle(), frame.right - frame.left, frame.bottom - frame.top, project_);
    if (!view_ || !view_->hasEngine() || !view_->hasView()) return false;
    registerHostPlugins(view_->pluginRegistry());
    attachContent(view_->nativeWindow());
    view_->setNextFrameCallback([this] { showWindow(); });
    // A frame drawn before the callback was set would not call it.
    view_->forceRedraw();
    return true;
}

void HostWindow::beforeDestroy() { view_.reset(); }

LRESULT HostWindow::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (view_) {
        if (auto handled = view_->handleTopLevelMessage(window, message, wparam, lparam)) return *handled;
    }
    if (message == WM_FONTCHANGE && view_) view_->reloadSystemFonts();
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

}  // namespace pennawick::host
