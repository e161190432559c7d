// The Firebase authentication client against Google's Auth emulator: sign-in with a Google ID
// token, token refresh, a refused refresh, the restored session and sign-out; and AuthService on
// top of it with the real web sign-in window and with a backend that never answers.
#include "backend_init.h"
#include "firestore_test_env.h"
#include "main.h"
#include "platform/firestore_store.h"
#include "providers/app_provider.h"
#include "platform/firebase_auth_client.h"

#include "auth_emulator.h"
#include "auth_fakes.h"
#include "local_page_server.h"
#include "services/auth_service.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;
using namespace std::chrono_literals;
using auth_testing::AuthEmulator;
using auth_testing::fakeGoogleIdToken;
using auth_testing::MemoryCredentialStore;
using testing_support::run;

namespace {

const QString kApiKey = QStringLiteral("test-api-key");
const QString kStorageKey = QStringLiteral("firebase:authUser:test-api-key:[DEFAULT]");

QJsonObject claimsOf(const QString& jwt) {
    const auto parts = jwt.split(QLatin1Char('.'));
    if (parts.size() != 3) return {};
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

class FirebaseAuth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_emulator = new AuthEmulator;
        s_ready = s_emulator->start(&s_why, &s_skip);
    }
    static void TearDownTestSuite() {
        delete s_emulator;
        s_emulator = nullptr;
    }
    void SetUp() override {
        if (s_ready) return;
        if (s_skip) GTEST_SKIP() << "Auth emulator tests skipped: " << s_why.toStdString();
        FAIL() << "The Auth emulator is not available: " << s_why.toStdString();
    }

    static FirebaseAuthOptions options(const QString& host = QString()) {
        FirebaseAuthOptions o;
        o.apiKey = kApiKey;
        o.emulatorHost = host.isEmpty() ? s_emulator->host() : host;
        o.requestTimeout = 10s;
        return o;
    }
    static std::unique_ptr<FirebaseAuthClient> client(std::shared_ptr<CredentialStore> store,
                                                      const Clock& clock = Clock::system(), const QString& host = QString()) {
        return std::make_unique<FirebaseAuthClient>(options(host), std::move(store), clock);
    }

    // A Google account of its own for each call, so the tests share one emulator safely.
    struct Account {
        QString sub, email, name, idToken;
    };
    static Account newAccount() {
        static int n = 0;
        ++n;
        Account a;
        a.sub = QStringLiteral("google-%1-%2").arg(QCoreApplication::applicationPid()).arg(n);
        a.email = QStringLiteral("op%1.%2@example.com").arg(QCoreApplication::applicationPid()).arg(n);
        a.name = QStringLiteral("Operator %1").arg(n);
        a.idToken = fakeGoogleIdToken(a.sub, a.email, a.name, QStringLiteral("https://example.com/p%1.png").arg(n));
        return a;
    }
    static GoogleCredential credentialFor(const Account& a) { return GoogleCredential{a.idToken, QString(), QStringLiteral("raw-nonce")}; }

    static AuthEmulator* s_emulator;
    static bool s_ready;
    static bool s_skip;
    static QString s_why;
};

AuthEmulator* FirebaseAuth::s_emulator = nullptr;
bool FirebaseAuth::s_ready = false;
bool FirebaseAuth::s_skip = false;
QString FirebaseAuth::s_why;

}  // namespace

