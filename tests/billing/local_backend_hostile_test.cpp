// The local backend stand-in against requests an attacker would send: oversized, slow, idle,
// misaddressed, cross-origin and forged ones, over raw sockets on loopback. Each must get its
// status, leave the wallet and top-ups as they were, and cost the program no more than a little
// memory.
#include "platform/local_backend.h"

#include "billing_fakes.h"
#include "core/value.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "platform/functions_client.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

using namespace pennawick;
using namespace billing_testing;
using namespace std::chrono_literals;
using testing_support::run;

namespace {

// Reads the VmRSS line of /proc/self/status; mid(6) skips the "VmRSS:" label and the first field
// is the figure in kB. Returns 0 when the file cannot be opened or has no such line, so the memory
// check in TearDown then compares 0 with 0.
qint64 residentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// What a raw client sends: the head, then `fillerBytes` more bytes ('a') in chunks with a pause
// after each; it stops sending as soon as an answer comes or the server closes.
struct Send {
    QByteArray head;
    qint64 fillerBytes = 0;
    // Each send offers at most this many bytes. Because the filler is sent with MSG_DONTWAIT, a
    // partial write only advances the count and the rest goes in a later call.
    int chunk = 64 * 1024;
    // Zero means no sleep between chunks. The byte-at-a-time case uses 1-byte chunks with 100 ms
    // pauses.
    std::chrono::milliseconds pause{0};
};

struct Outcome {
    // Parsed by readAnswer from the three digits after "HTTP/1.1 ".
    int status = 0;  // 0: no answer
    QByteArray answer;
    bool closed = false;  // the server closed the connection
    // Measured from before the connect to after the read loop ends, so it includes the time spent
    // sending.
    std::chrono::milliseconds elapsed{0};
};

// Returns -1 when the connection is refused. A failed socket() also ends here, because connect on
// -1 fails.
int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Any event counts, not only data. POLLHUP or POLLERR from a closed peer also makes poll return
// above 0, and the recv that follows then returns 0 or an error.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Reads until the server closes or `limit` passes.
void readAnswer(int fd, Outcome& out, std::chrono::steady_clock::time_point limit) {
    char buf[4096];
    while (std::chrono::steady_clock::now() < limit) {
        // The 20 ms poll keeps the loop rechecking the deadline instead of blocking in recv.
        if (!readable(fd, 20)) continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is an orderly close and a negative value is an error such as a reset. Both count as
        // the server having closed.
        if (n <= 0) {
            out.closed = true;
            break;
        }
        out.answer.append(buf, n);
    }
    // For example, "HTTP/1.1 414 URI Too Long" gives 414. An answer that starts any other way
    // leaves status at 0, which no case expects.
    if (out.answer.startsWith("HTTP/1.1 ")) out.status = out.answer.mid(9, 3).toInt();
}

// Runs with blocking sockets on a worker thread, so the server's event loop on the main thread
// stays free to answer.
Outcome exchangeOnThread(quint16 port, Send s, std::chrono::milliseconds wait) {
    Outcome out;
    const auto started = std::chrono::steady_clock::now();
    const int fd = connectTo(port);
    // A failed connect returns status 0 and closed false, so every status expectation fails.
    if (fd < 0) return out;
    // MSG_NOSIGNAL turns a write to a closed socket into an EPIPE error instead of a SIGPIPE that
    // would end the test process. A short or failed head skips the filler.
    bool stop = ::send(fd, s.head.constData(), s.head.size(), MSG_NOSIGNAL) != s.head.size();
    const QByteArray chunk(s.chunk, 'a');
    for (qint64 sent = 0; !stop && sent < s.fillerBytes;) {
        // Stops feeding filler as soon as an answer or a close is pending. A server that refuses
        // early is therefore never sent the rest of a 200 MiB payload.
        if (readable(fd, 0)) break;
        const int n = static_cast<int>(std::min<qint64>(chunk.size(), s.fillerBytes - sent));
        const ssize_t w = ::send(fd, chunk.constData(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN means the socket's send buffer is full. The loop waits up to 5 ms for the server
        // to answer, then tries again, and the top of the loop notices if it did.
        if (w < 0 && errno == EAGAIN) {
            readable(fd, 5);
            continue;
        }
        // Any other error, such as a reset after the server closed, ends sending.
        if (w <= 0) break;
        sent += w;
        if (s.pause.count() > 0) std::this_thread::sleep_for(s.pause);
    }
    // The wait for the answer starts only once sending stops, so a slow sender does not use up the
    // answer's time.
    readAnswer(fd, out, std::chrono::steady_clock::now() + wait);
    ::close(fd);
    out.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return out;
}

// The client runs on a thread of its own while this one runs the server's event loop.
template<typename T>
T whileServing(std::future<T> f) {
    while (f.wait_for(0ms) != std::future_status::ready) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Rethrows any exception thrown on the client thread.
    return f.get();
}

// The 5 s default is far above the test limits, so an exchange that runs that long means the
// server never closed.
Outcome exchange(quint16 port, Send s, std::chrono::milliseconds wait = 5000ms) {
    return whileServing(std::async(std::launch::async, exchangeOnThread, port, std::move(s), wait));
}

// Small limits let the idle and total timeouts fire within each test. With these values, a request
// that dribbles in never idles for 300 ms yet is still cut off at 1000 ms.
local_http::Limits testLimits() {
    local_http::Limits l;
    l.maxConnections = 8;
    l.idleTimeout = 300ms;
    l.totalTimeout = 1000ms;
    return l;
}

class HostileRequests : public ::testing::Test {
protected:
    // The store and the sign-in come first because the backend takes pointers to both. The backend
    // is started before its port and base URL are read.
    void SetUp() override {
        store = std::make_unique<EmbeddedDocumentStore>(dir.filePath(QStringLiteral("store.sqlite")));
        auth = std::make_unique<EmbeddedAuthClient>(dir.filePath(QStringLiteral("account.json")));
        // Signs the operator in so the wallet and top-up paths can be built from the uid.
        uid = run(auth->signInWithGoogle({})).user->uid;
        LocalBackendOptions options;
        options.limits = testLimits();
        backend = std::make_unique<LocalBackend>(store.get(), auth.get(), auth->tokenSigner(), options);
        backend->start();
        port = static_cast<quint16>(backend->baseUrl().port());
        host = "127.0.0.1:" + QByteArray::number(port);
        client = std::make_unique<FunctionsClient>(auth.get(), backend->baseUrl());
        // A balance to lose and a pending top-up to forge.
        const CashInResult first = run(client->createWalletCashIn(50.0)).result;
        // Paying the first top-up through a raw POST creates the wallet with a balance. A failed
        // ASSERT here stops the test before it runs.
        ASSERT_EQ(post(pathOf(first, "pay"), tokenOf(first)).status, 200);
        // Left pending, this top-up is the target the pay and cancel cases try to move.
        pending = run(client->createWalletCashIn(250.0)).result;
        before = billingState();
        // The baseline is taken after setup, so what the backend and store allocate on start-up is
        // not counted.
        residentBefore = residentKiB();
    }

    void TearDown() override {
        // AlteredTokensAndReplayedPaymentsChangeNothing moves `before` to its paid state, so this
        // check compares against that state there.
        EXPECT_EQ(billingState(), before) << "a refused request changed the wallet or a top-up";
        // Refused requests are not held: the program grows by far less than what was sent.
        EXPECT_LT(residentKiB() - residentBefore, 24 * 1024) << "resident memory grew";
        // Every refused connection must end closed, counted from the server's side.
        EXPECT_TRUE(testing_support::waitUntil([&] { return backend->openConnections() == 0; }));
    }

    // One line for the wallet, then one "id=data" line per top-up, so any write to either shows as
    // a change of text.
    QString billingState() {
        QStringList out;
        const QString wallet = QStringLiteral("users/%1/billing/wallet").arg(uid);
        const auto w = run(store->get(wallet));
        out << Value(w.data).textForm();
        for (const auto& d : run(store->query(Query(wallet + QStringLiteral("/topups")))).docs)
            out << d.id + QLatin1Char('=') + Value(d.data).textForm();
        return out.join(QLatin1Char('\n'));
    }

    // Appends "/pay" or "/cancel" to the payment URL's path and drops its query.
    static QByteArray pathOf(const CashInResult& c, const char* action) {
        return QUrl(c.paymentUrl()).path().toLatin1() + '/' + action;
    }
    static QByteArray tokenOf(const CashInResult& c) {
        return QUrlQuery(QUrl(c.paymentUrl())).queryItemValue(QStringLiteral("token")).toLatin1();
    }

    // Host and Origin both name the backend's own loopback authority, so only the part a case
    // alters differs from an accepted request. Any `extra` headers go before Content-Length.
    QByteArray postHead(const QByteArray& path, qsizetype length, const QByteArray& extra = {}) const {
        return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extra +
               "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    }
    Outcome post(const QByteArray& path, const QByteArray& token) {
        const QByteArray form = "token=" + token;
        return exchange(port, {postHead(path, form.size()) + form});
    }

    QTemporaryDir dir;
    std::unique_ptr<EmbeddedDocumentStore> store;
    std::unique_ptr<EmbeddedAuthClient> auth;
    QString uid;
    std::unique_ptr<LocalBackend> backend;
    std::unique_ptr<FunctionsClient> client;
    quint16 port = 0;
    QByteArray host;
    CashInResult pending;
    QString before;
    qint64 residentBefore = 0;
};

// 300 MiB is 314572800 bytes, the Content-Length the unsigned-body case declares.
constexpr qint64 k300MiB = 300ll * 1024 * 1024;
constexpr qint64 k200MiB = 200ll * 1024 * 1024;

}  // namespace

TEST_F(HostileRequests, OversizedAndMalformedRequestsAreRefusedBeforeTheyAreRead) {
    const QByteArray h = host;
    // Has no Content-Length of its own, so each case adds the framing it tests.
    const QByteArray usage = "POST /api/usage-record HTTP/1.1\r\nHost: " + h + "\r\n";
    QByteArray manyHeaders = "GET / HTTP/1.1\r\nHost: " + h + "\r\n";
    // 200 short headers, each valid alone, which the server must refuse as too many.
    for (int i = 0; i < 200; ++i) manyHeaders += "X-" + QByteArray::number(i) + ": 1\r\n";
    const struct {
        const char* what;
        Send send;
        int status;
    } cases[] = {
        {"a 200 MiB request line", {"GET /", k200MiB}, 414},
        {"a 200 MiB header line", {"GET / HTTP/1.1\r\nHost: " + h + "\r\nX-Big: ", k200MiB}, 431},
        {"too many headers", {manyHeaders + "\r\n"}, 431},
        {"a 300 MiB body without sign-in", {usage + "Content-Length: 314572800\r\n\r\n", k300MiB}, 413},
        {"a body a byte over the limit", {usage + "Content-Length: 8193\r\n\r\n", 8193}, 413},
        {"a Content-Length past 64 bits", {usage + "Content-Length: 99999999999999999999999\r\n\r\n{}"}, 413},
        {"a negative Content-Length", {usage + "Content-Length: -1\r\n\r\n{}"}, 400},
        {"a signed Content-Length", {usage + "Content-Length: +2\r\n\r\n{}"}, 400},
        {"a list as Content-Length", {usage + "Content-Length: 2, 2\r\n\r\n{}"}, 400},
        {"a repeated Content-Length", {usage + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"}, 400},
        {"a hex Content-Length", {usage + "Content-Length: 0x2\r\n\r\n{}"}, 400},
        {"a POST without Content-Length", {usage + "\r\n{}"}, 411},
        {"a chunked body", {usage + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"}, 501},
        {"a folded header", {"GET / HTTP/1.1\r\nHost: " + h + "\r\nX-A: 1\r\n  2\r\n\r\n"}, 400},
        {"bare LF line ends", {"GET / HTTP/1.1\nHost: " + h + "\n\n"}, 400},
        {"no HTTP version", {"GET /\r\nHost: " + h + "\r\n\r\n"}, 400},
        {"another protocol version", {"GET / HTTP/2.0\r\nHost: " + h + "\r\n\r\n"}, 505},
        {"a target that is not a path", {"GET http://evil.example/ HTTP/1.1\r\nHost: " + h + "\r\n\r\n"}, 400},
        {"a control byte in a header", {"GET / HTTP/1.1\r\nHost: " + h + "\r\nX-A: a\x01z\r\n\r\n"}, 400},
    };
    // The oversized cases stop sending as soon as the status arrives, so each finishes after a
    // small part of its filler.
    for (const auto& c : cases) {
        const Outcome o = exchange(port, c.send);
        EXPECT_EQ(o.status, c.status) << c.what << ": " << o.answer.left(200).toStdString();
        // A refusal must also close the connection; none may be kept for a further request.
        EXPECT_TRUE(o.closed) << c.what;
    }
}

TEST_F(HostileRequests, SlowIdleAndHalfSentRequestsAreCutOff) {
    const QByteArray usage = "POST /api/usage-record HTTP/1.1\r\nHost: " + host + "\r\n";
    const struct {
        const char* what;
        Send send;
    } cases[] = {
        {"a connection that sends nothing", {QByteArray()}},
        {"half a request line", {"GET /checkout"}},
        {"a head without its end", {"GET / HTTP/1.1\r\nHost: " + host + "\r\n"}},
        {"a body that stops short", {usage + "Content-Length: 100\r\n\r\n{\"eventType\""}},
        // One byte every 100 ms never trips the idle limit, only the total one.
        {"a request sent a byte at a time", {"GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ", 100, 1, 100ms}},
    };
    // The 408 answer must come from the server's own timeouts. The byte-at-a-time case would take
    // about 10 s to send its 100 bytes at 100 ms each.
    for (const auto& c : cases) {
        const Outcome o = exchange(port, c.send);
        EXPECT_EQ(o.status, 408) << c.what << ": " << o.answer.left(200).toStdString();
        EXPECT_TRUE(o.closed) << c.what;
        // With a total limit of 1000 ms, 2500 ms leaves room for scheduling while still failing a
        // server that waits for the client.
        EXPECT_LT(o.elapsed, 2500ms) << c.what;
    }
}

// A second server with 3 s idle and 5 s total limits, so its idle connections stay open for the
// whole flood of new ones.
TEST_F(HostileRequests, ConnectionsPastTheLimitAreAnswered503AndTheServerRecovers) {
    // Idle connections that outlast the flood of new ones.
    LocalBackendOptions options;
    options.limits = testLimits();
    options.limits.idleTimeout = 3000ms;
    options.limits.totalTimeout = 5000ms;
    LocalBackend server(store.get(), auth.get(), auth->tokenSigner(), options);
    server.start();
    const auto serverPort = static_cast<quint16>(server.baseUrl().port());
    const int limit = options.limits.maxConnections;
    std::vector<int> idle;
    // Connects as many sockets as the limit allows and sends nothing on them.
    for (int i = 0; i < limit; ++i) idle.push_back(connectTo(serverPort));
    // The flood must not start before the server has counted every idle connection.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.openConnections() == limit; }));

    // Many more: each is told at once, and none stays open.
    auto extra = std::async(std::launch::async, [serverPort, limit] {
        int refused = 0;
        // 160 connections with the default limit of 8. Each sends nothing and only reads, so a 503
        // must come unprompted.
        for (int i = 0; i < 20 * limit; ++i) {
            Outcome o;
            const int fd = connectTo(serverPort);
            readAnswer(fd, o, std::chrono::steady_clock::now() + 2s);
            ::close(fd);
            // A 503 counts only with a close; an answered connection left open is a failure too.
            refused += o.status == 503 && o.closed ? 1 : 0;
        }
        return refused;
    });
    EXPECT_EQ(whileServing(std::move(extra)), 20 * limit);
    // The refused connections must not take slots; only the 8 idle ones remain counted.
    EXPECT_EQ(server.openConnections(), limit);

    // The idle ones run out of time and are closed; then requests get through again.
    auto cutOff = std::async(std::launch::async, [idle] {
        int answered = 0;
        for (int fd : idle) {
            Outcome o;
            // The sockets are read one after another, but all idled from the same start. Later
            // ones have already been answered 408 and closed by the time their turn comes, well
            // within 6 s.
            readAnswer(fd, o, std::chrono::steady_clock::now() + 6s);
            ::close(fd);
            answered += o.status == 408 && o.closed ? 1 : 0;
        }
        return answered;
    });
    EXPECT_EQ(whileServing(std::move(cutOff)), limit);
    // A closed connection leaves the count once the server has seen the close, which can be after
    // the client has.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.openConnections() == 0; }));
    // The request target is the page's path and query, with the scheme and authority removed.
    const QByteArray page = QUrl(pending.paymentUrl()).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const Outcome o = exchange(serverPort, {"GET " + page + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                            QByteArray::number(serverPort) + "\r\n\r\n"});
    EXPECT_EQ(o.status, 200);
    // The answered connection is also closed, and the count returns to zero.
    EXPECT_TRUE(testing_support::waitUntil([&] { return server.openConnections() == 0; }));
}

TEST_F(HostileRequests, OnlyOurOwnHostAndOriginAreServed) {
    const QByteArray token = tokenOf(pending);
    const QByteArray form = "token=" + token;
    const QByteArray pay = pathOf(pending, "pay");
    const QByteArray cancel = pathOf(pending, "cancel");
    const QByteArray page = QUrl(pending.paymentUrl()).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    // The backend's port as text, for the Host values that change only the name.
    const QByteArray port_ = QByteArray::number(port);
    auto withHeaders = [&](const QByteArray& method, const QByteArray& path, const QByteArray& headers,
                           const QByteArray& body = {}) {
        // Only the headers each case passes are sent, so a missing or doubled Host is exactly what
        // the case gives.
        QByteArray r = method + ' ' + path + " HTTP/1.1\r\n" + headers;
        // The form headers are added only with a body, so the GET cases carry neither Content-Type
        // nor Content-Length.
        if (!body.isEmpty()) r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        return Send{r + "\r\n" + body};
    };
    const struct {
        const char* what;
        Send send;
        int status;
    } cases[] = {
        {"a rebinding DNS name", withHeaders("GET", page, "Host: evil.example:" + port_ + "\r\n"), 421},
        {"localhost by name", withHeaders("GET", page, "Host: localhost:" + port_ + "\r\n"), 421},
        {"another port", withHeaders("GET", page, "Host: 127.0.0.1:1\r\n"), 421},
        {"no port", withHeaders("GET", page, "Host: 127.0.0.1\r\n"), 421},
        {"no Host", withHeaders("GET", page, ""), 400},
        {"two Hosts", withHeaders("GET", page, "Host: " + host + "\r\nHost: " + host + "\r\n"), 400},
        {"a rebound Pay", withHeaders("POST", pay, "Host: evil.example\r\nOrigin: http://evil.example\r\n", form), 421},
        {"Pay from another site", withHeaders("POST", pay, "Host: " + host + "\r\nOrigin: http://evil.example\r\n", form), 403},
        {"Cancel from another site", withHeaders("POST", cancel, "Host: " + host + "\r\nOrigin: https://evil.example\r\n", form), 403},
        {"Pay from another local port", withHeaders("POST", pay, "Host: " + host + "\r\nOrigin: http://127.0.0.1:1\r\n", form), 403},
        {"Pay from an opaque origin", withHeaders("POST", pay, "Host: " + host + "\r\nOrigin: null\r\n", form), 403},
        {"Pay without Origin", withHeaders("POST", pay, "Host: " + host + "\r\n", form), 403},
    };
    for (const auto& c : cases) {
        const Outcome o = exchange(port, c.send);
        EXPECT_EQ(o.status, c.status) << c.what << ": " << o.answer.left(200).toStdString();
        // No refusal may echo the pending top-up's token back in its answer.
        EXPECT_FALSE(o.answer.contains(token)) << c.what;
    }
}

TEST_F(HostileRequests, AlteredTokensAndReplayedPaymentsChangeNothing) {
    const QByteArray token = tokenOf(pending);
    QByteArray changed = token;
    // Always replaces character 5 with a different letter: 'A' becomes 'B' and anything else
    // becomes 'A'.
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    const QByteArray pay = pathOf(pending, "pay");
    // The page path without its query, so each case appends its own token value.
    const QByteArray page = QUrl(pending.paymentUrl()).path().toLatin1();
    const struct {
        const char* what;
        QByteArray value;  // what follows "token=" in the form and the page's query
    } cases[] = {
        {"a character appended", token + "A"},
        {"a newline appended", token + "%0A"},
        {"a raw encoded twin", token.left(42) + "%" + QByteArray::number(token.at(42), 16).toUpper()},
        {"a character changed", changed},
        {"one character short", token.left(42)},
        {"empty", ""},
        {"the token twice", token + "&token=" + token},
        {"another token after it", token + "&token=" + changed},
        {"non-ASCII appended", token + "%C4%80"},
    };
    // Each value is tried both as the pay form's token and as the page's query token, and both
    // must be 404.
    for (const auto& c : cases) {
        EXPECT_EQ(post(pay, c.value).status, 404) << c.what;
        // The value goes into the request target as it stands, percent escapes included.
        const Outcome o = exchange(port, {"GET " + page + "?token=" + c.value + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"});
        EXPECT_EQ(o.status, 404) << c.what;
    }

    // Paid once, the same post again is a conflict and credits nothing more.
    EXPECT_EQ(post(pay, token).status, 200);
    // The real token pays the top-up once, so the state must now differ from the one taken in
    // SetUp.
    const QString paid = billingState();
    EXPECT_NE(paid, before);
    // Both replaying pay and cancelling the paid top-up are conflicts and leave the state as paid.
    EXPECT_EQ(post(pay, token).status, 409);
    EXPECT_EQ(post(pathOf(pending, "cancel"), token).status, 409);
    EXPECT_EQ(billingState(), paid);
    // Lets TearDown's unchanged-state check compare against the paid state.
    before = paid;
}
