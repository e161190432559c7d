// The billing members of DatabaseService: the usage, wallet and top-up documents as streams and
// single reads on the embedded store, the backend functions through the service, and a cash-in
// carried to paid end to end on the embedded sign-in and the local backend stand-in.
#include "services/database_service.h"

#include "billing_fakes.h"
#include "database/database_test_support.h"
#include "platform/embedded_auth_client.h"
#include "platform/local_backend.h"
#include "support/test_support.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pennawick;
using namespace billing_testing;
using database_testing::CountingStore;
using testing_support::run;
using testing_support::waitUntil;

namespace {

// 6 March 2025, 23:59:59 UTC: already 7 March at UTC+8.
constexpr qint64 kLateOnSixthMs = 1741305599000;

// Keeps every value a stream delivers, in order, and counts its errors, so a test can wait for a
// given number of values and then inspect them by index.
template<typename T>
struct Collector {
    std::vector<T> values;
    int errors = 0;
    // Only the most recent error's text is kept; earlier ones are overwritten, while errors still
    // counts them all.
    QString lastError;
    Subscription sub;
    // Both callbacks capture this, so the collector must stay at the address where it was built
    // for as long as the subscription in sub is held.
    explicit Collector(const Stream<T>& s)
        : sub(s.listen([this](const T& v) { values.push_back(v); },
                       [this](const std::exception_ptr& e) {
                           ++errors;
                           lastError = errorText(e);
                       })) {}
    // Succeeds once at least n values have arrived; the result is whatever waitUntil reports,
    // which the tests assert before reading values[n - 1].
    bool waitFor(std::size_t n) {
        return waitUntil([&] { return values.size() >= n; });
    }
};

// Each test gets a fresh store file in a temporary directory, a clock fixed at kLateOnSixthMs, the
// fake signed-in user and a loopback functions server wired into one DatabaseService.
class Billing : public ::testing::Test {
protected:
    // Members are built in declaration order, not in this list's order: m_dir before the store
    // file inside it, and store, clock, auth and server before the service that takes their
    // addresses.
    Billing()
        : m_embedded(m_dir.filePath(QStringLiteral("store.sqlite"))), store(&m_embedded), clock(kLateOnSixthMs),
          service(&store, &auth, &clock) {
        // Done after construction because server is only a member; pointing the service at it
        // keeps function calls on loopback.
        service.setFunctionsBaseUrl(server.baseUrl());
    }
    // Writes go straight to the embedded store, past the counting wrapper, so the counts the
    // service causes stay separate from test setup.
    void put(const QString& path, const ValueMap& data) { run(m_embedded.set(path, data)); }

    // Matches the uid of FakeAuthClient's default user, and walletPath below spells out the same
    // uid.
    const QString uid = QStringLiteral("user-1");
    QString walletPath() const { return QStringLiteral("users/user-1/billing/wallet"); }
    QString topupPath(const QString& id) const { return walletPath() + QStringLiteral("/topups/") + id; }

    QTemporaryDir m_dir;
    EmbeddedDocumentStore m_embedded;
    CountingStore store;
    ManualClock clock;
    FakeAuthClient auth;
    FakeFunctionsServer server;
    DatabaseService service;
};

// Status defaults to pending, the state a freshly created top-up is expected to show.
ValueMap topupDoc(double amount, qint64 createdAtMs, const QString& status = QStringLiteral("pending")) {
    return ValueMap{{QStringLiteral("amount"), amount},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("createdAtMs"), createdAtMs}};
}

}  // namespace

// The service clock reads 23:59:59 UTC on 6 March, which is 07:59:59 on 7 March in UTC+8.
TEST_F(Billing, BillingDayMembersUseUtcPlusEight) {
    EXPECT_EQ(DatabaseService::currentBillingDateKey(clock), "2025-03-07");
    // Subtracting 8 h 29 min 59 s gives 15:30:00 UTC on 6 March, which is 23:30 in UTC+8, so the
    // next UTC+8 midnight is 30 minutes away.
    EXPECT_EQ(DatabaseService::durationUntilNextBillingDay(ManualClock(kLateOnSixthMs - 8 * 3600 * 1000 - 29 * 60 * 1000 - 59 * 1000)),
              std::chrono::minutes(30));
}

