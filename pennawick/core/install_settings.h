#pragma once
// Settings of the installation: a JSON file (pennawick.json beside the executable, else in the
// user's config folder, or the file PENNAWICK_SETTINGS names) plus the usual emulator variables.
// Nothing here is built into the code; without backend settings the program runs on its embedded
// store.
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pennawick {

class InstallSettings {
public:
    InstallSettings() = default;
    explicit InstallSettings(QJsonObject root) : m_root(std::move(root)) {}

    // Reads the settings file; a missing file gives empty settings, a malformed one an error text.
    // Before the application object exists, the caller names the program's folder (where a
    // settings file beside the executable is looked for).
    static std::optional<InstallSettings> load(QString* error, const QString& programDir = {});
    static std::optional<InstallSettings> fromJson(const QByteArray& json, QString* error);

    // The settings in force for this run (set once at start, replaceable in tests).
    static const InstallSettings& current();
    static void setCurrent(InstallSettings s);

    // A dotted key ("firebase.projectId"); the default when absent or not text.
    QString text(const QString& key, const QString& def = QString()) const;
    double number(const QString& key, double def) const;
    bool flag(const QString& key, bool def) const;
    bool has(const QString& key) const;

    // The environment wins over the file for the emulator hosts.
    QString firestoreEmulatorHost() const;
    QString authEmulatorHost() const;
    // True when the file names a cloud backend project.
    bool cloudBackendConfigured() const;
    // The embedded store's file.
    QString storePath() const;

    const QJsonObject& root() const { return m_root; }

private:
    QJsonValue lookup(const QString& key) const;
    QJsonObject m_root;
};

}  // namespace pennawick
