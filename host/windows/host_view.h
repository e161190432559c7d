#pragma once
// What the host window needs from the UI engine: a view of the app that it can make the only child
// of its window. QtQuickHostView is the program's; the tests use a stand-in.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pennawick::host {

// The engine's project: paths relative to the executable's folder, and the arguments for the app's
// entry point (UTF-8, without the program path).
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appModulePath;
    std::vector<std::string> entrypointArguments;

    // The folder "data" with the asset folder, the ICU data file and the app module inside.
    static EngineProject fromDataFolder(const std::wstring& folder);
};

// Records the plugins that the host registers, in order, under their keys.
class PluginRegistry {
public:
    class Registrar {
    public:
        Registrar(PluginRegistry& registry, std::string key) : registry_(registry), key_(std::move(key)) {}
        const std::string& key() const { return key_; }
        void markRegistered() { registry_.keys_.push_back(key_); }

    private:
        PluginRegistry& registry_;
        std::string key_;
    };

    Registrar registrarFor(std::string_view key) { return Registrar(*this, std::string(key)); }
    const std::vector<std::string>& registeredKeys() const { return keys_; }

private:
    std::vector<std::string> keys_;
};

class HostView {
public:
    virtual ~HostView() = default;

    virtual bool hasEngine() const = 0;
    virtual bool hasView() const = 0;
    // The view's own window, a child of the host window it was made for.
    virtual HWND nativeWindow() const = 0;
    virtual void forceRedraw() = 0;
    // Offered every message of the top-level window first; a value means the view handled it.
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                         LPARAM lparam) = 0;
    virtual void reloadSystemFonts() = 0;
    // Called once, on the main thread, when the next frame is ready.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual PluginRegistry& pluginRegistry() = 0;
};

// Makes the view of a project as a child window of `parent` (the host window), with a client size in
// physical pixels. Never null: a view that could not start reports it through hasEngine() /
// hasView().
using HostViewFactory =
    std::function<std::unique_ptr<HostView>(HWND parent, int width, int height, const EngineProject&)>;

// The DPI of a monitor as the engine scales by it (96 when the system cannot tell).
unsigned dpiForMonitor(HMONITOR monitor);

}  // namespace pennawick::host