// Without a document for the day, the usage read gives the empty summary with its free allowances
// of 50 reads, 50 writes and 10 deletes.
TEST_F(Billing, CurrentUsageReadsTheDayOfTheServiceClockAndTheStoreEachTime) {
    UsageSummaryModel u = run(service.getCurrentUsage(uid));
    EXPECT_EQ(u, UsageSummaryModel::empty(QStringLiteral("2025-03-07")));
    EXPECT_EQ(u.freeReadUnits(), 50);
    EXPECT_EQ(u.freeWriteUnits(), 50);
    EXPECT_EQ(u.freeDeleteUnits(), 10);

    put(QStringLiteral("users/user-1/usage_daily/2025-03-07"), ValueMap{{QStringLiteral("writeUnits"), 7}});
    // The previous day's document holds a larger value, so reading 7 shows the key comes from the
    // clock, not from whichever document exists.
    put(QStringLiteral("users/user-1/usage_daily/2025-03-06"), ValueMap{{QStringLiteral("writeUnits"), 99}});
    store.resetCounts();
    u = run(service.getCurrentUsage(uid));
    EXPECT_EQ(u.dateKey(), "2025-03-07");
    EXPECT_EQ(u.writeUnits(), 7);
    run(service.getCurrentUsage(uid));
    // Two calls cost two reads: the service keeps no cached summary between calls.
    EXPECT_EQ(store.gets, 2) << "every call reads the store";
}

// The stream must emit the empty summary before any document exists, then follow changes to the
// day's document.
TEST_F(Billing, UsageStreamGivesTheEmptyDayUntilItsDocumentArrivesAndReportsBadDocuments) {
    Collector<UsageSummaryModel> c(service.getCurrentUsageStream(uid, QStringLiteral("2025-03-07")));
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.values[0], UsageSummaryModel::empty(QStringLiteral("2025-03-07")));
    put(QStringLiteral("users/user-1/usage_daily/2025-03-07"),
        ValueMap{{QStringLiteral("readUnits"), 12}, {QStringLiteral("billableReadUnits"), 0}});
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.values[1].readUnits(), 12);
    EXPECT_EQ(c.values[1].dateKey(), "2025-03-07");
    // estimatedCostUsd holds text where a number is expected, so the document cannot be read as a
    // usage summary.
    put(QStringLiteral("users/user-1/usage_daily/2025-03-07"), ValueMap{{QStringLiteral("estimatedCostUsd"), QStringLiteral("lots")}});
    ASSERT_TRUE(waitUntil([&] { return c.errors == 1; }));
    // The bad document becomes an error on the stream, not a third value.
    EXPECT_EQ(c.values.size(), 2u);
}

// An absent wallet reads as all zeros with no update time, both through the single read and as the
// stream's first value.
TEST_F(Billing, AMissingWalletReadsAsZeros) {
    const WalletModel w = run(service.getWallet(uid));
    EXPECT_EQ(w.balance(), 0.0);
    EXPECT_EQ(w.totalCashIn(), 0.0);
    EXPECT_EQ(w.totalSpent(), 0.0);
    EXPECT_FALSE(w.updatedAt().has_value());

    Collector<WalletModel> c(service.getWalletStream(uid));
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_EQ(c.values[0], WalletModel());
    // A negative balance is accepted as stored, and the integer 10 is read back as a double.
    put(walletPath(), ValueMap{{QStringLiteral("balance"), -2.5}, {QStringLiteral("totalCashIn"), 10},
                               {QStringLiteral("totalSpent"), 12.5}, {QStringLiteral("updatedAtMs"), kLateOnSixthMs}});
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.values[1].balance(), -2.5);
    EXPECT_EQ(run(service.getWallet(uid)).totalSpent(), 12.5);
}

// The first read finds no document; the second must see the new one, so a missing wallet is not
// remembered.
TEST_F(Billing, WalletIsReadFromTheStoreOnEveryCall) {
    run(service.getWallet(uid));
    put(walletPath(), ValueMap{{QStringLiteral("balance"), 5.0}});
    EXPECT_EQ(run(service.getWallet(uid)).balance(), 5.0);
}

