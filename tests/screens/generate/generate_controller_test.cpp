// The Generate page and the connection page: their rules, the connection dialog's checks, delete,
// and a voucher from a tile to the loopback router through the page's controller.
#include "core/errors.h"
#include "providers/app_provider.h"
#include "screens/generate/generate_connection_controller.h"
#include "screens/generate/generate_controller.h"
#include "screens/generate/voucher_rules.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <limits>
#include <memory>

namespace pennawick {
namespace {

using testing_support::waitUntil;
using std::chrono::minutes;
using std::chrono::seconds;

// Builds a button in which only amount, validity, expiry and profile vary. The id "b" and the
// trailing 0 stay fixed, so each rule case changes just the fields that rule reads.
VoucherButtonModel buttonOf(double amount, VoucherButtonModel::Duration validity, VoucherButtonModel::Duration expiry,
                            QString profile = QStringLiteral("default")) {
    return VoucherButtonModel(QStringLiteral("b"), validity, expiry, amount, std::move(profile), 0);
}

// --- rules ---

struct ColumnCase {
    double width;
    int columns;
};
class ColumnsTest : public ::testing::TestWithParam<ColumnCase> {};
// The cases pin both steps. A width above 900 gives 4 columns, above 600 gives 3, and anything
// else gives 2, so exactly 900 gives 3 and exactly 600 gives 2. The widths 0 and 2400 check the
// two ends.
TEST_P(ColumnsTest, StepsAt900And600) { EXPECT_EQ(voucher_rules::columnsForWidth(GetParam().width), GetParam().columns); }
INSTANTIATE_TEST_SUITE_P(Widths, ColumnsTest,
                         ::testing::Values(ColumnCase{901, 4}, ColumnCase{900, 3}, ColumnCase{601, 3},
                                           ColumnCase{600, 2}, ColumnCase{0, 2}, ColumnCase{2400, 4}));

struct DurationCase {
    qint64 seconds;
    const char* text;
};
class DurationTest : public ::testing::TestWithParam<DurationCase> {};
// Hours keep counting past 24 instead of rolling into days, and leftover seconds are dropped. For
// example, 25*3600+61 s is 25 h 1 min 1 s and shows as "25:01", while 59 s shows as "00:00".
TEST_P(DurationTest, HoursAreNotWrapped) {
    EXPECT_EQ(voucher_rules::formatDuration(GetParam().seconds), GetParam().text);
}
// Worked bounds: 9223372036854 s is 2562047788 h plus 54 s, giving "2562047788:00". The qint64
// minimum is 2562047788015215 h plus 1808 s (30 min 8 s) below zero, giving "...:30". The case -59
// keeps its sign even though its minutes round down to zero.
INSTANTIATE_TEST_SUITE_P(Durations, DurationTest,
                         ::testing::Values(DurationCase{100 * 3600, "100:00"}, DurationCase{90 * 60, "01:30"},
                                           DurationCase{0, "00:00"}, DurationCase{59, "00:00"},
                                           DurationCase{25 * 3600 + 61, "25:01"},
                                           DurationCase{9223372036854LL, "2562047788:00"},
                                           // Negative ones (never saved from the dialog) keep one sign in front.
                                           DurationCase{-(5 * 3600 + 30 * 60), "-05:30"}, DurationCase{-60, "-00:01"},
                                           DurationCase{-59, "-00:00"},
                                           DurationCase{std::numeric_limits<qint64>::min(), "-2562047788015215:30"}));

struct CommentCase {
    double amount;
    VoucherButtonModel::Duration expiry;
    const char* comment;
};
class CommentTest : public ::testing::TestWithParam<CommentCase> {};
// Validity is fixed at 60 minutes, so only the expiry and the amount reach the comment. The
// expected text is the expiry in whole minutes, then the price, then ",0,voucher".
TEST_P(CommentTest, ExpiryMinutesAndWholePrice) {
    const auto c = GetParam();
    EXPECT_EQ(voucher_rules::defaultComment(buttonOf(c.amount, minutes(60), c.expiry)), c.comment);
}
// Expiry minutes are truncated: 90 s gives 1m and 59 s gives 0m. The price drops its fraction
// toward zero: 12.75 gives 12, -3.5 gives -3 and -0.5 gives 0. NaN and infinity both fall back to
// 0.
INSTANTIATE_TEST_SUITE_P(
    Comments, CommentTest,
    ::testing::Values(CommentCase{20, minutes(24 * 60), "1440m,20,0,voucher"}, CommentCase{5, seconds(0), "0m,5,0,voucher"},
                      CommentCase{5, seconds(59), "0m,5,0,voucher"}, CommentCase{12.75, seconds(90), "1m,12,0,voucher"},
                      CommentCase{-0.5, minutes(60), "60m,0,0,voucher"}, CommentCase{-3.5, minutes(60), "60m,-3,0,voucher"},
                      CommentCase{std::nan(""), minutes(60), "60m,0,0,voucher"},
                      CommentCase{std::numeric_limits<double>::infinity(), minutes(60), "60m,0,0,voucher"}));

// paletteIndex keeps its result in 0..7 even for negative orders: -1 maps to 7 and -8 maps to 0.
// The qint64 minimum is a multiple of 8, so it also maps to 0. paletteStart goes by the same
// index, which is why -1 and 7 share a start colour.
TEST(VoucherRulesTest, PaletteTakesTheOrderModuloEightAlsoWhenNegative) {
    EXPECT_EQ(voucher_rules::paletteIndex(0), 0);
    EXPECT_EQ(voucher_rules::paletteIndex(9), 1);
    EXPECT_EQ(voucher_rules::paletteIndex(-1), 7);
    EXPECT_EQ(voucher_rules::paletteIndex(-8), 0);
    EXPECT_EQ(voucher_rules::paletteIndex(std::numeric_limits<qint64>::min()), 0);
    EXPECT_EQ(voucher_rules::paletteStart(-1), voucher_rules::paletteStart(7));
    EXPECT_NE(voucher_rules::paletteStart(0), voucher_rules::paletteStart(1));
    // Only the shadow's alpha is pinned here, to 0.28 within 0.005.
    EXPECT_NEAR(VoucherRules::paletteShadow(3).alphaF(), 0.28, 0.005);
    // A blank profile is shown as "default". A non-blank one is returned exactly as given, spaces
    // included.
    EXPECT_EQ(voucher_rules::profileText("   "), "default");
    EXPECT_EQ(voucher_rules::profileText(" Gold "), " Gold ");
}

struct DetailsCase {
    const char* name;
    const char* address;
    const char* port;
    const char* user;
    const char* error;
};
class ConnectionDetailsTest : public ::testing::TestWithParam<DetailsCase> {};
// Several rows break more than one field at once, so the message expected in each shows which
// check wins: name first, then address, then port, then username.
TEST_P(ConnectionDetailsTest, ChecksInTheDialogsOrder) {
    const auto c = GetParam();
    EXPECT_EQ(GenerateController::connectionDetailsError(c.name, c.address, c.port, c.user), c.error);
}
// The port is trimmed before it is parsed, so " 1 " passes, and it must lie in 1..65535. The
// values 0, 65536, "12a" and the empty string all fail. A name, address or username of only spaces
// counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Fields, ConnectionDetailsTest,
    ::testing::Values(DetailsCase{"Shop", "10.0.0.1", "8728", "admin", ""},
                      DetailsCase{"Shop", "10.0.0.1", " 1 ", "admin", ""},
                      DetailsCase{"Shop", "10.0.0.1", "65535", "admin", ""},
                      DetailsCase{"Shop", "10.0.0.1", "0", "admin", "Enter a valid API port"},
                      DetailsCase{"Shop", "10.0.0.1", "65536", "admin", "Enter a valid API port"},
                      DetailsCase{"Shop", "10.0.0.1", "12a", "admin", "Enter a valid API port"},
                      DetailsCase{"Shop", "10.0.0.1", "", "admin", "Enter a valid API port"},
                      DetailsCase{"  ", "10.0.0.1", "x", "admin", "MikroTik name is required"},
                      DetailsCase{"Shop", " ", "x", "", "MikroTik address is required"},
                      DetailsCase{"Shop", "10.0.0.1", "8728", "  ", "MikroTik username is required"}));

// --- the Generate page ---

class GenerateControllerTest : public ::testing::Test {
protected:
    // Declared before page, so the fixture is built before the controller and destroyed after it.
    testing_support::AppFixture env;
    GenerateController page;
    // Records every noticeShown emission. Argument 0 is the notice text and argument 1 its
    // variant, which is how the helpers below read them.
    QSignalSpy notices{&page, &PageController::noticeShown};

