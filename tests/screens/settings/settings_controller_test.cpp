// The settings page: its checks at their boundaries and in their order, saving and testing against
// the loopback router, and the voucher button dialog with the router's profiles.
#include "providers/app_provider.h"
#include "screens/settings/settings_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"
#include "widgets/app_notification.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace pennawick {
namespace {

using testing_support::waitUntil;

// One row for settingsError: the code-length text, the port text, and the message expected back,
// where an empty message means both fields pass.
struct SettingsCase {
    const char* codeLength;
    const char* port;
    const char* error;
};
class SettingsCheckTest : public ::testing::TestWithParam<SettingsCase> {};
// The length check runs before the port check. The row {"x", "0"} has both fields bad, yet it
// expects only the length message, so swapping the two checks in settingsError fails that row.
TEST_P(SettingsCheckTest, CodeLengthThenPort) {
    const auto c = GetParam();
    EXPECT_EQ(SettingsController::settingsError(c.codeLength, c.port), c.error);
}
const char* const kLength = "Code length must be between 5 and 7";
const char* const kPort = "Enter a valid API port";
// The rows fix the boundaries. Lengths 5 and 7 pass, while 4, 8, "x" and empty fail. " 7 " passes,
// so the text is trimmed before it is read. Ports 1 and 65535 pass, while 0, 65536 and "x" fail. A
// port of only spaces passes as an empty field, which AnEmptyAddressSavesWithoutATest shows being
// stored as 8728.
INSTANTIATE_TEST_SUITE_P(Fields, SettingsCheckTest,
                         ::testing::Values(SettingsCase{"4", "8728", kLength}, SettingsCase{"5", "8728", ""},
                                           SettingsCase{" 7 ", "8728", ""}, SettingsCase{"8", "8728", kLength},
                                           SettingsCase{"x", "0", kLength}, SettingsCase{"", "8728", kLength},
                                           SettingsCase{"6", "0", kPort}, SettingsCase{"6", "1", ""},
                                           SettingsCase{"6", "65535", ""}, SettingsCase{"6", "65536", kPort},
                                           SettingsCase{"6", "x", kPort}, SettingsCase{"6", "  ", ""}));

// One row for buttonError: its six texts in call order, then the expected message. buttonError
// takes the order second, while saveButton takes it sixth, after the four time fields.
struct ButtonCase {
    const char* price;
    const char* order;
    const char* vh;
    const char* vm;
    const char* eh;
    const char* em;
    const char* error;
};
class ButtonCheckTest : public ::testing::TestWithParam<ButtonCase> {};
// The price is checked first, then the order, then the times. For example, {"0.5", "x"} reports
// the amount, not the order. {"1e20", "x"} reports the too-large amount, not the order.
TEST_P(ButtonCheckTest, PriceThenOrderThenTime) {
    const auto c = GetParam();
    EXPECT_EQ(SettingsController::buttonError(c.price, c.order, c.vh, c.vm, c.eh, c.em), c.error);
}
const char* const kAmount = "Amount must be at least PHP 1";
const char* const kOrder = "Order must be a number";
const char* const kTime = "Set a validity or expiry time first";
const char* const kNegative = "Hours and minutes cannot be negative";
// The amount must parse to a finite number of at least 1, so "nan", "inf", "Infinity", "abc" and
// 0.001 fail. 9.2e18 passes and 1e20 is too large. An empty order fails, while "-3" passes.
// All-zero or unreadable times fail, and one expiry minute is enough. A negative field fails even
// when the total is positive: -1 hour plus 90 minutes would be 30 minutes, but it is refused. "-0"
// counts as zero. The price check still comes before the negative check.
INSTANTIATE_TEST_SUITE_P(
    Fields, ButtonCheckTest,
    ::testing::Values(ButtonCase{"0.5", "0", "1", "0", "0", "0", kAmount}, ButtonCase{"1", "0", "1", "0", "0", "0", ""},
                      ButtonCase{"nan", "0", "1", "0", "0", "0", kAmount},
                      ButtonCase{"inf", "0", "1", "0", "0", "0", kAmount},
                      ButtonCase{"Infinity", "0", "1", "0", "0", "0", kAmount},
                      ButtonCase{"abc", "0", "1", "0", "0", "0", kAmount},
                      ButtonCase{"0.5", "x", "1", "0", "0", "0", kAmount},
                      ButtonCase{"5", "x", "1", "0", "0", "0", kOrder}, ButtonCase{"5", "", "1", "0", "0", "0", kOrder},
                      ButtonCase{"1", "0", "0", "0", "0", "0", kTime}, ButtonCase{"1", "0", "x", "y", "", "", kTime},
                      ButtonCase{"1", "0", "0", "0", "0", "1", ""}, ButtonCase{"1", "-3", "0", "1", "0", "0", ""},
                      ButtonCase{"1", "0", "9223372036854775807", "0", "0", "0", "Validity or expiry is too long"},
                      // The price of the router's sale log: its whole part must fit a RouterOS number.
                      ButtonCase{"0.001", "0", "1", "0", "0", "0", kAmount},
                      ButtonCase{"9.2e18", "0", "1", "0", "0", "0", ""},
                      ButtonCase{"1e20", "0", "1", "0", "0", "0", "Amount is too large for RouterOS"},
                      ButtonCase{"1e20", "x", "1", "0", "0", "0", "Amount is too large for RouterOS"},
                      // No hours or minutes below zero, whatever the other fields add up to.
                      ButtonCase{"1", "0", "-5", "0", "0", "0", kNegative}, ButtonCase{"1", "0", "1", "-30", "0", "0", kNegative},
                      ButtonCase{"1", "0", "0", "0", "-1", "90", kNegative}, ButtonCase{"1", "0", "1", "0", "0", " -1 ", kNegative},
                      ButtonCase{"0", "0", "-5", "0", "0", "0", kAmount}, ButtonCase{"1", "0", "-0", "5", "0", "0", ""}));

// durationSeconds is hours*3600 + minutes*60. For example, ("100", "30") gives 360000 + 1800 =
// 361800. Unreadable hours count as zero, so ("x", "90") gives 90*60 = 5400. 2562047788 hours is
// 9223372036800 s, which is about 9.2234e18 µs and still fits a signed 64-bit value. 2562047789
// hours goes past it and yields nullopt.
TEST(SettingsRulesTest, DurationsConvertWithoutOverflowAndPrefixIsCut) {
    EXPECT_EQ(SettingsController::durationSeconds("100", "30"), 100 * 3600 + 30 * 60);
    EXPECT_EQ(SettingsController::durationSeconds("x", "90"), 5400);
    // The largest whole hours a stored duration (microseconds) holds, and one more.
    EXPECT_EQ(SettingsController::durationSeconds("2562047788", "0"), 2562047788LL * 3600);
    EXPECT_EQ(SettingsController::durationSeconds("2562047789", "0"), std::nullopt);
    EXPECT_EQ(SettingsController::durationSeconds("9223372036854775807", "0"), std::nullopt);
    // A huge negative minute count also yields nullopt rather than wrapping. prefixToStore trims,
    // upper-cases and drops the "123" after the dash. amountText rounds 12.5 up to 13.
    EXPECT_EQ(SettingsController::durationSeconds("0", "-9223372036854775807"), std::nullopt);
    EXPECT_EQ(SettingsController::prefixToStore("  wifi-123 "), "WIFI-");
    EXPECT_EQ(SettingsController::amountText(12.5), "PHP 13");
}

// Each test starts with one seeded connection named "Lobby" selected against the loopback router.
// It has a fresh controller and a spy on every notice the page emits.
class SettingsControllerTest : public ::testing::Test {
protected:
    SettingsControllerTest() {
        connectionId = env.seedConnection("Lobby");
        // The selection runs to completion before the controller is built, so the controller
        // starts with this connection already selected.
        finish(env.provider().selectConnection(connectionId));
        page = std::make_unique<SettingsController>();
        // Each recorded notice holds the text at index 0 and the variant at index 1, which is how
        // lastNotice and lastVariant read it.
        notices = std::make_unique<QSignalSpy>(page.get(), &PageController::noticeShown);
    }
    testing_support::AppFixture env;
    QString connectionId;
    std::unique_ptr<SettingsController> page;
    std::unique_ptr<QSignalSpy> notices;