// A topup that is absent, or whose document holds no fields, reads as none; once real data arrives
// the model takes its id from the path.
TEST_F(Billing, TopupStreamGivesNoneUntilTheDocumentExists) {
    Collector<std::optional<WalletTopupModel>> c(service.getWalletTopupStream(uid, QStringLiteral("t1")));
    ASSERT_TRUE(c.waitFor(1));
    EXPECT_FALSE(c.values[0].has_value());
    put(topupPath(QStringLiteral("t1")), ValueMap{});
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_FALSE(c.values[1].has_value()) << "a document without data is none too";
    put(topupPath(QStringLiteral("t1")), topupDoc(100.0, kLateOnSixthMs));
    ASSERT_TRUE(c.waitFor(3));
    ASSERT_TRUE(c.values[2].has_value());
    EXPECT_EQ(c.values[2]->topupId(), "t1");
    EXPECT_TRUE(c.values[2]->isPending());
    EXPECT_EQ(c.errors, 0);
}

// Ids containing slashes could reach other paths, so the stream rejects them with an error and
// never emits a value.
TEST_F(Billing, TopupIdThatIsNotOnePathSegmentIsAStreamError) {
    Collector<std::optional<WalletTopupModel>> c(service.getWalletTopupStream(uid, QStringLiteral("t1/../../x")));
    ASSERT_TRUE(waitUntil([&] { return c.errors == 1; }));
    EXPECT_TRUE(c.values.empty());
    EXPECT_EQ(c.lastError, "Bad state: Invalid top-up id: \"t1/../../x\".");
}

// With 30 top-ups, only the 25 with the newest createdAtMs are listed, t29 down to t5; text order
// of the ids would have put t9 first, so this order comes from createdAtMs.
TEST_F(Billing, TopupsStreamGivesTheLatest25NewestFirst) {
    WriteBatch batch;
    for (int i = 0; i < 30; ++i) batch.set(topupPath(QStringLiteral("t%1").arg(i)), topupDoc(50.0 + i, kLateOnSixthMs + i));
    run(m_embedded.commit(std::move(batch)));
    Collector<QList<WalletTopupModel>> c(service.getWalletTopupsStream(uid));
    ASSERT_TRUE(c.waitFor(1));
    ASSERT_EQ(c.values[0].size(), 25);
    EXPECT_EQ(c.values[0].first().topupId(), "t29");
    EXPECT_EQ(c.values[0].last().topupId(), "t5");
    // createdAtMs 100 ms later than any other, so t30 must lead the next list and evict the
    // oldest.
    put(topupPath(QStringLiteral("t30")), topupDoc(10.0, kLateOnSixthMs + 100, QStringLiteral("paid")));
    ASSERT_TRUE(c.waitFor(2));
    EXPECT_EQ(c.values[1].first().topupId(), "t30");
    EXPECT_TRUE(c.values[1].first().isPaid());
}

// The service's function calls go through the fake server as user-1; success bodies are parsed,
// and failures are reported in two different wordings.
TEST_F(Billing, FunctionsAreCalledForTheSignedInUser) {
    server.answer(200, R"({"usage":{"dateKey":"2025-03-07","readUnits":12}})");
    const auto usage = run(service.recordUsageEvent(QStringLiteral("voucher_generation"),
                                                    ValueMap{{QStringLiteral("connectionId"), QStringLiteral("c1")},
                                                             {QStringLiteral("testMode"), true}}));
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->readUnits(), 12);
    // The body keeps metadata keys in insertion order and writes booleans as JSON booleans.
    EXPECT_EQ(server.requests().last().body,
              R"({"eventType":"voucher_generation","metadata":{"connectionId":"c1","testMode":true}})");

    server.answer(200, R"({"topupId":"t9","paymentUrl":"https://pay.example/t9"})");
    EXPECT_EQ(run(service.createWalletCashIn(100)), CashInResult(QStringLiteral("t9"), QStringLiteral("https://pay.example/t9")));
    // An integer amount is sent with a fraction, as 100.0.
    EXPECT_EQ(server.requests().last().body, R"({"amount":100.0})");

    // A usage failure quotes the server's body; a cash-in failure with an empty body gets the
    // fixed message.
    server.answer(500, "boom");
    EXPECT_EQ(database_testing::thrownText([&] { run(service.recordUsageEvent(QStringLiteral("app_create"), {})); }),
              "Bad state: Usage tracking failed: boom");
    server.answer(502, "");
    EXPECT_EQ(database_testing::thrownText([&] { run(service.createWalletCashIn(100)); }),
              "Exception: Cash in failed. Please try again.");

    // With nobody signed in, the call fails with the signed-out message before anything is sent.
    auth.user.reset();
    EXPECT_EQ(database_testing::thrownText([&] { run(service.createWalletCashIn(100)); }),
              "Bad state: User must be signed in before cash in.");
}

