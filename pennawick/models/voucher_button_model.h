#pragma once
// A voucher button of a connection: price, uptime limit, expiry and hotspot profile.
#include <QtQml/qqmlregistration.h>
#include "core/value.h"

#include <QObject>
#include <QString>

#include <chrono>

namespace pennawick {

class VoucherButtonModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString buttonId READ buttonId CONSTANT)
    Q_PROPERTY(qint64 validitySeconds READ validitySeconds CONSTANT)
    Q_PROPERTY(qint64 expirySeconds READ expirySeconds CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(QString profile READ profile CONSTANT)
    Q_PROPERTY(qint64 order READ order CONSTANT)
    Q_PROPERTY(QString validityFormatted READ validityFormatted CONSTANT)

public:
    using Duration = std::chrono::microseconds;

    VoucherButtonModel() = default;
    VoucherButtonModel(QString buttonId, Duration validity, Duration expiry, double amount, QString profile,
                       qint64 order)
        : m_buttonId(std::move(buttonId)), m_validity(validity), m_expiry(expiry), m_amount(amount),
          m_profile(std::move(profile)), m_order(order) {}

    // Strict reads; `validitySeconds` and `expirySeconds` fail when present but null. Maps written before
    // those keys existed carry `uptimeSeconds` and an expiry text such as "45m" or "1.5h".
    static VoucherButtonModel fromMap(const QString& buttonId, const ValueMap& m);
    // Durations in whole seconds, remainder dropped; the id is not written.
    ValueMap toMap() const;

    // The expiry of the old maps: "45m" (whole minutes) or "1.5h" (hours); anything else is zero.
    static Duration parseLegacyExpiry(const QString& text);

    const QString& buttonId() const { return m_buttonId; }
    Duration validity() const { return m_validity; }
    Duration expiry() const { return m_expiry; }
    double amount() const { return m_amount; }
    const QString& profile() const { return m_profile; }
    qint64 order() const { return m_order; }
    qint64 validitySeconds() const;
    qint64 expirySeconds() const;
    // The uptime limit sent to the router: "25:01:01", hours not wrapped at 24.
    QString validityFormatted() const;

    bool operator==(const VoucherButtonModel&) const = default;

private:
    QString m_buttonId;
    Duration m_validity{0};
    Duration m_expiry{0};
    double m_amount = 0.0;
    QString m_profile = QStringLiteral("default");
    qint64 m_order = 0;
};

}  // namespace pennawick
