// The state object's business operations on the embedded store: vendo validation and keys, the
// sales figures and the dashboard summary, coin-outs and resets, voucher-type scripts, and what
// each operation notifies and reports as usage.
#include "support/app_fixture.h"
#include "support/provider_fakes.h"

#include "core/async.h"
#include "core/errors.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <time.h>

using namespace pennawick;
using namespace provider_test;
using testing_support::run;

namespace {

// Seeded vendos and sales are written under this id, and the tests expect the signed-in state
// object to list them, so it has to be the operator the sign-in produces.
const QString kUid = QStringLiteral("operator-1");
// The create call's own prefix followed by the text of the exception raised when every key draw is
// already reserved; the regenerate test expects the same tail after its own prefix.
const QString kKeyExhausted =
    QStringLiteral("Failed to create vendo: Exception: Unable to generate a unique vendo key. Please try again.");

// Drains queued events so that notifications and deferred work from the last call have landed
// before anything is asserted.
void settle() {
    testing_support::settleEvents();
}

// Local time is Manila's (UTC+8, no daylight saving) while it lives.
using testing_support::TimeZoneScope;

// Builds a date-time in the process's current local zone, which the fixture's zone scope sets, so
// local(2025, 3, 1) is midnight of 1 March Manila time and sales seeded with it fall on that
// calendar day.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// The fixture is built first and the clock, timers, store and records references are bound to it,
// so they must stay declared after it. The provider is made only on demand, which lets each test
// seed the store before the state object first reads it.
class BusinessTest : public ::testing::Test {
protected:
    // The state object goes before the fakes it was given.
    ~BusinessTest() override { fx.destroyProvider(); }

    // The changed-signal counter is connected before settling, so anything the new state object
    // notifies while starting up is counted until a test resets the counter.
    void make() {
        provider = &fx.makeProvider({nullptr, functions.baseUrl()});
        QObject::connect(provider, &AppProvider::changed, [this] { ++notifications; });
        settle();
    }

    // Signs in and forgets what the sign-in notified and reported.
    void signIn() {
        // Every sign-in leaves notifications and usage events behind, and clearing both here means
        // each test counts only what its own operation caused.
        make();
        ASSERT_TRUE(run(provider->signInWithGoogle()));
        settle();
        notifications = 0;
        functions.usageCalls.clear();
    }

    // Usage events are sent without waiting: they arrive in any order, some time later.
    void waitForUsage(std::size_t n) {
        EXPECT_TRUE(functions.waitFor(n));
        testing_support::spin(50);
    }
    // Returns the first recorded call whose feature and action match, whatever order the events
    // came in. The pointer points into usageCalls and holds only while that list is unchanged.
    const UsageRecorder::UsageCall* findUsage(const QString& feature, const QString& action) const {
        for (const auto& c : functions.usageCalls)
            if (c.metadata.value("feature") == Value(feature) && c.metadata.value("action") == Value(action)) return &c;
        return nullptr;
    }

    // Writes through the records service directly, skipping the state object's checks and
    // notifications. Vendos seeded before signIn are therefore already in the list the sign-in
    // loads.
    VendoModel seedVendo(const QString& name, const QString& key, const QString& vlan = QString()) {
        return run(records->createVendo(name, kUid, key, vlan));
    }

    // Writes a raw sale document under the operator's transactions with a fresh id. createdAt is
    // stored in epoch milliseconds, so which calendar day a sale falls on depends on the local
    // zone in force when the summary is computed.
    void seedSale(const QString& vendoId, double amount, const QDateTime& at, const QString& code = "CODE") {
        ValueMap m;
        m.insert("vendoId", vendoId);
        m.insert("vendoName", "Vendo");
        m.insert("voucherCode", code);
        m.insert("amount", amount);
        m.insert("createdAt", at.toMSecsSinceEpoch());
        run(embedded->set(QStringLiteral("users/%1/vendo_transactions/%2").arg(kUid, embedded->newId()), m));
    }

    // Reserves the key for another user in the key index, so any availability check or reservation
    // of that key sees it as taken.
    void takeKey(const QString& key) {
        run(embedded->set("vendo_key_index/" + key, ValueMap{{"userId", QStringLiteral("someone-else")}}));
    }

    // Hands out the given keys in order, then fails the test.
    void keysInOrder(QStringList keys) {
        // The shared list outlives this call because the state object keeps the lambda, and each
        // draw removes the front key.
        auto queue = std::make_shared<QStringList>(std::move(keys));
        provider->setVendoKeySource([queue] {
            // An extra draw records a failure but still returns a key, so the test goes on and
            // reports what the call then did.
            if (queue->isEmpty()) {
                ADD_FAILURE() << "more keys drawn than expected";
                return QStringLiteral("ZZZZZ");
            }
            return queue->takeFirst();
        });
    }

    void failEverything() {
        // Every gated store access fails; the failed-write tests expect the resulting texts to end
        // with "The store is unavailable."
        store->failWhen = [](const QString&, bool) { return true; };
    }

    // Names in the order of the state object's loaded list, used to see whether a reload replaced
    // that list.
    QStringList vendoNames() const {
        QStringList out;
        for (const auto& v : provider->vendos()) out << v.name();
        return out;
    }