    // Both helpers return a sentinel before any notice arrives, an empty text and variant -1. An
    // expectation then fails plainly instead of indexing an empty spy.
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last().at(0).toString(); }
    int lastVariant() const { return notices.isEmpty() ? -1 : notices.last().at(1).toInt(); }
    // Saves and deletes report back asynchronously, so tests wait for the n-th notice rather than
    // reading the spy right after the call.
    bool noticeCount(int n) { return waitUntil([&] { return notices.count() >= n; }); }
};

// A host of three spaces counts as not configured once it is trimmed. Of the two seeded
// connections only one is therefore configured, yet both appear in the list.
TEST_F(GenerateControllerTest, SummaryCountsConfiguredHostsAfterTrimming) {
    env.seedConnection("Lobby");
    AppSettingsModel blank = env.routerSettings().copyWith("   ", "", 8728, "admin", Value("username"));
    env.seedConnection("Blank", blank);
    EXPECT_EQ(page.connectionCount(), 2);
    EXPECT_EQ(page.configuredCount(), 1);
    EXPECT_EQ(page.connections()->count(), 2);
}

TEST_F(GenerateControllerTest, AddThenEditShowTheirNoticesAndADuplicateNameKeepsTheDialog) {
    QSignalSpy saved(&page, &GenerateController::connectionSaved);
    // An empty QVariant marks a new connection. The spaces around the name are trimmed before it
    // is stored, as the stored name "Lobby" shows.
    page.saveConnection(QVariant(), " Lobby ", env.router().host(), QString::number(env.router().port()), "admin", "secret",
                        "username");
    ASSERT_TRUE(noticeCount(1));
    EXPECT_EQ(lastNotice(), "Connection added");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Success);
    ASSERT_EQ(saved.count(), 1);
    // connectionSaved carries true for an add; for the edit below it carries false.
    EXPECT_TRUE(saved.first().at(0).toBool());
    ASSERT_EQ(env.provider().connections().size(), 1);
    const auto stored = env.provider().connections().first();
    EXPECT_EQ(stored.name(), "Lobby");
    EXPECT_EQ(stored.settings().voucherCredentialMode(), "username");
    EXPECT_FALSE(page.saving());

    // Passing the stored model back makes this an edit of the same record, with a new password and
    // a new credential mode.
    page.saveConnection(QVariant::fromValue(stored), "Lobby", env.router().host(), "8728", "admin", "pw", "usernamePassword");
    ASSERT_TRUE(noticeCount(2));
    EXPECT_EQ(lastNotice(), "Connection updated");
    EXPECT_FALSE(saved.last().at(0).toBool());

    // This name differs from "Lobby" only in case and trailing spaces, yet it is refused as a
    // duplicate. No connectionSaved fires, which keeps the dialog open, and saving returns to
    // false.
    page.saveConnection(QVariant(), "LOBBY  ", "10.0.0.9", "8728", "admin", "", "username");
    ASSERT_TRUE(noticeCount(3));
    EXPECT_EQ(lastNotice(), "Connection name already exists.");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    EXPECT_EQ(saved.count(), 2);
    EXPECT_FALSE(page.saving());
}

