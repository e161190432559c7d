// The router road of the state object: a voucher from button to hotspot user, its one time budget,
// demo mode, the handshake guard and the profile caches.
#include "router_fixture.h"

namespace provider_router_test {
namespace {

const QString kTimeoutText = QStringLiteral(
    "Voucher generation timed out after 3 minutes. Check the MikroTik IP address, API port, and network reachability.");

// Hold the router's answer to one command: record it, answer nothing.
FakeRouter::Responder stallOn(QString command) {
    return [command](const QStringList& s) -> std::optional<QByteArray> {
        if (s.first() == command) return QByteArray();
        return std::nullopt;
    };
}

TEST_F(RouterProviderTest, VoucherEndToEndAddsTheHotspotUserAsTheButtonSays) {
    router.setProfiles({{{"name", "default"}}, {{"name", "Gold"}}});
    const QString id = addConnection("Shop", routerSettings("ab", 6));
    signIn();
    ASSERT_EQ(provider->selectedConnectionId(), id);

    const auto voucher = finish(provider->generateVoucher(button("gold"), "125m,20,0,voucher"));
    ASSERT_TRUE(voucher.has_value()) << provider->errorMessage().value_or("").toStdString();
    const QString code = voucher->code();
    EXPECT_TRUE(code.startsWith("AB"));
    EXPECT_EQ(code.size(), 8);
    EXPECT_EQ(voucher->amount(), 20.0);
    EXPECT_EQ(voucher->validityMinutes(), 90);
    EXPECT_EQ(voucher->expiryMinutes(), 125);

    const QStringList add = receivedCommand("/ip/hotspot/user/add");
    const QStringList expected{"/ip/hotspot/user/add",  "=name=" + code,     "=limit-uptime=01:30:00", "=server=all",
                               "=password=" + code,     "=profile=Gold",     "=comment=125m,20,0,voucher",
                               ".tag=add-user-" + code};
    EXPECT_EQ(add, expected);
    ASSERT_EQ(router.users().size(), 1);
    EXPECT_EQ(router.users().first().value("name"), code);

    EXPECT_TRUE(provider->mikrotikConnected());
    EXPECT_FALSE(provider->isGenerating());
    EXPECT_FALSE(provider->errorMessage().has_value());
    // Start, the names read, the profile resolved, the end.
    EXPECT_EQ(notifications, 4);
    ASSERT_TRUE(functions.waitFor(1));
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "voucher_generation");
    EXPECT_EQ(functions.usageCalls[0].metadata, (ValueMap{{"connectionId", id}, {"testMode", false}}));
}

TEST_F(RouterProviderTest, SecondVoucherReadsNoNamesAndUsernameModeSendsNoPassword) {
    addConnection("Shop", routerSettings(QString(), 5, "username"));
    signIn();
    ASSERT_TRUE(finish(provider->generateVoucher(button("default"), QString())).has_value());
    router.clearReceived();
    const auto voucher = finish(provider->generateVoucher(button("Default "), QString()));
    ASSERT_TRUE(voucher.has_value());
    // Names cached: nothing but the login and the add.
    EXPECT_EQ(router.receivedCommands(), (QStringList{"/login", "/ip/hotspot/user/add"}));
    // Only "default" on the router and the button names it: no profile, no password, no comment.
    const QStringList expected{"/ip/hotspot/user/add", "=name=" + voucher->code(), "=limit-uptime=01:30:00",
                               "=server=all", ".tag=add-user-" + voucher->code()};
    EXPECT_EQ(receivedCommand("/ip/hotspot/user/add"), expected);
}

TEST_F(RouterProviderTest, DemoModeWaitsOneSecondWithoutRouterTraffic) {
    AppSettingsModel demo("x", 7, true, router.host(), router.port(), "admin", "secret", Value("usernamePassword"));
    const QString id = addConnection("Demo", demo);
    signIn();
    auto out = start(provider->generateVoucher(button("gold"), "c"));
    settle();
    EXPECT_FALSE(out->done);
    EXPECT_TRUE(provider->isGenerating());
    timers.advance(999);
    EXPECT_FALSE(out->done);
    timers.advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value && out->value->has_value());
    EXPECT_TRUE((*out->value)->code().startsWith("X"));
    EXPECT_EQ((*out->value)->code().size(), 8);
    EXPECT_EQ(router.connectionCount(), 0);
    // Start and end only: no profile resolution in demo mode.
    EXPECT_EQ(notifications, 2);
    ASSERT_TRUE(functions.waitFor(1));
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].metadata, (ValueMap{{"connectionId", id}, {"testMode", true}}));
}

TEST_F(RouterProviderTest, NoSelectedConnectionGivesNoneSilently) {
    signIn();
    EXPECT_FALSE(finish(provider->generateVoucher(button("gold"), "c")).has_value());
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(provider->isGenerating());
    EXPECT_FALSE(provider->errorMessage().has_value());
}

