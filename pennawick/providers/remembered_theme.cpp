/*
 * Keeps one operator's dark-mode choice as a small JSON object holding "uid" and "darkMode",
 * written whole and read back only for that same uid. Reading and writing both do nothing when the
 * file name or the uid is empty, and every failure ends in a log line instead of an exception.
 */
#include "providers/remembered_theme.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace pennawick {

RememberedTheme::RememberedTheme(QString file) : m_file(std::move(file)) {}

QString RememberedTheme::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/theme.json");
}

std::optional<bool> RememberedTheme::darkModeOf(const QString& uid) const {
    if (m_file.isEmpty() || uid.isEmpty()) return std::nullopt;
    QFile f(m_file);
    if (!f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) {
        qCInfo(lcApp).noquote() << "The remembered theme cannot be read:" << f.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    // At most 64 KiB is read; a longer file is cut off, fails to parse and counts as unreadable.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(64 * 1024), &error);
    const QJsonObject o = doc.object();
    const QJsonValue owner = o.value(QStringLiteral("uid"));
    const QJsonValue dark = o.value(QStringLiteral("darkMode"));
    // A parse error, a non-object and wrongly typed fields are all handled alike, and the file is
    // left untouched.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !owner.isString() || !dark.isBool()) {
        qCInfo(lcApp).noquote() << QStringLiteral("The remembered theme in %1 is not readable; the start is dark until the preferences are read").arg(m_file);
        return std::nullopt;
    }
    // An entry for a different operator gives none, so nobody starts in another operator's theme.
    if (owner.toString() != uid) return std::nullopt;
    return dark.toBool();
}

void RememberedTheme::remember(const QString& uid, bool darkMode) const {
    if (m_file.isEmpty() || uid.isEmpty()) return;
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSaveFile f(m_file);
    const QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("uid"), uid}, {QStringLiteral("darkMode"), darkMode}}).toJson(QJsonDocument::Compact);
    // QSaveFile replaces the file only on commit, and commit runs only after a complete write, so
    // a failure keeps the previous file.
    if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size() || !f.commit())
        qCInfo(lcApp).noquote() << "The theme cannot be remembered:" << f.errorString();
}

}  // namespace pennawick
