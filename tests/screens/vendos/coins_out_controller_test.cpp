// The coin-out records page's controller: pages of 20, Execute, failed reads, overlapping loads.
#include "providers/app_provider.h"
#include "screens/vendos/coins_out_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace pennawick {
namespace {

using testing_support::AppFixture;
using testing_support::TimeZoneScope;
using testing_support::waitUntil;

// The zone is pinned, so the UTC instant 07:07 reads as 03:07 PM local, eight hours later. An
// invalid QDateTime reads as "Beginning". countText drops the "s" only for 1. Amounts get "P" and
// two decimals.
TEST(CoinsOutTexts, DatesAndCounts) {
    TimeZoneScope tz("Asia/Manila");
    EXPECT_EQ(CoinsOutController::dateText(QDateTime::fromString("2026-01-05T07:07:00Z", Qt::ISODate)),
              "Jan 5, 2026 - 03:07 PM");
    EXPECT_EQ(CoinsOutController::nullableDateText(QDateTime()), "Beginning");
    EXPECT_EQ(CoinsOutController::countText(1), "1 transaction");
    EXPECT_EQ(CoinsOutController::countText(2), "2 transactions");
    EXPECT_EQ(CoinsOutController::amountText(1234.5), "P1234.50");
}

// Each test gets a fresh fixture: one seeded vendo, a controller bound to it in SetUp, a spy on
// noticeShown, and a model tester that stops the test at any inconsistent signal from the records
// list.
class CoinsOut : public ::testing::Test {
protected:
    AppFixture env;
    VendoModel vendo = env.seedVendo("Lobby", "LOBBY");
    CoinsOutController c;
    QSignalSpy notices{&c, &PageController::noticeShown};
    QAbstractItemModelTester tester{c.records(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    // Thirty days back, so every seeded record lies in the past.
    const QDateTime base = QDateTime::currentDateTime().addDays(-30);

    void SetUp() override { c.setVendo(vendo); }
    // Record i has amount i and count i. It ends i minutes after base and starts one minute before
    // that, so a higher i is newer. With 21 records the newest has amount 20.
    void seedRecords(int n) {
        for (int i = 0; i < n; ++i) env.seedCoinsOut(vendo.vendoId(), i, i, base.addSecs(60LL * i), base.addSecs(60LL * i - 60));
    }
    // Both the first-page flag and the next-page flag must clear, so one helper serves after
    // reload and after loadMore.
    void waitLoaded() { ASSERT_TRUE(waitUntil([&] { return !c.loading() && !c.loadingMore(); })); }
    // The notice text is the spy's first argument, and an empty QString stands for no notice yet.
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.constLast().at(0).toString(); }
    VendoCoinsOutModel at(int row) const { return c.records()->get(row).value<VendoCoinsOutModel>(); }
};

// 21 records come as a full page of 20 and then a page of one. hasMore stays true after a full
// page.
TEST_F(CoinsOut, TwentyOneRecordsComeAs20ThenOne) {
    seedRecords(21);
    c.reload();
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 20);
    EXPECT_TRUE(c.hasMore());
    EXPECT_DOUBLE_EQ(at(0).amount(), 20);  // newest first
    // At offset 0 of 1000 the view is far from its end, so no next page starts. At 650 of 1000 it
    // is near enough that one does.
    c.scrolled(0, 1000);
    EXPECT_FALSE(c.loadingMore());
    c.scrolled(650, 1000);
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 21);
    EXPECT_FALSE(c.hasMore());
}

// A full page cannot show that nothing follows it, so hasMore falls only when the next read comes
// back empty and the count stays 20.
TEST_F(CoinsOut, ExactlyTwentyRecordsEndWithAnEmptyPage) {
    seedRecords(20);
    c.reload();
    waitLoaded();
    EXPECT_TRUE(c.hasMore());
    c.loadMore();
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 20);
    EXPECT_FALSE(c.hasMore());
}

TEST_F(CoinsOut, AFailedNextPageKeepsTheRowsShowsTheErrorAndAScrollLoadsIt) {
    seedRecords(21);
    c.reload();
    waitLoaded();
    // Only reads whose path ends in the coin-out collection fail, so the rest of the store keeps
    // answering.
    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_coins_outs"); };
    c.loadMore();
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 20);
    EXPECT_TRUE(c.hasMore());
    EXPECT_TRUE(lastNotice().startsWith("Failed to load coins out records: ")) << lastNotice().toStdString();
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Error));

    env.store().failWhen = nullptr;
    // With the store answering again, a scroll to the end retries the failed page without a
    // reload.
    c.scrolled(1000, 1000);
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 21);
}

