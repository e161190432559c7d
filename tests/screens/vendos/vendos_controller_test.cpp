// The vendos page's rules (search, sort, paging, layout, the day and month bounds) and its
// controller on a signed-in program with seeded vendos and sales.
#include "providers/app_provider.h"
#include "screens/vendos/vendo_texts.h"
#include "screens/vendos/vendos_controller.h"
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

// Builds a vendo whose two timestamps are both the epoch, so that cases differ only in id, name,
// key and VLAN; the VLAN defaults to an empty QString.
VendoModel vendo(const QString& id, const QString& name, const QString& key, const QString& vlan = QString()) {
    return VendoModel(id, name, key, vlan, QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0));
}

// Keeps the list's order, so a sorted list can be compared in one step against a QStringList of
// expected names.
QStringList names(const QList<VendoModel>& list) {
    QStringList out;
    for (const auto& v : list) out << v.name();
    return out;
}

// --- Rules ---

struct SearchCase {
    // Held as UTF-8 and converted when the case runs; the cases pass it already lower-cased, as
    // the controller's callers do.
    const char* query;
    VendoModel vendo;
    // The result matchesSearch is expected to give for this query and vendo.
    bool matches;
};

class VendoSearch : public ::testing::TestWithParam<SearchCase> {};

// Each case is checked on its own, and the query is streamed into the failure message so a failing
// case names itself.
TEST_P(VendoSearch, MatchesNameKeyOrVlan) {
    const auto& c = GetParam();
    EXPECT_EQ(VendosController::matchesSearch(c.vendo, QString::fromUtf8(c.query)), c.matches) << c.query;
}

// "10" matches through the VLAN "110", through the name "Stall 10" and through the key "X10YZ". It
// fails only when none of the three contain it. "ab" finds the upper-case key "XYZAB", "can" finds
// "CANTEEN", and an empty query matches any vendo.
INSTANTIATE_TEST_SUITE_P(
    Cases, VendoSearch,
    ::testing::Values(SearchCase{"10", vendo("a", "Lobby", "QWERT", "110"), true},
                      SearchCase{"10", vendo("b", "Stall 10", "QWERT", "5"), true},
                      SearchCase{"10", vendo("c", "Canteen", "X10YZ", ""), true},
                      SearchCase{"10", vendo("d", "Canteen", "XYZAB", "1"), false},
                      // Queries come lower-cased; keys are stored in upper case.
                      SearchCase{"ab", vendo("e", "Canteen", "XYZAB"), true},
                      SearchCase{"can", vendo("f", "CANTEEN", "XYZAB"), true},
                      SearchCase{"", vendo("g", "Anything", "KEY12"), true}));