TEST_F(GenerateControllerTest, EditingAConnectionThatAReloadDroppedNeverAddsOne) {
    const QString id = env.seedConnection("Lobby");
    // The page hands the connection out as a QVariant, the same form the dialog holds while it is
    // open.
    const QVariant opened = page.connection(id);
    ASSERT_TRUE(opened.isValid());
    // Deleted elsewhere; the reload drops it while the dialog is open.
    const auto stored = opened.value<MikrotikConnectionModel>();
    // Deleting through the provider stands for a removal made elsewhere; afterwards the provider's
    // list is empty.
    ASSERT_TRUE(testing_support::run(env.provider().deleteConnection(stored)));
    ASSERT_TRUE(env.provider().connections().isEmpty());
    QSignalSpy saved(&page, &GenerateController::connectionSaved);
    // Clears earlier notices so that noticeCount(1) waits for the save's own notice.
    notices.clear();
    // The dialog still holds a model whose record is gone. The save must report this instead of
    // creating a new connection, and the empty list checked below confirms that nothing was added.
    page.saveConnection(opened, "Lobby", env.router().host(), "8728", "admin", "pw", "username");
    ASSERT_TRUE(noticeCount(1));
    // Lets pending work run, so that an add made late would show up before the list is checked.
    env.settle();
    EXPECT_EQ(lastNotice(), "This connection no longer exists.");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(env.provider().connections().isEmpty());
    EXPECT_FALSE(page.saving());
}

