/*
 * Answers the user's folders from the system's writable locations: the downloads folder is created
 * when it is missing, while the documents folder is given only when it already exists. One global
 * pointer holds the facility in force, and a null one falls back to the system's.
 */
#include "platform/user_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace pennawick {

namespace {
std::optional<QString> existing(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    // An empty path means the system names no such location.
    if (path.isEmpty() || !QDir(path).exists()) return std::nullopt;
    return path;
}

// The downloads folder the system names, made when it is missing, as a browser makes it.
std::optional<QString> madeWhenMissing(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    // mkpath also succeeds when the folder already exists, so an existing downloads folder is
    // returned as it is.
    if (path.isEmpty() || !QDir().mkpath(path)) return std::nullopt;
    return path;
}

class SystemUserFolders final : public UserFolders {
public:
    std::optional<QString> downloads() const override { return madeWhenMissing(QStandardPaths::DownloadLocation); }
    std::optional<QString> documents() const override { return existing(QStandardPaths::DocumentsLocation); }
};
SystemUserFolders g_systemFolders;
UserFolders* g_currentFolders = &g_systemFolders;
}  // namespace

UserFolders& UserFolders::current() { return *g_currentFolders; }
void UserFolders::setCurrent(UserFolders* folders) { g_currentFolders = folders ? folders : &g_systemFolders; }

}  // namespace pennawick
