// The data service's sales figures and coin-outs on each store: every sale of a range counts, a
// coin-out takes its figures from the sales as their records read them, and a store that refuses
// a sum for want of an index (as Cloud Firestore does) still gives every figure, read sale by sale.
#include "database/database_test_support.h"
#include "firestore_gateway.h"
#include "firestore_test_env.h"

#include "core/clock.h"
#include "core/errors.h"
#include "platform/embedded_store.h"
#include "platform/firestore_store.h"
#include "platform/token_source.h"
#include "services/database_service.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace pennawick;
using testing_support::run;

namespace {

// What Cloud Firestore answers for a sum over a range it has no composite index for.
const char kIndexRefusal[] =
    "The query requires an index. You can create it here: https://console.firebase.google.com/v1/r/project/"
    "demo-pennawick/firestore/indexes?create_composite=ClZwcm9qZWN0cy9kZW1vLXBlbm5hd2ljay9kYXRhYmFzZXMvKGRlZmF1bHQp"
    "L2NvbGxlY3Rpb25Hcm91cHMvdmVuZG9fdHJhbnNhY3Rpb25zL2luZGV4ZXMvXxABGgsKB3ZlbmRvSWQQARoNCgljcmVhdGVkQXQQARoKCgZhbW91bnQQAQ";

// The embedded store with its sums refused as the cloud refuses them; everything else passes.
class RefusingSums final : public DocumentStore {
public:
    // Forwards every call except sumAndCount to the store it wraps, which it does not own;
    // SalesStores keeps that store alive for as long as this wrapper exists.
    explicit RefusingSums(DocumentStore* inner) : m_inner(inner) {}
    QCoro::Task<DocumentSnapshot> get(QString path) override { return m_inner->get(std::move(path)); }
    QCoro::Task<void> set(QString path, ValueMap data) override { return m_inner->set(std::move(path), std::move(data)); }
    QCoro::Task<void> merge(QString path, ValueMap data) override { return m_inner->merge(std::move(path), std::move(data)); }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(std::move(path)); }
    QString newId() override { return m_inner->newId(); }
    QCoro::Task<QuerySnapshot> query(Query q) override { return m_inner->query(std::move(q)); }
    QCoro::Task<qint64> count(Query q) override { return m_inner->count(std::move(q)); }
    // Refuses every sum with the failed-precondition code and the cloud's text, whatever the query
    // and field. The body has no co_await, so it is an ordinary function and the error leaves the
    // call itself, before any task exists to await.
    QCoro::Task<SumAndCount> sumAndCount(Query, QString) override {
        throw StoreError(QStringLiteral("failed-precondition"), QString::fromLatin1(kIndexRefusal));
    }
    QCoro::Task<void> commit(WriteBatch batch) override { return m_inner->commit(std::move(batch)); }
    QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts) override {
        return m_inner->runTransaction(std::move(body), maxAttempts);
    }
    Stream<DocumentSnapshot> watchDocument(QString path) override { return m_inner->watchDocument(std::move(path)); }
    Stream<QuerySnapshot> watchQuery(Query q) override { return m_inner->watchQuery(std::move(q)); }

private:
    DocumentStore* m_inner;
};

// One store, and the same documents behind a store whose sums are refused.
struct SalesStores {
    std::shared_ptr<void> keepAlive;  // outlives both stores
    // The store the sales are written through and that the aggregating service reads.
    std::unique_ptr<DocumentStore> store;
    // Reaches the same documents as store, but every sum asked of it fails. Declared after store,
    // so it is destroyed first, before the store the embedded wrapper points into.
    std::unique_ptr<DocumentStore> refusing;
};

struct SalesStoreFactory {
    std::string name;
    std::function<SalesStores()> open;
};
// Lets gtest print a parameter by its factory's name.
void PrintTo(const SalesStoreFactory& f, std::ostream* os) { *os << f.name; }

SalesStores openEmbedded() {
    // Shared so keepAlive can hold it: the directory and the store.sqlite file inside it are
    // deleted only when the last holder goes, after both stores.
    auto dir = std::make_shared<QTemporaryDir>();
    SalesStores out;
    out.store = std::make_unique<EmbeddedDocumentStore>(dir->filePath(QStringLiteral("store.sqlite")));
    out.refusing = std::make_unique<RefusingSums>(out.store.get());
    out.keepAlive = dir;
    return out;
}

