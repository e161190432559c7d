// The web sign-in window on Qt WebEngine, offscreen, against a local page that plays Google's
// authorisation endpoint.
#include "platform/web_sign_in.h"

#include "core/errors.h"
#include "local_page_server.h"
#include "support/test_support.h"

#include <QQuickWindow>
#include <QUrlQuery>

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;
using auth_testing::LocalPageServer;
using auth_testing::PageAnswer;

namespace {

// The host is under the reserved .invalid domain and cannot resolve, so successful tests get their
// tokens from the redirect address itself.
const QString kHandler = QStringLiteral("https://auth.pennawick.invalid/__/auth/handler");

// done is set only after tokens or error has been stored, so a test that sees done reads a
// finished outcome.
struct Outcome {
    bool done = false;
    std::optional<WebSignInTokens> tokens;
    std::exception_ptr error;
};

// The coroutine keeps any exception as an exception_ptr instead of letting it escape, so the test
// inspects it after waiting.
QCoro::Task<void> drive(WebEngineSignIn* signIn, WebSignInRequest request, Outcome* out) {
    try {
        out->tokens = co_await signIn->signIn(request);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// The fake endpoint echoes the state the window sent, so the redirect passes the state check.
QString stateOf(const QUrl& url) { return QUrlQuery(url).queryItemValue(QStringLiteral("state")); }

// Gives a 302 with the target as its Location header and an empty body.
PageAnswer redirect(const QString& to) { return PageAnswer{302, to.toUtf8(), QByteArray()}; }

class WebSignInWindow : public ::testing::Test {
protected:
    WebSignInRequest requestFor(const LocalPageServer& server) const {
        WebSignInRequest r;
        r.authorizationEndpoint = server.url(QStringLiteral("/auth"));
        r.clientId = QStringLiteral("client-1");
        r.redirectUri = QUrl(kHandler);
        r.scope = QStringLiteral("openid email profile");
        r.responseType = QStringLiteral("token id_token");
        return r;
    }
    // Runs a sign-in to its end; `during` runs once the page has been asked for.
    Outcome signIn(const LocalPageServer& server, const std::function<void()>& during = {}) {
        // drive holds a pointer to this local, so the wait below for done must finish before it
        // goes out of scope.
        Outcome out;
        drive(&m_signIn, requestFor(server), &out);
        if (during) {
            // Waits until the first page request (or an early end), so during acts on an open
            // window; the limit is 60 seconds.
            EXPECT_TRUE(testing_support::waitUntil([&] { return !server.requests().isEmpty() || out.done; }, 60000));
            during();
        }
        EXPECT_TRUE(testing_support::waitUntil([&] { return out.done; }, 60000));
        // After a sign-in ends, the window must be gone whether it returned tokens, an error or
        // nothing.
        EXPECT_EQ(m_signIn.window(), nullptr);
        return out;
    }
    WebEngineSignIn m_signIn;
};

}  // namespace

TEST_F(WebSignInWindow, ReturnsTheTokensOfTheRedirectToTheHandler) {
    LocalPageServer server([](const QUrl& u) {
        return redirect(kHandler + "#access_token=ya29.access&token_type=Bearer&id_token=eyJ.id.sig&state=" + stateOf(u));
    });
    const auto out = signIn(server);
    ASSERT_FALSE(out.error) << errorText(out.error).toStdString();
    ASSERT_TRUE(out.tokens.has_value());
    EXPECT_EQ(out.tokens->accessToken, "ya29.access");
    EXPECT_EQ(out.tokens->idToken, "eyJ.id.sig");

    // Only /auth reaches the server, because the redirect goes to the unresolvable handler host.
    ASSERT_EQ(server.requests().size(), 1);
    const QUrlQuery q(server.requests().first());
    EXPECT_EQ(q.queryItemValue("client_id"), "client-1");
    EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), kHandler);
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");
    EXPECT_EQ(q.queryItemValue("response_type", QUrl::FullyDecoded), "token id_token");
    // The state sent is 43 characters long, the same length the rules test requires of
    // randomToken.
    EXPECT_EQ(q.queryItemValue("state").size(), 43);
    // The request carries the nonce's hash; the raw nonce comes back for the backend.
    EXPECT_EQ(q.queryItemValue("nonce"), web_sign_in::sha256Hex(out.tokens->nonce));
    EXPECT_EQ(out.tokens->nonce.size(), 43);
}

