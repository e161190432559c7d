#include "qtquick_host_view.h"

#include "utils.h"

#include <string>
#include <vector>

namespace pennawick::host {

namespace {

using CreateFn = int (*)(const char* programPath, int argc, const char* const* argv, unsigned long long parentWindow);
using WindowHandleFn = unsigned long long (*)();
using RequestFrameFn = void (*)(void (*callback)(void* context), void* context);
using DestroyFn = void (*)();

std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

template <typename Fn>
Fn entry(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class QtQuickHostView final : public HostView {
public:
    QtQuickHostView(HWND parent, const EngineProject& project) {
        const std::wstring program = executablePath();
        module_ = LoadLibraryW((folderOf(program) + L"\\" + project.appModulePath).c_str());
        if (!module_) return;
        auto create = entry<CreateFn>(module_, "pennawick_app_create");
        windowHandle_ = entry<WindowHandleFn>(module_, "pennawick_app_window_handle");
        requestFrame_ = entry<RequestFrameFn>(module_, "pennawick_app_request_frame");
        destroy_ = entry<DestroyFn>(module_, "pennawick_app_destroy");
        if (!create || !windowHandle_ || !requestFrame_ || !destroy_) return;

        programPath_ = toUtf8(program.c_str());
        arguments_ = project.entrypointArguments;
        std::vector<const char*> argv;
        for (const std::string& argument : arguments_) argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        // Qt makes its window a child of the host window itself (a foreign window as its parent).
        const auto parentHandle = static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(parent));
        if (create(programPath_.c_str(), static_cast<int>(arguments_.size()), argv.data(), parentHandle) != 0) return;
        started_ = true;

        window_ = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(windowHandle_()));
        // The host window sizes its content to its client area.
    }

    ~QtQuickHostView() override {
        if (started_) destroy_();
        // Qt keeps threads and hooks that expect its library to stay loaded until the process ends.
    }

    bool hasEngine() const override { return started_; }
    bool hasView() const override { return window_ != nullptr; }
    HWND nativeWindow() const override { return window_; }

    void forceRedraw() override {
        if (frameCallback_) requestFrame_(&QtQuickHostView::frameReady, this);
    }

    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }

    // Qt 6.4 has no public call to reread the installed fonts.
    void reloadSystemFonts() override {}

    void setNextFrameCallback(std::function<void()> callback) override {
        frameCallback_ = std::move(callback);
        requestFrame_(&QtQuickHostView::frameReady, this);
    }

    PluginRegistry& pluginRegistry() override { return registry_; }

private:
    static void frameReady(void* context) {
        auto* self = static_cast<QtQuickHostView*>(context);
        if (auto callback = std::move(self->frameCallback_)) {
            self->frameCallback_ = nullptr;
            callback();
        }
    }

    HMODULE module_ = nullptr;
    WindowHandleFn windowHandle_ = nullptr;
    RequestFrameFn requestFrame_ = nullptr;
    DestroyFn destroy_ = nullptr;
    bool started_ = false;
    HWND window_ = nullptr;
    std::string programPath_;
    std::vector<std::string> arguments_;
    std::function<void()> frameCallback_;
    PluginRegistry registry_;
};

}  // namespace

std::unique_ptr<HostView> createQtQuickHostView(HWND parent, int, int, const EngineProject& project) {
    return std::make_unique<QtQuickHostView>(parent, project);
}

}  // namespace pennawick::host
