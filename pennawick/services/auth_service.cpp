#include "services/auth_service.h"

#include "core/async.h"
#include "core/install_settings.h"
#include "core/log.h"

namespace pennawick {

namespace {
const char* flag(bool b) { return b ? "true" : "false"; }
}  // namespace

GoogleSignInSettings GoogleSignInSettings::fromSettings(const InstallSettings& settings, QString authDomain) {
    GoogleSignInSettings s;
    s.clientId = settings.text(QStringLiteral("oauth.clientId"));
    s.authDomain = std::move(authDomain);
    s.authorizationEndpoint = QUrl(settings.text(QStringLiteral("oauth.authorizationEndpoint"),
                                                 QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")));
    return s;
}

QUrl GoogleSignInSettings::redirectUri() const {
    return QUrl(QStringLiteral("https://") + authDomain + QStringLiteral("/__/auth/handler"));
}

AuthService::AuthService(AuthClient& client, WebSignIn* webSignIn, GoogleSignInSettings settings,
                         std::chrono::milliseconds signInTimeout)
    : m_client(client), m_webSignIn(webSignIn), m_settings(std::move(settings)), m_signInTimeout(signInTimeout) {}

QString AuthService::platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

QCoro::Task<std::optional<UserCredential>> AuthService::signInWithGoogle() {
    qCDebug(lcAuth).noquote() << QStringLiteral("AuthService.signInWithGoogle platform=%1 web=false desktop=true plugin=false")
                                     .arg(platformName());
    GoogleCredential credential;
    if (m_client.needsWebSignIn()) {
        if (!m_webSignIn) throw StateError(QStringLiteral("No Google sign-in window is available."));
        if (m_settings.clientId.isEmpty() || m_settings.authDomain.isEmpty())
            throw AppException(QStringLiteral("Google sign-in is not configured: oauth.clientId and firebase.authDomain "
                                              "must be set in the installation settings."));
        WebSignInRequest request;
        request.authorizationEndpoint = m_settings.authorizationEndpoint;
        request.clientId = m_settings.clientId;
        request.redirectUri = m_settings.redirectUri();
        request.scope = QStringLiteral("openid email profile");
        request.responseType = QStringLiteral("token id_token");
        const auto tokens = co_await m_webSignIn->signIn(request);
        if (!tokens) {
            qCDebug(lcAuth) << "Desktop Google sign-in returned null.";
            co_return std::nullopt;
        }
        qCDebug(lcAuth).noquote() << QStringLiteral("Desktop Google sign-in returned tokens: access=%1 id=%2")
                                         .arg(QLatin1String(flag(!tokens->accessToken.isEmpty())),
                                              QLatin1String(flag(!tokens->idToken.isEmpty())));
        credential.accessToken = tokens->accessToken;
        credential.idToken = tokens->idToken;
        credential.nonce = tokens->nonce;
    }
    const UserCredential result = co_await withTimeout(m_client.signInWithGoogle(credential), m_signInTimeout);
    qCDebug(lcAuth).noquote() << QStringLiteral("Firebase desktop credential user=%1")
                                     .arg(result.user ? result.user->uid : QStringLiteral("null"));
    co_return result;
}

QCoro::Task<void> AuthService::signOut() { co_await m_client.signOut(); }

std::optional<AuthUser> AuthService::currentUser() const { return m_client.currentUser(); }

Stream<std::optional<AuthUser>> AuthService::authStateChanges() const { return m_client.authStateChanges(); }

}  // namespace pennawick
