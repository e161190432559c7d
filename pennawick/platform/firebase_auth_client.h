#pragma once
// The Firebase authentication client: Google sign-in through the Identity Toolkit REST API and ID
// token refresh through the Secure Token API, with the backend project's web API key. With an Auth
// emulator host both go to the emulator instead.
//
// The session (the user and its refresh token) is kept in the credential store and restored at
// the next start; without a credential store the session simply lasts for this run.
#include "core/backend_options.h"
#include "core/clock.h"
#include "platform/auth_client.h"
#include "platform/credential_store.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <memory>

namespace pennawick {

class InstallSettings;

struct FirebaseAuthOptions {
    QString apiKey;
    // host:port of the Auth emulator; empty for Google's servers.
    QString emulatorHost;
    // The name the session is kept under in the credential store.
    QString storageKey;
    // The longest wait for one request to the backend.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};

    // The default backend app's API key, and the Auth emulator host of the settings.
    static FirebaseAuthOptions fromBackendApp(const BackendOptions& app, const InstallSettings& settings);
};

class FirebaseAuthClient final : public AuthClient {
public:
    FirebaseAuthClient(FirebaseAuthOptions options, std::shared_ptr<CredentialStore> store,
                       const Clock& clock = Clock::system());
    ~FirebaseAuthClient() override;

    std::optional<AuthUser> currentUser() const override;
    Stream<std::optional<AuthUser>> authStateChanges() override;
    QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential credential) override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<QString> idToken(bool forceRefresh = false) override;
    bool needsWebSignIn() const override { return true; }

    // An ID token is refreshed this long before it expires.
    static constexpr qint64 kRefreshMarginMs = 5 * 60 * 1000;

private:
    struct Session {
        AuthUser user;
        QString refreshToken;
        QString idToken;
        qint64 idTokenExpiresAtMs = 0;
    };
    struct Tokens {
        QString uid;
        QString idToken;
        QString refreshToken;
        qint64 expiresInMs = 0;
    };

    QUrl identityToolkitUrl(const QString& method) const;
    QUrl secureTokenUrl() const;
    QCoro::Task<QJsonObject> call(QUrl url, QByteArray body, QByteArray contentType, QStringList secrets);
    QCoro::Task<Tokens> refreshWith(QString refreshToken);
    QCoro::Task<AuthUser> lookUp(QString idToken);
    QCoro::Task<void> restore();
    void startSession(Session s);
    QCoro::Task<void> endRefusedSession(quint64 generation);
    void keepSession();

    FirebaseAuthOptions m_options;
    std::shared_ptr<CredentialStore> m_store;
    const Clock& m_clock;
    QNetworkAccessManager m_network;
    std::shared_ptr<AuthStateHub> m_hub;
    std::optional<Session> m_session;
    // Counts session changes, so work that finishes after a sign-in or sign-out drops its result.
    quint64 m_generation = 0;
    // Whether the credential store holds this client's session, as far as this run knows.
    std::shared_ptr<bool> m_kept = std::make_shared<bool>(false);
    // Coroutines hold a weak copy to learn whether the client still exists after an await.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace pennawick
