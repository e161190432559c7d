/*
 * Loads the installation's JSON settings and answers dotted-key queries on them. load() chooses a
 * path, reads at most a bounded number of bytes and hands them to fromJson(). fromJson() parses
 * the bytes, then checks the JSON type of each known key before accepting the object into m_root.
 * Every getter goes through lookup(), which walks a dotted key one object level at a time. One
 * process-wide copy lives in function-local storage: current() reads it and setCurrent() replaces
 * it.
 */
#include "core/install_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace pennawick {

namespace {
// Built on first call, so before any setCurrent() the process sees default, empty settings.
InstallSettings& currentStorage() {
    static InstallSettings s;
    return s;
}

// Far larger than any settings file; a bigger one is not read.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// The JSON type a known key must have; Number matches any JSON number, since QJsonValue keeps
// every number as a double.
enum class Kind { Object, Text, Number };

// Every key the program reads, with the JSON type it must have when present.
const std::pair<const char*, Kind> kKnownKeys[] = {
    {"firebase", Kind::Object},
    {"firebase.projectId", Kind::Text},
    {"firebase.apiKey", Kind::Text},
    {"firebase.authDomain", Kind::Text},
    {"firebase.appId", Kind::Text},
    {"firebase.messagingSenderId", Kind::Text},
    {"firebase.databaseURL", Kind::Text},
    {"firebase.storageBucket", Kind::Text},
    {"oauth", Kind::Object},
    {"oauth.clientId", Kind::Text},
    {"oauth.authorizationEndpoint", Kind::Text},
    {"functions", Kind::Object},
    {"functions.baseUrl", Kind::Text},
    {"localBackend", Kind::Object},
    {"localBackend.pricePerBillableUnit", Kind::Number},
    {"emulators", Kind::Object},
    {"emulators.firestore", Kind::Text},
    {"emulators.auth", Kind::Text},
    {"store", Kind::Object},
    {"store.path", Kind::Text},
};

// Wording for the expected type in fromJson()'s error, as in: the key "store.path" must be text,
// not a number.
QString kindName(Kind k) {
    switch (k) {
    case Kind::Object: return QStringLiteral("an object");
    case Kind::Text: return QStringLiteral("text");
    case Kind::Number: return QStringLiteral("a number");
    }
    return {};
}

// Wording for the type actually found; fromJson() skips undefined values before asking, so
// "nothing" is only a fallback.
QString jsonTypeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("true or false");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("text");
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// A boolean value matches none of the kinds, so a true or false at any known key is refused.
bool hasKind(const QJsonValue& v, Kind k) {
    switch (k) {
    case Kind::Object: return v.isObject();
    case Kind::Text: return v.isString();
    case Kind::Number: return v.isDouble();
    }
    return false;
}

// Sets *named only when PENNAWICK_SETTINGS supplies the path, so load() can tell a deliberately
// named file from a default location. An empty programDir falls back to the application's
// directory, which needs the application object.
QString settingsFilePath(bool* named, const QString& programDir) {
    const QString env = qEnvironmentVariable("PENNAWICK_SETTINGS");
    *named = !env.isEmpty();
    if (!env.isEmpty()) return env;
    const QString dir = programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir;
    const QString beside = dir + QStringLiteral("/pennawick.json");
    // The file beside the program wins only if it exists; otherwise the config-folder path is
    // returned whether or not a file is there.
    if (QFileInfo::exists(beside)) return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return config + QStringLiteral("/pennawick.json");
}
}  // namespace

