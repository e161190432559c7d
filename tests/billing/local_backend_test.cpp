// The local backend stand-in end to end: the embedded sign-in and store, the functions client,
// and the checkout page over real HTTP requests on loopback.
#include "platform/local_backend.h"

#include "billing_fakes.h"
#include "core/billing_day.h"
#include "core/errors.h"
#include "core/install_settings.h"
#include "models/usage_summary_model.h"
#include "models/wallet_model.h"
#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "platform/functions_client.h"
#include "platform/json_codec.h"
#include "support/provider_fakes.h"
#include "support/test_support.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pennawick;
using namespace billing_testing;
using testing_support::run;

namespace {

// The stand-in's options with its price per billable unit.
LocalBackendOptions priced(double pricePerBillableUnit) {
    // Every option except the price keeps its default.
    LocalBackendOptions options;
    options.pricePerBillableUnit = pricePerBillableUnit;
    return options;
}

class StandIn : public ::testing::Test {
protected:
    // Each test starts with default options and the system clock; tests that need a price or a
    // manual clock call startWith again.
    void SetUp() override { startWith(LocalBackendOptions{}); }

    // Restarts the backend on the same store and sign-in, so documents and the operator persist
    // across restarts. They are created only on the first call.
    void startWith(LocalBackendOptions options, const Clock* clock = nullptr) {
        // The client is dropped first, then the old backend, before the new one starts.
        client.reset();
        backend.reset();
        if (!store) {
            store = std::make_unique<EmbeddedDocumentStore>(dir.filePath(QStringLiteral("store.sqlite")));
            auth = std::make_unique<EmbeddedAuthClient>(dir.filePath(QStringLiteral("account.json")));
            uid = run(auth->signInWithGoogle({})).user->uid;
        }
        backend = std::make_unique<LocalBackend>(store.get(), auth.get(), auth->tokenSigner(), options, clock);
        backend->start();
        client = std::make_unique<FunctionsClient>(auth.get(), backend->baseUrl());
    }

    QString walletPath() const { return QStringLiteral("users/%1/billing/wallet").arg(uid); }
    QString topupPath(const QString& id) const { return walletPath() + QStringLiteral("/topups/") + id; }
    QString usagePath(const QString& key) const { return QStringLiteral("users/%1/usage_daily/%2").arg(uid, key); }
    DocumentSnapshot fetch(const QString& path) { return run(store->get(path)); }

    // Everything the stand-in may write, as one text, to show that a refused request wrote nothing.
    QString billingState() {
        QStringList out;
        const auto wallet = fetch(walletPath());
        // A missing wallet reads as "no wallet", so a request that creates the wallet also shows
        // as a change.
        out << (wallet.exists ? Value(wallet.data).textForm() : QStringLiteral("no wallet"));
        for (const auto& d : run(store->query(Query(walletPath() + QStringLiteral("/topups")))).docs)
            out << d.id + QLatin1Char('=') + Value(d.data).textForm();
        // Daily usage documents are included, so a refused usage event must also leave the
        // counters unchanged.
        for (const auto& d : run(store->query(Query(QStringLiteral("users/%1/usage_daily").arg(uid)))).docs)
            out << d.id + QLatin1Char('=') + Value(d.data).textForm();
        return out.join(QLatin1Char('\n'));
    }

    // Resolves a path such as the usage-record path against the backend's base URL.
    QUrl url(const QString& path) const { return backend->baseUrl().resolved(QUrl(path)); }

    HttpResult postWithToken(const QString& path, const QByteArray& body, const QString& token) {
        return httpRequest("POST", url(path),
                           {{"Authorization", "Bearer " + token.toLatin1()}, {"Content-Type", "application/json"}}, body);
    }

