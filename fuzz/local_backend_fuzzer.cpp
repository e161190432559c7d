// Fuzzes the local backend's request handling through its own reader and routes, on an embedded
// store of its own: the reader gives the same request however the bytes are cut, every request is
// answered with a known status, and only a Pay that the checkout page itself posts credits the
// wallet. Placeholders in the request reach past the checks the fuzzer cannot guess:
// in header values "@H" is the server's host, "@O" its origin and "@T" a valid bearer token; in
// the path "@U" is the operator's uid and "@P" the pending top-up's id; in the query and body
// "@K" is that top-up's checkout token.
#include "core/stream.h"
#include "fuzz_support.h"
#include "platform/auth_client.h"
#include "platform/embedded_store.h"
#include "platform/json_codec.h"
#include "platform/local_backend.h"
#include "platform/local_http.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <set>

using namespace pennawick;
using fuzz_support::check;

namespace {

// Holds a fixed user and token. `signInWithGoogle` hands back the stored user, and `idToken`
// returns the token whatever its argument.
class FuzzAuth : public AuthClient {
public:
    std::optional<AuthUser> currentUser() const override { return user; }
    Stream<std::optional<AuthUser>> authStateChanges() override { return Stream<std::optional<AuthUser>>::fromValue(user); }
    QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential) override { co_return UserCredential{user}; }
    QCoro::Task<void> signOut() override { co_return; }
    QCoro::Task<QString> idToken(bool) override { co_return QString(token); }
    bool needsWebSignIn() const override { return false; }
    std::optional<AuthUser> user;
    QString token;
};

// Stores the task's result, sets `done` and quits the loop. The flag tells `await` whether the
// task already finished.
template<typename T>
QCoro::Task<void> driveInto(QCoro::Task<T> task, std::optional<T>* out, bool* done, QEventLoop* loop) {
    out->emplace(co_await task);
    *done = true;
    loop->quit();
}

template<typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> out;
    bool done = false;
    QEventLoop loop;
    driveInto<T>(std::move(task), &out, &done, &loop);
    // If the task completed before `exec` was reached, `quit` has already run. Calling `exec` then
    // would block forever, so it is skipped.
    if (!done) loop.exec();
    return std::move(*out);
}

// One `World` serves every input, so the store, wallet and pending top-up carry over from input to
// input.
struct World {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/local-backend-fuzz-XXXXXX")};
    std::unique_ptr<EmbeddedDocumentStore> store;
    FuzzAuth auth;
    std::shared_ptr<LocalTokenSigner> signer = std::make_shared<LocalTokenSigner>(QByteArray(32, 'k'));
    std::unique_ptr<LocalBackend> backend;
    QByteArray host, origin, bearer;
    QString uid = QStringLiteral("operator-1");
    QString pendingId;
    QByteArray pendingToken;

    // The order matters. The store must exist before the backend takes its pointer, and `start`
    // must run before the port is read. The bearer is signed for the operator's uid at the current
    // time. The first pending top-up needs a running backend.
    World() {
        store = std::make_unique<EmbeddedDocumentStore>(dir.filePath(QStringLiteral("store.sqlite")));
        AuthUser u;
        u.uid = uid;
        auth.user = u;
        backend = std::make_unique<LocalBackend>(store.get(), &auth, signer);
        backend->start();
        host = "127.0.0.1:" + QByteArray::number(backend->baseUrl().port());
        origin = "http://" + host;
        bearer = "Bearer " + signer->sign(uid, QString(), QDateTime::currentSecsSinceEpoch()).toLatin1();
        newPendingTopup();
    }

    // Posts a cash-in of 25.5 as the operator, then keeps the returned `topupId` and the `token`
    // query item of `paymentUrl`. Both are checked to be present, and the token to be 43
    // characters.
    void newPendingTopup() {
        local_http::Request r;
        r.method = "POST";
        r.path = QStringLiteral("/api/wallet-cash-in");
        r.headers = {{"Host", host}, {"Authorization", bearer}};
        r.body = R"({"amount":25.5})";
        const local_http::Answer a = await(backend->handle(r));
        check(a.status == 200);
        const ValueMap m = json::decode(a.body).toMap();
        pendingId = m.value(QStringLiteral("topupId")).toString();
        const QUrl url(m.value(QStringLiteral("paymentUrl")).toString());
        pendingToken = QUrlQuery(url).queryItemValue(QStringLiteral("token")).toLatin1();
        check(!pendingId.isEmpty() && pendingToken.size() == 43);
    }

