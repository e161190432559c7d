#include "models/generated_voucher_model.h"

namespace pennawick {

QString GeneratedVoucherModel::formatMinutes(qint64 minutes) {
    if (minutes < 1) return QStringLiteral("None");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (hours < 1) return QStringLiteral("%1 mins").arg(rest);
    if (rest < 1) return QStringLiteral("%1 hr").arg(hours);
    return QStringLiteral("%1 hr and %2 mins").arg(hours).arg(rest);
}

}  // namespace pennawick
