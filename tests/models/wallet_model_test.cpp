/*
 * Checks the wallet records. WalletModel::fromMap treats an absent document and an empty map alike
 * as zero totals with no update time, and it keeps a negative balance. WalletTopupModel::fromMap
 * defaults the status to "pending" and the reference to the top-up id, and its status checks
 * ignore case and group several failure words. CashInResult::fromMap takes two texts and ignores
 * extra keys. Numeric and time keys holding text throw a TypeError naming the key.
 */
#include "models/wallet_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;
using models_test::expectTypeErrorNaming;

TEST(WalletModel, Reads) {
    // std::nullopt stands for a missing wallet document; it must read the same as an empty map.
    EXPECT_EQ(WalletModel::fromMap(std::nullopt), WalletModel(0, 0, 0, std::nullopt));
    EXPECT_EQ(WalletModel::fromMap(ValueMap{}), WalletModel(0, 0, 0, std::nullopt));
    const auto w = WalletModel::fromMap(
        ValueMap{{"balance", -12.5}, {"totalCashIn", 100}, {"totalSpent", 112.5}, {"updatedAtMs", 1738200000000}});
    EXPECT_EQ(w, WalletModel(-12.5, 100, 112.5, QDateTime::fromMSecsSinceEpoch(1738200000000)));
    // With updatedAtMs stored, updatedAtOrInvalid returns that time instead of an invalid
    // QDateTime.
    EXPECT_EQ(w.updatedAtOrInvalid(), QDateTime::fromMSecsSinceEpoch(1738200000000));
    for (const char* key : {"balance", "totalCashIn", "totalSpent", "updatedAtMs"}) {
        const ValueMap bad{{QString::fromLatin1(key), "0"}};
        expectTypeErrorNaming(key, [&] { WalletModel::fromMap(bad); });
    }
}

TEST(WalletTopupModel, ReadsAndStatus) {
    const auto bare = WalletTopupModel::fromMap("t1", {});
    // With nothing stored, the reference repeats the id "t1" and the status reads "pending".
    EXPECT_EQ(bare, WalletTopupModel("t1", 0, 0, "pending", "t1", "", std::nullopt));

    const struct {
        const char* status;
        bool paid, pending, failed;
    } statuses[] = {
        {"PAID", true, false, false},       {"paid", true, false, false},      {"Pending", false, true, false},
        {"failed", false, false, true},     {"EXPIRED", false, false, true},   {"canceled", false, false, true},
        {"Cancelled", false, false, true},  {"processing", false, false, false}, {"", false, false, false},
    };
    // Both spellings of cancelled count as failed, as do failed and expired in any case.
    // "processing" and an empty status are none of the three, so an unknown status is neither
    // pending nor failed.
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.status);
        const auto t = WalletTopupModel::fromMap("t1", {{"status", s.status}});
        EXPECT_EQ(t.isPaid(), s.paid);
        EXPECT_EQ(t.isPending(), s.pending);
        EXPECT_EQ(t.isFailed(), s.failed);
    }

    const auto full = WalletTopupModel::fromMap(
        "t2", {{"amount", 100}, {"providerAmount", 102.5}, {"status", "paid"}, {"reference", "REF-9"},
               {"paymentUrl", "https://pay.example/c/9"}, {"createdAtMs", 1738200000000}, {"currency", 608},
               {"paidAtMs", 1738200060000}});
    // paidAtMs is type-checked below but is not among the compared constructor fields, and neither
    // is currency.
    EXPECT_EQ(full, WalletTopupModel("t2", 100, 102.5, "paid", "REF-9", "https://pay.example/c/9",
                                     QDateTime::fromMSecsSinceEpoch(1738200000000)));

    for (const char* key : {"amount", "providerAmount", "createdAtMs", "paidAtMs"}) {
        const ValueMap bad{{QString::fromLatin1(key), "soon"}};
        expectTypeErrorNaming(key, [&] { WalletTopupModel::fromMap("t3", bad); });
    }
}

TEST(CashInResult, Reads) {
    EXPECT_EQ(CashInResult::fromMap({}), CashInResult("", ""));
    EXPECT_EQ(CashInResult::fromMap({{"topupId", "t9"}, {"paymentUrl", "https://pay.example/c/9"}, {"extra", 1}}),
              CashInResult("t9", "https://pay.example/c/9"));
    // A numeric topupId becomes its decimal text.
    EXPECT_EQ(CashInResult::fromMap({{"topupId", 42}}).topupId(), "42");
}