TEST_F(GenerateControllerTest, ADialogCheckStopsBeforeTheStateObject) {
    // The empty name fails the dialog check, so the notice is already there with no wait. Nothing
    // reaches the provider, even after settling.
    page.saveConnection(QVariant(), "", "10.0.0.1", "0", "admin", "", "username");
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(lastNotice(), "MikroTik name is required");
    env.settle();
    EXPECT_TRUE(env.provider().connections().isEmpty());
}

TEST_F(GenerateControllerTest, DeleteShowsItsNoticeAndAFailureKeepsTheCard) {
    const QString keep = env.seedConnection("Keep");
    const QString gone = env.seedConnection("Gone");
    // The delete is confirmed by a Delete-variant notice, and the page's count drops to 1.
    page.deleteConnection(gone);
    ASSERT_TRUE(noticeCount(1));
    EXPECT_EQ(lastNotice(), "Connection deleted");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Delete);
    EXPECT_EQ(page.connectionCount(), 1);

    // From here the store fails any request whose path contains the connections collection. The
    // second argument is ignored.
    env.store().failWhen = [](const QString& path, bool) { return path.contains("/mikrotik_connections"); };
    page.deleteConnection(keep);
    ASSERT_TRUE(noticeCount(2));
    // The failure notice prefixes the store's error text. The count stays at 1 because the "Keep"
    // card is not removed.
    EXPECT_TRUE(lastNotice().startsWith("Failed to delete connection: ")) << lastNotice().toStdString();
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    env.store().failWhen = nullptr;
    EXPECT_EQ(page.connectionCount(), 1);
}

TEST_F(GenerateControllerTest, ARefusedReloadClearsTheFlagAndTheNextOneRuns) {
    env.seedConnection("Lobby");
    // A write past the state object drops the data service's cache, so the reload reaches the store.
    DatabaseService& db = env.provider().databaseService();
    // This create goes through DatabaseService rather than the provider, so the next refresh has
    // to reach the store, where it fails.
    testing_support::run(db.createMikrotikConnection("Annex", env.uid()));
    env.store().failWhen = [](const QString& path, bool) { return path.contains("mikrotik_connections"); };
    page.refresh();
    ASSERT_TRUE(noticeCount(1));
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    // A failed refresh still clears refreshing, so the next refresh is not blocked.
    EXPECT_FALSE(page.refreshing());
    env.store().failWhen = nullptr;
    // A second direct write, so the second refresh also has to go to the store.
    testing_support::run(db.createMikrotikConnection("Canteen", env.uid()));
    // Closing the gate holds back the store's replies. The refresh stays in flight, so refreshing
    // can be seen as true.
    env.store().gate.close();
    page.refresh();
    EXPECT_TRUE(page.refreshing());
    page.refresh();  // ignored while one runs
    env.store().gate.open();
    ASSERT_TRUE(waitUntil([&] { return !page.refreshing(); }));
    // Only the earlier error notice exists: neither the successful refresh nor the ignored second
    // call adds one.
    EXPECT_EQ(notices.count(), 1);
}

// --- the connection page ---