std::optional<InstallSettings> InstallSettings::load(QString* error, const QString& programDir) {
    bool named = false;
    const QString path = settingsFilePath(&named, programDir);
    QFile f(path);
    if (!f.exists()) {
        // A file named on purpose that is not there is a mistake, not a wish for no settings.
        if (!named) return InstallSettings();
        if (error) *error = QStringLiteral("The settings file %1 named by PENNAWICK_SETTINGS does not exist.").arg(path);
        return std::nullopt;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("Cannot read the settings file %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // Reading one byte past the limit separates an oversize file from one exactly at the limit
    // without reading all of a huge file. A 1,048,577-byte file yields 1,048,577 bytes here and is
    // refused.
    const QByteArray bytes = f.read(kMaxSettingsBytes + 1);
    if (bytes.size() > kMaxSettingsBytes) {
        if (error)
            *error = QStringLiteral("The settings file %1 is not valid: it is larger than %2 bytes.").arg(path).arg(kMaxSettingsBytes);
        return std::nullopt;
    }
    QString why;
    // On failure the parse reason is wrapped with the path; without an error pointer the caller
    // still gets nullopt.
    auto s = fromJson(bytes, &why);
    if (!s && error) *error = QStringLiteral("The settings file %1 is not valid: %2").arg(path, why);
    return s;
}

std::optional<InstallSettings> InstallSettings::fromJson(const QByteArray& json, QString* error) {
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(json, &pe);
    // The message carries Qt's reason and the byte offset where parsing stopped.
    if (pe.error != QJsonParseError::NoError) {
        if (error) *error = QStringLiteral("%1 at offset %2").arg(pe.errorString()).arg(pe.offset);
        return std::nullopt;
    }
    // A well-formed document whose top level is an array or a scalar is refused here.
    if (!doc.isObject()) {
        if (error) *error = QStringLiteral("the top level must be a JSON object");
        return std::nullopt;
    }
    InstallSettings settings(doc.object());
    // The first mismatch ends the check, so the error names a single key. Absent keys and keys
    // missing from the table pass. A parent that is not an object makes its children undefined,
    // but the parent's own entry comes earlier in the table and fails first.
    for (const auto& [key, kind] : kKnownKeys) {
        const QJsonValue v = settings.lookup(QString::fromLatin1(key));
        if (v.isUndefined() || hasKind(v, kind)) continue;
        if (error)
            *error = QStringLiteral("the key \"%1\" must be %2, not %3").arg(QString::fromLatin1(key), kindName(kind), jsonTypeName(v));
        return std::nullopt;
    }
    return settings;
}

const InstallSettings& InstallSettings::current() { return currentStorage(); }
// The stored copy is replaced in place, so references earlier taken from current() see the new
// settings.
void InstallSettings::setCurrent(InstallSettings s) { currentStorage() = std::move(s); }

// Descends one object per part: "firebase.projectId" reads root["firebase"], then its "projectId".
// A step through a non-object, or a missing part, gives Undefined.
QJsonValue InstallSettings::lookup(const QString& key) const {
    QJsonValue v = m_root;
    for (const auto& part : key.split(QLatin1Char('.'))) {
        if (!v.isObject()) return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(part);
    }
    return v;
}

// Each getter returns the default both when the key is missing and when it holds another type, so
// a number at a text key reads as def.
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
// True for any present value, including null or a value of the wrong type.
bool InstallSettings::has(const QString& key) const { return !lookup(key).isUndefined(); }

// An empty variable counts as unset, so the file's value applies, or an empty text when the file
// has none.
QString InstallSettings::firestoreEmulatorHost() const {
    const QString env = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST");
    return env.isEmpty() ? text(QStringLiteral("emulators.firestore")) : env;
}
QString InstallSettings::authEmulatorHost() const {
    const QString env = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST");
    return env.isEmpty() ? text(QStringLiteral("emulators.auth")) : env;
}
// Only the project id decides: other firebase keys alone do not count, and an empty id counts as
// absent.
bool InstallSettings::cloudBackendConfigured() const {
    return !text(QStringLiteral("firebase.projectId")).isEmpty();
}
// Order of precedence: PENNAWICK_STORE_PATH, then store.path from the file, then store.sqlite in
// the local data folder. An empty value falls through to the next source.
QString InstallSettings::storePath() const {
    const QString env = qEnvironmentVariable("PENNAWICK_STORE_PATH");
    if (!env.isEmpty()) return env;
    const QString fromFile = text(QStringLiteral("store.path"));
    if (!fromFile.isEmpty()) return fromFile;
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/store.sqlite");
}

}  // namespace pennawick
