/*
 * Declares one vendo sale as an immutable value read by QML through gadget properties. It is only
 * ever built from a map by fromMap; there is no toMap, so this side never writes a sale.
 */
#pragma once
// One sale of a vendo, written by the backend.
#include <QtQml/qqmlregistration.h>
#include "core/clock.h"
#include "core/value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace pennawick {

class VendoTransactionModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString vendoId READ vendoId CONSTANT)
    Q_PROPERTY(QString vendoName READ vendoName CONSTANT)
    Q_PROPERTY(QString voucherCode READ voucherCode CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)

public:
    // Empty texts, amount 0 and an invalid createdAt.
    VendoTransactionModel() = default;
    VendoTransactionModel(QString vendoId, QString vendoName, QString voucherCode, double amount, QDateTime createdAt)
        : m_vendoId(std::move(vendoId)), m_vendoName(std::move(vendoName)), m_voucherCode(std::move(voucherCode)),
          m_amount(amount), m_createdAt(std::move(createdAt)) {}

    // An amount that is not a number (the text "20") fails.
    static VendoTransactionModel fromMap(const ValueMap& m, const Clock& clock = Clock::system());

    // Both vendoId and vendoName come straight from the sale's map.
    const QString& vendoId() const { return m_vendoId; }
    const QString& vendoName() const { return m_vendoName; }
    const QString& voucherCode() const { return m_voucherCode; }
    double amount() const { return m_amount; }
    const QDateTime& createdAt() const { return m_createdAt; }

    // Defaulted, so all five fields count, including the exact createdAt.
    bool operator==(const VendoTransactionModel&) const = default;

private:
    QString m_vendoId;
    QString m_vendoName;
    QString m_voucherCode;
    double m_amount = 0.0;
    QDateTime m_createdAt;
};

}  // namespace pennawick
