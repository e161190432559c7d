#include "models/mikrotik_connection_model.h"

#include "core/value_read.h"

namespace pennawick {

MikrotikConnectionModel MikrotikConnectionModel::fromMap(const QString& connectionId, const ValueMap& m,
                                                         const Clock& clock) {
    const Value settings = m.value(QStringLiteral("settings"));
    return MikrotikConnectionModel(connectionId, read::text(m, QStringLiteral("name")),
                                   settings.isMap() ? AppSettingsModel::fromMap(settings.toMap()) : AppSettingsModel(),
                                   read::time(m, QStringLiteral("createdAt"), clock),
                                   read::time(m, QStringLiteral("updatedAt"), clock));
}

ValueMap MikrotikConnectionModel::toMap() const {
    return ValueMap{
        {QStringLiteral("name"), m_name},
        {QStringLiteral("settings"), m_settings.toMap()},
        {QStringLiteral("createdAt"), read::toMillis(m_createdAt)},
        {QStringLiteral("updatedAt"), read::toMillis(m_updatedAt)},
    };
}

MikrotikConnectionModel MikrotikConnectionModel::copyWith(AppSettingsModel settings, QDateTime updatedAt,
                                                          std::optional<QString> name) const {
    return MikrotikConnectionModel(m_connectionId, name ? std::move(*name) : m_name, std::move(settings),
                                   m_createdAt, std::move(updatedAt));
}

}  // namespace pennawick
