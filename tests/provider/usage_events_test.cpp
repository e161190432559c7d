// Each counted operation's usage event: its type and its metadata, keys in order, values of the
// right kind (an integer count stays an integer, an amount a number with a fraction).
#include "providers/usage_events.h"

#include <gtest/gtest.h>

using namespace pennawick;
namespace ue = pennawick::usage_events;

namespace {

// One row of the table: an event built by a usage_events factory, next to the event type and the
// ordered metadata it must carry.
struct EventCase {
    // Becomes the test's name suffix through the generator lambda, so each name must be unique and
    // made only of letters, digits and underscores, as googletest requires.
    const char* name;
    UsageEvent event;
    const char* type;
    // A vector of pairs rather than a map, so the expected keys keep the order the event must emit
    // them in.
    std::vector<std::pair<QString, Value>> metadata;
};

// The fixture adds nothing. TestWithParam supplies GetParam, which runs the single test once per
// table row.
class UsageEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(UsageEvents, CarryTheirTypeAndMetadataInOrder) {
    const auto& c = GetParam();
    // Converted to std::string so the comparison is by content against the const char* and both
    // sides print on failure.
    EXPECT_EQ(c.event.eventType.toStdString(), c.type);
    // Expected keys are collected in table order and compared to metadata.keys() as a whole list,
    // so a missing, extra or reordered key fails. For example, vendoKeyChanged still expects
    // "vlan" even though it is empty.
    QStringList keys;
    for (const auto& [k, v] : c.metadata) keys << k;
    EXPECT_EQ(c.event.metadata.keys(), keys);
    for (const auto& [k, v] : c.metadata) {
        // The failure message carries the key so a mismatch names which entry broke.
        EXPECT_EQ(c.event.metadata.value(k), v) << k.toStdString();
        // The type is checked as well as the value, so the expected qint64(7) for transactionCount
        // fails if it comes out as a double 7.0, and the amount 150.0 must stay a fractional
        // number.
        EXPECT_EQ(c.event.metadata.value(k).type(), v.type()) << k.toStdString();
    }
}

using M = std::vector<std::pair<QString, Value>>;

// The table pins how arguments choose the event. hotspotProfileSaved with id "*1" gives app_update
// and keeps " p1 " untrimmed, while a blank id "  " gives app_create. vendoUpdated with true turns
// the action into update_with_key_change. connectionDetailsSaved with true gives app_create and
// create_details.
INSTANTIATE_TEST_SUITE_P(
    Table, UsageEvents,
    ::testing::Values(
        EventCase{"voucher", ue::voucherGeneration("c1", true), "voucher_generation", M{{"connectionId", "c1"}, {"testMode", true}}},
        EventCase{"connectionCreated", ue::connectionDetailsSaved(true, "c1"), "app_create",
                  M{{"feature", "mikrotik_connection"}, {"action", "create_details"}, {"connectionId", "c1"}}},
        EventCase{"connectionUpdated", ue::connectionDetailsSaved(false, "c1"), "app_update",
                  M{{"feature", "mikrotik_connection"}, {"action", "update_details"}, {"connectionId", "c1"}}},
        EventCase{"connectionDeleted", ue::connectionDeleted("c1"), "app_delete",
                  M{{"feature", "mikrotik_connection"}, {"action", "delete"}, {"connectionId", "c1"}}},
        EventCase{"settings", ue::settingsUpdated("c1"), "app_update",
                  M{{"feature", "settings"}, {"action", "update_connection_settings"}, {"connectionId", "c1"}}},
        EventCase{"buttonAdded", ue::voucherButtonAdded("c1", "b1"), "app_create",
                  M{{"feature", "voucher_button"}, {"action", "create"}, {"connectionId", "c1"}, {"buttonId", "b1"}}},
        EventCase{"buttonUpdated", ue::voucherButtonUpdated("c1", "b1"), "app_update",
                  M{{"feature", "voucher_button"}, {"action", "update"}, {"connectionId", "c1"}, {"buttonId", "b1"}}},
        EventCase{"buttonDeleted", ue::voucherButtonDeleted("c1", "b1"), "app_delete",
                  M{{"feature", "voucher_button"}, {"action", "delete"}, {"connectionId", "c1"}, {"buttonId", "b1"}}},
        EventCase{"profileUpdated", ue::hotspotProfileSaved("*1", " p1 "), "app_update",
                  M{{"feature", "hotspot_user_profile"}, {"action", "update"}, {"profileName", " p1 "}}},
        EventCase{"profileCreatedBlankId", ue::hotspotProfileSaved("  ", "p1"), "app_create",
                  M{{"feature", "hotspot_user_profile"}, {"action", "create"}, {"profileName", "p1"}}},
        EventCase{"profileDeleted", ue::hotspotProfileDeleted("p1"), "app_delete",
                  M{{"feature", "hotspot_user_profile"}, {"action", "delete"}, {"profileName", "p1"}}},
        EventCase{"scriptCreated", ue::voucherTypeScriptCreated("s1", "v1", 20.0, "1h"), "app_create",
                  M{{"feature", "voucher_type_script"}, {"action", "create"}, {"scriptId", "s1"}, {"vendoId", "v1"},
                    {"amount", 20.0}, {"validity", "1h"}}},
        EventCase{"scriptDeleted", ue::voucherTypeScriptDeleted("s1"), "app_delete",
                  M{{"feature", "voucher_type_script"}, {"action", "delete"}, {"scriptId", "s1"}}},
        EventCase{"vendoCreated", ue::vendoCreated("v1", "10"), "app_create",
                  M{{"feature", "vendo"}, {"action", "create"}, {"vendoId", "v1"}, {"vlan", "10"}}},
        EventCase{"vendoUpdated", ue::vendoUpdated("v1", "10", false), "app_update",
                  M{{"feature", "vendo"}, {"action", "update"}, {"vendoId", "v1"}, {"vlan", "10"}}},
        EventCase{"vendoKeyChanged", ue::vendoUpdated("v1", "", true), "app_update",
                  M{{"feature", "vendo"}, {"action", "update_with_key_change"}, {"vendoId", "v1"}, {"vlan", ""}}},
        EventCase{"vendoDeleted", ue::vendoDeleted("v1", "10"), "app_delete",
                  M{{"feature", "vendo"}, {"action", "delete"}, {"vendoId", "v1"}, {"vlan", "10"}}},
        EventCase{"coinsOut", ue::vendoCoinsOut("v1", 150.0, 7), "app_create",
                  M{{"feature", "vendo_coins_out"}, {"action", "create"}, {"vendoId", "v1"}, {"amount", 150.0},
                    {"transactionCount", qint64(7)}}},
        EventCase{"salesReset", ue::vendoSalesReset("v1", 12), "app_delete",
                  M{{"feature", "vendo_sales"}, {"action", "reset"}, {"vendoId", "v1"}, {"deletedCount", qint64(12)}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