    // Returns an empty string while no notice has been shown.
    QString lastNotice() const { return notices->isEmpty() ? QString() : notices->last().at(0).toString(); }
    // Returns -1 while no notice has been shown.
    int lastVariant() const { return notices->isEmpty() ? -1 : notices->last().at(1).toInt(); }
    // The router's port as text, in the form the page's port field takes.
    QString port() { return QString::number(env.router().port()); }
    template<typename T>
    static T finish(QCoro::Task<T>&& t) { return testing_support::run(std::move(t)); }
    static void finish(QCoro::Task<void>&& t) { testing_support::run(std::move(t)); }
    // True once the page is neither saving nor testing and the button form is not saving. It is
    // false if waitUntil gives up first.
    bool idle() {
        return waitUntil([&] { return !page->saving() && !page->testing() && !page->buttonForm()->saving(); });
    }
};

// With nothing edited yet, the page shows the seeded host and port, the user "admin", code length
// 5 and the mode "usernamePassword". The status reads "Not connected" because no test has run.
TEST_F(SettingsControllerTest, TheFieldsOpenWithTheStoredSettings) {
    EXPECT_TRUE(page->hasConnection());
    EXPECT_EQ(page->address(), env.router().host());
    EXPECT_EQ(page->portText(), port());
    EXPECT_EQ(page->username(), "admin");
    EXPECT_EQ(page->codeLengthText(), "5");
    EXPECT_EQ(page->credentialMode(), "usernamePassword");
    EXPECT_EQ(page->statusText(), "Not connected");
}

// A bad code length stops both save and test at the check, before any store write or router
// request.
TEST_F(SettingsControllerTest, ARefusedCodeLengthStoresNothingAndSendsNoLogin) {
    // Clears the router's log so the /login check below sees only what these two calls sent.
    env.router().clearReceived();
    page->save("", "4", env.router().host(), port(), "admin", "secret", "username");
    page->test("", "4", env.router().host(), port(), "admin", "secret", "username");
    ASSERT_TRUE(idle());
    env.settle();
    // Exactly one notice per call: the refusal, with no later save or connection notice.
    ASSERT_EQ(notices->count(), 2);
    EXPECT_EQ(lastNotice(), "Code length must be between 5 and 7");
    // The test did not run on the settings already held.
    EXPECT_FALSE(env.router().receivedCommands().contains("/login"));
    // "username" was passed, but the stored mode is still the seeded one, so the refused save
    // wrote nothing.
    EXPECT_EQ(env.provider().settings().voucherCredentialMode(), "usernamePassword");
}

// The save's arguments are the prefix, code length, host, port, user, password and credential
// mode. Surrounding spaces on the prefix, host and user are trimmed before storing.
TEST_F(SettingsControllerTest, AGoodSaveLogsInThenReadsProfiles) {
    env.router().setProfiles({{{"name", "default"}}, {{"name", "Gold"}}});
    env.router().clearReceived();
    page->save(" wifi-123 ", "6", " " + env.router().host() + " ", port(), " admin ", "secret", "username");
    ASSERT_TRUE(waitUntil([&] { return !notices->isEmpty(); }));
    EXPECT_EQ(lastNotice(), "Connection settings saved");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Success);
    EXPECT_FALSE(page->saving());
    const QStringList commands = env.router().receivedCommands();
    ASSERT_FALSE(commands.isEmpty());
    // The login is the first command, and the profile list is read after it.
    EXPECT_EQ(commands.first(), "/login");
    EXPECT_TRUE(commands.contains("/ip/hotspot/user/profile/print"));
    const AppSettingsModel s = env.provider().settings();
    EXPECT_EQ(s.prefix(), "WIFI-");
    EXPECT_EQ(s.codeLength(), 6);
    EXPECT_EQ(s.mikrotikUsername(), "admin");
    EXPECT_EQ(s.mikrotikHost(), env.router().host());
    EXPECT_EQ(s.voucherCredentialMode(), "username");
    EXPECT_FALSE(s.testMode());
    // The status counts the two profiles that the router returned.
    EXPECT_EQ(page->statusText(), "Connected - 2 profile(s) loaded");
}

