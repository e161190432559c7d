/*
 * Declares the vendo value type that QML reads through constant gadget properties. Fields are set
 * only by the constructors. A change goes through copyWith, which returns a new value, and fromMap
 * and toMap move it to and from its stored map.
 */
#pragma once
// A vendo: a coin-operated vending unit, known to the routers by its vendo key.
#include <QtQml/qqmlregistration.h>
#include "core/clock.h"
#include "core/value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace pennawick {

class VendoModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString vendoId READ vendoId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString vendoKey READ vendoKey CONSTANT)
    Q_PROPERTY(QString vlan READ vlan CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt CONSTANT)

public:
    // Empty texts and invalid, default-constructed times.
    VendoModel() = default;
    VendoModel(QString vendoId, QString name, QString vendoKey, QString vlan, QDateTime createdAt, QDateTime updatedAt)
        : m_vendoId(std::move(vendoId)), m_name(std::move(name)), m_vendoKey(std::move(vendoKey)),
          m_vlan(std::move(vlan)), m_createdAt(std::move(createdAt)), m_updatedAt(std::move(updatedAt)) {}

    // Texts take any value's text form (a VLAN of 10 reads as "10"); missing times read as now.
    static VendoModel fromMap(const QString& vendoId, const ValueMap& m, const Clock& clock = Clock::system());
    ValueMap toMap() const;
    // Every field it may change must be passed, even ones meant to stay the same.
    VendoModel copyWith(QString name, QDateTime updatedAt, QString vendoKey, QString vlan) const;

    const QString& vendoId() const { return m_vendoId; }
    const QString& name() const { return m_name; }
    const QString& vendoKey() const { return m_vendoKey; }
    const QString& vlan() const { return m_vlan; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const QDateTime& updatedAt() const { return m_updatedAt; }

    // Defaulted: all six fields count, so two copies differing only in updatedAt are unequal.
    bool operator==(const VendoModel&) const = default;

private:
    // Taken from outside the map in fromMap and not written by toMap.
    QString m_vendoId;
    QString m_name;
    QString m_vendoKey;
    QString m_vlan;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
};

}  // namespace pennawick