    // As the checkout page's form posts it: the browser names the page's origin.
    HttpResult submit(const QString& paymentUrl, const QString& action, const QByteArray& formBody) {
        // The action goes after the page path and the query is cleared, so the token travels only
        // in the form body.
        QUrl u(paymentUrl);
        u.setPath(u.path() + QLatin1Char('/') + action);
        u.setQuery(QString());
        return httpRequest("POST", u, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin()}},
                           formBody);
    }
    // The base URL encoded as scheme, host and port, which is the origin the checkout page itself
    // has.
    QByteArray origin() const { return backend->baseUrl().toEncoded(); }
    static QByteArray tokenForm(const QString& paymentUrl) {
        return "token=" + QUrlQuery(QUrl(paymentUrl)).queryItemValue(QStringLiteral("token")).toLatin1();
    }

    // Through the stand-in's own clock: the token is signed for the clock's instant.
    UsageSummaryModel recordAt(const Clock& clock, const QString& type, const ValueMap& metadata = {}) {
        // The token's issue time comes from the same manual clock the backend reads. A clock moved
        // ahead of real time then still gives a token the backend accepts.
        const QString token = auth->tokenSigner()->sign(uid, QString(), clock.nowMs() / 1000);
        const FunctionReply reply = run(client->post(QString::fromLatin1(functions::kUsageRecordPath),
                                                     functions::usageEventBody(type, metadata), token));
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        // An answer that cannot be read yields an empty model, so the caller's expectations fail
        // instead of throwing.
        return functions::usageFromReply(reply).value_or(UsageSummaryModel());
    }

    UsageSummaryModel record(const QString& type, ValueMap metadata = {}) {
        // Goes through the client's own token and endpoint, unlike recordAt.
        const auto out = run(client->recordUsageEvent(type, std::move(metadata)));
        EXPECT_TRUE(out.usage.has_value());
        return out.usage.value_or(UsageSummaryModel());
    }

    WalletModel wallet() {
        const auto snap = fetch(walletPath());
        // A missing wallet document reaches fromMap as nullopt.
        return WalletModel::fromMap(snap.exists ? std::optional<ValueMap>(snap.data) : std::nullopt);
    }

    QTemporaryDir dir;
    std::unique_ptr<EmbeddedDocumentStore> store;
    std::unique_ptr<EmbeddedAuthClient> auth;
    QString uid;
    std::unique_ptr<LocalBackend> backend;
    std::unique_ptr<FunctionsClient> client;
};

// The metadata sent with each app_create event below.
const ValueMap kCreateButton{{QStringLiteral("feature"), QStringLiteral("voucher_button")},
                             {QStringLiteral("action"), QStringLiteral("create")}};

}  // namespace

TEST_F(StandIn, ListensOnLoopbackOnly) {
    EXPECT_EQ(backend->baseUrl().scheme(), "http");
    EXPECT_EQ(backend->baseUrl().host(), "127.0.0.1");
    EXPECT_GT(backend->baseUrl().port(), 0);
    // The client's own check accepts the loopback http URL.
    EXPECT_TRUE(functions::isAcceptableBaseUrl(backend->baseUrl()));
}

