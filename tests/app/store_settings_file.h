#pragma once
// Points the program's installation settings at a store file in `dir`, so a start under test never
// touches the user's own store.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

inline bool useStoreIn(const QTemporaryDir& dir) {
    QFile settings(dir.filePath("pennawick.json"));
    if (!settings.open(QIODevice::WriteOnly)) return false;
    settings.write(QByteArray("{\"store\": {\"path\": \"") + dir.filePath("store.sqlite").toUtf8() + "\"}}");
    settings.close();
    qputenv("PENNAWICK_SETTINGS", settings.fileName().toLocal8Bit());
    return true;
}
