// The user document, preferences, the old-layout migration, connections, voucher buttons and the
// read cache as they behave through DatabaseService on the embedded store.
#include "database_test_support.h"

using namespace database_testing;
using testing_support::run;

namespace {

const QString kUid = QStringLiteral("u1");

QString connectionPath(const QString& id) { return QStringLiteral("users/u1/mikrotik_connections/") + id; }

ValueMap named(const QString& name) {
    ValueMap m;
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("createdAt"), qint64(1000));
    m.insert(QStringLiteral("updatedAt"), qint64(1000));
    return m;
}

ValueMap button(qint64 order, qint64 validitySeconds = 3600) {
    ValueMap m;
    m.insert(QStringLiteral("validitySeconds"), validitySeconds);
    m.insert(QStringLiteral("expirySeconds"), qint64(7200));
    m.insert(QStringLiteral("amount"), 5.0);
    m.insert(QStringLiteral("profile"), QStringLiteral("default"));
    m.insert(QStringLiteral("order"), order);
    return m;
}

QStringList names(const QList<MikrotikConnectionModel>& list) {
    QStringList out;
    for (const auto& c : list) out << c.name();
    return out;
}

class Connections : public DatabaseFixture {};

// --- Cache ---

TEST_F(Connections, TwoReadsStartedTogetherShareOneStoreRead) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    store.reads.close();
    auto first = service.getMikrotikConnections(kUid);
    auto second = service.getMikrotikConnections(kUid);
    EXPECT_EQ(store.queries, 1);
    store.reads.open();
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    EXPECT_EQ(store.queries, 1);
    EXPECT_EQ(names(a), QStringList{QStringLiteral("Shop")});
    EXPECT_EQ(a, b);
}

TEST_F(Connections, ReadsAreServedFromTheCacheFor300Seconds) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    const QStringList shop{QStringLiteral("Shop")};
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))), shop);
    clock.advance(299'999);
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))), shop);
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))), shop);  // a hit leaves the entry whole
    EXPECT_EQ(store.queries, 1);
    clock.advance(1);
    run(service.getMikrotikConnections(kUid));
    EXPECT_EQ(store.queries, 2);
}

TEST_F(Connections, AWriteMakesTheNextReadGoToTheStore) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    const auto before = run(service.getMikrotikConnections(kUid));
    run(service.updateMikrotikConnectionDetails(before.front(), QStringLiteral("Renamed"), AppSettingsModel(), kUid));
    const auto after = run(service.getMikrotikConnections(kUid));
    EXPECT_EQ(store.queries, 2);
    EXPECT_EQ(names(after), QStringList{QStringLiteral("Renamed")});
}

// A load that read before a write and ends after it must not keep its stale list in the cache; the
// load started after the write fills it.
TEST_F(Connections, ALoadOvertakenByAWriteDoesNotFillTheCache) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Old")));
    const auto existing = run(service.getMikrotikConnections(kUid));
    clock.advance(300'000);  // stale: the next read goes to the store
    store.reads.close();
    auto stale = service.getMikrotikConnections(kUid);
    run(service.updateMikrotikConnectionDetails(existing.front(), QStringLiteral("New"), AppSettingsModel(), kUid));
    auto fresh = service.getMikrotikConnections(kUid);
    store.reads.open();
    EXPECT_EQ(names(run(std::move(stale))), QStringList{QStringLiteral("Old")});
    EXPECT_EQ(names(run(std::move(fresh))), QStringList{QStringLiteral("New")});

    store.resetCounts();
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))), QStringList{QStringLiteral("New")});
    EXPECT_EQ(store.queries, 0);
}

TEST_F(Connections, AFailedLoadIsPassedToEveryWaiterAndNotCached) {
    ValueMap bad = named(QStringLiteral("Shop"));
    bad.insert(QStringLiteral("settings"), ValueMap{{QStringLiteral("mikrotikPort"), QStringLiteral("8728")}});
    put(connectionPath(QStringLiteral("c1")), bad);
    store.reads.close();
    auto first = service.getMikrotikConnections(kUid);
    auto second = service.getMikrotikConnections(kUid);
    store.reads.open();
    const QString a = thrownText([&] { run(std::move(first)); });
    const QString b = thrownText([&] { run(std::move(second)); });
    EXPECT_TRUE(a.contains(QStringLiteral("\"mikrotikPort\""))) << a.toStdString();
    EXPECT_EQ(a, b);
    EXPECT_EQ(store.queries, 1);

    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))), QStringList{QStringLiteral("Shop")});
    EXPECT_EQ(store.queries, 2);
}