class ConnectionPageTest : public ::testing::Test {
protected:
    // Subclasses pass their own fixture options through this constructor; the default is an empty
    // Options.
    explicit ConnectionPageTest(testing_support::AppFixture::Options options = {}) : env(options) {}
    testing_support::AppFixture env;
    // Held by unique_ptr so a test can destroy the page in mid-work, or replace it with a fresh
    // one.
    std::unique_ptr<GenerateConnectionController> page = std::make_unique<GenerateConnectionController>();
    // Bound to the first page only. A test that replaces page must make its own spy on the new
    // one, as the missing-address test does.
    QSignalSpy notices{page.get(), &PageController::noticeShown};

    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last().at(0).toString(); }
    int lastVariant() const { return notices.isEmpty() ? -1 : notices.last().at(1).toInt(); }
    // Binds in the order the page needs: the id first, then start, then a wait until binding() is
    // false. An ASSERT inside this void helper returns only from the helper, so the calling test
    // goes on after a failed wait.
    void open(const QString& id) {
        page->setConnectionId(id);
        page->start();
        ASSERT_TRUE(waitUntil([&] { return !page->binding(); }));
    }
};

TEST_F(ConnectionPageTest, OpensOnlineAndAVoucherReachesTheRouterWithItsComment) {
    const QString other = env.seedConnection("Annex");
    const QString id = env.seedConnection("Lobby");
    env.seedButton(id, 20, 90, 60, "default", 0);
    // The page's connection is not the selected one, so opening it must select it, and that
    // binding reads the router's hotspot profiles.
    ASSERT_NE(env.provider().selectedConnectionId(), id);
    // Before the binding the page shows the connecting state and no tiles.
    page->setConnectionId(id);
    EXPECT_TRUE(page->connecting());
    EXPECT_EQ(page->bannerText(), "Connecting to MikroTik...");
    EXPECT_FALSE(page->tilesEnabled());
    open(id);
    EXPECT_FALSE(page->connecting());
    EXPECT_TRUE(page->bound());
    EXPECT_TRUE(page->online());
    EXPECT_FALSE(page->unreachable());
    EXPECT_EQ(page->title(), "Lobby");
    EXPECT_EQ(page->addressLine(), env.router().host() + ":" + QString::number(env.router().port()));
    ASSERT_EQ(page->buttons()->count(), 1);
    EXPECT_TRUE(page->tilesEnabled());
    EXPECT_TRUE(env.router().receivedCommands().contains("/ip/hotspot/user/profile/print"));

    QSignalSpy generated(page.get(), &GenerateConnectionController::voucherGenerated);
    page->generate(env.provider().buttons().first().buttonId());
    // Progress shows and the tiles are disabled as soon as generate returns, before any router
    // reply has arrived.
    EXPECT_TRUE(page->progressShown());
    EXPECT_FALSE(page->tilesEnabled());
    ASSERT_TRUE(waitUntil([&] { return generated.count() == 1; }));
    EXPECT_FALSE(page->progressShown());
    ASSERT_EQ(env.router().users().size(), 1);
    const auto user = env.router().users().first();
    // The comment matches defaultComment: an expiry of 60 minutes and an amount of 20, from
    // seedButton(id, 20, 90, 60). The router user's name is the code the page shows.
    EXPECT_EQ(user.value("comment"), "60m,20,0,voucher");
    EXPECT_EQ(user.value("name"), page->voucherCode());
    // The amount is shown as the whole price with a "P" in front.
    EXPECT_EQ(page->voucherAmount(), "P20");
    // Validity and expiry are compared against GeneratedVoucherModel's own formatting rather than
    // fixed text.
    EXPECT_EQ(page->voucherLimit(), GeneratedVoucherModel(QString(), 20, 90, 60).formattedValidity());
    EXPECT_EQ(page->voucherExpiry(), GeneratedVoucherModel::formatMinutes(60));

    page->copyVoucher();
    // The fixture's clipboard records each copy; exactly one copy, of the shown code, is expected.
    EXPECT_EQ(env.clipboard().copied, QStringList{page->voucherCode()});
    EXPECT_EQ(lastNotice(), "Voucher code copied");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Copy);
    Q_UNUSED(other);
}