TEST_F(FirebaseAuth, SignsInWithAGoogleIdTokenAndKeepsTheSessionInTheCredentialStore) {
    auto store = std::make_shared<MemoryCredentialStore>();
    auto c = client(store);
    std::vector<std::optional<AuthUser>> seen;
    auto sub = c->authStateChanges().listen([&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0].has_value());

    const Account a = newAccount();
    const auto credential = run(c->signInWithGoogle(credentialFor(a)));
    ASSERT_TRUE(credential.user.has_value());
    const AuthUser& u = *credential.user;
    EXPECT_FALSE(u.uid.isEmpty());
    EXPECT_EQ(u.email, a.email);
    EXPECT_EQ(u.displayName, a.name);
    EXPECT_TRUE(u.photoURL.startsWith("https://example.com/p"));
    EXPECT_TRUE(u.phoneNumber.isNull());
    EXPECT_EQ(c->currentUser(), credential.user);
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], credential.user);

    const QString token = run(c->idToken());
    EXPECT_EQ(claimsOf(token).value("user_id").toString(), u.uid);
    EXPECT_EQ(s_emulator->account(u.uid).value("email").toString(), a.email);

    ASSERT_TRUE(testing_support::waitUntil([&] { return store->secrets.count(kStorageKey) == 1; }));
    const auto kept = QJsonDocument::fromJson(store->secrets[kStorageKey].toUtf8()).object();
    EXPECT_EQ(kept.value("uid").toString(), u.uid);
    EXPECT_FALSE(kept.value("refreshToken").toString().isEmpty());
    EXPECT_FALSE(store->secrets[kStorageKey].contains(token));
}

TEST_F(FirebaseAuth, RefreshesTheIdTokenOnlyWhenItIsDue) {
    ManualClock clock(1'700'000'000'000, 0);
    auto c = client(std::make_shared<MemoryCredentialStore>(), clock);
    const QString uid = run(c->signInWithGoogle(credentialFor(newAccount()))).user->uid;
    const QString first = run(c->idToken());
    const QString atSignIn = s_emulator->account(uid).value("lastRefreshAt").toString();

    // The emulator's tokens last an hour; five minutes before that they are due.
    clock.advance(55 * 60 * 1000 - 1000);
    EXPECT_EQ(run(c->idToken()), first);
    EXPECT_EQ(s_emulator->account(uid).value("lastRefreshAt").toString(), atSignIn);

    clock.advance(2000);
    const QString refreshed = run(c->idToken());
    EXPECT_EQ(claimsOf(refreshed).value("user_id").toString(), uid);
    const QString afterRefresh = s_emulator->account(uid).value("lastRefreshAt").toString();
    EXPECT_NE(afterRefresh, atSignIn);

    // A fresh token again until it is due, unless forced.
    EXPECT_EQ(run(c->idToken()), refreshed);
    run(c->idToken(true));
    EXPECT_NE(s_emulator->account(uid).value("lastRefreshAt").toString(), afterRefresh);
}

TEST_F(FirebaseAuth, ARefusedRefreshSignsOutAndForgetsTheSession) {
    auto store = std::make_shared<MemoryCredentialStore>();
    auto c = client(store);
    std::vector<std::optional<AuthUser>> seen;
    auto sub = c->authStateChanges().listen([&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    const QString uid = run(c->signInWithGoogle(credentialFor(newAccount()))).user->uid;
    ASSERT_TRUE(testing_support::waitUntil([&] { return store->secrets.count(kStorageKey) == 1; }));

    s_emulator->disableUser(uid);
    try {
        run(c->idToken(true));
        FAIL() << "expected the refresh to be refused";
    } catch (const AuthError& e) {
        EXPECT_EQ(e.code(), "user-disabled") << e.text().toStdString();
    }
    EXPECT_FALSE(c->currentUser().has_value());
    EXPECT_EQ(store->secrets.count(kStorageKey), 0u);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !seen.empty() && !seen.back().has_value() && seen.size() >= 3; }));
    EXPECT_THROW(run(c->idToken()), AuthError);
}

TEST_F(FirebaseAuth, RestoresTheSessionAtTheNextStart) {
    auto store = std::make_shared<MemoryCredentialStore>();
    AuthUser user;
    {
        auto first = client(store);
        user = *run(first->signInWithGoogle(credentialFor(newAccount()))).user;
        ASSERT_TRUE(testing_support::waitUntil([&] { return store->secrets.count(kStorageKey) == 1; }));
    }
    auto next = client(store);
    EXPECT_FALSE(next->currentUser().has_value());
    const auto restored = run(next->restoreSession());
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, user);
    EXPECT_EQ(next->currentUser(), restored);
    EXPECT_EQ(claimsOf(run(next->idToken())).value("user_id").toString(), user.uid);
}