// The first redirect goes to the local server's /__/auth/handler, which has the same path as the
// handler but another scheme and host, and carries access_token=wrong. That page reads relay= from
// its fragment and moves on to the real handler with the same state. So only "right" may come
// back.
TEST_F(WebSignInWindow, ALookalikeAddressIsNotTheHandler) {
    // The first redirect goes to the handler's path on another host; only the second is the handler.
    LocalPageServer* self = nullptr;
    // The handler needs the server's own address before the server exists; self is set just below,
    // before any request can arrive.
    LocalPageServer server([&self](const QUrl& u) {
        if (u.path() == QLatin1String("/auth"))
            return redirect(self->url("/__/auth/handler").toString() + "#access_token=wrong&state=" + stateOf(u) +
                            "&relay=" + stateOf(u));
        return PageAnswer{200, {}, QByteArray("<html><body><script>var s = location.hash.split('relay=')[1];"
                                              "location.replace('") + kHandler.toUtf8() +
                                       "#access_token=right&state=' + s);</script></body></html>"};
    });
    self = &server;
    const auto out = signIn(server);
    ASSERT_FALSE(out.error) << errorText(out.error).toStdString();
    ASSERT_TRUE(out.tokens.has_value());
    EXPECT_EQ(out.tokens->accessToken, "right");
    ASSERT_EQ(server.requests().size(), 2);
    // The lookalike address was loaded as an ordinary page rather than read as the handler.
    EXPECT_EQ(server.requests().at(1).path(), "/__/auth/handler");
}

TEST_F(WebSignInWindow, ARedirectWithAnotherStateIsRefused) {
    // The state is always "forged", whatever the window sent.
    LocalPageServer server([](const QUrl&) { return redirect(kHandler + "#access_token=ya29.access&id_token=x.y.z&state=forged"); });
    const auto out = signIn(server);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(errorText(out.error), "Exception: The Google sign-in answer did not belong to this sign-in and was refused.");
    EXPECT_FALSE(out.tokens.has_value());
}

TEST_F(WebSignInWindow, AnAccessTokenAloneComesBack) {
    // An access token without an id token is accepted; idToken comes back empty.
    LocalPageServer server([](const QUrl& u) { return redirect(kHandler + "#state=" + stateOf(u) + "&access_token=ya29.only&expires_in=3599"); });
    const auto out = signIn(server);
    ASSERT_FALSE(out.error) << errorText(out.error).toStdString();
    ASSERT_TRUE(out.tokens.has_value());
    EXPECT_EQ(out.tokens->accessToken, "ya29.only");
    EXPECT_TRUE(out.tokens->idToken.isEmpty());
}

TEST_F(WebSignInWindow, ClosingTheWindowGivesNothing) {
    // The page never redirects, so the sign-in ends only when the test closes the window.
    LocalPageServer server([](const QUrl&) { return PageAnswer{200, {}, "<html><body>Choose an account</body></html>"}; });
    const auto out = signIn(server, [this] {
        ASSERT_NE(m_signIn.window(), nullptr);
        m_signIn.window()->close();
    });
    // A closed window ends the sign-in with neither tokens nor an error.
    EXPECT_FALSE(out.error) << errorText(out.error).toStdString();
    EXPECT_FALSE(out.tokens.has_value());
}

TEST_F(WebSignInWindow, OneWindowAtATime) {
    LocalPageServer server([](const QUrl&) { return PageAnswer{200, {}, "<html><body>Choose an account</body></html>"}; });
    const auto out = signIn(server, [&] {
        Outcome second;
        drive(&m_signIn, requestFor(server), &second);
        // The second sign-in must have failed at once, before any event loop turn.
        ASSERT_TRUE(second.done);
        EXPECT_EQ(errorText(second.error), "Bad state: A Google sign-in window is already open.");
        m_signIn.window()->close();
    });
    EXPECT_FALSE(out.tokens.has_value());
}
