#pragma once
// The system's OpenGL driver, loaded on a thread of its own while the window's QML is built. Qt
// loads it on the main thread when the window is made, at the end of that build; with Mesa it is
// tens of milliseconds of the first frame that the build can hide.
#include <memory>
#include <thread>

namespace pennawick {

class GraphicsDriverWarmUp {
public:
    // Starts the thread where the window is drawn with OpenGL over X11 (EGL's own display of the
    // same X server, so the driver it loads is the one the window's GLX needs); null elsewhere.
    // Called after the application object, when Xlib is ready for threads.
    static std::unique_ptr<GraphicsDriverWarmUp> start();

    GraphicsDriverWarmUp(const GraphicsDriverWarmUp&) = delete;
    GraphicsDriverWarmUp& operator=(const GraphicsDriverWarmUp&) = delete;
    // Waits for the thread to end, after asking it to.
    ~GraphicsDriverWarmUp();

    // Lets the thread close its display once it has loaded the driver (the window keeps the
    // driver). Does not wait.
    void finish();

private:
    GraphicsDriverWarmUp() = default;
    std::jthread m_thread;
};

}  // namespace pennawick
