// The backend functions client against a fake functions server on loopback: what each call sends,
// and how every kind of reply is read.
#include "platform/functions_client.h"

#include "billing_fakes.h"
#include "core/errors.h"
#include "core/install_settings.h"
#include "support/test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pennawick;
using namespace billing_testing;
using testing_support::run;

namespace {

// Each test gets the fake user with token id-token-1, a fresh fake server and a client pointed at
// that server; the client is declared last because it takes the other two.
class Functions : public ::testing::Test {
protected:
    FakeAuthClient auth;
    FakeFunctionsServer server;
    FunctionsClient client{&auth, server.baseUrl()};

    // Returns only the usage part of the outcome, which is empty when the reply holds no readable
    // summary.
    std::optional<UsageSummaryModel> recordUsage() {
        return run(client.recordUsageEvent(QStringLiteral("app_update"), ValueMap{{QStringLiteral("feature"), QStringLiteral("settings")}})).usage;
    }
    CashInResult cashIn(double amount = 100) { return run(client.createWalletCashIn(amount)).result; }
};

// The text form of whatever the call throws; empty when it succeeds.
template<typename F>
QString failureOf(F&& f) {
    // Any thrown value, not only exceptions of known types, is turned into its text form.
    try {
        f();
    } catch (...) {
        return errorText(std::current_exception());
    }
    // An empty string means success, which is why the cases tables use an empty failure for calls
    // that should succeed.
    return QString();
}

}  // namespace

// The request must be a POST to /api/usage-record carrying the bearer token, a JSON content type
// and a body whose keys follow the metadata's insertion order.
TEST_F(Functions, UsageEventIsAPostWithBearerTokenAndBodyInKeyOrder) {
    server.answer(200, "{}");
    const ValueMap metadata{{QStringLiteral("feature"), QStringLiteral("voucher_type_script")},
                            {QStringLiteral("action"), QStringLiteral("create")},
                            {QStringLiteral("scriptId"), QStringLiteral("s1")},
                            {QStringLiteral("vendoId"), QStringLiteral("v1")},
                            {QStringLiteral("amount"), 20.0},
                            {QStringLiteral("validity"), QStringLiteral("1h")}};
    const auto outcome = run(client.recordUsageEvent(QStringLiteral("app_create"), metadata));
    // The outcome names the user the call was made for, taken from the auth client.
    EXPECT_EQ(outcome.uid, "user-1");
    ASSERT_EQ(server.requests().size(), 1);
    const auto& r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/usage-record");
    EXPECT_EQ(r.header("Authorization"), "Bearer id-token-1");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The amount 20.0 keeps its fraction in the body.
    EXPECT_EQ(r.body, R"({"eventType":"app_create","metadata":{"feature":"voucher_type_script","action":"create",)"
                      R"("scriptId":"s1","vendoId":"v1","amount":20.0,"validity":"1h"}})");
}

// Whole amounts gain a .0 and fractional ones are written as given, e.g. 100 becomes 100.0 and
// 50.25 stays 50.25.
TEST_F(Functions, CashInAmountIsWrittenWithAFraction) {
    server.answer(200, R"({"topupId":"t1","paymentUrl":"https://pay.example/t1"})");
    for (const auto& [amount, body] : {std::pair{100.0, "{\"amount\":100.0}"}, std::pair{50.25, "{\"amount\":50.25}"}}) {
        cashIn(amount);
        EXPECT_EQ(server.requests().last().body, body);
        EXPECT_EQ(server.requests().last().path, "/api/wallet-cash-in");
        EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer id-token-1");
    }
}

// Any 2xx status is a success, while any other status, 302 included, fails and quotes the body. A
// summary appears only when usage is an object inside an object reply. Fractional units are cut
// toward zero, so 3.9 gives 3, and a numeric dateKey becomes its text. A missing dateKey gives an
// empty key. Failure bodies longer than 500 characters are cut to 500 and get an ellipsis.
TEST_F(Functions, UsageReplies) {
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> dateKey;  // a summary with this key; none: no summary
        qint64 readUnits = 0;
        QString failure = QString();
    } cases[] = {
        {200, R"({"usage":{"dateKey":"2025-03-07","readUnits":12}})", QStringLiteral("2025-03-07"), 12},
        {201, R"({"usage":{"readUnits":3.9}})", QString(), 3},
        {200, R"({"usage":{"dateKey":20250307}})", QStringLiteral("20250307"), 0},
        {200, R"({"ok":true})", std::nullopt},
        {200, R"({"usage":"today"})", std::nullopt},
        {200, R"([{"usage":{}}])", std::nullopt},
        {299, R"(null)", std::nullopt},
        {500, "boom", std::nullopt, 0, QStringLiteral("Bad state: Usage tracking failed: boom")},
        {401, R"({"error":"no"})", std::nullopt, 0, QStringLiteral(R"(Bad state: Usage tracking failed: {"error":"no"})")},
        {302, "", std::nullopt, 0, QStringLiteral("Bad state: Usage tracking failed: ")},
        {500, QByteArray(100000, 'b'), std::nullopt, 0,
         QStringLiteral("Bad state: Usage tracking failed: ") + QString(500, QLatin1Char('b')) + QStringLiteral("…")},
        // Cut by characters, not bytes: a character of four bytes is kept whole.
        {500, QByteArray(2000, 'c') + "\xF0\x9F\x98\x80", std::nullopt, 0,
         QStringLiteral("Bad state: Usage tracking failed: ") + QString(500, QLatin1Char('c')) + QStringLiteral("…")},
    };
    // SCOPED_TRACE names the failing row's body, and ASSERT_EQ stops at the first row whose
    // summary presence is wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.answer(c.status, c.body);
        std::optional<UsageSummaryModel> got;
        const QString failure = failureOf([&] { got = recordUsage(); });
        EXPECT_EQ(failure, c.failure);
        // Rows expected to fail have nothing more to check.
        if (!c.failure.isEmpty()) continue;
        ASSERT_EQ(got.has_value(), c.dateKey.has_value());
        if (!got) continue;
        EXPECT_EQ(got->dateKey(), *c.dateKey);
        EXPECT_EQ(got->readUnits(), c.readUnits);
        EXPECT_EQ(got->freeReadUnits(), 50);
        EXPECT_EQ(got->freeWriteUnits(), 50);
        EXPECT_EQ(got->freeDeleteUnits(), 10);
    }
}

