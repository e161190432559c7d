/*
 * Converts one coin-out to and from a value map; toMap writes the same seven keys that fromMap
 * reads, with times as milliseconds.
 */
#include "models/vendo_coins_out_model.h"

#include "core/value_read.h"

namespace pennawick {

VendoCoinsOutModel VendoCoinsOutModel::fromMap(const ValueMap& m, const Clock& clock) {
    // Only fromAt goes through optionalTime; toAt and createdAt use read::time with the caller's
    // clock.
    return VendoCoinsOutModel(read::text(m, QStringLiteral("vendoId")), read::text(m, QStringLiteral("vendoName")),
                              read::numberAsDouble(m, QStringLiteral("amount")),
                              read::numberAsInt(m, QStringLiteral("transactionCount")),
                              read::optionalTime(m, QStringLiteral("fromAt")),
                              read::time(m, QStringLiteral("toAt"), clock),
                              read::time(m, QStringLiteral("createdAt"), clock));
}

ValueMap VendoCoinsOutModel::toMap() const {
    // An absent fromAt is written as an empty Value rather than left out, so the key is always
    // present.
    return ValueMap{
        {QStringLiteral("vendoId"), m_vendoId},
        {QStringLiteral("vendoName"), m_vendoName},
        {QStringLiteral("amount"), m_amount},
        {QStringLiteral("transactionCount"), m_transactionCount},
        {QStringLiteral("fromAt"), m_fromAt ? Value(read::toMillis(*m_fromAt)) : Value()},
        {QStringLiteral("toAt"), read::toMillis(m_toAt)},
        {QStringLiteral("createdAt"), read::toMillis(m_createdAt)},
    };
}

}  // namespace pennawick
