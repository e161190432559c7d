#include "stand_in_host_view.h"

namespace pennawick::host::testing {

namespace {
constexpr wchar_t kClassName[] = L"PENNAWICK_STAND_IN_VIEW";
constexpr UINT_PTR kFrameTimer = 1;

void registerClass(WNDPROC procedure) {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    registered = true;
}
}  // namespace

StandInHostView::StandInHostView(HWND parent, int width, int height, StandInOptions options,
                                 std::shared_ptr<StandInRecord> record)
    : options_(options), record_(std::move(record)) {
    record_->createdWidth = width;
    record_->createdHeight = height;
    if (!options_.engine || !options_.view) return;
    registerClass(procedure);
    window_ = CreateWindowExW(0, kClassName, L"stand-in view", WS_CHILD | WS_VISIBLE, 0, 0, width, height, parent,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

StandInHostView::~StandInHostView() {
    record_->registeredPlugins = registry_.registeredKeys();
    record_->destroyed = true;
    if (window_) DestroyWindow(window_);
}

void StandInHostView::forceRedraw() {
    if (!window_) return;
    InvalidateRect(window_, nullptr, TRUE);
    SetTimer(window_, kFrameTimer, 20, nullptr);
}

std::optional<LRESULT> StandInHostView::handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) {
    if (options_.hookedMessage != 0 && message == options_.hookedMessage) return options_.hookResult;
    return std::nullopt;
}

void StandInHostView::frameTimer() {
    KillTimer(window_, kFrameTimer);
    ++record_->framesReported;
    HWND top = GetAncestor(window_, GA_ROOT);
    if (record_->framesReported == 1) record_->hostVisibleBeforeFirstFrame = top && IsWindowVisible(top);
    if (auto callback = std::move(frameCallback_)) {
        frameCallback_ = nullptr;
        callback();
    }
    if (options_.closeAfterFirstFrame && top) PostMessageW(top, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK StandInHostView::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<StandInHostView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_TIMER && wparam == kFrameTimer) {
        self->frameTimer();
        return 0;
    }
    if (self && message == WM_DESTROY) self->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
}

HostViewFactory StandInHostView::factory(StandInOptions options, std::shared_ptr<StandInRecord> record) {
    return [options, record](HWND parent, int width, int height, const EngineProject&) -> std::unique_ptr<HostView> {
        return std::make_unique<StandInHostView>(parent, width, height, options, record);
    };
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() > deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

}  // namespace pennawick::host::testing
