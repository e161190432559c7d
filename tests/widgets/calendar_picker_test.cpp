// The calendar picker's rules: taps of a range, what OK gives, the bounds and the shown month, the
// headings, and the text colour on a picked day.
#include "widgets/calendar_picker.h"

#include <gtest/gtest.h>

using namespace pennawick;

namespace {

// An empty or malformed string gives an invalid QDate, which the bound tests use as "no date".
QDate d(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Dates travel as ISO strings, and an empty string means that end is unset. A tap on a finished
// range starts a new one. A tap before the start swaps the two ends, and a tap on the start itself
// makes a one-day range. A string that does not parse as a day leaves the selection unchanged.
TEST(CalendarPicker, RangeTaps) {
    struct Case {
        const char *start, *end, *tapped, *newStart, *newEnd;
    };
    const Case cases[] = {
        {"2026-12-08", "2026-12-14", "2026-12-10", "2026-12-10", ""},  // a whole range starts anew
        {"2026-12-10", "", "2026-12-12", "2026-12-10", "2026-12-12"},
        {"2026-12-10", "", "2026-12-02", "2026-12-02", "2026-12-10"},  // backwards
        {"2026-12-10", "", "2026-12-10", "2026-12-10", "2026-12-10"},  // one day
        {"", "", "2026-12-10", "2026-12-10", ""},                      // nothing picked yet
        {"2026-12-10", "", "no day", "2026-12-10", ""},               // not a day: no change
    };
    for (const auto& c : cases) {
        const auto next = CalendarPickerRules::afterTap(c.start, c.end, c.tapped);
        EXPECT_EQ(next.value("start").toString(), c.newStart) << c.start << " " << c.end << " " << c.tapped;
        EXPECT_EQ(next.value("end").toString(), c.newEnd) << c.start << " " << c.end << " " << c.tapped;
    }
}

// A half-picked range confirms as a single day, with the start copied into the end. Reversed ends
// come back ordered, and two empty ends stay empty.
TEST(CalendarPicker, OkGivesTheRangeOrTheOneDayOfAHalfPickedOne) {
    EXPECT_EQ(CalendarPickerRules::confirmed("2026-12-08", "2026-12-14"),
              (QVariantMap{{"start", "2026-12-08"}, {"end", "2026-12-14"}}));
    EXPECT_EQ(CalendarPickerRules::confirmed("2026-12-08", ""), (QVariantMap{{"start", "2026-12-08"}, {"end", "2026-12-08"}}));
    EXPECT_EQ(CalendarPickerRules::confirmed("2026-12-14", "2026-12-08"),
              (QVariantMap{{"start", "2026-12-08"}, {"end", "2026-12-14"}}));
    EXPECT_EQ(CalendarPickerRules::confirmed("", ""), (QVariantMap{{"start", ""}, {"end", ""}}));
}

// Both bounds are inclusive, and an invalid date is never selectable. shownMonthFor returns the
// first day of the date's month, clamped to the months of the bounds. An invalid date falls back
// to the first bound's month.
TEST(CalendarPicker, BoundsAndTheShownMonth) {
    const QDate first = d("2024-01-01"), last = d("2027-01-01");
    EXPECT_TRUE(calendar::selectable(first, first, last));
    EXPECT_TRUE(calendar::selectable(last, first, last));
    EXPECT_FALSE(calendar::selectable(d("2023-12-31"), first, last));
    EXPECT_FALSE(calendar::selectable(d("2027-01-02"), first, last));
    EXPECT_FALSE(calendar::selectable(QDate(), first, last));

    EXPECT_EQ(calendar::shownMonthFor(d("2026-12-14"), first, last), d("2026-12-01"));
    EXPECT_EQ(calendar::shownMonthFor(d("2031-05-05"), first, last), d("2027-01-01"));
    EXPECT_EQ(calendar::shownMonthFor(d("2020-05-05"), first, last), d("2024-01-01"));
    EXPECT_EQ(calendar::shownMonthFor(QDate(), first, last), d("2024-01-01"));

    EXPECT_FALSE(calendar::hasPreviousMonth(d("2024-01-01"), first));
    EXPECT_TRUE(calendar::hasPreviousMonth(d("2024-02-01"), first));
    EXPECT_TRUE(calendar::hasNextMonth(d("2026-12-01"), last));
    EXPECT_FALSE(calendar::hasNextMonth(d("2027-01-01"), last));
    // Bounds in the middle of a month: that month still has days to pick.
    EXPECT_FALSE(calendar::hasPreviousMonth(d("2025-03-01"), d("2025-03-20")));
    EXPECT_TRUE(calendar::hasNextMonth(d("2025-02-01"), d("2025-03-20")));

    // Months counted as year × 12 + (month - 1).
    EXPECT_EQ(CalendarPickerRules::shownMonthFor("2026-12-14", "2024-01-01", "2027-01-01"), 2026 * 12 + 11);
    // 2024 × 12 is January 2024, the first bound's own month, so there is no previous month. 2026
    // × 12 + 11 is December 2026, one month before the January 2027 bound.
    EXPECT_FALSE(CalendarPickerRules::hasPreviousMonth(2024 * 12, "2024-01-01"));
    EXPECT_TRUE(CalendarPickerRules::hasNextMonth(2026 * 12 + 11, "2027-01-01"));
}

// Without a range only the start is shown. An open range ends in "…", and nothing picked gives an
// empty string. iso builds zero-padded dates and returns an empty string for a day that does not
// exist, such as 30 February.
TEST(CalendarPicker, Headings) {
    EXPECT_EQ(CalendarPickerRules::monthTitle(2026, 12), "December 2026");
    EXPECT_EQ(CalendarPickerRules::selectionText("2026-12-14", "", false), "Dec 14, 2026");
    EXPECT_EQ(CalendarPickerRules::selectionText("2026-12-08", "2026-12-14", true), "Dec 8, 2026 - Dec 14, 2026");
    EXPECT_EQ(CalendarPickerRules::selectionText("2026-12-08", "", true), "Dec 8, 2026 - …");
    EXPECT_EQ(CalendarPickerRules::selectionText("", "", true), "");
    EXPECT_EQ(CalendarPickerRules::iso(2026, 2, 3), "2026-02-03");
    EXPECT_EQ(CalendarPickerRules::iso(2026, 2, 30), "");
}

// textOn chooses between white and near-black for a picked day's fill. The theme's primary gets
// white, and the two lighter accents get near-black.
TEST(CalendarPicker, PickedDaysTextStandsOutOnItsFill) {
    const QColor nearBlack(0x0F, 0x17, 0x2A);
    // The light theme's primary and the two lighter accents.
    EXPECT_EQ(calendar::textOn(QColor(0x25, 0x63, 0xEB)), QColor(Qt::white));
    EXPECT_EQ(calendar::textOn(QColor(0x60, 0xA5, 0xFA)), nearBlack);
    EXPECT_EQ(calendar::textOn(QColor(0x0E, 0xA5, 0xE9)), nearBlack);
}

}  // namespace
