#pragma once
// Program start: the application object, the installation settings and the Qt Quick window.
#include "core/backend_options.h"
#include "platform/auth_backend.h"
#include "platform/local_backend.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QQmlApplicationEngine;

namespace pennawick {

class AppProvider;
class Connectivity;
class DocumentStore;
class InstallSettings;

// The one state object of a run, with what it is built from. Members go in reverse order, so the
// state object goes before the store and the sign-in it uses.
struct AppState {
    // The default backend app that the cloud clients were built from; none on the embedded store.
    std::optional<BackendOptions> backendApp;
    AuthBackend auth;
    std::unique_ptr<DocumentStore> store;
    FunctionsEndpoint functions;
    std::unique_ptr<Connectivity> connectivity;
    std::unique_ptr<AppProvider> provider;
    AppState();
    ~AppState();
};

// With cloud settings the backend's default app first (reused when one with the same key options
// is already recorded, else the error "duplicate-app"), then the sign-in and the cloud store on its
// options (the store on the signed-in user's tokens); else the embedded sign-in and the embedded
// store at the installation's store path; the backend functions (the local stand-in without a cloud
// backend) and the state object on them. Returns null with a reason when the default app is refused,
// the store cannot be opened or the stand-in cannot start.
std::unique_ptr<AppState> createAppState(const InstallSettings& settings, QString* error = nullptr);

// Makes the state object the QML singleton `AppProvider`; before loading the window.
void installAppProvider(AppProvider* provider);

// Prepares the program (the en_US locale) and an engine for the app's QML (UI language, import path,
// Material style) and loads the main window. The QML files of `readAhead` are read on the engine's
// loader thread meanwhile (see firstPageQml).
// Returns false with a reason when the window cannot be created.
bool loadMainWindow(QQmlApplicationEngine& engine, QString* error = nullptr, const QList<QUrl>& readAhead = {});

// The QML to read ahead for the page the window shows first: the shell with its dashboard for a
// restored session; nothing for the sign-in page, whose start it does not shorten. Only a head
// start: the window asks for the same files when it builds the page.
QList<QUrl> firstPageQml(bool restoredSession);

// Sets the organisation and application names that the per-user folders are named after.
void setApplicationIdentity();

}  // namespace pennawick

#if defined(_WIN32)
#define PENNAWICK_APP_EXPORT __declspec(dllexport)
#else
#define PENNAWICK_APP_EXPORT __attribute__((visibility("default")))
#endif

// The entry point that the Linux executable calls with its arguments after the program name; runs
// the event loop until the window closes.
extern "C" PENNAWICK_APP_EXPORT int pennawick_app_main(const char* programPath, int argc, const char* const* argv);

// The app embedded in a host window whose message loop drives Qt's event dispatcher (Windows):
// create starts everything but the loop (0 on success, 1 on failure, with the reason on stderr) and,
// given the host's native window (an HWND; an X11 window id on Linux), makes the Qt Quick window
// that window's child through Qt (the host window as a foreign window); with 0 the Quick window
// stays a hidden top-level window. The window handle is the Qt Quick window's native handle (0 when
// there is none); request_frame shows the Quick window and calls back once, on the main thread, when
// its next frame has been drawn; destroy tears everything down.
extern "C" PENNAWICK_APP_EXPORT int pennawick_app_create(const char* programPath, int argc, const char* const* argv,
                                                         unsigned long long parentWindow);
extern "C" PENNAWICK_APP_EXPORT unsigned long long pennawick_app_window_handle();
extern "C" PENNAWICK_APP_EXPORT void pennawick_app_request_frame(void (*callback)(void* context), void* context);
extern "C" PENNAWICK_APP_EXPORT void pennawick_app_destroy();