TEST_F(FirebaseAuth, WhatARestoreFindsDecidesWhoIsSignedIn) {
    const QString blob = QStringLiteral(R"({"uid":"u-kept","email":"kept@example.com","displayName":"Kept","phoneNumber":null,"photoURL":null,"refreshToken":"%1"})");
    struct Case {
        const char* name;
        std::optional<QString> saved;
        bool backendReachable;
        bool restored;
        bool keptAfterwards;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, true, false, false},
        {"refused refresh token", blob.arg("not-a-refresh-token"), true, false, false},
        {"unreadable entry", QStringLiteral("{\"uid\":"), true, false, true},
        {"backend unreachable", blob.arg("some-refresh-token"), false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<MemoryCredentialStore>();
        if (c.saved) store->secrets[kStorageKey] = *c.saved;
        const QString host = c.backendReachable ? QString() : QStringLiteral("127.0.0.1:%1").arg(auth_testing::freePort());
        auto cl = client(store, Clock::system(), host);
        const auto restored = run(cl->restoreSession());
        EXPECT_EQ(restored.has_value(), c.restored);
        if (restored) {
            EXPECT_EQ(restored->uid, "u-kept");
            EXPECT_EQ(restored->email, "kept@example.com");
            EXPECT_TRUE(restored->phoneNumber.isNull());
        }
        testing_support::spin(50);
        EXPECT_EQ(store->secrets.count(kStorageKey), c.keptAfterwards ? 1u : 0u);
    }
}

TEST_F(FirebaseAuth, SignOutEndsTheSessionHereAndAtTheNextStart) {
    auto store = std::make_shared<MemoryCredentialStore>();
    auto c = client(store);
    std::vector<std::optional<AuthUser>> seen;
    auto sub = c->authStateChanges().listen([&](const std::optional<AuthUser>& u) { seen.push_back(u); });
    run(c->signInWithGoogle(credentialFor(newAccount())));
    ASSERT_TRUE(testing_support::waitUntil([&] { return store->secrets.count(kStorageKey) == 1 && seen.size() == 2; }));

    run(c->signOut());
    EXPECT_FALSE(c->currentUser().has_value());
    EXPECT_EQ(store->secrets.count(kStorageKey), 0u);
    ASSERT_TRUE(testing_support::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_FALSE(seen[2].has_value());
    try {
        run(c->idToken());
        FAIL() << "expected no token after sign-out";
    } catch (const AuthError& e) {
        EXPECT_EQ(e.code(), "no-current-user");
    }
    EXPECT_FALSE(run(client(store)->restoreSession()).has_value());
}

TEST_F(FirebaseAuth, WithoutACredentialStoreTheSessionLastsForThisRunOnly) {
    auto store = std::make_shared<auth_testing::UnavailableCredentialStore>();
    auto c = client(store);
    EXPECT_FALSE(run(c->restoreSession()).has_value());
    const auto user = run(c->signInWithGoogle(credentialFor(newAccount()))).user;
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(run(c->idToken(true)).isEmpty());
    EXPECT_FALSE(run(client(store)->restoreSession()).has_value());
    run(c->signOut());
    EXPECT_FALSE(c->currentUser().has_value());
}

TEST_F(FirebaseAuth, RefusedCredentialsFailWithoutEchoingTheirTokens) {
    auto c = client(std::make_shared<MemoryCredentialStore>());
    const QString badToken = QStringLiteral("not-a-jwt-secret-value");
    try {
        run(c->signInWithGoogle(GoogleCredential{badToken, QString(), QString()}));
        FAIL() << "expected a refusal";
    } catch (const AuthError& e) {
        EXPECT_EQ(e.code(), "invalid-credential");
        EXPECT_FALSE(e.text().contains(badToken)) << e.text().toStdString();
    }
    // The emulator takes only ID tokens from Google; its refusal shows the access token went alone.
    const QString access = QStringLiteral("ya29.access-secret-value");
    try {
        run(c->signInWithGoogle(GoogleCredential{QString(), access, QString()}));
        FAIL() << "expected the emulator to refuse an access token";
    } catch (const AuthError& e) {
        EXPECT_TRUE(e.message().contains("not access_token")) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(access));
    }
    EXPECT_FALSE(c->currentUser().has_value());
}