    // 12:00 in Manila.
    testing_support::AppFixture fx{{.signIn = false, .manualTime = true, .deferProvider = true}};
    // The clock is manual, so time moves only through advance or setNowMs, which the cache and
    // coin-out tests rely on.
    ManualClock& clock = fx.clock();
    FakeTimers& timers = fx.timers();
    UsageRecorder functions;
    EmbeddedDocumentStore* const embedded = &fx.embedded();
    GatedStore* const store = &fx.store();
    DatabaseService* const records = &fx.records();
    int notifications = 0;
    AppProvider* provider = nullptr;
    // Declared last, so it is destroyed first, and every local() call in a test sees Manila unless
    // the test opens a scope of its own.
    TimeZoneScope manila{"Asia/Manila"};
};

// --- Keys ---

TEST(VendoKeyDraw, FiveCharactersOfTheAlphabetEachOfThemReachable) {
    // The alphabet is 26 capitals and 10 digits. 2000 draws of 5 characters give 10000 characters,
    // which is enough for all 36 to appear.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QSet<QChar> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString key = AppProvider::drawVendoKey();
        ASSERT_EQ(key.size(), 5);
        for (QChar c : key) {
            ASSERT_TRUE(alphabet.contains(c)) << key.toStdString();
            seen.insert(c);
        }
    }
    // All 36 characters must show up, which fails if any character of the alphabet can never be
    // drawn.
    EXPECT_EQ(seen.size(), 36);
}

TEST_F(BusinessTest, SixtyTakenKeysInARowFailTheCreation) {
    // Sixty keys are taken and handed out in that order, so every draw is refused and the attempt
    // limit is reached with no free key.
    signIn();
    QStringList keys;
    // The padding gives four digits, for example i = 7 yields "K0007", so the sixty keys are
    // distinct.
    for (int i = 0; i < 60; ++i) keys << QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0'));
    for (const auto& k : keys) takeKey(k);
    keysInOrder(keys);

    EXPECT_FALSE(run(provider->createVendo("Shop 1", "")));
    EXPECT_EQ(provider->errorMessage(), kKeyExhausted);
    // A failed create notifies once, for the error, and nothing was written to the store or the
    // loaded list.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_TRUE(run(records->getVendos(kUid, true)).isEmpty());
    // Usage events arrive late, so the test waits before checking that none was sent.
    testing_support::spin(300);
    EXPECT_TRUE(functions.usageCalls.empty());
}

TEST_F(BusinessTest, TheSixtiethAttemptMayStillFindAFreeKey) {
    // Fifty-nine taken keys followed by "FREE1" show that the sixtieth draw is still tried; the
    // limit counts sixty attempts, not fifty-nine.
    signIn();
    QStringList keys;
    for (int i = 0; i < 59; ++i) keys << QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0'));
    for (const auto& k : keys) takeKey(k);
    keysInOrder(keys + QStringList{"FREE1"});

    const auto vendo = run(provider->createVendo("Shop 1", ""));
    ASSERT_TRUE(vendo);
    EXPECT_EQ(vendo->vendoKey(), "FREE1");
}

TEST_F(BusinessTest, AKeyTakenBetweenTheCheckAndTheWriteFailsInTheTransaction) {
    signIn();
    keysInOrder({"RACE1"});
    // Another operator reserves the key after the availability read, as the store transaction starts.
    bool reserved = false;
    // The hook is used for its side effect only and never fails an access. The first access with
    // an empty path marks the transaction start, and at that moment the key is reserved for
    // someone else, so the availability read has already passed.
    store->failWhen = [this, &reserved](const QString& path, bool) {
        if (path.isEmpty() && !reserved) {
            reserved = true;
            takeKey("RACE1");
        }
        return false;
    };
    EXPECT_FALSE(run(provider->createVendo("Shop 1", "")));
    // The refusal comes from inside the transaction, and it carries the create prefix with the
    // transaction's own text.
    EXPECT_EQ(provider->errorMessage(), "Failed to create vendo: Bad state: Vendo key already exists.");
    EXPECT_TRUE(run(records->getVendos(kUid, true)).isEmpty());
}

// --- Creating, updating, deleting vendos ---

TEST_F(BusinessTest, CreateVendoValidatesAgainstTheLoadedList) {
    // The seeded labels are "10" and empty, so the cases below test both the clash on a label and
    // the rule that empty labels never clash.
    seedVendo("shop 1", "AAAAA", "10");
    seedVendo("Shop 2", "BBBBB", "");
    struct Case {
        const char* name;
        const char* vlan;
        const char* error;  // none: created
    };
    // The cases run in order against the list as it grows. " Shop 1 " clashes after trimming and
    // "SHOP 2" clashes ignoring case. " 10 " clashes with the trimmed label. Shop 3 is refused at
    // the fourth case, so the fifth case can still create it.
    const Case cases[] = {
        {"  ", "11", "Vendo name is required."},
        {" Shop 1 ", "11", "Vendo name already exists."},
        {"SHOP 2", "", "Vendo name already exists."},
        {"Shop 3", " 10 ", "VLAN # already exists."},
        // Empty labels never clash, however many vendos have one.
        {"Shop 3", "  ", nullptr},
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.vlan);
        notifications = 0;
        const auto before = provider->vendos().size();
        const auto created = run(provider->createVendo(c.name, c.vlan));
        // Each call notifies exactly once, whether it is refused or it creates a vendo.
        EXPECT_EQ(notifications, 1);
        if (c.error) {
            EXPECT_FALSE(created);
            EXPECT_EQ(provider->errorMessage(), QString::fromUtf8(c.error));
            EXPECT_EQ(provider->vendos().size(), before);
        } else {
            ASSERT_TRUE(created);
            EXPECT_EQ(provider->vendos().size(), before + 1);
        }
    }
}