// A test first saves the fields, then connects, so each run emits two notices. That is why the
// failing run waits for a count of four.
TEST_F(SettingsControllerTest, TestingConnectsAndAWrongPasswordShowsItsText) {
    env.router().setProfiles({{{"name", "default"}}, {{"name", "Gold"}}});
    page->test("", "5", env.router().host(), port(), "admin", "secret", "usernamePassword");
    ASSERT_TRUE(waitUntil([&] { return notices->count() >= 2; }));
    EXPECT_EQ(notices->at(0).at(0).toString(), "Connection settings saved");
    EXPECT_EQ(lastNotice(), "MikroTik connection successful");
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(page->statusText(), "Connected - 2 profile(s) loaded");

    page->test("", "5", env.router().host(), port(), "admin", "wrong", "usernamePassword");
    ASSERT_TRUE(waitUntil([&] { return notices->count() >= 4; }));
    EXPECT_EQ(lastNotice(), "Could not connect to MikroTik");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    EXPECT_FALSE(page->testing());
    // A failed test sets the status back to "Not connected".
    EXPECT_EQ(page->statusText(), "Not connected");
}

// An address of only spaces is treated as empty. The settings are saved, but no connection is
// attempted.
TEST_F(SettingsControllerTest, AnEmptyAddressSavesWithoutATest) {
    env.router().clearReceived();
    page->save("", "5", "  ", " ", "", "", "username");
    ASSERT_TRUE(waitUntil([&] { return !notices->isEmpty(); }));
    EXPECT_EQ(lastNotice(), "Connection settings saved");
    // Nothing of any kind reached the router, not just no login.
    EXPECT_TRUE(env.router().received().isEmpty());
    EXPECT_EQ(env.provider().settings().mikrotikPort(), 8728);  // the empty port field
}

