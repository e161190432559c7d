/*
 * Checks how MikrotikConnectionModel::fromMap reads a stored document under an id the caller
 * supplies. Missing or loosely typed fields fall back to empty text, default settings or the
 * clock's time, and fields that cannot be read throw a TypeError naming the key. A second test
 * writes the model with toMap, expects the same keys in the same order without the id, and reads
 * it back to an equal model. It then checks that copyWith replaces only the settings, updatedAt
 * and, when given, the name.
 */
#include "models/mikrotik_connection_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

using namespace pennawick;
using models_test::expectTypeErrorNaming;

namespace {
// The ManualClock's time in epoch milliseconds. No row stores updatedAt, so every read takes this
// value for it, and for createdAt too when createdAt is absent.
constexpr qint64 kNow = 1714557600000;
// A createdAt with a non-zero millisecond part, so a read that dropped milliseconds would show.
// The fractional row expects 1700000000123.9 to come back as this value, truncated rather than
// rounded up.
constexpr qint64 kCreated = 1700000000123;
}  // namespace

TEST(MikrotikConnectionModel, Reads) {
    const ManualClock clock(kNow);
    const struct {
        const char* what;
        ValueMap stored;
        QString name;
        AppSettingsModel settings;
        qint64 createdAt;
    } cases[] = {
        {"empty document", {}, "", AppSettingsModel(), kNow},
        {"settings as text", {{"settings", "x"}}, "", AppSettingsModel(), kNow},
        {"settings as a list", {{"settings", ValueList{1, 2}}}, "", AppSettingsModel(), kNow},
        {"number as name", {{"name", 42}}, "42", AppSettingsModel(), kNow},
        {"null name", {{"name", Value()}}, "", AppSettingsModel(), kNow},
        {"settings map",
         {{"name", "Shop 1"}, {"settings", ValueMap{{"mikrotikHost", "10.0.0.1"}}}, {"createdAt", kCreated}},
         "Shop 1",
         AppSettingsModel().copyWith("10.0.0.1", "", 8728, "", "usernamePassword"),
         kCreated},
        {"fractional milliseconds", {{"createdAt", 1700000000123.9}}, "", AppSettingsModel(), kCreated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The id is passed in, not read from the document, so every row expects "c1" back whatever
        // the map holds.
        const auto conn = MikrotikConnectionModel::fromMap("c1", c.stored, clock);
        EXPECT_EQ(conn.connectionId(), "c1");
        EXPECT_EQ(conn.name(), c.name);
        EXPECT_EQ(conn.settings(), c.settings);
        EXPECT_EQ(conn.createdAt().toMSecsSinceEpoch(), c.createdAt);
        // createdAt is built from epoch milliseconds yet must come back in local time, not UTC.
        EXPECT_EQ(conn.createdAt().timeSpec(), Qt::LocalTime);
        EXPECT_EQ(conn.updatedAt().toMSecsSinceEpoch(), kNow);
    }

    // Values a looser reader might coerce but this one must refuse: a port stored as the double
    // 8728.0, a date written as text, an integer millisecond count too large to accept, and
    // infinity.
    const struct {
        const char* key;
        ValueMap stored;
    } failing[] = {
        {"mikrotikPort", {{"settings", ValueMap{{"mikrotikPort", 8728.0}}}}},
        {"createdAt", {{"createdAt", "2024-05-01"}}},
        {"updatedAt", {{"updatedAt", 8640000000000001}}},
        {"updatedAt", {{"updatedAt", std::numeric_limits<double>::infinity()}}},
    };
    // expectTypeErrorNaming also fails the test when the read succeeds or throws anything other
    // than a TypeError. Each row must therefore throw exactly that type, with the key quoted in
    // its text.
    for (const auto& f : failing)
        expectTypeErrorNaming(f.key, [&] { MikrotikConnectionModel::fromMap("c1", f.stored, clock); });
}

TEST(MikrotikConnectionModel, RoundTripAndEdits) {
    const ValueMap stored{
        {"name", "Shop 1"},
        {"settings", AppSettingsModel::fromMap({{"prefix", "S"}, {"testMode", true},
                                                {"lastResetVouchersAt", "2024-05-01T10:00:00.000Z"}})
                         .toMap()},
        {"createdAt", kCreated},
        {"updatedAt", kNow},
    };
    // Both times are stored, so this read is given no clock.
    const auto conn = MikrotikConnectionModel::fromMap("c7", stored);
    // Comparing the key lists first keeps a wrong key order or an extra key apart from a wrong
    // value. "c7" must not be among the keys.
    EXPECT_EQ(conn.toMap().keys(), stored.keys());
    EXPECT_EQ(conn.toMap(), stored) << "the id is not written";
    EXPECT_EQ(MikrotikConnectionModel::fromMap("c7", conn.toMap()), conn);

    const QDateTime later = QDateTime::fromMSecsSinceEpoch(kNow + 60000);
    const auto settings = conn.settings().copyWith("10.0.0.9", "pw", 8728, "admin", "username");
    // Without a name argument copyWith keeps "Shop 1". The id and createdAt are never replaced, as
    // the checks below show.
    const auto edited = conn.copyWith(settings, later);
    EXPECT_EQ(edited.connectionId(), "c7");
    EXPECT_EQ(edited.name(), "Shop 1");
    EXPECT_EQ(edited.createdAt(), conn.createdAt());
    EXPECT_EQ(edited.updatedAt(), later);
    EXPECT_EQ(edited.settings(), settings);
    EXPECT_EQ(conn.copyWith(settings, later, QStringLiteral("Shop 2")).name(), "Shop 2");
}
