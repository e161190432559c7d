#pragma once
// The program's one gateway to a router: endpoint and login of the selected connection, the kept
// RouterOS connection, and a self-contained one-shot path for single commands.
#include "core/errors.h"
#include "models/hotspot_user_profile_model.h"
#include "tarnwire/routeros_client.h"

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace pennawick {

class Clock;

// Attribute words of a command, in the order they are sent.
using RouterAttributes = tarnwire::Attributes;
// One reply sentence's attributes; the same type for both paths and for the profile records.
using RouterRow = tarnwire::Row;
static_assert(std::is_same_v<RouterRow, HotspotUserProfileModel::Row>);

// A call that could not reach the router: the connection was refused, reset or closed under it.
// Its text is that of the plain failure it stands for.
class RouterUnreachableError : public AppException {
public:
    using AppException::AppException;
};

// Whether a router call's failure shows that the router cannot be reached.
bool isRouterUnreachable(const std::exception_ptr& e);

struct MikrotikEndpoint {
    QString host;
    int port = 8728;
    bool useTls = false;
    bool operator==(const MikrotikEndpoint&) const = default;
};

// Time since an operation began, on the service's clock.
class RouterStopwatch {
public:
    explicit RouterStopwatch(const Clock& clock);
    std::chrono::milliseconds elapsed() const;

private:
    const Clock* m_clock;
    qint64 m_startMs;
};

class MikrotikService {
public:
    // Budget of one router operation unless the caller gives one.
    static constexpr std::chrono::milliseconds kOperationBudget{180000};
    // A kept client used this recently is reused without a heartbeat.
    static constexpr std::chrono::milliseconds kReuseWindow{45000};
    static constexpr std::chrono::milliseconds kHeartbeatCap{5000};

    // Host, port and TLS flag from an address as an operator types it ("192.168.88.1",
    // "10.0.0.1:8729", "api-ssl://router.lan"). Never fails.
    static MikrotikEndpoint normalizeEndpoint(const QString& address, int defaultPort);
    // A voucher code: the prefix, then `length` characters from a 32-letter alphabet without
    // I, O, 0 and 1, drawn from a cryptographically secure source.
    static QString generateCode(int length, const QString& prefix);
    // "3 minutes" for whole minutes, else whole seconds and "s".
    static QString _formatTimeout(std::chrono::microseconds d);

    // `clock` (the system clock when null) drives the reuse window and the operation stopwatches.
    explicit MikrotikService(const Clock* clock = nullptr);
    ~MikrotikService();
    MikrotikService(const MikrotikService&) = delete;
    MikrotikService& operator=(const MikrotikService&) = delete;

    // Connection state (as applied from the selected connection's settings).
    const QString& host() const { return m_host; }
    int port() const { return m_port; }
    bool useTls() const { return m_useTls; }
    const QString& username() const { return m_username; }
    bool hasKeptClient() const { return m_client != nullptr; }

    // TLS settings for router connections (tests add their own certificate authority here). The
    // peer is always verified. Without settings of its own, the system's: asked for at the first
    // TLS connection, since that loads the TLS backend.
    void setSslConfiguration(const QSslConfiguration& config) { m_sslConfig = config; }
    QSslConfiguration sslConfiguration() const {
        return m_sslConfig ? *m_sslConfig : QSslConfiguration::defaultConfiguration();
    }

    // Takes over the selected connection's settings; a change closes the kept client so that the
    // next operation logs in with them. Whether anything changed.
    bool _applyConnectionSettings(const QString& host, const QString& password, int port, const QString& username);

    // Applies the settings and gets a logged-in client within 180 s. Never throws.
    QCoro::Task<bool> connect(QString host, QString password, int port, QString username, bool forceLogin = false);
    // Closes the kept client and forgets it and its last successful use.
    void close();

    // The router's hotspot user profile names; ["default"] when it lists none or on any failure.
    QCoro::Task<QStringList> getHotspotProfiles(std::chrono::milliseconds timeout);
    // The profiles as records, blank names left out, sorted by lower-case name.
    QCoro::Task<QList<HotspotUserProfileModel>> getHotspotUserProfiles(std::chrono::milliseconds timeout = kOperationBudget);
    // Creates the profile when the trimmed id is empty, else changes the profile with that id.
    QCoro::Task<void> saveHotspotUserProfile(QString id, QString name, QString onLogin, QString rateLimit);
    // Removes the profile; a blank id does nothing.
    QCoro::Task<void> deleteHotspotUserProfile(QString id);
    // Adds the voucher's hotspot user; "Successfully added hotspot user: " + name. Nothing is sent
    // once `deadlineMs` (monotonic; default: `timeout` from now) has passed: a retry or fallback
    // that would start later fails with a TimeoutException instead.
    QCoro::Task<QString> addHotspotUser(QString comment, bool codeIsPassword, QString limitUptime, QString name,
                                        QString profile, std::chrono::milliseconds timeout = kOperationBudget,
                                        std::optional<qint64> deadlineMs = std::nullopt);

    // A logged-in client: the kept one (after a heartbeat once the reuse window has passed), else
    // a new login within what is left of `timeout`.
    QCoro::Task<std::shared_ptr<tarnwire::RouterOSClient>> _connect(std::chrono::milliseconds timeout = kOperationBudget);
    // What is left of `budget`, at most `cap`; a TimeoutException once it is spent.
    static std::chrono::milliseconds _boundedTimeout(const RouterStopwatch& stopwatch, std::chrono::milliseconds budget,
                                                     std::chrono::milliseconds cap);
    static void _showTimeoutToast(std::chrono::microseconds d);
    static bool _isProfileMismatchError(const std::exception_ptr& error);

    // One command over a fresh connection with its own login (also the legacy challenge login);
    // the reply's non-empty rows. Every failure is an AppException whose message is the failure's
    // text. `limit` bounds the opening (at most 90 s) and each sentence read.
    QCoro::Task<QList<RouterRow>> _rawTalk(QString command, RouterAttributes attributes, std::chrono::milliseconds limit);
    // The one-shot path's limit for opening its connection.
    static std::chrono::milliseconds _rawOpenLimit(std::chrono::milliseconds limit);
    // The legacy login's answer to a challenge: "00" + md5(0x00, password, challenge bytes) in hex.
    static QString _legacyLoginResponse(const QString& password, const QString& challenge);
    // A reply sentence's attribute words as a row.
    static RouterRow _parseRawSentence(const QStringList& words);

private:
    void _markSuccessfulUse();
    // The kept client when it was used successfully within the reuse window; else none.
    std::shared_ptr<tarnwire::RouterOSClient> reusableClient() const;
    // Closes `client`; forgets it when it is still the kept one.
    void closeKept(const std::shared_ptr<tarnwire::RouterOSClient>& client);
    QCoro::Task<QList<RouterRow>> _getHotspotUserProfilesRaw(std::chrono::milliseconds timeout);
    QCoro::Task<QString> _addHotspotUserAttempt(QString comment, bool codeIsPassword, QString limitUptime, QString code,
                                                QString profile, qint64 deadlineMs);
    // What is left until the monotonic deadline; a TimeoutException once it has passed.
    std::chrono::milliseconds _leftUntil(qint64 deadlineMs, std::chrono::milliseconds limit) const;
    QCoro::Task<std::optional<QString>> _resolveFallbackProfile(QString requested, std::chrono::milliseconds timeout);
    // Whether the router holds the hotspot user `code` with the password this voucher would have
    // (read by name on the one-shot path); false on any failure.
    QCoro::Task<bool> voucherOnRouter(QString code, bool codeIsPassword, std::chrono::milliseconds timeout);

    const Clock* m_clock;
    QString m_host;
    int m_port = 8728;
    bool m_useTls = false;
    QString m_username;
    QString m_password;  // in memory only; never logged
    std::shared_ptr<tarnwire::RouterOSClient> m_client;
    std::optional<qint64> m_lastSuccessfulUseMs;  // on the monotonic clock
    quint64 m_settingsGeneration = 0;             // counts changes of the settings
    std::optional<QSslConfiguration> m_sslConfig;
};

}  // namespace pennawick
