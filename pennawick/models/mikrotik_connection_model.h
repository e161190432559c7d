#pragma once
// One router connection of the operator: its name, settings and times.
#include <QtQml/qqmlregistration.h>
#include "core/clock.h"
#include "core/value.h"
#include "models/app_settings_model.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace pennawick {

class MikrotikConnectionModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString connectionId READ connectionId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(pennawick::AppSettingsModel settings READ settings CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt CONSTANT)

public:
    MikrotikConnectionModel() = default;
    MikrotikConnectionModel(QString connectionId, QString name, AppSettingsModel settings, QDateTime createdAt,
                            QDateTime updatedAt)
        : m_connectionId(std::move(connectionId)), m_name(std::move(name)), m_settings(std::move(settings)),
          m_createdAt(std::move(createdAt)), m_updatedAt(std::move(updatedAt)) {}

    // A `settings` value that is not a map gives the default settings; missing times read as now.
    static MikrotikConnectionModel fromMap(const QString& connectionId, const ValueMap& m,
                                           const Clock& clock = Clock::system());
    // The id is the document's, so it is not written.
    ValueMap toMap() const;
    MikrotikConnectionModel copyWith(AppSettingsModel settings, QDateTime updatedAt,
                                     std::optional<QString> name = std::nullopt) const;

    const QString& connectionId() const { return m_connectionId; }
    const QString& name() const { return m_name; }
    const AppSettingsModel& settings() const { return m_settings; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const QDateTime& updatedAt() const { return m_updatedAt; }

    bool operator==(const MikrotikConnectionModel&) const = default;

private:
    QString m_connectionId;
    QString m_name;
    AppSettingsModel m_settings;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};

}  // namespace pennawick
