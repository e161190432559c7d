// Sentences encoded and decoded per second (decoding whole buffers and the same bytes cut into
// 1 to 64 byte chunks, side by side), and tagged round trips per second against the loopback
// router on one kept connection.
#include "tarnwire/routeros_client.h"
#include "tarnwire/wire.h"

#include "fakes/fake_router.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace tarnwire;

namespace {

// A typical reply row: five words.
const Sentence kSentence{QStringLiteral("!re"), QStringLiteral("=.id=*1A"), QStringLiteral("=name=AB2CD"),
                         QStringLiteral("=limit-uptime=1h"), QStringLiteral("=comment=60m,5,0,voucher")};
constexpr int kSentences = 1000;

QByteArray manySentences() {
    QByteArray bytes;
    for (int i = 0; i < kSentences; ++i) bytes += encodeSentence(kSentence);
    return bytes;
}

void BM_EncodeSentence(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(encodeSentence(kSentence));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeSentence);

void BM_DecodeOneChunk(benchmark::State& state) {
    const QByteArray bytes = manySentences();
    for (auto _ : state) {
        SentenceReader reader;
        reader.append(bytes);
        int n = 0;
        while (auto s = reader.next()) ++n;
        if (n != kSentences) state.SkipWithError("lost sentences");
    }
    state.SetItemsProcessed(state.iterations() * kSentences);
}
BENCHMARK(BM_DecodeOneChunk);

void BM_DecodeChunks1To64(benchmark::State& state) {
    const QByteArray bytes = manySentences();
    QRandomGenerator random(7);
    QList<QByteArrayView> chunks;
    for (qsizetype pos = 0; pos < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(random.bounded(1, 65), bytes.size() - pos);
        chunks.append(QByteArrayView(bytes).sliced(pos, n));
        pos += n;
    }
    for (auto _ : state) {
        SentenceReader reader;
        int n = 0;
        for (const QByteArrayView& chunk : chunks) {
            reader.append(chunk);
            while (auto s = reader.next()) ++n;
        }
        if (n != kSentences) state.SkipWithError("lost sentences");
    }
    state.SetItemsProcessed(state.iterations() * kSentences);
    state.counters["chunks"] = double(chunks.size());
}
BENCHMARK(BM_DecodeChunks1To64);

void BM_TaggedRoundTrip(benchmark::State& state) {
    fakes::FakeRouter router;
    if (!router.listen()) return state.SkipWithError("router did not listen");
    RouterOSClient client(router.host(), QStringLiteral("admin"), QStringLiteral("secret"), router.port(), false);
    if (!testing_support::run(client.login())) return state.SkipWithError("login failed");
    for (auto _ : state) {
        const TaggedResponse r =
            testing_support::run(client.talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("bench")));
        if (r.isTrap) state.SkipWithError("trap");
        router.clearReceived();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaggedRoundTrip)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