TEST(VendoSort, ByNameIgnoringCaseAndByTodaysAmountOnly) {
    // The input order (beta, Alpha, gamma) is neither sorted nor reversed, so both name orders
    // have to move elements.
    const QList<VendoModel> list{vendo("1", "beta", "K1"), vendo("2", "Alpha", "K2"), vendo("3", "gamma", "K3")};
    EXPECT_EQ(names(VendosController::sortVendos(list, VendosController::Name, true, {})),
              (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(names(VendosController::sortVendos(list, VendosController::Name, false, {})),
              (QStringList{"gamma", "beta", "Alpha"}));

    // Vendo 2 has no entry, so its amount is absent. Descending by today gives gamma (20), then
    // beta (5), then Alpha, which places a missing figure below any sale.
    const QHash<QString, double> today{{"1", 5.0}, {"3", 20.0}};
    EXPECT_EQ(names(VendosController::sortVendos(list, VendosController::Amount, false, today)),
              (QStringList{"gamma", "beta", "Alpha"}));
    // Two vendos with no sale today compare equal: they keep their order, whatever the month says.
    const QList<VendoModel> idle{vendo("4", "Zed", "K4"), vendo("5", "Amy", "K5")};
    // With an empty map both amounts tie, and the ascending sort returns Zed before Amy as given.
    // The order is kept rather than falling back to the name.
    EXPECT_EQ(names(VendosController::sortVendos(idle, VendosController::Amount, true, {})),
              (QStringList{"Zed", "Amy"}));
}

TEST(VendoSort, Labels) {
    // The four labels cover both keys in both directions. The vendos page test below checks the
    // same text through sortLabel after applySort.
    EXPECT_EQ(VendosController::sortLabelFor(VendosController::Name, true), "Name A-Z");
    EXPECT_EQ(VendosController::sortLabelFor(VendosController::Name, false), "Name Z-A");
    EXPECT_EQ(VendosController::sortLabelFor(VendosController::Amount, true), "Amount low-high");
    EXPECT_EQ(VendosController::sortLabelFor(VendosController::Amount, false), "Amount high-low");
}

TEST(VendoTiles, PagingLayoutAndVlanLabel) {
    // Each step adds 20, capped at the total: 20 of 45 becomes 40, 40 becomes 45, and 20 with only
    // 3 vendos becomes 3.
    EXPECT_EQ(VendosController::nextVisibleCount(20, 45), 40);
    EXPECT_EQ(VendosController::nextVisibleCount(40, 45), 45);
    EXPECT_EQ(VendosController::nextVisibleCount(20, 3), 3);
    // One column up to 900 and two from 901, so the switch lies exactly between these widths.
    EXPECT_EQ(VendosController::columnsFor(900), 1);
    EXPECT_EQ(VendosController::columnsFor(901), 2);
    // 1012 wide gives 500 per tile, in the two-column range; 600 is one column, and the tile keeps
    // the full width.
    EXPECT_DOUBLE_EQ(VendosController::tileWidth(1012), 500);
    EXPECT_DOUBLE_EQ(VendosController::tileWidth(600), 600);
    // The VLAN is trimmed before "vlan" is put in front, and a blank VLAN gives no label at all.
    EXPECT_EQ(VendosController::vlanLabel(" 10 "), "vlan10");
    EXPECT_EQ(VendosController::vlanLabel("   "), "");
}

TEST(VendoTexts, CountsTimesAndBounds) {
    // Pins the local zone to Manila (UTC+8, no daylight saving) within this scope, so that the UTC
    // instants below have known local times.
    TimeZoneScope tz("Asia/Manila");
    // Singular only for exactly one; zero takes the plural.
    EXPECT_EQ(vendo_texts::transactionCount(0), "0 transactions");
    EXPECT_EQ(vendo_texts::transactionCount(1), "1 transaction");
    EXPECT_EQ(vendo_texts::transactionCount(3), "3 transactions");
    const QDateTime at = QDateTime::fromString("2026-12-14T08:05:00Z", Qt::ISODate);  // 16:05 in Manila
    // 08:05Z is 16:05 local and is shown as 04:05 PM with a bullet separator. The coin-out text at
    // 103 uses a hyphen and does not pad the day ("Jan 5").
    EXPECT_EQ(vendo_texts::saleTime(at), QString::fromUtf8("Dec 14, 2026 \u2022 04:05 PM"));
    EXPECT_EQ(vendo_texts::coinsOutTime(QDateTime::fromString("2026-01-05T01:07:00Z", Qt::ISODate)),
              "Jan 5, 2026 - 09:07 AM");
    // An invalid QDateTime gives an empty text rather than a formatted date.
    EXPECT_EQ(vendo_texts::saleTime(QDateTime()), "");

    // 22:00 on Dec 31 still belongs to December. The bounds run from local midnight on the 1st to
    // the last millisecond of the month's last day, so both ends are inclusive.
    const auto month = vendo_texts::monthOf(QDateTime(QDate(2026, 12, 31), QTime(22, 0)));
    EXPECT_EQ(month.start, QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    EXPECT_EQ(month.end, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)));
    // The day bounds share the same end as the month here because the 31st is December's last day.
    const auto day = vendo_texts::dayOf(QDateTime(QDate(2026, 12, 31), QTime(22, 0)));
    EXPECT_EQ(day.start, QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
    EXPECT_EQ(day.end, QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)));
}

// --- On the program ---

