// Vouchers added per second through MikrotikService::addHotspotUser against the loopback router:
// on the kept connection, beside bare tagged round trips on that same connection, and with a
// fresh login for every voucher. The same add sent bare on the kept client shows how much of an
// add is the router's side. The machine is shared: compare medians of repetitions
// (--benchmark_repetitions=5 --benchmark_report_aggregates_only=true).
#include "services/mikrotik_service.h"

#include "common/smoke.h"
#include "fakes/fake_router.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pennawick;

namespace {

const QString kComment = QStringLiteral("60m,5,0,voucher");
const QString kUptime = QStringLiteral("1h");
const QString kProfile = QStringLiteral("1hr");
// The router's user table is searched linearly; emptying it now and then keeps the fake's cost flat.
constexpr int kUsersKept = 8;

// A fake router that knows one profile, listening on loopback, and a service logged in to it as
// admin. `ready` is false if either step fails, and every benchmark then skips with an error
// instead of timing nothing.
struct Rig {
    fakes::FakeRouter router;
    MikrotikService service;
    bool ready = false;

    Rig() {
        router.addProfile({{QStringLiteral("name"), kProfile}});
        // The && keeps connect from running when listen failed, so the service never dials a port
        // that is not open.
        ready = router.listen() && testing_support::run(service.connect(router.host(), QStringLiteral("secret"), router.port(),
                                                                        QStringLiteral("admin")));
    }
};

// Any exception from the add becomes false, so a benchmark loop can call SkipWithError and return
// rather than let the exception leave the benchmark.
bool add(MikrotikService& service, const QString& code) {
    try {
        testing_support::run(service.addHotspotUser(kComment, false, kUptime, code, kProfile));
        return true;
    } catch (...) {
        return false;
    }
}

// Each index gives a distinct name in upper-case base 32: 31 gives "VV" and 40 (1×32+8) gives
// "V18". No two adds in a run ever reuse a user name.
QString codeFor(qint64 i) { return QStringLiteral("V") + QString::number(i, 32).toUpper(); }

void BM_TaggedRoundTripOnKeptConnection(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no login");
    // The client is taken once, before the loop, so no connect or login falls inside the timed
    // iterations.
    const auto client = testing_support::run(rig.service._connect());
    for (auto _ : state) {
        const auto r = testing_support::run(
            client->talkTagged(QStringLiteral("/system/identity/print"), RouterAttributes(), QStringLiteral("bench")));
        if (r.isTrap) return state.SkipWithError("trap");
        // The fake keeps what it received, and clearing it after every round trip stops that
        // record growing over millions of iterations.
        rig.router.clearReceived();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaggedRoundTripOnKeptConnection)->MinTime(bench_smoke::minTime(2.0));

void BM_AddVoucherKeptConnection(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no login");
    // Counted after the Rig's login. If any add reconnects, the count differs at the end and the
    // run is marked as an error, not reported as a kept-connection figure.
    const int connectionsBefore = rig.router.connectionCount();
    qint64 i = 0;
    for (auto _ : state) {
        const QString code = codeFor(i++);
        if (!add(rig.service, code)) return state.SkipWithError("add failed");
        // i is already incremented here, so the table is emptied after the 8th, 16th, 24th add,
        // and so on.
        if (i % kUsersKept == 0) {
            rig.router.clearUsers();
            rig.router.clearReceived();
        }
    }
    if (rig.router.connectionCount() != connectionsBefore) state.SkipWithError("adds did not stay on the kept connection");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddVoucherKeptConnection)->MinTime(bench_smoke::minTime(2.0));

void BM_BareAddOnKeptConnection(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no login");
    const auto client = testing_support::run(rig.service._connect());
    qint64 i = 0;
    for (auto _ : state) {
        const QString code = codeFor(i++);
        // The fields an add carries, sent straight through talkTagged. The tag includes the code,
        // so each add's tag is distinct.
        const RouterAttributes attributes{{QStringLiteral("name"), code},       {QStringLiteral("limit-uptime"), kUptime},
                                          {QStringLiteral("server"), QStringLiteral("all")}, {QStringLiteral("profile"), kProfile},
                                          {QStringLiteral("comment"), kComment}};
        const auto r = testing_support::run(
            client->talkTagged(QStringLiteral("/ip/hotspot/user/add"), attributes, QStringLiteral("add-user-") + code));
        if (r.isTrap) return state.SkipWithError("trap");
        if (i % kUsersKept == 0) {
            rig.router.clearUsers();
            rig.router.clearReceived();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareAddOnKeptConnection)->MinTime(bench_smoke::minTime(2.0));

// Round trips and adds in alternating batches on one kept connection, so that the load of a
// shared machine falls on both alike; the ratio is the target's figure.
void BM_AddVersusRoundTripInterleaved(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no login");
    const auto client = testing_support::run(rig.service._connect());
    constexpr int kBatch = 32;
    std::chrono::nanoseconds roundTrips{0}, adds{0};
    qint64 i = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            const auto r = testing_support::run(
                client->talkTagged(QStringLiteral("/system/identity/print"), RouterAttributes(), QStringLiteral("bench")));
            if (r.isTrap) return state.SkipWithError("trap");
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            if (!add(rig.service, codeFor(i++))) return state.SkipWithError("add failed");
            // Only the user table is emptied inside the timed batch. The received record is
            // cleared once per iteration, after t2, outside both measured spans.
            if (i % kUsersKept == 0) rig.router.clearUsers();
        }
        auto t2 = std::chrono::steady_clock::now();
        roundTrips += t1 - t0;
        adds += t2 - t1;
        rig.router.clearReceived();
    }
    // Both spans hold the same count: 10 iterations give n = 320 round trips and 320 adds. At 3200
    // round trips/s and 800 adds/s the ratio is 0.25, the share of an add's rate that a bare round
    // trip allows.
    const double n = double(state.iterations()) * kBatch;
    const double rtRate = n / std::chrono::duration<double>(roundTrips).count();
    const double addRate = n / std::chrono::duration<double>(adds).count();
    state.counters["round_trips_per_s"] = rtRate;
    state.counters["adds_per_s"] = addRate;
    state.counters["ratio"] = addRate / rtRate;
}
BENCHMARK(BM_AddVersusRoundTripInterleaved)->MinTime(bench_smoke::minTime(3.0));

void BM_AddVoucherFreshLogin(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no login");
    qint64 i = 0;
    for (auto _ : state) {
        // Closing before every add forces the service to connect and log in again inside the timed
        // iteration.
        rig.service.close();
        const QString code = codeFor(i++);
        if (!add(rig.service, code)) return state.SkipWithError("add failed");
        if (i % kUsersKept == 0) {
            rig.router.clearUsers();
            rig.router.clearReceived();
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The router's connection count also includes the Rig's first login.
    state.counters["logins"] = double(rig.router.connectionCount());
}
BENCHMARK(BM_AddVoucherFreshLogin)->MinTime(bench_smoke::minTime(2.0));

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The service's diagnostic lines would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("pennawick.router.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
