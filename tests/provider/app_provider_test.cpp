// The state object: sign-in state rule, the order and failure of the user-data load, load tokens,
// the reset, the coalesced notification, the billing-day rebind and the wallet operations.
#include "support/app_fixture.h"
#include "support/provider_fakes.h"

#include "core/errors.h"
#include "fakes/fake_router.h"
#include "services/mikrotik_service.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "platform/local_backend.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pennawick;
using namespace provider_test;
using testing_support::run;

namespace {

// Every record path the helpers write sits under users/ followed by this uid, and sign-in is
// expected to report this same uid.
const QString kUid = QStringLiteral("operator-1");

// Lets queued work run before a check. Tests call it after each step whose effects arrive through
// the event loop.
void settle() {
    testing_support::settleEvents();
}

// Every message written while it lives.
using LogCapture = testing_support::CategoryLog;

// Creates the state object on demand over a fixture with manual time and a gated store. Every
// changed signal is counted in notifications, so tests can assert exact notification counts.
class ProviderTest : public ::testing::Test {
protected:
    // The state object goes before the fakes it was given.
    ~ProviderTest() override { fx.destroyProvider(); }

    // A known local account, so the test can write its records before it signs in, and the local
    // backend stand-in that checks its tokens.
    void makeAccount(bool signedIn) {
        // provider is cleared so that the next make() supplies the object the test uses.
        fx.resetAccount(signedIn);
        provider = nullptr;
    }

    // Counts stored top-ups by querying the embedded store directly, without going through the
    // provider.
    qsizetype topupCount() {
        return run(embedded->query(Query("users/" + kUid + "/billing/wallet/topups"))).size();
    }

    // The fixture defers creation so each test can choose the auth client and functions URL. The
    // changed connection is made before settle, so notifications from the restored session are
    // counted too.
    void make(AuthClient* authClient = nullptr) {
        provider = &fx.makeProvider({authClient, functionsUrl, &connectivity});
        QObject::connect(provider, &AppProvider::changed, [this] { ++notifications; });
        settle();
    }

    void destroyProvider() {
        fx.destroyProvider();
        provider = nullptr;
    }

    // Awaits the whole sign-in, then settles so the load's later notifications and subscriptions
    // are in place before checks.
    void signIn() {
        ASSERT_TRUE(run(provider->signInWithGoogle()));
        settle();
    }

    // Records of the operator: preferences in light mode, two connections, a vendo, a script.
    void writeRecords() {
        // false means light mode, so a loaded preference shows as darkMode() false against the
        // default true.
        run(records->saveAppPreferences(kUid, AppPreferencesModel(false)));
        // Beta is created before Alpha, so a first-by-name binding cannot be mistaken for
        // first-by-creation.
        auto beta = run(records->createMikrotikConnection("Beta", kUid));
        auto alpha = run(records->createMikrotikConnection("Alpha", kUid));
        alphaId = alpha.connectionId();
        // The button belongs to Alpha, the connection the load is expected to bind, so
        // provider->buttons() has one entry.
        run(records->addVoucherButton(kUid, alphaId, VoucherButtonModel()));
        run(records->createVendo("Shop 1", kUid, "ABCDE", "10"));
        run(records->createVoucherTypeScript(20.0, "script", kUid, "1h", VendoModel()));
        (void)beta;
    }

    // Today's billing key by the manual clock, so expectations follow any clock.setNowMs in the
    // test.
    QString today() const { return DatabaseService::currentBillingDateKey(clock); }

    // Writes straight to the embedded store, so a live wallet subscription sees it as an outside
    // update. totalSpent is set so that totalCashIn minus totalSpent equals the balance.
    void writeWallet(double balance) {
        run(embedded->set(QStringLiteral("users/%1/billing/wallet").arg(kUid),
                          ValueMap{{"balance", balance}, {"totalCashIn", 100.0}, {"totalSpent", 100.0 - balance}}));
    }
    // docKey and dateKey are separate so a test can put one day's summary into another day's
    // document.
    void writeUsage(const QString& docKey, const QString& dateKey, qint64 readUnits) {
        run(embedded->set(QStringLiteral("users/%1/usage_daily/%2").arg(kUid, docKey),
                          ValueMap{{"dateKey", dateKey}, {"readUnits", readUnits}}));
    }