TEST_F(StandIn, CashInIsCarriedToPaidThroughTheCheckoutPage) {
    const CashInResult cashIn = run(client->createWalletCashIn(100.0)).result;
    ASSERT_FALSE(cashIn.topupId().isEmpty());
    // The payment URL is the base URL, then /checkout/uid/topupId, then the token query.
    EXPECT_TRUE(cashIn.paymentUrl().startsWith(
        backend->baseUrl().toString() + QStringLiteral("/checkout/%1/%2?token=").arg(uid, cashIn.topupId())))
        << cashIn.paymentUrl().toStdString();

    const auto pending = fetch(topupPath(cashIn.topupId()));
    ASSERT_TRUE(pending.exists);
    const auto topup = WalletTopupModel::fromMap(pending.id, pending.data);
    EXPECT_TRUE(topup.isPending());
    EXPECT_EQ(topup.amount(), 100.0);
    EXPECT_EQ(topup.providerAmount(), 100.0);
    EXPECT_EQ(topup.paymentUrl(), cashIn.paymentUrl());
    EXPECT_EQ(pending.data.value("currency"), Value("PHP"));
    ASSERT_TRUE(topup.createdAt());
    // The creation time must be within a minute of now, read from the system clock.
    EXPECT_LE(std::abs(topup.createdAt()->msecsTo(QDateTime::currentDateTime())), 60000);

    // The page the browser opens.
    const HttpResult pageReply = httpRequest("GET", QUrl(cashIn.paymentUrl()));
    EXPECT_EQ(pageReply.status, 200);
    EXPECT_TRUE(pageReply.header("Content-Type").startsWith("text/html"));
    // The page must refuse being framed by any other page.
    EXPECT_TRUE(pageReply.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
    const QString html = QString::fromUtf8(pageReply.body);
    EXPECT_TRUE(html.contains(QStringLiteral("₱100.00")));
    EXPECT_TRUE(html.contains(QStringLiteral(">Pay</button>")));
    EXPECT_TRUE(html.contains(QStringLiteral(">Cancel</button>")));
    // Pay and Cancel are two forms, and both post.
    EXPECT_EQ(html.count(QStringLiteral("method=\"post\"")), 2);

    // Pay, as the page's form sends it.
    const HttpResult paid = submit(cashIn.paymentUrl(), QStringLiteral("pay"), tokenForm(cashIn.paymentUrl()));
    EXPECT_EQ(paid.status, 200);
    EXPECT_TRUE(QString::fromUtf8(paid.body).contains(QStringLiteral("Payment received")));

    const auto settled = fetch(topupPath(cashIn.topupId()));
    EXPECT_TRUE(WalletTopupModel::fromMap(settled.id, settled.data).isPaid());
    // The payment time is stored as an integer count of milliseconds.
    EXPECT_TRUE(settled.data.value("paidAtMs").isInteger());
    EXPECT_EQ(wallet().balance(), 100.0);
    EXPECT_EQ(wallet().totalCashIn(), 100.0);
    EXPECT_EQ(wallet().totalSpent(), 0.0);
    EXPECT_TRUE(wallet().updatedAt().has_value());

    // The link is spent: paying again changes nothing.
    const QString after = billingState();
    // The same form again is a conflict, and the state text stays as it was after the payment.
    const HttpResult again = submit(cashIn.paymentUrl(), QStringLiteral("pay"), tokenForm(cashIn.paymentUrl()));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(billingState(), after);
    // The page for a spent link says that it is paid.
    EXPECT_TRUE(QString::fromUtf8(httpRequest("GET", QUrl(cashIn.paymentUrl())).body).contains(QStringLiteral("is paid")));
}

TEST_F(StandIn, CancelMarksTheTopupCancelledAndCreditsNothing) {
    const CashInResult cashIn = run(client->createWalletCashIn(75.5)).result;
    // Cancelling uses the same form and token as paying.
    EXPECT_EQ(submit(cashIn.paymentUrl(), QStringLiteral("cancel"), tokenForm(cashIn.paymentUrl())).status, 200);
    const auto snap = fetch(topupPath(cashIn.topupId()));
    const auto topup = WalletTopupModel::fromMap(snap.id, snap.data);
    EXPECT_EQ(topup.status(), "cancelled");
    // A cancelled top-up counts as failed.
    EXPECT_TRUE(topup.isFailed());
    // Cancelling writes no wallet, and a later pay is refused without creating one either.
    EXPECT_FALSE(fetch(walletPath()).exists);
    EXPECT_EQ(submit(cashIn.paymentUrl(), QStringLiteral("pay"), tokenForm(cashIn.paymentUrl())).status, 409);
    EXPECT_FALSE(fetch(walletPath()).exists);
}

TEST_F(StandIn, PayAndCancelCannotBeForged) {
    const CashInResult first = run(client->createWalletCashIn(100.0)).result;
    const CashInResult second = run(client->createWalletCashIn(200.0)).result;
    const QByteArray firstToken = tokenForm(first.paymentUrl());
    // Keeps ?token= on the pay URL but sends an empty body, because the token is only accepted
    // from the form.
    QUrl inQuery(first.paymentUrl());
    inQuery.setPath(inQuery.path() + QStringLiteral("/pay"));
    QUrl otherUser(first.paymentUrl());
    // Same top-up id and a valid token, but under another uid's path.
    otherUser.setPath(QStringLiteral("/checkout/someone-else/%1/pay").arg(first.topupId()));
    // Two pending top-ups exist, so a token accepted for the wrong one would show here.
    const QString before = billingState();

    const struct {
        const char* what;
        QByteArray method;
        QUrl url;
        QByteArray body;
        int status;
    } cases[] = {
        {"a GET of pay", "GET", QUrl(QString(first.paymentUrl()).replace(QStringLiteral("?token="), QStringLiteral("/pay?token="))), QByteArray(), 405},
        {"no token", "POST", QUrl(first.paymentUrl()).adjusted(QUrl::RemoveQuery).toString() + QStringLiteral("/pay"), QByteArray(), 404},
        {"a wrong token", "POST", QUrl(first.paymentUrl()).adjusted(QUrl::RemoveQuery).toString() + QStringLiteral("/pay"),
         "token=" + QByteArray(43, 'A'), 404},
        {"another top-up's token", "POST", QUrl(first.paymentUrl()).adjusted(QUrl::RemoveQuery).toString() + QStringLiteral("/pay"),
         tokenForm(second.paymentUrl()), 404},
        {"the token in the query, not the form", "POST", inQuery, QByteArray(), 404},
        {"another user's path", "POST", otherUser, firstToken, 404},
        {"a page with a wrong token", "GET", QUrl(first.paymentUrl()).adjusted(QUrl::RemoveQuery).toString() + QStringLiteral("?token=") + QString(43, 'A'), QByteArray(), 404},
    };
    for (const auto& c : cases) {
        // Every case sends a valid same-origin Origin, so only the altered part can cause the
        // refusal.
        const HttpResult r =
            httpRequest(c.method, c.url, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin()}}, c.body);
        EXPECT_EQ(r.status, c.status) << c.what;
        // mid(6) strips "token=", so the bare token may not appear in any answer.
        EXPECT_FALSE(r.body.contains(firstToken.mid(6))) << c.what;
    }
    EXPECT_EQ(billingState(), before);
}