TEST_F(SettingsControllerTest, ARefusedSettingsWriteClearsTheFlagWithANotice) {
    // Refuses writes under the connections path. The page must report the error and clear its
    // saving flag.
    env.store().failWhen = [](const QString& path, bool) { return path.contains("/mikrotik_connections/"); };
    page->save("", "5", "", "8728", "", "", "username");
    ASSERT_TRUE(waitUntil([&] { return !notices->isEmpty(); }));
    // The failure is removed as soon as the notice arrives, so later writes by the fixture are not
    // refused.
    env.store().failWhen = nullptr;
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
    EXPECT_NE(lastNotice(), "Connection settings saved");
    EXPECT_FALSE(page->saving());
}

// The stored profile list holds only "default", while the router has three. The dialog must show
// the router's three, so opening it reads the router first.
TEST_F(SettingsControllerTest, TheDialogReadsTheRoutersProfilesFirstAndAddsAButton) {
    env.router().setProfiles({{{"name", "default"}}, {{"name", "Gold"}}, {{"name", "Silver"}}});
    env.seedButton(connectionId, 10, 60, 0);
    env.reload();
    ASSERT_EQ(env.provider().hotspotProfileNames(), QStringList{"default"});
    QSignalSpy ready(page.get(), &SettingsController::buttonDialogReady);
    QSignalSpy done(page.get(), &SettingsController::buttonDialogDone);
    page->openButtonDialog("");
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    VoucherButtonForm* form = page->buttonForm();
    EXPECT_EQ(form->profileNames(), (QStringList{"default", "Gold", "Silver"}));
    EXPECT_FALSE(form->editing());
    EXPECT_EQ(form->orderText(), "1");  // one button already
    // A new button proposes the first profile, and its price field starts empty.
    EXPECT_EQ(form->profile(), "default");
    EXPECT_TRUE(form->priceText().isEmpty());

    // A price below 1 is refused synchronously: the error text is checked with no wait, and
    // nothing is written.
    page->saveButton("0.5", "1", "0", "0", "0", "x", "Gold");
    EXPECT_EQ(form->errorText(), "Amount must be at least PHP 1");
    // Worked example: validity is 1 h 30 min = 90*60 s and expiry is 2 h 0 min = 7200 s, with
    // order 1 and amount 25.
    page->saveButton("25", "1", "30", "2", "0", "1", "Gold");
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    // A successful save clears the earlier error text.
    EXPECT_TRUE(form->errorText().isEmpty());
    ASSERT_EQ(env.provider().buttons().size(), 2);
    const auto added = env.provider().buttons().last();
    EXPECT_EQ(added.amount(), 25);
    EXPECT_EQ(added.validitySeconds(), 90 * 60);
    EXPECT_EQ(added.expirySeconds(), 2 * 3600);
    EXPECT_EQ(added.profile(), "Gold");
    EXPECT_EQ(added.order(), 1);
    // The page's own button list picks up the new button, not just the provider.
    EXPECT_EQ(page->buttons()->count(), 2);
}

