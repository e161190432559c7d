// The shell's rules and the sign-out that every sign-out control uses.
#include "backend_init.h"
#include "core/errors.h"
#include "platform/embedded_store.h"
#include "platform/url_opener.h"
#include "platform/user_folders.h"
#include "providers/app_provider.h"
#include "screens/shell/app_shell_controller.h"
#include "screens/shell/session_actions.h"
#include "screens/signin/login_controller.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace pennawick {
namespace {

using testing_support::AppFixture;

// PrintTo prints only the width, so a failing row is named by its width.
struct WidthCase {
    double width;
    int layout;
    friend void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.width; }
};
class ShellLayout : public ::testing::TestWithParam<WidthCase> {};
TEST_P(ShellLayout, FollowsTheWindowsWidth) { EXPECT_EQ(AppShellController::layoutFor(GetParam().width), GetParam().layout); }
// Widths below 700 are Compact, including 699.5, so no rounding up happens. Widths from 700 to
// 1099 are Medium, and 1100 and up are Wide.
INSTANTIATE_TEST_SUITE_P(Widths, ShellLayout,
                         ::testing::Values(WidthCase{320, AppShellController::Compact},
                                           WidthCase{699, AppShellController::Compact},
                                           WidthCase{699.5, AppShellController::Compact},
                                           WidthCase{700, AppShellController::Medium},
                                           WidthCase{1099, AppShellController::Medium},
                                           WidthCase{1100, AppShellController::Wide},
                                           WidthCase{2560, AppShellController::Wide}));

// The first index is clamped into 0..4, so -1 shows 0 and 9 shows 4. Every later setInitialIndex
// call has no effect.
TEST(ShellSelection, InitialIndexIsClampedAndSetOnce) {
    struct Case {
        int given;
        int shown;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{3, 3}, Case{4, 4}, Case{9, 4}}) {
        AppShellController shell;
        shell.setInitialIndex(c.given);
        EXPECT_EQ(shell.selectedIndex(), c.shown) << c.given;
        shell.setInitialIndex(1);
        EXPECT_EQ(shell.selectedIndex(), c.shown) << "a second initial index is ignored";
    }
}

// Each valid selection adds one to that destination's refresh token, even when it is already
// shown, so selecting 4 twice gives 2. Index 7 changes nothing. Three selectionChanged signals
// show that the repeated 4 still emits one and 7 emits none. The variant list gives the tokens for
// indexes 0 to 4.
TEST(ShellSelection, EverySelectionCountsAlsoOfTheShownDestination) {
    AppShellController shell;
    shell.setInitialIndex(0);
    QSignalSpy changes(&shell, &AppShellController::selectionChanged);
    shell.selectDestination(4);
    shell.selectDestination(4);
    shell.selectDestination(0);
    shell.selectDestination(7);  // not a destination
    EXPECT_EQ(shell.selectedIndex(), 0);
    EXPECT_EQ(shell.refreshToken(4), 2);
    EXPECT_EQ(shell.refreshToken(0), 1);
    EXPECT_EQ(shell.refreshToken(1), 0);
    EXPECT_EQ(shell.refreshTokensVariant(), (QVariantList{1, 0, 0, 0, 2}));
    EXPECT_EQ(changes.count(), 3);
}

TEST(ShellSelection, TheFiveDestinationsInOrder) {
    QStringList labels;
    for (const auto& d : AppShellController::destinations()) labels << d.toMap().value("label").toString();
    EXPECT_EQ(labels, (QStringList{"Dashboard", "Generate", "Vendos", "Script", "Wallet"}));
}

// A successful sign-out returns true and emits signedOut once. The provider is left signed out
// with no connections.
TEST(SignOut, ResetsTheStateAndSaysSo) {
    AppFixture env;
    SessionActions actions;
    QSignalSpy done(&actions, &SessionActions::signedOut);
    EXPECT_TRUE(testing_support::finish(actions.signOutNow()));
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(env.provider().isSignedIn());
    EXPECT_TRUE(env.provider().connections().isEmpty());
}

