/*
 * Builds the authorisation address with a fresh state and a hashed nonce, opens it in a QML
 * window, and reads tokens from the redirect to the handler address. The window reports each
 * navigation to a session. The first handler address, or the window closing, finishes the session
 * once and emits finished, on which signIn resumes. signIn allows one window at a time, hands
 * window and session to deleteLater, and rethrows what reading the redirect threw. A window closed
 * without a redirect gives none.
 */
#include "platform/web_sign_in.h"

#include "core/errors.h"
#include "core/log.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace pennawick {

namespace web_sign_in {

QString randomToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    // 32 bytes are exactly eight 32-bit words, so the word range fills the whole uninitialised
    // buffer.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    // 32 bytes give 43 base64url characters once the padding is left off.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QUrl authorizationUrl(const WebSignInRequest& request, const QString& state, const QString& nonceHash) {
    QUrl url = request.authorizationEndpoint;
    // The endpoint's own query is kept in its encoded form. Each added value is percent-encoded,
    // so an '&' or '=' inside a value cannot split the query.
    QString query = url.query(QUrl::FullyEncoded);
    auto add = [&query](const char* key, const QString& value) {
        if (!query.isEmpty()) query += QLatin1Char('&');
        query += QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    add("client_id", request.clientId);
    // The encoded redirect address is encoded once more as a value, so its own '?' and '&' stay
    // inside this parameter.
    add("redirect_uri", request.redirectUri.toString(QUrl::FullyEncoded));
    add("response_type", request.responseType);
    add("scope", request.scope);
    add("state", state);
    add("nonce", nonceHash);
    // StrictMode takes the text as it is, since every part is already percent-encoded.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

bool isHandlerAddress(const QUrl& url, const QUrl& handler) {
    if (!url.isValid() || !handler.isValid() || url.isRelative()) return false;
    if (!url.userInfo().isEmpty()) return false;
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
    return url.scheme() == handler.scheme() && url.host() == handler.host() &&
           url.port(defaultPort) == handler.port(defaultPort) &&
           url.path(QUrl::FullyDecoded) == handler.path(QUrl::FullyDecoded);
}

WebSignInTokens readRedirect(const QUrl& url, const QString& expectedState) {
    // The fragment is form-encoded: "+" is a space there (a plus sign comes as "%2B").
    QString encoded = url.fragment(QUrl::FullyEncoded);
    encoded.replace(QLatin1Char('+'), QLatin1String("%20"));
    const QUrlQuery fragment(encoded);
    auto value = [&fragment](const char* key) { return fragment.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    // An empty expected state refuses every answer, so an answer with a missing or empty state can
    // never match.
    if (expectedState.isEmpty() || !fragment.hasQueryItem(QStringLiteral("state")) || value("state") != expectedState)
        throw AppException(QStringLiteral("The Google sign-in answer did not belong to this sign-in and was refused."));
    // A reported error is trusted only after the state matched this sign-in.
    if (fragment.hasQueryItem(QStringLiteral("error"))) {
        QString message = QStringLiteral("Google sign-in failed: ") + value("error");
        const QString description = value("error_description");
        if (!description.isEmpty()) message += QStringLiteral(" (") + description + QLatin1Char(')');
        throw AppException(message);
    }
    WebSignInTokens t;
    t.accessToken = value("access_token");
    t.idToken = value("id_token");
    // Either token is enough; which ones come back depends on the requested response type.
    if (t.accessToken.isEmpty() && t.idToken.isEmpty())
        throw AppException(QStringLiteral("Google sign-in returned no token."));
    return t;
}

}  // namespace web_sign_in

WebSignInSession::WebSignInSession(QUrl handler, QString state, QString nonce)
    : m_handler(std::move(handler)), m_state(std::move(state)), m_nonce(std::move(nonce)) {}

bool WebSignInSession::offerNavigation(const QUrl& url) {
    // Once the session is finished, every navigation is claimed, so the window loads nothing more.
    if (m_finished) return true;
    if (!web_sign_in::isHandlerAddress(url, m_handler)) return false;
    try {
        auto tokens = web_sign_in::readRedirect(url, m_state);
        // The raw nonce goes with the tokens, while the request carried only its hash.
        tokens.nonce = m_nonce;
        m_tokens = std::move(tokens);
    } catch (...) {
        m_error = std::current_exception();
    }
    // The session finishes on failure too, so signIn resumes and rethrows the stored error.
    finish();
    return true;
}

void WebSignInSession::windowClosed() { finish(); }

void WebSignInSession::finish() {
    // A close after a redirect already finished the session does nothing, so finished is emitted
    // once.
    if (m_finished) return;
    m_finished = true;
    Q_EMIT finished();
}

WebEngineSignIn::WebEngineSignIn() : m_engine(std::make_unique<QQmlEngine>()) {}

WebEngineSignIn::~WebEngineSignIn() {
    if (m_active) {
        // The guarded pointer is taken first because finishing the session can lead to the window
        // being handled elsewhere. Deleting through it does nothing once the window is gone.
        QPointer<QQuickWindow> w = m_active->window;
        m_active->windowClosed();
        delete w.data();
    }
}

QQuickWindow* WebEngineSignIn::window() const { return m_active ? m_active->window.data() : nullptr; }

QCoro::Task<std::optional<WebSignInTokens>> WebEngineSignIn::signIn(WebSignInRequest request) {
    // Only one session may be active, and m_active clears itself when its session is deleted.
    if (m_active) throw StateError(QStringLiteral("A Google sign-in window is already open."));
    const QString state = web_sign_in::randomToken();
    const QString nonce = web_sign_in::randomToken();
    // Only the nonce's hash leaves in the address; the session keeps the raw one.
    const QUrl start = web_sign_in::authorizationUrl(request, state, web_sign_in::sha256Hex(nonce));

    auto session = std::make_unique<WebSignInSession>(request.redirectUri, state, nonce);
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Pennawick/platform/WebSignInWindow.qml")));
    if (component.isError())
        throw AppException(QStringLiteral("The sign-in window could not be created: ") + component.errorString());
    QObject* created = component.createWithInitialProperties(
        {{QStringLiteral("session"), QVariant::fromValue<QObject*>(session.get())}, {QStringLiteral("startUrl"), start}});
    // The window is owned here, so it is deleted if the coroutine is destroyed while it waits.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(created));
    if (!window) {
        // An object that is not a window is deleted here and the creation error is reported.
        delete created;
        throw AppException(QStringLiteral("The sign-in window could not be created: ") + component.errorString());
    }
    session->window = window.get();
    m_active = session.get();
    window->show();

    // The session may already have finished, and waiting on a signal that was already emitted
    // would never resume.
    if (!session->isFinished()) co_await qCoro(session.get(), &WebSignInSession::finished);

    // Let the view finish the event it is in before it goes.
    window->hide();
    window.release()->deleteLater();
    // The results are copied out before the session is handed to deleteLater.
    m_active = nullptr;
    const auto error = session->error();
    auto tokens = session->tokens();
    // The window may still call into the session until it is gone.
    session.release()->deleteLater();
    // An error takes precedence over tokens.
    if (error) std::rethrow_exception(error);
    co_return tokens;
}

}  // namespace pennawick
