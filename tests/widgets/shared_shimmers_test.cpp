/*
 * Tests the pure geometry and colours behind the loading shimmer. This covers how many tile
 * columns the dashboard placeholder uses for a width, how wide its tiles and charts are, and its
 * total height. It also covers where the moving shine band sits at a given phase of its 1500 ms
 * period, the opacity stops that shape the band, and the base and highlight colours for each
 * theme.
 */
#include "widgets/shared_shimmers.h"

#include <gtest/gtest.h>

namespace pennawick {
namespace {

// Below 720 there is one column at full width. From 720 there are two columns with a 12 gap, so a
// tile is (w − 12) / 2: 720 gives 354 and 1119 gives 553.5. From 1120 there are three columns,
// each (w − 24) / 3.
TEST(DashboardShimmer, ColumnsByAvailableWidth) {
    struct Case {
        double width;
        int columns;
        double tile;
    } cases[] = {{400, 1, 400}, {719, 1, 719}, {720, 2, 354}, {1119, 2, 553.5}, {1120, 3, (1120 - 24) / 3.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(shimmer::dashboardColumns(c.width), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(shimmer::dashboardTileWidth(c.width), c.tile) << c.width;
    }
}

// At 719 both charts take the full width, stacked. At 720 they share 720 − 12 = 708, split 58% and
// 42%.
TEST(DashboardShimmer, ChartsStackInOneColumnAndShareTheRowOtherwise) {
    EXPECT_EQ(shimmer::dashboardChartWidths(719), std::make_pair(719.0, 719.0));
    const auto [wide, narrow] = shimmer::dashboardChartWidths(720);
    EXPECT_DOUBLE_EQ(wide, 708 * 0.58);
    EXPECT_DOUBLE_EQ(narrow, 708 * 0.42);
    // Six tiles in 6, 3 or 2 rows, 22 gap, charts, 20 gap, the 300-high list.
    EXPECT_DOUBLE_EQ(shimmer::dashboardHeight(719), 6 * 132 + 5 * 12 + 22 + 330 + 12 + 330 + 20 + 300);
    // In two or three columns the charts share one 330-high row, so the second chart and its 12
    // gap drop out of the total.
    EXPECT_DOUBLE_EQ(shimmer::dashboardHeight(720), 3 * 132 + 2 * 12 + 22 + 330 + 20 + 300);
    EXPECT_DOUBLE_EQ(shimmer::dashboardHeight(1120), 2 * 132 + 12 + 22 + 330 + 20 + 300);
}

// At phase 0 the band lies wholly left of x = 0, and just before phase 1 it lies wholly past the
// right edge. Halfway through it is centred at width / 2. Only the fractional part of the phase
// counts, so 1.25 places the band where 0.25 does.
TEST(Shine, SweepsFromOutsideTheLeftEdgeToPastTheRightOne) {
    const shimmer::Band start = shimmer::band(500, 0);
    EXPECT_LE(start.centre + start.halfWidth, 0);
    const shimmer::Band end = shimmer::band(500, 0.999999);
    EXPECT_GE(end.centre - end.halfWidth, 499.9);
    const shimmer::Band middle = shimmer::band(500, 0.5);
    EXPECT_DOUBLE_EQ(middle.centre, 250);
    // A new pass starts where the last began.
    EXPECT_DOUBLE_EQ(shimmer::band(500, 1.25).centre, shimmer::band(500, 0.25).centre);
    EXPECT_EQ(shimmer::periodMs, 1500);
}

// The opacity stops run from position 0 to 1. Opacity starts at 0, rises strictly to 1 at index
// stopCount / 2, and mirrors around the centre back to 0 at the last stop.
TEST(Shine, FadesSmoothlyFromItsCentreToNothingAtItsEnds) {
    const auto stops = shimmer::bandStops();
    EXPECT_DOUBLE_EQ(stops.front().position, 0);
    EXPECT_DOUBLE_EQ(stops.back().position, 1);
    EXPECT_NEAR(stops.front().opacity, 0, 1e-12);
    EXPECT_NEAR(stops.back().opacity, 0, 1e-12);
    EXPECT_DOUBLE_EQ(stops[shimmer::stopCount / 2].opacity, 1);
    for (int i = 1; i <= shimmer::stopCount / 2; ++i) {
        EXPECT_GT(stops[i].opacity, stops[i - 1].opacity);
        EXPECT_DOUBLE_EQ(stops[i].opacity, stops[shimmer::stopCount - 1 - i].opacity);
    }
}

// The flag selects the dark-theme colours. Both themes use a highlight lighter than the base.
TEST(Shine, ColoursByTheme) {
    EXPECT_EQ(shimmer::baseColor(false).rgba(), 0xFFE0E0E0);
    EXPECT_EQ(shimmer::highlightColor(false).rgba(), 0xFFF5F5F5);
    EXPECT_EQ(shimmer::baseColor(true).rgba(), 0xFF424242);
    EXPECT_EQ(shimmer::highlightColor(true).rgba(), 0xFF616161);
}

}  // namespace
}  // namespace pennawick
