/*
 * Checks UsageSummaryModel::fromMap and empty(). Missing counts read as zero, with free allowances
 * of 50 reads, 50 writes and 10 deletes. A stored dateKey wins over the one the caller passes, and
 * fractional units are truncated. Figures the model does not keep must still be numbers, or the
 * read throws a TypeError naming the key.
 */
#include "models/usage_summary_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(UsageSummaryModel, Reads) {
    const auto empty = UsageSummaryModel::fromMap("2025-01-31", {});
    EXPECT_EQ(empty, UsageSummaryModel("2025-01-31", 0, 0, 0, 50, 50, 10, 0, 0, 0));
    // Without an argument, empty() labels the summary with the text "Today" rather than a date
    // key.
    EXPECT_EQ(UsageSummaryModel::empty(), UsageSummaryModel("Today", 0, 0, 0, 50, 50, 10, 0, 0, 0));
    EXPECT_EQ(UsageSummaryModel::empty("2025-02-01").dateKey(), "2025-02-01");

    const ValueMap full{
        {"dateKey", "2025-01-30"}, {"readUnits", 120},        {"writeUnits", 60.7},         {"deleteUnits", 3},
        {"freeReadUnits", 100},    {"freeWriteUnits", 80},    {"freeDeleteUnits", 20},      {"billableReadUnits", 20},
        {"billableWriteUnits", 0}, {"billableDeleteUnits", 0}, {"requestCount", 183},        {"estimatedCostUsd", 0.0012},
        {"estimatedChargePhp", 0.5}, {"usdToPhpRate", 56},    {"updatedAtMs", 1738200000000},
    };
    // The 60.7 write units read as 60. The request count, cost and rate fields are read for their
    // type only and play no part in the compared model.
    EXPECT_EQ(UsageSummaryModel::fromMap("ignored", full),
              UsageSummaryModel("2025-01-30", 120, 60, 3, 100, 80, 20, 20, 0, 0));
    // A numeric dateKey becomes its decimal text. A null one, on the next line, counts as absent
    // and falls back to the caller's "d".
    EXPECT_EQ(UsageSummaryModel::fromMap("d", {{"dateKey", 20250130}}).dateKey(), "20250130");
    EXPECT_EQ(UsageSummaryModel::fromMap("d", {{"dateKey", Value()}}).dateKey(), "d");

    // Figures that are not kept still have to be numbers.
    for (const char* key : {"readUnits", "freeDeleteUnits", "requestCount", "estimatedCostUsd", "estimatedChargeUsd",
                            "estimatedChargePhp", "chargedAmountPhp", "lastChargeDeltaPhp", "marginPercent",
                            "chargeMultiplier", "usdToPhpRate", "updatedAtMs"}) {
        const ValueMap bad{{QString::fromLatin1(key), "n/a"}};
        models_test::expectTypeErrorNaming(key, [&] { UsageSummaryModel::fromMap("d", bad); });
    }
}