TEST_F(Connections, CachedEntriesBelongToOneUser) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Mine")));
    put(QStringLiteral("users/u2/mikrotik_connections/c9"), named(QStringLiteral("Theirs")));
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))), QStringList{QStringLiteral("Mine")});
    EXPECT_EQ(names(run(service.getMikrotikConnections(QStringLiteral("u2")))), QStringList{QStringLiteral("Theirs")});
}

// --- Preferences and the user document ---

TEST_F(Connections, PreferencesOfTheUserDocument) {
    struct Case {
        const char* name;
        std::optional<ValueMap> userDocument;
        bool darkMode;
    };
    const std::vector<Case> cases = {
        {"no user document", std::nullopt, true},
        {"no preferences key", ValueMap{{QStringLiteral("email"), QStringLiteral("a@b.c")}}, true},
        {"preferences not a map", ValueMap{{QStringLiteral("app_preferences"), QStringLiteral("dark")}}, true},
        {"empty preferences", ValueMap{{QStringLiteral("app_preferences"), ValueMap()}}, false},
        {"dark mode on", ValueMap{{QStringLiteral("app_preferences"), ValueMap{{QStringLiteral("darkMode"), true}}}},
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString uid = QStringLiteral("p%1").arg(n++);
        if (c.userDocument) put(QStringLiteral("users/") + uid, *c.userDocument);
        EXPECT_EQ(run(service.getAppPreferences(uid)).darkMode(), c.darkMode) << c.name;
    }
}

TEST_F(Connections, SavingPreferencesMergesThemAndDropsTheirCache) {
    put(QStringLiteral("users/u1"), ValueMap{{QStringLiteral("email"), QStringLiteral("a@b.c")}});
    EXPECT_TRUE(run(service.getAppPreferences(kUid)).darkMode());
    run(service.saveAppPreferences(kUid, AppPreferencesModel(false)));
    EXPECT_FALSE(run(service.getAppPreferences(kUid)).darkMode());
    EXPECT_EQ(store.gets, 2);
    EXPECT_EQ(doc(QStringLiteral("users/u1")).data.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
}

TEST_F(Connections, UpdateUserProfileMergesTheAccountAndALoginTime) {
    put(QStringLiteral("users/u1"),
        ValueMap{{QStringLiteral("app_preferences"), ValueMap{{QStringLiteral("darkMode"), true}}}});
    run(service.updateUserProfile(kUid, QStringLiteral("a@b.c"), QString(), QStringLiteral("Ana"), QString()));
    const ValueMap data = doc(QStringLiteral("users/u1")).data;
    EXPECT_EQ(data.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
    EXPECT_TRUE(data.contains(QStringLiteral("phoneNumber")));
    EXPECT_TRUE(data.value(QStringLiteral("phoneNumber")).isNull());
    EXPECT_EQ(data.value(QStringLiteral("displayName")).toString(), QStringLiteral("Ana"));
    EXPECT_TRUE(data.value(QStringLiteral("photoURL")).isNull());
    EXPECT_TRUE(data.value(QStringLiteral("lastLogin")).isTimestamp());
    EXPECT_TRUE(data.value(QStringLiteral("app_preferences")).isMap());
}

// --- Migration of the old single-connection layout ---

TEST_F(Connections, MigrationOfTheOldLayout) {
    ValueMap legacySettings;
    legacySettings.insert(QStringLiteral("darkMode"), true);
    legacySettings.insert(QStringLiteral("mikrotikHost"), QStringLiteral("10.0.0.1"));
    legacySettings.insert(QStringLiteral("prefix"), QStringLiteral("AB"));

    struct Case {
        const char* name;
        std::optional<ValueMap> userDocument;
        bool hasConnection;
        int connectionsAfter;
        std::optional<bool> darkModeStored;  // none: no preferences written
        QString hostAfter;
    };
    const std::vector<Case> cases = {
        {"no user document", std::nullopt, false, 0, std::nullopt, {}},
        {"only generated vouchers",
         ValueMap{{QStringLiteral("generated_vouchers"), ValueList{Value(1)}}},
         false,
         1,
         false,
         {}},
        {"only voucher buttons", ValueMap{{QStringLiteral("voucher_buttons"), ValueMap()}}, false, 1, false, {}},
        {"legacy settings", ValueMap{{QStringLiteral("settings"), legacySettings}}, false, 1, true,
         QStringLiteral("10.0.0.1")},
        {"a connection exists", ValueMap{{QStringLiteral("settings"), legacySettings}}, true, 1, true, {}},
        {"nothing to move", ValueMap{{QStringLiteral("email"), QStringLiteral("a@b.c")}}, false, 0, false, {}},
        {"null legacy values",
         ValueMap{{QStringLiteral("generated_vouchers"), Value()}, {QStringLiteral("settings"), Value()}},
         false,
         0,
         false,
         {}},
        {"preferences kept",
         ValueMap{{QStringLiteral("app_preferences"), ValueMap{{QStringLiteral("darkMode"), false}}},
                  {QStringLiteral("settings"), legacySettings}},
         false, 1, false, QStringLiteral("10.0.0.1")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uid = QStringLiteral("m%1").arg(n++);
        const QString user = QStringLiteral("users/") + uid;
        if (c.userDocument) put(user, *c.userDocument);
        if (c.hasConnection)
            put(user + QStringLiteral("/mikrotik_connections/existing"), named(QStringLiteral("Shop")));
        const auto cachedBefore = run(service.getMikrotikConnections(uid));

        run(service.migrateLegacySingleConnectionIfNeeded(uid));

        const auto connections = run(service.getMikrotikConnections(uid));
        ASSERT_EQ(connections.size(), c.connectionsAfter);
        if (c.connectionsAfter == 1 && !c.hasConnection) {
            EXPECT_EQ(cachedBefore.size(), 0);
            EXPECT_EQ(connections.front().name(), QStringLiteral("Main Connection"));
            EXPECT_EQ(connections.front().settings().mikrotikHost(), c.hostAfter);
            const ValueMap stored =
                doc(user + QStringLiteral("/mikrotik_connections/") + connections.front().connectionId()).data;
            EXPECT_EQ(stored.value(QStringLiteral("createdAt")), Value(kStartMs));
            EXPECT_EQ(stored.value(QStringLiteral("updatedAt")), Value(kStartMs));
        }
        const Value prefs = doc(user).data.value(QStringLiteral("app_preferences"));
        if (c.darkModeStored) {
            ASSERT_TRUE(prefs.isMap());
            EXPECT_EQ(prefs.toMap().value(QStringLiteral("darkMode")), Value(*c.darkModeStored));
        } else {
            EXPECT_FALSE(doc(user).exists);
        }
        if (c.userDocument && c.userDocument->contains(QStringLiteral("settings"))) {
            EXPECT_TRUE(doc(user).data.contains(QStringLiteral("settings")));  // legacy keys stay
        }
    }
}

TEST_F(Connections, MigrationRunsOnce) {
    put(QStringLiteral("users/u1"), ValueMap{{QStringLiteral("generated_vouchers"), ValueList{Value(1)}}});
    run(service.migrateLegacySingleConnectionIfNeeded(kUid));
    run(service.migrateLegacySingleConnectionIfNeeded(kUid));
    EXPECT_EQ(all(QStringLiteral("users/u1/mikrotik_connections")).size(), 1);
}

// --- Connections ---

TEST_F(Connections, ListedByNameIgnoringCase) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("beta")));
    put(connectionPath(QStringLiteral("c2")), named(QStringLiteral("Alpha")));
    put(connectionPath(QStringLiteral("c3")), named(QStringLiteral("alpha 2")));
    EXPECT_EQ(names(run(service.getMikrotikConnections(kUid))),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("alpha 2"), QStringLiteral("beta")}));
}

