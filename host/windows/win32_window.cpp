#include "win32_window.h"

#include "host_view.h"

#include <dwmapi.h>

namespace pennawick::host {

namespace {

constexpr wchar_t kWindowClassName[] = L"PENNAWICK_HOST_WINDOW";
constexpr int kAppIconResource = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Remembers whether the window class is registered; made on first use.
class HostWindowClass {
public:
    static HostWindowClass& instance() {
        static HostWindowClass* one = new HostWindowClass;
        return *one;
    }
    bool registered() const { return registered_; }
    const wchar_t* name(WNDPROC procedure) {
        if (!registered_) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kAppIconResource));
            windowClass.lpszClassName = kWindowClassName;
            RegisterClassW(&windowClass);
            registered_ = true;
        }
        return kWindowClassName;
    }
    void unregister() {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        registered_ = false;
    }

private:
    bool registered_ = false;
};

// Lets Windows scale the title bar and frame with the monitor's DPI where it offers that.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using Fn = BOOL(WINAPI*)(HWND);
    if (auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        fn(window);
    FreeLibrary(user32);
}

int scaled(int value, double scale) { return static_cast<int>(value * scale); }

}  // namespace

int Win32Window::activeWindowCount_ = 0;

Win32Window::Win32Window() { ++activeWindowCount_; }

Win32Window::~Win32Window() {
    --activeWindowCount_;
    closeWindow();
}

bool Win32Window::windowClassRegistered() { return HostWindowClass::instance().registered(); }

bool Win32Window::openWindow(const std::wstring& title, Point origin, Size size) {
    closeWindow();
    const wchar_t* className = HostWindowClass::instance().name(windowProcedure);

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double scale = dpiForMonitor(monitor) / 96.0;

    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, scaled(origin.x, scale),
                                  scaled(origin.y, scale), scaled(size.width, scale), scaled(size.height, scale),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    applyTitleBarTheme(window);
    return afterCreate();
}

void Win32Window::closeWindow() {
    beforeDestroy();
    if (HWND window = window_) {
        window_ = nullptr;
        DestroyWindow(window);
    }
    if (activeWindowCount_ == 0) HostWindowClass::instance().unregister();
}

bool Win32Window::showWindow() { return ShowWindow(window_, SW_SHOWNORMAL) != 0; }

RECT Win32Window::contentRect() const {
    RECT rect{};
    GetClientRect(window_, &rect);
    return rect;
}

void Win32Window::attachContent(HWND content) {
    content_ = content;
    // A view made as this window's child through its own toolkit is one already; reparenting it
    // again would go behind that toolkit's back.
    if (GetParent(content) != window_) SetParent(content, window_);
    fitContent();
    SetFocus(content);
}

void Win32Window::fitContent() {
    const RECT frame = contentRect();
    MoveWindow(content_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

void Win32Window::applyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD bytes = sizeof light;
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                     &bytes) != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof dark);
    titleBarDarkMode_ = dark;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->window_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        window_ = nullptr;
        // Messages after this one (WM_NCDESTROY) must not reach an object that may be gone.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        closeWindow();
        if (quitWhenClosed_) PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (content_) fitContent();
        return 0;
    case WM_ACTIVATE:
        if (content_) SetFocus(content_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace pennawick::host