// A sign-in client whose sign-out fails.
class FailingSignOut final : public AuthClient {
public:
    FailingSignOut() : m_hub(AuthStateHub::create()) {}
    std::optional<AuthUser> currentUser() const override { return m_hub->user(); }
    Stream<std::optional<AuthUser>> authStateChanges() override { return m_hub->stream(); }
    QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential) override { co_return UserCredential{}; }
    // The co_return that never runs makes this a coroutine, so the exception travels through the
    // returned task.
    QCoro::Task<void> signOut() override {
        throw AppException(QStringLiteral("The credential store is locked"));
        co_return;
    }
    QCoro::Task<QString> idToken(bool) override { co_return QStringLiteral("token"); }
    bool needsWebSignIn() const override { return false; }
    void publish(std::optional<AuthUser> user) { m_hub->publish(std::move(user)); }

private:
    std::shared_ptr<AuthStateHub> m_hub;
};

// The provider uses a real embedded store in a temporary folder. Signing in by publishing a user
// must finish before the sign-out is tried.
TEST(SignOut, AFailureLeavesEverythingAsItWas) {
    QTemporaryDir dir;
    EmbeddedDocumentStore store(dir.filePath("store.sqlite"));
    FailingSignOut auth;
    AppProviderDeps deps;
    deps.store = &store;
    deps.authClient = &auth;
    AppProvider provider(deps);
    AuthUser user;
    user.uid = QStringLiteral("operator-1");
    auth.publish(user);
    ASSERT_TRUE(testing_support::waitUntil([&] { return provider.isSignedIn(); }));
    SessionActions actions;
    actions.setProvider(&provider);
    QSignalSpy done(&actions, &SessionActions::signedOut);
    QSignalSpy failed(&actions, &SessionActions::signOutFailed);
    // A failed sign-out returns false and does not emit signedOut. The provider stays signed in.
    EXPECT_FALSE(testing_support::finish(actions.signOutNow()));
    EXPECT_EQ(done.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    // The failure text is the exception's message prefixed with "Exception: ".
    EXPECT_EQ(failed.at(0).at(0).toString(), "Exception: The credential store is locked");
    EXPECT_TRUE(provider.isSignedIn());
}

// With store writes held at the gate, the first sign-in stays loading. A second tap during it
// starts nothing. Opening the gate lets the first sign-in finish.
TEST(SignIn, ATapWhileASignInRunsStartsNoSecond) {
    AppFixture env(AppFixture::Options{.signIn = false});
    LoginController login;
    env.store().gate.close();
    login.signIn();
    EXPECT_TRUE(login.lastTapStarted());
    ASSERT_TRUE(testing_support::waitUntil([&] { return env.provider().isLoading(); }));
    login.signIn();
    EXPECT_FALSE(login.lastTapStarted());
    env.store().gate.open();
    EXPECT_TRUE(testing_support::waitUntil([&] { return env.provider().isSignedIn() && !env.provider().isLoading(); }));
}

// A second default start with equal options returns the options already in use. A different
// apiKey, databaseURL or storageBucket raises "duplicate-app". A different appId, projectId or
// authDomain is accepted. In every case the host is initialized only once.
TEST(BackendStart, TheDefaultAppIsReusedOnlyWithTheSameKeyOptions) {
    BackendOptions base;
    base.apiKey = QStringLiteral("key");
    base.appId = QStringLiteral("1:23:web:45");
    base.messagingSenderId = QStringLiteral("23");
    base.projectId = QStringLiteral("demo-project");
    base.authDomain = QStringLiteral("demo-project.example.com");
    base.databaseURL = QStringLiteral("https://demo-project.example.com/db");
    base.storageBucket = QStringLiteral("demo-project.bucket");
    struct Case {
        const char* changed;
        // A member pointer, so that one loop can change one field per case.
        QString BackendOptions::*field;
        bool reused;
    };
    for (const Case c : {Case{"apiKey", &BackendOptions::apiKey, false}, Case{"databaseURL", &BackendOptions::databaseURL, false},
                         Case{"storageBucket", &BackendOptions::storageBucket, false},
                         Case{"appId", &BackendOptions::appId, true}, Case{"projectId", &BackendOptions::projectId, true},
                         Case{"authDomain", &BackendOptions::authDomain, true}}) {
        // Resetting before each case, and again after the loop, keeps every case and later tests
        // starting from no app.
        BackendApps::resetForTests();
        BackendApps::initializeDefault(base);
        EXPECT_EQ(BackendApps::initializeDefault(base), base) << "equal options are reused";
        BackendOptions other = base;
        other.*c.field += QStringLiteral("-other");
        if (c.reused) {
            EXPECT_NO_THROW(BackendApps::initializeDefault(other)) << c.changed;
        } else {
            try {
                BackendApps::initializeDefault(other);
                ADD_FAILURE() << c.changed << " was accepted";
            } catch (const AppException& e) {
                EXPECT_TRUE(e.text().contains("duplicate-app")) << e.text().toStdString();
            }
        }
        EXPECT_EQ(BackendApps::hostInitializations(), 1) << c.changed;
    }
    BackendApps::resetForTests();
}

TEST(BackendStart, AFailingFacilityLeavesTheOthersInstalled) {
    QStringList installed;
    const std::vector<FacilityRegistration> list = {
        {QStringLiteral("folders"), [&] { installed << "folders"; }},
        {QStringLiteral("preferences"), [] { throw AppException(QStringLiteral("no registry")); }},
        {QStringLiteral("browser"), [&] { installed << "browser"; }},
    };
    // A facility that throws is skipped, and the ones after it still run in order. The return
    // value counts the facilities installed.
    EXPECT_EQ(registerPlatformFacilities(list), 2);
    EXPECT_EQ(installed, (QStringList{"folders", "browser"}));
    // The program's own list installs the system facilities.
    RecordingUrlOpener recording;
    // A recording opener is installed first, so the check below shows that the program's list
    // replaces it.
    UrlOpener::setCurrent(&recording);
    EXPECT_EQ(registerPlatformFacilities(platformFacilities()), 2);
    EXPECT_NE(&UrlOpener::current(), &recording);
}

}  // namespace
}  // namespace pennawick