TEST_F(BusinessTest, CreateVendoReservesItsKeyReloadsAndReports) {
    signIn();
    keysInOrder({"AB12C"});
    // The blanks around the name and the label show that both are trimmed before they are stored
    // and reported.
    const auto vendo = run(provider->createVendo("  Shop 1 ", " 20 "));
    ASSERT_TRUE(vendo);
    EXPECT_EQ(vendo->name(), "Shop 1");
    EXPECT_EQ(vendo->vlan(), "20");
    EXPECT_EQ(vendo->vendoKey(), "AB12C");
    // The drawn key is reserved in the shared key index, which is how other operators' draws see
    // it as taken.
    EXPECT_TRUE(run(embedded->get("vendo_key_index/AB12C")).exists);
    // The reload's notification only; the list is the new one when the call returns.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(vendoNames(), QStringList{"Shop 1"});
    waitForUsage(1);
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "app_create");
    // The usage metadata carries the trimmed label and the new vendo's id, and nothing else.
    const ValueMap expected{{"feature", QStringLiteral("vendo")},
                            {"action", QStringLiteral("create")},
                            {"vendoId", vendo->vendoId()},
                            {"vlan", QStringLiteral("20")}};
    EXPECT_EQ(functions.usageCalls[0].metadata, expected);
    EXPECT_FALSE(provider->errorMessage());
}

TEST_F(BusinessTest, UpdatingAVendoKeepingItsNameAndLabelNeitherClashesNorRechecksItsKey) {
    const auto vendo = seedVendo("Shop 1", "AAAAA", "10");
    signIn();
    // Any direct availability read would fail.
    store->failWhen = [](const QString& path, bool) { return path.startsWith("vendo_key_index/"); };
    // The new name differs from the stored one only in case and blanks, and the label is the same,
    // so the vendo must not clash with itself. The key is unchanged, so no index read happens, and
    // the hook above would fail one if it did.
    EXPECT_TRUE(run(provider->updateVendo(" shop 1 ", provider->vendos().at(0), "10")));
    EXPECT_EQ(vendoNames(), QStringList{"shop 1"});
    EXPECT_EQ(notifications, 1);
    waitForUsage(1);
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "app_update");
    EXPECT_EQ(functions.usageCalls[0].metadata.value("action"), Value(QStringLiteral("update")));
    EXPECT_EQ(functions.usageCalls[0].metadata.value("vendoId"), Value(vendo.vendoId()));
}

