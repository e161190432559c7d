#pragma once
// Program start: the application object, the installation settings and the Qt Quick window.
#include "platform/auth_backend.h"
#include "platform/local_backend.h"

#include <QString>

#include <memory>

class QQmlApplicationEngine;

namespace pennawick {

class AppProvider;
class Connectivity;
class DocumentStore;
class InstallSettings;

// The one state object of a run, with what it is built from. Members go in reverse order, so the
// state object goes before the store and the sign-in it uses.
struct AppState {
    std::unique_ptr<DocumentStore> store;
    AuthBackend auth;
    FunctionsEndpoint functions;
    std::unique_ptr<Connectivity> connectivity;
    std::unique_ptr<AppProvider> provider;
    AppState();
    ~AppState();
};

// The embedded store at the installation's store path, the installation's sign-in, the backend
// functions (the local stand-in without a cloud backend) and the state object on them. Returns null
// with a reason when the store cannot be opened or the stand-in cannot start.
std::unique_ptr<AppState> createAppState(const InstallSettings& settings, QString* error = nullptr);

// Makes the state object the QML singleton `AppProvider`; before loading the window.
void installAppProvider(AppProvider* provider);

// Prepares an engine for the app's QML (import path, Material style) and loads the main window.
// Returns false with a reason when the window cannot be created.
bool loadMainWindow(QQmlApplicationEngine& engine, QString* error = nullptr);

// Sets the organisation and application names that the per-user folders are named after.
void setApplicationIdentity();

}  // namespace pennawick

// The entry point that the executable calls with its arguments after the program name.
extern "C" __attribute__((visibility("default"))) int pennawick_app_main(const char* programPath, int argc,
                                                                     const char* const* argv);
