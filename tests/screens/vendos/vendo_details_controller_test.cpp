// The vendo details page's controller: paging, figures, search timing, overlapping loads, failed
// reads, the key, edit, delete and reset, on a signed-in program with seeded sales.
#include "core/clock.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "screens/vendos/vendo_details_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pennawick {
namespace {

using testing_support::AppFixture;
using testing_support::waitUntil;

// resetNotice is singular only for 1. rangeTextFor prints both ends even when they are the same
// day. An empty voucher code gets a placeholder. For a day in 2026, pickableBounds runs from 1
// January 2024 to 1 January 2027.
TEST(VendoDetailsTexts, ResetNoticeRangeAndPicker) {
    EXPECT_EQ(VendoDetailsController::resetNotice(0), "Sales reset. 0 transactions cleared.");
    EXPECT_EQ(VendoDetailsController::resetNotice(1), "Sales reset. 1 transaction cleared.");
    EXPECT_EQ(VendoDetailsController::resetNotice(3), "Sales reset. 3 transactions cleared.");
    EXPECT_EQ(VendoDetailsController::rangeTextFor(QDate(2026, 12, 14), QDate(2026, 12, 14)),
              "Range: Dec 14, 2026 - Dec 14, 2026");
    EXPECT_EQ(VendoDetailsController::voucherText(""), "(No voucher code)");
    EXPECT_EQ(VendoDetailsController::voucherText("AB12"), "AB12");
    const auto [first, last] = VendoDetailsController::pickableBounds(QDate(2026, 6, 1));
    EXPECT_EQ(first, QDate(2024, 1, 1));
    EXPECT_EQ(last, QDate(2027, 1, 1));
}

// The page's "now" is noon of today on a clock of the test's own, so the sales seeded an hour back
// from it are today's at any hour the test runs.
QDateTime todayAtNoon() { return QDateTime(QDate::currentDate(), QTime(12, 0)); }

// Members initialize in declaration order, so env, now, clock and vendo all exist before make()
// runs for c. The spy and the tester come after c because they need it.
class VendoDetails : public ::testing::Test {
protected:
    AppFixture env;
    const QDateTime now = todayAtNoon();
    ManualClock clock{now.toMSecsSinceEpoch()};
    VendoModel vendo = env.seedVendo("Lobby", "LOBBY", "10");
    std::unique_ptr<VendoDetailsController> c = make();
    QSignalSpy notices{c.get(), &PageController::noticeShown};
    QAbstractItemModelTester tester{c->transactions(), QAbstractItemModelTester::FailureReportingMode::Fatal};

    // The clock is set before the vendo, so the first figures already use the fixed noon.
    std::unique_ptr<VendoDetailsController> make() {
        env.reload();
        auto controller = std::make_unique<VendoDetailsController>();
        controller->setClock(&clock);
        controller->setVendo(vendo);
        return controller;
    }
    // Sales of today, one minute apart going back from now (codes C0, C1, ...).
    void seedToday(int n, const QString& prefix = QStringLiteral("C")) {
        // Each sale is 1.5, so n sales sum to 1.5n: 60 give P90.00 and 3 give P4.50.
        for (int i = 0; i < n; ++i) env.seedSale(vendo.vendoId(), 1.5, now.addSecs(-60LL * i), prefix + QString::number(i));
    }
    void waitLoaded() { ASSERT_TRUE(waitUntil([&] { return !c->loading() && !c->loadingMore(); })); }
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.constLast().at(0).toString(); }
    QString codeAt(int row) const { return c->transactions()->get(row).value<VendoTransactionModel>().voucherCode(); }
};

