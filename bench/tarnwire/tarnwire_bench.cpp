// Sentences encoded and decoded per second (decoding whole buffers and the same bytes cut into
// 1 to 64 byte chunks, side by side), and tagged round trips per second against the loopback
// router (on a thread of its own) on one kept connection, beside a raw baseline: the same request
// and reply bytes ping-ponged over a blocking loopback socket between two threads, with no code of
// ours. BM_TaggedRoundTripSharedThread keeps the router on the client's thread, as before, for
// comparison; the bare-router variant puts a blocking responder of no code of ours in the loopback
// router's place, so that the two side by side show the router's own share.
#include "tarnwire/routeros_client.h"
#include "tarnwire/wire.h"

#include "common/smoke.h"
#include "fakes/fake_router.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QThread>
#include <QStringDecoder>

#include <cstdio>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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
        while (auto s = reader.next()) n += *s == kSentence ? 1 : kSentences + 1;
        if (n != kSentences) state.SkipWithError("lost or garbled sentences");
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
            while (auto s = reader.next()) n += *s == kSentence ? 1 : kSentences + 1;
        }
        if (n != kSentences) state.SkipWithError("lost or garbled sentences");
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

// The loopback router on a thread of its own with its own event loop, as a real router is a peer
// of its own: the client's side alone is on the benchmark's thread, like the raw baseline's.
class RouterThread {
public:
    RouterThread() {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        onRouterThread([this] {
            m_router = std::make_unique<fakes::FakeRouter>();
            m_listening = m_router->listen();
            m_port = m_router->port();
        });
    }
    ~RouterThread() {
        onRouterThread([this] { m_router.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_listening; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    void clearReceived() {
        onRouterThread([this] { m_router->clearReceived(); });
    }

private:
    template<typename F>
    void onRouterThread(F f) {
        QMetaObject::invokeMethod(&m_context, std::move(f), Qt::BlockingQueuedConnection);
    }
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<fakes::FakeRouter> m_router;
    bool m_listening = false;
    quint16 m_port = 0;
};

template<typename Router>
void taggedRoundTrips(benchmark::State& state, Router& router) {
    if (!router.listen()) return state.SkipWithError("router did not listen");
    RouterOSClient client(router.host(), QStringLiteral("admin"), QStringLiteral("secret"), router.port(), false);
    if (!testing_support::run(client.login())) return state.SkipWithError("login failed");
    int n = 0;
    for (auto _ : state) {
        const TaggedResponse r =
            testing_support::run(client.talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("bench")));
        if (r.isTrap) state.SkipWithError("trap");
        if (++n % 1024 == 0) router.clearReceived();
    }
    state.SetItemsProcessed(state.iterations());
}

// The started router thread behind the same listen() as the fake's.
struct ThreadedRouter {
    RouterThread thread;
    bool listen() { return thread.listening(); }
    QString host() const { return thread.host(); }
    quint16 port() const { return thread.port(); }
    void clearReceived() { thread.clearReceived(); }
};

void BM_TaggedRoundTrip(benchmark::State& state) {
    ThreadedRouter router;
    taggedRoundTrips(state, router);
}
BENCHMARK(BM_TaggedRoundTrip)->MinTime(bench_smoke::minTime(2.0));

void BM_TaggedRoundTripSharedThread(benchmark::State& state) {
    fakes::FakeRouter router;
    taggedRoundTrips(state, router);
}
BENCHMARK(BM_TaggedRoundTripSharedThread)->MinTime(bench_smoke::minTime(2.0));

// The wire bytes of a sentence of short words, built here so that the baseline runs no code of ours.
std::string rawSentence(std::initializer_list<const char*> words) {
    std::string out;
    for (const char* w : words) {
        out += char(std::strlen(w));
        out += w;
    }
    out += '\0';
    return out;
}

// What talkTagged("/system/identity/print", {}, "bench") sends and the loopback router answers.
const std::string kRawRequest = rawSentence({"/system/identity/print", ".tag=bench"});
const std::string kRawReply = rawSentence({"!re", "=name=MikroTik", ".tag=bench"}) + rawSentence({"!done", ".tag=bench"});

bool readExactly(int fd, char* to, size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd, to, n);
        if (got <= 0) return false;
        to += got;
        n -= size_t(got);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// A blocking loopback connection whose far end, on a thread of its own, answers each request with
// the reply bytes.
class RawPingPong {
public:
    RawPingPong() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (listener >= 0) ::close(listener);
            return;
        }
        m_client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(listener);
            return;
        }
        m_server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int one = 1;
        ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(m_server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_thread = std::thread([fd = m_server] {
            std::string request(kRawRequest.size(), '\0');
            while (readExactly(fd, request.data(), request.size())) {
                if (request != kRawRequest || !writeAll(fd, kRawReply)) break;
            }
        });
        m_ready = m_server >= 0;
    }
    ~RawPingPong() {
        if (m_client >= 0) {
            ::shutdown(m_client, SHUT_RDWR);
            ::close(m_client);
        }
        if (m_thread.joinable()) m_thread.join();
        if (m_server >= 0) ::close(m_server);
    }
    bool ready() const { return m_ready; }
    // One request out, the whole reply back, checked byte for byte.
    bool roundTrip() {
        if (!writeAll(m_client, kRawRequest) || !readExactly(m_client, m_reply.data(), m_reply.size())) return false;
        return m_reply == kRawReply;
    }

private:
    int m_client = -1;
    int m_server = -1;
    bool m_ready = false;
    std::thread m_thread;
    std::string m_reply = std::string(kRawReply.size(), '\0');
};