TEST_F(RouterProviderTest, RouterThatStallsRunsOutTheBudget) {
    addConnection("Shop", routerSettings());
    signIn();
    router.setResponder(stallOn("/ip/hotspot/user/add"));
    auto out = start(provider->generateVoucher(button("default"), "c"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !receivedCommand("/ip/hotspot/user/add").isEmpty(); }));
    EXPECT_TRUE(provider->mikrotikService().hasKeptClient());
    timers.advance(179'999);
    settle();
    EXPECT_FALSE(out->done);
    timers.advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return out->done; }));
    ASSERT_TRUE(out->value);
    EXPECT_FALSE(out->value->has_value());
    EXPECT_EQ(provider->errorMessage(), kTimeoutText);
    EXPECT_FALSE(provider->mikrotikConnected());
    EXPECT_FALSE(provider->mikrotikService().hasKeptClient());
    EXPECT_FALSE(provider->isGenerating());
}

// The steps share one budget: a name read of 170 s leaves 10 s for the add; one of 180 s leaves
// nothing, and the add is never sent.
struct BudgetCase {
    qint64 readMs;
    qint64 addCutAfterMs;  // -1: no add at all
};

class SharedBudgetTest : public RouterProviderTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(SharedBudgetTest, SlowNameReadLeavesLessForTheAdd) {
    const BudgetCase c = GetParam();
    addConnection("Shop", routerSettings());
    signIn();
    router.setResponder([this, c](const QStringList& s) -> std::optional<QByteArray> {
        if (s.first() == "/ip/hotspot/user/profile/print") clock.advance(c.readMs);
        if (s.first() == "/ip/hotspot/user/add") return QByteArray();
        return std::nullopt;
    });
    auto out = start(provider->generateVoucher(button("default"), "c"));
    if (c.addCutAfterMs >= 0) {
        ASSERT_TRUE(testing_support::waitUntil([&] { return !receivedCommand("/ip/hotspot/user/add").isEmpty(); }));
        timers.advance(c.addCutAfterMs - 1);
        settle();
        EXPECT_FALSE(out->done);
        timers.advance(1);
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return out->done; }));
    EXPECT_FALSE(out->value->has_value());
    EXPECT_EQ(provider->errorMessage(), kTimeoutText);
    if (c.addCutAfterMs < 0) {
        EXPECT_TRUE(receivedCommand("/ip/hotspot/user/add").isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Budget, SharedBudgetTest,
                         ::testing::Values(BudgetCase{170'000, 10'000}, BudgetCase{180'000, -1}));

TEST_F(RouterProviderTest, RouterRefusalIsTheErrorTextAndKeepsTheConnectionFlag) {
    addConnection("Shop", routerSettings());
    signIn();
    ASSERT_TRUE(finish(provider->generateVoucher(button("default"), "c")).has_value());
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.first() != "/ip/hotspot/user/add") return std::nullopt;
        QStringList trap{"!trap", "=message=already have user with this name"};
        if (auto tag = FakeRouter::tagOf(s)) trap << ".tag=" + *tag;
        return FakeRouter::encode({trap});
    });
    EXPECT_FALSE(finish(provider->generateVoucher(button("default"), "c")).has_value());
    // The one-shot resend is refused too; its text is what the operator sees.
    EXPECT_EQ(provider->errorMessage(),
              "Exception: Exception: /ip/hotspot/user/add: already have user with this name");
    EXPECT_TRUE(provider->mikrotikConnected());
    EXPECT_FALSE(provider->isGenerating());
}

TEST_F(RouterProviderTest, StaleNameRefreshIsDroppedWithoutNotifying) {
    router.setProfiles({{{"name", "default"}}, {{"name", "Gold"}}});
    addConnection("Shop", routerSettings());
    signIn();
    finish(provider->ensureHotspotProfilesCached());
    ASSERT_EQ(provider->hotspotProfileNames(), (QStringList{"default", "Gold"}));

    router.setProfiles({{{"name", "default"}}, {{"name", "Silver"}}});
    router.setResponder(stallOn("/ip/hotspot/user/profile/print"));
    auto refresh = start(provider->ensureHotspotProfilesCached(true));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !receivedCommand("/ip/hotspot/user/profile/print").isEmpty(); }));
    // A newer handshake: the connection check.
    router.setResponder({});
    EXPECT_TRUE(finish(provider->testConnection()));
    const int before = notifications;
    // The held reply arrives after the check: read, but not stored.
    router.sendRaw(FakeRouter::encode({{"!re", "=name=default"}, {"!re", "=name=Silver"}, {"!done"}}));
    ASSERT_TRUE(testing_support::waitUntil([&] { return refresh->done; }));
    EXPECT_EQ(*refresh->value, (QStringList{"default", "Gold"}));
    EXPECT_EQ(provider->hotspotProfileNames(), (QStringList{"default", "Gold"}));
    EXPECT_EQ(notifications, before);
}

