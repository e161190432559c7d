#pragma once
// The sign-in service: signs the operator in with a Google account through the web-view sign-in and
// the authentication client, signs out, and gives the signed-in user.
#include "platform/auth_client.h"
#include "platform/web_sign_in.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace pennawick {

class InstallSettings;

// The installation's Google sign-in settings.
struct GoogleSignInSettings {
    // The backend's OAuth client id for the web sign-in ("oauth.clientId").
    QString clientId;
    // The default backend app's auth domain; the redirect goes to its "/__/auth/handler".
    QString authDomain;
    // Google's OAuth 2.0 authorisation endpoint ("oauth.authorizationEndpoint" replaces it).
    QUrl authorizationEndpoint;

    // The OAuth settings of the installation with the auth domain of the default backend app.
    static GoogleSignInSettings fromSettings(const InstallSettings& settings, QString authDomain);
    QUrl redirectUri() const;
};

class AuthService {
public:
    // `webSignIn` may be null when the client signs in without a web view. Both must outlive the
    // service; `signInTimeout` is how long the backend sign-in may take.
    AuthService(AuthClient& client, WebSignIn* webSignIn, GoogleSignInSettings settings,
                std::chrono::milliseconds signInTimeout = std::chrono::seconds(20));

    // The backend's credential, or none when the operator closed the sign-in window.
    QCoro::Task<std::optional<UserCredential>> signInWithGoogle();
    QCoro::Task<void> signOut();
    std::optional<AuthUser> currentUser() const;

    // The sign-in state stream of the authentication client.
    Stream<std::optional<AuthUser>> authStateChanges() const;
    AuthClient& client() const { return m_client; }

    // The platform's name as the debug lines give it ("linux", "windows", "macos").
    static QString platformName();

private:
    AuthClient& m_client;
    WebSignIn* m_webSignIn;
    GoogleSignInSettings m_settings;
    std::chrono::milliseconds m_signInTimeout;
};

}  // namespace pennawick
