// The store workload of the transaction pages on Google's Firestore emulator: N vendo transactions
// (100,000 unless PENNAWICK_BENCH_N says otherwise) seeded in batched commits of 500, then
//  - a page of 25 of one vendo's transactions in a month (vendo filter, createdAt range, newest first),
//  - the count of the same query,
//  - a range read of 10,000 transactions in batches of 500 with document cursors.
// The workload is written against DocumentStore, so another store can run beside it.
#include "common/smoke.h"
#include "firestore/firestore_test_env.h"
#include "support/test_support.h"

#include "platform/document_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace pennawick;
using testing_support::run;

namespace {

constexpr int kVendos = 20;
constexpr qint64 kStartMs = 1'735'660'800'000;  // 2025-01-01 00:00 UTC+8
constexpr qint64 kStepMs = 60'000;              // one sale a minute
const QString kTransactions = QStringLiteral("users/bench-user/vendo_transactions");

int transactionCount() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PENNAWICK_BENCH_N", &ok);
    return ok && n > 0 ? n : bench_smoke::pick(100'000, 1'000);
}

ValueMap transaction(int i) {
    const int vendo = i % kVendos;
    return ValueMap{{"vendoId", QStringLiteral("vendo-%1").arg(vendo)},
                    {"vendoName", QStringLiteral("Vendo %1").arg(vendo)},
                    {"voucherCode", QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0'))},
                    {"amount", 5.0 * (1 + i % 4)},
                    {"validity", "1h"},
                    {"createdAt", kStartMs + qint64(i) * kStepMs}};
}

QCoro::Task<void> seed(DocumentStore* store, int n) {
    for (int start = 0; start < n; start += 500) {
        WriteBatch batch;
        for (int i = start; i < std::min(n, start + 500); ++i)
            batch.set(kTransactions + QStringLiteral("/t%1").arg(i, 7, 10, QLatin1Char('0')), transaction(i));
        co_await store->commit(batch);
    }
}

// One vendo in the 30 days that end at the middle of the seeded span.
Query monthOfOneVendo(int n) {
    const qint64 end = kStartMs + qint64(n / 2) * kStepMs;
    const qint64 start = end - 30LL * 24 * 3600 * 1000;
    return Query(kTransactions)
        .where("vendoId", FilterOp::Equal, "vendo-7")
        .where("createdAt", FilterOp::GreaterOrEqual, std::max(start, kStartMs))
        .where("createdAt", FilterOp::LessOrEqual, end)
        .orderBy("createdAt", true);
}

QCoro::Task<qint64> readRange(DocumentStore* store, Query range) {
    qint64 total = 0;
    std::optional<DocumentSnapshot> last;
    for (;;) {
        Query q = range;
        q.limit(500);
        if (last) q.startAfterDocument(*last);
        const auto batch = co_await store->query(q);
        total += batch.size();
        if (batch.size() < 500) break;
        last = batch.docs.back();
    }
    co_return total;
}

struct Workload {
    DocumentStore* store = nullptr;
    int n = 0;
};
Workload g_firestore;

void pageOf25(benchmark::State& state, Workload* w) {
    const Query page = monthOfOneVendo(w->n).limit(25);
    for (auto _ : state) {
        const auto snap = run(w->store->query(page));
        if (snap.size() != 25) state.SkipWithError("the page is not full");
        benchmark::DoNotOptimize(snap.docs.data());
    }
}

void countOfTheMonth(benchmark::State& state, Workload* w) {
    const Query month = monthOfOneVendo(w->n);
    for (auto _ : state) benchmark::DoNotOptimize(run(w->store->count(month)));
}

void rangeRead10k(benchmark::State& state, Workload* w) {
    const int wanted = std::min(10'000, w->n);
    const qint64 from = kStartMs + qint64(w->n - wanted) / 2 * kStepMs;
    const Query range = Query(kTransactions)
                            .where("createdAt", FilterOp::GreaterOrEqual, from)
                            .where("createdAt", FilterOp::LessOrEqual, from + qint64(wanted - 1) * kStepMs)
                            .orderBy("createdAt", true);
    for (auto _ : state) {
        const qint64 got = run(readRange(w->store, range));
        if (got != wanted) state.SkipWithError("the range read missed documents");
    }
    state.SetItemsProcessed(state.iterations() * wanted);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const int n = transactionCount();
    auto store = testing_firestore::makeFirestoreStoreForTests();
    QElapsedTimer seeding;
    seeding.start();
    run(seed(store.get(), n));
    const double seconds = seeding.elapsed() / 1000.0;
    std::printf("Seeded %d transactions into the Firestore emulator in batches of 500: %.1f s (%.0f documents/s)\n", n,
                seconds, n / seconds);
    const qint64 monthCount = run(store->count(monthOfOneVendo(n)));
    std::printf("One vendo's month holds %lld transactions\n", static_cast<long long>(monthCount));
    std::fflush(stdout);

    g_firestore = Workload{store.get(), n};
    // The emulator scans the collection for every query, so each iteration takes long: fixed counts.
    benchmark::RegisterBenchmark("firestore_emulator/page_of_25", pageOf25, &g_firestore)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::pick(10, 1));
    benchmark::RegisterBenchmark("firestore_emulator/count", countOfTheMonth, &g_firestore)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::pick(10, 1));
    benchmark::RegisterBenchmark("firestore_emulator/range_read_10k_in_500s", rangeRead10k, &g_firestore)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::pick(3, 1));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