TEST(BillingWithoutAuth, FunctionCallsFailAsSignedOut) {
    QTemporaryDir dir;
    EmbeddedDocumentStore store(dir.filePath(QStringLiteral("store.sqlite")));
    // No auth client at all is treated the same as a signed-out user.
    DatabaseService service(&store, nullptr);
    EXPECT_EQ(database_testing::thrownText([&] { run(service.recordUsageEvent(QStringLiteral("app_create"), {})); }),
              "Bad state: User must be signed in before usage can be recorded.");
}

// Uses the real embedded sign-in and the local backend instead of fakes, so the token, store
// writes and payment page all come from program code.
TEST(BillingEndToEnd, ACashInThroughTheStandInTurnsThePendingTopupToPaidAndCreditsTheWallet) {
    QTemporaryDir dir;
    EmbeddedDocumentStore store(dir.filePath(QStringLiteral("store.sqlite")));
    EmbeddedAuthClient auth(dir.filePath(QStringLiteral("account.json")));
    const QString uid = run(auth.signInWithGoogle({})).user->uid;
    // The backend is given the auth client's token signer so it can accept the tokens that client
    // issues.
    LocalBackend backend(&store, &auth, auth.tokenSigner());
    backend.start();
    DatabaseService service(&store, &auth);
    service.setFunctionsBaseUrl(backend.baseUrl());

    Collector<WalletModel> wallet(service.getWalletStream(uid));
    Collector<QList<WalletTopupModel>> history(service.getWalletTopupsStream(uid));
    ASSERT_TRUE(wallet.waitFor(1));
    EXPECT_EQ(wallet.values.back().balance(), 0.0);

    // The cash-in creates a pending top-up whose payment URL carries a token in its query.
    const CashInResult cashIn = run(service.createWalletCashIn(100.0));
    Collector<std::optional<WalletTopupModel>> topup(service.getWalletTopupStream(uid, cashIn.topupId()));
    // The top-up document may appear after the call returns, so the test waits for a pending value
    // instead of reading at once.
    ASSERT_TRUE(waitUntil([&] { return !topup.values.empty() && topup.values.back() && topup.values.back()->isPending(); }));
    EXPECT_EQ(topup.values.back()->paymentUrl(), cashIn.paymentUrl());
    ASSERT_TRUE(waitUntil([&] { return !history.values.empty() && history.values.back().size() == 1; }));

    // The operator presses Pay on the checkout page the browser opened.
    QUrl pay(cashIn.paymentUrl());
    // The checkout token is moved from the URL's query into a form body, and the form is posted to
    // the payment path with /pay appended and no query, as the checkout page would send it.
    const QByteArray form = "token=" + QUrlQuery(pay).queryItemValue(QStringLiteral("token")).toLatin1();
    pay.setPath(pay.path() + QStringLiteral("/pay"));
    pay.setQuery(QString());
    const HttpResult paid = httpRequest(
        "POST", pay, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", backend.baseUrl().toEncoded()}}, form);
    ASSERT_EQ(paid.status, 200);

    // Paying is seen only through the streams: the top-up turns paid, the balance and total
    // cash-in reach 100, and the history's single entry is paid.
    ASSERT_TRUE(waitUntil([&] { return topup.values.back() && topup.values.back()->isPaid(); }));
    ASSERT_TRUE(waitUntil([&] { return wallet.values.back().balance() == 100.0; }));
    EXPECT_EQ(wallet.values.back().totalCashIn(), 100.0);
    EXPECT_EQ(run(service.getWallet(uid)).balance(), 100.0);
    ASSERT_TRUE(waitUntil([&] { return history.values.back().size() == 1 && history.values.back().first().isPaid(); }));
    EXPECT_EQ(topup.errors + wallet.errors + history.errors, 0);

    // Usage reported through the service lands in the day's document the usage stream follows.
    Collector<UsageSummaryModel> usage(service.getCurrentUsageStream(uid, DatabaseService::currentBillingDateKey()));
    // The app_create event counts as one write unit, both in the reply and in the day's document
    // the stream follows.
    const auto reported = run(service.recordUsageEvent(QStringLiteral("app_create"), {}));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->writeUnits(), 1);
    ASSERT_TRUE(waitUntil([&] { return !usage.values.empty() && usage.values.back().writeUnits() == 1; }));
}
