/*
 * Checks VendoModel::fromMap. Numbers stored where text belongs become text: the integer 10 as
 * "10", the double 10.0 as "10.0". A negative fractional createdAt truncates toward zero, and
 * missing times fall back to the clock. It also checks that toMap keeps the stored key order
 * without the id, and that copyWith replaces the name, updatedAt, key and vlan while keeping the
 * id and createdAt.
 */
#include "models/vendo_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;

namespace {
// The clock's time in epoch milliseconds. No row stores updatedAt, so every read expects it there.
constexpr qint64 kNow = 1714557600000;
}

TEST(VendoModel, Reads) {
    const ManualClock clock(kNow);
    const struct {
        const char* what;
        ValueMap stored;
        QString name, vendoKey, vlan;
        qint64 createdAt;
    } cases[] = {
        {"empty document", {}, "", "", "", kNow},
        {"numbers as texts", {{"name", 7}, {"vendoKey", 12345}, {"vlan", 10}}, "7", "12345", "10", kNow},
        {"double as text", {{"vlan", 10.0}}, "", "", "10.0", kNow},
        {"full", {{"name", "Lobby"}, {"vendoKey", "AB12C"}, {"vlan", ""}, {"createdAt", 1700000000000}},
         "Lobby", "AB12C", "", 1700000000000},
        {"negative fraction toward zero", {{"createdAt", -1.9}}, "", "", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = VendoModel::fromMap("v1", c.stored, clock);
        EXPECT_EQ(v.vendoId(), "v1");
        EXPECT_EQ(v.name(), c.name);
        EXPECT_EQ(v.vendoKey(), c.vendoKey);
        EXPECT_EQ(v.vlan(), c.vlan);
        // -1.9 must read as -1, not -2: the conversion truncates rather than floors.
        EXPECT_EQ(v.createdAt().toMSecsSinceEpoch(), c.createdAt);
        EXPECT_EQ(v.updatedAt().toMSecsSinceEpoch(), kNow);
    }
    // Text in a time field fails outright instead of being parsed as a date.
    for (const char* key : {"createdAt", "updatedAt"}) {
        const ValueMap bad{{QString::fromLatin1(key), "yesterday"}};
        models_test::expectTypeErrorNaming(key, [&] { VendoModel::fromMap("v1", bad, clock); });
    }
}

TEST(VendoModel, RoundTripAndEdits) {
    const ValueMap stored{{"name", "Lobby"}, {"vendoKey", "AB12C"}, {"vlan", "20"},
                          {"createdAt", 1700000000000}, {"updatedAt", 1700000500000}};
    const auto v = VendoModel::fromMap("v1", stored);
    EXPECT_EQ(v.toMap().keys(), stored.keys());
    EXPECT_EQ(v.toMap(), stored);
    EXPECT_EQ(VendoModel::fromMap("v1", v.toMap()), v);

    const QDateTime later = QDateTime::fromMSecsSinceEpoch(kNow);
    // The argument order is name, updatedAt, vendoKey, vlan, as the expected constructor call on
    // the next line spells out.
    const auto edited = v.copyWith("Gate", later, "ZZ99Z", "");
    EXPECT_EQ(edited, VendoModel("v1", "Gate", "ZZ99Z", "", v.createdAt(), later));
}
