/*
 * Checks VoucherButtonModel. fromMap takes validity from validitySeconds, or else from
 * uptimeSeconds. It takes expiry from expirySeconds, then the expiry text, then the label, in that
 * order. The texts accept a number of minutes with "m" or hours with "h", cut to whole minutes;
 * other forms read as zero rather than failing, while a value of the wrong type on any key fails.
 * validityFormatted shows hours:minutes:seconds with hours that do not wrap, and toMap writes
 * whole seconds, so only whole-second buttons read back equal.
 */
#include "models/voucher_button_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pennawick;
using models_test::expectTypeErrorNaming;
using namespace std::chrono_literals;

TEST(VoucherButtonModel, Reads) {
    const struct {
        const char* what;
        ValueMap stored;
        qint64 validitySeconds;
        qint64 expirySeconds;
        double amount;
        QString profile;
        qint64 order;
    } cases[] = {
        {"empty", {}, 0, 0, 0, "default", 0},
        {"current keys",
         {{"validitySeconds", 3600}, {"expirySeconds", 86400}, {"amount", 20}, {"profile", "1hr"}, {"order", 2}},
         3600, 86400, 20.0, "1hr", 2},
        {"legacy uptime and hours", {{"uptimeSeconds", 3600}, {"expiry", "1.5h"}}, 3600, 5400, 0, "default", 0},
        {"new validity key wins", {{"validitySeconds", 7200}, {"uptimeSeconds", 3600}}, 7200, 0, 0, "default", 0},
        {"null uptime", {{"uptimeSeconds", Value()}}, 0, 0, 0, "default", 0},
        {"label when nothing else", {{"label", "45m"}}, 0, 2700, 0, "default", 0},
        {"null expiry falls to label", {{"expiry", Value()}, {"label", "45m"}}, 0, 2700, 0, "default", 0},
        {"expiry before label", {{"expiry", "30m"}, {"label", "45m"}}, 0, 1800, 0, "default", 0},
        {"seconds before legacy text", {{"expirySeconds", 60}, {"expiry", "30m"}}, 0, 60, 0, "default", 0},
        {"days are not read", {{"expiry", "2d"}}, 0, 0, 0, "default", 0},
        {"fractional minutes", {{"expiry", "1.5m"}}, 0, 0, 0, "default", 0},
        {"only the unit", {{"expiry", "h"}}, 0, 0, 0, "default", 0},
        {"hours truncated to minutes", {{"expiry", "0.01h"}}, 0, 0, 0, "default", 0},
        {"hours beyond any duration", {{"expiry", "1e300h"}}, 0, 0, 0, "default", 0},
        {"upper-case unit", {{"expiry", "45M"}}, 0, 0, 0, "default", 0},
        {"fractional price", {{"amount", 12.5}}, 0, 0, 12.5, "default", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each expected row traces through the text reading. "1.5h" is 90 minutes, 5400 s. "0.01h"
        // is 0.6 minutes, cut to 0. A "45m" label gives 2700 s. "1.5m", "2d", "45M", a bare "h"
        // and the out-of-range "1e300h" all give zero expiry.
        const auto b = VoucherButtonModel::fromMap("b1", c.stored);
        EXPECT_EQ(b.buttonId(), "b1");
        EXPECT_EQ(b.validity(), std::chrono::seconds(c.validitySeconds));
        EXPECT_EQ(b.expiry(), std::chrono::seconds(c.expirySeconds));
        EXPECT_DOUBLE_EQ(b.amount(), c.amount);
        EXPECT_EQ(b.profile(), c.profile);
        EXPECT_EQ(b.order(), c.order);
    }

    // Unlike the unreadable texts above, these fail. A null validitySeconds or expirySeconds fails
    // even where a fallback key exists, although a null uptimeSeconds or expiry is accepted. A
    // double 3600.0 where whole seconds are needed fails, as does a seconds count of qint64's
    // maximum, and so does text and number swapped on any key.
    const struct {
        const char* key;
        ValueMap stored;
    } failing[] = {
        {"validitySeconds", {{"validitySeconds", Value()}}},
        {"validitySeconds", {{"validitySeconds", 3600.0}}},
        {"validitySeconds", {{"validitySeconds", std::numeric_limits<qint64>::max()}}},
        {"expirySeconds", {{"expirySeconds", Value()}, {"expiry", "30m"}}},
        {"uptimeSeconds", {{"uptimeSeconds", "3600"}}},
        {"expiry", {{"expiry", 90}}},
        {"label", {{"label", 45}}},
        {"amount", {{"amount", "20"}}},
        {"profile", {{"profile", 3}}},
        {"order", {{"order", 1.0}}},
    };
    for (const auto& f : failing) {
        SCOPED_TRACE(f.key);
        expectTypeErrorNaming(f.key, [&] { VoucherButtonModel::fromMap("b1", f.stored); });
    }
}

TEST(VoucherButtonModel, UptimeLimitText) {
    const struct {
        VoucherButtonModel::Duration validity;
        const char* text;
    } cases[] = {
        {90061s, "25:01:01"}, {59s, "00:00:59"}, {100h, "100:00:00"}, {0s, "00:00:00"}, {90500ms, "00:01:30"},
    };
    // 90061 s is 25 h 1 min 1 s, shown as 25:01:01 because hours do not wrap at 24. 90500 ms drops
    // its half second and shows 00:01:30.
    for (const auto& c : cases)
        EXPECT_EQ(VoucherButtonModel("b", c.validity, 0s, 10, "default", 0).validityFormatted(),
                  QString::fromLatin1(c.text));
}

TEST(VoucherButtonModel, WritesWholeSeconds) {
    // 90500 ms writes as 90 and 3599999 ms as 3599: truncated, not rounded to 3600.
    const VoucherButtonModel inMemory("b9", 90500ms, 3599999ms, 20, "3hr", 4);
    const ValueMap written = inMemory.toMap();
    // The key order is fixed and the button id is not written.
    EXPECT_EQ(written.keys(), (QStringList{"validitySeconds", "expirySeconds", "amount", "profile", "order"}));
    EXPECT_EQ(written.value("validitySeconds"), Value(90));
    EXPECT_EQ(written.value("expirySeconds"), Value(3599));
    // An amount given as the integer 20 is written as the double 20.0.
    EXPECT_EQ(written.value("amount"), Value(20.0));

    const VoucherButtonModel whole("b9", 2h, 1h, 12.5, "2hr", 1);
    // Only whole-second durations survive the write, so this round trip uses hours.
    EXPECT_EQ(VoucherButtonModel::fromMap("b9", whole.toMap()), whole);
}
