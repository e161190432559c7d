#pragma once
// The usage events the state object reports after a counted operation, one builder per operation,
// with their metadata keys in the order the backend receives them. Reads never report one.
#include "core/value.h"

#include <QString>

namespace pennawick {

struct UsageEvent {
    QString eventType;
    ValueMap metadata;
};

namespace usage_events {

UsageEvent voucherGeneration(const QString& connectionId, bool testMode);
UsageEvent connectionDetailsSaved(bool created, const QString& connectionId);
UsageEvent connectionDeleted(const QString& connectionId);
UsageEvent settingsUpdated(const QString& connectionId);
UsageEvent voucherButtonAdded(const QString& connectionId, const QString& buttonId);
UsageEvent voucherButtonUpdated(const QString& connectionId, const QString& buttonId);
UsageEvent voucherButtonDeleted(const QString& connectionId, const QString& buttonId);
// An update when a profile id was given (not blank), else a creation; the name as passed in.
UsageEvent hotspotProfileSaved(const QString& profileId, const QString& profileName);
UsageEvent hotspotProfileDeleted(const QString& profileName);
UsageEvent voucherTypeScriptCreated(const QString& scriptId, const QString& vendoId, double amount,
                                    const QString& validity);
UsageEvent voucherTypeScriptDeleted(const QString& scriptId);
UsageEvent vendoCreated(const QString& vendoId, const QString& vlan);
UsageEvent vendoUpdated(const QString& vendoId, const QString& vlan, bool keyChanged);
UsageEvent vendoDeleted(const QString& vendoId, const QString& vlan);
UsageEvent vendoCoinsOut(const QString& vendoId, double amount, qint64 transactionCount);
UsageEvent vendoSalesReset(const QString& vendoId, qint64 deletedCount);

}  // namespace usage_events
}  // namespace pennawick