TEST_F(SettingsControllerTest, ATestWithoutATextOfItsOwnShowsTheConnectionText) {
    // An earlier, unrelated failure leaves its text in the state object.
    QSignalSpy ready(page.get(), &SettingsController::buttonDialogReady);
    page->openButtonDialog("");
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    env.store().failWhen = [](const QString& path, bool) { return path.contains("voucher_buttons"); };
    page->saveButton("5", "1", "0", "0", "0", "0", "default");
    ASSERT_TRUE(idle());
    env.store().failWhen = nullptr;
    // This is the leftover error text that the later test must not show as its own.
    ASSERT_TRUE(env.provider().errorMessage().has_value());

    // An empty address: the test fails without a text.
    page->test("", "5", "", "", "admin", "", "username");
    // The two notices are the save and then the failure. The failure must use the generic
    // connection text, not the provider's stale message.
    ASSERT_TRUE(waitUntil([&] { return notices->count() >= 2; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(lastNotice(), "Could not connect to MikroTik");
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
}

// A save whose dialog was opened anew meanwhile: its late result neither closes nor fills the new one.
class SettingsLateButtonTest : public SettingsControllerTest, public ::testing::WithParamInterface<bool> {};
// The gate holds the first dialog's write while a second dialog opens. When the write later
// succeeds or fails, it must not close the new dialog, replace its error or leave it saving. The
// provider still records the button when the write succeeds.
TEST_P(SettingsLateButtonTest, AResultReachesOnlyTheDialogThatStartedIt) {
    const bool fails = GetParam();
    QSignalSpy ready(page.get(), &SettingsController::buttonDialogReady);
    QSignalSpy done(page.get(), &SettingsController::buttonDialogDone);
    page->openButtonDialog("");
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    // Closing the gate parks store writes until it is opened again.
    env.store().gate.close();
    page->saveButton("5", "1", "0", "0", "0", "0", "default");
    // Waits until the write is parked, so the dialog is certain to reopen in the middle of the
    // save.
    ASSERT_TRUE(waitUntil([&] { return env.store().gate.waiting() >= 1; }));
    ASSERT_TRUE(page->buttonForm()->saving());

    page->openButtonDialog("");
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 2; }));
    page->saveButton("0", "1", "0", "0", "0", "0", "default");  // the new dialog's own check
    ASSERT_EQ(page->buttonForm()->errorText(), "Amount must be at least PHP 1");
    // In the failing run, the failure is set before the gate opens, so the parked write is the one
    // refused.
    if (fails) env.store().failWhen = [](const QString& path, bool) { return path.contains("voucher_buttons"); };
    env.store().gate.open();
    env.settle();
    // Gives the late result time to arrive. The checks below then show it had no effect on the new
    // dialog.
    testing_support::spin(100);
    env.store().failWhen = nullptr;
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(page->buttonForm()->errorText(), "Amount must be at least PHP 1");
    EXPECT_FALSE(page->buttonForm()->saving());
    EXPECT_EQ(env.provider().buttons().size(), fails ? 0 : 1);
}
// Names the two runs "Stored" and "Fails" instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Outcomes, SettingsLateButtonTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fails" : "Stored"; });

