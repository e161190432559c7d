// Fuzzes what both router paths do with bytes from a router (the client and the service's
// one-shot path read through the same SentenceReader): the client's chunk-by-chunk receive step
// with requests waiting, the login judging, and two invariants of the reader: cutting the same
// bytes into other chunks gives the same sentences, and re-encoding a decoded sentence reads back
// the same words.
#include "tarnwire/errors.h"
#include "tarnwire/login.h"
#include "tarnwire/routing.h"
#include "tarnwire/wire.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

using namespace tarnwire;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Outcome {
    Reply sentences;
    bool failed = false;
};

Outcome readInPieces(QByteArrayView bytes, FuzzedDataProvider* pieces) {
    SentenceReader reader;
    Outcome out;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype n = bytes.size() - pos;
        if (pieces) n = std::min<qsizetype>(n, pieces->ConsumeIntegralInRange<int>(1, 64));
        reader.append(bytes.sliced(pos, n));
        pos += n;
        try {
            while (auto s = reader.next()) out.sentences.append(*s);
        } catch (const Error&) {
            out.failed = true;
            check(reader.bufferedBytes() == 0);
            return out;
        }
    }
    return out;
}

// Reads a settled request as its waiter would, and runs the reply helpers over the result.
void consume(const std::shared_ptr<Completion>& c) {
    check(c->isSettled());
    if (auto u = std::dynamic_pointer_cast<UntaggedCompletion>(c)) {
        try {
            const Reply reply = CompletionAwaiter<Reply>(u).await_resume();
            (void)parseReply(reply);
            (void)formatReply(reply);
            try {
                if (const auto challenge = checkLoginReply(reply)) (void)challengeLoginSentence(QStringLiteral("u"), QStringLiteral("p"), *challenge);
            } catch (const Error&) {
            }
            try {
                checkChallengeReply(reply);
            } catch (const LoginError&) {
            }
            if (!reply.isEmpty() && !reply.first().isEmpty() && reply.first().first() == QLatin1String("!trap")) {
                (void)RouterOSTrapError({QStringLiteral("/x")}, reply).what();
            }
        } catch (const Error&) {
        }
    } else if (auto t = std::dynamic_pointer_cast<TaggedCompletion>(c)) {
        try {
            (void)CompletionAwaiter<TaggedResponse>(t).await_resume();
        } catch (const Error&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::string controls = fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string payload = fdp.ConsumeRemainingBytesAsString();
    const QByteArrayView bytes(payload.data(), qsizetype(payload.size()));

    // The reader does not care how the bytes are cut.
    FuzzedDataProvider pieces(reinterpret_cast<const uint8_t*>(controls.data()), controls.size());
    const Outcome whole = readInPieces(bytes, nullptr);
    const Outcome cut = readInPieces(bytes, &pieces);
    check(whole.failed == cut.failed);
    check(whole.sentences == cut.sentences);
    for (const Sentence& s : whole.sentences) {
        const Outcome again = readInPieces(encodeSentence(s), nullptr);
        check(!again.failed && again.sentences.size() == 1 && again.sentences.first() == s);
    }

    // The receive step with tagged and untagged requests waiting, re-armed as replies complete.
    FuzzedDataProvider steps(reinterpret_cast<const uint8_t*>(controls.data()), controls.size());
    SentenceReader reader;
    ReplyRouter router;
    static const QString tags[] = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("t"), QString()};
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const uint8_t op = steps.ConsumeIntegral<uint8_t>();
        if (op & 1) router.expectUntagged();
        if (op & 2) router.expectTagged(tags[(op >> 2) & 3]);
        const qsizetype n = std::min<qsizetype>(bytes.size() - pos, 1 + (op >> 4) * 4);
        Settled settled;
        const bool inStep = receiveChunk(reader, router, bytes.sliced(pos, n), settled);
        pos += n;
        for (const auto& c : settled) consume(c);
        if (!inStep) {
            check(reader.bufferedBytes() == 0);
            check(router.pendingTaggedCount() == 0 && !router.hasPendingUntagged());
        }
    }
    return 0;
}
