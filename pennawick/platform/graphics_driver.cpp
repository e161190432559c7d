#include "platform/graphics_driver.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <condition_variable>
#include <mutex>

#if defined(PENNAWICK_EGL)
#include <EGL/egl.h>
#endif

namespace pennawick {

std::unique_ptr<GraphicsDriverWarmUp> GraphicsDriverWarmUp::start() {
#if defined(PENNAWICK_EGL)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL) return nullptr;
    std::unique_ptr<GraphicsDriverWarmUp> warmUp(new GraphicsDriverWarmUp);
    warmUp->m_thread = std::jthread([](std::stop_token stop) {
        EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY) return;
        EGLint major = 0;
        EGLint minor = 0;
        if (eglInitialize(display, &major, &minor) == EGL_TRUE) {
            std::mutex mutex;
            std::condition_variable_any finished;
            std::unique_lock lock(mutex);
            finished.wait(lock, stop, [] { return false; });
            eglTerminate(display);
        }
        eglReleaseThread();
    });
    return warmUp;
#else
    return nullptr;
#endif
}

GraphicsDriverWarmUp::~GraphicsDriverWarmUp() { finish(); }

void GraphicsDriverWarmUp::finish() { m_thread.request_stop(); }

}  // namespace pennawick
