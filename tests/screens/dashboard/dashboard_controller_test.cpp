// The revenue dashboard's rules (windows by calendar day, figures, labels, layout steps, shares,
// the trend's axis) and its loads on a signed-in state object with seeded vendos and sales.
#include "core/formats.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "screens/common/record_list_model.h"
#include "screens/dashboard/dashboard_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pennawick {
namespace {

using testing_support::TimeZoneScope;
using namespace dashboard;

QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// --- Rules ---

TEST(DashboardRules, RangeLabels) {
    struct Case {
        QDate start, end;
        const char* expected;
    };
    const Case cases[] = {
        {{2026, 12, 8}, {2026, 12, 14}, "Dec 8 - Dec 14, 2026"},
        {{2025, 12, 29}, {2026, 1, 4}, "Dec 29, 2025 - Jan 4, 2026"},
        {{2026, 3, 1}, {2026, 3, 1}, "Mar 1 - Mar 1, 2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(rangeLabel(c.start, c.end), QString::fromUtf8(c.expected));
    EXPECT_EQ(monthLabel(QDate(2026, 12, 1)), "Dec 2026");
}

TEST(DashboardRules, LayoutStepsByWidth) {
    struct Case {
        double width;
        int hero, metric;
        bool sideBySide;
        double trend, pie;
        bool legendBeside, stacked;
    };
    const Case cases[] = {
        {300, 1, 1, false, 260, 224, false, true},   {459, 1, 1, false, 260, 224, false, true},
        {460, 1, 1, false, 260, 188, true, true},    {559, 1, 1, false, 260, 188, true, true},
        {560, 1, 2, false, 260, 188, true, true},    {619, 1, 2, false, 260, 188, true, true},
        {620, 1, 2, false, 260, 188, true, false},   {800, 1, 2, false, 260, 188, true, false},
        {819, 1, 2, false, 260, 188, true, false},   {820, 3, 2, false, 260, 188, true, false},
        {899, 3, 2, false, 260, 188, true, false},   {900, 3, 3, false, 260, 188, true, false},
        {979, 3, 3, false, 260, 188, true, false},   {980, 3, 3, true, 320, 188, true, false},
        {1219, 3, 3, true, 320, 188, true, false},   {1220, 3, 5, true, 320, 188, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(heroColumns(c.width), c.hero);
        EXPECT_EQ(metricColumns(c.width), c.metric);
        EXPECT_EQ(analyticsSideBySide(c.width), c.sideBySide);
        EXPECT_EQ(trendHeight(c.width), c.trend);
        EXPECT_EQ(pieBoxSize(c.width), c.pie);
        EXPECT_EQ(legendBeside(c.width), c.legendBeside);
        EXPECT_EQ(headerStacked(c.width), c.stacked);
    }
    EXPECT_DOUBLE_EQ(cardWidth(1220, 5, 12), (1220 - 4 * 12) / 5.0);
    EXPECT_DOUBLE_EQ(cardWidth(800, 1, 10), 800);
}

TEST(DashboardRules, SharesTitlesAndRowColours) {
    const auto shares = vendoShares({{"A", 92}, {"B", 8}});
    EXPECT_EQ(shares.at(0).percentText, "92%");
    EXPECT_TRUE(shares.at(0).titled);
    EXPECT_EQ(shares.at(1).percentText, "8%");
    EXPECT_TRUE(shares.at(1).titled);

    const auto second = vendoShares({{"A", 93}, {"B", 7}});
    EXPECT_TRUE(second.at(0).titled);
    EXPECT_FALSE(second.at(1).titled);
    EXPECT_EQ(second.at(1).percentText, "7%");  // the legend still shows it

    // Places 1 to 3 in the accent, the others in #7DD3FC even on an equal share.
    const auto four = vendoShares({{"A", 10}, {"B", 10}, {"C", 10}, {"D", 10}});
    EXPECT_EQ(four.at(2).rankColor, QColor(0x22, 0xD3, 0xEE));
    EXPECT_EQ(four.at(3).rankColor, QColor(0x7D, 0xD3, 0xFC));
    EXPECT_EQ(four.at(3).share, four.at(2).share);
    EXPECT_EQ(four.at(3).color, QColor(0x67, 0xE8, 0xF9));
    EXPECT_EQ(paletteColor(10), paletteColor(0));

    EXPECT_TRUE(pieDrawn({{"A", 1}}));
    EXPECT_FALSE(pieDrawn({}));
    EXPECT_FALSE(pieDrawn({{"A", 0}, {"B", 0}}));
    EXPECT_EQ(vendoShares({{"A", 0}, {"B", 0}}).at(0).share, 0);
}

TEST(DashboardRules, TrendAxis) {
    const QDate today(2026, 12, 14);
    // All zero: a flat line under an axis up to 100, labels every 25.
    const Trend flat = trend(lastSevenDaysSales({}, today));
    EXPECT_EQ(flat.amounts, QList<double>(7, 0.0));
    EXPECT_EQ(flat.maxY, 100);
    EXPECT_EQ(flat.yLabels, (QStringList{"0", "25", "50", "75", "100"}));
    EXPECT_EQ(flat.xLabels, (QStringList{"Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Mon"}));

    const Trend peak = trend(lastSevenDaysSales({{today.addDays(-2), 1000}}, today));
    EXPECT_DOUBLE_EQ(peak.maxY, 1220);
    EXPECT_EQ(peak.yLabels, (QStringList{"0", "305", "610", "915", "1.22K"}));
}

TEST(DashboardRules, SevenPointsByDateAndTheirFigures) {
    const QDate today(2026, 12, 14);
    QMap<QDate, double> daily;
    for (int i = 0; i < 7; ++i) daily.insert(today.addDays(i - 6), 10.0 * (i + 1));
    // An entry outside the seven days is left out; a missing day is 0.
    daily.insert(today.addDays(-7), 500);
    daily.remove(today.addDays(-3));
    const auto points = lastSevenDaysSales(daily, today);
    ASSERT_EQ(points.size(), 7);
    EXPECT_EQ(points.firstKey(), today.addDays(-6));
    EXPECT_EQ(points.lastKey(), today);
    EXPECT_EQ(points.value(today.addDays(-3)), 0);

    QMap<QDate, double> full;
    for (int i = 0; i < 7; ++i) full.insert(today.addDays(i - 6), 10.0 * (i + 1));
    EXPECT_EQ(formatCompactPeso(sevenDayAverage(full)), "₱40");
    EXPECT_EQ(formatCompactPeso(projectedSales(full)), "₱1.2K");
    EXPECT_EQ(formatCompactPeso(sevenDayAverage({})), "₱0");
}

// --- Loads on the fixture ---

class DashboardControllerTest : public ::testing::Test {
protected:
    void make() {
        env = std::make_unique<testing_support::AppFixture>(testing_support::AppFixture::Options{.manualTime = true});
        controller = std::make_unique<DashboardController>();
        controller->setProvider(&env->provider());
    }
    void settle() {
        for (int i = 0; i < 5; ++i) env->settle();
    }
    void startAndSettle() {
        controller->start();
        settle();
    }
    std::unique_ptr<TimeZoneScope> zone = std::make_unique<TimeZoneScope>("Asia/Manila");
    std::unique_ptr<testing_support::AppFixture> env;
    std::unique_ptr<DashboardController> controller;
};

// Fixture time: 6 March 2025, 12:00 in Manila.
TEST_F(DashboardControllerTest, InitialWindowsAndTheFiguresOfSeededSales) {
    make();
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    const auto beta = env->seedVendo("Beta", "BBBBB");
    env->seedVendo("Idle", "CCCCC");
    env->seedSale(alpha.vendoId(), 100, local(2025, 2, 27, 23, 59, 59, 999));  // the day before the range
    env->seedSale(alpha.vendoId(), 10, local(2025, 2, 28));                    // first instant of the range
    env->seedSale(beta.vendoId(), 20, local(2025, 3, 2, 9));
    env->seedSale(beta.vendoId(), 30, local(2025, 3, 6, 8));
    env->seedSale(alpha.vendoId(), 5, local(2025, 3, 6, 23, 59, 59, 999));     // last instant of today
    EXPECT_TRUE(controller->isLoading());
    startAndSettle();

    EXPECT_EQ(controller->selectedDate(), QDate(2025, 3, 6));
    EXPECT_EQ(controller->rangeStartTime(), local(2025, 2, 28));
    EXPECT_EQ(controller->rangeEndTime(), local(2025, 3, 6, 23, 59, 59, 999));
    EXPECT_EQ(controller->selectedMonth(), QDate(2025, 3, 1));
    EXPECT_EQ(controller->rangeLabel(), "Feb 28 - Mar 6, 2025");
    EXPECT_EQ(controller->dayLabel(), "Mar 6, 2025");
    EXPECT_EQ(controller->monthLabel(), "Mar 2025");
    EXPECT_EQ(controller->firstSelectableDay(), "2023-01-01");
    EXPECT_EQ(controller->lastSelectableDay(), "2026-01-01");
    EXPECT_EQ(controller->yearChoices(), (QVariantList{2023, 2024, 2025, 2026}));

    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->bannerText(), "");
    EXPECT_EQ(controller->todayTotalText(), "₱35.00");
    EXPECT_EQ(controller->rangeTotalText(), "₱65.00");
    EXPECT_EQ(controller->monthTotalText(), "₱55.00");
    EXPECT_EQ(controller->transactionsText(), "4");
    // Daily 10, 0, 0, 20, 0, 0, 35: S = 65 over 7 days.
    EXPECT_EQ(controller->sevenDayAvgText(), "₱9");
    EXPECT_EQ(controller->projectedSalesText(), "₱279");
    EXPECT_EQ(controller->topVendosText(), "2");
    EXPECT_EQ(controller->totalVendosText(), "3");
    EXPECT_EQ(controller->dailySales().size(), 7);
    EXPECT_EQ(controller->dailySales().value(QDate(2025, 2, 28)), 10);
    EXPECT_EQ(controller->trendLabels().first(), "Fri");

    ASSERT_EQ(controller->topVendosModel()->count(), 2);
    const auto first = controller->topVendosModel()->get(0).toMap();
    EXPECT_EQ(first.value("vendoName").toString(), "Beta");
    EXPECT_EQ(first.value("totalText").toString(), "₱50.00");
    EXPECT_EQ(first.value("percentText").toString(), "77%");
    EXPECT_EQ(first.value("place").toInt(), 1);
    EXPECT_TRUE(controller->pieDrawn());
    EXPECT_EQ(controller->pieTotalText(), "₱65");
}

TEST_F(DashboardControllerTest, WithoutSalesEveryFigureIsZeroButTheVendosAreCounted) {
    make();
    env->seedVendo("Alpha", "AAAAA");
    startAndSettle();
    EXPECT_EQ(controller->todayTotalText(), "₱0.00");
    EXPECT_EQ(controller->rangeTotalText(), "₱0.00");
    EXPECT_EQ(controller->monthTotalText(), "₱0.00");
    EXPECT_EQ(controller->transactionsText(), "0");
    EXPECT_EQ(controller->topVendosText(), "0");
    EXPECT_EQ(controller->sevenDayAvgText(), "₱0");
    EXPECT_EQ(controller->projectedSalesText(), "₱0");
    EXPECT_EQ(controller->totalVendosText(), "1");
    EXPECT_FALSE(controller->pieDrawn());
    EXPECT_EQ(controller->topVendosModel()->count(), 0);
    EXPECT_EQ(controller->trendMaxY(), 100);
}

TEST_F(DashboardControllerTest, SignedOutIsNoFailure) {
    make();
    env->signOut();
    startAndSettle();
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->bannerText(), "");
    EXPECT_EQ(controller->sevenDayAvgText(), "₱0");
    EXPECT_EQ(controller->totalVendosText(), "0");
}

// New York moved its clocks on Sunday 8 March 2026: the seven days before Tuesday 10 March hold 23
// hours less one. A week of 6 × 24 hours would start at 23:00 on 3 March.
TEST_F(DashboardControllerTest, WindowsAreCalendarDaysAcrossADaylightSavingChange) {
    zone.reset();  // first, so that it restores the zone it found before the next one is set
    zone = std::make_unique<TimeZoneScope>("America/New_York");
    make();
    env->clock().setNowMs(QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toMSecsSinceEpoch());
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    env->seedSale(alpha.vendoId(), 100, local(2026, 3, 3, 23, 30));  // before the week
    env->seedSale(alpha.vendoId(), 7, local(2026, 3, 4, 0, 30));
    env->seedSale(alpha.vendoId(), 3, local(2026, 3, 8, 12));
    startAndSettle();

    EXPECT_EQ(controller->rangeStartTime(), local(2026, 3, 4));
    EXPECT_EQ(controller->rangeStartTime().toMSecsSinceEpoch(),
              local(2026, 3, 10).toMSecsSinceEpoch() - (6 * 24 - 1) * 3600 * 1000LL);
    EXPECT_EQ(controller->rangeTotalText(), "₱10.00");
    const auto daily = controller->dailySales();
    ASSERT_EQ(daily.size(), 7);
    EXPECT_EQ(daily.firstKey(), QDate(2026, 3, 4));
    EXPECT_EQ(daily.value(QDate(2026, 3, 4)), 7);
    EXPECT_EQ(daily.value(QDate(2026, 3, 8)), 3);
    // The week's own read (behind the trend) holds no sale of 3 March either.
    EXPECT_EQ(controller->summary().dailyTotals().size(), 7);
    EXPECT_EQ(controller->projectedSalesText(), "₱43");
}

TEST_F(DashboardControllerTest, PicksStoreTheirWindowAndReload) {
    make();
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    env->seedSale(alpha.vendoId(), 4, local(2025, 1, 15, 10));
    env->seedSale(alpha.vendoId(), 6, local(2024, 12, 31, 10));
    startAndSettle();
    EXPECT_EQ(controller->monthTotalText(), "₱0.00");

    controller->pickSalesMonth(2025, 1);
    settle();
    EXPECT_EQ(controller->selectedMonth(), QDate(2025, 1, 1));
    EXPECT_EQ(controller->monthLabel(), "Jan 2025");
    EXPECT_EQ(controller->monthTotalText(), "₱4.00");

    controller->pickSalesDate(QStringLiteral("2025-01-15"));
    settle();
    // The card stays "Today"; its subtitle names the day.
    EXPECT_EQ(controller->dayLabel(), "Jan 15, 2025");
    EXPECT_EQ(controller->todayTotalText(), "₱4.00");

    controller->pickRange(QStringLiteral("2024-12-29"), QStringLiteral("2025-01-15"));
    settle();
    EXPECT_EQ(controller->rangeLabel(), "Dec 29, 2024 - Jan 15, 2025");
    EXPECT_EQ(controller->rangeEndTime(), local(2025, 1, 15, 23, 59, 59, 999));
    EXPECT_EQ(controller->rangeTotalText(), "₱10.00");
    EXPECT_EQ(controller->transactionsText(), "2");

    // A reload keeps the picks; an invalid pick changes nothing.
    controller->pickSalesDate(QStringLiteral("not a day"));
    controller->load();
    settle();
    EXPECT_EQ(controller->selectedDate(), QDate(2025, 1, 15));
    EXPECT_EQ(controller->rangeStart(), QDate(2024, 12, 29));
    EXPECT_EQ(controller->selectedMonth(), QDate(2025, 1, 1));
    EXPECT_EQ(controller->rangeTotalText(), "₱10.00");
}

TEST_F(DashboardControllerTest, AFailedLoadShowsTheBannerAndKeepsTheFigures) {
    make();
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    env->seedSale(alpha.vendoId(), 12.5, local(2025, 3, 5, 10));
    startAndSettle();
    ASSERT_EQ(controller->rangeTotalText(), "₱12.50");

    env->store().failWhen = [](const QString&, bool) { return true; };
    controller->load();
    settle();
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->bannerText(), "Dashboard totals are temporarily unavailable.");
    EXPECT_EQ(controller->rangeTotalText(), "₱12.50");
    EXPECT_EQ(controller->topVendosModel()->count(), 1);

    env->store().failWhen = nullptr;
    controller->load();
    settle();
    EXPECT_EQ(controller->bannerText(), "");
}

// Only the vendo list failing (the store busy for a moment): the banner, and the vendo counts and
// top vendos of the last load, never "0 vendos" beside the totals.
TEST_F(DashboardControllerTest, AFailedVendoReadShowsTheBannerAndKeepsTheVendoCounts) {
    make();
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    env->seedVendo("Beta", "BBBBB");
    env->seedSale(alpha.vendoId(), 12.5, local(2025, 3, 5, 10));
    startAndSettle();
    ASSERT_EQ(controller->totalVendosText(), "2");
    ASSERT_EQ(controller->topVendosText(), "1");

    env->store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    controller->load();
    settle();
    EXPECT_EQ(controller->bannerText(), "Dashboard totals are temporarily unavailable.");
    EXPECT_EQ(controller->totalVendosText(), "2");
    EXPECT_EQ(controller->topVendosText(), "1");
    EXPECT_EQ(controller->rangeTotalText(), "₱12.50");

    // The next load reads the list again.
    env->store().failWhen = nullptr;
    controller->load();
    settle();
    EXPECT_EQ(controller->bannerText(), "");
    EXPECT_EQ(controller->totalVendosText(), "2");
}

// A sale the backend wrote without an amount counts as a sale of 0; a cloud without the index a
// sum needs refuses it, and the figures are read sale by sale instead.
TEST_F(DashboardControllerTest, EverySaleCountsAndARefusedSumStillShowsTheFigures) {
    make();
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    env->seedSale(alpha.vendoId(), 12.5, local(2025, 3, 5, 10));
    const ValueMap noAmount{{"vendoId", alpha.vendoId()}, {"vendoName", "Alpha"}, {"voucherCode", "CODE"},
                            {"createdAt", local(2025, 3, 6, 9).toMSecsSinceEpoch()}};
    testing_support::run(env->embedded().set(QStringLiteral("users/%1/vendo_transactions/no-amount").arg(env->uid()), noAmount));
    startAndSettle();
    EXPECT_EQ(controller->transactionsText(), "2");
    EXPECT_EQ(controller->rangeTotalText(), "₱12.50");

    env->store().sumRefusal = QStringLiteral("The query requires an index. You can create it here: https://console.firebase.google.com/v1/r/project/p/firestore/indexes?create_composite=Cg");
    controller->load();
    settle();
    EXPECT_EQ(controller->bannerText(), "");
    EXPECT_EQ(controller->transactionsText(), "2");
    EXPECT_EQ(controller->todayTotalText(), "₱0.00");
    EXPECT_EQ(controller->rangeTotalText(), "₱12.50");
    EXPECT_EQ(controller->monthTotalText(), "₱12.50");
    EXPECT_EQ(controller->dailySales().value(QDate(2025, 3, 5)), 12.5);
    EXPECT_EQ(controller->topVendosText(), "1");
}

TEST_F(DashboardControllerTest, AnOlderLoadThatEndsLastIsDropped) {
    make();
    const auto alpha = env->seedVendo("Alpha", "AAAAA");
    env->seedSale(alpha.vendoId(), 5, local(2025, 3, 6, 9));
    env->seedSale(alpha.vendoId(), 50, local(2025, 1, 10, 9));
    startAndSettle();

    // The first load is held at the store; while it waits a pick starts and ends a newer one.
    env->store().gate.close();
    controller->load();
    settle();
    ASSERT_GT(env->store().gate.waiting(), 0);
    bool picked = false;
    env->store().failWhen = [&](const QString&, bool) {
        if (!picked) {
            picked = true;
            controller->pickRange(QDate(2025, 1, 1), QDate(2025, 1, 31));
        }
        return false;
    };
    env->store().gate.open();
    settle();
    EXPECT_TRUE(picked);
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->rangeTotalText(), "₱50.00");
    EXPECT_EQ(controller->transactionsText(), "1");
}

