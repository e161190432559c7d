/*
 * Builds the UsageEvent values sent to the backend's usage recording, each pairing an event type
 * with a metadata map. Every builder except voucherGeneration goes through event(), which starts
 * the map with "feature" and "action" and then adds that operation's own keys. Those builders
 * share three types, app_create, app_update and app_delete, which group operations by kind, while
 * feature and action tell the operations apart. voucherGeneration alone has its own type and
 * carries no feature or action.
 */
#include "providers/usage_events.h"

namespace pennawick::usage_events {

namespace {
const QString kCreate = QStringLiteral("app_create");
const QString kUpdate = QStringLiteral("app_update");
const QString kDelete = QStringLiteral("app_delete");

// The feature is a Latin-1 literal; the operation's keys from rest are inserted after feature and
// action.
UsageEvent event(const QString& type, const char* feature, const QString& action, ValueMap rest) {
    ValueMap m{{QStringLiteral("feature"), QString::fromLatin1(feature)}, {QStringLiteral("action"), action}};
    for (const auto& [k, v] : rest) m.insert(k, v);
    return UsageEvent{type, std::move(m)};
}
}  // namespace

UsageEvent voucherGeneration(const QString& connectionId, bool testMode) {
    // The only event built directly: its own type, and only the connection id and test flag as
    // metadata.
    return UsageEvent{QStringLiteral("voucher_generation"),
                      ValueMap{{QStringLiteral("connectionId"), connectionId}, {QStringLiteral("testMode"), testMode}}};
}

UsageEvent connectionDetailsSaved(bool created, const QString& connectionId) {
    // The one flag picks both parts: true gives app_create with "create_details", false gives
    // app_update with "update_details".
    return event(created ? kCreate : kUpdate, "mikrotik_connection",
                 created ? QStringLiteral("create_details") : QStringLiteral("update_details"),
                 {{QStringLiteral("connectionId"), connectionId}});
}

UsageEvent connectionDeleted(const QString& connectionId) {
    return event(kDelete, "mikrotik_connection", QStringLiteral("delete"), {{QStringLiteral("connectionId"), connectionId}});
}

UsageEvent settingsUpdated(const QString& connectionId) {
    // A settings change is counted under the connection it belongs to, with the connection id as
    // its only extra key.
    return event(kUpdate, "settings", QStringLiteral("update_connection_settings"),
                 {{QStringLiteral("connectionId"), connectionId}});
}

UsageEvent voucherButtonAdded(const QString& connectionId, const QString& buttonId) {
    return event(kCreate, "voucher_button", QStringLiteral("create"),
                 {{QStringLiteral("connectionId"), connectionId}, {QStringLiteral("buttonId"), buttonId}});
}

UsageEvent voucherButtonUpdated(const QString& connectionId, const QString& buttonId) {
    return event(kUpdate, "voucher_button", QStringLiteral("update"),
                 {{QStringLiteral("connectionId"), connectionId}, {QStringLiteral("buttonId"), buttonId}});
}

UsageEvent voucherButtonDeleted(const QString& connectionId, const QString& buttonId) {
    return event(kDelete, "voucher_button", QStringLiteral("delete"),
                 {{QStringLiteral("connectionId"), connectionId}, {QStringLiteral("buttonId"), buttonId}});
}

UsageEvent hotspotProfileSaved(const QString& profileId, const QString& profileName) {
    // A whitespace-only id such as "  " trims to empty and counts as a creation; the metadata
    // carries only the name, never the id.
    const bool update = !profileId.trimmed().isEmpty();
    return event(update ? kUpdate : kCreate, "hotspot_user_profile",
                 update ? QStringLiteral("update") : QStringLiteral("create"),
                 {{QStringLiteral("profileName"), profileName}});
}

UsageEvent hotspotProfileDeleted(const QString& profileName) {
    // A profile deletion is identified by its name alone.
    return event(kDelete, "hotspot_user_profile", QStringLiteral("delete"), {{QStringLiteral("profileName"), profileName}});
}

UsageEvent voucherTypeScriptCreated(const QString& scriptId, const QString& vendoId, double amount,
                                    const QString& validity) {
    // The amount travels as a double and the validity as the caller's text, alongside both ids.
    return event(kCreate, "voucher_type_script", QStringLiteral("create"),
                 {{QStringLiteral("scriptId"), scriptId},
                  {QStringLiteral("vendoId"), vendoId},
                  {QStringLiteral("amount"), amount},
                  {QStringLiteral("validity"), validity}});
}

UsageEvent voucherTypeScriptDeleted(const QString& scriptId) {
    return event(kDelete, "voucher_type_script", QStringLiteral("delete"), {{QStringLiteral("scriptId"), scriptId}});
}

UsageEvent vendoCreated(const QString& vendoId, const QString& vlan) {
    return event(kCreate, "vendo", QStringLiteral("create"),
                 {{QStringLiteral("vendoId"), vendoId}, {QStringLiteral("vlan"), vlan}});
}

UsageEvent vendoUpdated(const QString& vendoId, const QString& vlan, bool keyChanged) {
    // keyChanged changes only the action; the type stays app_update, so a key change is still
    // counted as an update.
    return event(kUpdate, "vendo", keyChanged ? QStringLiteral("update_with_key_change") : QStringLiteral("update"),
                 {{QStringLiteral("vendoId"), vendoId}, {QStringLiteral("vlan"), vlan}});
}

UsageEvent vendoDeleted(const QString& vendoId, const QString& vlan) {
    return event(kDelete, "vendo", QStringLiteral("delete"),
                 {{QStringLiteral("vendoId"), vendoId}, {QStringLiteral("vlan"), vlan}});
}

UsageEvent vendoCoinsOut(const QString& vendoId, double amount, qint64 transactionCount) {
    // Taking coins out is counted as a creation, carrying the amount and the transaction count.
    return event(kCreate, "vendo_coins_out", QStringLiteral("create"),
                 {{QStringLiteral("vendoId"), vendoId},
                  {QStringLiteral("amount"), amount},
                  {QStringLiteral("transactionCount"), transactionCount}});
}

UsageEvent vendoSalesReset(const QString& vendoId, qint64 deletedCount) {
    // A sales reset is counted as a deletion, with the number of removed records the caller
    // reports.
    return event(kDelete, "vendo_sales", QStringLiteral("reset"),
                 {{QStringLiteral("vendoId"), vendoId}, {QStringLiteral("deletedCount"), deletedCount}});
}

}  // namespace pennawick::usage_events
