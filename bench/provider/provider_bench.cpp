// Vouchers per second through AppProvider::generateVoucher (signed in on the embedded store, the
// connection bound, the profile names cached) against the loopback router, beside
// MikrotikService::addHotspotUser on a kept connection to the same router. Each voucher closes the
// kept connection through its profile-name refresh, so generateVoucher pays a login per voucher.
// The machine is shared: the interleaved case measures both in alternating batches.
#include "fakes/fake_router.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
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
    std::unique_ptr<AppProvider> provider;
    MikrotikService kept;
    VoucherButtonModel button{QStringLiteral("b1"), std::chrono::hours(1), std::chrono::hours(2), 5.0, kProfile, 0};
    bool ready = false;

    // `meterOverHttp`: the usage event of each voucher is posted (to a refused loopback port, so no
    // backend's time is measured); else no functions address is set and the event fails at once.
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
        if (meterOverHttp) deps.functionsBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
        provider = std::make_unique<AppProvider>(deps);
        ready = run(provider->signInWithGoogle()) && provider->selectedConnection().has_value() &&
                run(kept.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))) &&
                generate();  // reads and caches the profile names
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
BENCHMARK(BM_GenerateVoucher)->ArgName("meter_over_http")->Arg(1)->Arg(0)->MinTime(2.0);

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
BENCHMARK(BM_AddHotspotUserKept)->MinTime(2.0);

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
BENCHMARK(BM_GenerateVersusKeptAddInterleaved)->ArgName("meter_over_http")->Arg(1)->Arg(0)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Diagnostic lines, and the refused usage events' warnings, would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("pennawick.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