TEST_F(BusinessTest, UpdateVendoChecksAChangedKey) {
    seedVendo("Shop 1", "AAAAA", "10");
    seedVendo("Shop 2", "BBBBB", "20");
    // "TAKEN" belongs to another user, while "BBBBB" belongs to this operator's second vendo, and
    // both must be refused.
    takeKey("TAKEN");
    signIn();
    const VendoModel shop1 = provider->vendos().at(0);

    struct Case {
        const char* name;
        const char* vlan;
        std::optional<QString> key;
        const char* error;
    };
    // Keys are compared after trimming and upper-casing, so " taken " becomes "TAKEN" and "bbbbb"
    // becomes "BBBBB", and both are found reserved.
    const Case refused[] = {
        {"Shop 2", "10", std::nullopt, "Vendo name already exists."},
        {"Shop 1", "20", std::nullopt, "VLAN # already exists."},
        {"", "10", std::nullopt, "Vendo name is required."},
        {"Shop 1", "10", QStringLiteral(" taken "), "Vendo key already exists. Try another key."},
        // The other vendo's key is taken too, by this operator.
        {"Shop 1", "10", QStringLiteral("bbbbb"), "Vendo key already exists. Try another key."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        notifications = 0;
        EXPECT_FALSE(run(provider->updateVendo(c.name, shop1, c.vlan, c.key)));
        EXPECT_EQ(provider->errorMessage(), QString::fromUtf8(c.error));
        EXPECT_EQ(notifications, 1);
    }
    // None of the refused updates reached the store: the stored first vendo still equals the copy
    // taken before them.
    EXPECT_EQ(run(records->getVendos(kUid, true)).at(0), shop1);

    // A free key in lower case with blanks: stored upper-cased, reservation moved.
    EXPECT_TRUE(run(provider->updateVendo("Shop 1", shop1, "10", QStringLiteral(" xy12z "))));
    EXPECT_EQ(provider->vendos().at(0).vendoKey(), "XY12Z");
    EXPECT_TRUE(run(embedded->get("vendo_key_index/XY12Z")).exists);
    EXPECT_FALSE(run(embedded->get("vendo_key_index/AAAAA")).exists);
    waitForUsage(1);
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    // A key change is reported with its own action rather than the plain update.
    EXPECT_EQ(functions.usageCalls[0].metadata.value("action"), Value(QStringLiteral("update_with_key_change")));
}

TEST_F(BusinessTest, RegenerateVendoKeyGivesTheNewKeyOrNone) {
    seedVendo("Shop 1", "AAAAA", "10");
    seedVendo("Shop 2", "BBBBB", "20");
    signIn();
    const VendoModel shop1 = provider->vendos().at(0);

    keysInOrder({"NEWK1"});
    // The returned key is the one drawn, and the reload after it notifies once.
    EXPECT_EQ(run(provider->regenerateVendoKey(shop1)), std::optional<QString>("NEWK1"));
    EXPECT_EQ(provider->vendos().at(0).vendoKey(), "NEWK1");
    EXPECT_EQ(notifications, 1);

    // A stale record whose name now clashes: the update's own text.
    const VendoModel stale = shop1.copyWith("Shop 2", shop1.updatedAt(), "NEWK1", "10");
    keysInOrder({"NEWK2"});
    notifications = 0;
    EXPECT_EQ(run(provider->regenerateVendoKey(stale)), std::nullopt);
    EXPECT_EQ(provider->errorMessage(), "Vendo name already exists.");
    EXPECT_EQ(notifications, 1);

    // No free key at all.
    QStringList taken;
    // Sixty draws of a key reserved by another user use up every attempt. Only then does the
    // regenerate fail with its own prefix and the exhaustion text.
    for (int i = 0; i < 60; ++i) taken << "TAKEN";
    takeKey("TAKEN");
    keysInOrder(taken);
    notifications = 0;
    EXPECT_EQ(run(provider->regenerateVendoKey(provider->vendos().at(0))), std::nullopt);
    EXPECT_EQ(provider->errorMessage(),
              "Failed to regenerate key: Exception: Unable to generate a unique vendo key. Please try again.");
    EXPECT_EQ(notifications, 1);
}

TEST_F(BusinessTest, DeleteVendoRemovesItsSalesAndKeyAndReports) {
    // A sale is seeded for this vendo, so the delete must also remove the operator's sales under
    // that vendo.
    const auto vendo = seedVendo("Shop 1", "AAAAA", "10");
    seedSale(vendo.vendoId(), 5, local(2025, 3, 5, 9));
    signIn();
    EXPECT_TRUE(run(provider->deleteVendo(vendo)));
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(run(embedded->get("vendo_key_index/AAAAA")).exists);
    // The transactions collection is empty afterwards: the vendo's sales are gone along with its
    // key reservation.
    EXPECT_TRUE(run(embedded->query(Query("users/" + kUid + "/vendo_transactions"))).isEmpty());
    waitForUsage(1);
    ASSERT_EQ(functions.usageCalls.size(), 1u);
    EXPECT_EQ(functions.usageCalls[0].eventType, "app_delete");
    const ValueMap expected{{"feature", QStringLiteral("vendo")},
                            {"action", QStringLiteral("delete")},
                            {"vendoId", vendo.vendoId()},
                            {"vlan", QStringLiteral("10")}};
    EXPECT_EQ(functions.usageCalls[0].metadata, expected);
}

// Every write that catches its failure: its text, one notification, no usage event.
TEST_F(BusinessTest, FailedWritesSetTheirTextAndNotifyOnce) {
    const auto vendo = seedVendo("Shop 1", "AAAAA", "10");
    signIn();
    // Gives enough keys for the create case and the regenerate case; a third draw would fail the
    // test.
    keysInOrder({"KEY01", "KEY02"});
    struct Case {
        const char* prefix;
        std::function<bool()> call;  // true when it reported success
    };
    // The two update cases differ in one thing: the second passes a new key, which takes the path
    // that checks and moves the reservation. Both must report the same prefix.
    const std::vector<Case> cases = {
        {"Failed to create vendo: ", [&] { return run(provider->createVendo("Shop 2", "")).has_value(); }},
        {"Failed to update vendo: ", [&] { return run(provider->updateVendo("Shop 9", vendo, "10")); }},
        {"Failed to update vendo: ", [&] { return run(provider->updateVendo("Shop 1", vendo, "10", "NEW99")); }},
        {"Failed to delete vendo: ", [&] { return run(provider->deleteVendo(vendo)); }},
        {"Failed to regenerate key: ", [&] { return run(provider->regenerateVendoKey(vendo)).has_value(); }},
        {"Failed to reset sales: ", [&] { return run(provider->resetVendoSales(vendo)).has_value(); }},
        {"Failed to record coins out: ", [&] { return run(provider->executeVendoCoinsOut(vendo)).has_value(); }},
        {"Failed to save voucher type: ",
         [&] { return run(provider->createVoucherTypeScript("script", "1h", vendo, 20)).has_value(); }},
        {"Failed to delete voucher type: ", [&] { return run(provider->deleteVoucherTypeScript("script-1")); }},
        {"Failed to load coins out records: ",
         [&] { return !run(provider->getVendoCoinsOutRecords(std::nullopt, vendo.vendoId())).isEmpty(); }},
    };
    failEverything();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        notifications = 0;
        // Each call returns its empty or false result instead of throwing; the coins-out records
        // read also catches and returns an empty list.
        EXPECT_FALSE(c.call());
        ASSERT_TRUE(provider->errorMessage());
        EXPECT_TRUE(provider->errorMessage()->startsWith(QString::fromLatin1(c.prefix)))
            << provider->errorMessage()->toStdString();
        EXPECT_TRUE(provider->errorMessage()->endsWith("The store is unavailable."))
            << provider->errorMessage()->toStdString();
        EXPECT_EQ(notifications, 1);
    }
    testing_support::spin(300);
    EXPECT_TRUE(functions.usageCalls.empty());
}

TEST_F(BusinessTest, ASignedOutStateObjectReadsAndWritesNothing) {
    const auto vendo = seedVendo("Shop 1", "AAAAA", "10");
    // The state object is made but never signed in, and the seeding happened before the counting
    // hook was installed.
    make();
    int storeCalls = 0;
    // The hook counts every gated store access without failing any, so a count of zero means that
    // no read or write reached the store.
    store->failWhen = [&](const QString&, bool) {
        ++storeCalls;
        return false;
    };
    const QDateTime end = local(2025, 3, 6, 23, 59, 59, 999);
    const QDateTime start = local(2025, 3, 1);
    // Reads give their empty results: a zero aggregate, empty lists, an empty page and a default
    // summary, with no error set.
    EXPECT_EQ(run(provider->getVendoSalesAggregate(end, true, start)), SalesAggregateModel(0.0, 0));
    EXPECT_TRUE(run(provider->getVendoDailySalesAggregate(end, true, start)).isEmpty());
    EXPECT_EQ(run(provider->getVendoTransactionsPage(std::nullopt, true, end, "", start, vendo.vendoId())),
              DataPage<VendoTransactionModel>::empty());
    EXPECT_TRUE(run(provider->getAllVendoTransactions(end, start)).isEmpty());
    EXPECT_TRUE(run(provider->getVendoSalesBreakdown(end, start)).isEmpty());
    EXPECT_EQ(run(provider->getDashboardSalesSummary({start, end}, start, start)), DashboardSalesSummaryModel());
    EXPECT_TRUE(run(provider->getVendoCoinsOutRecords(std::nullopt, vendo.vendoId())).isEmpty());
    EXPECT_FALSE(run(provider->createVendo("Shop 2", "")));
    EXPECT_FALSE(run(provider->updateVendo("Shop 2", vendo, "")));
    EXPECT_FALSE(run(provider->deleteVendo(vendo)));
    EXPECT_FALSE(run(provider->regenerateVendoKey(vendo)));
    EXPECT_FALSE(run(provider->resetVendoSales(vendo)));
    EXPECT_FALSE(run(provider->executeVendoCoinsOut(vendo)));
    EXPECT_FALSE(run(provider->createVoucherTypeScript("s", "1h", vendo, 5)));
    EXPECT_FALSE(run(provider->deleteVoucherTypeScript("x")));
    run(provider->refreshVendos(true));
    run(provider->refreshVoucherTypeScripts());
    EXPECT_EQ(storeCalls, 0);
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(provider->errorMessage());
}

