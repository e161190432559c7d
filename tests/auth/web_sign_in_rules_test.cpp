// The rules of the web sign-in that need no window: the authorisation address, which redirect is
// the handler's, and what a redirect must carry.
#include "platform/web_sign_in.h"

#include "core/errors.h"

#include <QUrlQuery>

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;
using namespace pennawick::web_sign_in;

namespace {
// Every case is checked against this address: https on the default port, with no query or
// fragment.
const QUrl kHandler(QStringLiteral("https://demo-pennawick.firebaseapp.com/__/auth/handler"));
}

// The endpoint's own query item hl=en must survive alongside the added parameters. The
// FullyDecoded checks show that the space and "&" in the client id are encoded rather than
// splitting the query.
TEST(WebSignInRules, TheAuthorisationAddressCarriesTheRequestStateAndNonce) {
    WebSignInRequest r;
    r.authorizationEndpoint = QUrl("http://127.0.0.1:8123/auth?hl=en");
    r.clientId = "client 1&2";
    r.redirectUri = kHandler;
    r.scope = "openid email profile";
    r.responseType = "token id_token";
    const QUrl url = authorizationUrl(r, "st-1", "nonce-hash");
    EXPECT_EQ(url.host(), "127.0.0.1");
    EXPECT_EQ(url.port(), 8123);
    EXPECT_EQ(url.path(), "/auth");
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("hl"), "en");
    EXPECT_EQ(q.queryItemValue("client_id", QUrl::FullyDecoded), "client 1&2");
    EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), kHandler.toString());
    EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "openid email profile");
    EXPECT_EQ(q.queryItemValue("response_type", QUrl::FullyDecoded), "token id_token");
    EXPECT_EQ(q.queryItemValue("state"), "st-1");
    EXPECT_EQ(q.queryItemValue("nonce"), "nonce-hash");
}

// A token must be exactly 43 characters, and two calls must differ. sha256Hex must give lowercase
// hex matching a fixed expected digest.
TEST(WebSignInRules, RandomTokensAreLongAndFresh) {
    const QString a = randomToken();
    EXPECT_EQ(a.size(), 43);
    EXPECT_NE(a, randomToken());
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// One address and whether isHandlerAddress must accept it; PrintTo makes the address the
// parameter's printed form in failure messages.
struct AddressCase {
    const char* url;
    bool handler;
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.url; }
};

class HandlerAddress : public ::testing::TestWithParam<AddressCase> {};

// A query or fragment, an explicit :443 and an upper-case host are all accepted. These are
// refused: the http scheme, another port, a host with a suffix, the handler as another host's
// query, any user-info, a trailing slash, a longer path, the root and a relative address.
TEST_P(HandlerAddress, OnlyTheConfiguredAddressCounts) {
    EXPECT_EQ(isHandlerAddress(QUrl(GetParam().url), kHandler), GetParam().handler) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandlerAddress,
    ::testing::Values(AddressCase{"https://demo-pennawick.firebaseapp.com/__/auth/handler#access_token=a", true},
                      AddressCase{"https://demo-pennawick.firebaseapp.com:443/__/auth/handler?x=1#a=b", true},
                      AddressCase{"https://DEMO-pennawick.firebaseapp.com/__/auth/handler", true},
                      AddressCase{"http://demo-pennawick.firebaseapp.com/__/auth/handler", false},
                      AddressCase{"https://demo-pennawick.firebaseapp.com:8443/__/auth/handler", false},
                      AddressCase{"https://demo-pennawick.firebaseapp.com.evil.example/__/auth/handler", false},
                      AddressCase{"https://evil.example/__/auth/handler?next=https://demo-pennawick.firebaseapp.com/__/auth/handler", false},
                      AddressCase{"https://demo-pennawick.firebaseapp.com@evil.example/__/auth/handler", false},
                      AddressCase{"https://user@demo-pennawick.firebaseapp.com/__/auth/handler", false},
                      AddressCase{"https://demo-pennawick.firebaseapp.com/__/auth/handler/", false},
                      AddressCase{"https://demo-pennawick.firebaseapp.com/__/auth/handler2", false},
                      AddressCase{"https://demo-pennawick.firebaseapp.com/", false},
                      AddressCase{"/__/auth/handler", false}));