// The emulator, and a gateway in front of it that refuses sums as the cloud does.
SalesStores openFirestore() {
    using testing_firestore::FirestoreEmulator;
    SalesStores out;
    // Talks to the emulator directly, so its sums are the emulator's own.
    out.store = testing_firestore::makeFirestoreStoreForTests();
    auto gateway = std::make_shared<testing_firestore::FirestoreGateway>(FirestoreEmulator::instance().host());
    // From here on the gateway answers sum requests with the refusal, so the second store refuses
    // sums while it reads the emulator's documents.
    gateway->refuseSums(kIndexRefusal);
    out.refusing = std::make_unique<FirestoreDocumentStore>(
        FirestoreEndpoint{FirestoreEmulator::projectId(), gateway->host(), false},
        std::make_shared<FixedTokenSource>(QStringLiteral("owner")));
    // The gateway must outlive the store that connects to its host.
    out.keepAlive = gateway;
    return out;
}

// 5 March 2025, 12:00 UTC.
constexpr qint64 kNow = 1741176000000;
const QString kUid = QStringLiteral("u1");
// The sales and coin-out collections of user kUid; every test writes under them.
const QString kSales = QStringLiteral("users/u1/vendo_transactions");
const QString kCoinsOuts = QStringLiteral("users/u1/vendo_coins_outs");

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// A sale as the backend writes it; none for `amount` leaves the key out.
ValueMap sale(const char* vendoId, std::optional<Value> amount, qint64 createdAtMs,
              const QString& code = QStringLiteral("CODE")) {
    ValueMap m{{"vendoId", vendoId}, {"vendoName", "Vendo"}, {"voucherCode", code}, {"createdAt", createdAtMs}};
    // std::nullopt leaves the key out, while an empty Value() is stored under it, so a test can
    // tell a missing amount from an empty one.
    if (amount) m.insert(QStringLiteral("amount"), std::move(*amount));
    return m;
}

class SalesOnEachStore : public ::testing::TestWithParam<SalesStoreFactory> {
protected:
    // Each test gets fresh stores from its factory; for the embedded store that means a new
    // temporary file.
    void SetUp() override { m_stores = GetParam().open(); }

    void putAll(const std::vector<std::pair<QString, ValueMap>>& docs) {
        // Commits in chunks of at most 450 writes, each chunk its own batch: 1101 sales go in as
        // 450, 450 and 201. Each chunk commits before the next starts, so a failure leaves earlier
        // chunks written.
        for (size_t first = 0; first < docs.size(); first += 450) {
            WriteBatch b;
            for (size_t i = first; i < std::min(docs.size(), first + 450); ++i) b.set(joinPath(kSales, docs[i].first), docs[i].second);
            run(m_stores.store->commit(b));
        }
    }
    // Covers the three days before kNow, up to kNow itself. An empty vendoId means every vendo, as
    // the first test's totals show: 17.5 over 6 sales rather than 7.5 over 4.
    static VendoSalesQuery range(const char* vendoId = "") {
        return {.end = at(kNow), .forceRefresh = true, .start = at(kNow - 3 * 86'400'000), .uid = kUid,
                .vendoId = QString::fromLatin1(vendoId)};
    }
    qsizetype coinsOutsStored() { return run(m_stores.store->query(Query(kCoinsOuts))).size(); }

    SalesStores m_stores;
    // Fixed at kNow, so nothing the service takes from its clock depends on when the test runs.
    ManualClock clock{kNow};
    // The vendo v1 that each coin-out is taken for; v2's sales must stay out of it.
    VendoModel shop{QStringLiteral("v1"), QStringLiteral("Shop"), QStringLiteral("SHOP1"), QString(), at(0), at(0)};
};

TEST_P(SalesOnEachStore, EverySaleOfARangeCountsAndAMissingAmountAddsNothing) {
    // For v1, 5 + 2.5 = 7.5 over a, b, c and d, with the two that have no number counted. Adding
    // v2's 10 over e and f gives 17.5 over 6.
    putAll({{"a", sale("v1", 5, kNow - 4000)},
            {"b", sale("v1", 2.5, kNow - 3000)},
            {"c", sale("v1", std::nullopt, kNow - 2000)},
            {"d", sale("v1", Value(), kNow - 1000)},
            {"e", sale("v2", 10, kNow - 1000)},
            {"f", sale("v2", std::nullopt, kNow - 500)}});
    DatabaseService service(m_stores.store.get(), nullptr, &clock);
    EXPECT_EQ(run(service.getVendoSalesAggregate(range("v1"))), SalesAggregateModel(7.5, 4));
    EXPECT_EQ(run(service.getVendoSalesAggregate(range())), SalesAggregateModel(17.5, 6));

    // The coin-out's figures match the v1 aggregate, and exactly one coin-out record is stored
    // with the same count.
    const VendoCoinsOutModel record = run(service.executeVendoCoinsOut(kUid, shop));
    EXPECT_EQ(record.amount(), 7.5);
    EXPECT_EQ(record.transactionCount(), 4);
    const QuerySnapshot stored = run(m_stores.store->query(Query(kCoinsOuts)));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.docs.front().data.value(QStringLiteral("transactionCount")), Value(4));
}

