/*
 * Declares three immutable values read by QML through gadget properties: the wallet totals, one
 * cash-in top-up, and the answer to a cash-in request. Each is built only by its fromMap. Optional
 * times are held as std::optional and shown to QML through the OrInvalid getters, which give an
 * invalid QDateTime when a time is absent. The top-up's status tests are exposed as properties
 * too.
 */
#pragma once
// The operator's wallet, its cash-in top-ups and the answer of a cash-in request; all written by the
// backend and only read here.
#include <QtQml/qqmlregistration.h>
#include "core/value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace pennawick {

// The three totals are stored as read; nothing here checks that they agree with one another.
class WalletModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(double balance READ balance CONSTANT)
    Q_PROPERTY(double totalCashIn READ totalCashIn CONSTANT)
    Q_PROPERTY(double totalSpent READ totalSpent CONSTANT)
    // Invalid when the backend has not stamped the wallet.
    Q_PROPERTY(QDateTime updatedAt READ updatedAtOrInvalid CONSTANT)

public:
    // Zero totals and no time, the same value fromMap gives for a missing document.
    WalletModel() = default;
    WalletModel(double balance, double totalCashIn, double totalSpent, std::optional<QDateTime> updatedAt)
        : m_balance(balance), m_totalCashIn(totalCashIn), m_totalSpent(totalSpent), m_updatedAt(std::move(updatedAt)) {}

    // No document yet: an empty wallet without a time.
    static WalletModel fromMap(const std::optional<ValueMap>& m);

    // May be negative.
    double balance() const { return m_balance; }
    double totalCashIn() const { return m_totalCashIn; }
    double totalSpent() const { return m_totalSpent; }
    const std::optional<QDateTime>& updatedAt() const { return m_updatedAt; }
    // An absent time becomes a default, invalid QDateTime.
    QDateTime updatedAtOrInvalid() const { return m_updatedAt.value_or(QDateTime()); }

    // Defaulted, so an absent updatedAt never equals a present one.
    bool operator==(const WalletModel&) const = default;

private:
    double m_balance = 0.0;
    double m_totalCashIn = 0.0;
    double m_totalSpent = 0.0;
    std::optional<QDateTime> m_updatedAt;
};

// Holds amount and providerAmount side by side as read; nothing here relates them.
class WalletTopupModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString topupId READ topupId CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(double providerAmount READ providerAmount CONSTANT)
    Q_PROPERTY(QString status READ status CONSTANT)
    Q_PROPERTY(QString reference READ reference CONSTANT)
    Q_PROPERTY(QString paymentUrl READ paymentUrl CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAtOrInvalid CONSTANT)
    Q_PROPERTY(bool isPaid READ isPaid CONSTANT)
    Q_PROPERTY(bool isPending READ isPending CONSTANT)
    Q_PROPERTY(bool isFailed READ isFailed CONSTANT)

public:
    // Status starts as "pending", so a default top-up reports isPending.
    WalletTopupModel() = default;
    WalletTopupModel(QString topupId, double amount, double providerAmount, QString status, QString reference,
                     QString paymentUrl, std::optional<QDateTime> createdAt)
        : m_topupId(std::move(topupId)), m_amount(amount), m_providerAmount(providerAmount),
          m_status(std::move(status)), m_reference(std::move(reference)), m_paymentUrl(std::move(paymentUrl)),
          m_createdAt(std::move(createdAt)) {}

    // Status defaults to "pending", the reference to the document id.
    static WalletTopupModel fromMap(const QString& topupId, const ValueMap& m);

    // The document id; fromMap also uses it as the fallback reference.
    const QString& topupId() const { return m_topupId; }
    double amount() const { return m_amount; }
    // What the payment provider charges.
    double providerAmount() const { return m_providerAmount; }
    const QString& status() const { return m_status; }
    const QString& reference() const { return m_reference; }
    const QString& paymentUrl() const { return m_paymentUrl; }
    const std::optional<QDateTime>& createdAt() const { return m_createdAt; }
    // An absent createdAt becomes an invalid QDateTime.
    QDateTime createdAtOrInvalid() const { return m_createdAt.value_or(QDateTime()); }
    // Judged on the status in any letter case.
    bool isPaid() const;
    // True only for "pending" in any letter case.
    bool isPending() const;
    // "failed", "expired", "canceled" or "cancelled".
    bool isFailed() const;

    bool operator==(const WalletTopupModel&) const = default;

private:
    QString m_topupId;
    double m_amount = 0.0;
    double m_providerAmount = 0.0;
    // Same default as fromMap uses when the map has no status.
    QString m_status = QStringLiteral("pending");
    QString m_reference;
    QString m_paymentUrl;
    std::optional<QDateTime> m_createdAt;
};

// Only a topupId and a paymentUrl, both plain text from the backend's answer.
class CashInResult {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString topupId READ topupId CONSTANT)
    Q_PROPERTY(QString paymentUrl READ paymentUrl CONSTANT)

public:
    // Empty id and URL.
    CashInResult() = default;
    CashInResult(QString topupId, QString paymentUrl)
        : m_topupId(std::move(topupId)), m_paymentUrl(std::move(paymentUrl)) {}

    static CashInResult fromMap(const ValueMap& m);

    const QString& topupId() const { return m_topupId; }
    const QString& paymentUrl() const { return m_paymentUrl; }

    // Defaulted over both fields.
    bool operator==(const CashInResult&) const = default;

private:
    QString m_topupId;
    QString m_paymentUrl;
};

}  // namespace pennawick