// A vendo read that fails (the store busy, the cloud offline) is never "no vendos": the state
// object keeps the list it read last, the caller gets the failure, and the next read, forced or
// not, asks the store again.
TEST_F(BusinessTest, AFailedVendoReadKeepsTheLastListAndIsTriedAgain) {
    seedVendo("Shop 1", "AAAAA");
    seedVendo("Shop 2", "BBBBB");
    signIn();
    ASSERT_EQ(vendoNames(), (QStringList{"Shop 1", "Shop 2"}));
    store->failWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    // A forced refresh throws the store failure to its caller instead of clearing the list.
    EXPECT_THROW(run(provider->refreshVendos(true)), std::exception);
    EXPECT_EQ(vendoNames(), (QStringList{"Shop 1", "Shop 2"}));
    // Without the advance, the unforced refresh could be answered from the sign-in's read and
    // never reach the failing path.
    clock.advance(121'000);  // past the cached read of the sign-in
    EXPECT_THROW(run(provider->refreshVendos()), std::exception);
    EXPECT_EQ(vendoNames(), (QStringList{"Shop 1", "Shop 2"}));

    store->failWhen = nullptr;
    seedVendo("Shop 3", "CCCCC");
    // The clock has not moved since the failures, so Shop 3 can appear only because the failed
    // reads did not count as a fresh read.
    run(provider->refreshVendos());
    EXPECT_EQ(vendoNames(), (QStringList{"Shop 1", "Shop 2", "Shop 3"}));
}

// The sign-in load goes on past a failed vendo read; the pages read the list again when shown.
TEST_F(BusinessTest, ASignInWhoseVendoReadFailsLoadsTheRest) {
    seedVendo("Shop 1", "AAAAA");
    make();
    store->failWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    // The sign-in still succeeds. It sets no error, starts both subscriptions and leaves the vendo
    // list empty until a read works.
    ASSERT_TRUE(run(provider->signInWithGoogle()));
    settle();
    EXPECT_TRUE(provider->vendos().isEmpty());
    EXPECT_FALSE(provider->errorMessage());
    EXPECT_TRUE(provider->hasWalletSubscription());
    EXPECT_TRUE(provider->hasUsageSubscription());
    store->failWhen = nullptr;
    run(provider->refreshVendos());
    EXPECT_EQ(vendoNames(), (QStringList{"Shop 1"}));
}

// A write that succeeded is reported as done even when the list read after it fails; the list
// stays as it was until a read works.
TEST_F(BusinessTest, AVendoWriteWhoseListReloadFailsStillSucceeds) {
    const auto shop = seedVendo("Shop 1", "AAAAA");
    signIn();
    store->failWhen = [](const QString& path, bool) { return path.endsWith("/vendos"); };
    // The creation and the update both reach the store; only the list reload after each of them
    // fails.
    const auto created = run(provider->createVendo("Shop 2", ""));
    ASSERT_TRUE(created);
    EXPECT_TRUE(run(provider->updateVendo("Shop One", shop, "")));
    EXPECT_FALSE(provider->errorMessage());
    // The list still shows the old name, because neither reload replaced it.
    EXPECT_EQ(vendoNames(), (QStringList{"Shop 1"}));
    store->failWhen = nullptr;
    run(provider->refreshVendos());
    // Both writes are visible once a read succeeds: the new vendo and the renamed one.
    EXPECT_EQ(vendoNames(), (QStringList{"Shop 2", "Shop One"}));
}

// --- Sales ---

TEST_F(BusinessTest, TheDashboardSummaryOverARangeThatCrossesMonths) {
    const auto a = seedVendo("Alpha", "AAAAA");
    const auto b = seedVendo("Beta", "BBBBB");
    seedVendo("Idle", "CCCCC");
    // Alpha and Beta have sales and Idle has none, so Idle shows up in no total and in no top
    // list.
    seedSale(a.vendoId(), 100, local(2025, 1, 31, 23, 59, 59, 999));  // before the range and the month
    seedSale(a.vendoId(), 10, local(2025, 2, 1));                      // first instant of February
    seedSale(a.vendoId(), 20, local(2025, 2, 27, 8));                   // range, February
    seedSale(b.vendoId(), 30, local(2025, 2, 28, 23, 59, 59, 999));    // range, last instant of February
    seedSale(b.vendoId(), 40, local(2025, 3, 1));                      // range, the chosen day
    seedSale(b.vendoId(), 5, local(2025, 3, 1, 23, 59, 59, 999));
    seedSale(a.vendoId(), 7, local(2025, 3, 2, 12));                   // range, after the chosen day
    seedSale(a.vendoId(), 1000, local(2025, 3, 3, 0, 0, 0, 1));        // just after the range
    seedSale(b.vendoId(), 3, local(2025, 3, 6, 11));                   // today
    signIn();

    // The range runs from midnight on 26 February to the instant of midnight on 3 March. The
    // chosen day is 1 March and the chosen month is February, and any time within them names them.
    const AppProvider::SalesRange range{local(2025, 2, 26), local(2025, 3, 3)};
    const auto summary = run(provider->getDashboardSalesSummary(range, local(2025, 3, 1, 15), local(2025, 2, 14)));
    // The range holds 20 + 30 + 40 + 5 + 7 = 102 from five sales. The sale at 3 March 00:00:00.001
    // is one millisecond past the end.
    EXPECT_EQ(summary.rangeAggregate(), SalesAggregateModel(20 + 30 + 40 + 5 + 7, 5));
    // The whole of 1 March counts, from its first instant to its last: 40 + 5.
    EXPECT_EQ(summary.dayAggregate(), SalesAggregateModel(45, 2));
    // February from its first instant to its last: the sale of 31 January is out, and those of 1,
    // 27 and 28 February are in.
    EXPECT_EQ(summary.monthAggregate(), SalesAggregateModel(10 + 20 + 30, 3));
    // The seven days up to today, 28 February to 6 March.
    const QMap<QDate, double> week{{QDate(2025, 2, 28), 30}, {QDate(2025, 3, 1), 45}, {QDate(2025, 3, 2), 7},
                                   {QDate(2025, 3, 3), 1000}, {QDate(2025, 3, 4), 0},   {QDate(2025, 3, 5), 0},
                                   {QDate(2025, 3, 6), 3}};
    // The week follows today, not the range: it includes the 1000 of 3 March and days with nothing
    // as zero.
    EXPECT_EQ(summary.dailyTotals(), week);
    const QList<VendoSalesBreakdownModel> top{{"Beta", 75}, {"Alpha", 27}};
    // Per vendo within the range, highest first: Beta 30 + 40 + 5 = 75 and Alpha 20 + 7 = 27.
    EXPECT_EQ(summary.topVendos(), top);
    // Reads never notify.
    EXPECT_EQ(notifications, 0);
}

// New York moved its clocks on Sunday 8 March 2026, so the seven days up to Tuesday 10 March are
// 6 × 24 - 1 hours: the week starts at midnight of 4 March, not at 23:00 on 3 March.
TEST_F(BusinessTest, TheSummaryWeekIsSevenCalendarDaysAcrossADaylightSavingChange) {
    TimeZoneScope newYork{"America/New_York"};
    // Today is set to noon on 10 March in New York, so the week covers 4 to 10 March.
    clock.setNowMs(local(2026, 3, 10, 12).toMSecsSinceEpoch());
    const auto a = seedVendo("Alpha", "AAAAA");
    // Half an hour before the week and the range begin, so it appears in neither.
    seedSale(a.vendoId(), 100, local(2026, 3, 3, 23, 30));
    seedSale(a.vendoId(), 7, local(2026, 3, 4, 0, 30));
    seedSale(a.vendoId(), 3, local(2026, 3, 8, 3));  // the first hour of summer time
    signIn();
    const AppProvider::SalesRange range{local(2026, 3, 4), local(2026, 3, 10, 23, 59, 59, 999)};
    const auto summary = run(provider->getDashboardSalesSummary(range, local(2026, 3, 10), local(2026, 3, 1)));
    const QMap<QDate, double> week{{QDate(2026, 3, 4), 7}, {QDate(2026, 3, 5), 0}, {QDate(2026, 3, 6), 0},
                                   {QDate(2026, 3, 7), 0}, {QDate(2026, 3, 8), 3},  {QDate(2026, 3, 9), 0},
                                   {QDate(2026, 3, 10), 0}};
    EXPECT_EQ(summary.dailyTotals(), week);
    // Only the sales of 4 and 8 March fall in the range: 7 + 3 over two sales.
    EXPECT_EQ(summary.rangeAggregate(), SalesAggregateModel(10, 2));
}

TEST_F(BusinessTest, TheMonthFigureCoversTheWholeCalendarMonth) {
    const auto a = seedVendo("Alpha", "AAAAA");
    seedSale(a.vendoId(), 1, local(2024, 11, 30, 23, 59, 59, 999));
    seedSale(a.vendoId(), 2, local(2024, 12, 1));
    seedSale(a.vendoId(), 4, local(2024, 12, 31, 23, 59, 59, 999));
    seedSale(a.vendoId(), 8, local(2025, 1, 1));
    seedSale(a.vendoId(), 16, local(2024, 2, 29, 12));
    signIn();
    struct Case {
        QDateTime month;
        SalesAggregateModel expected;
    };
    // Each case passes the same instant as the day and as the month. December 2024 holds 2 + 4,
    // and its neighbours' sales one millisecond either side are excluded. January 2025 holds the
    // 8, and February 2024 holds the sale of the 29th.
    const Case cases[] = {
        {local(2024, 12, 1), {6, 2}},
        {local(2024, 12, 17, 18), {6, 2}},  // any day of the month names it
        {local(2025, 1, 1), {8, 1}},
        {local(2024, 2, 1), {16, 1}},  // a leap February
    };
    // A fixed range on 1 March 2025 holds no sales; only the month figure is checked here.
    const AppProvider::SalesRange range{local(2025, 3, 1), local(2025, 3, 1, 23, 59, 59, 999)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(run(provider->getDashboardSalesSummary(range, c.month, c.month)).monthAggregate(), c.expected);
    }
}

TEST_F(BusinessTest, TopVendosAreTheTenHighest) {
    for (int i = 1; i <= 15; ++i) {
        // Names are zero-padded, "Vendo 06", and keys run "V1" to "V15", so each vendo is
        // distinct.
        const auto v = seedVendo(QStringLiteral("Vendo %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("V%1").arg(i));
        seedSale(v.vendoId(), i * 10, local(2025, 3, 5, 10));
    }
    signIn();
    const AppProvider::SalesRange range{local(2025, 3, 5), local(2025, 3, 5, 23, 59, 59, 999)};
    const auto summary = run(provider->getDashboardSalesSummary(range, local(2025, 3, 5), local(2025, 3, 1)));
    // Fifteen vendos sold 10 to 150. Only the ten highest, 150 down to 60, are kept, in descending
    // order.
    ASSERT_EQ(summary.topVendos().size(), 10);
    EXPECT_EQ(summary.topVendos().front(), VendoSalesBreakdownModel("Vendo 15", 150));
    EXPECT_EQ(summary.topVendos().back(), VendoSalesBreakdownModel("Vendo 06", 60));
    // The range figure is not limited to the top ten: 10 × (1 + … + 15) = 1200 over all fifteen
    // sales.
    EXPECT_EQ(summary.rangeAggregate(), SalesAggregateModel(1200, 15));
}

TEST_F(BusinessTest, TheBreakdownReadsTwelveVendosAtATime) {
    for (int i = 1; i <= 30; ++i) {
        const auto v = seedVendo(QStringLiteral("Vendo %1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("V%1").arg(i));
        // Every third vendo has no sale; one has a sale of nothing, which still counts.
        if (i % 3 != 0) seedSale(v.vendoId(), i == 1 ? 0 : i, local(2025, 3, 5, 10));
    }
    signIn();
    int passed = 0;
    // Every twelfth access closes the gate again. Each opening then lets one batch through and
    // holds the next, so the loop can count how many reads wait at each step.
    store->failWhen = [&](const QString&, bool) {
        if (++passed % 12 == 0) store->gate.close();
        return false;
    };
    store->gate.close();
    std::optional<QList<VendoSalesBreakdownModel>> result;
    // The breakdown runs detached, so the test can step the gate while the reads are suspended.
    // The result is written to the local optional when the task ends.
    runDetached([](AppProvider* p, std::optional<QList<VendoSalesBreakdownModel>>* out) -> QCoro::Task<void> {
        *out = co_await p->getVendoSalesBreakdown(local(2025, 3, 5, 23, 59, 59, 999), local(2025, 3, 5));
    }(provider, &result), "breakdown");
    settle();
    std::vector<int> batches;
    // The loop stops once the result arrives, or once nothing is waiting, so a breakdown that
    // stalls ends the loop instead of hanging.
    while (!result && store->gate.waiting() > 0) {
        batches.push_back(store->gate.waiting());
        store->gate.open();
        settle();
    }
    // One read per vendo, whether it sold or not: 30 reads go out as 12, 12 and 6.
    EXPECT_EQ(batches, (std::vector<int>{12, 12, 6}));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 20);
    // Vendo 29 is the highest that sold, since vendo 30 is a multiple of three. Vendo 1's zero
    // sale is kept and comes last.
    EXPECT_EQ(result->front(), VendoSalesBreakdownModel("Vendo 29", 29));
    EXPECT_EQ(result->back(), VendoSalesBreakdownModel("Vendo 01", 0));
    for (qsizetype i = 1; i < result->size(); ++i) EXPECT_GE(result->at(i - 1).total(), result->at(i).total());
}

TEST_F(BusinessTest, SalesReadsLetFailuresReachTheCaller) {
    seedVendo("Alpha", "AAAAA");
    signIn();
    // With every access failing, the sales reads below show which of them throw and which swallow
    // the failure.
    failEverything();
    const QDateTime end = local(2025, 3, 6, 23, 59, 59, 999);
    const QDateTime start = local(2025, 3, 1);
    EXPECT_THROW(run(provider->getVendoSalesAggregate(end, true, start)), StoreError);
    EXPECT_THROW(run(provider->getVendoDailySalesAggregate(end, true, start)), StoreError);
    EXPECT_THROW(run(provider->getVendoSalesBreakdown(end, start)), StoreError);
    EXPECT_THROW(run(provider->getDashboardSalesSummary({start, end}, start, start)), StoreError);
    // This one gets an empty list from the failed read.
    EXPECT_TRUE(run(provider->getAllVendoTransactions(end, start)).isEmpty());
    // Reads set no error and notify nothing, even when they fail.
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(provider->errorMessage());
}

TEST_F(BusinessTest, AllTransactionsComeOldestFirst) {
    const auto a = seedVendo("Alpha", "AAAAA");
    const auto b = seedVendo("Beta", "BBBBB");
    seedSale(a.vendoId(), 1, local(2025, 3, 5, 12), "C1");
    seedSale(b.vendoId(), 2, local(2025, 3, 2, 12), "C2");
    seedSale(a.vendoId(), 3, local(2025, 3, 4, 12), "C3");
    signIn();
    // The sales are seeded in the order 5, 2 and 4 March across two vendos, and they come back
    // ordered by time only.
    const auto sales = run(provider->getAllVendoTransactions(local(2025, 3, 6), local(2025, 3, 1)));
    QStringList codes;
    for (const auto& s : sales) codes << s.voucherCode();
    EXPECT_EQ(codes, (QStringList{"C2", "C3", "C1"}));
}

// --- Coin-outs ---

TEST_F(BusinessTest, ACoinOutAfterAResetCountsOnlyTheSalesSinceThePreviousCoinOut) {
    const auto a = seedVendo("Alpha", "AAAAA");
    const auto other = seedVendo("Beta", "BBBBB");
    // The manual clock's current instant, from which the sales are placed an hour and a minute
    // back.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    seedSale(a.vendoId(), 10, t0.addSecs(-3600));
    seedSale(a.vendoId(), 15, t0.addSecs(-60));
    // Beta's sale falls in the same minute but belongs to another vendo, so no coin-out of Alpha
    // counts it.
    seedSale(other.vendoId(), 99, t0.addSecs(-60));
    signIn();

    const auto first = run(provider->executeVendoCoinsOut(a));
    ASSERT_TRUE(first);
    // Both of Alpha's sales, 10 + 15, and there is no start instant because no earlier coin-out
    // exists.
    EXPECT_EQ(first->amount(), 25);
    EXPECT_EQ(first->transactionCount(), 2);
    EXPECT_FALSE(first->fromAt());

    clock.advance(60'000);
    // The coin-out left the sales in place: the reset deletes both of them and returns the count
    // 2.
    EXPECT_EQ(run(provider->resetVendoSales(a)), std::optional<qint64>(2));

    clock.advance(60'000);
    // Each advance of 60 seconds keeps the reset, the new sale and the second coin-out at distinct
    // instants after the first coin-out.
    seedSale(a.vendoId(), 5, QDateTime::fromMSecsSinceEpoch(clock.nowMs()));
    clock.advance(60'000);
    const auto second = run(provider->executeVendoCoinsOut(a));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->amount(), 5);
    EXPECT_EQ(second->transactionCount(), 1);
    // The second coin-out starts at the first one's creation instant and counts only the sale of 5
    // made after it.
    EXPECT_EQ(second->fromAt(), std::optional<QDateTime>(first->createdAt()));

    // Neither coin-outs nor the reset notify on success.
    EXPECT_EQ(notifications, 0);
    const auto page = run(provider->getVendoCoinsOutRecords(std::nullopt, a.vendoId()));
    ASSERT_EQ(page.size(), 2);
    // The records come newest first: the second coin-out is at the front.
    EXPECT_EQ(page.at(0), *second);

    waitForUsage(3);
    ASSERT_EQ(functions.usageCalls.size(), 3u);
    const ValueMap coinsOut{{"feature", QStringLiteral("vendo_coins_out")},
                            {"action", QStringLiteral("create")},
                            {"vendoId", a.vendoId()},
                            {"amount", 25.0},
                            {"transactionCount", qint64(2)}};
    // The first coin-out's event; the second one reports 5.0 and 1.
    const auto firstCoinsOut = std::find_if(functions.usageCalls.begin(), functions.usageCalls.end(),
                                            [&](const auto& c) { return c.metadata == coinsOut; });
    ASSERT_NE(firstCoinsOut, functions.usageCalls.end());
    EXPECT_EQ(firstCoinsOut->eventType, "app_create");
    const ValueMap reset{{"feature", QStringLiteral("vendo_sales")},
                         {"action", QStringLiteral("reset")},
                         {"vendoId", a.vendoId()},
                         {"deletedCount", qint64(2)}};
    const auto* resetCall = findUsage("vendo_sales", "reset");
    ASSERT_TRUE(resetCall);
    EXPECT_EQ(resetCall->eventType, "app_delete");
    EXPECT_EQ(resetCall->metadata, reset);
}

// --- Voucher-type scripts ---

TEST_F(BusinessTest, VoucherTypeScriptsAreStoredReloadedAndReported) {
    const auto a = seedVendo("Alpha", "AAAAA");
    signIn();
    // The script takes its key from the vendo passed in; the list is reloaded and notifies once.
    const auto script = run(provider->createVoucherTypeScript("line1\r\nline2", "1h", a, 20));
    ASSERT_TRUE(script);
    EXPECT_EQ(script->vendoKey(), "AAAAA");
    ASSERT_EQ(provider->voucherTypeScripts().size(), 1);
    EXPECT_EQ(provider->voucherTypeScripts().at(0).scriptId(), script->scriptId());
    EXPECT_EQ(notifications, 1);

    notifications = 0;
    // The delete also reloads the list and notifies once.
    EXPECT_TRUE(run(provider->deleteVoucherTypeScript(script->scriptId())));
    EXPECT_TRUE(provider->voucherTypeScripts().isEmpty());
    EXPECT_EQ(notifications, 1);

    waitForUsage(2);
    ASSERT_EQ(functions.usageCalls.size(), 2u);
    const ValueMap created{{"feature", QStringLiteral("voucher_type_script")},
                           {"action", QStringLiteral("create")},
                           {"scriptId", script->scriptId()},
                           {"vendoId", a.vendoId()},
                           {"amount", 20.0},
                           {"validity", QStringLiteral("1h")}};
    const auto* createCall = findUsage("voucher_type_script", "create");
    ASSERT_TRUE(createCall);
    EXPECT_EQ(createCall->eventType, "app_create");
    EXPECT_EQ(createCall->metadata, created);
    const auto* deleteCall = findUsage("voucher_type_script", "delete");
    ASSERT_TRUE(deleteCall);
    EXPECT_EQ(deleteCall->eventType, "app_delete");
}

TEST_F(BusinessTest, AScriptIdThatIsNotOneSegmentDeletesNothing) {
    const auto a = seedVendo("Alpha", "AAAAA");
    signIn();
    // The id here holds slashes, so it is refused with the delete prefix.
    EXPECT_FALSE(run(provider->deleteVoucherTypeScript("../vendos/" + a.vendoId())));
    ASSERT_TRUE(provider->errorMessage());
    EXPECT_TRUE(provider->errorMessage()->startsWith("Failed to delete voucher type: "));
    // The vendo the relative path points at is still stored.
    EXPECT_EQ(run(records->getVendos(kUid, true)).size(), 1);
}

}  // namespace