class VendosPage : public ::testing::Test {
protected:
    // Members are built in declaration order: the fixture comes before the controller, and the spy
    // and the model tester come after it. The tester watches c.tiles() through every test and
    // aborts on any breach of the model contract.
    AppFixture env;
    VendosController c;
    // Each emission records its arguments: the text at 0 and the notification variant as an int at
    // 1, which the tests compare against AppNotificationVariant.
    QSignalSpy notices{&c, &PageController::noticeShown};
    QAbstractItemModelTester tester{c.tiles(), QAbstractItemModelTester::FailureReportingMode::Fatal};

    // Starts a load and waits until the controller stops loading. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void loadAndWait() {
        c.load();
        ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    }
    // Gives an empty string when nothing has been shown yet, so the tests can compare without
    // first checking the spy's size.
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.constLast().at(0).toString(); }
    // One tile as a map from role name to value, such as name, todayText, monthText, vlanLabel,
    // vendo and vendoKey.
    QVariantMap tile(int row) const { return c.tiles()->get(row).toMap(); }
};

TEST_F(VendosPage, SumsTodayAndThisMonthPerVendo) {
    const VendoModel lobby = env.seedVendo("Lobby", "LOBBY", "10");
    const VendoModel canteen = env.seedVendo("Canteen", "CANTE");
    const QDateTime now = QDateTime::currentDateTime();
    const auto month = vendo_texts::monthOf(now);
    env.seedSale(lobby.vendoId(), 10, now);
    env.seedSale(lobby.vendoId(), 5.5, now);
    // The month's start is midnight on the 1st, so this sale counts for today only when the test
    // runs on the 1st.
    env.seedSale(lobby.vendoId(), 20, month.start);        // this month, maybe not today
    // One millisecond before the month starts falls in last month and must be left out of both
    // sums.
    env.seedSale(lobby.vendoId(), 100, month.start.addMSecs(-1));  // last month
    env.seedSale(canteen.vendoId(), 1, now);
    // A sale for an id with no listed vendo gets no tile, and it must not change the two tiles'
    // sums.
    env.seedSale("gone", 50, now);  // a vendo no longer listed

    loadAndWait();
    ASSERT_EQ(c.tiles()->count(), 2);
    // Decides which "today" figure is right for Lobby, since the 20 at the month's start is today
    // only on the 1st.
    const bool firstIsToday = month.start.date() == now.date();
    // The default sort is by name ascending, so Canteen comes before Lobby.
    EXPECT_EQ(tile(0).value("name"), "Canteen");
    EXPECT_EQ(tile(0).value("todayText"), "P1.00");
    // Lobby today is 10 + 5.5 = 15.50, plus the 20 when today is the 1st, giving 35.50. Its month
    // is 10 + 5.5 + 20 = 35.50 whatever the day, because the 100 falls in the previous month.
    EXPECT_EQ(tile(1).value("todayText"), firstIsToday ? "P35.50" : "P15.50");
    EXPECT_EQ(tile(1).value("monthText"), "P35.50");
    EXPECT_EQ(tile(1).value("vlanLabel"), "vlan10");
    EXPECT_TRUE(notices.isEmpty());

    // Descending by today's amount puts Lobby (at least 15.50) above Canteen (1.00), and the label
    // follows the chosen key and direction.
    c.applySort(VendosController::Amount, false);
    EXPECT_EQ(tile(0).value("name"), "Lobby");
    EXPECT_EQ(c.sortLabel(), "Amount high-low");
}

// Whichever read fails, the tiles keep the figures they last read and the page says so until a
// load succeeds; a figure never read is not shown as zero.
class VendosPageFailure : public VendosPage, public ::testing::WithParamInterface<const char*> {
protected:
    // A fixed noon in mid-June that both "today" and "this month" contain. The manual clock starts
    // there, and SetUp gives it to the controller so the sums do not depend on the wall clock.
    const QDateTime noon{QDate(2026, 6, 15), QTime(12, 0)};
    ManualClock clock{noon.toMSecsSinceEpoch()};
    void SetUp() override { c.setClock(&clock); }
};

