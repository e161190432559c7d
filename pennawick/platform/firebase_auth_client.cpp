#include "platform/firebase_auth_client.h"

#include "core/async.h"
#include "core/install_settings.h"
#include "core/log.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace pennawick {

namespace {

QString textOf(const QJsonObject& o, const char* key) {
    const auto v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QByteArray formEncode(const QList<std::pair<QString, QString>>& items) {
    QByteArray out;
    for (const auto& [k, v] : items) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return out;
}

// Backend answers sometimes quote what they were sent; no token may reach a message.
QString redact(QString text, const QStringList& secrets) {
    for (const auto& s : secrets) {
        if (s.size() >= 4) text.replace(s, QStringLiteral("<redacted>"));
    }
    return text;
}

AuthError networkError(const QString& detail) {
    return AuthError(QStringLiteral("network-request-failed"),
                     QStringLiteral("A network error (such as timeout, interrupted connection or unreachable host) "
                                    "has occurred: %1").arg(detail));
}

// The backend's error ("CODE" or "CODE : detail") as an AuthError.
AuthError backendError(const QString& message) {
    const QString code = message.section(QStringLiteral(" : "), 0, 0).trimmed();
    struct Known {
        const char* backend;
        const char* code;
        const char* text;
    };
    static const Known known[] = {
        {"INVALID_IDP_RESPONSE", "invalid-credential", "The supplied auth credential is malformed or has expired."},
        {"INVALID_REFRESH_TOKEN", "invalid-user-token", "The user's credential is no longer valid. The user must sign in again."},
        {"TOKEN_EXPIRED", "user-token-expired", "The user's credential is no longer valid. The user must sign in again."},
        {"USER_DISABLED", "user-disabled", "The user account has been disabled by an administrator."},
        {"USER_NOT_FOUND", "user-not-found", "There is no user record corresponding to this identifier. The user may have been deleted."},
        {"INVALID_ID_TOKEN", "invalid-user-token", "The user's credential is no longer valid. The user must sign in again."},
        {"OPERATION_NOT_ALLOWED", "operation-not-allowed", "The given sign-in provider is disabled for this Firebase project."},
        {"TOO_MANY_ATTEMPTS_TRY_LATER", "too-many-requests", "We have blocked all requests from this device due to unusual activity. Try again later."},
        {"INVALID_API_KEY", "invalid-api-key", "Your API key is invalid, please check you have copied it correctly."},
    };
    for (const auto& k : known) {
        if (code == QLatin1String(k.backend)) return AuthError(QString::fromLatin1(k.code), QString::fromLatin1(k.text));
    }
    if (message.contains(QLatin1String("API key not valid")))
        return AuthError(QStringLiteral("invalid-api-key"),
                         QStringLiteral("Your API key is invalid, please check you have copied it correctly."));
    return AuthError(QStringLiteral("unknown"), message);
}

bool endsSession(const AuthError& e) {
    return e.code() == QLatin1String("invalid-user-token") || e.code() == QLatin1String("user-token-expired") ||
           e.code() == QLatin1String("user-disabled") || e.code() == QLatin1String("user-not-found");
}

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
};

QCoro::Task<HttpAnswer> post(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray body) {
    if (!network) throw AuthError(QStringLiteral("app-deleted"), QStringLiteral("The authentication client was closed."));
    QPointer<QNetworkReply> reply = network->post(request, body);
    co_await reply.get();
    if (!reply) throw AuthError(QStringLiteral("app-deleted"), QStringLiteral("The authentication client was closed."));
    HttpAnswer out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.error = reply->error();
    out.errorString = reply->errorString();
    reply->deleteLater();
    co_return out;
}

AuthError closedError() {
    return AuthError(QStringLiteral("app-deleted"), QStringLiteral("The authentication client was closed."));
}
AuthError noUserError() {
    return AuthError(QStringLiteral("no-current-user"), QStringLiteral("No user is currently signed in."));
}
AuthError unreadableAnswer() {
    return AuthError(QStringLiteral("internal-error"),
                     QStringLiteral("The authentication server gave an answer that could not be read."));
}

// The session as it is kept in the credential store: one JSON text.
QString sessionBlob(const AuthUser& u, const QString& refreshToken) {
    auto orNull = [](const QString& s) { return s.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(s); };
    QJsonObject o{{QStringLiteral("uid"), u.uid},
                  {QStringLiteral("email"), orNull(u.email)},
                  {QStringLiteral("displayName"), orNull(u.displayName)},
                  {QStringLiteral("phoneNumber"), orNull(u.phoneNumber)},
                  {QStringLiteral("photoURL"), orNull(u.photoURL)},
                  {QStringLiteral("refreshToken"), refreshToken}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<std::pair<AuthUser, QString>> parseSessionBlob(const QString& blob) {
    const auto doc = QJsonDocument::fromJson(blob.toUtf8());
    if (!doc.isObject()) return std::nullopt;
    const auto o = doc.object();
    AuthUser u;
    u.uid = textOf(o, "uid");
    u.email = textOf(o, "email");
    u.displayName = textOf(o, "displayName");
    u.phoneNumber = textOf(o, "phoneNumber");
    u.photoURL = textOf(o, "photoURL");
    const QString refresh = textOf(o, "refreshToken");
    if (u.uid.isEmpty() || refresh.isEmpty()) return std::nullopt;
    return std::make_pair(u, refresh);
}

QCoro::Task<void> writeSession(std::shared_ptr<CredentialStore> store, QString key, QString blob,
                               std::shared_ptr<bool> kept) {
    try {
        co_await store->write(key, blob);
        *kept = true;
    } catch (const CredentialStoreError& e) {
        qCWarning(lcAuth).noquote() << "The sign-in is not kept for the next start:" << e.text();
    }
}

QCoro::Task<void> removeSession(std::shared_ptr<CredentialStore> store, QString key, std::shared_ptr<bool> kept) {
    try {
        co_await store->remove(key);
        *kept = false;
    } catch (const CredentialStoreError& e) {
        if (*kept) qCWarning(lcAuth).noquote() << "The saved sign-in could not be removed:" << e.text();
    }
}

}  // namespace

FirebaseAuthOptions FirebaseAuthOptions::fromBackendApp(const BackendOptions& app, const InstallSettings& settings) {
    FirebaseAuthOptions o;
    o.apiKey = app.apiKey;
    o.emulatorHost = settings.authEmulatorHost();
    o.storageKey = QStringLiteral("firebase:authUser:%1:%2").arg(o.apiKey, QLatin1String(kDefaultBackendAppName));
    return o;
}

FirebaseAuthClient::FirebaseAuthClient(FirebaseAuthOptions options, std::shared_ptr<CredentialStore> store,
                                       const Clock& clock)
    : m_options(std::move(options)), m_store(std::move(store)), m_clock(clock), m_hub(AuthStateHub::create()) {
    if (m_options.storageKey.isEmpty())
        m_options.storageKey = QStringLiteral("firebase:authUser:%1:[DEFAULT]").arg(m_options.apiKey);
    m_network.setTransferTimeout(static_cast<int>(m_options.requestTimeout.count()));
    std::weak_ptr<int> alive = m_alive;
    m_hub->setOnFirstListen([this, alive] {
        if (!alive.expired()) runDetached(restore(), QStringLiteral("Restoring the sign-in"));
    });
}

FirebaseAuthClient::~FirebaseAuthClient() = default;

std::optional<AuthUser> FirebaseAuthClient::currentUser() const {
    if (!m_session) return std::nullopt;
    return m_session->user;
}

Stream<std::optional<AuthUser>> FirebaseAuthClient::authStateChanges() { return m_hub->stream(); }

QUrl FirebaseAuthClient::identityToolkitUrl(const QString& method) const {
    const QString base = m_options.emulatorHost.isEmpty()
                             ? QStringLiteral("https://identitytoolkit.googleapis.com")
                             : QStringLiteral("http://%1/identitytoolkit.googleapis.com").arg(m_options.emulatorHost);
    QUrl url(base + QStringLiteral("/v1/") + method);
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(m_options.apiKey)));
    url.setQuery(q);
    return url;
}