TEST_F(FirebaseAuth, ABackendThatNeverAnswersTimesTheSignInOut) {
    auth_testing::SilentServer silent;
    auto c = client(std::make_shared<MemoryCredentialStore>(), Clock::system(), QStringLiteral("127.0.0.1:%1").arg(silent.port()));
    auth_testing::FakeWebSignIn web;
    web.answer = WebSignInTokens{QString(), newAccount().idToken, QString()};
    GoogleSignInSettings settings;
    settings.clientId = QStringLiteral("client-1");
    settings.authDomain = QStringLiteral("auth.pennawick.invalid");
    AuthService service(*c, &web, settings, 200ms);
    try {
        run(service.signInWithGoogle());
        FAIL() << "expected a time-out";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.text(), "TimeoutException after 0:00:00.200000: Future not completed");
    }
    EXPECT_FALSE(c->currentUser().has_value());
}

TEST_F(FirebaseAuth, SignsInThroughTheWebSignInWindow) {
    auth_testing::LocalPageServer google([](const QUrl& u) {
        const QUrlQuery q(u);
        const QString idToken = fakeGoogleIdToken(QStringLiteral("google-window-%1").arg(QCoreApplication::applicationPid()),
                                                  QStringLiteral("window@example.com"), QStringLiteral("Window Operator"),
                                                  QString(), q.queryItemValue("nonce"));
        const QString to = QStringLiteral("https://auth.pennawick.invalid/__/auth/handler#id_token=%1&access_token=ya29.x&state=%2")
                               .arg(idToken, q.queryItemValue("state"));
        return auth_testing::PageAnswer{302, to.toUtf8(), {}};
    });
    auto c = client(std::make_shared<MemoryCredentialStore>());
    WebEngineSignIn web;
    GoogleSignInSettings settings;
    settings.clientId = QStringLiteral("client-1");
    settings.authDomain = QStringLiteral("auth.pennawick.invalid");
    settings.authorizationEndpoint = google.url(QStringLiteral("/o/oauth2/v2/auth"));
    AuthService service(*c, &web, settings);
    const auto credential = run(service.signInWithGoogle());
    ASSERT_TRUE(credential && credential->user);
    EXPECT_EQ(credential->user->email, "window@example.com");
    EXPECT_EQ(service.currentUser(), credential->user);
}

