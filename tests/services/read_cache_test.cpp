/*
 * Tests the read cache's contract: callers of one key share a single load in flight, a stored
 * value stays fresh for its lifetime on a manual clock and then reloads, a failed load reaches
 * every waiter and is not stored, and invalidation drops stored entries and loads in flight by key
 * prefix. A Gate lets the test decide when a load finishes. gatedLoad counts the call and then
 * polls every millisecond until the gate opens. collect records either the value or the error
 * text, so a test can start several callers, check the load count, open the gate and then wait for
 * results.
 */
#include "services/read_cache.h"

#include "core/errors.h"
#include "support/test_support.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace pennawick;
using namespace std::chrono;
using testing_support::run;

namespace {
// A loader whose result the test releases by hand.
struct Gate {
    // Counts loader calls; the tests use it to tell a shared load or stored hit from a fresh load.
    int loads = 0;
    int value = 0;
    bool fail = false;
    bool open = false;
};

QCoro::Task<int> gatedLoad(Gate* g) {
    ++g->loads;
    // The value is read before waiting, so changing g->value after the load starts does not change
    // what that load returns.
    const int v = g->value;
    while (!g->open) co_await QCoro::sleepFor(milliseconds(1));
    if (g->fail) throw AppException("store unavailable");
    co_return v;
}

std::function<QCoro::Task<int>()> loaderFor(Gate* g) {
    return [g] { return gatedLoad(g); };
}

QCoro::Task<void> collect(ReadCache* cache, QString key, Gate* g, std::vector<QString>* out) {
    try {
        const int v = co_await cache->cached<int>(key, loaderFor(g), seconds(300));
        out->push_back(QString::number(v));
    } catch (...) {
        out->push_back(errorText(std::current_exception()));
    }
}
}  // namespace

TEST(ReadCache, ConcurrentCallersShareOneLoad) {
    ManualClock clock(1000000);
    ReadCache cache(&clock);
    Gate g{.value = 7};
    std::vector<QString> got;
    collect(&cache, "connections:u1", &g, &got);
    collect(&cache, "connections:u1", &g, &got);
    // Both callers are suspended at this point and the second joined the first's load, so the
    // loader ran once.
    EXPECT_EQ(g.loads, 1);
    g.open = true;
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<QString>{"7", "7"}));
}

TEST(ReadCache, FreshForItsLifetimeThenReloads) {
    ManualClock clock(1000000);
    ReadCache cache(&clock);
    Gate g{.value = 1, .open = true};
    EXPECT_EQ(run(cache.cached<int>("k", loaderFor(&g), seconds(300))), 1);
    g.value = 2;
    // The clock is in milliseconds: 299,000 ms is under the 300 s lifetime, so the entry is still
    // a hit.
    clock.advance(299000);
    EXPECT_EQ(run(cache.cached<int>("k", loaderFor(&g), seconds(300))), 1);
    EXPECT_EQ(g.loads, 1);
    // The total age is now 300,000 ms, exactly the lifetime, and the entry already counts as
    // stale.
    clock.advance(1000);
    EXPECT_EQ(run(cache.cached<int>("k", loaderFor(&g), seconds(300))), 2);
    EXPECT_EQ(g.loads, 2);
}

TEST(ReadCache, FailureReachesEveryWaiterAndIsNotCached) {
    ManualClock clock(1000000);
    ReadCache cache(&clock);
    Gate g{.value = 1, .fail = true};
    std::vector<QString> got;
    collect(&cache, "k", &g, &got);
    collect(&cache, "k", &g, &got);
    g.open = true;
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<QString>{"Exception: store unavailable", "Exception: store unavailable"}));
    // After a failure, neither a stored entry nor a load in flight is left behind, so the next
    // call loads again.
    EXPECT_FALSE(cache.hasFreshEntry("k"));
    EXPECT_FALSE(cache.isLoading("k"));
    g.fail = false;
    EXPECT_EQ(run(cache.cached<int>("k", loaderFor(&g), seconds(300))), 1);
}

TEST(ReadCache, LoadDroppedByInvalidationDoesNotStoreItsValue) {
    ManualClock clock(1000000);
    ReadCache cache(&clock);
    Gate stale{.value = 1};
    std::vector<QString> got;
    collect(&cache, "vendos:u1", &stale, &got);
    // A write lands while the load runs and drops the key.
    cache.invalidate("vendos:u1");
    // Invalidation also forgets the load in flight, so the next caller starts its own load instead
    // of joining the stale one.
    EXPECT_FALSE(cache.isLoading("vendos:u1"));
    Gate fresh{.value = 2, .open = true};
    EXPECT_EQ(run(cache.cached<int>("vendos:u1", loaderFor(&fresh), seconds(120))), 2);
    stale.open = true;
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.size() == 1; }));
    EXPECT_EQ(got.front(), "1") << "the caller of the old load still gets what it read";
    Gate never{.value = 3, .open = true};
    // The stale load finished after the fresh value was stored, yet the cache still answers 2
    // without calling the loader.
    EXPECT_EQ(run(cache.cached<int>("vendos:u1", loaderFor(&never), seconds(120))), 2) << "the stale value must not replace the fresh one";
    EXPECT_EQ(never.loads, 0);
}

// Values that own memory: every hit and every sharer of a load gets the whole value, and the
// entry stays whole for the next hit.
QCoro::Task<QStringList> listLoad(Gate* g) {
    ++g->loads;
    while (!g->open) co_await QCoro::sleepFor(milliseconds(1));
    co_return QStringList{QStringLiteral("a"), QStringLiteral("b")};
}

QCoro::Task<void> collectList(ReadCache* cache, Gate* g, std::vector<QStringList>* out) {
    out->push_back(co_await cache->cached<QStringList>("k", [g] { return listLoad(g); }, seconds(300)));
}

TEST(ReadCache, EveryCallerGetsTheWholeValue) {
    ManualClock clock(1000000);
    ReadCache cache(&clock);
    Gate g;
    std::vector<QStringList> got;
    // These three callers share one load; the three run below are served from the stored entry,
    // which leaves loads at 1.
    for (int i = 0; i < 3; ++i) collectList(&cache, &g, &got);
    g.open = true;
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.size() == 3; }));
    for (int i = 0; i < 3; ++i) run(collectList(&cache, &g, &got));
    EXPECT_EQ(g.loads, 1);
    EXPECT_EQ(got, std::vector<QStringList>(6, QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(ReadCache, InvalidationIsByPrefix) {
    ManualClock clock(1000000);
    ReadCache cache(&clock);
    Gate g{.value = 1, .open = true};
    for (const char* key : {"vendo_sales:u1:all:0:5", "vendo_sales:u1:v1:0:5", "vendo_sales:u2:all:0:5"})
        run(cache.cached<int>(key, loaderFor(&g), seconds(20)));
    // The prefix removes both u1 keys and leaves the u2 key; drop then removes that named key.
    cache.invalidate("vendo_sales:u1");
    EXPECT_FALSE(cache.hasFreshEntry("vendo_sales:u1:all:0:5"));
    EXPECT_FALSE(cache.hasFreshEntry("vendo_sales:u1:v1:0:5"));
    EXPECT_TRUE(cache.hasFreshEntry("vendo_sales:u2:all:0:5"));
    cache.drop("vendo_sales:u2:all:0:5");
    EXPECT_FALSE(cache.hasFreshEntry("vendo_sales:u2:all:0:5"));
}