QUrl FirebaseAuthClient::secureTokenUrl() const {
    const QString base = m_options.emulatorHost.isEmpty()
                             ? QStringLiteral("https://securetoken.googleapis.com")
                             : QStringLiteral("http://%1/securetoken.googleapis.com").arg(m_options.emulatorHost);
    QUrl url(base + QStringLiteral("/v1/token"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(m_options.apiKey)));
    url.setQuery(q);
    return url;
}

QCoro::Task<QJsonObject> FirebaseAuthClient::call(QUrl url, QByteArray body, QByteArray contentType,
                                                  QStringList secrets) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const HttpAnswer answer = co_await post(QPointer<QNetworkAccessManager>(&m_network), request, body);

    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(answer.body, &pe);
    if (answer.status == 0) throw networkError(redact(answer.errorString, secrets));
    if (answer.status < 200 || answer.status >= 300) {
        const QString message = doc.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        if (message.isEmpty()) {
            throw AuthError(QStringLiteral("unknown"),
                            QStringLiteral("The authentication server answered with HTTP status %1.").arg(answer.status));
        }
        throw backendError(redact(message, secrets));
    }
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) throw unreadableAnswer();
    co_return doc.object();
}

QCoro::Task<FirebaseAuthClient::Tokens> FirebaseAuthClient::refreshWith(QString refreshToken) {
    QList<std::pair<QString, QString>> items;
    items.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
    items.append({QStringLiteral("refresh_token"), refreshToken});
    const QStringList secrets{refreshToken};
    const QJsonObject r =
        co_await call(secureTokenUrl(), formEncode(items), QByteArray("application/x-www-form-urlencoded"), secrets);
    Tokens t;
    t.uid = textOf(r, "user_id");
    t.idToken = textOf(r, "id_token");
    t.refreshToken = textOf(r, "refresh_token");
    t.expiresInMs = textOf(r, "expires_in").toLongLong() * 1000;
    if (t.idToken.isEmpty() || t.refreshToken.isEmpty() || t.expiresInMs <= 0) throw unreadableAnswer();
    co_return t;
}

