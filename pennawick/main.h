#pragma once
// Program start: the application object, the installation settings and the Qt Quick window.
#include <QString>

class QQmlApplicationEngine;

namespace pennawick {

// Prepares an engine for the app's QML (import path, Material style) and loads the main window.
// Returns false with a reason when the window cannot be created.
bool loadMainWindow(QQmlApplicationEngine& engine, QString* error = nullptr);

// Sets the organisation and application names that the per-user folders are named after.
void setApplicationIdentity();

}  // namespace pennawick

// The entry point that the executable calls with its arguments after the program name.
extern "C" __attribute__((visibility("default"))) int pennawick_app_main(const char* programPath, int argc,
                                                                     const char* const* argv);
