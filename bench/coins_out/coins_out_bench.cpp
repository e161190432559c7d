// What a coin-out costs when many sales came since the last one: the data service reads the
// period's sales in batches of 500 (as their records read them) and writes one record. Beside it,
// the sum-and-count aggregation of the same range, which the figures on the pages use. Both run on
// the embedded store (on its own thread, as in the program) and on Google's Firestore emulator,
// interleaved round by round.
//
//   coins_out_bench [sales=100000] [rounds=3] [stores=both|embedded|firestore]
// The shortest settings (`coins_out_bench 1000 1`, also the smoke run's) run in a few seconds.
#include "common/smoke.h"
#include "firestore/firestore_test_env.h"
#include "support/test_support.h"

#include "platform/embedded_store.h"
#include "services/database_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace pennawick;
using testing_support::run;

namespace {

const QString kUid = QStringLiteral("bench-user");
const QString kSales = QStringLiteral("users/bench-user/vendo_transactions");
const QString kCoinsOuts = QStringLiteral("users/bench-user/vendo_coins_outs");

double amountOf(int i) { return 5.0 * (1 + i % 4); }

// `sales` sales of the vendo over the last days, one every 2 s, and a tenth as many of another.
QCoro::Task<double> seed(DocumentStore* store, int sales, qint64 nowMs) {
    double total = 0;
    const int all = sales + sales / 10;
    for (int start = 0; start < all; start += 500) {
        WriteBatch batch;
        for (int i = start; i < std::min(all, start + 500); ++i) {
            const bool ours = i < sales;
            if (ours) total += amountOf(i);
            batch.set(kSales + QStringLiteral("/t%1").arg(i, 7, 10, QLatin1Char('0')),
                      ValueMap{{"vendoId", ours ? "v1" : "v2"},
                               {"vendoName", ours ? "Lobby" : "Canteen"},
                               {"voucherCode", QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0'))},
                               {"amount", amountOf(i)},
                               {"createdAt", nowMs - 1000 - qint64(i) * 2000}});
        }
        co_await store->commit(batch);
    }
    co_return total;
}

// Every coin-out of the vendo goes, so the next one covers all its sales again.
QCoro::Task<void> clearCoinsOuts(DocumentStore* store) {
    const QuerySnapshot records = co_await store->query(Query(kCoinsOuts));
    WriteBatch batch;
    for (const auto& d : records.docs) batch.remove(d.path);
    if (!batch.isEmpty()) co_await store->commit(batch);
}

struct Measured {
    std::vector<double> coinsOut, aggregation;
};

struct Bench {
    const char* name;
    DocumentStore* store;
    double expectedTotal;
    Measured times;
};

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool oneRound(Bench& b, int sales, const VendoModel& vendo) {
    DatabaseService service(b.store, nullptr);
    run(clearCoinsOuts(b.store));
    QElapsedTimer t;
    t.start();
    const VendoCoinsOutModel record = run(service.executeVendoCoinsOut(kUid, vendo));
    b.times.coinsOut.push_back(msSince(t));
    if (record.transactionCount() != sales || record.amount() != b.expectedTotal) {
        std::fprintf(stderr, "%s: the coin-out counted %lld sales for %.2f, not %d for %.2f\n", b.name,
                     static_cast<long long>(record.transactionCount()), record.amount(), sales, b.expectedTotal);
        return false;
    }
    const VendoSalesQuery range{.end = record.toAt(), .forceRefresh = true, .uid = kUid, .vendoId = vendo.vendoId()};
    t.restart();
    const SalesAggregateModel figure = run(service.getVendoSalesAggregate(range));
    b.times.aggregation.push_back(msSince(t));
    if (figure.count() != sales || figure.total() != b.expectedTotal) {
        std::fprintf(stderr, "%s: the aggregation gave %lld sales for %.2f\n", b.name,
                     static_cast<long long>(figure.count()), figure.total());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int sales = argc > 1 ? std::max(1, std::atoi(argv[1])) : bench_smoke::pick(100'000, 1'000);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : bench_smoke::pick(3, 1);
    const QByteArray which = argc > 3 ? QByteArray(argv[3]) : QByteArray("both");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const VendoModel vendo(QStringLiteral("v1"), QStringLiteral("Lobby"), QStringLiteral("LOBBY"), QString(),
                           QDateTime::fromMSecsSinceEpoch(0), QDateTime::fromMSecsSinceEpoch(0));

    std::vector<Bench> benches;
    QTemporaryDir dir;
    std::unique_ptr<EmbeddedDocumentStore> embedded;
    std::unique_ptr<DocumentStore> firestore;
    QElapsedTimer seeding;
    if (which != "firestore") {
        embedded = std::make_unique<EmbeddedDocumentStore>(dir.filePath(QStringLiteral("store.sqlite")));
        seeding.start();
        const double total = run(seed(embedded.get(), sales, now));
        std::printf("embedded: seeded %d sales of the vendo (and %d of another) in %.1f s\n", sales, sales / 10,
                    seeding.elapsed() / 1000.0);
        benches.push_back({"embedded", embedded.get(), total, {}});
    }
    if (which != "embedded") {
        firestore = testing_firestore::makeFirestoreStoreForTests();
        seeding.start();
        const double total = run(seed(firestore.get(), sales, now));
        std::printf("firestore emulator: seeded %d sales of the vendo (and %d of another) in %.1f s\n", sales,
                    sales / 10, seeding.elapsed() / 1000.0);
        benches.push_back({"firestore emulator", firestore.get(), total, {}});
    }
    std::fflush(stdout);

    for (int r = 0; r < rounds; ++r)
        for (auto& b : benches)
            if (!oneRound(b, sales, vendo)) return 1;

    std::printf("\n%d sales since the last coin-out, median of %d rounds\n", sales, rounds);
    std::printf("%-20s %16s %18s %8s\n", "store", "coin-out (ms)", "aggregation (ms)", "ratio");
    for (const auto& b : benches) {
        const double c = median(b.times.coinsOut), a = median(b.times.aggregation);
        std::printf("%-20s %16.1f %18.1f %8.1f\n", b.name, c, a, a > 0 ? c / a : 0.0);
    }
    return 0;
}
