#pragma once
// The program's own files on disk: the asset folder beside the app module, and the Inter font in it.
#include <QString>
#include <QStringList>

#include <thread>

namespace pennawick {

// The folder of the loaded app module (data/app.so); empty where it cannot be told.
QString appModuleDir();

// A module of the program beside the app module, by its name without suffix ("firestore" gives
// data/firestore.so, or firestore.dll on Windows); data/ beside the executable when the app module's
// folder cannot be told.
QString appModulePath(const QString& name);

// The asset folder: "assets" beside the loaded app module (data/app.so), else data/assets beside the
// executable. Empty when neither exists.
QString appAssetsDir();

// Reads the system's font configuration (fontconfig's files and caches) on a thread of its own, to
// be ready when loadAppFonts() lists the system's fonts. Started before the application object, it
// takes nothing from the start; let it end (assign an empty thread) before loadAppFonts(). Where
// there is no fontconfig, the thread is empty.
std::jthread readSystemFontConfig();

// Loads the Inter files of the asset folder's fonts/ into the application's font database and makes
// Inter the application's default family, so no text depends on the machine's or the network's fonts.
// Returns the families loaded (empty when the files are missing; text then uses the default font).
QStringList loadAppFonts();

}  // namespace pennawick
