#pragma once
// A view for testing the host without Qt: a plain child window of the host window (made as the app
// makes its Qt Quick window one), that reports its first frame from a timer and records what the host
// asked of it.
#include "host_view.h"

#include <memory>

namespace pennawick::host::testing {

struct StandInOptions {
    bool engine = true;
    bool view = true;
    // Closes the top-level window right after the first frame (a whole run ends by itself).
    bool closeAfterFirstFrame = false;
    // A message that the top-level hook answers with hookResult.
    UINT hookedMessage = 0;
    LRESULT hookResult = 0;
};

// What the last stand-in saw; kept after the view is gone.
struct StandInRecord {
    int createdWidth = -1;
    int createdHeight = -1;
    int framesReported = 0;
    bool hostVisibleBeforeFirstFrame = true;
    int fontReloads = 0;
    bool destroyed = false;
    std::vector<std::string> registeredPlugins;
};

class StandInHostView : public HostView {
public:
    StandInHostView(HWND parent, int width, int height, StandInOptions options, std::shared_ptr<StandInRecord> record);
    ~StandInHostView() override;

    bool hasEngine() const override { return options_.engine; }
    bool hasView() const override { return window_ != nullptr; }
    HWND nativeWindow() const override { return window_; }
    void forceRedraw() override;
    std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    void reloadSystemFonts() override { ++record_->fontReloads; }
    void setNextFrameCallback(std::function<void()> callback) override { frameCallback_ = std::move(callback); }
    PluginRegistry& pluginRegistry() override { return registry_; }

    // A factory for HostWindow that hands every view the options and records into record.
    static HostViewFactory factory(StandInOptions options, std::shared_ptr<StandInRecord> record);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void frameTimer();

    StandInOptions options_;
    std::shared_ptr<StandInRecord> record_;
    HWND window_ = nullptr;
    std::function<void()> frameCallback_;
    PluginRegistry registry_;
};

// Runs the thread's message loop until done() or the time-out; false on time-out.
bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

}  // namespace pennawick::host::testing