TEST_P(VendosPageFailure, KeepsTheLastFiguresMarkedUntilALoadSucceeds) {
    // The path suffix whose reads fail in this instance: the vendo list or the sales.
    const QString failing = QString::fromLatin1(GetParam());
    const VendoModel canteen = env.seedVendo("Canteen", "CANTE");
    env.seedSale(canteen.vendoId(), 60, noon);
    loadAndWait();
    // The first, successful load reads 60 for both today and the month, with no banner.
    ASSERT_EQ(tile(0).value("todayText"), "P60.00");
    EXPECT_EQ(c.bannerText(), "");

    // The store calls failWhen with each path (and a flag), and any path ending in the suffix
    // fails.
    env.store().failWhen = [failing](const QString& path, bool) { return path.endsWith(failing); };
    loadAndWait();
    ASSERT_EQ(c.tiles()->count(), 1);
    EXPECT_EQ(tile(0).value("todayText"), "P60.00");
    EXPECT_EQ(tile(0).value("monthText"), "P60.00");
    // The notice is passing, of the Info variant, while the banner text at 183 stays until a load
    // succeeds.
    EXPECT_EQ(lastNotice(), "Vendo sales totals are temporarily unavailable.");
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Info));
    const QString notCurrent =
        "Vendo sales totals could not be refreshed. The figures shown are from the last successful refresh.";
    EXPECT_EQ(c.bannerText(), notCurrent);

    // The store is free again but nothing was read since: still not current.
    env.store().failWhen = nullptr;
    // A sale added while nothing reads. Settling runs pending events, but the tiles must not pick
    // the sale up without a load.
    env.seedSale(canteen.vendoId(), 5, noon);
    env.settle();
    EXPECT_EQ(tile(0).value("todayText"), "P60.00");
    EXPECT_EQ(c.bannerText(), notCurrent);

    loadAndWait();
    // The next good load reads 60 + 5 = 65 and clears the banner.
    EXPECT_EQ(tile(0).value("todayText"), "P65.00");
    EXPECT_EQ(c.bannerText(), "");
}

// One instance per read, named by the path suffix that fails.
INSTANTIATE_TEST_SUITE_P(EachRead, VendosPageFailure, ::testing::Values("/vendos", "/vendo_transactions"));

TEST_F(VendosPageFailure, AFigureNeverReadIsNotShownAsZero) {
    env.seedVendo("Canteen", "CANTE");
    env.reload();
    // The first load of this test fails on sales, so no sales figure has ever been read.
    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendo_transactions"); };
    loadAndWait();
    ASSERT_EQ(c.tiles()->count(), 1);
    // A figure never read shows "P" followed by an em dash, not P0.00. With nothing kept to mark,
    // the banner carries the unavailable text instead of the "not current" one.
    EXPECT_EQ(tile(0).value("todayText"), QString::fromUtf8("P\u2014"));
    EXPECT_EQ(tile(0).value("monthText"), QString::fromUtf8("P\u2014"));
    EXPECT_EQ(c.bannerText(), "Vendo sales totals are temporarily unavailable.");

    env.store().failWhen = nullptr;
    loadAndWait();
    // Once a read succeeds, the absence of sales becomes a real zero.
    EXPECT_EQ(tile(0).value("todayText"), "P0.00");
    EXPECT_EQ(c.bannerText(), "");
}

