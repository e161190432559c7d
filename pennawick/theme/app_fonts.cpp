/*
 * Locates the program's files on disk and loads its bundled fonts. Paths start from the folder of
 * the shared module holding this code, found through dladdr on Unix, with a data folder beside the
 * executable as fallback. loadAppFonts keeps the families it loaded in a static list and then
 * changes the application's default font, so it needs a QGuiApplication. Where fontconfig is used,
 * it runs best after readSystemFontConfig's thread has ended.
 */
#include "theme/app_fonts.h"

#include "core/log.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif
#if defined(PENNAWICK_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace pennawick {

QString appModuleDir() {
#if defined(Q_OS_UNIX)
    Dl_info info{};
    // dladdr maps the address of a function in this module to the file it was loaded from, so the
    // result is the module's folder even when the executable sits elsewhere.
    if (dladdr(reinterpret_cast<const void*>(&appAssetsDir), &info) != 0 && info.dli_fname != nullptr) {
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    }
#endif
    return {};
}

QString appModulePath(const QString& name) {
#if defined(Q_OS_WIN)
    const QString file = name + QStringLiteral(".dll");
#else
    const QString file = name + QStringLiteral(".so");
#endif
    QString dir = appModuleDir();
    if (dir.isEmpty() && QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    // With neither folder known, only the bare file name is returned, such as "firestore.so".
    return dir.isEmpty() ? file : dir + QLatin1Char('/') + file;
}

QString appAssetsDir() {
    const QString beside = appModuleDir();
    if (!beside.isEmpty() && QFileInfo(beside + QStringLiteral("/assets")).isDir()) {
        return QDir::cleanPath(beside + QStringLiteral("/assets"));
    }
    if (QCoreApplication::instance()) {
        const QString data = QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
        if (QFileInfo(data).isDir()) return QDir::cleanPath(data);
    }
    return {};
}

std::jthread readSystemFontConfig() {
#if defined(PENNAWICK_FONTCONFIG)
    // A std::jthread joins when destroyed or reassigned, so assigning it an empty thread waits for
    // FcInit to finish.
    return std::jthread([] { FcInit(); });
#else
    return {};
#endif
}

QStringList loadAppFonts() {
    static QStringList loaded;
    // Only a non-empty result is cached, so a call that found no files, or loaded none, tries
    // again next time.
    if (!loaded.isEmpty()) return loaded;
    const QString dir = appAssetsDir();
    if (dir.isEmpty()) {
        qCWarning(lcUi) << "no asset folder found; text uses the default font";
        return {};
    }
    // The system's fonts are listed first: of two fonts of one family and style, the one added
    // last is used, and it must be the program's own file, not a copy the system may have (a
    // packed one among them, which costs every start its unpacking).
    (void)QFontDatabase::families();
    // Files are sorted by name, so they load in the same order on every machine.
    const QStringList files = QDir(dir + QStringLiteral("/fonts")).entryList({QStringLiteral("Inter-*.otf"), QStringLiteral("MaterialIcons-*.ttf")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir + QStringLiteral("/fonts/") + file);
        if (id < 0) {
            qCWarning(lcUi) << "font file could not be loaded:" << file;
            continue;
        }
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!loaded.contains(family)) loaded.append(family);
        }
    }
    // The default font changes only if the Inter family itself was loaded; the icon font alone
    // does not qualify.
    if (loaded.contains(AppThemeData::fontFamilyName())) {
        QFont font = QGuiApplication::font();
        font.setFamilies({AppThemeData::fontFamilyName()});
        QGuiApplication::setFont(font);
    } else {
        qCWarning(lcUi) << "the Inter font files are missing in" << dir << "; text uses the default font";
    }
    return loaded;
}

}  // namespace pennawick
