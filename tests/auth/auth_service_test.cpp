// AuthService's sign-in steps, its debug lines and its time limit, on test doubles.
#include "services/auth_service.h"

#include "auth_fakes.h"
#include "core/async.h"
#include "core/install_settings.h"
#include "platform/embedded_auth_client.h"
#include "support/test_support.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;
using namespace std::chrono_literals;
using auth_testing::FakeWebSignIn;
using auth_testing::LogCatcher;
using testing_support::run;

namespace {

// An authentication client that records the credential and answers as told.
class FakeAuthClient : public AuthClient {
public:
    enum class Mode { Answer, NeverAnswer, Fail };

    std::optional<AuthUser> currentUser() const override { return user; }
    Stream<std::optional<AuthUser>> authStateChanges() override { return Stream<std::optional<AuthUser>>::fromValue(user); }
    QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential credential) override {
        credentials.push_back(credential);
        if (mode == Mode::Fail) throw AuthError(QStringLiteral("invalid-credential"), QStringLiteral("refused"));
        if (mode == Mode::NeverAnswer) co_await QCoro::sleepFor(std::chrono::hours(1));
        user = answer;
        co_return UserCredential{answer};
    }
    QCoro::Task<void> signOut() override {
        user.reset();
        co_return;
    }
    QCoro::Task<QString> idToken(bool) override { co_return QString(); }
    bool needsWebSignIn() const override { return true; }

    Mode mode = Mode::Answer;
    std::optional<AuthUser> answer = AuthUser{QStringLiteral("u1"), QStringLiteral("op@example.com"),
                                              QStringLiteral("Op"), QString(), QString()};
    std::optional<AuthUser> user;
    std::vector<GoogleCredential> credentials;
};

GoogleSignInSettings testSettings() {
    GoogleSignInSettings s;
    s.clientId = QStringLiteral("client-123.apps.example.com");
    s.authDomain = QStringLiteral("demo-pennawick.firebaseapp.com");
    s.authorizationEndpoint = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    return s;
}

const QString kFirstLine =
    QStringLiteral("AuthService.signInWithGoogle platform=%1 web=false desktop=true plugin=false").arg(AuthService::platformName());

}  // namespace

TEST(AuthService, ClosingTheWindowGivesNoneAndTwoLines) {
    FakeAuthClient client;
    FakeWebSignIn web;
    AuthService service(client, &web, testSettings());
    LogCatcher log;
    EXPECT_FALSE(run(service.signInWithGoogle()).has_value());
    EXPECT_EQ(log.lines(), QStringList({kFirstLine, QStringLiteral("Desktop Google sign-in returned null.")}));
    EXPECT_TRUE(client.credentials.empty());
}

TEST(AuthService, OpensTheWebSignInWithTheInstallationsParameters) {
    FakeAuthClient client;
    FakeWebSignIn web;
    AuthService service(client, &web, testSettings());
    run(service.signInWithGoogle());
    ASSERT_EQ(web.requests.size(), 1u);
    const auto& r = web.requests.front();
    EXPECT_EQ(r.authorizationEndpoint, QUrl("https://accounts.google.com/o/oauth2/v2/auth"));
    EXPECT_EQ(r.clientId, "client-123.apps.example.com");
    EXPECT_EQ(r.redirectUri, QUrl("https://demo-pennawick.firebaseapp.com/__/auth/handler"));
    EXPECT_EQ(r.scope, "openid email profile");
    EXPECT_EQ(r.responseType, "token id_token");
}

// The auth domain is the default backend app's, not the settings' own.
TEST(AuthService, SettingsComeFromTheInstallationWithGooglesEndpointByDefault) {
    auto withEndpoint = InstallSettings::fromJson(
        R"({"oauth":{"clientId":"c1","authorizationEndpoint":"http://127.0.0.1:9/auth"},"firebase":{"authDomain":"settings.example"}})", nullptr);
    ASSERT_TRUE(withEndpoint);
    const auto s = GoogleSignInSettings::fromSettings(*withEndpoint, QStringLiteral("x.example"));
    EXPECT_EQ(s.clientId, "c1");
    EXPECT_EQ(s.redirectUri(), QUrl("https://x.example/__/auth/handler"));
    EXPECT_EQ(s.authorizationEndpoint, QUrl("http://127.0.0.1:9/auth"));
    EXPECT_EQ(GoogleSignInSettings::fromSettings(InstallSettings(), QString()).authorizationEndpoint,
              QUrl("https://accounts.google.com/o/oauth2/v2/auth"));
}

TEST(AuthService, MissingSignInSettingsFailBeforeAnyWindowOpens) {
    FakeAuthClient client;
    FakeWebSignIn web;
    AuthService service(client, &web, GoogleSignInSettings{});
    try {
        run(service.signInWithGoogle());
        FAIL() << "expected an error";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.message().contains("oauth.clientId")) << e.text().toStdString();
    }
    EXPECT_TRUE(web.requests.empty());
}