// 60 sales load as 25, 50, then 60, and hasMore is false only after the third page. The total, the
// count and the daily totals cover the whole range, not just the rows loaded.
TEST_F(VendoDetails, SixtySalesPageInAs25And25And10WithTheRangesFigures) {
    seedToday(60);
    // Today's range starts out.
    EXPECT_EQ(c->rangeStart(), now.date());
    c->reload();
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 25);
    EXPECT_TRUE(c->hasMore());
    EXPECT_EQ(c->totalText(), "P90.00");
    EXPECT_EQ(c->countText(), "60 tx");
    // Daily totals are keyed by the day in yyyy-MM-dd form.
    EXPECT_EQ(c->dailyTotals().value(now.date().toString("yyyy-MM-dd")).toDouble(), 90.0);
    EXPECT_EQ(codeAt(0), "C0");  // newest first

    c->scrolled(0, 1000);  // far from the end
    EXPECT_FALSE(c->loadingMore());
    c->scrolled(700, 1000);
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 50);
    c->loadMore();
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 60);
    EXPECT_FALSE(c->hasMore());
    EXPECT_EQ(codeAt(59), "C59");

    // toggleSort reloads in ascending order, so the oldest sale, C59, comes first.
    c->toggleSort();
    waitLoaded();
    EXPECT_EQ(codeAt(0), "C59");  // oldest first
}

// The range is two days, 40 days back, with no sales in it. Figures read as zeros, yet dailyTotals
// still holds one entry per day, two here.
TEST_F(VendoDetails, AnEmptyRangeShowsZerosAndADayAtZero) {
    seedToday(3);
    const QDate past = now.date().addDays(-40);
    c->selectRange(past, past.addDays(1));
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 0);
    EXPECT_EQ(c->totalText(), "P0.00");
    EXPECT_EQ(c->countText(), "0 tx");
    EXPECT_EQ(c->dailyTotals().size(), 2);
    // The end of a range is the last millisecond of its end day.
    EXPECT_EQ(c->rangeEndTime(), QDateTime(past.addDays(1), QTime(23, 59, 59, 999)));
    // The picker's bounds: 1 January of the year before last to 1 January of next year; a pick
    // outside them, or no date, changes nothing.
    const int year = now.date().year();
    EXPECT_EQ(c->firstSelectableDay(), QDate(year - 2, 1, 1).toString(Qt::ISODate));
    EXPECT_EQ(c->lastSelectableDay(), QDate(year + 1, 1, 1).toString(Qt::ISODate));
    // A start the day before the first selectable day is ignored.
    c->pickRange(QDate(year - 3, 12, 31).toString(Qt::ISODate), now.date().toString(Qt::ISODate));
    // An end one day after the last selectable day is ignored.
    c->pickRange(now.date().toString(Qt::ISODate), QDate(year + 1, 1, 2).toString(Qt::ISODate));
    // 30 February is not a valid date, so the pick is ignored and rangeStart is still the earlier
    // choice.
    c->pickRange(QStringLiteral("2026-02-30"), now.date().toString(Qt::ISODate));
    EXPECT_EQ(c->rangeStart(), past);
    // Either order is the same range.
    c->pickRange(now.date().toString(Qt::ISODate), now.date().addDays(-1).toString(Qt::ISODate));
    // The reversed pick is swapped, so the range starts at midnight of the earlier day.
    EXPECT_EQ(c->rangeStartTime(), QDateTime(now.date().addDays(-1), QTime(0, 0)));
    EXPECT_EQ(c->rangeEndTime(), QDateTime(now.date(), QTime(23, 59, 59, 999)));
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 3);
}

// 30 sales: a first page of 25, then a next page that fails once and is retried by a scroll.
TEST_F(VendoDetails, AFailedNextPageKeepsTheRowsAndAScrollAsksAgain) {
    seedToday(30);
    c->reload();
    waitLoaded();
    ASSERT_EQ(c->transactions()->count(), 25);

    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_transactions"); };
    c->loadMore();
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 25);
    EXPECT_TRUE(c->hasMore());
    // Unlike the coin-out page, a failed page here gives a fixed text rather than the store's
    // error.
    EXPECT_EQ(lastNotice(), "Transactions are temporarily unavailable.");

    env.store().failWhen = nullptr;
    c->scrolled(900, 1000);
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 30);
    EXPECT_FALSE(c->hasMore());
}

