// Router connections, settings and voucher buttons of the state object on the embedded store.
#include "router_fixture.h"

namespace provider_router_test {
namespace {

struct DetailsCase {
    const char* address;
    const char* name;
    int port;
    const char* user;
    const char* text;
};

class DetailsValidationTest : public RouterProviderTest, public ::testing::WithParamInterface<DetailsCase> {};

TEST_P(DetailsValidationTest, FirstFailingCheckIsReportedAndNothingIsWritten) {
    const DetailsCase c = GetParam();
    addConnection("Alpha", routerSettings());
    signIn();
    const auto saved = finish(provider->saveMikrotikConnectionDetails(c.address, std::nullopt, c.name, "pw", c.port,
                                                                      c.user, "usernamePassword"));
    EXPECT_FALSE(saved.has_value());
    EXPECT_EQ(provider->errorMessage(), QString::fromUtf8(c.text));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(run(records->getMikrotikConnections(kUid)).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Details, DetailsValidationTest,
    ::testing::Values(DetailsCase{"", "  ", 0, "", "MikroTik name is required."},
                      DetailsCase{"  ", "Shop", 0, "", "MikroTik address is required."},
                      DetailsCase{"10.0.0.1", "Shop", 0, "", "Enter a valid API port."},
                      DetailsCase{"10.0.0.1", "Shop", 70000, "admin", "Enter a valid API port."},
                      DetailsCase{"10.0.0.1", "Shop", 8728, "  ", "MikroTik username is required."},
                      DetailsCase{"10.0.0.1", " alpha ", 8728, "admin", "Connection name already exists."}));

TEST_F(RouterProviderTest, NewConnectionGetsDefaultsWithTheEnteredLogin) {
    signIn();
    const auto saved = finish(provider->saveMikrotikConnectionDetails(" routeros://10.0.0.1:8080 ", std::nullopt,
                                                                      " Shop ", " pw ", 8728, " admin ", "username"));
    ASSERT_TRUE(saved.has_value()) << provider->errorMessage().value_or("").toStdString();
    EXPECT_EQ(saved->name(), "Shop");
    EXPECT_EQ(provider->selectedConnectionId(), saved->connectionId());
    // The address's own port wins; the password is taken as typed.
    const AppSettingsModel expected("", 5, false, "10.0.0.1", 8080, "admin", " pw ", Value("username"));
    EXPECT_EQ(saved->settings(), expected);
    EXPECT_EQ(provider->settings(), expected);
    ASSERT_TRUE(functions.waitFor(1));
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "app_create");
    EXPECT_EQ(functions.usageCalls[0].metadata.value("action"), Value("create_details"));
}

TEST_F(RouterProviderTest, EditingDetailsTurnsDemoModeOffAndKeepsTheCodeShape) {
    AppSettingsModel demo("VIP", 8, true, "10.0.0.9", 8728, "old", "old", Value("usernamePassword"));
    addConnection("Alpha", demo);
    signIn();
    const auto existing = provider->selectedConnection();
    ASSERT_TRUE(existing);
    const auto saved = finish(provider->saveMikrotikConnectionDetails("10.0.0.1", existing, "Alpha", "pw", 8728,
                                                                      "admin", "usernamePassword"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved->settings().testMode());
    EXPECT_EQ(saved->settings().prefix(), "VIP");
    EXPECT_EQ(saved->settings().codeLength(), 8);
    ASSERT_TRUE(functions.waitFor(1));
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "app_update");
}

// A TLS choice made by the scheme alone is stored so that it survives the save.
struct StoredAddressCase {
    const char* address;
    int port;
    const char* stored;
    int storedPort;
};

class StoredAddressTest : public RouterProviderTest, public ::testing::WithParamInterface<StoredAddressCase> {};

TEST_P(StoredAddressTest, StoredAddressNormalisesAsTheTypedOne) {
    const StoredAddressCase c = GetParam();
    signIn();
    const auto saved =
        finish(provider->saveMikrotikConnectionDetails(c.address, std::nullopt, "Shop", "pw", c.port, "admin", ""));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->settings().mikrotikHost(), QString::fromUtf8(c.stored));
    EXPECT_EQ(saved->settings().mikrotikPort(), c.storedPort);
    EXPECT_EQ(MikrotikService::normalizeEndpoint(saved->settings().mikrotikHost(), c.storedPort),
              MikrotikService::normalizeEndpoint(c.address, c.port));
}

INSTANTIATE_TEST_SUITE_P(Addresses, StoredAddressTest,
                         ::testing::Values(StoredAddressCase{"10.0.0.1", 8728, "10.0.0.1", 8728},
                                           StoredAddressCase{"10.0.0.1:8729", 8728, "10.0.0.1", 8729},
                                           StoredAddressCase{"api-ssl://router.lan", 8728, "api-ssl://router.lan", 8728},
                                           StoredAddressCase{"ssl://router.lan", 8728, "api-ssl://router.lan", 8728},
                                           StoredAddressCase{"TLS://10.0.0.1:9000", 8728, "api-ssl://10.0.0.1", 9000},
                                           StoredAddressCase{"https://[fe80::1]:8443", 8728, "api-ssl://[fe80::1]", 8443},
                                           StoredAddressCase{"routeros://10.0.0.1:8080", 8728, "10.0.0.1", 8080}));

TEST_F(RouterProviderTest, NewConnectionWhoseDetailsFailIsRemovedAgain) {
    signIn();
    // The creation writes the connection; its details merge fails.
    int connectionWrites = 0;
    store->failWhen = [&connectionWrites](const QString& path, bool) {
        const bool connectionDoc = path.contains("/mikrotik_connections/") && !path.contains("/voucher_buttons");
        return connectionDoc && ++connectionWrites == 2;
    };
    const auto saved =
        finish(provider->saveMikrotikConnectionDetails("10.0.0.1", std::nullopt, "Shop", "pw", 8728, "admin", ""));
    EXPECT_FALSE(saved.has_value());
    EXPECT_TRUE(provider->errorMessage()->startsWith("Failed to save connection: ")) << provider->errorMessage()->toStdString();
    EXPECT_TRUE(run(records->getMikrotikConnections(kUid)).isEmpty());

    store->failWhen = nullptr;
    const auto retry =
        finish(provider->saveMikrotikConnectionDetails("10.0.0.1", std::nullopt, "Shop", "pw", 8728, "admin", ""));
    EXPECT_TRUE(retry.has_value()) << provider->errorMessage().value_or("").toStdString();
    EXPECT_EQ(provider->connections().size(), 1);
}

TEST_F(RouterProviderTest, SelectingBindsOnceAndResetsTheRouterState) {
    addConnection("Alpha", routerSettings());
    const QString beta = addConnection("Beta", routerSettings("B"));
    signIn();
    finish(provider->ensureHotspotProfilesCached());
    ASSERT_TRUE(provider->mikrotikConnected());
    notifications = 0;

    finish(provider->selectConnection(*provider->selectedConnectionId()));
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(provider->mikrotikConnected());

    finish(provider->selectConnection(beta));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(provider->settings().prefix(), "B");
    EXPECT_FALSE(provider->mikrotikConnected());
    EXPECT_FALSE(provider->hotspotProfileNamesKey().has_value());
    EXPECT_FALSE(provider->mikrotikService().hasKeptClient());
    EXPECT_FALSE(provider->isLoading());
}

TEST_F(RouterProviderTest, RefreshAfterTheBoundConnectionWentAway) {
    const QString alpha = addConnection("Alpha", routerSettings("A"));
    const QString beta = addConnection("Beta", routerSettings("B"));
    signIn();
    ASSERT_EQ(provider->selectedConnectionId(), alpha);
    run(provider->databaseService().deleteMikrotikConnection(alpha, kUid));
    finish(provider->refreshConnections());
    EXPECT_EQ(provider->selectedConnectionId(), beta);
    EXPECT_EQ(provider->settings().prefix(), "B");

    run(provider->databaseService().deleteMikrotikConnection(beta, kUid));
    finish(provider->refreshConnections());
    EXPECT_FALSE(provider->selectedConnectionId().has_value());
    EXPECT_EQ(provider->settings(), AppSettingsModel());
    EXPECT_TRUE(provider->buttons().isEmpty());
}

TEST_F(RouterProviderTest, UpdateSettingsKeepsTheChangeWhenTheWriteFails) {
    signIn();
    finish(provider->updateSettings(routerSettings("X")));
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(provider->settings(), AppSettingsModel());

    addConnection("Beta", routerSettings());
    addConnection("Alpha", routerSettings());
    finish(provider->refreshConnections());
    const QString bound = *provider->selectedConnectionId();
    finish(provider->ensureHotspotProfilesCached());
    ASSERT_TRUE(provider->mikrotikConnected());
    notifications = 0;

    // Only the codes change: the same router, still connected.
    AppSettingsModel codes("Q", 6, false, router.host(), router.port(), "admin", "secret", Value("username"));
    finish(provider->updateSettings(codes));
    EXPECT_TRUE(provider->mikrotikConnected());
    ASSERT_TRUE(testing_support::waitUntil([&] { return !functions.usageCalls.empty(); }));
    functions.usageCalls.clear();
    notifications = 0;

    store->failWhen = [](const QString& path, bool) { return path.contains("/mikrotik_connections/"); };
    AppSettingsModel changed("Q", 6, false, router.host(), router.port(), "operator", "secret", Value("username"));
    EXPECT_THROW(finish(provider->updateSettings(changed)), StoreError);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(provider->settings(), changed);
    EXPECT_EQ(provider->selectedConnection()->settings(), changed);
    EXPECT_EQ(provider->connections().first().connectionId(), bound);
    EXPECT_FALSE(provider->mikrotikConnected());
    EXPECT_EQ(provider->hotspotProfileNames(), QStringList{"default"});
    testing_support::spin(100);
    EXPECT_TRUE(functions.usageCalls.empty());
}

TEST_F(RouterProviderTest, VoucherButtonsReloadAndReportTheirFailures) {
    const QString id = addConnection("Alpha", routerSettings());
    signIn();
    EXPECT_TRUE(finish(provider->addVoucherButton(button("gold"))));
    ASSERT_EQ(provider->buttons().size(), 1);
    const VoucherButtonModel stored = provider->buttons().first();

    store->failWhen = [](const QString& path, bool) { return path.contains("/voucher_buttons"); };
    // A refused add says so, with its text.
    EXPECT_FALSE(finish(provider->addVoucherButton(button("silver"))));
    EXPECT_TRUE(provider->errorMessage()->startsWith("Failed to save button: "));
    EXPECT_EQ(provider->buttons().size(), 1);
    notifications = 0;
    EXPECT_FALSE(finish(provider->updateVoucherButton(stored)));
    EXPECT_TRUE(provider->errorMessage()->startsWith("Failed to save button: "));
    EXPECT_EQ(notifications, 1);
    // A refused delete reaches the caller with the store's text.
    try {
        finish(provider->deleteVoucherButton(stored.buttonId()));
        ADD_FAILURE() << "the delete did not fail";
    } catch (const StoreError& e) {
        EXPECT_EQ(errorText(e), "[cloud_firestore/unavailable] The store is unavailable.");
    }

    store->failWhen = nullptr;
    notifications = 0;
    finish(provider->deleteVoucherButton(stored.buttonId()));
    EXPECT_TRUE(provider->buttons().isEmpty());
    // Only the connection reload's own notification.
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(functions.waitFor(2));
    ASSERT_EQ(functions.usageCalls.size(), 2u);
    EXPECT_EQ(functions.usageCalls[0].metadata,
              (ValueMap{{"feature", "voucher_button"}, {"action", "create"}, {"connectionId", id}, {"buttonId", "b1"}}));
    EXPECT_EQ(functions.usageCalls[1].eventType, "app_delete");
}

TEST_F(RouterProviderTest, DeletingAConnectionBindsTheNextOne) {
    addConnection("Alpha", routerSettings());
    const QString beta = addConnection("Beta", routerSettings());
    signIn();
    ASSERT_TRUE(finish(provider->deleteConnection(*provider->selectedConnection())));
    EXPECT_EQ(provider->selectedConnectionId(), beta);
    EXPECT_EQ(provider->connections().size(), 1);
}

}  // namespace
}  // namespace provider_router_test
