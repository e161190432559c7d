#pragma once
// The program's one gateway to a router: endpoint and login of the selected connection, the kept
// RouterOS connection, and a self-contained one-shot path for single commands.
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace pennawick {

class Clock;

// Attribute words of a command, in the order they are sent.
using RouterAttributes = QList<QPair<QString, QString>>;
// One reply sentence's attributes.
using RouterRow = QMap<QString, QString>;

struct MikrotikEndpoint {
    QString host;
    int port = 8728;
    bool useTls = false;
    bool operator==(const MikrotikEndpoint&) const = default;
};

class MikrotikService {
public:
    // Host, port and TLS flag from an address as an operator types it ("192.168.88.1",
    // "10.0.0.1:8729", "api-ssl://router.lan"). Never fails.
    static MikrotikEndpoint normalizeEndpoint(const QString& address, int defaultPort);
    // A voucher code: the prefix, then `length` characters from a 32-letter alphabet without
    // I, O, 0 and 1, drawn from a cryptographically secure source.
    static QString generateCode(int length, const QString& prefix);
    // "3 minutes" for whole minutes, else whole seconds and "s".
    static QString _formatTimeout(std::chrono::microseconds d);

    explicit MikrotikService(const Clock* clock = nullptr);
    ~MikrotikService();
    MikrotikService(const MikrotikService&) = delete;
    MikrotikService& operator=(const MikrotikService&) = delete;

    // Connection state (as applied from the selected connection's settings).
    const QString& host() const { return m_host; }
    int port() const { return m_port; }
    bool useTls() const { return m_useTls; }
    const QString& username() const { return m_username; }
    std::optional<QDateTime> lastSuccessfulUse() const { return m_lastSuccessfulUse; }

    void setEndpointForTesting(QString host, int port, bool useTls, QString username, QString password);
    // TLS settings for router connections (tests add their own certificate authority here).
    void setSslConfiguration(const QSslConfiguration& config) { m_sslConfig = config; }
    const QSslConfiguration& sslConfiguration() const { return m_sslConfig; }

    // One command over a fresh connection with its own login (also the legacy challenge login);
    // the reply's non-empty rows. Every failure is an AppException whose message is the failure's
    // text. `limit` bounds the opening (at most 90 s) and each sentence read.
    QCoro::Task<QList<RouterRow>> _rawTalk(QString command, RouterAttributes attributes, std::chrono::milliseconds limit);

    // The legacy login's answer to a challenge: "00" + md5(0x00, password, challenge bytes) in hex.
    static QString _legacyLoginResponse(const QString& password, const QString& challenge);
    // A reply sentence's attribute words as a row.
    static RouterRow _parseRawSentence(const QStringList& words);

    void _markSuccessfulUse();

private:
    const Clock* m_clock;
    QString m_host;
    int m_port = 8728;
    bool m_useTls = false;
    QString m_username;
    QString m_password;  // in memory only; never logged
    std::optional<QDateTime> m_lastSuccessfulUse;
    QSslConfiguration m_sslConfig = QSslConfiguration::defaultConfiguration();
};

}  // namespace pennawick
