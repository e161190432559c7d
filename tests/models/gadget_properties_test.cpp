// What QML sees of the records: every property readable, none writable, nested records and
// missing times usable as values.
#include "models/app_preferences_model.h"
#include "models/generated_voucher_model.h"
#include "models/hotspot_user_profile_model.h"
#include "models/mikrotik_connection_model.h"
#include "models/sales_summary_model.h"
#include "models/usage_summary_model.h"
#include "models/vendo_coins_out_model.h"
#include "models/vendo_model.h"
#include "models/vendo_transaction_model.h"
#include "models/voucher_button_model.h"
#include "models/voucher_type_script_model.h"
#include "models/wallet_model.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

using namespace pennawick;

namespace {

template<typename T>
void expectReadOnlyProperties(const T& value, const char* name) {
    SCOPED_TRACE(name);
    const QMetaObject& mo = T::staticMetaObject;
    EXPECT_GT(mo.propertyCount(), 0);
    for (int i = 0; i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        EXPECT_FALSE(p.isWritable()) << p.name();
        EXPECT_TRUE(p.readOnGadget(&value).isValid()) << p.name();
    }
}

QVariant property(const QMetaObject& mo, const void* gadget, const char* name) {
    return mo.property(mo.indexOfProperty(name)).readOnGadget(gadget);
}

}  // namespace

TEST(RecordProperties, ReadOnlyAndReadable) {
    const auto conn = MikrotikConnectionModel::fromMap(
        "c1", {{"name", "Shop"}, {"settings", ValueMap{{"mikrotikHost", "10.0.0.1"}}}});
    expectReadOnlyProperties(conn, "MikrotikConnectionModel");
    expectReadOnlyProperties(conn.settings(), "AppSettingsModel");
    expectReadOnlyProperties(AppPreferencesModel(true), "AppPreferencesModel");
    expectReadOnlyProperties(VoucherButtonModel(), "VoucherButtonModel");
    expectReadOnlyProperties(GeneratedVoucherModel("C", 1, 2, 3), "GeneratedVoucherModel");
    expectReadOnlyProperties(HotspotUserProfileModel(), "HotspotUserProfileModel");
    expectReadOnlyProperties(VendoModel(), "VendoModel");
    expectReadOnlyProperties(VendoTransactionModel(), "VendoTransactionModel");
    expectReadOnlyProperties(VendoCoinsOutModel(), "VendoCoinsOutModel");
    expectReadOnlyProperties(VoucherTypeScriptModel(), "VoucherTypeScriptModel");
    expectReadOnlyProperties(DashboardSalesSummaryModel(), "DashboardSalesSummaryModel");
    expectReadOnlyProperties(VendoSalesBreakdownModel(), "VendoSalesBreakdownModel");
    expectReadOnlyProperties(UsageSummaryModel(), "UsageSummaryModel");
    expectReadOnlyProperties(WalletModel(), "WalletModel");
    expectReadOnlyProperties(WalletTopupModel(), "WalletTopupModel");
    expectReadOnlyProperties(CashInResult(), "CashInResult");

    // A nested record arrives as a value whose own properties read.
    const QVariant settings = property(MikrotikConnectionModel::staticMetaObject, &conn, "settings");
    ASSERT_EQ(settings.metaType(), QMetaType::fromType<AppSettingsModel>());
    EXPECT_EQ(property(AppSettingsModel::staticMetaObject, settings.constData(), "mikrotikHost").toString(), "10.0.0.1");
    // A time that is not there reads as an invalid date-time.
    const WalletModel wallet;
    EXPECT_FALSE(property(WalletModel::staticMetaObject, &wallet, "updatedAt").toDateTime().isValid());
}
