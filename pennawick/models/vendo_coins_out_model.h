/*
 * Holds one coin-out as an immutable value that QML reads through gadget properties. fromMap and
 * toMap move it between its stored map and this type; every field is fixed by the constructor and
 * there are no setters. The optional start is kept as std::optional, and fromAtOrInvalid turns it
 * into the plain QDateTime the property needs.
 */
#pragma once
// One coin-out of a vendo: what it collected since the previous one, and the period that covers.
#include <QtQml/qqmlregistration.h>
#include "core/clock.h"
#include "core/value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace pennawick {

class VendoCoinsOutModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString vendoId READ vendoId CONSTANT)
    Q_PROPERTY(QString vendoName READ vendoName CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(qint64 transactionCount READ transactionCount CONSTANT)
    // Invalid for a vendo's first coin-out.
    Q_PROPERTY(QDateTime fromAt READ fromAtOrInvalid CONSTANT)
    Q_PROPERTY(QDateTime toAt READ toAt CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)

public:
    VendoCoinsOutModel() = default;
    VendoCoinsOutModel(QString vendoId, QString vendoName, double amount, qint64 transactionCount,
                       std::optional<QDateTime> fromAt, QDateTime toAt, QDateTime createdAt)
        : m_vendoId(std::move(vendoId)), m_vendoName(std::move(vendoName)), m_amount(amount),
          m_transactionCount(transactionCount), m_fromAt(std::move(fromAt)), m_toAt(std::move(toAt)),
          m_createdAt(std::move(createdAt)) {}

    // Callers may supply their own clock in place of the system one; it is handed to read::time.
    static VendoCoinsOutModel fromMap(const ValueMap& m, const Clock& clock = Clock::system());
    // `fromAt` is written as null when there is none.
    ValueMap toMap() const;

    const QString& vendoId() const { return m_vendoId; }
    const QString& vendoName() const { return m_vendoName; }
    double amount() const { return m_amount; }
    qint64 transactionCount() const { return m_transactionCount; }
    const std::optional<QDateTime>& fromAt() const { return m_fromAt; }
    // An absent start becomes a default, invalid QDateTime.
    QDateTime fromAtOrInvalid() const { return m_fromAt.value_or(QDateTime()); }
    const QDateTime& toAt() const { return m_toAt; }
    const QDateTime& createdAt() const { return m_createdAt; }

    // Defaulted, so every field counts, and an absent fromAt never equals a present one.
    bool operator==(const VendoCoinsOutModel&) const = default;

private:
    QString m_vendoId;
    QString m_vendoName;
    // The amount stays a double as read; no rounding is done.
    double m_amount = 0.0;
    qint64 m_transactionCount = 0;
    std::optional<QDateTime> m_fromAt;
    QDateTime m_toAt;
    QDateTime m_createdAt;
};

}  // namespace pennawick
