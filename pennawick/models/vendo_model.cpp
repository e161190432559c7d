/*
 * Moves a vendo between this type and its stored map, and makes edited copies.
 */
#include "models/vendo_model.h"

#include "core/value_read.h"

namespace pennawick {

VendoModel VendoModel::fromMap(const QString& vendoId, const ValueMap& m, const Clock& clock) {
    // The id comes from the caller, not from the map.
    return VendoModel(vendoId, read::text(m, QStringLiteral("name")), read::text(m, QStringLiteral("vendoKey")),
                      read::text(m, QStringLiteral("vlan")), read::time(m, QStringLiteral("createdAt"), clock),
                      read::time(m, QStringLiteral("updatedAt"), clock));
}

ValueMap VendoModel::toMap() const {
    // vendoId is not written; whoever reads the map back must pass the id in again.
    return ValueMap{
        {QStringLiteral("name"), m_name},
        {QStringLiteral("vendoKey"), m_vendoKey},
        {QStringLiteral("vlan"), m_vlan},
        {QStringLiteral("createdAt"), read::toMillis(m_createdAt)},
        {QStringLiteral("updatedAt"), read::toMillis(m_updatedAt)},
    };
}

VendoModel VendoModel::copyWith(QString name, QDateTime updatedAt, QString vendoKey, QString vlan) const {
    // Only the id and createdAt carry over; the caller sets updatedAt.
    return VendoModel(m_vendoId, std::move(name), std::move(vendoKey), std::move(vlan), m_createdAt,
                      std::move(updatedAt));
}

}  // namespace pennawick
