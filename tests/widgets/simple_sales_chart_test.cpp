/*
 * Tests the sales chart. The pure layout step turns date totals into the y range, grid lines,
 * compact y labels and thinned x labels. SalesChartModel parses a QVariantMap of ISO date keys to
 * amounts, dropping bad entries and ordering days by date. It then answers tooltip queries: the
 * nearest point to an x position and that point's day and amount texts.
 */
#include "widgets/simple_sales_chart.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <limits>

namespace pennawick {
namespace {

// Builds n consecutive days from 1 January 2026. With the default −1 the amounts are 10, 20, 30
// and so on; any amount of zero or more is used for every day.
QMap<QDate, double> days(int n, double amount = -1) {
    QMap<QDate, double> out;
    for (int i = 0; i < n; ++i) out.insert(QDate(2026, 1, 1).addDays(i), amount < 0 ? (i + 1) * 10.0 : amount);
    return out;
}

// The largest amount, 1500, times 1.2 gives a maxY of 1800. That is split into four intervals of
// 450 for five grid values, labelled in compact form (1350 gives "1.35K"). maxX is the last index,
// here 1, and the entries are given out of date order.
TEST(SalesChartLayout, RangeIsAFifthAboveTheLargestAmount) {
    const auto layout = sales_chart::layout({{QDate(2026, 1, 2), 1500}, {QDate(2026, 1, 1), 250.5}});
    EXPECT_DOUBLE_EQ(layout.maxY, 1800);
    EXPECT_DOUBLE_EQ(layout.gridInterval, 450);
    EXPECT_EQ(layout.gridValues, (QList<double>{0, 450, 900, 1350, 1800}));
    EXPECT_EQ(layout.yLabels, (QStringList{"0", "450", "900", "1.35K", "1.8K"}));
    EXPECT_DOUBLE_EQ(layout.maxX, 1);
}

// With no positive amount the range falls back to 0 to 100, in four steps of 25.
TEST(SalesChartLayout, AllZeroGivesZeroToAHundred) {
    const auto layout = sales_chart::layout(days(3, 0));
    EXPECT_DOUBLE_EQ(layout.maxY, 100);
    EXPECT_DOUBLE_EQ(layout.gridInterval, 25);
    EXPECT_EQ(layout.yLabels, (QStringList{"0", "25", "50", "75", "100"}));
}

TEST(SalesChartLayout, NegativeAmountsAloneAlsoGiveZeroToAHundred) {
    const auto layout = sales_chart::layout({{QDate(2026, 1, 1), -5}, {QDate(2026, 1, 2), -1}});
    EXPECT_DOUBLE_EQ(layout.maxY, 100);
}

TEST(SalesChartLayout, OneEntryHasOnePointAndOneLabel) {
    const auto layout = sales_chart::layout({{QDate(2026, 3, 1), 42}});
    // One entry gives maxX = 0, the index of the only point.
    EXPECT_DOUBLE_EQ(layout.maxX, 0);
    EXPECT_EQ(layout.xLabels, QStringList{"Mar 1"});
}

// Up to seven points every day is labelled. From eight, only even indices and the last index are
// labelled. For nine the last index, 8, is already even, so no extra label is added.
TEST(SalesChartLayout, FromEightPointsOnlyEvenIndicesAndTheLastAreLabelled) {
    struct Case {
        int n;
        QList<int> labelled;
    } cases[] = {{7, {0, 1, 2, 3, 4, 5, 6}}, {8, {0, 2, 4, 6, 7}}, {9, {0, 2, 4, 6, 8}}, {10, {0, 2, 4, 6, 8, 9}}};
    for (const Case& c : cases) {
        const auto layout = sales_chart::layout(days(c.n));
        ASSERT_EQ(layout.xLabels.size(), c.n);
        QList<int> labelled;
        for (int i = 0; i < c.n; ++i) {
            if (!layout.xLabels.at(i).isEmpty()) labelled.append(i);
        }
        EXPECT_EQ(labelled, c.labelled) << c.n;
    }
    EXPECT_EQ(sales_chart::layout(days(8)).xLabels.at(7), "Jan 8");
}

TEST(SalesChartData, EntriesInAnyOrderAreDrawnInDateOrder) {
    SalesChartModel model;
    // Amounts may be whole or fractional. X labels use the short month-and-day form.
    model.setData(QVariantMap{{"2026-01-09", 90}, {"2025-12-31", 10}, {"2026-01-05", 50.5}});
    ASSERT_EQ(model.count(), 3);
    EXPECT_EQ(model.layout().days, (QList<QDate>{QDate(2025, 12, 31), QDate(2026, 1, 5), QDate(2026, 1, 9)}));
    EXPECT_EQ(model.layout().amounts, (QList<double>{10, 50.5, 90}));
    EXPECT_EQ(model.xLabels(), (QStringList{"Dec 31", "Jan 5", "Jan 9"}));
}

// Dropped entries are a non-date key, the impossible month 13, a non-numeric amount and NaN. A key
// with a time part is still read as its date, 5 January. Input that is not a map, whether null or
// an int, leaves no points.
TEST(SalesChartData, BadEntriesAreLeftOut) {
    SalesChartModel model;
    model.setData(QVariantMap{{"2026-01-02", 20},
                              {"yesterday", 5},
                              {"2026-13-01", 5},
                              {"2026-01-03", "lots"},
                              {"2026-01-04", std::numeric_limits<double>::quiet_NaN()},
                              {"2026-01-05T08:00:00.000", 7}});
    EXPECT_EQ(model.layout().days, (QList<QDate>{QDate(2026, 1, 2), QDate(2026, 1, 5)}));
    model.setData(QVariant());
    EXPECT_EQ(model.count(), 0);
    model.setData(QVariant(42));
    EXPECT_EQ(model.count(), 0);
}

// nearestIndex rounds x to the closest point and clamps to the ends, so 0.49 gives 0, 0.5 gives 1,
// −3 gives 0 and 9 gives 2. An index past the data gives empty day text. With a count of zero the
// free function returns −1. Amounts use the ₱ form with two decimals.
TEST(SalesChartTooltip, NearestPointAndItsTexts) {
    SalesChartModel model;
    model.setTotals({{QDate(2026, 1, 5), 1234.5}, {QDate(2026, 1, 6), 40}, {QDate(2026, 1, 7), 0}});
    struct Case {
        double x;
        int index;
    } cases[] = {{-3, 0}, {0.49, 0}, {0.5, 1}, {1.2, 1}, {1.6, 2}, {9, 2}};
    for (const Case& c : cases) EXPECT_EQ(model.nearestIndex(c.x), c.index) << c.x;
    EXPECT_EQ(model.dayText(0), "Jan 5, 2026");
    EXPECT_EQ(model.amountText(0), QString::fromUtf8("₱1,234.50"));
    EXPECT_EQ(model.amountText(2), QString::fromUtf8("₱0.00"));
    EXPECT_EQ(model.dayText(3), "");
    EXPECT_EQ(sales_chart::nearestIndex(0.3, 0), -1);
}

}  // namespace
}  // namespace pennawick
