#include "models/vendo_transaction_model.h"

#include "core/value_read.h"

namespace pennawick {

// The backend also writes `source`; any value reads as text there, so it is not looked at.
VendoTransactionModel VendoTransactionModel::fromMap(const ValueMap& m, const Clock& clock) {
    return VendoTransactionModel(read::text(m, QStringLiteral("vendoId")), read::text(m, QStringLiteral("vendoName")),
                                 read::text(m, QStringLiteral("voucherCode")),
                                 read::numberAsDouble(m, QStringLiteral("amount")),
                                 read::time(m, QStringLiteral("createdAt"), clock));
}

}  // namespace pennawick