// A tap while the page's own progress or result dialog is up (opening included) starts nothing:
// a double tap makes one voucher, and it stays the one shown.
TEST_F(ConnectionPageTest, ATapWhileItsDialogIsUpStartsNothing) {
    const QString id = env.seedConnection("Lobby");
    const QString button = env.seedButton(id, 20, 90, 60, "default", 0);
    // The only connection is already the selected one: its buttons are read by a reload.
    env.reload();
    open(id);
    ASSERT_EQ(page->buttons()->count(), 1);
    QSignalSpy generated(page.get(), &GenerateConnectionController::voucherGenerated);
    page->generate(button);
    EXPECT_TRUE(page->progressShown());
    // This second tap arrives while progress is still showing and is ignored.
    page->generate(button);
    ASSERT_TRUE(waitUntil([&] { return generated.count() == 1; }));
    EXPECT_TRUE(page->resultShown());
    // A tap while the result is showing is ignored as well. settle gives it every chance to start
    // before the count is checked.
    page->generate(button);
    env.settle();
    EXPECT_EQ(generated.count(), 1);
    EXPECT_FALSE(page->progressShown());
    ASSERT_EQ(env.router().users().size(), 1);
    EXPECT_EQ(env.router().users().first().value("name"), page->voucherCode());

    // Once the dialog has closed a tap makes the next voucher.
    page->resultClosed();
    page->generate(button);
    ASSERT_TRUE(waitUntil([&] { return generated.count() == 2; }));
    EXPECT_EQ(env.router().users().size(), 2);
}

TEST_F(ConnectionPageTest, AnUnreachableRouterShowsDisconnectedAndAMissingAddressItsOwnBanner) {
    // Nothing listens on the port of a closed router.
    AppSettingsModel dead = env.routerSettings().copyWith(env.router().host(), "secret", 1, "admin", Value("username"));
    const QString deadId = env.seedConnection("Dead", dead);
    open(deadId);
    EXPECT_TRUE(page->unreachable());
    EXPECT_FALSE(page->online());
    EXPECT_EQ(page->bannerText(), "Disconnected");
    // An unreachable router shows only in the banner; it raises no notice.
    EXPECT_TRUE(notices.isEmpty());

    // A blank host gives the missing-address state, which is separate from the unreachable one.
    AppSettingsModel none = env.routerSettings().copyWith("  ", "", 8728, "admin", Value("username"));
    const QString noneId = env.seedConnection("Empty", none);
    env.seedButton(noneId, 5, 60, 0);
    env.reload();
    // A fresh page, so the first page's state does not carry over. The fixture's spy stays on the
    // old page, which is why a new spy follows.
    page = std::make_unique<GenerateConnectionController>();
    QSignalSpy emptyNotices(page.get(), &PageController::noticeShown);
    open(noneId);
    EXPECT_EQ(page->addressLine(), "No IP configured");
    EXPECT_EQ(page->bannerText(), "MikroTik address is missing");
    EXPECT_EQ(page->title(), "Empty");
    env.router().clearReceived();
    // Without an address, generate refuses at once: one notice, no progress, and after
    // clearReceived nothing is sent to the router.
    page->generate(env.provider().buttons().first().buttonId());
    ASSERT_EQ(emptyNotices.count(), 1);
    EXPECT_EQ(emptyNotices.last().at(0).toString(), "Configure the MikroTik address first");
    EXPECT_FALSE(page->progressShown());
    EXPECT_TRUE(env.router().received().isEmpty());
}

TEST_F(ConnectionPageTest, ARefusedSelectionEndsTheBindingWithTheNotice) {
    env.seedConnection("Lobby");
    const QString id = env.seedConnection("Annex");
    ASSERT_NE(env.provider().selectedConnectionId(), id);
    // Failing the voucher_buttons read makes the selection of "Annex" fail during binding.
    env.store().failWhen = [](const QString& path, bool) { return path.contains("voucher_buttons"); };
    open(id);
    env.store().failWhen = nullptr;
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    // After the failure the page leaves the connecting state, and the provider is not left
    // loading.
    EXPECT_FALSE(page->connecting());
    EXPECT_FALSE(env.provider().isLoading());
}