TEST_F(Connections, CreatingOneWritesItWholeAndDropsTheList) {
    EXPECT_TRUE(run(service.getMikrotikConnections(kUid)).isEmpty());
    const auto created = run(service.createMikrotikConnection(QStringLiteral("  Shop  "), kUid));
    EXPECT_EQ(created.name(), QStringLiteral("Shop"));
    EXPECT_EQ(created.settings(), AppSettingsModel());
    const ValueMap stored = doc(connectionPath(created.connectionId())).data;
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Shop"));
    EXPECT_EQ(stored.value(QStringLiteral("createdAt")), Value(kStartMs));
    EXPECT_EQ(stored.value(QStringLiteral("updatedAt")), Value(kStartMs));
    EXPECT_EQ(stored.value(QStringLiteral("settings")).toMap(), AppSettingsModel().toMap());
    EXPECT_EQ(run(service.getMikrotikConnections(kUid)), QList<MikrotikConnectionModel>{created});
}

TEST_F(Connections, UpdatingDetailsAndSettingsMergesThem) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    const auto c = run(service.getMikrotikConnections(kUid)).front();
    const AppSettingsModel settings(QStringLiteral("V"), 6, true, QStringLiteral("10.0.0.1"), 8729,
                                    QStringLiteral("admin"), QStringLiteral("secret"),
                                    Value(QStringLiteral("username")));
    clock.advance(5000);
    run(service.updateMikrotikConnectionDetails(c, QStringLiteral(" Shop 2 "), settings, kUid));
    ValueMap stored = doc(connectionPath(QStringLiteral("c1"))).data;
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Shop 2"));
    EXPECT_EQ(stored.value(QStringLiteral("settings")).toMap(), settings.toMap());
    EXPECT_EQ(stored.value(QStringLiteral("updatedAt")), Value(kStartMs + 5000));
    EXPECT_EQ(stored.value(QStringLiteral("createdAt")), Value(qint64(1000)));

    clock.advance(5000);
    run(service.saveConnectionSettings(kUid, QStringLiteral("c1"), AppSettingsModel()));
    stored = doc(connectionPath(QStringLiteral("c1"))).data;
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Shop 2"));
    EXPECT_EQ(stored.value(QStringLiteral("settings")).toMap(), AppSettingsModel().toMap());
    EXPECT_EQ(stored.value(QStringLiteral("updatedAt")), Value(kStartMs + 10000));
    EXPECT_EQ(run(service.getMikrotikConnections(kUid)).front().settings(), AppSettingsModel());
}