TEST_F(DashboardControllerTest, AnOlderLoadEndingFirstLeavesTheNewerLoading) {
    make();
    env->seedVendo("Alpha", "AAAAA");
    startAndSettle();
    env->store().gate.close();
    controller->load();
    controller->load();
    settle();
    ASSERT_EQ(env->store().gate.waiting(), 2);
    // The older load resumes first and fails; when the newer one reads, it is still loading and
    // shows no banner.
    int calls = 0;
    std::optional<bool> loadingAtNewer;
    QString bannerAtNewer;
    env->store().failWhen = [&](const QString&, bool) {
        if (calls++ == 0) return true;
        if (!loadingAtNewer) {
            loadingAtNewer = controller->isLoading();
            bannerAtNewer = controller->bannerText();
        }
        return false;
    };
    env->store().gate.open();
    settle();
    ASSERT_TRUE(loadingAtNewer);
    EXPECT_TRUE(*loadingAtNewer);
    EXPECT_EQ(bannerAtNewer, "");
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->bannerText(), "");
}

TEST_F(DashboardControllerTest, TheVendoCountFollowsTheStateObjectWithoutAReload) {
    make();
    env->seedVendo("Alpha", "AAAAA");
    startAndSettle();
    EXPECT_EQ(controller->totalVendosText(), "1");
    QSignalSpy figures(controller.get(), &DashboardController::figuresChanged);
    QSignalSpy loading(controller.get(), &DashboardController::loadingChanged);
    env->seedVendo("Beta", "BBBBB");
    env->reload();
    settle();
    EXPECT_EQ(controller->totalVendosText(), "2");
    EXPECT_EQ(figures.count(), 0);
    EXPECT_EQ(loading.count(), 0);
}