// When error is set, the case must be refused with exactly that text; otherwise access and id give
// the expected token values, where "" means absent.
struct RedirectCase {
    const char* name;
    const char* fragment;
    const char* access;  // expected, or null when refused
    const char* id;
    const char* error;   // the refusal's text
    friend void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }
};

class Redirect : public ::testing::TestWithParam<RedirectCase> {};

// The fragment is appended after '#' to the handler address, and each case is read against the
// expected state "good-state".
TEST_P(Redirect, TokensOnlyWithTheRightState) {
    const auto& c = GetParam();
    const QUrl url(kHandler.toString() + QLatin1Char('#') + QLatin1String(c.fragment));
    if (c.error) {
        try {
            // Reaching FAIL means readRedirect returned instead of throwing AppException.
            readRedirect(url, "good-state");
            FAIL() << "expected a refusal";
        } catch (const AppException& e) {
            EXPECT_EQ(e.text(), QLatin1String(c.error));
        }
        return;
    }
    const auto t = readRedirect(url, "good-state");
    EXPECT_EQ(t.accessToken, QLatin1String(c.access));
    EXPECT_EQ(t.idToken, QLatin1String(c.id));
}

// The same refusal text covers a wrong state, a missing state and an empty fragment.
const char* kRefused = "Exception: The Google sign-in answer did not belong to this sign-in and was refused.";

// Values are percent-decoded, and in error descriptions '+' also becomes a space. So "a%2Eb%2Ec"
// gives "a.b.c", "Refused+by+tester" gives "Refused by tester", and "1%2B1%20is+2" gives "1+1 is
// 2". In a token, "ya29%2Ba" gives "ya29+a". A matching state that brings neither token is refused
// with its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redirect,
    ::testing::Values(
        RedirectCase{"Both", "access_token=ya29.a&token_type=Bearer&id_token=eyJ.b.c&state=good-state", "ya29.a", "eyJ.b.c", nullptr},
        RedirectCase{"AccessOnly", "state=good-state&access_token=ya29.a&expires_in=3599", "ya29.a", "", nullptr},
        RedirectCase{"Encoded", "state=good-state&id_token=a%2Eb%2Ec", "", "a.b.c", nullptr},
        RedirectCase{"WrongState", "access_token=a&id_token=b&state=other", nullptr, nullptr, kRefused},
        RedirectCase{"NoState", "access_token=a&id_token=b", nullptr, nullptr, kRefused},
        RedirectCase{"EmptyFragment", "", nullptr, nullptr, kRefused},
        RedirectCase{"ProviderError", "error=access_denied&state=good-state", nullptr, nullptr,
                     "Exception: Google sign-in failed: access_denied"},
        RedirectCase{"FormEncodedDescription", "error=access_denied&error_description=Refused+by+tester&state=good-state",
                     nullptr, nullptr, "Exception: Google sign-in failed: access_denied (Refused by tester)"},
        RedirectCase{"EncodedPlusAndSpace", "error=access_denied&error_description=1%2B1%20is+2&state=good-state",
                     nullptr, nullptr, "Exception: Google sign-in failed: access_denied (1+1 is 2)"},
        RedirectCase{"EncodedPlusInAToken", "state=good-state&access_token=ya29%2Ba", "ya29+a", "", nullptr},
        RedirectCase{"NoTokens", "state=good-state&token_type=Bearer", nullptr, nullptr,
                     "Exception: Google sign-in returned no token."}),
    [](const auto& info) { return std::string(info.param.name); });
