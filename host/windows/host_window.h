#pragma once
// The program's window: the engine's view of the app is its only child, and it shows itself with
// the view's first frame.
#include "host_view.h"
#include "win32_window.h"

#include <memory>

namespace pennawick::host {

class HostWindow : public Win32Window {
public:
    HostWindow(EngineProject project, HostViewFactory viewFactory);
    ~HostWindow() override;

    HostView* view() const { return view_.get(); }

protected:
    bool afterCreate() override;
    void beforeDestroy() override;
    LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    EngineProject project_;
    HostViewFactory viewFactory_;
    std::unique_ptr<HostView> view_;
};

}  // namespace pennawick::host
