// Sentences encoded and decoded per second (decoding whole buffers and the same bytes cut into
// 1 to 64 byte chunks, side by side), and tagged round trips per second against the loopback
// router on one kept connection.
#include "tarnwire/routeros_client.h"
#include "tarnwire/wire.h"

#include "fakes/fake_router.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cstdio>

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

// Received words decoded one by one: the strict check of decodeWord against Qt's own strict
// decoder (QStringDecoder, stateless, error flagged) on the same words, side by side. Both must
// refuse the same malformed words; the bench checks that before it times anything.
QList<QByteArray> replyWords() {
    QList<QByteArray> words;
    for (const QString& w : kSentence) words << w.toUtf8();
    words << QByteArrayLiteral("=comment=Shop \xE2\x82\xB1" "5 caf\xC3\xA9 \xF0\x9F\x98\x80");
    words << QByteArray(200, 'x');
    return words;
}

QString qtDecode(QByteArrayView bytes, bool* ok) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString out = decoder.decode(bytes);
    *ok = !decoder.hasError();
    return out;
}

bool sameVerdicts() {
    const char* const malformed[] = {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xED\xA0\x80",
                                     "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82", "a\xC3"};
    for (const char* m : malformed) {
        bool ok = true;
        qtDecode(QByteArrayView(m), &ok);
        bool refused = false;
        try {
            decodeWord(QByteArrayView(m));
        } catch (const std::exception&) {
            refused = true;
        }
        if (ok || !refused) {
            std::fprintf(stderr, "the decoders disagree on a malformed word (Qt accepts: %d)\n", int(ok));
            return false;
        }
    }
    for (const QByteArray& w : replyWords()) {
        bool ok = false;
        if (qtDecode(w, &ok) != decodeWord(w) || !ok) return false;
    }
    return true;
}

void BM_DecodeWordsStrictCheck(benchmark::State& state) {
    const QList<QByteArray> words = replyWords();
    for (auto _ : state)
        for (const QByteArray& w : words) benchmark::DoNotOptimize(decodeWord(w));
    state.SetItemsProcessed(state.iterations() * words.size());
}
BENCHMARK(BM_DecodeWordsStrictCheck);

void BM_DecodeWordsQStringDecoder(benchmark::State& state) {
    if (!sameVerdicts()) return state.SkipWithError("QStringDecoder judges words differently");
    const QList<QByteArray> words = replyWords();
    for (auto _ : state) {
        for (const QByteArray& w : words) {
            bool ok = false;
            benchmark::DoNotOptimize(qtDecode(w, &ok));
            if (!ok) state.SkipWithError("refused a well-formed word");
        }
    }
    state.SetItemsProcessed(state.iterations() * words.size());
}
BENCHMARK(BM_DecodeWordsQStringDecoder);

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