TEST_F(VendosPage, ShowsTwentyTilesAtATime) {
    // Names are padded to two digits ("Vendo 00" to "Vendo 44") so that name order matches numeric
    // order; keys are padded to four digits.
    for (int i = 0; i < 45; ++i) env.seedVendo(QStringLiteral("Vendo %1").arg(i, 2, 10, QChar('0')), QString("K%1").arg(i, 4, 10, QChar('0')));
    loadAndWait();
    EXPECT_EQ(c.tiles()->count(), 20);
    // 45 vendos minus the 20 shown leaves 25.
    EXPECT_EQ(c.loadMoreText(), "Load more (25 left)");
    c.showMore();
    EXPECT_EQ(c.tiles()->count(), 40);
    EXPECT_EQ(c.loadMoreText(), "Load more (5 left)");
    // 1200 − 1000 = 200, which is within 420 of the end, so a scroll adds the next page. 40 + 20
    // is capped at 45, and the load-more text goes empty when nothing is left.
    c.scrolled(1000, 1200);  // within 420 of the end
    EXPECT_EQ(c.tiles()->count(), 45);
    EXPECT_EQ(c.loadMoreText(), "");

    // The cursor alone in the search field starts over at 20.
    c.setSearchText("");
    EXPECT_EQ(c.tiles()->count(), 20);
    // The query is trimmed and lower-cased, and then matches "Vendo 40" to "Vendo 44". "Vendo 04"
    // holds "vendo 04", not "vendo 4".
    c.setSearchText("  VENDO 4 ");
    EXPECT_EQ(c.matchCount(), 5);  // 40 to 44
}

TEST_F(VendosPage, TheFormValidatesSavesAndReportsFailuresInside) {
    env.seedVendo("Lobby", "LOBBY", "10");
    env.reload();
    loadAndWait();
    QSignalSpy saved(&c, &VendosController::formSaved);

    c.openForm();
    // A blank name is refused before any write: the error is set and saving never starts.
    c.saveForm(QVariant(), "   ", "");
    EXPECT_EQ(c.formError(), "Vendo name is required");
    EXPECT_FALSE(c.formSaving());

    // " 10 " is trimmed to "10" and collides with Lobby's VLAN. The error stays inside the form
    // and formSaved is not emitted.
    c.saveForm(QVariant(), "Canteen", " 10 ");
    ASSERT_TRUE(waitUntil([&] { return !c.formSaving(); }));
    EXPECT_EQ(c.formError(), "VLAN # already exists.");
    EXPECT_EQ(saved.count(), 0);

    // The name is trimmed on save, as tile(0) at 256 shows "Canteen". A successful add emits
    // formSaved, shows the notice and reloads the list.
    c.saveForm(QVariant(), " Canteen ", "11");
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(lastNotice(), "Vendo added.");
    ASSERT_TRUE(waitUntil([&] { return !c.loading() && c.tiles()->count() == 2; }));
    EXPECT_EQ(tile(0).value("name"), "Canteen");

    // Editing keeps the key.
    const QVariant canteen = tile(0).value("vendo");
    const QString key = canteen.value<VendoModel>().vendoKey();
    c.openForm();
    c.saveForm(canteen, "Canteen 2", "11");
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 2; }));
    EXPECT_EQ(lastNotice(), "Vendo updated.");
    ASSERT_TRUE(waitUntil([&] { return tile(0).value("name") == "Canteen 2"; }));
    // The edit leaves the key the vendo already had.
    EXPECT_EQ(tile(0).value("vendoKey"), key);
}

// A failed list read shows the tiles of the last list with the notice; a list that was never
// read is not shown as "no vendos".
TEST_F(VendosPage, AFailedListReadKeepsTheTilesAndNeverClaimsNoVendos) {
    env.seedVendo("Lobby", "LOBBY");
    loadAndWait();
    ASSERT_EQ(c.tiles()->count(), 1);
    // listRead is true only once a list read has succeeded since sign-in.
    EXPECT_TRUE(c.listRead());

    env.store().failWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    loadAndWait();
    // The failed read keeps the one tile and the earlier listRead, with the same Info notice that
    // a failed sales read gives.
    EXPECT_EQ(c.tiles()->count(), 1);
    EXPECT_TRUE(c.listRead());
    EXPECT_EQ(lastNotice(), "Vendo sales totals are temporarily unavailable.");
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Info));

    // Signed in anew while the read fails: nothing was read, so nothing is claimed.
    env.signOut();
    ASSERT_TRUE(env.signIn());
    EXPECT_FALSE(c.listRead());
    // Cleared so that lastNotice can only come from the load that follows.
    notices.clear();
    loadAndWait();
    // Nothing matches while listRead stays false, so the page has no read list to call empty.
    EXPECT_EQ(c.matchCount(), 0);
    EXPECT_FALSE(c.listRead());
    EXPECT_EQ(lastNotice(), "Vendo sales totals are temporarily unavailable.");

    env.store().failWhen = nullptr;
    loadAndWait();
    EXPECT_EQ(c.tiles()->count(), 1);
    EXPECT_TRUE(c.listRead());
}

