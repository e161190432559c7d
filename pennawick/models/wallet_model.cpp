/*
 * Reads the wallet, a top-up and a cash-in answer from backend maps, and classifies a top-up by
 * its status text.
 */
#include "models/wallet_model.h"

#include "core/value_read.h"

namespace pennawick {

WalletModel WalletModel::fromMap(const std::optional<ValueMap>& m) {
    // A missing document is not an error: it gives zero totals and no time.
    if (!m) return WalletModel();
    return WalletModel(read::numberAsDouble(*m, QStringLiteral("balance")),
                       read::numberAsDouble(*m, QStringLiteral("totalCashIn")),
                       read::numberAsDouble(*m, QStringLiteral("totalSpent")),
                       read::optionalTime(*m, QStringLiteral("updatedAtMs")));
}

WalletTopupModel WalletTopupModel::fromMap(const QString& topupId, const ValueMap& m) {
    // Read for their checks only: `currency` (any value) and `paidAtMs` (a time when present).
    read::optionalTime(m, QStringLiteral("paidAtMs"));
    // With no reference, the top-up's own id is used in its place.
    return WalletTopupModel(topupId, read::numberAsDouble(m, QStringLiteral("amount")),
                            read::numberAsDouble(m, QStringLiteral("providerAmount")),
                            read::text(m, QStringLiteral("status"), QStringLiteral("pending")),
                            read::text(m, QStringLiteral("reference"), topupId),
                            read::text(m, QStringLiteral("paymentUrl")),
                            read::optionalTime(m, QStringLiteral("createdAtMs")));
}

// Lower-casing first makes "PAID" and "Paid" match too.
bool WalletTopupModel::isPaid() const { return m_status.toLower() == QLatin1String("paid"); }
bool WalletTopupModel::isPending() const { return m_status.toLower() == QLatin1String("pending"); }
// A status such as "refunded" is none of paid, pending or failed.
bool WalletTopupModel::isFailed() const {
    const QString s = m_status.toLower();
    return s == QLatin1String("failed") || s == QLatin1String("expired") || s == QLatin1String("canceled") ||
           s == QLatin1String("cancelled");
}

CashInResult CashInResult::fromMap(const ValueMap& m) {
    // Both fields are read with no fallback given.
    return CashInResult(read::text(m, QStringLiteral("topupId")), read::text(m, QStringLiteral("paymentUrl")));
}

}  // namespace pennawick
