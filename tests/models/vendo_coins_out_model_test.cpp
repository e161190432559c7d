/*
 * Checks that VendoCoinsOutModel::fromMap reads a coin-out record, truncating a fractional
 * transactionCount toward zero and keeping a missing or null fromAt as no value. toMap must write
 * the record back with the same keys in the same order, and each row is read again from its own
 * toMap to prove the round trip. Any numeric or time key holding text fails with a TypeError
 * naming it.
 */
#include "models/vendo_coins_out_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(VendoCoinsOutModel, ReadsAndWrites) {
    const ManualClock clock(1714557600000);
    const struct {
        const char* what;
        ValueMap stored;
        qint64 transactionCount;
        std::optional<qint64> fromAt;
    } cases[] = {
        {"first coin-out", {{"fromAt", Value()}, {"transactionCount", 3.9}}, 3, std::nullopt},
        {"no start at all", {}, 0, std::nullopt},
        {"later coin-out", {{"fromAt", 1700000000000}, {"transactionCount", 12}}, 12, 1700000000000},
        {"negative count toward zero", {{"transactionCount", -2.5}}, -2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = VendoCoinsOutModel::fromMap(c.stored, clock);
        EXPECT_EQ(r.transactionCount(), c.transactionCount);
        EXPECT_EQ(r.fromAt().has_value(), c.fromAt.has_value());
        if (c.fromAt) {
            EXPECT_EQ(r.fromAt()->toMSecsSinceEpoch(), *c.fromAt);
        }
        // An absent start must write out as a null Value. The full record below, whose key list
        // includes fromAt, shows that the key itself is kept.
        EXPECT_EQ(r.toMap().value("fromAt"), c.fromAt ? Value(*c.fromAt) : Value());
        EXPECT_EQ(VendoCoinsOutModel::fromMap(r.toMap(), clock), r);
    }

    const ValueMap stored{{"vendoId", "v1"},        {"vendoName", "Lobby"}, {"amount", 125.5},
                          {"transactionCount", 9}, {"fromAt", Value()},    {"toAt", 1700000500000},
                          {"createdAt", 1700000600000}};
    const auto r = VendoCoinsOutModel::fromMap(stored, clock);
    // Key order as well as content must match, including the null fromAt in the middle.
    EXPECT_EQ(r.toMap().keys(), stored.keys());
    EXPECT_EQ(r.toMap(), stored);

    for (const char* key : {"amount", "transactionCount", "fromAt", "toAt", "createdAt"}) {
        const ValueMap bad{{QString::fromLatin1(key), "x"}};
        models_test::expectTypeErrorNaming(key, [&] { VendoCoinsOutModel::fromMap(bad, clock); });
    }
}
