#pragma once
// A top-level window with DPI-aware placement, a title bar that follows the system's light or dark
// app theme, and one child window as its content.
#include <windows.h>

#include <optional>
#include <string>

namespace pennawick::host {

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden at origin and size (logical units, scaled by the DPI of the monitor
    // nearest to the origin). False when the window or its content could not be made.
    bool openWindow(const std::wstring& title, Point origin, Size size);
    void closeWindow();
    // Returns whether the window was visible before.
    bool showWindow();
    RECT contentRect() const;
    void attachContent(HWND content);
    void setQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }

    HWND windowHandle() const { return window_; }
    HWND contentHandle() const { return content_; }

    // The immersive dark mode last asked of the desktop window manager for the title bar; none while
    // the theme setting could not be read (the title bar keeps its default look).
    std::optional<BOOL> titleBarDarkMode() const { return titleBarDarkMode_; }

    static int activeWindowCount() { return activeWindowCount_; }
    static bool windowClassRegistered();

protected:
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool afterCreate() { return true; }
    virtual void beforeDestroy() {}

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void applyTitleBarTheme(HWND window);
    void fitContent();

    bool quitWhenClosed_ = false;
    HWND window_ = nullptr;
    HWND content_ = nullptr;

    std::optional<BOOL> titleBarDarkMode_;

    static int activeWindowCount_;
};

}  // namespace pennawick::host
