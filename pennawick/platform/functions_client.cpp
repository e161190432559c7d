#include "platform/functions_client.h"

#include "core/errors.h"
#include "core/install_settings.h"
#include "core/value_read.h"
#include "platform/auth_client.h"
#include "platform/json_codec.h"

#include <QCoro/QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace pennawick {

namespace functions {

namespace {
const QString& cashInFailedText() {
    static const QString t = QStringLiteral("Cash in failed. Please try again.");
    return t;
}
bool isSuccess(int status) { return status >= 200 && status <= 299; }
}  // namespace

QByteArray usageEventBody(const QString& eventType, const ValueMap& metadata) {
    return json::encode(ValueMap{{QStringLiteral("eventType"), eventType}, {QStringLiteral("metadata"), metadata}});
}

QByteArray cashInBody(double amount) { return json::encode(ValueMap{{QStringLiteral("amount"), amount}}); }

std::optional<UsageSummaryModel> usageFromReply(const FunctionReply& reply) {
    if (!isSuccess(reply.status))
        throw StateError(QStringLiteral("Usage tracking failed: ") + QString::fromUtf8(reply.body));
    const Value v = json::decode(reply.body);
    if (!v.isMap()) return std::nullopt;
    const Value usage = v.toMap().value(QStringLiteral("usage"));
    if (!usage.isMap()) return std::nullopt;
    const ValueMap m = usage.toMap();
    return UsageSummaryModel::fromMap(read::text(m, QStringLiteral("dateKey")), m);
}

CashInResult cashInFromReply(const FunctionReply& reply) {
    if (isSuccess(reply.status)) {
        const Value v = json::decode(reply.body);
        if (!v.isMap()) throw StateError(QStringLiteral("Invalid cash in response."));
        return CashInResult::fromMap(v.toMap());
    }
    QString message = cashInFailedText();
    try {
        const Value v = json::decode(reply.body);
        if (v.isMap()) {
            const Value error = v.toMap().value(QStringLiteral("error"));
            if (!error.isNull()) message = error.textForm();
        }
    } catch (const FormatException&) {
        const QString text = QString::fromUtf8(reply.body);
        if (!text.trimmed().isEmpty()) message = text;
    }
    throw AppException(message);
}

bool isAcceptableBaseUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QUrl configuredBaseUrl(const InstallSettings& settings) {
    const QString text = settings.text(QString::fromLatin1(kBaseUrlSetting)).trimmed();
    return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

}  // namespace functions

namespace {

QCoro::Task<FunctionReply> send(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray body) {
    QPointer<QNetworkReply> reply = network->post(request, body);
    co_await reply.get();
    if (!reply) throw AppException(QStringLiteral("The backend request was closed."));
    FunctionReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    out.body = reply->readAll();
    if (!status.isValid()) {
        const QString why = reply->errorString();
        reply->deleteLater();
        throw AppException(QStringLiteral("Could not reach the backend: ") + why);
    }
    out.status = status.toInt();
    reply->deleteLater();
    co_return out;
}

}  // namespace

FunctionsClient::FunctionsClient(AuthClient* auth, QUrl baseUrl) : m_auth(auth), m_baseUrl(std::move(baseUrl)) {}

QUrl FunctionsClient::functionUrl(const QString& path) const {
    if (m_baseUrl.isEmpty())
        throw AppException(QStringLiteral("No backend functions address is set (%1).").arg(QLatin1String(functions::kBaseUrlSetting)));
    if (!functions::isAcceptableBaseUrl(m_baseUrl))
        throw AppException(QStringLiteral("The backend functions address must be an https address: %1")
                               .arg(m_baseUrl.toDisplayString()));
    QUrl url = m_baseUrl.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setPath(url.path() + path);
    return url;
}

QCoro::Task<FunctionReply> FunctionsClient::post(QString path, QByteArray body, QString idToken) {
    QNetworkRequest request(functionUrl(path));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + idToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A redirect is answered as it is: the bearer token never follows it to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    co_return co_await send(QPointer<QNetworkAccessManager>(&m_network), request, body);
}

QCoro::Task<FunctionsClient::UsageOutcome> FunctionsClient::recordUsageEvent(QString eventType, ValueMap metadata) {
    const auto user = m_auth ? m_auth->currentUser() : std::nullopt;
    if (!user) throw StateError(QStringLiteral("User must be signed in before usage can be recorded."));
    const QByteArray body = functions::usageEventBody(eventType, metadata);
    const QString token = co_await m_auth->idToken();
    const FunctionReply reply = co_await post(QString::fromLatin1(functions::kUsageRecordPath), body, token);
    co_return UsageOutcome{user->uid, functions::usageFromReply(reply)};
}

QCoro::Task<FunctionsClient::CashInOutcome> FunctionsClient::createWalletCashIn(double amount) {
    const auto user = m_auth ? m_auth->currentUser() : std::nullopt;
    if (!user) throw StateError(QStringLiteral("User must be signed in before cash in."));
    const QByteArray body = functions::cashInBody(amount);
    const QString token = co_await m_auth->idToken();
    const FunctionReply reply = co_await post(QString::fromLatin1(functions::kWalletCashInPath), body, token);
    co_return CashInOutcome{user->uid, functions::cashInFromReply(reply)};
}

}  // namespace pennawick