void BM_RawPingPong(benchmark::State& state) {
    RawPingPong raw;
    if (!raw.ready()) return state.SkipWithError("no loopback connection");
    for (auto _ : state) {
        if (!raw.roundTrip()) return state.SkipWithError("wrong reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPingPong)->MinTime(bench_smoke::minTime(2.0));

// A router reduced to what the round trip needs, with no code of ours and no event loop: a blocking
// thread that accepts one connection, answers every "/login" with "!done" and the identity print
// with the reply bytes of the raw baseline. Beside the loopback router it shows what the fake's
// own work on its thread costs the client's figure.
class BareRouter {
public:
    BareRouter() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 1) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BareRouter() {
        if (m_listener >= 0) ::shutdown(m_listener, SHUT_RDWR);
        if (const int fd = m_connection.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        if (m_listener >= 0) ::close(m_listener);
    }
    bool listen() const { return m_port != 0; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    void clearReceived() {}

private:
    void serve() {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        m_connection = fd;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string done = rawSentence({"!done"});
        std::string in;
        char chunk[4096];
        while (true) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) break;
            in.append(chunk, size_t(got));
            // Whole sentences of short words (one-byte length prefixes) off the front.
            size_t end = 0;
            while (end < in.size() && in[end] != 0 && uchar(in[end]) < 0x80) end += 1 + size_t(uchar(in[end]));
            if (end < in.size() && in[end] != 0) break;  // a long word: not ours to answer
            if (end >= in.size()) continue;
            const std::string sentence = in.substr(0, end + 1);
            in.erase(0, end + 1);
            const bool login = sentence.compare(1, 6, "/login") == 0;
            if (!login && sentence != kRawRequest) break;
            if (!writeAll(fd, login ? done : kRawReply)) break;
        }
        m_connection = -1;
        ::close(fd);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<int> m_connection{-1};
    std::thread m_thread;
};

// The client's tagged round trip and the raw ping-pong in alternating batches, so that the load of
// a shared machine falls on both alike; the ratio is the target's figure.
// A batch of tagged round trips awaited one after another in one coroutine, as the program's
// callers await them; gives how many were answered without a trap.
QCoro::Task<int> taggedRoundTripBatch(RouterOSClient* client, int n) {
    int answered = 0;
    for (int k = 0; k < n; ++k) {
        const TaggedResponse r = co_await client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("bench"));
        if (!r.isTrap) ++answered;
    }
    co_return answered;
}

template<typename Router>
void taggedVersusRawInterleaved(benchmark::State& state, Router& router) {
    if (!router.listen()) return state.SkipWithError("router did not listen");
    RouterOSClient client(router.host(), QStringLiteral("admin"), QStringLiteral("secret"), router.port(), false);
    if (!testing_support::run(client.login())) return state.SkipWithError("login failed");
    RawPingPong raw;
    if (!raw.ready()) return state.SkipWithError("no loopback connection");
    constexpr int kBatch = 64;
    std::chrono::nanoseconds rawTime{0}, clientTime{0};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            if (!raw.roundTrip()) return state.SkipWithError("wrong raw reply");
        }
        const auto t1 = std::chrono::steady_clock::now();
        // One run of the event loop per batch: a loop started and stopped per call costs about as
        // much as the call itself, and no caller of the program pays it.
        if (testing_support::run(taggedRoundTripBatch(&client, kBatch)) != kBatch) return state.SkipWithError("trap");
        const auto t2 = std::chrono::steady_clock::now();
        rawTime += t1 - t0;
        clientTime += t2 - t1;
        router.clearReceived();
    }
    const double n = double(state.iterations()) * kBatch;
    const double rawRate = n / std::chrono::duration<double>(rawTime).count();
    const double clientRate = n / std::chrono::duration<double>(clientTime).count();
    state.counters["raw_round_trips_per_s"] = rawRate;
    state.counters["client_round_trips_per_s"] = clientRate;
    state.counters["ratio"] = clientRate / rawRate;
}

void BM_TaggedRoundTripVersusRawInterleaved(benchmark::State& state) {
    ThreadedRouter router;
    taggedVersusRawInterleaved(state, router);
}
BENCHMARK(BM_TaggedRoundTripVersusRawInterleaved)->MinTime(bench_smoke::minTime(3.0));

// Against the bare router: the client's side alone, beside the same raw baseline.
void BM_TaggedRoundTripBareRouterVersusRawInterleaved(benchmark::State& state) {
    BareRouter router;
    taggedVersusRawInterleaved(state, router);
}
BENCHMARK(BM_TaggedRoundTripBareRouterVersusRawInterleaved)->MinTime(bench_smoke::minTime(3.0));

// The former set-up, the router on the client's thread, for the before and after figures.
void BM_TaggedRoundTripSharedThreadVersusRawInterleaved(benchmark::State& state) {
    fakes::FakeRouter router;
    taggedVersusRawInterleaved(state, router);
}
BENCHMARK(BM_TaggedRoundTripSharedThreadVersusRawInterleaved)->MinTime(bench_smoke::minTime(3.0));

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