    // Far from a day change: 12:00 in Manila.
    testing_support::AppFixture fx{{.signIn = false, .manualTime = true, .deferProvider = true}};
    ManualClock& clock = fx.clock();
    FakeTimers& timers = fx.timers();
    FakeConnectivity connectivity;
    EmbeddedDocumentStore* const embedded = &fx.embedded();
    // The gate holds store calls, failWhen and holdWhen pick which paths fail or wait, and
    // watches() counts started and active subscriptions.
    GatedStore* const store = &fx.store();
    DatabaseService* const records = &fx.records();
    // Empty: the fixture's backend stand-in.
    QUrl functionsUrl;
    // Set by writeRecords to the connection a load should bind.
    QString alphaId;
    int notifications = 0;
    AppProvider* provider = nullptr;
};

// Signed out, the state uses every default: dark mode on, the single profile "default", usage
// labelled "Today" while billingDateKey is already the real key, and no store watches.
TEST_F(ProviderTest, StartsSignedOutWithEveryDefault) {
    make();
    EXPECT_FALSE(provider->isSignedIn());
    EXPECT_TRUE(provider->darkMode());
    EXPECT_TRUE(provider->connections().isEmpty());
    EXPECT_EQ(provider->settings(), AppSettingsModel());
    EXPECT_EQ(provider->hotspotProfileNames(), QStringList{"default"});
    EXPECT_EQ(provider->usageSummary().dateKey(), "Today");
    EXPECT_EQ(provider->billingDateKey(), today());
    EXPECT_EQ(provider->wallet(), WalletModel());
    EXPECT_FALSE(provider->isLoading());
    // The restored session (nobody) changes nothing: no notification.
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(store->watches().started, 0);
}

TEST_F(ProviderTest, SignInLoadsTheUsersDataAndBindsTheFirstConnection) {
    writeRecords();
    make();
    signIn();
    ASSERT_TRUE(provider->isSignedIn());
    EXPECT_EQ(provider->user()->uid, kUid);
    EXPECT_FALSE(provider->darkMode());
    ASSERT_EQ(provider->connections().size(), 2);
    // Sorted by name: Alpha is first and gets bound.
    EXPECT_EQ(provider->selectedConnectionId(), alphaId);
    EXPECT_EQ(provider->buttons().size(), 1);
    EXPECT_EQ(provider->vendos().size(), 1);
    EXPECT_EQ(provider->voucherTypeScripts().size(), 1);
    EXPECT_FALSE(provider->isLoading());
    EXPECT_FALSE(provider->errorMessage());
    EXPECT_TRUE(provider->hasUsageSubscription());
    EXPECT_TRUE(provider->hasWalletSubscription());
    EXPECT_TRUE(provider->hasUsageResetTimer());
    // Two live watches: one for usage, one for the wallet.
    EXPECT_EQ(store->watches().active, 2);
    // The profile keys were written to the user document.
    auto userDoc = run(embedded->get("users/" + kUid));
    // writeRecords never writes displayName, so its presence shows that sign-in wrote the profile
    // keys.
    EXPECT_TRUE(userDoc.data.contains("displayName"));
    // Before any usage document: an empty summary of today with the free allowance.
    const auto usage = provider->currentUsage();
    EXPECT_EQ(usage.dateKey(), today());
    EXPECT_EQ(usage.readUnits(), 0);
    EXPECT_EQ(usage.freeReadUnits(), 50);
    EXPECT_EQ(usage.freeWriteUnits(), 50);
    EXPECT_EQ(usage.freeDeleteUnits(), 10);
}

TEST_F(ProviderTest, SignInNotifiesAtItsStartAndEndAroundTheLoadAndTheStateEventIsIgnoredAfterIt) {
    make();
    signIn();
    // signInWithGoogle's start and the load's start; the sign-in state event arrives while the
    // load waits for the store and loads again (its start, its end, its applied state); the
    // overtaken load's applied state; signInWithGoogle's end.
    EXPECT_EQ(notifications, 7);
    // Two loads ran but only two watches started, so the overtaken load never subscribed.
    EXPECT_EQ(store->watches().started, 2);
    // A state event naming the loaded user while nothing loads is ignored.
    run(fx.auth().signInWithGoogle(GoogleCredential{}));
    settle();
    EXPECT_EQ(notifications, 7);
    EXPECT_EQ(store->watches().started, 2);
    // The first wallet and usage snapshots give one coalesced notification 900 ms later.
    timers.advance(899);
    EXPECT_EQ(notifications, 7);
    timers.advance(1);
    EXPECT_EQ(notifications, 8);
}

TEST_F(ProviderTest, ARestoredSessionLoadsAtStartAndASignOutElsewhereResets) {
    makeAccount(true);
    writeRecords();
    make();
    // A restored session loads without any sign-in call, so the test waits on the state instead of
    // a task.
    ASSERT_TRUE(testing_support::waitUntil([&] { return provider->isSignedIn() && !provider->isLoading(); }));
    settle();
    // The load's start and end, then the applied state.
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(provider->connections().size(), 2);
    EXPECT_EQ(store->watches().active, 2);

    // The sign-in state turns to nobody without our sign-out: the reset, then one notification.
    run(fx.auth().signOut());
    settle();
    EXPECT_EQ(notifications, 4);
    EXPECT_FALSE(provider->isSignedIn());
    EXPECT_TRUE(provider->connections().isEmpty());
    // The reset also stopped both watches.
    EXPECT_EQ(store->watches().active, 0);
}

TEST_F(ProviderTest, AStateEventWhileLoadingLoadsAgainAndOnlyTheLatestLoadSubscribes) {
    writeRecords();
    make();
    store->gate.close();
    auto signInTask = provider->signInWithGoogle();
    settle();  // the sign-in state event arrives while the first load waits
    EXPECT_TRUE(provider->isLoading());
    // Two store calls wait at the gate: the sign-in's own load and the one its state event
    // started.
    EXPECT_EQ(store->gate.waiting(), 2);
    store->gate.open();
    EXPECT_TRUE(run(std::move(signInTask)));
    settle();
    // The overtaken load stopped after its wait: two subscriptions in all, not four.
    EXPECT_EQ(store->watches().started, 2);
    EXPECT_EQ(store->watches().active, 2);
    EXPECT_EQ(provider->connections().size(), 2);
    EXPECT_EQ(provider->selectedConnectionId(), alphaId);
    EXPECT_FALSE(provider->isLoading());
    EXPECT_FALSE(provider->errorMessage());
}

TEST_F(ProviderTest, ASignOutDuringALoadLeavesNoSubscriptionTimerOrData) {
    writeRecords();
    make();
    store->gate.close();
    auto signInTask = provider->signInWithGoogle();
    settle();
    // Signs out while both loads wait at the gate. When the gate opens, neither may apply data or
    // subscribe.
    run(provider->signOut());
    settle();
    store->gate.open();
    run(std::move(signInTask));
    settle();
    EXPECT_FALSE(provider->isSignedIn());
    EXPECT_EQ(store->watches().started, 0);
    EXPECT_FALSE(provider->hasUsageSubscription());
    EXPECT_FALSE(provider->hasWalletSubscription());
    EXPECT_FALSE(provider->hasUsageResetTimer());
    EXPECT_TRUE(provider->connections().isEmpty());
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_TRUE(provider->darkMode());
    EXPECT_FALSE(provider->isLoading());
    // No timer stays pending: not the coalescing timer, nor the day-change timer.
    EXPECT_TRUE(timers.pendingDelays().empty());
}

TEST_F(ProviderTest, AReadThatASignOutOvertookStoresNothing) {
    writeRecords();
    writeWallet(9.0);
    make();
    signIn();
    using Refresh = QCoro::Task<void> (*)(AppProvider*);
    // Each refresh is started, overtaken by a sign-out, then let through. Its result must be
    // dropped and must not notify.
    const std::pair<const char*, Refresh> refreshes[] = {
        {"connections", [](AppProvider* p) { return p->refreshConnections(); }},
        {"vendos", [](AppProvider* p) { return p->refreshVendos(true); }},
        {"scripts", [](AppProvider* p) { return p->refreshVoucherTypeScripts(); }},
        {"wallet", [](AppProvider* p) { return p->refreshWalletSnapshot(); }},
    };
    for (const auto& [name, refresh] : refreshes) {
        // Signs in again each round, because the previous round ended signed out.
        signIn();
        store->gate.close();
        auto task = refresh(provider);
        run(provider->signOut());
        // Taken after the sign-out's own notification, so only the refresh's completion is
        // measured.
        const int before = notifications;
        store->gate.open();
        run(std::move(task));
        settle();
        EXPECT_TRUE(provider->connections().isEmpty()) << name;
        EXPECT_TRUE(provider->vendos().isEmpty()) << name;
        EXPECT_TRUE(provider->voucherTypeScripts().isEmpty()) << name;
        EXPECT_EQ(provider->wallet(), WalletModel()) << name;
        EXPECT_EQ(notifications, before) << name;
    }
}

TEST_F(ProviderTest, AFailingConnectionReadEndsTheLoadWithItsTextAndNoSubscription) {
    writeRecords();
    make();
    // The full connection read; the migration's one-document probe still works.
    store->failWhen = [](const QString& path, bool limited) { return path.endsWith("/mikrotik_connections") && !limited; };
    LogCapture log;
    ASSERT_TRUE(run(provider->signInWithGoogle()));
    settle();
    // Preferences were already stored; what comes after keeps its old value.
    EXPECT_FALSE(provider->darkMode());
    EXPECT_TRUE(provider->connections().isEmpty());
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_TRUE(provider->voucherTypeScripts().isEmpty());
    // The store's failure text is shown unchanged, and the log below carries the same text after
    // its prefix.
    EXPECT_EQ(provider->errorMessage(), "[cloud_firestore/unavailable] The store is unavailable.");
    EXPECT_FALSE(provider->isLoading());
    // The failure ends the load before either watch starts.
    EXPECT_EQ(store->watches().started, 0);
    EXPECT_TRUE(log.lines().contains("Error loading user data: [cloud_firestore/unavailable] The store is unavailable."));
}

TEST_F(ProviderTest, SignOutResetsEveryFieldAndNotifiesOnce) {
    writeRecords();
    writeWallet(42.0);
    writeUsage(today(), today(), 12);
    make();
    signIn();
    // Lets the first snapshots' coalesced notification fire, so the wallet and usage are in place
    // before the reset.
    timers.advance(900);
    ASSERT_EQ(provider->wallet().balance(), 42.0);
    ASSERT_EQ(provider->currentUsage().readUnits(), 12);
    const int before = notifications;

    run(provider->signOut());
    settle();
    // The whole reset raises exactly one notification.
    EXPECT_EQ(notifications, before + 1);
    EXPECT_FALSE(provider->isSignedIn());
    EXPECT_TRUE(provider->darkMode());
    EXPECT_TRUE(provider->connections().isEmpty());
    EXPECT_FALSE(provider->selectedConnectionId());
    EXPECT_EQ(provider->settings(), AppSettingsModel());
    EXPECT_TRUE(provider->buttons().isEmpty());
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_TRUE(provider->voucherTypeScripts().isEmpty());
    EXPECT_EQ(provider->wallet(), WalletModel());
    EXPECT_EQ(provider->currentUsage(), UsageSummaryModel::empty(today()));
    EXPECT_EQ(provider->usageSummary(), UsageSummaryModel::empty(today()));
    EXPECT_FALSE(provider->mikrotikConnected());
    EXPECT_EQ(provider->hotspotProfileNames(), QStringList{"default"});
    EXPECT_FALSE(provider->hotspotProfileNamesKey());
    EXPECT_FALSE(provider->hotspotUserProfiles());
    EXPECT_FALSE(provider->isLoading());
    EXPECT_FALSE(provider->isGenerating());
    EXPECT_FALSE(provider->errorMessage());
    EXPECT_FALSE(provider->passiveNotifyPending());
    EXPECT_FALSE(provider->hasPassiveNotifyTimer());
    EXPECT_FALSE(provider->hasUsageResetTimer());
    EXPECT_EQ(store->watches().active, 0);
    // Nothing arrives afterwards.
    writeWallet(7.0);
    settle();
    // Far past the coalescing window: a stopped watch leaves nothing to flush.
    timers.advance(5000);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(provider->wallet(), WalletModel());
}

TEST_F(ProviderTest, SignOutClosesTheRouterConnection) {
    fakes::FakeRouter& router = fx.router();
    make();
    signIn();
    ASSERT_TRUE(run(provider->mikrotikService().connect(router.host(), "secret", router.port(), "admin")));
    ASSERT_TRUE(provider->mikrotikService().hasKeptClient());
    run(provider->signOut());
    // signOut drops the kept client before returning. The router sees the socket close later,
    // hence the wait.
    EXPECT_FALSE(provider->mikrotikService().hasKeptClient());
    EXPECT_TRUE(testing_support::waitUntil([&] { return router.openConnectionCount() == 0; }));
}

TEST_F(ProviderTest, TenWalletUpdatesWithin900msGiveOneNotification900msAfterTheFirst) {
    make();
    signIn();
    timers.advance(900);
    const int before = notifications;
    // Ten writes 80 ms apart span 720 ms. Later writes do not restart the timer the first write
    // armed, so it fires 180 ms after the last, 900 ms after the first.
    for (int i = 1; i <= 10; ++i) {
        writeWallet(i);
        settle();
        if (i < 10) timers.advance(80);
    }
    // 720 ms after the first update.
    EXPECT_EQ(notifications, before);
    timers.advance(179);
    EXPECT_EQ(notifications, before);
    timers.advance(1);
    EXPECT_EQ(notifications, before + 1);
    // The single notification carries the last balance written.
    EXPECT_EQ(provider->wallet().balance(), 10.0);
    // No second notification follows, so the flush arms nothing new.
    timers.advance(5000);
    EXPECT_EQ(notifications, before + 1);
}

TEST_F(ProviderTest, ADirectNotificationDoesNotClearThePendingOne) {
    make();
    signIn();
    timers.advance(900);
    writeWallet(5);
    settle();
    ASSERT_TRUE(provider->passiveNotifyPending());
    // A connectivity event notifies at once, but must leave the wallet update's pending
    // notification armed.
    connectivity.publish({ConnectivityResult::wifi});
    settle();
    EXPECT_TRUE(provider->passiveNotifyPending());
    const int before = notifications;
    timers.advance(900);
    EXPECT_EQ(notifications, before + 1);
}

// now is a UTC instant and timerDelay the delay the usage-reset timer must be armed with. The
// second case, ten seconds before the day change, expects 10 s plus 250 ms; the first, 100 ms
// before, expects 250 ms.
struct BillingDayCase {
    const char* now;
    qint64 timerDelay;
};

class BillingDayTimer : public ProviderTest, public ::testing::WithParamInterface<BillingDayCase> {};

TEST_P(BillingDayTimer, RebindsTheUsageStream250msAfterTheDayChanges) {
    clock.setNowMs(utcMs(GetParam().now));
    make();
    signIn();
    const auto pending = timers.pendingDelays();
    // The reset timer must be among the pending timers with exactly the expected delay.
    EXPECT_NE(std::find(pending.begin(), pending.end(), GetParam().timerDelay), pending.end());
    // One millisecond short of the timer the key is unchanged; the last millisecond moves it on by
    // one day.
    timers.advance(GetParam().timerDelay - 1);
    EXPECT_EQ(provider->billingDateKey(), "2025-03-06");
    const int before = notifications;
    timers.advance(1);
    EXPECT_EQ(provider->billingDateKey(), "2025-03-07");
    // The new day starts from an empty summary before any snapshot of it arrives.
    EXPECT_EQ(provider->usageSummary(), UsageSummaryModel::empty("2025-03-07"));
    // One for the empty summary of the new day (the new day's first snapshot is only coalesced).
    EXPECT_EQ(notifications, before + 1);
    // Still one usage and one wallet subscription; the next day's timer is armed.
    EXPECT_EQ(store->watches().active, 2);
    EXPECT_TRUE(provider->hasUsageResetTimer());
}

INSTANTIATE_TEST_SUITE_P(ProviderTest, BillingDayTimer,
                         ::testing::Values(BillingDayCase{"2025-03-06T15:59:59.900Z", 250},
                                           BillingDayCase{"2025-03-06T15:59:50.000Z", 10'250}));

TEST_F(ProviderTest, YesterdaysUsageArrivingAfterMidnightIsNotShown) {
    // One second before the day change, so the rebind falls 1250 ms later.
    clock.setNowMs(utcMs("2025-03-06T15:59:59.000Z"));
    make();
    signIn();
    // Past midnight at UTC+8, before the rebind: yesterday's stream still delivers.
    timers.advance(1100);
    writeUsage("2025-03-06", "2025-03-06", 12);
    settle();
    // The old day's figures never appear: currentUsage already shows the new day's empty summary.
    EXPECT_EQ(provider->currentUsage(), UsageSummaryModel::empty("2025-03-07"));
    // 150 ms more reaches the rebind at 1250 ms.
    timers.advance(150);
    ASSERT_EQ(provider->billingDateKey(), "2025-03-07");
    // A summary of another day on the new day's document is dropped.
    writeUsage("2025-03-07", "2025-03-06", 30);
    settle();
    EXPECT_EQ(provider->currentUsage(), UsageSummaryModel::empty("2025-03-07"));
    // Only a summary whose own dateKey is the new day lands.
    writeUsage("2025-03-07", "2025-03-07", 3);
    settle();
    EXPECT_EQ(provider->currentUsage().readUnits(), 3);
}

TEST_F(ProviderTest, WalletSnapshotStoresBothReadsAndOnlyLogsAFailure) {
    make();
    run(provider->refreshWalletSnapshot());  // signed out: nothing
    EXPECT_EQ(notifications, 0);
    signIn();
    timers.advance(900);
    // The streams are stopped by a reset only; write behind their back through a second document.
    writeWallet(20.0);
    writeUsage(today(), today(), 4);
    settle();
    timers.advance(900);
    int before = notifications;
    run(provider->refreshWalletSnapshot());
    // One notification for the refresh, carrying both the wallet read and the usage read.
    EXPECT_EQ(notifications, before + 1);
    EXPECT_EQ(provider->wallet().balance(), 20.0);
    EXPECT_EQ(provider->currentUsage().readUnits(), 4);

    // This predicate ignores limited, so every read of the wallet document fails.
    store->failWhen = [](const QString& path, bool) { return path.endsWith("/billing/wallet"); };
    LogCapture log;
    before = notifications;
    run(provider->refreshWalletSnapshot());
    // A failed refresh keeps the old wallet, sets no error text and does not notify; it only logs.
    EXPECT_EQ(notifications, before);
    EXPECT_EQ(provider->wallet().balance(), 20.0);
    EXPECT_FALSE(provider->errorMessage());
    EXPECT_TRUE(log.lines().contains("Wallet refresh failed: [cloud_firestore/unavailable] The store is unavailable."));
}

struct CashInCase {
    const char* name;
    double amount;
    bool sent;
};

class CashIn : public ProviderTest, public ::testing::WithParamInterface<CashInCase> {};

TEST_P(CashIn, OnlyAnAmountOfAtLeast50IsSent) {
    make();
    signIn();
    const int before = notifications;
    // createWalletCashIn returns an empty optional when it refuses or fails, and a result with the
    // top-up id and payment link when it succeeds.
    const auto result = run(provider->createWalletCashIn(GetParam().amount));
    if (GetParam().sent) {
        // The stand-in wrote a pending top-up and answered its checkout page.
        ASSERT_TRUE(result) << provider->errorMessage().value_or("").toStdString();
        EXPECT_FALSE(result->topupId().isEmpty());
        EXPECT_TRUE(result->paymentUrl().startsWith(fx.backendUrl().toString()));
        EXPECT_EQ(topupCount(), 1);
        const auto topup = run(embedded->get("users/" + kUid + "/billing/wallet/topups/" + result->topupId()));
        EXPECT_EQ(topup.data.value("amount").toDouble(), GetParam().amount);
        // A successful cash-in raises no notification.
        EXPECT_EQ(notifications, before);
        EXPECT_FALSE(provider->errorMessage());
    } else {
        EXPECT_FALSE(result);
        EXPECT_EQ(topupCount(), 0);
        // A refused amount writes no top-up, sets the error text and notifies once.
        EXPECT_EQ(provider->errorMessage(), QStringLiteral("Minimum cash in amount is ₱50.00."));
        EXPECT_EQ(notifications, before + 1);
    }
}

// 49.99 is refused and 50.0 sent, so the bound is inclusive. NaN, both infinities and negatives
// are refused, and each case is named by its name field.
INSTANTIATE_TEST_SUITE_P(ProviderTest, CashIn,
                         ::testing::Values(CashInCase{"below", 49.99, false}, CashInCase{"minimum", 50.0, true},
                                           CashInCase{"above", 250.5, true},
                                           CashInCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), false},
                                           CashInCase{"infinity", std::numeric_limits<double>::infinity(), false},
                                           CashInCase{"minusInfinity", -std::numeric_limits<double>::infinity(), false},
                                           CashInCase{"negative", -100.0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProviderTest, ABackendCashInFailureIsShownWithoutItsExceptionPrefix) {
    make();
    EXPECT_FALSE(run(provider->createWalletCashIn(100.0)));  // signed out
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(topupCount(), 0);
    signIn();
    const struct {
        int status;
        QByteArray body;
        const char* text;
    } cases[] = {
        {502, "", "Cash in failed. Please try again."},
        {400, R"({"error":"Amount is too large."})", "Amount is too large."},
        {200, "[1]", "Bad state: Invalid cash in response."},
    };
    for (const auto& c : cases) {
        // Answers every request with one fixed status and body. Pointing the functions URL at it
        // makes the cash-in fail in a chosen way.
        FixedReplyServer failing(c.status, c.body);
        provider->databaseService().setFunctionsBaseUrl(failing.baseUrl());
        const int before = notifications;
        EXPECT_FALSE(run(provider->createWalletCashIn(100.0)));
        // Exactly one request per attempt: a failure is not retried.
        EXPECT_EQ(failing.requests(), 1);
        // A 502 with an empty body gives a generic text, and a 400 with an error field shows that
        // field alone. A 200 whose body is a list gives the "Bad state" text.
        EXPECT_EQ(provider->errorMessage(), QString::fromLatin1(c.text));
        EXPECT_EQ(notifications, before + 1);
    }
}

TEST_F(ProviderTest, TopUpStreamsAreEmptyWhenSignedOutOrWithoutAnId) {
    make();
    // True when the stream completes within a second without delivering any value.
    auto ends = [](auto stream) {
        bool done = false;
        int values = 0;
        auto sub = stream.listen([&](const auto&) { ++values; }, {}, [&] { done = true; });
        testing_support::waitUntil([&] { return done; }, 1000);
        return done && values == 0;
    };
    // Signed out: ends at once, and again for a second listener.
    const auto topups = provider->watchWalletTopups();
    EXPECT_TRUE(ends(topups));
    EXPECT_TRUE(ends(topups));
    EXPECT_TRUE(ends(provider->watchWalletTopup("t1")));
    EXPECT_TRUE(ends(provider->watchWalletTopupsOfDay(QDate(2025, 3, 6))));
    signIn();
    const int watched = store->watches().started;
    // An id of only spaces counts as missing: the stream ends and starts no store watch.
    EXPECT_TRUE(ends(provider->watchWalletTopup("   ")));
    EXPECT_EQ(store->watches().started, watched);

    // Signed in: the top-up follows its document, none until it exists.
    std::vector<std::optional<WalletTopupModel>> seen;
    auto sub = provider->watchWalletTopup("t1").listen([&](const std::optional<WalletTopupModel>& t) { seen.push_back(t); });
    testing_support::waitUntil([&] { return !seen.empty(); });
    // The first value, sent before the document exists, is an empty optional.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]);
    run(embedded->set("users/" + kUid + "/billing/wallet/topups/t1", ValueMap{{"amount", 50.0}, {"status", "paid"}}));
    testing_support::waitUntil([&] { return seen.size() == 2; });
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[1]);
    EXPECT_TRUE(seen[1]->isPaid());
    EXPECT_EQ(provider->watchWalletTopups().isValid(), true);
}

TEST_F(ProviderTest, AUsageEventIsMeteredByTheBackendAndReachesTheLiveUsage) {
    // The stand-in meters into the system clock's billing day.
    clock.setNowMs(QDateTime::currentMSecsSinceEpoch());
    make();
    signIn();
    provider->_consumeUsage(usage_events::voucherGeneration("c1", false));
    // Nothing waits for it; the stand-in meters one write unit and the live usage follows.
    EXPECT_TRUE(testing_support::waitUntil([&] { return provider->currentUsage().writeUnits() == 1; }));
    EXPECT_FALSE(provider->errorMessage());
}

TEST_F(ProviderTest, AFailingUsageEventIsOnlyLogged) {
    FixedReplyServer failing(500, "boom");
    // Set before make(), because the functions URL is handed to the provider when it is created.
    functionsUrl = failing.baseUrl();
    make();
    provider->_consumeUsage("app_create", ValueMap{{"feature", "vendo"}});
    testing_support::spin(50);
    EXPECT_EQ(failing.requests(), 0);  // signed out: nothing sent
    signIn();
    const int before = notifications;
    LogCapture log;
    // The log names this event app_create, so vendoCreated builds an event of that name.
    provider->_consumeUsage(usage_events::vendoCreated("v1", "10"));
    EXPECT_TRUE(testing_support::waitUntil([&] { return !log.lines().filter("Usage tracking failed for").isEmpty(); }));
    EXPECT_EQ(failing.requests(), 1);
    // The logged line nests the failure text, including the server's body "boom", after the event
    // name.
    EXPECT_TRUE(log.lines().contains("Usage tracking failed for app_create: Bad state: Usage tracking failed: boom"));
    EXPECT_FALSE(provider->errorMessage());
    EXPECT_EQ(notifications, before);
}

TEST_F(ProviderTest, EveryConnectivityEventNotifiesOnce) {
    make();
    const std::vector<QList<ConnectivityResult>> events = {
        {}, {ConnectivityResult::none}, {ConnectivityResult::wifi}, {ConnectivityResult::none, ConnectivityResult::ethernet}};
    for (const auto& e : events) connectivity.publish(e);
    settle();
    // Each event, even an empty list or a repeat of none, gives exactly one notification.
    EXPECT_EQ(notifications, static_cast<int>(events.size()));
    EXPECT_FALSE(provider->mikrotikConnected());
}

TEST(NetworkInformationConnectivity, ReachabilityAndMediumGiveTheResults) {
    using R = QNetworkInformation::Reachability;
    using T = QNetworkInformation::TransportMedium;
    const struct {
        R reachability;
        T medium;
        QList<ConnectivityResult> results;
    } cases[] = {
        {R::Disconnected, T::WiFi, {ConnectivityResult::none}},
        {R::Online, T::WiFi, {ConnectivityResult::wifi}},
        {R::Site, T::Ethernet, {ConnectivityResult::ethernet}},
        {R::Local, T::Cellular, {ConnectivityResult::mobile}},
        {R::Unknown, T::Unknown, {ConnectivityResult::other}},
    };
    for (const auto& c : cases) {
        // Disconnected gives none whatever the medium. Any other reachability maps the medium, and
        // Unknown gives other.
        EXPECT_EQ(NetworkInformationConnectivity::resultsFor(static_cast<int>(c.reachability), static_cast<int>(c.medium)),
                  c.results)
            << static_cast<int>(c.reachability) << " " << static_cast<int>(c.medium);
    }
}

TEST_F(ProviderTest, ASignInWithoutAUserWaitsForTheStateToNameOne) {
    // Sign-in through this client completes without a user, so the provider must wait for a state
    // event that names one.
    LateUserAuthClient late;
    make(&late);
    auto task = provider->signInWithGoogle();
    settle();
    EXPECT_TRUE(provider->isLoading());
    AuthUser user;
    user.uid = kUid;
    // Publishing the user ends the wait; the task then reports success.
    late.publish(user);
    EXPECT_TRUE(run(std::move(task)));
    EXPECT_EQ(provider->user()->uid, kUid);
    EXPECT_FALSE(provider->errorMessage());
}

TEST_F(ProviderTest, ASignInWithoutAUserGivesUpAfterTheWait) {
    LateUserAuthClient late;
    make(&late);
    auto task = provider->signInWithGoogle();
    settle();
    // 4999 ms into the wait the sign-in is still loading; at 5000 ms it gives up with the error
    // below.
    timers.advance(4999);
    EXPECT_TRUE(provider->isLoading());
    timers.advance(1);
    EXPECT_FALSE(run(std::move(task)));
    EXPECT_EQ(provider->errorMessage(),
              "Google sign-in finished but Firebase did not return a user. Please try again.");
    EXPECT_FALSE(provider->isLoading());
    EXPECT_FALSE(provider->isSignedIn());
}

TEST_F(ProviderTest, DisposeStopsTimersAndSubscriptions) {
    make();
    signIn();
    provider->dispose();
    EXPECT_FALSE(provider->hasUsageSubscription());
    EXPECT_FALSE(provider->hasWalletSubscription());
    EXPECT_FALSE(provider->hasUsageResetTimer());
    EXPECT_EQ(store->watches().active, 0);
    const int before = notifications;
    writeWallet(3.0);
    settle();
    // A very large advance shows that no timer remains armed after dispose.
    timers.advance(100'000'000);
    EXPECT_EQ(notifications, before);
}

}  // namespace

namespace {

// Turns a task with a result into Task<void>, so calls of different result types fit one table of
// function pointers.
template<typename T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

}  // namespace

// The program may destroy the state object while one of its calls waits on the store: the call
// then ends at its next step without touching the object (run under AddressSanitizer to see it).
TEST_F(ProviderTest, AStateObjectDestroyedWhileACallWaitsIsNeverTouchedAgain) {
    writeRecords();
    using Call = QCoro::Task<void> (*)(AppProvider*, const QString& connectionId);
    struct Case {
        const char* name;
        Call call;
        bool signedInFirst = true;
        std::function<bool(const QString&, bool)> hold = {};  // none: every store call
    };
    const Case cases[] = {
        {"the sign-in load", [](AppProvider* p, const QString&) { return discard(p->signInWithGoogle()); }, false},
        {"the load at its vendo read", [](AppProvider* p, const QString&) { return discard(p->signInWithGoogle()); }, false,
         [](const QString& path, bool) { return path.endsWith("/vendos"); }},
        {"connections", [](AppProvider* p, const QString&) { return p->refreshConnections(); }},
        {"vendos", [](AppProvider* p, const QString&) { return p->refreshVendos(true); }},
        {"scripts", [](AppProvider* p, const QString&) { return p->refreshVoucherTypeScripts(); }},
        {"wallet", [](AppProvider* p, const QString&) { return p->refreshWalletSnapshot(); }},
        {"another connection", [](AppProvider* p, const QString&) { return p->selectConnection("elsewhere"); }},
        {"a new button", [](AppProvider* p, const QString&) { return discard(p->addVoucherButton(VoucherButtonModel())); }},
        {"a new vendo", [](AppProvider* p, const QString&) { return discard(p->createVendo("Shop 2", "20")); }},
        {"a deleted connection",
         [](AppProvider* p, const QString&) { return discard(p->deleteConnection(*p->selectedConnection())); }},
        {"a coin-out", [](AppProvider* p, const QString&) { return discard(p->executeVendoCoinsOut(p->vendos().constFirst())); }},
        {"the dashboard's five reads",
         [](AppProvider* p, const QString&) {
             const QDateTime now = QDateTime::currentDateTime();
             return discard(p->getDashboardSalesSummary({now.addDays(-7), now}, now, now));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sign-in cases start signed out, so the held call is the sign-in's own load.
        if (!c.signedInFirst) makeAccount(false);
        make();
        if (c.signedInFirst && !provider->isSignedIn()) signIn();
        clock.advance(600'000);  // past every cached read
        store->holdWhen = c.hold;
        store->gate.close();
        auto task = c.call(provider, alphaId);
        settle();
        // Without a waiting store call, the case would not destroy the object in the middle of a
        // call.
        ASSERT_GT(store->gate.waiting(), 0) << "nothing waits on the store";
        // Destroyed while the call is suspended; opening the gate afterwards resumes it.
        destroyProvider();
        store->gate.open();
        store->holdWhen = nullptr;
        run(std::move(task));
        settle();
        // The resumed call must not start a watch for the destroyed object.
        EXPECT_EQ(store->watches().active, 0);
    }
}

// A load overtaken while its vendo read waits never shows that read's list, whatever overtook it.
TEST_F(ProviderTest, AnOvertakenLoadsVendoReadNeverAppears) {
    writeRecords();
    makeAccount(false);
    make();
    bool vendosSeen = false;
    // Checks every notification, not only the final state, so vendos shown for a moment would
    // still be caught.
    QObject::connect(provider, &AppProvider::changed, [&] { vendosSeen = vendosSeen || !provider->vendos().isEmpty(); });
    // Only the vendo read waits, so the load's earlier steps finish before the sign-out overtakes
    // it.
    store->holdWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    store->gate.close();
    auto signInTask = provider->signInWithGoogle();
    settle();
    ASSERT_GT(store->gate.waiting(), 0);
    run(provider->signOut());
    store->gate.open();
    run(std::move(signInTask));
    settle();
    EXPECT_FALSE(vendosSeen);
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_FALSE(provider->isSignedIn());
}

// The failure of an overtaken load is not reported: the state that overtook it owns the error text.
TEST_F(ProviderTest, AnOvertakenLoadsFailureLeavesTheErrorTextAndTheLogAlone) {
    writeRecords();
    const char* const overtakers[] = {"a sign-out", "a newer load"};
    for (const char* overtaker : overtakers) {
        SCOPED_TRACE(overtaker);
        const bool signOut = std::string(overtaker) == "a sign-out";
        makeAccount(false);
        make();
        // The loads' first step writes the user document; only the first write fails: the
        // overtaken load's.
        const QString userDoc = "users/" + kUid;
        // Shared so that the predicate, copied into the store, lets exactly one user-document
        // write fail.
        auto failures = std::make_shared<int>(1);
        store->failWhen = [failures, userDoc](const QString& path, bool) {
            if (path != userDoc || *failures == 0) return false;
            --*failures;
            return true;
        };
        store->holdWhen = [userDoc](const QString& path, bool) { return path == userDoc; };
        store->gate.close();
        LogCapture log;
        auto signInTask = provider->signInWithGoogle();
        settle();
        // The sign-in's own load, and the newer one its sign-in state event starts.
        ASSERT_EQ(store->gate.waiting(), 2);
        // In the sign-out round the sign-out overtakes both loads; otherwise the newer load
        // overtakes the first.
        if (signOut) run(provider->signOut());
        store->gate.open();
        run(std::move(signInTask));
        settle();
        store->failWhen = nullptr;
        store->holdWhen = nullptr;
        // The one failure was used up, so the failing write did take place.
        EXPECT_EQ(*failures, 0);
        EXPECT_FALSE(provider->errorMessage()) << provider->errorMessage()->toStdString();
        for (const auto& line : log.lines()) EXPECT_FALSE(line.startsWith("Error loading user data")) << line.toStdString();
        // When a newer load overtook the failed one, its data still arrive: both connections.
        EXPECT_EQ(provider->isSignedIn(), !signOut);
        if (!signOut) {
            EXPECT_EQ(provider->connections().size(), 2);
        }
    }
}
