#pragma once
// One billing day of metered use against the free daily allowance, written by the backend.
#include <QtQml/qqmlregistration.h>
#include "core/value.h"

#include <QObject>
#include <QString>

namespace pennawick {

class UsageSummaryModel {
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(QString dateKey READ dateKey CONSTANT)
    Q_PROPERTY(qint64 readUnits READ readUnits CONSTANT)
    Q_PROPERTY(qint64 writeUnits READ writeUnits CONSTANT)
    Q_PROPERTY(qint64 deleteUnits READ deleteUnits CONSTANT)
    Q_PROPERTY(qint64 freeReadUnits READ freeReadUnits CONSTANT)
    Q_PROPERTY(qint64 freeWriteUnits READ freeWriteUnits CONSTANT)
    Q_PROPERTY(qint64 freeDeleteUnits READ freeDeleteUnits CONSTANT)
    Q_PROPERTY(qint64 billableReadUnits READ billableReadUnits CONSTANT)
    Q_PROPERTY(qint64 billableWriteUnits READ billableWriteUnits CONSTANT)
    Q_PROPERTY(qint64 billableDeleteUnits READ billableDeleteUnits CONSTANT)

public:
    static constexpr qint64 kFreeReadUnits = 50;
    static constexpr qint64 kFreeWriteUnits = 50;
    static constexpr qint64 kFreeDeleteUnits = 10;

    // Nothing used yet, the usual free allowance.
    explicit UsageSummaryModel(QString dateKey = QStringLiteral("Today")) : m_dateKey(std::move(dateKey)) {}
    UsageSummaryModel(QString dateKey, qint64 readUnits, qint64 writeUnits, qint64 deleteUnits, qint64 freeReadUnits,
                      qint64 freeWriteUnits, qint64 freeDeleteUnits, qint64 billableReadUnits,
                      qint64 billableWriteUnits, qint64 billableDeleteUnits);

    static UsageSummaryModel empty(const QString& dateKey = QStringLiteral("Today")) {
        return UsageSummaryModel(dateKey);
    }
    // The date key falls back to the document id. The backend's cost figures are not kept, but a
    // non-number in any of them still fails the read: the document is not what we expect.
    static UsageSummaryModel fromMap(const QString& docId, const ValueMap& m);

    const QString& dateKey() const { return m_dateKey; }
    qint64 readUnits() const { return m_readUnits; }
    qint64 writeUnits() const { return m_writeUnits; }
    qint64 deleteUnits() const { return m_deleteUnits; }
    qint64 freeReadUnits() const { return m_freeReadUnits; }
    qint64 freeWriteUnits() const { return m_freeWriteUnits; }
    qint64 freeDeleteUnits() const { return m_freeDeleteUnits; }
    qint64 billableReadUnits() const { return m_billableReadUnits; }
    qint64 billableWriteUnits() const { return m_billableWriteUnits; }
    qint64 billableDeleteUnits() const { return m_billableDeleteUnits; }

    bool operator==(const UsageSummaryModel&) const = default;

private:
    QString m_dateKey;
    qint64 m_readUnits = 0;
    qint64 m_writeUnits = 0;
    qint64 m_deleteUnits = 0;
    qint64 m_freeReadUnits = kFreeReadUnits;
    qint64 m_freeWriteUnits = kFreeWriteUnits;
    qint64 m_freeDeleteUnits = kFreeDeleteUnits;
    qint64 m_billableReadUnits = 0;
    qint64 m_billableWriteUnits = 0;
    qint64 m_billableDeleteUnits = 0;
};

}  // namespace pennawick