struct TokenCase {
    const char* name;
    QString access;
    QString id;
    const char* line;
    friend void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }
};

class AuthServiceTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(AuthServiceTokens, MakesTheCredentialFromWhatCameBackAndLogsNoTokenValue) {
    const auto& c = GetParam();
    FakeAuthClient client;
    FakeWebSignIn web;
    web.answer = WebSignInTokens{c.access, c.id, QStringLiteral("raw-nonce-value")};
    AuthService service(client, &web, testSettings());
    LogCatcher log;
    const auto credential = run(service.signInWithGoogle());
    ASSERT_TRUE(credential.has_value());
    ASSERT_TRUE(credential->user.has_value());
    EXPECT_EQ(credential->user->uid, "u1");

    ASSERT_EQ(client.credentials.size(), 1u);
    EXPECT_EQ(client.credentials[0].accessToken, c.access);
    EXPECT_EQ(client.credentials[0].idToken, c.id);
    EXPECT_EQ(client.credentials[0].nonce, "raw-nonce-value");

    EXPECT_EQ(log.lines(), QStringList({kFirstLine, QString::fromLatin1(c.line),
                                        QStringLiteral("Firebase desktop credential user=u1")}));
    for (const auto& line : log.lines()) {
        if (!c.access.isEmpty()) {
            EXPECT_FALSE(line.contains(c.access));
        }
        if (!c.id.isEmpty()) {
            EXPECT_FALSE(line.contains(c.id));
        }
        EXPECT_FALSE(line.contains("raw-nonce-value"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, AuthServiceTokens,
    ::testing::Values(
        TokenCase{"Both", "ya29.access-token-value", "eyJ.id-token-value.", "Desktop Google sign-in returned tokens: access=true id=true"},
        TokenCase{"AccessOnly", "ya29.access-token-value", QString(), "Desktop Google sign-in returned tokens: access=true id=false"},
        TokenCase{"IdOnly", QString(), "eyJ.id-token-value.", "Desktop Google sign-in returned tokens: access=false id=true"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuthService, ACredentialWithoutUserLogsNull) {
    FakeAuthClient client;
    client.answer.reset();
    FakeWebSignIn web;
    web.answer = WebSignInTokens{QString(), QStringLiteral("id"), QString()};
    AuthService service(client, &web, testSettings());
    LogCatcher log;
    const auto credential = run(service.signInWithGoogle());
    ASSERT_TRUE(credential.has_value());
    EXPECT_FALSE(credential->user.has_value());
    EXPECT_EQ(log.lines().last(), "Firebase desktop credential user=null");
}

TEST(AuthService, ABackendThatDoesNotAnswerInTimeFailsWithATimeout) {
    FakeAuthClient client;
    client.mode = FakeAuthClient::Mode::NeverAnswer;
    FakeWebSignIn web;
    web.answer = WebSignInTokens{QStringLiteral("a"), QStringLiteral("i"), QString()};
    AuthService service(client, &web, testSettings(), 50ms);
    try {
        run(service.signInWithGoogle());
        FAIL() << "expected a time-out";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.text(), "TimeoutException after 0:00:00.050000: Future not completed");
    }
}

TEST(AuthService, FailuresPassThroughUnchanged) {
    {
        FakeAuthClient client;
        FakeWebSignIn web;
        web.error = std::make_exception_ptr(AppException(QStringLiteral("window broke")));
        AuthService service(client, &web, testSettings());
        try {
            run(service.signInWithGoogle());
            FAIL() << "expected the web sign-in's error";
        } catch (const AppException& e) {
            EXPECT_EQ(e.text(), "Exception: window broke");
        }
    }
    {
        FakeAuthClient client;
        client.mode = FakeAuthClient::Mode::Fail;
        FakeWebSignIn web;
        web.answer = WebSignInTokens{QString(), QStringLiteral("i"), QString()};
        AuthService service(client, &web, testSettings());
        try {
            run(service.signInWithGoogle());
            FAIL() << "expected the backend's error";
        } catch (const AuthError& e) {
            EXPECT_EQ(e.text(), "[firebase_auth/invalid-credential] refused");
        }
    }
}

TEST(AuthService, TheEmbeddedAccountSignsInWithoutAWindow) {
    QTemporaryDir dir;
    EmbeddedAuthClient client(dir.filePath("local-account.json"));
    FakeWebSignIn web;
    AuthService service(client, &web, GoogleSignInSettings{});
    const auto credential = run(service.signInWithGoogle());
    ASSERT_TRUE(credential && credential->user);
    EXPECT_TRUE(web.requests.empty());
    ASSERT_TRUE(service.currentUser().has_value());
    EXPECT_EQ(service.currentUser()->uid, credential->user->uid);
    run(service.signOut());
    EXPECT_FALSE(service.currentUser().has_value());
}