// A 2xx reply that is not JSON, or that is empty, is a format error, while a summary field of the
// wrong type is a type error.
TEST_F(Functions, UsageReplyThatIsNotJsonOrNotAUsageRecordFails) {
    server.answer(200, "not json");
    EXPECT_THROW(recordUsage(), FormatException);
    server.answer(200, "");
    EXPECT_THROW(recordUsage(), FormatException);
    server.answer(200, R"({"usage":{"readUnits":"many"}})");
    EXPECT_THROW(recordUsage(), TypeError);
}

// A 2xx reply must be a JSON object with both fields, and extra fields are ignored. For other
// statuses, an error string is shown as it is, a non-string error is shown in its printed form,
// and non-JSON text is shown raw. A null or missing error, a non-object body, or an empty or blank
// body gets the fixed message. Anything past 500 characters is cut with an ellipsis, and exactly
// 500 is kept without one.
TEST_F(Functions, CashInReplies) {
    const struct {
        int status;
        QByteArray body;
        QString failure;  // empty: a result t1 / https://pay.example/t1
    } cases[] = {
        {200, R"({"topupId":"t1","paymentUrl":"https://pay.example/t1","extra":1})", QString()},
        {200, R"([1,2])", QStringLiteral("Bad state: Invalid cash in response.")},
        {200, R"("t1")", QStringLiteral("Bad state: Invalid cash in response.")},
        {400, R"({"error":"Amount is too small."})", QStringLiteral("Exception: Amount is too small.")},
        {400, R"({"error":{"code":5}})", QStringLiteral("Exception: {code: 5}")},
        {403, R"({"error":null,"message":"x"})", QStringLiteral("Exception: Cash in failed. Please try again.")},
        {404, R"({"message":"x"})", QStringLiteral("Exception: Cash in failed. Please try again.")},
        {500, R"([1])", QStringLiteral("Exception: Cash in failed. Please try again.")},
        {502, "", QStringLiteral("Exception: Cash in failed. Please try again.")},
        {503, " \n ", QStringLiteral("Exception: Cash in failed. Please try again.")},
        {500, "upstream exploded", QStringLiteral("Exception: upstream exploded")},
        // Long bodies are cut, whatever they hold.
        {500, QByteArray(100000, 'x'), QStringLiteral("Exception: ") + QString(500, QLatin1Char('x')) + QStringLiteral("…")},
        {400, R"({"error":")" + QByteArray(100000, 'e') + R"("})",
         QStringLiteral("Exception: ") + QString(500, QLatin1Char('e')) + QStringLiteral("…")},
        {500, QByteArray(500, 'y'), QStringLiteral("Exception: ") + QString(500, QLatin1Char('y'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.answer(c.status, c.body);
        CashInResult got;
        // got stays default-built when the call throws, so it is compared only for successful
        // rows.
        EXPECT_EQ(failureOf([&] { got = cashIn(); }), c.failure);
        if (c.failure.isEmpty()) {
            EXPECT_EQ(got, CashInResult(QStringLiteral("t1"), QStringLiteral("https://pay.example/t1")));
        }
    }
}

// Unlike a failure's body, a success body that is not JSON is not shown as text; it raises a
// format error.
TEST_F(Functions, CashInSuccessThatIsNotJsonFails) {
    server.answer(200, "<html>");
    EXPECT_THROW(cashIn(), FormatException);
}

// With no user signed in, the call fails before a token is asked for, so neither tokenRequests nor
// the server sees anything.
TEST_F(Functions, NobodySignedInFailsAtOnceWithoutARequest) {
    auth.user.reset();
    EXPECT_EQ(failureOf([&] { recordUsage(); }), "Bad state: User must be signed in before usage can be recorded.");
    EXPECT_EQ(failureOf([&] { cashIn(); }), "Bad state: User must be signed in before cash in.");
    EXPECT_EQ(auth.tokenRequests, 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

// The auth error reaches the caller with its own type, not wrapped, and no request is sent.
TEST_F(Functions, TokenFailurePropagatesUnchanged) {
    auth.tokenError = std::make_exception_ptr(AuthError(QStringLiteral("user-token-expired"), QStringLiteral("expired")));
    EXPECT_THROW(cashIn(), AuthError);
    EXPECT_THROW(recordUsage(), AuthError);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Functions, UnreachableServerFailsWithAPlainException) {
    client.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())));
    // Only the prefix is checked, because the rest is the network layer's own error text.
    EXPECT_TRUE(failureOf([&] { cashIn(); }).startsWith("Exception: Could not reach the backend: "));
}

TEST_F(Functions, ARedirectIsNotFollowedSoTheTokenStaysWithTheFunctionsServer) {
    FakeFunctionsServer elsewhere;
    // The fake server answers with a redirect to a second server on the same API path.
    server.redirectTo(elsewhere.baseUrl().resolved(QUrl(QStringLiteral("/api/wallet-cash-in"))));
    EXPECT_EQ(failureOf([&] { cashIn(); }), "Exception: Cash in failed. Please try again.");
    // One request on the first server and none on the second show the redirect was not followed,
    // so the bearer token was sent only to the configured address.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// A base address with a path keeps that path, and the API path is added after it, e.g.
// /project/region/ plus api/usage-record.
TEST_F(Functions, BaseAddressWithAPathKeepsIt) {
    server.answer(200, "{}");
    client.setBaseUrl(QUrl(server.baseUrl().toString() + QStringLiteral("/project/region/")));
    recordUsage();
    EXPECT_EQ(server.requests().last().path, "/project/region/api/usage-record");
}

// Each misbehaving server is tried for both calls, with a new server and client per case.
TEST(FunctionsLimits, ServersThatNeverFinishOrSendTooMuchAreCutOff) {
    FakeAuthClient auth;
    // Short limits where the time is what is tested; ample ones where the size is, so a busy machine
    // that pauses the sender never turns a size refusal into a time-out.
    FunctionsLimits timed;
    // With an 800 ms idle limit and a 2000 ms total limit, a silent server hits the idle limit,
    // while a byte every 100 ms keeps resetting the idle timer until the total limit ends the
    // call.
    timed.total = std::chrono::milliseconds(2000);
    timed.transferIdle = std::chrono::milliseconds(800);
    FunctionsLimits ample;
    ample.total = std::chrono::milliseconds(30000);
    ample.transferIdle = std::chrono::milliseconds(10000);
    // 1048576 bytes is 1 MiB. Both an endless body and a huge declared length fail with this same
    // message.
    const QString tooLarge = QStringLiteral("Exception: The backend's reply is larger than 1048576 bytes.");
    const struct {
        const char* what;
        MisbehavingServer::Mode mode;
        QString failure;
        const FunctionsLimits* limits;
    } cases[] = {
        {"a server that never answers", MisbehavingServer::Mode::Silent,
         QStringLiteral("TimeoutException after 0:00:00.800000: The backend did not answer in time."), &timed},
        {"a server that sends a byte now and then", MisbehavingServer::Mode::Trickle,
         QStringLiteral("TimeoutException after 0:00:02.000000: The backend did not answer in time."), &timed},
        {"an endless body", MisbehavingServer::Mode::Endless, tooLarge, &ample},
        {"a body declared larger than the limit", MisbehavingServer::Mode::HugeLength, tooLarge, &ample},
    };
    for (const auto& c : cases) {
        MisbehavingServer server(c.mode);
        FunctionsClient client(&auth, server.baseUrl());
        client.setLimits(*c.limits);
        EXPECT_EQ(failureOf([&] { run(client.recordUsageEvent(QStringLiteral("app_create"), {})); }), c.failure) << c.what;
        EXPECT_EQ(failureOf([&] { run(client.createWalletCashIn(100)); }), c.failure) << c.what;
    }
}

// The depth limit is 64 nesting levels, and it is enforced while the reply is parsed.
TEST(FunctionsLimits, ADeepReplyIsRefusedWhileItIsRead) {
    FakeAuthClient auth;
    MisbehavingServer server(MisbehavingServer::Mode::Fixed);
    FunctionsClient client(&auth, server.baseUrl());
    const QString tooDeep = QStringLiteral("FormatException: JSON nested deeper than 64 levels");
    // Within the size limit, and far deeper than any reply.
    const QByteArray deep = QByteArray(400000, '[') + QByteArray(400000, ']');
    // 400000 opening and 400000 closing brackets make 800000 bytes, under the 1048576-byte size
    // limit, so only depth can refuse this reply.
    server.reply(200, deep);
    EXPECT_EQ(failureOf([&] { run(client.recordUsageEvent(QStringLiteral("app_create"), {})); }), tooDeep);
    EXPECT_EQ(failureOf([&] { run(client.createWalletCashIn(100)); }), tooDeep);
    // A failure's body that cannot be read as JSON is shown as text, cut.
    server.reply(400, deep);
    // A failure body too deep to parse falls back to the cut-text form, with its first 500
    // brackets and an ellipsis.
    EXPECT_EQ(failureOf([&] { run(client.createWalletCashIn(100)); }),
              QStringLiteral("Exception: ") + QString(500, QLatin1Char('[')) + QStringLiteral("…"));
    // Just within the depth: read as usual.
    server.reply(200, R"({"usage":{"dateKey":"2025-03-07","deep":)" + QByteArray(62, '[') + QByteArray(62, ']') + "}}");
    // The outer object, the usage object and 62 arrays make exactly 64 levels, which is still
    // accepted.
    EXPECT_EQ(run(client.recordUsageEvent(QStringLiteral("app_create"), {})).usage->dateKey(), "2025-03-07");
}

TEST(FunctionsBaseAddress, HttpsOrLoopbackOnly) {
    const struct {
        const char* url;
        bool acceptable;
    } cases[] = {
        {"https://asia-southeast1-project.cloudfunctions.net", true},
        {"HTTPS://functions.example.com/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10:1", true},
        {"http://localhost:5001", true},
        {"http://[::1]:5001", true},
        {"http://functions.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://10.0.0.1:8080", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(functions::isAcceptableBaseUrl(QUrl(QString::fromLatin1(c.url))), c.acceptable) << c.url;
}

// A refused or empty base address fails the call with a message that shows the address or names
// the setting; no request is sent.
TEST(FunctionsBaseAddress, PlainHttpElsewhereOrNoAddressFailsBeforeAnyRequest) {
    FakeAuthClient auth;
    FunctionsClient client(&auth, QUrl(QStringLiteral("http://functions.example.com")));
    EXPECT_EQ(failureOf([&] { run(client.createWalletCashIn(100)); }),
              "Exception: The backend functions address must be an https address: http://functions.example.com");
    client.setBaseUrl(QUrl());
    EXPECT_EQ(failureOf([&] { run(client.createWalletCashIn(100)); }),
              "Exception: No backend functions address is set (functions.baseUrl).");
}

// The configured address has its surrounding spaces trimmed, and default settings give an empty
// address.
TEST(FunctionsBaseAddress, ReadFromTheInstallationSettings) {
    const auto settings = InstallSettings::fromJson(R"({"functions":{"baseUrl":" https://fn.example.com "}})", nullptr);
    ASSERT_TRUE(settings);
    EXPECT_EQ(functions::configuredBaseUrl(*settings), QUrl("https://fn.example.com"));
    EXPECT_TRUE(functions::configuredBaseUrl(InstallSettings()).isEmpty());
}

// Body builders throw instead of writing JSON that would not match the input.
TEST(FunctionBodies, UnencodableValuesFailInsteadOfSendingSomethingElse) {
    // NaN and infinity have no JSON number form.
    EXPECT_THROW(functions::cashInBody(std::numeric_limits<double>::quiet_NaN()), AppException);
    EXPECT_THROW(functions::cashInBody(std::numeric_limits<double>::infinity()), AppException);
    // A Timestamp in the metadata has no encoding in the usage body, so building the body fails.
    EXPECT_THROW(functions::usageEventBody(QStringLiteral("x"), ValueMap{{QStringLiteral("at"), Timestamp::fromMsecs(1)}}),
                 AppException);
    // A quote inside a string is escaped as \" and false stays a JSON boolean.
    EXPECT_EQ(functions::usageEventBody(QStringLiteral("voucher_generation"),
                                        ValueMap{{QStringLiteral("connectionId"), QStringLiteral("c\"1")},
                                                 {QStringLiteral("testMode"), false}}),
              R"({"eventType":"voucher_generation","metadata":{"connectionId":"c\"1","testMode":false}})");
}