TEST_F(StandIn, RequestsWithoutAValidTokenOfTheSignedInOperatorGet401AndChangeNothing) {
    // A signer with a key of its own, whose tokens the backend has not issued.
    const LocalTokenSigner otherKey;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString valid = run(auth->idToken());
    // A header naming no algorithm, the valid token's payload and an empty signature.
    const QByteArray unsignedToken =
        QByteArray(R"({"alg":"none","typ":"JWT"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
        '.' + valid.section('.', 1, 1).toLatin1() + '.';
    const struct {
        const char* what;
        QList<QPair<QByteArray, QByteArray>> headers;
    } cases[] = {
        {"no credential", {}},
        {"an unsigned token", {{"Authorization", "Bearer " + unsignedToken}}},
        {"another key", {{"Authorization", "Bearer " + otherKey.sign(uid, QString(), now).toLatin1()}}},
        {"expired", {{"Authorization", "Bearer " + auth->tokenSigner()->sign(uid, QString(), now - 7200).toLatin1()}}},
        {"another operator", {{"Authorization", "Bearer " + auth->tokenSigner()->sign(QStringLiteral("intruder"), QString(), now).toLatin1()}}},
        {"not a bearer credential", {{"Authorization", "Basic " + valid.toLatin1()}}},
        {"garbage", {{"Authorization", "Bearer abc"}}},
    };
    const QString before = billingState();
    for (const auto& c : cases) {
        // Each credential is tried on both the usage and the cash-in endpoint, with a body each
        // would otherwise accept.
        for (const char* path : {functions::kUsageRecordPath, functions::kWalletCashInPath}) {
            auto headers = c.headers;
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
            const HttpResult r = httpRequest("POST", url(QString::fromLatin1(path)), headers,
                                             path == QByteArray(functions::kUsageRecordPath)
                                                 ? QByteArray(R"({"eventType":"app_create","metadata":{}})")
                                                 : QByteArray(R"({"amount":100.0})"));
            EXPECT_EQ(r.status, 401) << c.what << " " << path;
            // Every 401 names the Bearer scheme the backend expects.
            EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer");
        }
    }
    // A token that was valid stops working when its operator signs out.
    run(auth->signOut());
    // After signing out, the token issued before is refused.
    EXPECT_EQ(postWithToken(QString::fromLatin1(functions::kWalletCashInPath), R"({"amount":100.0})", valid).status, 401);
    EXPECT_EQ(billingState(), before);
}

TEST_F(StandIn, InvalidRequestsAreRefusedAndChangeNothing) {
    const QString token = run(auth->idToken());
    const struct {
        const char* path;
        QByteArray body;
    } cases[] = {
        {functions::kWalletCashInPath, "{}"},
        {functions::kWalletCashInPath, R"({"amount":"100"})"},
        {functions::kWalletCashInPath, R"({"amount":0})"},
        {functions::kWalletCashInPath, R"({"amount":0.001})"},
        {functions::kWalletCashInPath, R"({"amount":-5.0})"},
        {functions::kWalletCashInPath, R"({"amount":100.005})"},
        {functions::kWalletCashInPath, R"({"amount":1e7})"},
        {functions::kWalletCashInPath, R"({"amount":1e999})"},
        {functions::kWalletCashInPath, R"([100.0])"},
        {functions::kWalletCashInPath, "amount=100"},
        {functions::kUsageRecordPath, R"({"eventType":"app_read","metadata":{}})"},
        {functions::kUsageRecordPath, R"({"metadata":{}})"},
        {functions::kUsageRecordPath, R"({"eventType":"app_create","metadata":[1]})"},
        {functions::kUsageRecordPath, R"({"eventType":"app_delete","metadata":{"feature":"vendo_sales","deletedCount":-1}})"},
        {functions::kUsageRecordPath, R"({"eventType":"app_delete","metadata":{"feature":"vendo_sales","deletedCount":2.5}})"},
        {functions::kUsageRecordPath, R"({"eventType":"app_delete","metadata":{"feature":"vendo_sales","deletedCount":"3"}})"},
        {functions::kUsageRecordPath, R"({"eventType":"app_delete","metadata":{"feature":"vendo_sales","deletedCount":1000001}})"},
        {functions::kUsageRecordPath, QByteArray(LocalBackend::kMaxBodyBytes + 1, ' ')},
    };
    const QString before = billingState();
    for (const auto& c : cases) {
        const HttpResult r = postWithToken(QString::fromLatin1(c.path), c.body, token);
        // The oversized body, at kMaxBodyBytes plus one byte, may be refused as 413. The other
        // cases are 400.
        EXPECT_TRUE(r.status == 400 || r.status == 413) << c.body.left(80).toStdString() << " gave " << r.status;
        // Every refusal is a JSON object with a non-empty "error" string.
        const Value error = json::decode(r.body).toMap().value(QStringLiteral("error"));
        EXPECT_TRUE(error.isString() && !error.toString().isEmpty()) << c.body.left(80).toStdString();
    }
    EXPECT_EQ(billingState(), before);
    // The usage endpoint answers only POST, and an unknown path is 404.
    EXPECT_EQ(httpRequest("GET", url(QString::fromLatin1(functions::kUsageRecordPath))).status, 405);
    EXPECT_EQ(httpRequest("GET", url(QStringLiteral("/elsewhere"))).status, 404);
}

// The stand-in's refusals are what the wallet page shows: sentences that say what to enter, with
// amounts as the page writes them.
TEST_F(StandIn, ARefusedCashInSaysWhatToEnter) {
    // The range is ₱50.00 to ₱1,000,000.00. An amount outside it and with more than two decimals,
    // such as 0.001, gets the range sentence.
    const QString range = QStringLiteral("Enter an amount from ₱50.00 to ₱1,000,000.00.");
    const QString decimals = QStringLiteral("Enter an amount with at most two decimals.");
    const struct {
        double amount;
        QString text;
    } cases[] = {{0.001, range}, {49.99, range}, {1000000.01, range}, {-50, range}, {100.005, decimals}, {50.123, decimals}};
    const QString before = billingState();
    for (const auto& c : cases) {
        try {
            // The refusal reaches the caller as an AppException whose message is the sentence
            // itself.
            run(client->createWalletCashIn(c.amount));
            ADD_FAILURE() << c.amount << " was accepted";
        } catch (const AppException& e) {
            EXPECT_EQ(e.message(), c.text) << c.amount;
        }
    }
    EXPECT_EQ(billingState(), before);
    // The bounds themselves are amounts to cash in.
    EXPECT_FALSE(run(client->createWalletCashIn(50.0)).result.topupId().isEmpty());
    EXPECT_FALSE(run(client->createWalletCashIn(1000000.0)).result.topupId().isEmpty());
}

// A store that cannot save the top-up: a sentence to act on, not a bare "Internal error.".
TEST_F(StandIn, ACashInThatCannotBeSavedSaysSo) {
    // Wraps the fixture's store so that chosen paths fail.
    provider_test::GatedStore failing(store.get());
    // Only writes to a top-up path fail, so the operator's sign-in and other reads still work.
    failing.failWhen = [](const QString& path, bool) { return path.contains(QLatin1String("/topups/")); };
    client.reset();
    // Assigning the pointer destroys the previous backend; its client was already reset on the
    // line above.
    backend = std::make_unique<LocalBackend>(&failing, auth.get(), auth->tokenSigner(), LocalBackendOptions{});
    backend->start();
    client = std::make_unique<FunctionsClient>(auth.get(), backend->baseUrl());
    const HttpResult r = postWithToken(QString::fromLatin1(functions::kWalletCashInPath), R"({"amount":100.0})",
                                       run(auth->idToken()));
    // A store failure is answered 503.
    EXPECT_EQ(r.status, 503);
    try {
        run(client->createWalletCashIn(100.0));
        ADD_FAILURE() << "expected a refusal";
    } catch (const AppException& e) {
        // The client turns the 503 into this sentence.
        EXPECT_EQ(e.message(), "The cash-in could not be saved on this computer. Please try again.");
    }
    // The backend goes before the store it works on.
    client.reset();
    backend.reset();
}

TEST_F(StandIn, UsageIsMeteredPerDayAndChargedAboveTheFreeAllowance) {
    // The manual clock starts at now, so the day key and token times match the real day until it
    // is advanced.
    ManualClock clock(QDateTime::currentMSecsSinceEpoch());
    startWith(priced(0.05), &clock);
    const QString day = billing_day::currentBillingDateKey(clock);

    // 49 create events and one voucher generation make 50 write units.
    for (int i = 0; i < 49; ++i) record(QStringLiteral("app_create"), kCreateButton);
    UsageSummaryModel u = record(QStringLiteral("voucher_generation"));
    EXPECT_EQ(u.dateKey(), day);
    EXPECT_EQ(u.writeUnits(), 50);
    // All 50 are within the free allowance, so none is billable and no wallet is created.
    EXPECT_EQ(u.billableWriteUnits(), 0);
    EXPECT_FALSE(fetch(walletPath()).exists) << "nothing is charged within the free allowance";

    u = record(QStringLiteral("app_update"));
    EXPECT_EQ(u.writeUnits(), 51);
    // The 51st write is the first billable one: 1 unit at 0.05 puts the balance at -0.05.
    EXPECT_EQ(u.billableWriteUnits(), 1);
    EXPECT_EQ(wallet().balance(), -0.05);
    EXPECT_EQ(wallet().totalSpent(), 0.05);

    for (int i = 0; i < 10; ++i) u = record(QStringLiteral("app_delete"));
    EXPECT_EQ(u.deleteUnits(), 10);
    // Ten plain deletes are all within the delete allowance.
    EXPECT_EQ(u.billableDeleteUnits(), 0);
    u = record(QStringLiteral("app_delete"), ValueMap{{QStringLiteral("feature"), QStringLiteral("vendo_sales")},
                                                      {QStringLiteral("action"), QStringLiteral("reset")},
                                                      {QStringLiteral("deletedCount"), 4}});
    // The reset's deletedCount of 4 adds 4 units, for 14. All 4 are above the allowance, so the
    // charge is 1 write and 4 deletes, 5 units at 0.05, or 0.25.
    EXPECT_EQ(u.deleteUnits(), 14);
    EXPECT_EQ(u.billableDeleteUnits(), 4);
    EXPECT_EQ(u.readUnits(), 0);
    EXPECT_EQ(wallet().balance(), -0.25);
    EXPECT_EQ(wallet().totalSpent(), 0.25);

    // The stored document reads as the program reads it, and says what was charged.
    const auto stored = fetch(usagePath(day));
    EXPECT_EQ(UsageSummaryModel::fromMap(stored.id, stored.data), u);
    // 49 + 1 + 1 + 10 + 1 = 62 events, one request each.
    EXPECT_EQ(stored.data.value("requestCount"), Value(62));
    EXPECT_EQ(stored.data.value("chargedAmountPhp"), Value(0.25));

    // A cash-in is credited on top of what usage spent.
    const CashInResult cashIn = run(client->createWalletCashIn(50.0)).result;
    ASSERT_EQ(submit(cashIn.paymentUrl(), QStringLiteral("pay"), tokenForm(cashIn.paymentUrl())).status, 200);
    // 50 cashed in minus the 0.25 already spent.
    EXPECT_EQ(wallet().balance(), 49.75);
    EXPECT_EQ(wallet().totalCashIn(), 50.0);
    EXPECT_EQ(wallet().totalSpent(), 0.25);

    // The next billing day starts from nothing.
    clock.advance(billing_day::durationUntilNextBillingDay(clock).count());
    // recordAt is needed because the token must be signed for the advanced instant.
    u = recordAt(clock, QStringLiteral("app_create"), kCreateButton);
    EXPECT_NE(u.dateKey(), day);
    // The new day's document starts from zero: one write and no deletes.
    EXPECT_EQ(u.writeUnits(), 1);
    EXPECT_EQ(u.deleteUnits(), 0);
}

// The day's usage and the wallet are single documents: events that arrive together (a burst of
// vouchers) must each be metered and charged, none lost to a transaction that kept meeting the
// others' writes.
TEST_F(StandIn, EventsArrivingTogetherAreEachMeteredAndCharged) {
    ManualClock clock(QDateTime::currentMSecsSinceEpoch());
    startWith(priced(0.05), &clock);
    // 60 writes with an allowance of 50 leaves 10 billable units, 0.50 at 0.05 each.
    constexpr int kEvents = 60;  // 10 above the free allowance of writes
    std::vector<QCoro::Task<FunctionsClient::UsageOutcome>> sent;
    // All 60 requests are started before any is awaited, so they reach the backend together.
    for (int i = 0; i < kEvents; ++i) sent.push_back(client->recordUsageEvent(QStringLiteral("app_create"), kCreateButton));
    int answered = 0;
    for (auto& task : sent) answered += run(std::move(task)).usage.has_value() ? 1 : 0;
    EXPECT_EQ(answered, kEvents);

    const auto stored = fetch(usagePath(billing_day::currentBillingDateKey(clock)));
    EXPECT_EQ(stored.data.value("requestCount"), Value(kEvents));
    EXPECT_EQ(stored.data.value("writeUnits"), Value(kEvents));
    // No event was lost or charged twice: exactly 10 units were charged.
    EXPECT_EQ(wallet().balance(), -0.5);
    EXPECT_EQ(wallet().totalSpent(), 0.5);
}

// Events still waiting for their turn when the stand-in goes touch nothing of it afterwards (the
// store and the sign-in may be gone with it); the one whose transaction had started ends as usual.
TEST_F(StandIn, EventsWaitingWhenTheBackendGoesAreDropped) {
    provider_test::GatedStore gated(store.get());
    int storeCalls = 0;
    // Counts every store call and holds each one at the gate.
    gated.holdWhen = [&](const QString&, bool) {
        ++storeCalls;
        return true;
    };
    client.reset();
    // No options and no clock are passed, so the day key is read from the system clock below.
    backend = std::make_unique<LocalBackend>(&gated, auth.get(), auth->tokenSigner());
    backend->start();
    const QString token = auth->tokenSigner()->sign(uid, QString(), QDateTime::currentSecsSinceEpoch());
    // The request is built directly for handle(), with the backend's own authority as Host.
    local_http::Request request{"POST", QString::fromLatin1(functions::kUsageRecordPath), {},
                                {{"Host", backend->baseUrl().authority().toLatin1()},
                                 {"Authorization", "Bearer " + token.toLatin1()},
                                 {"Content-Type", "application/json"}},
                                functions::usageEventBody(QStringLiteral("app_create"), kCreateButton)};
    // The first event's transaction is held at the store; the events after it wait for their turn.
    gated.gate.close();
    std::vector<QCoro::Task<local_http::Answer>> sent;
    // Thirty requests start while the gate is closed.
    for (int i = 0; i < 30; ++i) sent.push_back(backend->handle(request));
    // Only the first reaches the store; the other 29 wait inside the backend.
    ASSERT_EQ(gated.gate.waiting(), 1);
    ASSERT_EQ(storeCalls, 1);

    // The backend goes while its first transaction is held.
    backend.reset();
    // Opening the gate lets the held transaction finish after the backend is gone.
    gated.gate.open();
    std::vector<int> statuses;
    for (auto& task : sent) statuses.push_back(run(std::move(task)).status);

    EXPECT_EQ(statuses.front(), 200);
    // The 29 waiting requests end as 500 without touching the store, so the count of store calls
    // stays at 1.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 500), 29);
    EXPECT_EQ(storeCalls, 1);
    const auto stored = fetch(usagePath(billing_day::currentBillingDateKey(Clock::system())));
    // Only the held event was metered.
    EXPECT_EQ(stored.data.value("requestCount"), Value(1));
}

TEST_F(StandIn, CountersThatWouldOverflowAreRefusedAndKept) {
    const QString day = billing_day::currentBillingDateKey(Clock::system());
    const qint64 max = std::numeric_limits<qint64>::max();
    const struct {
        const char* what;
        ValueMap stored;
        QString type;
        ValueMap metadata;
    } cases[] = {
        {"writes at the top", {{"writeUnits", max}}, QStringLiteral("app_create"), kCreateButton},
        {"deletes near the top", {{"deleteUnits", max - 5}}, QStringLiteral("app_delete"),
         {{"feature", "vendo_sales"}, {"deletedCount", 1000}}},
        {"requests at the top", {{"requestCount", max}}, QStringLiteral("app_update"), {}},
        {"a negative count", {{"writeUnits", -max - 1}}, QStringLiteral("app_create"), {}},
        {"a charge past any number", {{"chargedAmountPhp", 1e308}, {"writeUnits", 100}}, QStringLiteral("app_create"), {}},
    };
    const QString token = run(auth->idToken());
    for (const auto& c : cases) {
        // Seeds the day's usage document directly, overwriting the previous case's values.
        run(store->set(usagePath(day), c.stored));
        const QString before = billingState();
        const HttpResult r = postWithToken(QString::fromLatin1(functions::kUsageRecordPath),
                                           functions::usageEventBody(c.type, c.metadata), token);
        // An event that would move a counter out of range is a conflict, and the document is kept
        // as seeded.
        EXPECT_EQ(r.status, 409) << c.what << ": " << r.body.toStdString();
        EXPECT_EQ(billingState(), before) << c.what;
    }
}

// One event refused among others arriving together (metered in one go) leaves the counters as the
// others make them.
TEST_F(StandIn, AnEventRefusedAmongOthersLeavesTheirsMetered) {
    const QString day = billing_day::currentBillingDateKey(Clock::system());
    // Five below the maximum, so a deletedCount of 1000 cannot be added.
    const qint64 nearTop = std::numeric_limits<qint64>::max() - 5;
    run(store->set(usagePath(day), ValueMap{{"deleteUnits", nearTop}}));
    const ValueMap overflowing{{"feature", "vendo_sales"}, {"deletedCount", 1000}};
    std::vector<QCoro::Task<FunctionsClient::UsageOutcome>> sent;
    // The event at index 4, the fifth of nine, overflows the delete counter; the other eight are
    // plain writes.
    for (int i = 0; i < 9; ++i)
        sent.push_back(i == 4 ? client->recordUsageEvent(QStringLiteral("app_delete"), overflowing)
                              : client->recordUsageEvent(QStringLiteral("app_create"), kCreateButton));
    std::vector<bool> metered;
    for (auto& task : sent) {
        try {
            metered.push_back(run(std::move(task)).usage.has_value());
        } catch (const StateError&) {
            metered.push_back(false);  // "The day's usage counters are out of range."
        }
    }
    EXPECT_EQ(metered, (std::vector<bool>{true, true, true, true, false, true, true, true, true}));
    const auto stored = fetch(usagePath(day));
    // The seed held only deleteUnits, so the eight accepted writes count from zero.
    EXPECT_EQ(stored.data.value("writeUnits"), Value(8));
    EXPECT_EQ(stored.data.value("requestCount"), Value(8));
    // The refused event adds neither a request nor delete units.
    EXPECT_EQ(stored.data.value("deleteUnits"), Value(nearTop));
}

TEST_F(StandIn, TheDayKeyIsTheBillingDayAtUtcPlusEight) {
    // 23:59:59 UTC on 6 March is already 7 March at UTC+8; the token is signed for that instant.
    ManualClock clock(QDateTime::fromString(QStringLiteral("2025-03-06T23:59:59Z"), Qt::ISODate).toMSecsSinceEpoch());
    startWith(LocalBackendOptions{}, &clock);
    // The key is the UTC+8 day, and the document is stored under that key.
    EXPECT_EQ(recordAt(clock, QStringLiteral("app_create"), kCreateButton).dateKey(), "2025-03-07");
    EXPECT_TRUE(fetch(usagePath(QStringLiteral("2025-03-07"))).exists);
}

TEST_F(StandIn, PriceComesFromTheInstallationSettings) {
    const struct {
        const char* json;
        double price;
    } cases[] = {
        {"{}", 0.05},
        {R"({"localBackend":{"pricePerBillableUnit":0.2}})", 0.2},
        {R"({"localBackend":{"pricePerBillableUnit":0}})", 0.0},
        {R"({"localBackend":{"pricePerBillableUnit":-1}})", 0.05},
        {R"({"localBackend":{"pricePerBillableUnit":1e9}})", 0.05},
    };
    for (const auto& c : cases) {
        const auto settings = InstallSettings::fromJson(c.json, nullptr);
        ASSERT_TRUE(settings);
        // A missing price gives 0.05 and 0 is kept. Both -1 and 1e9 fall back to 0.05.
        EXPECT_EQ(LocalBackendOptions::fromSettings(*settings).pricePerBillableUnit, c.price) << c.json;
    }
    // A price given as text stops the program when the settings are read.
    EXPECT_FALSE(InstallSettings::fromJson(R"({"localBackend":{"pricePerBillableUnit":"0.2"}})", nullptr));

    // 12 deletes at 0.5 with an allowance of 10 leaves 2 billable units, a balance of -1.0.
    startWith(priced(0.5));
    for (int i = 0; i < 12; ++i) record(QStringLiteral("app_delete"));
    EXPECT_EQ(wallet().balance(), -1.0);
}

TEST_F(StandIn, EndpointIsTheSettingOrTheStandInWithoutACloudBackend) {
    const auto configured = InstallSettings::fromJson(R"({"functions":{"baseUrl":"https://fn.example.com"}})", nullptr);
    const auto cloud = InstallSettings::fromJson(R"({"firebase":{"projectId":"p"}})", nullptr);
    // A configured base URL is used as given and no local backend is started.
    auto e = createFunctionsEndpoint(*configured, store.get(), auth.get(), auth->tokenSigner());
    EXPECT_EQ(e.baseUrl, QUrl("https://fn.example.com"));
    EXPECT_FALSE(e.localBackend);
    // With cloud settings and no signer, there is neither a base URL nor a local backend.
    e = createFunctionsEndpoint(*cloud, store.get(), auth.get(), nullptr);
    EXPECT_TRUE(e.baseUrl.isEmpty());
    EXPECT_FALSE(e.localBackend);
    // Default settings start a local backend, and the endpoint's URL is its own.
    e = createFunctionsEndpoint(InstallSettings(), store.get(), auth.get(), auth->tokenSigner());
    ASSERT_TRUE(e.localBackend);
    EXPECT_EQ(e.baseUrl, e.localBackend->baseUrl());
    FunctionsClient viaEndpoint(auth.get(), e.baseUrl);
    // The first write of the day in this test's fresh store counts 1 through the endpoint's
    // backend.
    EXPECT_EQ(run(viaEndpoint.recordUsageEvent(QStringLiteral("app_create"), kCreateButton)).usage->writeUnits(), 1);
}