// A store failure keeps the dialog open. It shows "Failed to save button: " followed by the
// failure's text, and it adds nothing.
TEST_F(SettingsControllerTest, ARefusedAddKeepsTheDialogOpenWithItsText) {
    QSignalSpy ready(page.get(), &SettingsController::buttonDialogReady);
    QSignalSpy done(page.get(), &SettingsController::buttonDialogDone);
    page->openButtonDialog("");
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    env.store().failWhen = [](const QString& path, bool) { return path.contains("voucher_buttons"); };
    page->saveButton("5", "1", "0", "0", "0", "0", "default");
    ASSERT_TRUE(idle());
    env.store().failWhen = nullptr;
    EXPECT_EQ(done.count(), 0);
    EXPECT_TRUE(page->buttonForm()->errorText().startsWith("Failed to save button: "))
        << page->buttonForm()->errorText().toStdString();
    EXPECT_TRUE(env.provider().buttons().isEmpty());
}

// The button is seeded at 12.5 with the "Platinum" profile and order 3, then rewritten with a
// validity of 90 s and an expiry of 3725 s. The form shows 13 as the price. 90 s becomes 0 h 1
// min, and 3725 s becomes 1 h 2 min, with the 5 s dropped. Saving the form unchanged therefore
// stores 13, 60 s and 3720 s.
TEST_F(SettingsControllerTest, EditingRoundsThePriceDropsSecondsAndKeepsAnUnknownProfile) {
    const QString id = env.seedButton(connectionId, 12.5, 0, 0, "Platinum", 3);
    // A validity of 90 seconds: written through the state object.
    env.reload();
    const VoucherButtonModel seeded = env.provider().buttons().first();
    // The model's arguments are the id, validity, expiry, amount, profile and order.
    ASSERT_TRUE(finish(env.provider().updateVoucherButton(VoucherButtonModel(
        id, std::chrono::seconds(90), std::chrono::seconds(3725), 12.5, "Platinum", 3))));
    Q_UNUSED(seeded);
    QSignalSpy ready(page.get(), &SettingsController::buttonDialogReady);
    QSignalSpy done(page.get(), &SettingsController::buttonDialogDone);
    page->openButtonDialog(id);
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
    VoucherButtonForm* form = page->buttonForm();
    EXPECT_TRUE(form->editing());
    EXPECT_EQ(form->priceText(), "13");
    EXPECT_EQ(form->validityHours(), "0");
    EXPECT_EQ(form->validityMinutes(), "1");
    EXPECT_EQ(form->expiryHours(), "1");
    EXPECT_EQ(form->expiryMinutes(), "2");
    EXPECT_EQ(form->orderText(), "3");
    EXPECT_EQ(form->profile(), "Platinum");
    // "Platinum" is kept as the profile text even though the selector points at index 0.
    EXPECT_EQ(form->profileIndex(), 0);  // not on the router: the first name shows

    // The form's own texts are passed back, so any change in the stored values comes only from the
    // round trip.
    page->saveButton(form->priceText(), form->validityHours(), form->validityMinutes(), form->expiryHours(),
                     form->expiryMinutes(), form->orderText(), form->profile());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    const auto stored = env.provider().buttons().first();
    EXPECT_EQ(stored.buttonId(), id);
    EXPECT_EQ(stored.amount(), 13);
    EXPECT_EQ(stored.validitySeconds(), 60);
    EXPECT_EQ(stored.expirySeconds(), 3720);
    EXPECT_EQ(stored.profile(), "Platinum");
}