// When the first page fails, no figures are known. Dashes stand in for zeros, there are no daily
// totals, hasMore is false, and the message appears both as a banner and as an Info notice.
TEST_F(VendoDetails, AFailedFirstPageShowsNoFiguresAndTellsSo) {
    seedToday(3);
    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_transactions"); };
    c->reload();
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 0);
    EXPECT_FALSE(c->figuresRead());
    EXPECT_EQ(c->totalText(), QString::fromUtf8("P\u2014"));
    EXPECT_EQ(c->countText(), QString::fromUtf8("\u2014 tx"));
    EXPECT_TRUE(c->dailyTotals().isEmpty());
    EXPECT_FALSE(c->hasMore());
    EXPECT_EQ(c->bannerText(), "Transactions are temporarily unavailable.");
    EXPECT_EQ(lastNotice(), "Transactions are temporarily unavailable.");
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Info));
}

// A refresh of the same filter that fails keeps what was read, marked as not current until a
// load succeeds; one for another filter does not pass the old figures off as its own.
TEST_F(VendoDetails, AFailedRefreshKeepsTheFiguresReadForTheSameFilter) {
    // Three sales give P4.50 before any failure, with no banner.
    seedToday(3);
    c->reload();
    waitLoaded();
    ASSERT_EQ(c->totalText(), "P4.50");
    EXPECT_EQ(c->bannerText(), "");

    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_transactions"); };
    c->reload(true);
    waitLoaded();
    EXPECT_EQ(c->transactions()->count(), 3);
    EXPECT_EQ(c->totalText(), "P4.50");
    EXPECT_EQ(c->countText(), "3 tx");
    EXPECT_EQ(c->dailyTotals().value(now.date().toString("yyyy-MM-dd")).toDouble(), 4.5);
    EXPECT_EQ(c->bannerText(),
              "Transactions could not be refreshed. The figures shown are from the last successful refresh.");
    EXPECT_EQ(lastNotice(), "Transactions are temporarily unavailable.");

    const QDate past = now.date().addDays(-40);
    // Another range fails with nothing read for it, so it shows dashes rather than the old P4.50.
    c->selectRange(past, past);
    waitLoaded();
    EXPECT_FALSE(c->figuresRead());
    EXPECT_EQ(c->transactions()->count(), 0);
    EXPECT_EQ(c->totalText(), QString::fromUtf8("P\u2014"));
    EXPECT_EQ(c->bannerText(), "Transactions are temporarily unavailable.");

    env.store().failWhen = nullptr;
    // Back on today's range with the store working, the figures return and the banner clears.
    c->selectRange(now.date(), now.date());
    waitLoaded();
    EXPECT_EQ(c->totalText(), "P4.50");
    EXPECT_EQ(c->bannerText(), "");
}

// The gate holds the unfiltered first page while searchChanged schedules a filtered load. Every
// top-row code ever shown is recorded, so an OLD row appearing even briefly fails the test. The
// figures count all seven sales, since they ignore the search.
TEST_F(VendoDetails, ASlowFirstPageOvertakenByASearchLeavesOnlyTheSearchsRows) {
    seedToday(5, "OLD");
    // Older than every OLD sale, so an unfiltered list would never start with them.
    const QDateTime early = now.addSecs(-3600);
    env.seedSale(vendo.vendoId(), 1.5, early, "ZZ0");
    env.seedSale(vendo.vendoId(), 1.5, early, "ZZ1");
    // What the list ever held at its top.
    QStringList shown;
    // countChanged fires at every change in the list's length, so each state the view could show
    // is sampled.
    QObject::connect(c->transactions(), &RecordListModel::countChanged, [&] {
        if (c->transactions()->count() > 0) shown << codeAt(0);
    });
    env.store().gate.close();
    c->reload();
    c->searchChanged("zz");
    // The search's load starts 350 ms later, while the first still waits at the store.
    ASSERT_TRUE(waitUntil([&] { return env.store().gate.waiting() >= 5; }, 2000));
    env.store().gate.open();
    waitLoaded();
    env.settle();
    ASSERT_EQ(c->transactions()->count(), 2);
    EXPECT_TRUE(codeAt(0).startsWith("ZZ"));
    for (const auto& code : shown) EXPECT_TRUE(code.startsWith("ZZ")) << code.toStdString();
    EXPECT_EQ(c->countText(), "7 tx");  // the figures ignore the search
}

