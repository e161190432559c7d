#pragma once
// The authentication client the program signs its operator in with. Two implementations stand
// behind this interface: the Firebase client (Identity Toolkit and Secure Token REST APIs) and the
// embedded one, a local operator account for runs without a cloud backend.
#include <QtQml/qqmlregistration.h>
#include "core/errors.h"
#include "core/stream.h"

#include <QCoro/QCoroTask>
#include <QMetaType>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pennawick {

// The signed-in account. A field the account does not have is a null QString.
struct AuthUser {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString uid MEMBER uid CONSTANT)
    Q_PROPERTY(QString email MEMBER email CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString phoneNumber MEMBER phoneNumber CONSTANT)
    Q_PROPERTY(QString photoURL MEMBER photoURL CONSTANT)
public:
    QString uid;
    QString email;
    QString displayName;
    QString phoneNumber;
    QString photoURL;

    friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

// What Google's sign-in gave: an ID token and/or an access token, and the raw nonce whose SHA-256
// the authorisation request carried (empty when there was none).
struct GoogleCredential {
    QString idToken;
    QString accessToken;
    QString nonce;
};

// The outcome of a sign-in.
struct UserCredential {
    std::optional<AuthUser> user;
};

// A failure reported by the authentication backend: a short code ("invalid-credential",
// "user-disabled", "network-request-failed", ...) and a message.
// Text form: "[firebase_auth/<code>] <message>".
class AuthError : public Error {
public:
    AuthError(QString code, QString message);
    const QString& code() const { return m_code; }
    QString text() const override;

private:
    QString m_code;
};

class AuthClient {
public:
    virtual ~AuthClient() = default;

    // The signed-in user, or none (also none until the saved session has been looked at).
    virtual std::optional<AuthUser> currentUser() const = 0;

    // The sign-in state: the first value is the state once the session saved by an earlier run has
    // been restored (or found missing), then one value per sign-in and sign-out. Listening starts
    // the restore when nothing has started it yet.
    virtual Stream<std::optional<AuthUser>> authStateChanges() = 0;

    // Waits until the saved session has been restored (or found missing) and gives the user then.
    QCoro::Task<std::optional<AuthUser>> restoreSession();

    // Signs in with a Google credential; the user becomes the current user.
    virtual QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential credential) = 0;

    // Signs out and forgets the saved session.
    virtual QCoro::Task<void> signOut() = 0;

    // The current user's ID token, refreshed first when it is due (or when forced). Fails with
    // AuthError "no-current-user" when nobody is signed in. Other clients use this as their bearer
    // token source.
    virtual QCoro::Task<QString> idToken(bool forceRefresh = false) = 0;

    // Whether signing in needs Google's sign-in page first (the embedded account does not).
    virtual bool needsWebSignIn() const = 0;
};

// The sign-in state shared by the implementations: the current state, whether it is known yet, and
// the listeners of authStateChanges(). Listeners hold it by shared pointer, so a stream outlives
// the client safely.
class AuthStateHub {
public:
    static std::shared_ptr<AuthStateHub> create();

    // Called once, on the first listen, while the state is not known yet.
    void setOnFirstListen(std::function<void()> f) { m_onFirstListen = std::move(f); }

    bool isKnown() const { return m_known; }
    const std::optional<AuthUser>& user() const { return m_user; }

    // Sets the state; listeners hear of it when it is the first known state or the user changed.
    void publish(std::optional<AuthUser> user);

    Stream<std::optional<AuthUser>> stream();

private:
    AuthStateHub() = default;
    std::weak_ptr<AuthStateHub> m_self;
    std::optional<AuthUser> m_user;
    bool m_known = false;
    std::function<void()> m_onFirstListen;
    std::map<int, StreamSink<std::optional<AuthUser>>> m_sinks;
    int m_nextSink = 0;
};

}  // namespace pennawick

Q_DECLARE_METATYPE(pennawick::AuthUser)