// A successful delete shows no notice, not even after the events settle. A failed delete shows an
// error notice.
TEST_F(SettingsControllerTest, DeletingReportsNothingAndAFailureIsANotice) {
    const QString id = env.seedButton(connectionId, 5, 60, 0);
    env.reload();
    ASSERT_EQ(page->buttons()->count(), 1);
    page->deleteButton(id);
    ASSERT_TRUE(waitUntil([&] { return page->buttons()->count() == 0; }));
    env.settle();
    EXPECT_TRUE(notices->isEmpty());

    const QString other = env.seedButton(connectionId, 5, 60, 0);
    env.reload();
    // Refuses the delete's write so that the failure path runs.
    env.store().failWhen = [](const QString& path, bool) { return path.contains("voucher_buttons"); };
    page->deleteButton(other);
    ASSERT_TRUE(waitUntil([&] { return !notices->isEmpty(); }));
    env.store().failWhen = nullptr;
    EXPECT_EQ(lastVariant(), AppNotificationVariant::Error);
}

// A voucher button added, edited or deleted changes nothing on the router: the box goes on saying
// what the router is, and a Test of the same settings never shows it lost or with a made-up count.
class SettingsRouterStatusTest : public SettingsControllerTest, public ::testing::WithParamInterface<const char*> {};

// After a successful test, a button is added, edited or deleted. The status must still show the
// router's connection and profile count. A second test must not make the status pass through "Not
// connected" or any other count.
TEST_P(SettingsRouterStatusTest, AButtonChangeKeepsTheRoutersStatus) {
    const QString action = QString::fromLatin1(GetParam());
    env.router().setProfiles({{{"name", "default"}}, {{"name", "Gold"}}});
    const QString id = env.seedButton(connectionId, 10, 60, 0);
    env.reload();
    page->test("", "5", env.router().host(), port(), "admin", "secret", "usernamePassword");
    ASSERT_TRUE(waitUntil([&] { return notices->count() >= 2; }));
    ASSERT_EQ(page->statusText(), "Connected - 2 profile(s) loaded");

    QSignalSpy ready(page.get(), &SettingsController::buttonDialogReady);
    QSignalSpy done(page.get(), &SettingsController::buttonDialogDone);
    // The count before the change, so the delete can wait for exactly one fewer button.
    const int buttons = page->buttons()->count();
    if (action == "delete") {
        page->deleteButton(id);
        ASSERT_TRUE(waitUntil([&] { return page->buttons()->count() == buttons - 1; }));
    } else {
        // An empty id opens the dialog to add a button. The seeded id opens it to edit that
        // button.
        page->openButtonDialog(action == "edit" ? id : QString());
        ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
        page->saveButton("20", "1", "0", "0", "0", "2", "Gold");
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
    }
    env.settle();
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(page->statusText(), "Connected - 2 profile(s) loaded");

    QStringList seen;
    // Records the status text at every state change during the second test.
    QObject::connect(page.get(), &SettingsController::stateChanged, page.get(), [&] { seen << page->statusText(); });
    const int before = notices->count();
    page->test("", "5", env.router().host(), port(), "admin", "secret", "usernamePassword");
    ASSERT_TRUE(waitUntil([&] { return notices->count() >= before + 2; }));
    EXPECT_EQ(lastNotice(), "MikroTik connection successful");
    // Repeats are collapsed, so the list holds each distinct status seen, in order.
    seen.removeDuplicates();
    EXPECT_EQ(seen, QStringList{"Connected - 2 profile(s) loaded"});
}

INSTANTIATE_TEST_SUITE_P(EachChange, SettingsRouterStatusTest, ::testing::Values("add", "edit", "delete"));

// A fixture with no seeded or selected connection leaves the page with nothing to edit.
TEST(SettingsWithoutConnectionTest, NoSelectedConnectionHasNothingToEdit) {
    testing_support::AppFixture env;
    SettingsController page;
    EXPECT_FALSE(page.hasConnection());
}

}  // namespace
}  // namespace pennawick