// Time is manual. Keystrokes come at 0, 100, 200, 300 and 400 ms, and each restarts the delay.
// After the loop the clock is at 500, which is 100 ms past the last keystroke. 249 more reach 349
// ms with no load, and 1 more reaches 350 and starts exactly one.
TEST(VendoDetailsSearch, FiveQuickKeystrokesStartOneReload350msAfterTheLast) {
    AppFixture env(AppFixture::Options{.manualTime = true});
    const VendoModel vendo = env.seedVendo("Lobby", "LOBBY");
    VendoDetailsController c;
    c.setClock(&env.clock());
    c.setTimers(&env.timers());
    c.setVendo(vendo);
    int starts = 0;
    bool was = c.loading();
    // Only a change of loading from false to true counts, so repeated stateChanged signals within
    // one load count once.
    QObject::connect(&c, &VendoDetailsController::stateChanged, [&] {
        if (c.loading() && !was) ++starts;
        was = c.loading();
    });
    c.reload();
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    starts = 0;
    for (const char* text : {"a", "ab", "abc", "abcd", "abcde"}) {
        c.searchChanged(QString::fromLatin1(text));
        env.timers().advance(100);
    }
    EXPECT_EQ(starts, 0);
    env.timers().advance(249);
    EXPECT_EQ(starts, 0);
    env.timers().advance(1);
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));

    // The cursor alone (same text) also reloads after 350 ms.
    c.searchChanged("abcde");
    env.timers().advance(350);
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
}

// 30 sales, one second apart. The loadMore during the search wait continues the unfiltered list to
// all 30. The search's reload then starts after kSearchDelayMs, and "zz" matches none of the
// codes.
TEST(VendoDetailsSearch, ANextPageDuringTheSearchWaitContinuesTheRowsShown) {
    AppFixture env(AppFixture::Options{.manualTime = true});
    const VendoModel vendo = env.seedVendo("Lobby", "LOBBY");
    const QDateTime noon(env.clock().now().toLocalTime().date(), QTime(12, 0));
    for (int i = 0; i < 30; ++i) env.seedSale(vendo.vendoId(), 1.0, noon.addSecs(-i), QStringLiteral("C%1").arg(i));
    VendoDetailsController c;
    c.setClock(&env.clock());
    c.setTimers(&env.timers());
    c.setVendo(vendo);
    c.reload();
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    ASSERT_EQ(c.transactions()->count(), 25);

    // A search is typed; before its reload starts, the list asks for its next page.
    c.searchChanged("zz");
    c.loadMore();
    ASSERT_TRUE(waitUntil([&] { return !c.loadingMore(); }));
    EXPECT_EQ(c.transactions()->count(), 30);
    EXPECT_FALSE(c.hasMore());

    env.timers().advance(VendoDetailsController::kSearchDelayMs);
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    EXPECT_EQ(c.transactions()->count(), 0);
}