QCoro::Task<AuthUser> FirebaseAuthClient::lookUp(QString idToken) {
    QJsonObject request;
    request.insert(QStringLiteral("idToken"), idToken);
    const QStringList secrets{idToken};
    const QJsonObject r = co_await call(identityToolkitUrl(QStringLiteral("accounts:lookup")),
                                        QJsonDocument(request).toJson(QJsonDocument::Compact),
                                        QByteArray("application/json"), secrets);
    const auto users = r.value(QStringLiteral("users")).toArray();
    if (users.isEmpty() || !users.first().isObject()) throw unreadableAnswer();
    const auto o = users.first().toObject();
    AuthUser u;
    u.uid = textOf(o, "localId");
    u.email = textOf(o, "email");
    u.displayName = textOf(o, "displayName");
    u.phoneNumber = textOf(o, "phoneNumber");
    u.photoURL = textOf(o, "photoUrl");
    if (u.uid.isEmpty()) throw unreadableAnswer();
    co_return u;
}

QCoro::Task<UserCredential> FirebaseAuthClient::signInWithGoogle(GoogleCredential credential) {
    if (credential.idToken.isEmpty() && credential.accessToken.isEmpty()) {
        throw AuthError(QStringLiteral("invalid-credential"),
                        QStringLiteral("A Google credential needs an ID token or an access token."));
    }
    std::weak_ptr<int> alive = m_alive;
    QList<std::pair<QString, QString>> items;
    if (!credential.idToken.isEmpty()) items.append({QStringLiteral("id_token"), credential.idToken});
    if (!credential.accessToken.isEmpty()) items.append({QStringLiteral("access_token"), credential.accessToken});
    items.append({QStringLiteral("providerId"), QStringLiteral("google.com")});
    if (!credential.nonce.isEmpty()) items.append({QStringLiteral("nonce"), credential.nonce});
    const QJsonObject request{{QStringLiteral("postBody"), QString::fromLatin1(formEncode(items))},
                              {QStringLiteral("requestUri"), QStringLiteral("http://localhost")},
                              {QStringLiteral("returnSecureToken"), true}};
    const QStringList secrets{credential.idToken, credential.accessToken, credential.nonce};

    const QJsonObject r = co_await call(identityToolkitUrl(QStringLiteral("accounts:signInWithIdp")),
                                        QJsonDocument(request).toJson(QJsonDocument::Compact), QByteArray("application/json"), secrets);
    if (alive.expired()) throw closedError();
    Session s;
    s.idToken = textOf(r, "idToken");
    s.refreshToken = textOf(r, "refreshToken");
    const qint64 expiresInMs = textOf(r, "expiresIn").toLongLong() * 1000;
    if (textOf(r, "localId").isEmpty() || s.idToken.isEmpty() || s.refreshToken.isEmpty() || expiresInMs <= 0)
        throw unreadableAnswer();
    const qint64 receivedAt = m_clock.nowMs();

    s.user = co_await lookUp(s.idToken);
    if (alive.expired()) throw closedError();
    s.idTokenExpiresAtMs = receivedAt + expiresInMs;
    const AuthUser user = s.user;
    startSession(std::move(s));
    co_return UserCredential{user};
}

void FirebaseAuthClient::startSession(Session s) {
    ++m_generation;
    m_session = std::move(s);
    m_hub->publish(m_session->user);
    keepSession();
}