TEST_F(VendosPage, AFormClosedWhileSavingDropsTheResult) {
    loadAndWait();
    QSignalSpy saved(&c, &VendosController::formSaved);
    // Requests made while the gate is closed wait for it to open, so the form can be closed before
    // the save answers.
    env.store().gate.close();
    c.openForm();
    c.saveForm(QVariant(), "Lobby", "");
    c.closeForm();
    env.store().gate.open();
    env.settle();
    // The add still reaches the store and the provider. Only the closed form's handling of the
    // answer is dropped.
    ASSERT_TRUE(waitUntil([&] { return env.provider().vendos().size() == 1; }));
    env.settle();
    EXPECT_EQ(saved.count(), 0);
    // Compares the whole recorded argument list, text and variant, against the success notice.
    EXPECT_FALSE(notices.contains(QVariantList{"Vendo added.", int(AppNotificationVariant::Success)}));
}

TEST_F(VendosPage, DeletesAndReportsAFailure) {
    const VendoModel lobby = env.seedVendo("Lobby", "LOBBY");
    env.reload();
    loadAndWait();
    // Every path fails, so the delete cannot succeed.
    env.store().failWhen = [](const QString&, bool) { return true; };
    c.deleteVendo(QVariant::fromValue(lobby));
    ASSERT_TRUE(waitUntil([&] { return !c.busy(); }));
    // The notice starts with a fixed prefix and goes on with the error's text, which is streamed
    // if the check fails. Its variant is Error.
    EXPECT_TRUE(lastNotice().startsWith("Failed to delete vendo: ")) << lastNotice().toStdString();
    EXPECT_EQ(notices.constLast().at(1).toInt(), int(AppNotificationVariant::Error));

    env.store().failWhen = nullptr;
    c.deleteVendo(QVariant::fromValue(lobby));
    // A successful delete shows its notice and then reloads, which leaves no tiles.
    ASSERT_TRUE(waitUntil([&] { return lastNotice() == "Vendo deleted."; }));
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    EXPECT_EQ(c.tiles()->count(), 0);
}

TEST_F(VendosPage, CopiesTheKey) {
    // The fixture's clipboard records each text copied.
    c.copyKey("AB12C");
    EXPECT_EQ(env.clipboard().copied, QStringList{"AB12C"});
    EXPECT_EQ(lastNotice(), "Vendo key copied to clipboard.");
}


// The placeholder and the refresh spinner are up, and said so, before the store is asked.
TEST_F(VendosPage, ARefreshShowsThePlaceholderBeforeItReads) {
    loadAndWait();
    ASSERT_FALSE(c.loading());
    QSignalSpy loading(&c, &VendosController::loadingChanged);
    // Empty until the store's first call, which tells "never read" apart from a value of false.
    std::optional<bool> atRead;
    qsizetype signalledAtRead = 0;
    // Used as a probe, not to fail anything: it always returns false, and at the store's first
    // call it records whether the page was loading and how many loadingChanged signals had come.
    env.store().failWhen = [&](const QString&, bool) {
        if (!atRead) {
            atRead = c.loading();
            signalledAtRead = loading.count();
        }
        return false;
    };
    c.load();
    ASSERT_TRUE(waitUntil([&] { return !c.loading(); }));
    // Reset before atRead and the spy go out of scope, because the lambda holds references to
    // them.
    env.store().failWhen = nullptr;
    ASSERT_TRUE(atRead);
    EXPECT_TRUE(*atRead);
    // Exactly one loadingChanged was emitted before the first read, so the page had already said
    // it was loading.
    EXPECT_EQ(signalledAtRead, 1);
}

}  // namespace
}  // namespace pennawick