// The vendos read it waited on ends after the controller went: the load stops there and reads
// no sales for a page that is gone.
TEST_F(DashboardControllerTest, ALoadEndingAfterTheControllerWentTouchesNothing) {
    make();
    env->seedVendo("Alpha", "AAAAA");
    env->store().gate.close();
    controller->start();
    settle();
    ASSERT_GT(env->store().gate.waiting(), 0);
    controller.reset();
    QStringList readAfter;
    env->store().failWhen = [&](const QString& path, bool) {
        if (!path.endsWith("/vendos")) readAfter << path;
        return false;
    };
    env->store().gate.open();
    settle();
    env->store().failWhen = nullptr;
    EXPECT_TRUE(readAfter.isEmpty()) << readAfter.join(", ").toStdString();
}


// The placeholder is up, and said so, before the store is asked: it paints while the read runs.
TEST_F(DashboardControllerTest, ARefreshShowsThePlaceholderBeforeItReads) {
    make();
    env->seedVendo("Alpha", "AAAAA");
    startAndSettle();
    ASSERT_FALSE(controller->isLoading());
    QSignalSpy loading(controller.get(), &DashboardController::loadingChanged);
    std::optional<bool> atRead;
    qsizetype signalledAtRead = 0;
    env->store().failWhen = [&](const QString&, bool) {
        if (!atRead) {
            atRead = controller->isLoading();
            signalledAtRead = loading.count();
        }
        return false;
    };
    controller->load();
    settle();
    env->store().failWhen = nullptr;
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(*atRead);
    EXPECT_EQ(signalledAtRead, 1);
    EXPECT_FALSE(controller->isLoading());
}

}  // namespace
}  // namespace pennawick
