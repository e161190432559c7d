// The billing day is the calendar day at UTC+8 on any machine: keys and the time to the next day
// are checked under several machine time zones.
#include "core/billing_day.h"

#include "support/test_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

#include <ctime>

using namespace pennawick;
using namespace std::chrono_literals;

namespace {

qint64 utcMs(const char* iso) {
    const QDateTime dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(dt.isValid()) << iso;
    return dt.toMSecsSinceEpoch();
}

// POSIX zone texts, so no zone database is needed: UTC, UTC+8 itself, UTC-11, UTC+14 and a zone
// with daylight saving time.
class MachineZone : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { m_zone.emplace(GetParam()); }
    void TearDown() override { m_zone.reset(); }

private:
    std::optional<testing_support::TimeZoneScope> m_zone;
};

INSTANTIATE_TEST_SUITE_P(Zones, MachineZone,
                         ::testing::Values("UTC0", "<+08>-8", "<-11>11", "<+14>-14", "EST5EDT,M3.2.0,M11.1.0"),
                         [](const auto& info) { return "zone" + std::to_string(info.index); });

struct KeyCase {
    const char* utc;
    const char* key;
};

}  // namespace

TEST_P(MachineZone, KeyIsTheDayAtUtcPlusEight) {
    // The machine's zone must really be in force, or this test proves nothing.
    if (QByteArray(GetParam()) == "<-11>11") {
        ASSERT_EQ(QDateTime::fromMSecsSinceEpoch(utcMs("2025-03-06T12:00:00Z")).offsetFromUtc(), -11 * 3600);
    }

    const KeyCase cases[] = {
        {"2025-03-06T15:59:59.999Z", "2025-03-06"},
        {"2025-03-06T16:00:00.000Z", "2025-03-07"},
        {"2025-03-06T23:59:59.000Z", "2025-03-07"},
        {"2025-03-07T00:00:00.000Z", "2025-03-07"},
        {"2024-12-31T16:00:00.000Z", "2025-01-01"},
        {"2024-02-28T16:00:00.000Z", "2024-02-29"},
        {"0999-05-01T00:00:00.000Z", "999-05-01"},
    };
    for (const auto& c : cases) {
        const ManualClock clock(utcMs(c.utc));
        EXPECT_EQ(billing_day::currentBillingDateKey(clock), QString::fromLatin1(c.key)) << c.utc;
    }
}

TEST_P(MachineZone, ManilaNowCarriesUtcPlusEightFieldsAsUtc) {
    const ManualClock clock(utcMs("2025-03-06T23:59:59.000Z"));
    const QDateTime m = billing_day::manilaNow(clock);
    EXPECT_EQ(m.timeSpec(), Qt::UTC);
    EXPECT_EQ(m.date(), QDate(2025, 3, 7));
    EXPECT_EQ(m.time(), QTime(7, 59, 59));
}

TEST_P(MachineZone, DurationRunsToTheNextMidnightAtUtcPlusEight) {
    const struct {
        const char* utc;
        std::chrono::milliseconds expected;
    } cases[] = {
        {"2025-03-06T15:30:00.000Z", 30min},
        {"2025-03-06T16:00:00.000Z", 24h},
        {"2025-03-06T15:59:59.999Z", 1ms},
        {"2025-03-06T16:00:00.001Z", 24h - 1ms},
        {"2025-03-09T06:30:00.000Z", 9h + 30min},  // the day daylight saving time starts in EST5EDT
    };
    for (const auto& c : cases) {
        const ManualClock clock(utcMs(c.utc));
        EXPECT_EQ(billing_day::durationUntilNextBillingDay(clock), c.expected) << c.utc;
    }
}
