#pragma once
// The settings of one router connection: router login, voucher code shape and demo mode.
#include <QtQml/qqmlregistration.h>
#include "core/value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace pennawick {

// A moment as an ISO-8601 text carries it: to the microsecond, either in UTC or in local time.
class IsoDateTime {
public:
    IsoDateTime() = default;
    IsoDateTime(qint64 microsSinceEpoch, bool utc) : m_micros(microsSinceEpoch), m_utc(utc) {}

    // Accepts "2024-05-01T10:00:00.000Z", "2024-05-01 10:00:00.123456", "20240501T100000",
    // a date alone, and offsets such as "+08:00" or "+0800" (the result is then in UTC).
    // Anything else, or a date or time that does not exist, gives none.
    static std::optional<IsoDateTime> parse(const QString& text);
    // "2024-05-01T10:00:00.000Z": milliseconds always, microseconds only when not zero, "Z" in UTC.
    QString toString() const;

    qint64 microsSinceEpoch() const { return m_micros; }
    bool isUtc() const { return m_utc; }
    // The moment to the millisecond (rounded down), in UTC or local time.
    QDateTime toDateTime() const;

    bool operator==(const IsoDateTime&) const = default;

private:
    qint64 m_micros = 0;
    bool m_utc = true;
};

class AppSettingsModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString prefix READ prefix CONSTANT)
    Q_PROPERTY(qint64 codeLength READ codeLength CONSTANT)
    Q_PROPERTY(bool testMode READ testMode CONSTANT)
    Q_PROPERTY(QString mikrotikHost READ mikrotikHost CONSTANT)
    Q_PROPERTY(qint64 mikrotikPort READ mikrotikPort CONSTANT)
    Q_PROPERTY(QString mikrotikUsername READ mikrotikUsername CONSTANT)
    Q_PROPERTY(QString mikrotikPassword READ mikrotikPassword CONSTANT)
    Q_PROPERTY(QString voucherCredentialMode READ voucherCredentialMode CONSTANT)

public:
    static constexpr qint64 kDefaultCodeLength = 5;
    static constexpr qint64 kDefaultPort = 8728;

    // The defaults of a new connection.
    AppSettingsModel() = default;
    AppSettingsModel(QString prefix, qint64 codeLength, bool testMode, QString mikrotikHost, qint64 mikrotikPort,
                     QString mikrotikUsername, QString mikrotikPassword, const Value& voucherCredentialMode,
                     std::optional<IsoDateTime> lastResetVouchersAt = std::nullopt);

    // Every key is read strictly (a port of 8728.0 or a prefix of 5 fails with a TypeError) but for the
    // credential mode, which takes any value.
    static AppSettingsModel fromMap(const ValueMap& m);
    ValueMap toMap() const;

    // An edit made in the program: demo mode always goes off, the reset time is kept.
    AppSettingsModel copyWith(QString mikrotikHost, QString mikrotikPassword, qint64 mikrotikPort,
                              QString mikrotikUsername, const Value& voucherCredentialMode,
                              std::optional<qint64> codeLength = std::nullopt,
                              std::optional<QString> prefix = std::nullopt) const;

    // "username" only for exactly that text; anything else (null, "Username", 1) is "usernamePassword".
    static QString normalizeVoucherCredentialMode(const Value& mode);

    const QString& prefix() const { return m_prefix; }
    qint64 codeLength() const { return m_codeLength; }
    bool testMode() const { return m_testMode; }
    const QString& mikrotikHost() const { return m_mikrotikHost; }
    qint64 mikrotikPort() const { return m_mikrotikPort; }
    const QString& mikrotikUsername() const { return m_mikrotikUsername; }
    const QString& mikrotikPassword() const { return m_mikrotikPassword; }
    const QString& voucherCredentialMode() const { return m_voucherCredentialMode; }
    const std::optional<IsoDateTime>& lastResetVouchersAt() const { return m_lastResetVouchersAt; }

    bool operator==(const AppSettingsModel&) const = default;

private:
    QString m_prefix;
    qint64 m_codeLength = kDefaultCodeLength;
    bool m_testMode = false;
    QString m_mikrotikHost;
    qint64 m_mikrotikPort = kDefaultPort;
    QString m_mikrotikUsername;
    QString m_mikrotikPassword;
    QString m_voucherCredentialMode = QStringLiteral("usernamePassword");
    std::optional<IsoDateTime> m_lastResetVouchersAt;
};

}  // namespace pennawick