// A failed refresh keeps the records read and says so until a load succeeds; a list never read
// is not "no records".
TEST_F(CoinsOut, AFailedRefreshIsMarkedUntilALoadSucceeds) {
    // The first read fails, so listRead stays false and the banner says the records could not be
    // read rather than showing an empty list.
    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_coins_outs"); };
    c.reload();
    waitLoaded();
    EXPECT_FALSE(c.listRead());
    EXPECT_EQ(c.bannerText(), "Coins out records could not be read.");

    seedRecords(2);
    env.store().failWhen = nullptr;
    c.reload();
    waitLoaded();
    ASSERT_EQ(c.records()->count(), 2);
    EXPECT_TRUE(c.listRead());
    EXPECT_EQ(c.bannerText(), "");

    // A coin-out recorded elsewhere: the next load reads the store, and fails.
    ASSERT_TRUE(testing_support::run(env.provider().executeVendoCoinsOut(vendo)));
    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_coins_outs"); };
    c.reload();
    waitLoaded();
    // The two rows read earlier stay under the refresh-failed banner. The next successful reload
    // brings in the third record.
    EXPECT_EQ(c.records()->count(), 2);
    EXPECT_EQ(c.bannerText(),
              "Coins out records could not be refreshed. The records shown are from the last successful refresh.");

    env.store().failWhen = nullptr;
    c.reload();
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 3);
    EXPECT_EQ(c.bannerText(), "");
}

// The next-page read is held at the gate while reload rebuilds the first page. When the gate
// opens, the held answer must be dropped: the list stays at 20, hasMore stays true and loadingMore
// clears.
TEST_F(CoinsOut, AnOlderPageNeverLandsOnANewerList) {
    seedRecords(21);
    c.reload();
    waitLoaded();
    env.store().gate.close();
    c.loadMore();  // held at the store
    ASSERT_GT(env.store().gate.waiting(), 0);
    // Within the read cache's lifetime the first page answers without the store.
    c.reload();
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    env.store().gate.open();
    env.settle();
    EXPECT_EQ(c.records()->count(), 20);
    EXPECT_TRUE(c.hasMore());
    EXPECT_FALSE(c.loadingMore());
}

// One sale of 12.5 from five seconds ago. execute records a coin-out of 12.5 over one transaction
// and puts it at row 0 without a reload. Since earlier records exist, fromAt is set.
TEST_F(CoinsOut, ExecuteAddsTheRecordOnTop) {
    seedRecords(2);
    env.seedSale(vendo.vendoId(), 12.5, QDateTime::currentDateTime().addSecs(-5));
    c.reload();
    waitLoaded();
    QSignalSpy executed(&c, &CoinsOutController::executed);
    c.execute();
    ASSERT_TRUE(waitUntil([&] { return executed.count() == 1; }));
    EXPECT_FALSE(c.executing());
    EXPECT_EQ(lastNotice(), "Coins out recorded: P12.50");
    ASSERT_EQ(c.records()->count(), 3);
    EXPECT_DOUBLE_EQ(at(0).amount(), 12.5);
    EXPECT_EQ(at(0).transactionCount(), 1);
    EXPECT_TRUE(at(0).fromAt().has_value());

    // Every store call now fails: execute reports the failure, clears executing and leaves the
    // three rows alone.
    env.store().failWhen = [](const QString&, bool) { return true; };
    c.execute();
    ASSERT_TRUE(waitUntil([&] { return lastNotice().startsWith("Failed to record coins out: "); }));
    EXPECT_FALSE(c.executing());
    EXPECT_EQ(c.records()->count(), 3);
}

// With no sales and no earlier coin-out, the first record sums to P0.00 and has no start.
TEST_F(CoinsOut, TheFirstCoinOutStartsAtTheBeginning) {
    c.reload();
    waitLoaded();
    EXPECT_EQ(c.records()->count(), 0);
    QSignalSpy executed(&c, &CoinsOutController::executed);
    c.execute();
    ASSERT_TRUE(waitUntil([&] { return executed.count() == 1; }));
    EXPECT_EQ(lastNotice(), "Coins out recorded: P0.00");
    EXPECT_FALSE(at(0).fromAt().has_value());
    EXPECT_EQ(CoinsOutController::nullableDateText(at(0).fromAtOrInvalid()), "Beginning");
    EXPECT_EQ(c.confirmText(), "Record a coins out for \"Lobby\" using sales since the last coins out.");
}


// The placeholder (first page) and the spinner (next page) are up, and said so, before the store is
// asked.
TEST_F(CoinsOut, EachLoadShowsItsFlagBeforeItReads) {
    // 25 records, so the first page of 20 leaves a second page of 5.
    seedRecords(25);
    QSignalSpy state(&c, &CoinsOutController::stateChanged);
    struct Seen {
        bool loading = false;
        bool loadingMore = false;
        qsizetype notified = 0;
    };
    std::optional<Seen> atRead;
    // failWhen is consulted on every store read but never fails here. On the first call it records
    // the flags and how many stateChanged signals had already gone out.
    env.store().failWhen = [&](const QString&, bool) {
        if (!atRead) atRead = Seen{c.loading(), c.loadingMore(), state.count()};
        return false;
    };
    c.reload();
    waitLoaded();
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(atRead->loading);
    EXPECT_GE(atRead->notified, 1);

    atRead.reset();
    state.clear();
    c.loadMore();
    waitLoaded();
    // The hook is cleared only after the wait, because it captures atRead and state.
    env.store().failWhen = nullptr;
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(atRead->loadingMore);
    EXPECT_GE(atRead->notified, 1);
    EXPECT_EQ(c.records()->count(), 25);
}

}  // namespace
}  // namespace pennawick