TEST_F(ConnectionPageTest, AFailedGenerationShowsTheStateObjectsText) {
    const QString id = env.seedConnection("Lobby");
    env.seedButton(id, 20, 90, 60);
    env.reload();
    open(id);
    // Only the user add is answered with a trap. Returning nullopt leaves every other command to
    // the router's usual replies.
    env.router().setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.first() != "/ip/hotspot/user/add") return std::nullopt;
        QList<QStringList> trap{{"!trap", "=message=failure: already have user with this name"}};
        // The reply copies the request's .tag when there is one, so that both !trap and !done can
        // be matched to the tagged request.
        if (auto tag = fakes::FakeRouter::tagOf(s)) trap[0].append(".tag=" + *tag);
        trap.append(QStringList{"!done"});
        if (auto tag = fakes::FakeRouter::tagOf(s)) trap[1].append(".tag=" + *tag);
        return fakes::FakeRouter::encode(trap);
    });
    page->generate(env.provider().buttons().first().buttonId());
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_FALSE(page->progressShown());
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    // The notice is exactly the provider's errorMessage for the trap.
    EXPECT_EQ(lastNotice(), *env.provider().errorMessage());
    EXPECT_TRUE(page->voucherCode().isEmpty());
    // The router answered: it is reachable.
    EXPECT_TRUE(page->online());
}