void FirebaseAuthClient::keepSession() {
    if (!m_session) return;
    runDetached(writeSession(m_store, m_options.storageKey, sessionBlob(m_session->user, m_session->refreshToken), m_kept),
                QStringLiteral("Keeping the sign-in"));
}

QCoro::Task<void> FirebaseAuthClient::endRefusedSession(quint64 generation) {
    if (generation != m_generation) co_return;
    qCInfo(lcAuth) << "The backend refused the saved sign-in; signing out";
    ++m_generation;
    m_session.reset();
    m_hub->publish(std::nullopt);
    co_await removeSession(m_store, m_options.storageKey, m_kept);
}

QCoro::Task<void> FirebaseAuthClient::signOut() {
    std::weak_ptr<int> alive = m_alive;
    const auto kept = m_kept;
    // Forget the kept session first: a sign-out that the next start would undo is no sign-out.
    // A store that never held this session (none on this machine, say) has nothing to forget.
    std::exception_ptr failure;
    try {
        co_await m_store->remove(m_options.storageKey);
        *kept = false;
    } catch (const CredentialStoreError&) {
        if (*kept) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    if (alive.expired()) throw closedError();
    ++m_generation;
    m_session.reset();
    m_hub->publish(std::nullopt);
}

QCoro::Task<QString> FirebaseAuthClient::idToken(bool forceRefresh) {
    if (!m_session) throw noUserError();
    if (!forceRefresh && !m_session->idToken.isEmpty() &&
        m_clock.nowMs() < m_session->idTokenExpiresAtMs - kRefreshMarginMs) {
        // A copy: QCoro 0.8 moves out of an lvalue given to co_return.
        co_return QString(m_session->idToken);
    }
    std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_generation;
    const QString refreshToken = m_session->refreshToken;
    std::exception_ptr failure;
    bool refused = false;
    Tokens t;
    try {
        t = co_await refreshWith(refreshToken);
    } catch (const AuthError& e) {
        failure = std::current_exception();
        refused = endsSession(e);
    }
    if (alive.expired()) throw closedError();
    if (failure) {
        if (refused) co_await endRefusedSession(generation);
        std::rethrow_exception(failure);
    }
    if (generation != m_generation || !m_session) throw noUserError();
    m_session->idToken = t.idToken;
    m_session->idTokenExpiresAtMs = m_clock.nowMs() + t.expiresInMs;
    if (t.refreshToken != m_session->refreshToken) {
        m_session->refreshToken = t.refreshToken;
        keepSession();
    }
    co_return t.idToken;
}

QCoro::Task<void> FirebaseAuthClient::restore() {
    std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_generation;
    const auto kept = m_kept;
    std::optional<QString> blob;
    try {
        blob = co_await m_store->read(m_options.storageKey);
        if (blob) *kept = true;
    } catch (const CredentialStoreError& e) {
        if (!e.unavailable()) qCWarning(lcAuth).noquote() << "The saved sign-in cannot be read:" << e.text();
    }
    if (alive.expired() || generation != m_generation) co_return;
    std::optional<std::pair<AuthUser, QString>> saved;
    if (blob) {
        saved = parseSessionBlob(*blob);
        if (!saved) qCWarning(lcAuth) << "The saved sign-in is not readable; nobody is signed in";
    }
    if (!saved) {
        m_hub->publish(std::nullopt);
        co_return;
    }

    // Confirm the session with the backend. When it cannot be reached, keep the session: the token
    // is refreshed when it is next needed.
    Session s;
    s.user = saved->first;
    s.refreshToken = saved->second;
    try {
        const Tokens t = co_await refreshWith(s.refreshToken);
        if (alive.expired() || generation != m_generation) co_return;
        s.idToken = t.idToken;
        s.idTokenExpiresAtMs = m_clock.nowMs() + t.expiresInMs;
        s.refreshToken = t.refreshToken;
    } catch (const AuthError& e) {
        if (alive.expired() || generation != m_generation) co_return;
        if (endsSession(e)) {
            qCInfo(lcAuth).noquote() << "The saved sign-in was refused:" << e.code();
            m_hub->publish(std::nullopt);
            runDetached(removeSession(m_store, m_options.storageKey, m_kept), QStringLiteral("Removing the refused sign-in"));
            co_return;
        }
        qCInfo(lcAuth).noquote() << "The saved sign-in could not be confirmed now:" << e.code();
    }
    const bool rotated = s.refreshToken != saved->second;
    ++m_generation;
    m_session = std::move(s);
    m_hub->publish(m_session->user);
    if (rotated) keepSession();
}

}  // namespace pennawick