    // Reads `totalCashIn` from the operator's wallet document.
    double cashedIn() {
        const auto snap = await(store->get(QStringLiteral("users/%1/billing/wallet").arg(uid)));
        return snap.data.value(QStringLiteral("totalCashIn")).toDouble();
    }
};

// Created once in `LLVMFuzzerInitialize` and never freed.
World* world = nullptr;

bool sameRequest(const local_http::Request& a, const local_http::Request& b) {
    return a.method == b.method && a.path == b.path && a.query == b.query && a.headers == b.headers && a.body == b.body;
}

// Small limits let short inputs reach the parser's refusal paths.
local_http::Limits fuzzLimits() {
    local_http::Limits l;
    l.maxRequestLineBytes = 512;
    l.maxHeaderBytes = 1024;
    l.maxHeaderCount = 12;
    l.maxBodyBytes = 512;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_LOGGING_RULES", "*=false");
    // Qt event loops and the backend's server need an application object before `World` is built.
    new QCoreApplication(*argc, *argv);
    world = new World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A first byte of 0 feeds the request in one piece; any other value is the slice size, 1 to
    // 255. Example: 3 with 10 bytes of wire feeds slices of 3, 3, 3 and 1.
    const qsizetype piece = data[0] == 0 ? qsizetype(size) : data[0];
    const QByteArrayView wire(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    local_http::RequestParser whole(fuzzLimits()), cut(fuzzLimits());
    const qsizetype usedWhole = whole.feed(wire);
    qsizetype usedCut = 0;
    // Feeding stops once the parser leaves `Incomplete`, so `usedCut` counts only what was offered
    // up to that point.
    for (qsizetype i = 0; i < wire.size() && cut.state() == local_http::RequestParser::State::Incomplete; i += piece)
        usedCut += cut.feed(wire.sliced(i, std::min(piece, wire.size() - i)));
    check(whole.state() == cut.state());
    check(usedWhole <= wire.size());
    if (whole.state() == local_http::RequestParser::State::Incomplete) {
        // An unfinished request must have consumed every byte, whether whole or cut.
        check(usedWhole == wire.size() && usedCut == wire.size());
        return 0;
    }
    if (whole.state() == local_http::RequestParser::State::Refused) {
        check(whole.refusalStatus() == cut.refusalStatus());
        check(whole.refusalStatus() >= 400 && whole.refusalStatus() <= 505);
        return 0;
    }
    // A finished request must have consumed the same bytes and read the same fields both ways.
    check(usedWhole == usedCut);
    check(sameRequest(whole.request(), cut.request()));
    check(whole.request().body.size() <= fuzzLimits().maxBodyBytes);

    local_http::Request req = whole.request();
    // Placeholders are replaced only after parsing, so the parser is still checked on the raw
    // bytes.
    for (auto& [k, v] : req.headers) {
        v.replace("@H", world->host);
        v.replace("@O", world->origin);
        v.replace("@T", world->bearer);
    }
    req.path.replace(QStringLiteral("@U"), world->uid);
    req.path.replace(QStringLiteral("@P"), world->pendingId);
    req.query.replace("@K", world->pendingToken);
    req.body.replace("@K", world->pendingToken);

    const double before = world->cashedIn();
    const local_http::Answer answer = await(world->backend->handle(req));
    // PENNAWICK_FUZZ_TRACE=1 shows what each input did, for replaying a finding.
    static const bool trace = qEnvironmentVariableIsSet("PENNAWICK_FUZZ_TRACE");
    if (trace) fprintf(stderr, "%s %s -> %d\n", req.method.constData(), qPrintable(req.path), answer.status);
    // Any status outside this set aborts the run.
    static const std::set<int> statuses{200, 400, 401, 403, 404, 405, 409, 413, 421};
    check(statuses.count(answer.status) == 1);
    check(local_http::serialize(answer).startsWith("HTTP/1.1 "));
    // A JSON answer that fails to decode throws, which also ends the run as a finding.
    if (answer.contentType == "application/json") check(json::decode(answer.body).isMap());

    // A 200 answer on a `/pay` or `/cancel` path means the pending top-up was settled.
    const bool settled = answer.status == 200 && (req.path.endsWith(QLatin1String("/pay")) || req.path.endsWith(QLatin1String("/cancel")));
    const double after = world->cashedIn();
    // Any change to the wallet's cash-in is allowed only for a settled Pay whose `Origin` header
    // is the server's own origin.
    if (after != before) check(settled && req.path.endsWith(QLatin1String("/pay")) && req.header("origin") == world->origin);
    // A settled link is spent: the next input gets a fresh one.
    if (settled) world->newPendingTopup();
    return 0;
}
