#pragma once
// The backend's two HTTPS functions: recording a usage event and starting a wallet cash-in. Each
// call is a POST of a JSON body to the functions' base address with the signed-in user's ID token
// as bearer credential. How a reply is read is kept in pure functions beside the client.
#include "core/value.h"
#include "models/usage_summary_model.h"
#include "models/wallet_model.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace pennawick {

class AuthClient;
class InstallSettings;

// What a function answered: its HTTP status and body.
struct FunctionReply {
    int status = 0;
    QByteArray body;
};

// How long a call may take and how much it may read. Neither function answers more than a few
// hundred bytes, nor takes more than a moment.
struct FunctionsLimits {
    std::chrono::milliseconds total{60000};       // the whole call, from sending to the last byte
    std::chrono::milliseconds transferIdle{30000};  // with no byte moving either way
    qsizetype maxReplyBytes = 1024 * 1024;
};

namespace functions {

inline constexpr char kUsageRecordPath[] = "/api/usage-record";
inline constexpr char kWalletCashInPath[] = "/api/wallet-cash-in";
// The installation setting naming the functions' base address.
inline constexpr char kBaseUrlSetting[] = "functions.baseUrl";

// {"eventType": ..., "metadata": {...}}, keys in that order.
QByteArray usageEventBody(const QString& eventType, const ValueMap& metadata);
// {"amount": 100.0}: always with a fraction.
QByteArray cashInBody(double amount);

// An error reply's body as it appears in an error text: cut after kMaxErrorBodyChars characters.
inline constexpr qsizetype kMaxErrorBodyChars = 500;
QString errorBodyText(const QByteArray& body);

// A usage reply: 2xx with {"usage": {...}} gives the day's summary (its `dateKey` as document id),
// other JSON gives none, a body that is not JSON fails with FormatException; any other status fails
// with the state error "Usage tracking failed: " and the body.
std::optional<UsageSummaryModel> usageFromReply(const FunctionReply& reply);
// A cash-in reply: 2xx with a JSON map gives the result, other JSON fails with the state error
// "Invalid cash in response."; any other status fails with an AppException carrying the reply's
// `error` text, else the body text, else "Cash in failed. Please try again.".
CashInResult cashInFromReply(const FunctionReply& reply);

// https, or http to a loopback address (a local stand-in or a test double).
bool isAcceptableBaseUrl(const QUrl& url);
// The base address the installation names, empty when none.
QUrl configuredBaseUrl(const InstallSettings& settings);

}  // namespace functions

class FunctionsClient {
public:
    // `auth` must outlive the client (none: every call fails as signed out). The base address may
    // be set later (empty: calls fail).
    explicit FunctionsClient(AuthClient* auth, QUrl baseUrl = QUrl());
    FunctionsClient(const FunctionsClient&) = delete;
    FunctionsClient& operator=(const FunctionsClient&) = delete;

    void setBaseUrl(QUrl url) { m_baseUrl = std::move(url); }
    void setLimits(FunctionsLimits limits) { m_limits = limits; }
    const QUrl& baseUrl() const { return m_baseUrl; }

    struct UsageOutcome {
        QString uid;  // the user the event was recorded for
        std::optional<UsageSummaryModel> usage;
    };
    // Not signed in: the state error "User must be signed in before usage can be recorded.".
    QCoro::Task<UsageOutcome> recordUsageEvent(QString eventType, ValueMap metadata);

    struct CashInOutcome {
        QString uid;
        CashInResult result;
    };
    // Not signed in: the state error "User must be signed in before cash in.".
    QCoro::Task<CashInOutcome> createWalletCashIn(double amount);

    // One POST to the function at `path` with the bearer token. A reply of any status is returned;
    // a failure to reach the server and a reply larger than the limit fail with AppException, a
    // call past its time limit with TimeoutException.
    QCoro::Task<FunctionReply> post(QString path, QByteArray body, QString idToken);

private:
    QUrl functionUrl(const QString& path) const;

    AuthClient* m_auth;
    QUrl m_baseUrl;
    FunctionsLimits m_limits;
    QNetworkAccessManager m_network;
};

}  // namespace pennawick