TEST_F(Connections, NameAvailability) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("shop 1")));
    struct Case {
        QString name;
        std::optional<QString> leaveOut;
        bool available;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("   "), std::nullopt, false},
        {QStringLiteral("  Shop 1  "), std::nullopt, false},
        {QStringLiteral("  Shop 1  "), QStringLiteral("c1"), true},
        {QStringLiteral("Shop 2"), std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(service.isConnectionNameAvailable(kUid, c.name, c.leaveOut)), c.available)
            << c.name.toStdString();
    EXPECT_EQ(store.queries, 1);  // the blank name read nothing, the others shared the cached list
}

TEST_F(Connections, DeletingAConnectionWithAThousandButtonsDeletesThemIn450s) {
    std::vector<std::pair<QString, ValueMap>> docs;
    for (int i = 0; i < 1000; ++i)
        docs.emplace_back(connectionPath(QStringLiteral("c1")) + QStringLiteral("/voucher_buttons/b%1").arg(i),
                          button(i));
    for (int i = 0; i < 3; ++i)
        docs.emplace_back(connectionPath(QStringLiteral("c1")) + QStringLiteral("/generated_vouchers/g%1").arg(i),
                          ValueMap{{QStringLiteral("code"), QStringLiteral("X")}});
    docs.emplace_back(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    putAll(docs);
    EXPECT_EQ(run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))).size(), 1000);
    store.resetCounts();

    run(service.deleteMikrotikConnection(QStringLiteral("c1"), kUid));

    EXPECT_EQ(store.commitSizes, (std::vector<qsizetype>{450, 450, 100, 3}));
    EXPECT_EQ(store.queryResultSizes, (std::vector<qsizetype>{450, 450, 100, 0, 3, 0}));
    for (const auto& q : store.queryLog) EXPECT_EQ(q.limitCount, std::optional<int>(450));
    EXPECT_FALSE(doc(connectionPath(QStringLiteral("c1"))).exists);
    EXPECT_TRUE(all(connectionPath(QStringLiteral("c1")) + QStringLiteral("/voucher_buttons")).isEmpty());
    EXPECT_TRUE(run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))).isEmpty());
    EXPECT_TRUE(run(service.getMikrotikConnections(kUid)).isEmpty());
}

// --- Voucher buttons ---

