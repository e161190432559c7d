/*
 * Builds a usage summary from a backend map. It first reads and discards several cost and time
 * fields so that a wrongly typed one throws, then reads the ten unit fields into the constructor.
 */
#include "models/usage_summary_model.h"

#include "core/value_read.h"

namespace pennawick {

UsageSummaryModel::UsageSummaryModel(QString dateKey, qint64 readUnits, qint64 writeUnits, qint64 deleteUnits,
                                     qint64 freeReadUnits, qint64 freeWriteUnits, qint64 freeDeleteUnits,
                                     qint64 billableReadUnits, qint64 billableWriteUnits, qint64 billableDeleteUnits)
    : m_dateKey(std::move(dateKey)), m_readUnits(readUnits), m_writeUnits(writeUnits), m_deleteUnits(deleteUnits),
      m_freeReadUnits(freeReadUnits), m_freeWriteUnits(freeWriteUnits), m_freeDeleteUnits(freeDeleteUnits),
      m_billableReadUnits(billableReadUnits), m_billableWriteUnits(billableWriteUnits),
      m_billableDeleteUnits(billableDeleteUnits) {}

UsageSummaryModel UsageSummaryModel::fromMap(const QString& docId, const ValueMap& m) {
    static const char* const ignoredNumbers[] = {
        "requestCount",       "estimatedCostUsd", "estimatedChargeUsd", "estimatedChargePhp", "chargedAmountPhp",
        "lastChargeDeltaPhp", "marginPercent",    "chargeMultiplier",   "usdToPhpRate",
    };
    // Each read's result is thrown away; only its type check matters here.
    for (const char* key : ignoredNumbers) read::numberAsDouble(m, QString::fromLatin1(key));
    read::optionalTime(m, QStringLiteral("updatedAtMs"));

    // The second argument is the fallback for read::numberAsInt. Free allowances fall back to the
    // class constants 50, 50 and 10, and all other counts to 0, so a map holding only readUnits 7
    // gives 7 reads, 50 free reads and 0 billable reads.
    auto units = [&m](const char* key, qint64 def) { return read::numberAsInt(m, QString::fromLatin1(key), def); };
    return UsageSummaryModel(read::text(m, QStringLiteral("dateKey"), docId), units("readUnits", 0),
                             units("writeUnits", 0), units("deleteUnits", 0), units("freeReadUnits", kFreeReadUnits),
                             units("freeWriteUnits", kFreeWriteUnits), units("freeDeleteUnits", kFreeDeleteUnits),
                             units("billableReadUnits", 0), units("billableWriteUnits", 0),
                             units("billableDeleteUnits", 0));
}

}  // namespace pennawick
