// Vouchers per second through AppProvider::generateVoucher (signed in on the embedded store, the
// connection bound, the profile names cached, usage events posted to the local backend stand-in)
// against the loopback router, beside MikrotikService::addHotspotUser on the same router, on a kept
// connection and with a fresh login for each voucher. Each voucher closes the kept connection
// through its profile-name refresh, so generateVoucher pays a login per voucher: a fresh-login add
// is its measure. The machine is shared: the interleaved cases measure in alternating batches.
#include "common/smoke.h"
#include "fakes/fake_router.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "platform/local_backend.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace pennawick;
using testing_support::run;

namespace {

const QString kUid = QStringLiteral("operator-1");
const QString kComment = QStringLiteral("60m,5,0,voucher");
const QString kProfile = QStringLiteral("1hr");
constexpr int kUsersKept = 8;

struct Rig {
    QTemporaryDir dir;
    fakes::FakeRouter router;
    std::unique_ptr<EmbeddedDocumentStore> store;
    std::unique_ptr<EmbeddedAuthClient> auth;
    std::unique_ptr<LocalBackend> backend;
    std::unique_ptr<AppProvider> provider;
    MikrotikService kept;
    VoucherButtonModel button{QStringLiteral("b1"), std::chrono::hours(1), std::chrono::hours(2), 5.0, kProfile, 0};
    bool ready = false;

    // `meterOverHttp`: the usage event of each voucher is posted to the local backend stand-in on
    // loopback, which meters it in the store; else no functions address is set and the event fails
    // at once.
    explicit Rig(bool meterOverHttp = true) {
        router.addProfile({{QStringLiteral("name"), kProfile}});
        if (!dir.isValid() || !router.listen()) return;
        store = std::make_unique<EmbeddedDocumentStore>(dir.filePath(QStringLiteral("store.sqlite")));
        QFile account(dir.filePath(QStringLiteral("account.json")));
        if (!account.open(QIODevice::WriteOnly)) return;
        account.write(QJsonDocument(QJsonObject{{"uid", kUid}, {"signedIn", false}}).toJson());
        account.close();
        auth = std::make_unique<EmbeddedAuthClient>(dir.filePath(QStringLiteral("account.json")));
        {
            DatabaseService db(store.get(), nullptr);
            const auto c = run(db.createMikrotikConnection(QStringLiteral("Shop"), kUid));
            run(db.saveConnectionSettings(kUid, c.connectionId(),
                                          AppSettingsModel(QString(), 5, false, router.host(), router.port(),
                                                           QStringLiteral("admin"), QStringLiteral("secret"),
                                                           Value(QStringLiteral("usernamePassword")))));
        }
        AppProviderDeps deps;
        deps.store = store.get();
        deps.authClient = auth.get();
        if (meterOverHttp) {
            backend = std::make_unique<LocalBackend>(store.get(), auth.get(), auth->tokenSigner(), LocalBackendOptions{});
            try {
                backend->start();
            } catch (...) {
                return;
            }
            deps.functionsBaseUrl = backend->baseUrl();
        }
        provider = std::make_unique<AppProvider>(deps);
        ready = run(provider->signInWithGoogle()) && settle() && provider->selectedConnection().has_value() &&
                run(kept.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))) &&
                generate();  // reads and caches the profile names
    }

    // The store answers on its own thread: the event loop turns until it has answered every call and
    // ten rounds in a row asked nothing new of it (what the sign-in started, as the connection's
    // settings, has arrived then); false after 10 s.
    bool settle() {
        QDeadlineTimer deadline(10000);
        for (int quiet = 0; quiet < 10;) {
            if (deadline.hasExpired()) return false;
            if (!store->isIdle()) {
                quiet = 0;
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
                continue;
            }
            QCoreApplication::processEvents();
            ++quiet;
        }
        return true;
    }

    bool generate() { return run(provider->generateVoucher(button, kComment)).has_value(); }

    bool addKept(qint64 i) {
        try {
            run(kept.addHotspotUser(kComment, true, QStringLiteral("01:00:00"), QStringLiteral("K") + QString::number(i, 32),
                                    kProfile));
            return true;
        } catch (...) {
            return false;
        }
    }

    // Usage events the local backend has metered today.
    qint64 meteredEvents() {
        const QString path = QStringLiteral("users/%1/usage_daily/%2").arg(kUid, DatabaseService::currentBillingDateKey());
        const DocumentSnapshot usage = run(store->get(path));
        const Value count = usage.data.value(QStringLiteral("requestCount"));
        return count.isInteger() ? count.toInteger() : 0;
    }
    // Runs the event loop until `n` events are metered, or gives false after a second without one.
    bool waitForMeteredEvents(qint64 n) {
        for (qint64 seen = meteredEvents(), last = seen; seen < n; seen = meteredEvents()) {
            if (!testing_support::waitUntil([&] { return meteredEvents() > last; }, 1000)) return false;
            last = meteredEvents();
        }
        return true;
    }

    // Usage events metered once the count has held for 300 ms with the store idle (those of earlier
    // vouchers still on their way would count for the next one); at most 10 s.
    qint64 quietMeteredEvents() {
        qint64 seen = meteredEvents();
        for (int round = 0; round < 30; ++round) {
            testing_support::spin(300);
            settle();
            const qint64 now = meteredEvents();
            if (now == seen) break;
            seen = now;
        }
        return seen;
    }

    bool addFresh(qint64 i) {
        kept.close();
        return addKept(i);
    }

    void trim(qint64 i) {
        if (i % kUsersKept == 0) {
            router.clearUsers();
            router.clearReceived();
        }
    }
};