TEST_F(Connections, ButtonsAreListedByOrder) {
    for (int order : {3, 1, 2})
        put(connectionPath(QStringLiteral("c1")) + QStringLiteral("/voucher_buttons/b%1").arg(order), button(order));
    QList<qint64> orders;
    for (const auto& b : run(service.getVoucherButtonsList(kUid, QStringLiteral("c1")))) orders << b.order();
    EXPECT_EQ(orders, (QList<qint64>{1, 2, 3}));
}

TEST_F(Connections, ButtonWritesTouchTheConnectionAndDropItsCaches) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    const QString buttons = connectionPath(QStringLiteral("c1")) + QStringLiteral("/voucher_buttons");
    EXPECT_TRUE(run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))).isEmpty());
    run(service.getMikrotikConnections(kUid));

    clock.advance(1000);
    const VoucherButtonModel added(QStringLiteral("own-id"), std::chrono::hours(1), std::chrono::hours(2), 10.0,
                                   QStringLiteral("1h"), 1);
    run(service.addVoucherButton(kUid, QStringLiteral("c1"), added));
    const auto listed = run(service.getVoucherButtonsList(kUid, QStringLiteral("c1")));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_NE(listed.front().buttonId(), QStringLiteral("own-id"));
    EXPECT_EQ(doc(buttons + QLatin1Char('/') + listed.front().buttonId()).data, added.toMap());
    EXPECT_EQ(doc(connectionPath(QStringLiteral("c1"))).data.value(QStringLiteral("updatedAt")),
              Value(kStartMs + 1000));
    EXPECT_EQ(run(service.getMikrotikConnections(kUid)).front().updatedAt().toMSecsSinceEpoch(), kStartMs + 1000);

    clock.advance(1000);
    const VoucherButtonModel changed(listed.front().buttonId(), std::chrono::hours(3), std::chrono::hours(4), 20.0,
                                     QStringLiteral("3h"), 1);
    run(service.updateVoucherButton(kUid, QStringLiteral("c1"), changed));
    EXPECT_EQ(run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))), QList<VoucherButtonModel>{changed});
    EXPECT_EQ(doc(connectionPath(QStringLiteral("c1"))).data.value(QStringLiteral("updatedAt")),
              Value(kStartMs + 2000));

    clock.advance(1000);
    run(service.deleteVoucherButton(kUid, QStringLiteral("c1"), changed.buttonId()));
    EXPECT_TRUE(run(service.getVoucherButtonsList(kUid, QStringLiteral("c1"))).isEmpty());
    EXPECT_EQ(doc(connectionPath(QStringLiteral("c1"))).data.value(QStringLiteral("updatedAt")),
              Value(kStartMs + 3000));
}

// --- Which writes drop which reads ---

TEST_F(Connections, EachWriteDropsOnlyTheCachesItAffects) {
    put(connectionPath(QStringLiteral("c1")), named(QStringLiteral("Shop")));
    put(connectionPath(QStringLiteral("c2")), named(QStringLiteral("Other")));
    auto warm = [&] {
        run(service.getMikrotikConnections(kUid));
        run(service.getAppPreferences(kUid));
        run(service.getVoucherButtonsList(kUid, QStringLiteral("c1")));
        run(service.getVoucherButtonsList(kUid, QStringLiteral("c2")));
        run(service.getVendos(kUid));
        run(service.getVoucherTypeScripts(kUid));
    };
    // Which of the six reads above go to the store again after the write.
    struct Case {
        const char* name;
        std::function<void()> write;
        int reReads;
    };
    const std::vector<Case> cases = {
        {"preferences", [&] { run(service.saveAppPreferences(kUid, AppPreferencesModel(true))); }, 1},
        {"connection settings",
         [&] { run(service.saveConnectionSettings(kUid, QStringLiteral("c1"), AppSettingsModel())); }, 2},
        {"new connection", [&] { run(service.createMikrotikConnection(QStringLiteral("New"), kUid)); }, 1},
        {"button", [&] { run(service.deleteVoucherButton(kUid, QStringLiteral("c2"), QStringLiteral("none"))); }, 2},
        {"vendo", [&] { run(service.createVendo(QStringLiteral("V"), kUid, QStringLiteral("VKEY1"), QString())); }, 1},
        {"script", [&] { run(service.deleteVoucherTypeScript(QStringLiteral("none"), kUid)); }, 1},
    };
    for (const auto& c : cases) {
        warm();
        store.resetCounts();
        c.write();
        warm();
        EXPECT_EQ(store.queries + store.gets, c.reReads) << c.name;
    }
}

}  // namespace
