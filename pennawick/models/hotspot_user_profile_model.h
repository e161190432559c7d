#pragma once
// A hotspot user profile as the router lists it, with the voucher validity, price and vendo key
// found in its comment or on-login script.
#include <QtQml/qqmlregistration.h>
#include <QMap>
#include <QObject>
#include <QString>

namespace pennawick {

class HotspotUserProfileModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString rateLimit READ rateLimit CONSTANT)
    Q_PROPERTY(QString validity READ validity CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(QString vendoKey READ vendoKey CONSTANT)
    Q_PROPERTY(bool isDefault READ isDefault CONSTANT)

public:
    // One reply row: attribute name to text.
    using Row = QMap<QString, QString>;

    HotspotUserProfileModel() = default;

    // Never fails: absent attributes read as empty texts.
    static HotspotUserProfileModel fromMap(const Row& row);

    // The parsers behind fromMap; each gives the empty text or 0 when it finds nothing.
    static QString extractValidity(const QString& text);
    static double extractAmount(const QString& text);
    static QString extractVendoKey(const QString& onLogin);
    // A price text such as " PHP 1,250.00 ": 1250; 0 when no number remains.
    static double parseAmountText(const QString& text);

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const QString& rateLimit() const { return m_rateLimit; }
    const QString& validity() const { return m_validity; }
    double amount() const { return m_amount; }
    const QString& vendoKey() const { return m_vendoKey; }
    // The router's own profile, which must not be removed.
    bool isDefault() const;

    bool operator==(const HotspotUserProfileModel&) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_rateLimit;
    QString m_validity;
    double m_amount = 0.0;
    QString m_vendoKey;
};

}  // namespace pennawick