// A voucher add that cannot reach the router takes the pill to "Offline": the router refusing the
// connection, or resetting it under the add.
class UnreachableRouterTest : public ConnectionPageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreachableRouterTest, AFailedAddShowsTheRouterOffline) {
    const QString how = QString::fromLatin1(GetParam());
    const QString id = env.seedConnection("Lobby");
    env.seedButton(id, 20, 90, 60);
    env.reload();
    open(id);
    ASSERT_TRUE(page->online());
    // "refused" stops listening and closes open connections, so the add cannot connect. "reset"
    // keeps the connection until the add arrives and then resets it.
    if (how == "refused") {
        env.router().stopListening();
        env.router().dropConnections(fakes::FakeRouter::Drop::Close);
    } else {
        env.router().setDropOn("/ip/hotspot/user/add", fakes::FakeRouter::Drop::Reset);
    }
    page->generate(env.provider().buttons().first().buttonId());
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    EXPECT_TRUE(page->voucherCode().isEmpty());
    EXPECT_FALSE(page->online()) << lastNotice().toStdString();
    // Both the page and the provider treat the router as disconnected, and no user was created.
    EXPECT_FALSE(env.provider().mikrotikConnected());
    EXPECT_TRUE(env.router().users().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachWay, UnreachableRouterTest, ::testing::Values("refused", "reset"));

TEST_F(ConnectionPageTest, APageClosedMidGenerationLeavesTheVoucherToTheStateObject) {
    const QString id = env.seedConnection("Lobby");
    env.seedButton(id, 20, 90, 60);
    env.reload();
    open(id);
    // A 300 ms reply delay keeps the add pending, so the page can be destroyed while the add is in
    // flight.
    env.router().setReplyDelay(300);
    page->generate(env.provider().buttons().first().buttonId());
    ASSERT_TRUE(waitUntil([&] { return env.router().receivedCommands().contains("/ip/hotspot/user/add"); }));
    EXPECT_TRUE(page->progressShown());
    page.reset();
    // The state object finishes the voucher with nobody left to tell.
    ASSERT_TRUE(waitUntil([&] { return !env.provider().isGenerating(); }));
    // The provider still completes the voucher after the page is gone, so one user exists on the
    // router.
    EXPECT_EQ(env.router().users().size(), 1);
    env.router().setReplyDelay(0);
}

class DemoConnectionPageTest : public ConnectionPageTest {
protected:
    // With manualTime the tests drive env.timers() and env.clock() by hand.
    DemoConnectionPageTest() : ConnectionPageTest(testing_support::AppFixture::Options{.manualTime = true}) {}
};

TEST_F(DemoConnectionPageTest, DemoModeGeneratesWithoutAnAddressAndIsNeverOnline) {
    AppSettingsModel demo("dm", 6, true, "", 8728, "", "", Value("username"));
    const QString id = env.seedConnection("Demo", demo);
    env.seedButton(id, 5, 60, 0);
    env.reload();
    open(id);
    EXPECT_FALSE(page->online());
    EXPECT_FALSE(page->unreachable());
    EXPECT_TRUE(page->bannerText().isEmpty());
    QSignalSpy generated(page.get(), &GenerateConnectionController::voucherGenerated);
    page->generate(env.provider().buttons().first().buttonId());
    EXPECT_TRUE(page->progressShown());
    // Under manual time nothing finishes at 999 ms; the 1000th ms completes the demo generation.
    env.timers().advance(999);
    EXPECT_EQ(generated.count(), 0);
    env.timers().advance(1);
    ASSERT_TRUE(waitUntil([&] { return generated.count() == 1; }));
    // The code starts with "DM", the settings' "dm" in upper case, and no connection to the router
    // was ever opened.
    EXPECT_TRUE(page->voucherCode().startsWith("DM"));
    EXPECT_EQ(env.router().connectionCount(), 0);
    EXPECT_FALSE(page->online());
}

// A voucher cut by the budget must not be added later by a retry on a connection of its own: the
// name read uses up all but 100 ms of the budget, the add hangs and is cut, and its own time limit
// then ends after the budget did.
TEST_F(DemoConnectionPageTest, AVoucherCutByTheBudgetNeverReachesTheRouter) {
    const QString other = env.seedConnection("Annex");
    const QString id = env.seedConnection("Lobby");
    env.seedButton(id, 20, 90, 60);
    env.reload();
    open(id);
    // The names are read again during the voucher: another connection bound in between.
    testing_support::run(env.provider().selectConnection(other));
    testing_support::run(env.provider().selectConnection(id));
    int adds = 0;
    bool slowRead = false;
    // The first profile read jumps the clock to 100 ms short of the budget. The first add gets an
    // empty reply, so it hangs.
    env.router().setResponder([this, &adds, &slowRead](const QStringList& s) -> std::optional<QByteArray> {
        if (s.first() == "/ip/hotspot/user/profile/print" && !slowRead) {
            slowRead = true;
            env.clock().advance(AppProvider::kVoucherGenerationBudget.count() - 100);
        }
        if (s.first() == "/ip/hotspot/user/add" && ++adds == 1) return QByteArray();  // the first one hangs
        return std::nullopt;
    });
    page->generate(env.provider().buttons().first().buttonId());
    ASSERT_TRUE(waitUntil([&] { return adds == 1; }));
    // 100 ms more reaches the budget exactly, which cuts the voucher.
    env.timers().advance(100);
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    // The notice states the budget as 3 minutes.
    EXPECT_TRUE(lastNotice().startsWith("Voucher generation timed out after 3 minutes.")) << lastNotice().toStdString();
    EXPECT_FALSE(page->progressShown());
    // Past the add's own time limit.
    testing_support::spin(500);
    EXPECT_EQ(adds, 1);
    EXPECT_TRUE(env.router().users().isEmpty());
}


// The connecting banner is up from the start and stays while the router's answer is awaited.
TEST_F(ConnectionPageTest, TheConnectingBannerShowsWhileTheRouterIsChecked) {
    const QString id = env.seedConnection("Lobby");
    // A 300 ms delay keeps the router's answer pending while the banner is checked.
    env.router().setReplyDelay(300);
    page->setConnectionId(id);
    page->start();
    EXPECT_TRUE(page->connecting());
    ASSERT_TRUE(waitUntil([&] { return !env.router().received().isEmpty(); }));
    // The page is still connecting after the router has received the first command, and stays so
    // until binding ends.
    EXPECT_TRUE(page->connecting());
    ASSERT_TRUE(waitUntil([&] { return !page->binding(); }));
    env.router().setReplyDelay(0);
    EXPECT_FALSE(page->connecting());
    EXPECT_TRUE(page->online());
}

}  // namespace
}  // namespace pennawick
