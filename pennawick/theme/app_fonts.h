#pragma once
// The program's own files on disk: the asset folder beside the app module, and the Inter font in it.
#include <QString>
#include <QStringList>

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

// Loads the Inter files of the asset folder's fonts/ into the application's font database and makes
// Inter the application's default family, so no text depends on the machine's or the network's fonts.
// Returns the families loaded (empty when the files are missing; text then uses the default font).
QStringList loadAppFonts();

}  // namespace pennawick