// The program's start with cloud settings, on Google's emulators: the cloud store is chosen, the
// sign-in writes the user document there, and the store's calls carry the signed-in user's token.
TEST_F(FirebaseAuth, TheProgramRunsOnTheCloudEmulatorsWithTheSignedInUsersToken) {
    auto& firestore = pennawick::testing_firestore::FirestoreEmulator::instance();
    firestore.clear();
    BackendApps::resetForTests();
    const InstallSettings settings(QJsonObject{
        {"firebase", QJsonObject{{"projectId", pennawick::testing_firestore::FirestoreEmulator::projectId()}, {"apiKey", kApiKey},
                                 {"authDomain", "auth.pennawick.invalid"}}},
        {"oauth", QJsonObject{{"clientId", "client-1"}}},
        {"emulators", QJsonObject{{"firestore", firestore.host()}, {"auth", s_emulator->host()}}},
        {"functions", QJsonObject{{"baseUrl", "http://127.0.0.1:9"}}}});
    QString error;
    auto state = createAppState(settings, &error);
    ASSERT_TRUE(state) << error.toStdString();
    ASSERT_NE(dynamic_cast<FirestoreDocumentStore*>(state->store.get()), nullptr);
    EXPECT_EQ(state->functions.localBackend, nullptr);
    ASSERT_TRUE(state->backendApp);
    EXPECT_EQ(*state->backendApp, BackendOptions::fromSettings(settings));

    // The state object as the program builds it, with a web sign-in that answers without a window.
    const Account a = newAccount();
    auth_testing::FakeWebSignIn web;
    web.answer = WebSignInTokens{QStringLiteral("ya29.x"), a.idToken, QStringLiteral("raw-nonce")};
    AppProviderDeps deps;
    deps.store = state->store.get();
    deps.authClient = state->auth.client.get();
    deps.webSignIn = &web;
    deps.signInSettings = GoogleSignInSettings::fromSettings(settings, state->backendApp->authDomain);
    deps.functionsBaseUrl = state->functions.baseUrl;
    AppProvider provider(deps);
    ASSERT_TRUE(testing_support::finish(provider.signInWithGoogle(), 30000)) << provider.errorMessage().value_or("").toStdString();
    const QString uid = provider.user()->uid;

    const auto doc = testing_support::finish(state->store->get(QStringLiteral("users/") + uid), 30000);
    ASSERT_TRUE(doc.exists);
    EXPECT_EQ(doc.data.value("email").toString(), a.email);
    EXPECT_EQ(doc.data.value("displayName").toString(), a.name);

    // What the store sends is the sign-in's own ID token for this user.
    AuthTokenSource tokens(state->auth.client.get());
    const QString token = testing_support::finish(tokens.idToken());
    EXPECT_EQ(claimsOf(token).value("user_id").toString(), uid);
    provider.dispose();
    BackendApps::resetForTests();
}

// A second start in the same process meets the recorded default app: with the same apiKey,
// databaseURL and storageBucket its clients are built on the recorded app's options (the host is
// not asked again); with another apiKey the start is refused with "duplicate-app".
TEST_F(FirebaseAuth, ASecondStartReusesTheDefaultAppOrIsRefusedAsADuplicate) {
    auto& firestore = pennawick::testing_firestore::FirestoreEmulator::instance();
    BackendApps::resetForTests();
    auto settingsWith = [&](const QString& apiKey, const QString& authDomain) {
        return InstallSettings(QJsonObject{
            {"firebase", QJsonObject{{"projectId", pennawick::testing_firestore::FirestoreEmulator::projectId()},
                                     {"apiKey", apiKey}, {"authDomain", authDomain}}},
            {"emulators", QJsonObject{{"firestore", firestore.host()}, {"auth", s_emulator->host()}}},
            {"functions", QJsonObject{{"baseUrl", "http://127.0.0.1:9"}}}});
    };
    QString error;
    const auto first = createAppState(settingsWith(kApiKey, "first.pennawick.invalid"), &error);
    ASSERT_TRUE(first) << error.toStdString();
    const auto again = createAppState(settingsWith(kApiKey, "second.pennawick.invalid"), &error);
    ASSERT_TRUE(again) << error.toStdString();
    ASSERT_TRUE(again->backendApp);
    EXPECT_EQ(again->backendApp->authDomain, "first.pennawick.invalid");
    EXPECT_EQ(BackendApps::hostInitializations(), 1);

    error.clear();
    EXPECT_EQ(createAppState(settingsWith("another-key", "first.pennawick.invalid"), &error), nullptr);
    EXPECT_TRUE(error.contains("duplicate-app")) << error.toStdString();
    EXPECT_EQ(BackendApps::hostInitializations(), 1);
    BackendApps::resetForTests();
}