TEST_F(RouterProviderTest, NameCacheFollowsItsKey) {
    router.setProfiles({{{"name", " A "}}, {{"name", "a"}}, {{"name", "B"}}});
    const QString id = addConnection("Shop", routerSettings());
    signIn();
    EXPECT_EQ(provider->_hotspotProfileCacheKey(), id + "|127.0.0.1|" + QString::number(router.port()) + "|admin|false");
    EXPECT_EQ(finish(provider->ensureHotspotProfilesCached()), (QStringList{"A", "B"}));
    EXPECT_EQ(provider->hotspotProfileNamesKey(), provider->_hotspotProfileCacheKey());
    EXPECT_TRUE(provider->mikrotikConnected());

    // Same key: no router traffic and no notification.
    router.clearReceived();
    notifications = 0;
    EXPECT_EQ(finish(provider->ensureHotspotProfilesCached()), (QStringList{"A", "B"}));
    EXPECT_TRUE(router.received().isEmpty());
    EXPECT_EQ(notifications, 0);

    // A failed check keeps the key with ["default"], so the cache then answers ["default"].
    router.setCredentials("admin", "changed");
    EXPECT_FALSE(finish(provider->testConnection()));
    EXPECT_EQ(provider->errorMessage(), "Could not connect to MikroTik");
    EXPECT_EQ(provider->hotspotProfileNames(), QStringList{"default"});
    router.clearReceived();
    EXPECT_EQ(finish(provider->ensureHotspotProfilesCached()), QStringList{"default"});
    EXPECT_TRUE(router.received().isEmpty());
}

struct ResolveCase {
    QList<FakeRouter::Item> routerProfiles;
    QString buttonProfile;
    QString sent;
};

class ResolveProfileTest : public RouterProviderTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(ResolveProfileTest, ButtonProfileAgainstRouterNames) {
    const ResolveCase c = GetParam();
    router.setProfiles(c.routerProfiles);
    addConnection("Shop", routerSettings());
    signIn();
    finish(provider->ensureHotspotProfilesCached());
    EXPECT_EQ(provider->_resolveVoucherProfile(button(c.buttonProfile)), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ResolveProfileTest,
    ::testing::Values(ResolveCase{{{{"name", "default"}}}, "Default ", ""},
                      ResolveCase{{{{"name", "default"}}}, "gold", "gold"},
                      ResolveCase{{{{"name", "default"}}, {{"name", "Gold"}}}, "gold", "Gold"},
                      ResolveCase{{{{"name", "default"}}, {{"name", "Gold"}}}, "silver", "default"},
                      ResolveCase{{{{"name", "Gold"}}, {{"name", "default"}}}, " DEFAULT", "default"}));

TEST_F(RouterProviderTest, ProfileManagementRefusesDemoModeAndTheDefaultProfile) {
    AppSettingsModel demo("", 5, true, router.host(), router.port(), "admin", "secret", Value("usernamePassword"));
    addConnection("Demo", demo);
    addConnection("Live", routerSettings());
    signIn();
    // "Demo" sorts first and is bound.
    EXPECT_TRUE(finish(provider->getHotspotUserProfiles()).isEmpty());
    EXPECT_EQ(provider->errorMessage(), "Hotspot profile management is not available in demo mode.");

    finish(provider->selectConnection(provider->connections().at(1).connectionId()));
    const auto profiles = finish(provider->getHotspotUserProfiles());
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_FALSE(finish(provider->deleteHotspotUserProfile(
        HotspotUserProfileModel::fromMap({{".id", "*0"}, {"name", " DEFAULT"}}))));
    EXPECT_EQ(provider->errorMessage(), "Default profile cannot be deleted.");
    EXPECT_EQ(router.profiles().size(), 1);
}

TEST_F(RouterProviderTest, SavingAndDeletingAProfileRefreshesTheNames) {
    addConnection("Shop", routerSettings());
    signIn();
    ASSERT_TRUE(finish(provider->saveHotspotUserProfile(std::nullopt, " Gold ", "", "1M/2M")));
    EXPECT_EQ(provider->hotspotProfileNames(), (QStringList{"default", "Gold"}));
    const auto profiles = finish(provider->getHotspotUserProfiles());
    ASSERT_EQ(profiles.size(), 2);
    ASSERT_TRUE(finish(provider->deleteHotspotUserProfile(profiles.at(1))));
    EXPECT_EQ(provider->hotspotProfileNames(), QStringList{"default"});
    ASSERT_TRUE(functions.waitFor(2));
    ASSERT_EQ(functions.usageCalls.size(), 2u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "app_create");
    EXPECT_EQ(functions.usageCalls[0].metadata.value("profileName"), Value(" Gold "));
    EXPECT_EQ(functions.usageCalls[1].eventType, "app_delete");
}

TEST_F(RouterProviderTest, ProfileWritesWithoutARouterAddress) {
    addConnection("Empty", AppSettingsModel());
    signIn();
    EXPECT_FALSE(finish(provider->saveHotspotUserProfile(std::nullopt, "Gold", "", "")));
    EXPECT_EQ(provider->errorMessage(), "Configure the MikroTik connection first.");
    EXPECT_EQ(router.connectionCount(), 0);
}

}  // namespace
}  // namespace provider_router_test
