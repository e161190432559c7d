/*
 * Checks VoucherTypeScriptModel. amountLabel prefixes "P" and adds two decimals, rounded to cents,
 * only when the amount has a fraction. title appends " - " and the vendo name. fromMap defaults
 * missing fields to zero, empty text and the clock's time, turns a numeric validity into text and
 * refuses a text amount. toMap writes back the stored keys in order without the script id.
 */
#include "models/voucher_type_script_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(VoucherTypeScriptModel, AmountLabelAndTitle) {
    const struct {
        double amount;
        const char* label;
    } cases[] = {
        {0, "P0"}, {20, "P20"}, {20.5, "P20.50"}, {12.345, "P12.35"}, {0.1, "P0.10"}, {1500, "P1500"}, {-5.25, "P-5.25"},
    };
    for (const auto& c : cases) {
        const VoucherTypeScriptModel s("s1", c.amount, "1h", "v1", "Lobby", "AB12C", "", QDateTime());
        // 12.345 shows as P12.35 and 0.1 as P0.10. Whole amounts such as 1500 carry no decimals,
        // and a minus sign comes after the P.
        EXPECT_EQ(s.amountLabel(), QString::fromLatin1(c.label)) << c.amount;
        EXPECT_EQ(s.title(), QString::fromLatin1(c.label) + " - Lobby");
    }
}

TEST(VoucherTypeScriptModel, ReadsAndWrites) {
    const ManualClock clock(1714557600000);
    const auto empty = VoucherTypeScriptModel::fromMap("s0", {}, clock);
    EXPECT_EQ(empty, VoucherTypeScriptModel("s0", 0, "", "", "", "", "", clock.now()));
    EXPECT_EQ(VoucherTypeScriptModel::fromMap("s0", {{"validity", 30}}, clock).validity(), "30");
    models_test::expectTypeErrorNaming("amount", [&] { VoucherTypeScriptModel::fromMap("s0", {{"amount", "P20"}}, clock); });

    const ValueMap stored{{"amount", 20.0},    {"validity", "3h"}, {"vendoId", "v1"},
                          {"vendoName", "Lobby"}, {"vendoKey", "AB12C"},
                          {"script", "local iVendoKey \"AB12C\"\r\nlocal amt 20\r\nlocal val \"3h\"\r\n"},
                          {"createdAt", 1700000000000}};
    const auto s = VoucherTypeScriptModel::fromMap("s1", stored, clock);
    EXPECT_EQ(s.scriptId(), "s1");
    EXPECT_EQ(s.toMap().keys(), stored.keys());
    EXPECT_EQ(s.toMap(), stored);
    // The script text with its CR LF line ends must survive the write and read unchanged.
    EXPECT_EQ(VoucherTypeScriptModel::fromMap("s1", s.toMap(), clock), s);
}
