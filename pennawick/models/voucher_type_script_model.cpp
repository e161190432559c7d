/*
 * Moves a ticket script between this type and its stored map and formats its price for display.
 */
#include "models/voucher_type_script_model.h"

#include "core/value_read.h"

#include <cmath>

namespace pennawick {

VoucherTypeScriptModel VoucherTypeScriptModel::fromMap(const QString& scriptId, const ValueMap& m,
                                                       const Clock& clock) {
    // The id comes from the caller; validity is kept as text and not parsed.
    return VoucherTypeScriptModel(scriptId, read::numberAsDouble(m, QStringLiteral("amount")),
                                  read::text(m, QStringLiteral("validity")), read::text(m, QStringLiteral("vendoId")),
                                  read::text(m, QStringLiteral("vendoName")), read::text(m, QStringLiteral("vendoKey")),
                                  read::text(m, QStringLiteral("script")),
                                  read::time(m, QStringLiteral("createdAt"), clock));
}

ValueMap VoucherTypeScriptModel::toMap() const {
    return ValueMap{
        {QStringLiteral("amount"), m_amount},
        {QStringLiteral("validity"), m_validity},
        {QStringLiteral("vendoId"), m_vendoId},
        {QStringLiteral("vendoName"), m_vendoName},
        {QStringLiteral("vendoKey"), m_vendoKey},
        {QStringLiteral("script"), m_script},
        {QStringLiteral("createdAt"), read::toMillis(m_createdAt)},
    };
}

QString VoucherTypeScriptModel::amountLabel() const {
    // fmod of 20.0 is 0, giving precision 0 and "P20"; 20.5 leaves 0.5 and gives two decimals,
    // "P20.50".
    const bool whole = std::fmod(m_amount, 1.0) == 0.0;
    return QLatin1Char('P') + QString::number(m_amount, 'f', whole ? 0 : 2);
}

// Built from amountLabel each time, so both follow the current amount and vendo name.
QString VoucherTypeScriptModel::title() const { return amountLabel() + QStringLiteral(" - ") + m_vendoName; }

}  // namespace pennawick
