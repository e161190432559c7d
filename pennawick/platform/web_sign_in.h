#pragma once
// Google sign-in in a web view: the OAuth 2.0 implicit flow. A window opens the authorisation page;
// when the page sends the browser to the handler address, the tokens are read from that address's
// fragment and the window closes. The request carries a random `state`, checked on the way back,
// and the SHA-256 of a random nonce; the raw nonce goes on to the backend, which checks it against
// the ID token.
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWindow;

namespace pennawick {

struct WebSignInRequest {
    QUrl authorizationEndpoint;
    QString clientId;
    QUrl redirectUri;
    QString scope;
    QString responseType;
};

struct WebSignInTokens {
    QString accessToken;
    QString idToken;
    // The raw nonce whose SHA-256 the request carried.
    QString nonce;
};

class WebSignIn {
public:
    virtual ~WebSignIn() = default;
    // The tokens of the redirect to the handler address, or none when the operator closes the window.
    virtual QCoro::Task<std::optional<WebSignInTokens>> signIn(WebSignInRequest request) = 0;
};

namespace web_sign_in {

// A random URL-safe text of 32 bytes' entropy.
QString randomToken();
// The SHA-256 of the text as lower-case hex.
QString sha256Hex(const QString& text);

// The authorisation address: the endpoint (its own query kept) with client_id, redirect_uri,
// response_type, scope, state and nonce.
QUrl authorizationUrl(const WebSignInRequest& request, const QString& state, const QString& nonceHash);

// Whether the address is the handler address: the same scheme, host, port and path, and no user
// name or password. Query and fragment do not count.
bool isHandlerAddress(const QUrl& url, const QUrl& handler);

// The tokens carried by a redirect to the handler address. Fails with an AppException when its state
// is not the request's, when the page reports an error, or when no token came back.
WebSignInTokens readRedirect(const QUrl& url, const QString& expectedState);

}  // namespace web_sign_in

class WebSignInSession;

// The sign-in window on Qt WebEngine. The application object must have been made with OpenGL
// contexts shared (Qt::AA_ShareOpenGLContexts, as the program's start does for the cloud sign-in,
// or QtWebEngineQuick::initialize() before it).
class WebEngineSignIn final : public WebSignIn {
public:
    WebEngineSignIn();
    ~WebEngineSignIn() override;
    QCoro::Task<std::optional<WebSignInTokens>> signIn(WebSignInRequest request) override;

    // The window of the sign-in in progress, or null.
    QQuickWindow* window() const;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<WebSignInSession> m_active;
};

// One sign-in: the QML window reports each navigation and its closing here.
class WebSignInSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A sign-in session comes from WebSignIn.")
public:
    WebSignInSession(QUrl handler, QString state, QString nonce);

    // True when the address is the handler address; the window then does not load it.
    Q_INVOKABLE bool offerNavigation(const QUrl& url);
    Q_INVOKABLE void windowClosed();

    bool isFinished() const { return m_finished; }
    const std::optional<WebSignInTokens>& tokens() const { return m_tokens; }
    const std::exception_ptr& error() const { return m_error; }
    QPointer<QQuickWindow> window;

Q_SIGNALS:
    void finished();

private:
    void finish();
    QUrl m_handler;
    QString m_state;
    QString m_nonce;
    bool m_finished = false;
    std::optional<WebSignInTokens> m_tokens;
    std::exception_ptr m_error;
};

}  // namespace pennawick