// The coin-out reads its sales in batches of 500, oldest last: the bad sale is in the last batch.
TEST_P(SalesOnEachStore, ACoinOutRefusesASaleWhoseAmountIsNotANumberAndWritesNothing) {
    // 1100 good sales of 2.5 each, created from 10 s before kNow onward, so every one is newer
    // than the bad sale at 20 s before.
    std::vector<std::pair<QString, ValueMap>> docs;
    for (int i = 0; i < 1100; ++i)
        docs.emplace_back(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')), sale("v1", 2.5, kNow - 10'000 + i));
    // The amount is the text "7", which a sum skips but the coin-out refuses.
    docs.emplace_back(QStringLiteral("bad-sale"), sale("v1", "7", kNow - 20'000, QStringLiteral("ABC12")));
    putAll(docs);
    DatabaseService service(m_stores.store.get(), nullptr, &clock);

    // The figures shown take it as a sum does: counted, adding nothing.
    EXPECT_EQ(run(service.getVendoSalesAggregate(range("v1"))), SalesAggregateModel(2750, 1101));

    const QString refused = database_testing::thrownText([&] { run(service.executeVendoCoinsOut(kUid, shop)); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Exception: Sale \"bad-sale\" (voucher ABC12) cannot be counted: ")))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("\"amount\""))) << refused.toStdString();
    // The refusal comes before any coin-out is written.
    EXPECT_EQ(coinsOutsStored(), 0);

    // Replacing the sale with a numeric 7 under the same id lets the same coin-out succeed: 1100 ×
    // 2.5 + 7 = 2757 over 1101 sales.
    putAll({{"bad-sale", sale("v1", 7, kNow - 20'000)}});
    const VendoCoinsOutModel record = run(service.executeVendoCoinsOut(kUid, shop));
    EXPECT_EQ(record.amount(), 2757);
    EXPECT_EQ(record.transactionCount(), 1101);
    EXPECT_EQ(coinsOutsStored(), 1);
}

TEST_P(SalesOnEachStore, ARefusedSumIsReadSaleBySaleAndTheMissingIndexLoggedOnce) {
    // Three days of sales in more than two batches of 500, with a missing and a text amount.
    std::vector<std::pair<QString, ValueMap>> docs;
    // i % 3 sends two sales in three to v1 (733) and the rest to v2 (367). When i % 5 is 0 the
    // amount is the integer i % 40 instead of 1.25. The oldest sale, i = 1099, is 219,800,000 ms
    // back, inside the 259,200,000 ms of three days.
    for (int i = 0; i < 1100; ++i)
        docs.emplace_back(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')),
                          sale(i % 3 ? "v1" : "v2", i % 5 ? Value(1.25) : Value(i % 40), kNow - i * 200'000));
    docs.emplace_back(QStringLiteral("none"), sale("v1", std::nullopt, kNow - 5000));
    docs.emplace_back(QStringLiteral("text"), sale("v2", "9", kNow - 6000));
    putAll(docs);
    DatabaseService aggregated(m_stores.store.get(), nullptr, &clock);
    // Both services see the same documents. Only the second has its sums refused, so it must get
    // its figures by reading each sale.
    DatabaseService refused(m_stores.refusing.get(), nullptr, &clock);
    const VendoDailySalesQuery days{.end = at(kNow), .start = at(kNow - 3 * 86'400'000), .uid = kUid, .vendoId = QStringLiteral("v1")};

    database_testing::LogCapture log;
    // The empty id covers every vendo: 1102 sales in all, 734 for v1 and 368 for v2 once the two
    // extra sales are added.
    for (const char* vendo : {"", "v1", "v2"}) {
        SCOPED_TRACE(vendo);
        const SalesAggregateModel expected = run(aggregated.getVendoSalesAggregate(range(vendo)));
        EXPECT_GT(expected.count(), 300);
        // The figures read sale by sale must match the aggregated ones exactly, counts and sums
        // alike.
        EXPECT_EQ(run(refused.getVendoSalesAggregate(range(vendo))), expected);
    }
    // The daily breakdown for v1 must also come out the same when sums are refused.
    EXPECT_EQ(run(refused.getVendoDailySalesAggregate(days)), run(aggregated.getVendoDailySalesAggregate(days)));

    QStringList named;
    for (const QString& line : log.lines())
        if (line.contains(QString::fromLatin1(kIndexRefusal))) named << line;
    // Four refused calls above, yet the refusal's text appears on exactly one log line.
    EXPECT_EQ(named.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Each factory becomes one instantiation, named Embedded or Firestore in the test names.
const SalesStoreFactory kFactories[] = {{"Embedded", openEmbedded}, {"Firestore", openFirestore}};

INSTANTIATE_TEST_SUITE_P(Stores, SalesOnEachStore, ::testing::ValuesIn(kFactories),
                         [](const ::testing::TestParamInfo<SalesStoreFactory>& info) { return info.param.name; });

}  // namespace
