#include "core/install_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace pennawick {

namespace {
InstallSettings& currentStorage() {
    static InstallSettings s;
    return s;
}

QString settingsFilePath() {
    const QString env = qEnvironmentVariable("PENNAWICK_SETTINGS");
    if (!env.isEmpty()) return env;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/pennawick.json");
    if (QFileInfo::exists(beside)) return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return config + QStringLiteral("/pennawick.json");
}
}  // namespace

std::optional<InstallSettings> InstallSettings::load(QString* error) {
    const QString path = settingsFilePath();
    QFile f(path);
    if (!f.exists()) return InstallSettings();
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot read the settings file %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    QString why;
    auto s = fromJson(f.readAll(), &why);
    if (!s && error) *error = QStringLiteral("The settings file %1 is not valid: %2").arg(path, why);
    return s;
}

std::optional<InstallSettings> InstallSettings::fromJson(const QByteArray& json, QString* error) {
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        if (error) *error = QStringLiteral("%1 at offset %2").arg(pe.errorString()).arg(pe.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error) *error = QStringLiteral("the top level must be a JSON object");
        return std::nullopt;
    }
    return InstallSettings(doc.object());
}

const InstallSettings& InstallSettings::current() { return currentStorage(); }
void InstallSettings::setCurrent(InstallSettings s) { currentStorage() = std::move(s); }

QJsonValue InstallSettings::lookup(const QString& key) const {
    QJsonValue v = m_root;
    for (const auto& part : key.split(QLatin1Char('.'))) {
        if (!v.isObject()) return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(part);
    }
    return v;
}

QString InstallSettings::text(const QString& key, const QString& def) const {
    const auto v = lookup(key);
    return v.isString() ? v.toString() : def;
}
double InstallSettings::number(const QString& key, double def) const {
    const auto v = lookup(key);
    return v.isDouble() ? v.toDouble() : def;
}
bool InstallSettings::flag(const QString& key, bool def) const {
    const auto v = lookup(key);
    return v.isBool() ? v.toBool() : def;
}
bool InstallSettings::has(const QString& key) const { return !lookup(key).isUndefined(); }

QString InstallSettings::firestoreEmulatorHost() const {
    const QString env = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST");
    return env.isEmpty() ? text(QStringLiteral("emulators.firestore")) : env;
}
QString InstallSettings::authEmulatorHost() const {
    const QString env = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
    return env.isEmpty() ? text(QStringLiteral("emulators.auth")) : env;
}
bool InstallSettings::cloudBackendConfigured() const {
    return !text(QStringLiteral("firebase.projectId")).isEmpty();
}
QString InstallSettings::storePath() const {
    const QString env = qEnvironmentVariable("PENNAWICK_STORE_PATH");
    if (!env.isEmpty()) return env;
    const QString fromFile = text(QStringLiteral("store.path"));
    if (!fromFile.isEmpty()) return fromFile;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/store.sqlite");
}

}  // namespace pennawick
