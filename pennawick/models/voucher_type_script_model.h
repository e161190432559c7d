/*
 * Declares a stored ticket script as an immutable value that QML reads through gadget properties.
 * Besides the stored fields, QML sees amountLabel and title, which are computed on each read from
 * the amount and vendo name. fromMap and toMap move it to and from the stored map, with the script
 * id kept outside it.
 */
#pragma once
// A stored ticket script, rendered for one vendo, price and validity.
#include <QtQml/qqmlregistration.h>
#include "core/clock.h"
#include "core/value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace pennawick {

class VoucherTypeScriptModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString scriptId READ scriptId CONSTANT)
    Q_PROPERTY(double amount READ amount CONSTANT)
    Q_PROPERTY(QString validity READ validity CONSTANT)
    Q_PROPERTY(QString vendoId READ vendoId CONSTANT)
    Q_PROPERTY(QString vendoName READ vendoName CONSTANT)
    Q_PROPERTY(QString vendoKey READ vendoKey CONSTANT)
    Q_PROPERTY(QString script READ script CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QString amountLabel READ amountLabel CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    // Empty texts, amount 0 and an invalid createdAt.
    VoucherTypeScriptModel() = default;
    VoucherTypeScriptModel(QString scriptId, double amount, QString validity, QString vendoId, QString vendoName,
                           QString vendoKey, QString script, QDateTime createdAt)
        : m_scriptId(std::move(scriptId)), m_amount(amount), m_validity(std::move(validity)),
          m_vendoId(std::move(vendoId)), m_vendoName(std::move(vendoName)), m_vendoKey(std::move(vendoKey)),
          m_script(std::move(script)), m_createdAt(std::move(createdAt)) {}

    // Callers may pass their own clock for the createdAt read.
    static VoucherTypeScriptModel fromMap(const QString& scriptId, const ValueMap& m,
                                          const Clock& clock = Clock::system());
    // The id is the document's, so it is not written.
    ValueMap toMap() const;

    const QString& scriptId() const { return m_scriptId; }
    double amount() const { return m_amount; }
    // A RouterOS time such as "30m", "1h" or "1d".
    const QString& validity() const { return m_validity; }
    const QString& vendoId() const { return m_vendoId; }
    const QString& vendoName() const { return m_vendoName; }
    const QString& vendoKey() const { return m_vendoKey; }
    // The rendered script text, held as read.
    const QString& script() const { return m_script; }
    const QDateTime& createdAt() const { return m_createdAt; }
    // "P20" for a whole amount, else "P20.50".
    QString amountLabel() const;
    // "P20 - Shop vendo".
    QString title() const;

    // Defaulted over all eight stored fields; the computed labels add nothing.
    bool operator==(const VoucherTypeScriptModel&) const = default;

private:
    QString m_scriptId;
    // A double, so amountLabel decides on its own whether to show decimals.
    double m_amount = 0.0;
    QString m_validity;
    QString m_vendoId;
    QString m_vendoName;
    // Kept beside vendoId and vendoName as read, not looked up from a VendoModel.
    QString m_vendoKey;
    QString m_script;
    QDateTime m_createdAt;
};

}  // namespace pennawick
