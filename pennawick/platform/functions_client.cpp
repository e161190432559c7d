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
#include <QTimer>

#include <algorithm>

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

QString errorBodyText(const QByteArray& body) {
    // Up to four bytes a character: no more is decoded than can be shown.
    QString text = QString::fromUtf8(body.left(kMaxErrorBodyChars * 4 + 4));
    if (text.size() <= kMaxErrorBodyChars && body.size() <= kMaxErrorBodyChars * 4 + 4) return text;
    return text.left(kMaxErrorBodyChars) + QStringLiteral("…");
}

std::optional<UsageSummaryModel> usageFromReply(const FunctionReply& reply) {
    if (!isSuccess(reply.status))
        throw StateError(QStringLiteral("Usage tracking failed: ") + errorBodyText(reply.body));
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
            if (!error.isNull()) message = errorBodyText(error.textForm().toUtf8());
        }
    } catch (const FormatException&) {
        const QString text = errorBodyText(reply.body);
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

// Why a call was cut short, set before the reply is aborted.
struct CallWatch {
    bool timedOut = false;
    bool tooLarge = false;
    QByteArray body;
};

QCoro::Task<FunctionReply> send(QPointer<QNetworkAccessManager> network, QNetworkRequest request, QByteArray body,
                                FunctionsLimits limits) {
    request.setTransferTimeout(static_cast<int>(limits.transferIdle.count()));
    QPointer<QNetworkReply> reply = network->post(request, body);
    auto watch = std::make_shared<CallWatch>();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), [r = reply.get(), watch] {
        watch->timedOut = true;
        r->abort();
    });
    deadline.start(limits.total);
    // Read as the bytes come, so that no more than the limit is ever held.
    const auto take = [r = reply.get(), watch, max = limits.maxReplyBytes] {
        if (watch->tooLarge) return;
        const QVariant declared = r->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > max) {
            watch->tooLarge = true;
        } else {
            // Only what has come: read(n) allocates n bytes first, and the limit is a megabyte.
            const qint64 ready = std::min<qint64>(r->bytesAvailable(), max + 1 - watch->body.size());
            if (ready > 0) watch->body += r->read(ready);
            watch->tooLarge = watch->body.size() > max;
        }
        if (watch->tooLarge) r->abort();
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), take);
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    if (!reply->isFinished()) co_await reply.get();
    deadline.stop();
    if (!reply) throw AppException(QStringLiteral("The backend request was closed."));
    reply->deleteLater();
    const bool stalled = !watch->tooLarge && (reply->error() == QNetworkReply::OperationCanceledError ||
                                              reply->error() == QNetworkReply::TimeoutError);
    if (watch->timedOut || stalled) {
        // Qt cancels a transfer that stalls past its transfer time-out, too.
        const auto limit = watch->timedOut ? limits.total : limits.transferIdle;
        throw TimeoutException(std::chrono::duration_cast<std::chrono::microseconds>(limit),
                               QStringLiteral("The backend did not answer in time."));
    }
    if (!watch->tooLarge) take();
    if (watch->tooLarge)
        throw AppException(QStringLiteral("The backend's reply is larger than %1 bytes.").arg(limits.maxReplyBytes));
    FunctionReply out;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw AppException(QStringLiteral("Could not reach the backend: ") + reply->errorString());
    out.status = status.toInt();
    out.body = std::move(watch->body);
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
    co_return co_await send(QPointer<QNetworkAccessManager>(&m_network), request, body, m_limits);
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