#include "platform/auth_client.h"
#include "widgets/shared_app_bar.h"

namespace pennawick {
namespace {

// The shown name is the trimmed display name. If that is blank, it is the trimmed phone number,
// otherwise "User". firstWord takes the text before the first space. Without a user, the name is
// "User" and the email is empty. The email is trimmed.
TEST(AppBarRules, TheShownNameAndItsFirstWord) {
    struct Case {
        const char* displayName;
        const char* phone;
        const char* shown;
        const char* first;
    };
    for (const Case c : {Case{"Ana Reyes Cruz", "", "Ana Reyes Cruz", "Ana"}, Case{"  Ana Reyes", "", "Ana Reyes", "Ana"},
                         Case{"   ", "+63 912 345 6789", "+63 912 345 6789", "+63"}, Case{"   ", "  ", "User", "User"},
                         Case{"", "", "User", "User"}, Case{"Solo", "", "Solo", "Solo"}}) {
        AuthUser u;
        u.displayName = QString::fromUtf8(c.displayName);
        u.phoneNumber = QString::fromUtf8(c.phone);
        const QString shown = SharedAppBarRules::shownName(QVariant::fromValue(u));
        EXPECT_EQ(shown, c.shown) << c.displayName;
        EXPECT_EQ(SharedAppBarRules::firstWord(shown), c.first) << c.displayName;
    }
    EXPECT_EQ(SharedAppBarRules::shownName(QVariant()), "User");
    EXPECT_EQ(SharedAppBarRules::email(QVariant()), "");
    AuthUser u;
    u.email = QStringLiteral("  ana@example.com ");
    EXPECT_EQ(SharedAppBarRules::email(QVariant::fromValue(u)), "ana@example.com");
}

// The left inset is 20 below a width of 700 and 60 from 700. The collapsed title shows at 86 but
// not at 86.5. A balance reads as "P" with thousands commas and two decimals, and the minus sign
// comes before the "P".
TEST(AppBarRules, InsetCollapseAndBalance) {
    EXPECT_EQ(SharedAppBarRules::leftInset(699), 20);
    EXPECT_EQ(SharedAppBarRules::leftInset(700), 60);
    EXPECT_TRUE(SharedAppBarRules::showsCollapsedTitle(86));
    EXPECT_FALSE(SharedAppBarRules::showsCollapsedTitle(86.5));
    EXPECT_EQ(SharedAppBarRules::balanceText(1234567.891), "P1,234,567.89");
    EXPECT_EQ(SharedAppBarRules::balanceText(-12), "-P12.00");
    EXPECT_EQ(SharedAppBarRules::balanceText(0), "P0.00");
}

}  // namespace
}  // namespace pennawick