void BM_GenerateVoucher(benchmark::State& state) {
    Rig rig(state.range(0) != 0);
    if (!rig.ready) return state.SkipWithError("no signed-in provider on the router");
    qint64 i = 0;
    for (auto _ : state) {
        if (!rig.generate()) return state.SkipWithError("generation failed");
        rig.trim(++i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GenerateVoucher)->ArgName("meter_over_http")->Arg(1)->Arg(0)->MinTime(bench_smoke::minTime(2.0));

void BM_AddHotspotUserKept(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no signed-in provider on the router");
    qint64 i = 0;
    for (auto _ : state) {
        if (!rig.addKept(i)) return state.SkipWithError("add failed");
        rig.trim(++i);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddHotspotUserKept)->MinTime(bench_smoke::minTime(2.0));

// Both in alternating batches; the ratio is the target's figure.
void BM_GenerateVersusKeptAddInterleaved(benchmark::State& state) {
    Rig rig(state.range(0) != 0);
    if (!rig.ready) return state.SkipWithError("no signed-in provider on the router");
    constexpr int kBatch = 32;
    std::chrono::nanoseconds generated{0}, added{0};
    qint64 i = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            if (!rig.generate()) return state.SkipWithError("generation failed");
            rig.trim(++i);
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            if (!rig.addKept(i)) return state.SkipWithError("add failed");
            rig.trim(++i);
        }
        auto t2 = std::chrono::steady_clock::now();
        generated += t1 - t0;
        added += t2 - t1;
    }
    const double n = double(state.iterations()) * kBatch;
    const double generateRate = n / std::chrono::duration<double>(generated).count();
    const double addRate = n / std::chrono::duration<double>(added).count();
    state.counters["generations_per_s"] = generateRate;
    state.counters["kept_adds_per_s"] = addRate;
    state.counters["ratio"] = generateRate / addRate;
}
BENCHMARK(BM_GenerateVersusKeptAddInterleaved)->ArgName("meter_over_http")->Arg(1)->Arg(0)->MinTime(bench_smoke::minTime(3.0));

// generateVoucher against what it must do at least for each voucher (close, connect, login, add),
// in alternating batches; the ratio is the target's figure. A generation batch ends once the local
// backend has metered its usage events, so that they do not run into the next add batch.
void BM_GenerateVersusFreshLoginAddInterleaved(benchmark::State& state) {
    Rig rig;
    if (!rig.ready) return state.SkipWithError("no signed-in provider on the router");
    const qint64 before = rig.quietMeteredEvents();
    if (!rig.generate() || !rig.waitForMeteredEvents(before + 1)) return state.SkipWithError("no usage event metered");
    const qint64 perVoucher = rig.quietMeteredEvents() - before;
    constexpr int kBatch = 16;
    std::chrono::nanoseconds generated{0}, added{0};
    qint64 i = 0;
    for (auto _ : state) {
        rig.router.clearUsers();
        rig.router.clearReceived();
        const qint64 metered = rig.meteredEvents();
        auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            if (!rig.generate()) return state.SkipWithError("generation failed");
        }
        if (!rig.waitForMeteredEvents(metered + perVoucher * kBatch)) return state.SkipWithError("usage events lost");
        auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            if (!rig.addFresh(i++)) return state.SkipWithError("add failed");
        }
        auto t2 = std::chrono::steady_clock::now();
        generated += t1 - t0;
        added += t2 - t1;
        if (rig.router.users().size() != 2 * kBatch) return state.SkipWithError("a voucher is missing on the router");
    }
    const double n = double(state.iterations()) * kBatch;
    const double generateRate = n / std::chrono::duration<double>(generated).count();
    const double addRate = n / std::chrono::duration<double>(added).count();
    state.counters["generations_per_s"] = generateRate;
    state.counters["fresh_login_adds_per_s"] = addRate;
    state.counters["usage_events_per_voucher"] = double(perVoucher);
    state.counters["ratio"] = generateRate / addRate;
}
BENCHMARK(BM_GenerateVersusFreshLoginAddInterleaved)->MinTime(bench_smoke::minTime(3.0));

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Diagnostic lines would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("pennawick.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
