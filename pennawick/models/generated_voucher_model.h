#pragma once
// A voucher just added to a router, as the voucher dialog shows it.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <utility>

namespace pennawick {

class GeneratedVoucherModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(qint64 validityMinutes READ validityMinutes CONSTANT)
    Q_PROPERTY(qint64 expiryMinutes READ expiryMinutes CONSTANT)
    Q_PROPERTY(QString formattedValidity READ formattedValidity CONSTANT)

public:
    GeneratedVoucherModel() = default;
    GeneratedVoucherModel(QString code, double amount, qint64 validityMinutes, qint64 expiryMinutes)
        : m_code(std::move(code)), m_amount(amount), m_validityMinutes(validityMinutes),
          m_expiryMinutes(expiryMinutes) {}

    const QString& code() const { return m_code; }
    double amount() const { return m_amount; }
    qint64 validityMinutes() const { return m_validityMinutes; }
    qint64 expiryMinutes() const { return m_expiryMinutes; }
    QString formattedValidity() const { return formatMinutes(m_validityMinutes); }

    // "None", "45 mins", "1 hr", "1 hr and 30 mins"; hours are not wrapped at 24.
    static QString formatMinutes(qint64 minutes);

    bool operator==(const GeneratedVoucherModel&) const = default;

private:
    QString m_code;
    double m_amount = 0.0;
    qint64 m_validityMinutes = 0;
    qint64 m_expiryMinutes = 0;
};

}  // namespace pennawick