// The page closes while the first page's reads wait at the store, and then they fail: the load
// awaits every read it started before it stops (AddressSanitizer saw the failure written into the
// finished load's frame).
TEST(VendoDetailsLifetime, APageClosedWhileItsReadsRunAwaitsThemBeforeTheLoadEnds) {
    // The sale is seeded at the controller's noon, so the new page at the end finds exactly one
    // row.
    AppFixture env;
    const VendoModel vendo = env.seedVendo("Lobby", "LOBBY");
    const ManualClock clock(todayAtNoon().toMSecsSinceEpoch());
    env.seedSale(vendo.vendoId(), 1.5, clock.now(), "C0");
    env.reload();
    auto c = std::make_unique<VendoDetailsController>();
    c->setClock(&clock);
    c->setVendo(vendo);
    env.store().gate.close();
    c->reload();
    // At least three reads must be held before the controller is destroyed, so they are still in
    // flight when it goes.
    ASSERT_TRUE(waitUntil([&] { return env.store().gate.waiting() >= 3; }));
    c.reset();
    // Every held read now fails after its owner is gone. The settle and the spin give those
    // failures time to be delivered.
    env.store().failWhen = [](const QString&, bool) { return true; };
    env.store().gate.open();
    env.settle();
    testing_support::spin(200);
    env.store().failWhen = nullptr;
    // The program goes on: a new page loads.
    VendoDetailsController again;
    again.setClock(&clock);
    again.setVendo(vendo);
    again.reload();
    ASSERT_TRUE(waitUntil([&] { return !again.loading(); }));
    EXPECT_EQ(again.transactions()->count(), 1);
}

// Resetting the only sale gives the singular notice with the Delete variant, empties the list,
// sets the count to "0 tx" and leaves busy false.
TEST_F(VendoDetails, ResettingOneSaleGivesTheSingularNoticeAndAnEmptyList) {
    seedToday(1);
    c->reload();
    waitLoaded();
    ASSERT_EQ(c->transactions()->count(), 1);
    c->resetSales();
    ASSERT_TRUE(waitUntil([&] { return lastNotice().startsWith("Sales reset."); }));
    EXPECT_EQ(lastNotice(), "Sales reset. 1 transaction cleared.");
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Delete));
    EXPECT_EQ(c->transactions()->count(), 0);
    EXPECT_EQ(c->countText(), "0 tx");
    EXPECT_FALSE(c->busy());
}

// The key source is injected so the new key is known. copyKey puts exactly that key on the
// clipboard once and shows a Copy notice.
TEST_F(VendoDetails, RegeneratesTheKeyAndCopiesTheNewOne) {
    env.provider().setVendoKeySource([] { return QStringLiteral("NEW12"); });
    QSignalSpy regenerated(c.get(), &VendoDetailsController::keyRegenerated);
    c->regenerateKey();
    ASSERT_TRUE(waitUntil([&] { return regenerated.count() == 1; }));
    EXPECT_EQ(lastNotice(), "New key generated: NEW12");
    EXPECT_EQ(c->vendo().vendoKey(), "NEW12");
    c->copyKey();
    EXPECT_EQ(env.clipboard().copied, QStringList{"NEW12"});
    EXPECT_EQ(lastNotice(), "Vendo key copied.");
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Copy));
}

TEST_F(VendoDetails, ARegeneratedKeyIsKeptWhenTheListReadFails) {
    env.provider().setVendoKeySource([] { return QStringLiteral("NEW12"); });
    // From here the vendo list read fails (it gives an empty list).
    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    QSignalSpy regenerated(c.get(), &VendoDetailsController::keyRegenerated);
    c->regenerateKey();
    ASSERT_TRUE(waitUntil([&] { return regenerated.count() == 1; }));
    EXPECT_EQ(lastNotice(), "New key generated: NEW12");
    EXPECT_EQ(c->vendo().vendoKey(), "NEW12");
    c->copyKey();
    EXPECT_EQ(env.clipboard().copied, QStringList{"NEW12"});

    // A later edit keeps the new key, and the replaced one stays free.
    QSignalSpy saved(c.get(), &VendoDetailsController::editSaved);
    c->openEdit();
    // The saved record keeps NEW12 and the new name. The key index holds NEW12, and LOBBY is no
    // longer indexed.
    c->saveEdit("Lobby East", "10");
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    env.settle();
    env.store().failWhen = nullptr;
    EXPECT_EQ(c->vendo().vendoKey(), "NEW12");
    const auto stored = testing_support::run(
        env.embedded().get(QStringLiteral("users/%1/vendos/%2").arg(env.uid(), vendo.vendoId())));
    EXPECT_EQ(stored.data.value("vendoKey").toString(), "NEW12");
    EXPECT_EQ(stored.data.value("name").toString(), "Lobby East");
    EXPECT_TRUE(testing_support::run(env.embedded().get("vendo_key_index/NEW12")).exists);
    EXPECT_FALSE(testing_support::run(env.embedded().get("vendo_key_index/LOBBY")).exists);
}

// A second vendo named "Canteen" is seeded, and env.reload runs before the edit so its name clash
// can be detected.
TEST_F(VendoDetails, EditValidatesAndTakesTheFreshRecord) {
    env.seedVendo("Canteen", "CANTE");
    env.reload();
    QSignalSpy saved(c.get(), &VendoDetailsController::editSaved);
    c->openEdit();
    // A blank name is rejected before any wait, so this check happens without the store.
    c->saveEdit("  ", "");
    EXPECT_EQ(c->editError(), "Vendo name is required");
    // "canteen" clashes with "Canteen" even though the case differs. The error arrives only after
    // the save finishes.
    c->saveEdit("canteen", "");
    ASSERT_TRUE(waitUntil([&] { return !c->editSaving(); }));
    EXPECT_EQ(c->editError(), "Vendo name already exists.");
    // A valid save takes the stored record: name and vlan change, and the key stays LOBBY.
    c->saveEdit("Lobby East", "12");
    ASSERT_TRUE(waitUntil([&] { return lastNotice() == "Vendo updated."; }));
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(c->vendo().name(), "Lobby East");
    EXPECT_EQ(c->vendo().vlan(), "12");
    EXPECT_EQ(c->vendo().vendoKey(), "LOBBY");
}

// Deleting emits vendoDeleted and no notice, and afterwards the provider lists no vendos.
TEST_F(VendoDetails, DeletingClosesThePageWithoutANoticeOfItsOwn) {
    QSignalSpy deleted(c.get(), &VendoDetailsController::vendoDeleted);
    c->deleteVendo();
    ASSERT_TRUE(waitUntil([&] { return deleted.count() == 1; }));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(env.provider().vendos().isEmpty());
}


// The placeholder (first page) and the spinner (next page) are up, and said so, before the store is
// asked.
TEST_F(VendoDetails, EachLoadShowsItsFlagBeforeItReads) {
    // 30 sales, so a first page of 25 leaves a next page for loadMore. The refresh follows,
    // checking the first-page flag.
    seedToday(30);
    c->reload();
    waitLoaded();
    ASSERT_TRUE(c->hasMore());
    QSignalSpy state(c.get(), &VendoDetailsController::stateChanged);
    struct Seen {
        bool loading = false;
        bool loadingMore = false;
        qsizetype notified = 0;
    };
    std::optional<Seen> atRead;
    // The hook never fails a read. Its first call records both flags and the stateChanged count at
    // that moment.
    env.store().failWhen = [&](const QString&, bool) {
        if (!atRead) atRead = Seen{c->loading(), c->loadingMore(), state.count()};
        return false;
    };
    c->loadMore();
    waitLoaded();
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(atRead->loadingMore);
    EXPECT_GE(atRead->notified, 1);

    atRead.reset();
    state.clear();
    c->reload(true);
    waitLoaded();
    env.store().failWhen = nullptr;
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(atRead->loading);
    EXPECT_GE(atRead->notified, 1);
}

}  // namespace
}  // namespace pennawick
