// RouterOSClient against the loopback router: login, commands, routing over a real socket, reply
// shaping, and what malformed replies do to waiting requests.
#include "tarnwire/routeros_client.h"

#include "fakes/fake_router.h"
#include "support/test_support.h"
#include "await_helpers.h"

#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarnwire;
using fakes::FakeRouter;
using namespace tarnwire_test;
using testing_support::spin;
using testing_support::waitUntil;

namespace {

// The profile print that most tests send. The fake router answers it from its profile table, which
// starts with a "default" profile whose id is "*0", as TalkGivesRowsWithWholeValues shows.
const QString kProfilePrint = QStringLiteral("/ip/hotspot/user/profile/print");

// Each test gets its own FakeRouter, listening from SetUp. If listen fails, the ASSERT ends the
// test before any client is made.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(router.listen()); }

    // The client is made unconnected: login() is what opens the socket, as
    // LoginSendsNameAndPassword checks with isOpen before and after. The user name is always
    // "admin", so tests can match "=name=admin" in what the router received.
    std::unique_ptr<RouterOSClient> makeClient(const QString& password = QStringLiteral("secret")) {
        return std::make_unique<RouterOSClient>(router.host(), QStringLiteral("admin"), password, router.port(), false);
    }
    // Uses EXPECT rather than ASSERT, so a failed login is recorded and the client is still
    // returned. After it, router.received() holds the login sentence alone, which
    // EmptyTagIsRefusedBeforeAnythingIsSent counts on.
    std::unique_ptr<RouterOSClient> loggedIn() {
        auto c = makeClient();
        EXPECT_TRUE(finish(c->login()));
        return c;
    }

    FakeRouter router;
};

}  // namespace

// A name-and-password login is one sentence: the command word, then one "=key=value" word per
// field, in this order.
TEST_F(ClientTest, LoginSendsNameAndPassword) {
    auto client = makeClient();
    EXPECT_FALSE(client->isOpen());
    EXPECT_TRUE(finish(client->login()));
    EXPECT_TRUE(client->isOpen());
    EXPECT_EQ(router.received(), (QList<QStringList>{{"/login", "=name=admin", "=password=secret"}}));
}

// A refused login is a false result, not an exception, and the socket stays open until close().
// The router's count reaches zero only after the close has travelled over the socket, hence
// waitUntil rather than an immediate check.
TEST_F(ClientTest, RefusedLoginGivesFalseAndLeavesTheSocketOpen) {
    auto client = makeClient(QStringLiteral("wrong"));
    EXPECT_FALSE(finish(client->login()));
    EXPECT_TRUE(client->isOpen());
    EXPECT_EQ(router.openConnectionCount(), 1);
    client->close();
    EXPECT_FALSE(client->isOpen());
    EXPECT_TRUE(waitUntil([&] { return router.openConnectionCount() == 0; }));
}

// A router older than name-and-password login answers with a challenge; the login holds only
// when the router accepts the response.
TEST_F(ClientTest, ChallengeLogin) {
    // When challenge is set, the responder replaces the router's answer to the first login
    // sentence with these sentences; when it is empty, the router answers with its own challenge.
    struct Case {
        const char* name;
        QString password;
        std::optional<QList<QStringList>> challenge;  // none: the router's own
        bool loggedIn;
    };
    const Case cases[] = {
        {"right password", "secret", std::nullopt, true},
        {"wrong password", "wrong", std::nullopt, false},
        {"odd challenge", "secret", QList<QStringList>{{"!done", "=ret=abc"}}, false},
        {"challenge that is not hexadecimal", "secret", QList<QStringList>{{"!done", "=ret=zz"}}, false},
    };
    // In LegacyChallenge mode the router answers the name-and-password sentence with a challenge,
    // and the client must send a second /login carrying a response.
    router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The router lives through every case, so its record is cleared per case; sent[0] is then
        // this case's first login sentence.
        router.clearReceived();
        // Returning nullopt leaves the sentence to the router's own handling. The condition
        // matches only the first login sentence: /login with three words, the third carrying the
        // password.
        router.setResponder([&c](const QStringList& s) -> std::optional<QByteArray> {
            if (c.challenge && s.value(0) == QLatin1String("/login") && s.size() == 3 && s[2].startsWith(QLatin1String("=password=")))
                return FakeRouter::encode(*c.challenge);
            return std::nullopt;
        });
        auto client = makeClient(c.password);
        EXPECT_EQ(finish(client->login()), c.loggedIn);
        const QList<QStringList> sent = router.received();
        ASSERT_FALSE(sent.isEmpty());
        // The client always opens with the name-and-password form, even against a challenge
        // router; the challenge only comes back as the answer to it.
        EXPECT_EQ(sent[0], (QStringList{"/login", "=name=admin", "=password=" + c.password}));
        // Only the router's own challenge gets a second sentence. Its length is worked out as 10
        // characters for "=response=", then 2 for "00", then 32 more, 44 in all.
        if (!c.challenge) {
            ASSERT_EQ(sent.size(), 2);
            EXPECT_EQ(sent[1].mid(0, 2), (QStringList{"/login", "=name=admin"}));
            EXPECT_TRUE(sent[1].value(2).startsWith("=response=00"));
            EXPECT_EQ(sent[1].value(2).size(), 10 + 2 + 32);
        } else {
            // For both odd challenges, "abc" and "zz", the client sends nothing further and login
            // gives false rather than throwing.
            EXPECT_EQ(sent.size(), 1) << "no response to a malformed challenge";
        }
        // Only a login that held is checked with a command, showing the session answers the
        // identity print with the fake's one row.
        if (c.loggedIn) {
            EXPECT_EQ(finish(client->talk(QStringLiteral("/system/identity/print"))), (QList<Row>{{{"name", "MikroTik"}}}));
        }
    }
}

// Listening and then closing gives a free loopback port with nothing behind it, so the connection
// is refused. Comparing the optional value with false passes only when the task completed with
// false; an exception would leave the value empty.
TEST_F(ClientTest, RefusedConnectionGivesFalse) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    RouterOSClient client(QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("secret"), port, false);
    auto login = start(client.login());
    ASSERT_TRUE(waitUntil([&] { return login->done; }));
    EXPECT_EQ(login->value, false);
}

// The same "Bad state" text comes before any login and again after close(), for both tagged and
// untagged commands; errorOf turns the thrown exception into that string.
TEST_F(ClientTest, CommandsWithoutASocketFail) {
    auto client = makeClient();
    EXPECT_EQ(errorOf(client->talk(kProfilePrint)), "Bad state: Socket is not open.");
    EXPECT_EQ(errorOf(client->talkTagged(kProfilePrint, {}, QStringLiteral("t"))), "Bad state: Socket is not open.");
    ASSERT_TRUE(finish(client->login()));
    client->close();
    EXPECT_EQ(errorOf(client->talk(kProfilePrint)), "Bad state: Socket is not open.");
    EXPECT_EQ(errorOf(client->talkTagged(kProfilePrint, {}, QStringLiteral("t"))), "Bad state: Socket is not open.");
}

// The empty tag is refused before anything goes out: the router still holds only the login
// sentence.
TEST_F(ClientTest, EmptyTagIsRefusedBeforeAnythingIsSent) {
    auto client = loggedIn();
    EXPECT_EQ(errorOf(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QString())),
              "talkTagged needs a non-empty tag");
    EXPECT_EQ(router.received().size(), 1);  // the login alone
}

// The script contains quotes, semicolons and an "=" inside its value, and the row gives it back
// whole. ".proplist" limits the fields, so rate-limit is absent, and the default profile has no
// on-login, leaving row 0 with only .id and name.
TEST_F(ClientTest, TalkGivesRowsWithWholeValues) {
    const QString script = QStringLiteral(":local price=\"5\"; :put (\"validity=1h\")");
    router.addProfile({{"name", "promo"}, {"rate-limit", "2M/2M"}, {"on-login", script}});
    auto client = loggedIn();
    const QList<Row> rows = finish(client->talk(kProfilePrint, {{".proplist", ".id,name,on-login"}}));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (Row{{".id", "*0"}, {"name", "default"}}));
    EXPECT_EQ(rows[1].value("on-login"), script);
    EXPECT_FALSE(rows[1].contains("rate-limit"));
    EXPECT_EQ(router.received().last(), (QStringList{kProfilePrint, "=.proplist=.id,name,on-login"}));
}

// setProfiles({}) empties the table, default included. A print that finds nothing gives an empty
// list, not an error.
TEST_F(ClientTest, PrintThatFindsNothingGivesNoRows) {
    router.setProfiles({});
    auto client = loggedIn();
    EXPECT_TRUE(finish(client->talk(kProfilePrint)).isEmpty());
}

// "*99" matches no profile. When the first reply sentence is a trap, talk throws a message that
// lists the sent words and then every reply sentence up to and including !done.
TEST_F(ClientTest, LeadingTrapFailsTalkWithTheWholeExchange) {
    auto client = loggedIn();
    EXPECT_EQ(errorOf(client->talk(QStringLiteral("/ip/hotspot/user/profile/remove"), {{".id", "*99"}})),
              "Command: [/ip/hotspot/user/profile/remove, =.id=*99]\n"
              "Returned an error: [[!trap, =message=no such item], [!done]]");
}

// Only a trap in first place is an error. A later !trap becomes a row like !re, its "=message="
// word giving the field.
TEST_F(ClientTest, TrapAfterTheFirstSentenceIsARow) {
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s[0] != kProfilePrint) return std::nullopt;
        return FakeRouter::encode({{"!re", "=name=a"}, {"!trap", "=message=interrupted"}, {"!done"}});
    });
    auto client = loggedIn();
    EXPECT_EQ(finish(client->talk(kProfilePrint)), (QList<Row>{{{"name", "a"}}, {{"message", "interrupted"}}}));
}

// The fields go out in the order the list gives them, not sorted, with ".tag=" last. The fake's
// user table then holds the user and its comment, which later suites rely on.
TEST_F(ClientTest, TaggedCommandGoesOutInOrderWithTagLast) {
    auto client = loggedIn();
    const TaggedResponse r = finish(client->talkTagged(
        QStringLiteral("/ip/hotspot/user/add"),
        {{"name", "AB2CD"}, {"limit-uptime", "1h"}, {"server", "all"}, {"profile", "default"}, {"comment", "60m,5,0,voucher"}},
        QStringLiteral("add-user-AB2CD")));
    EXPECT_FALSE(r.isTrap);
    EXPECT_EQ(router.received().last(),
              (QStringList{"/ip/hotspot/user/add", "=name=AB2CD", "=limit-uptime=1h", "=server=all", "=profile=default",
                           "=comment=60m,5,0,voucher", ".tag=add-user-AB2CD"}));
    ASSERT_EQ(router.users().size(), 1);
    EXPECT_EQ(router.users()[0].value("comment"), QStringLiteral("60m,5,0,voucher"));
}

// "gone" names no profile, so the add traps. The print still gets the default profile's row, so
// the trap's tagged !done is kept apart from the untagged read.
TEST_F(ClientTest, TaggedTrapCompletesWhileUntaggedReadWaits) {
    auto client = loggedIn();
    // Both go out before either reply arrives; the trap's trailing tagged "!done" must not end
    // the untagged read.
    auto add = start(client->talkTagged(QStringLiteral("/ip/hotspot/user/add"),
                                        {{"name", "X"}, {"limit-uptime", "1h"}, {"server", "all"}, {"profile", "gone"}},
                                        QStringLiteral("add-user-X")));
    auto print = start(client->talk(kProfilePrint));
    ASSERT_TRUE(waitUntil([&] { return add->done && print->done; }));
    ASSERT_TRUE(add->value.has_value());
    EXPECT_TRUE(add->value->isTrap);
    EXPECT_EQ(add->value->message, QStringLiteral("input does not match any value of profile"));
    ASSERT_TRUE(print->value.has_value()) << errorOf(print);
    EXPECT_EQ(*print->value, (QList<Row>{{{".id", "*0"}, {"name", "default"}}}));
}

// Tags are matched, not reply order. "one" is held with an empty answer. The answer to "two" then
// carries trap two, done two and done one, so "one" ends without a trap and "two" with the trap
// "second".
TEST_F(ClientTest, TaggedRepliesOutOfOrderReachTheirRequests) {
    // The router holds the first command's answer and sends it after the second's.
    std::optional<QString> heldTag;
    router.setResponder([&heldTag](const QStringList& s) -> std::optional<QByteArray> {
        const auto tag = FakeRouter::tagOf(s);
        if (!tag) return std::nullopt;
        if (!heldTag) {
            heldTag = tag;
            return QByteArray();
        }
        return FakeRouter::encode({{"!trap", "=message=second", ".tag=" + *tag},
                                   {"!done", ".tag=" + *tag},
                                   {"!done", ".tag=" + *heldTag}});
    });
    auto client = loggedIn();
    auto first = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("one")));
    auto second = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("two")));
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->value->isTrap);
    EXPECT_TRUE(second->value->isTrap);
    EXPECT_EQ(second->value->message, QStringLiteral("second"));
}

// The trap settles the first request before its !done comes. The retry reuses the tag, and three
// received sentences means login, add and retry. The !done sent next ends the earlier exchange and
// must not settle the retry; only the second !done does.
TEST_F(ClientTest, ReusedTagIsSettledByItsOwnReplyOnly) {
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (!FakeRouter::tagOf(s)) return std::nullopt;
        return QByteArray();  // answered by hand below
    });
    auto client = loggedIn();
    const auto send = [&] { return start(client->talkTagged(QStringLiteral("/ip/hotspot/user/add"), {{"name", "X"}}, QStringLiteral("add-user-X"))); };
    auto first = send();
    router.sendRaw(FakeRouter::encode({{"!trap", "=message=input does not match any value of profile", ".tag=add-user-X"}}));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_TRUE(first->value->isTrap);
    auto retry = send();
    ASSERT_TRUE(waitUntil([&] { return router.received().size() == 3; }));
    router.sendRaw(FakeRouter::encode({{"!done", ".tag=add-user-X"}}));  // the first reply's end
    spin(100);
    EXPECT_FALSE(retry->done);
    router.sendRaw(FakeRouter::encode({{"!done", ".tag=add-user-X"}}));
    ASSERT_TRUE(waitUntil([&] { return retry->done; }));
    EXPECT_FALSE(retry->value->isTrap);
}

namespace {

// What the waiter does with the client once its first tagged reply is in.
enum class OnReply { SendAnother, Close, Destroy };

// Waits for a tagged reply, then uses the client from the waiter's side, which runs while the
// client is still handling the bytes of that reply; gives the rows of the further request.
QCoro::Task<qsizetype> useClientOnReply(std::unique_ptr<RouterOSClient>* client, OnReply then) {
    const TaggedResponse first = co_await (*client)->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("one"));
    if (first.isTrap) co_return -1;
    switch (then) {
    case OnReply::SendAnother: {
        const QList<Row> rows = co_await (*client)->talk(kProfilePrint);
        co_return rows.size();
    }
    case OnReply::Close: (*client)->close(); break;
    case OnReply::Destroy: client->reset(); break;
    }
    co_return 0;
}

}  // namespace

// A waiter may send, close or destroy the client as soon as its reply is in, and a reply that came
// in the same bytes after its own still reaches its request.
TEST_F(ClientTest, WaiterUsesTheClientAsItsReplyArrives) {
    // A fresh router holds only the default profile, so SendAnother gives 1. The reply for "two"
    // sits in the same write as the one for "one", so it must still complete without error even
    // after the waiter closes or destroys the client.
    for (const OnReply then : {OnReply::SendAnother, OnReply::Close, OnReply::Destroy}) {
        SCOPED_TRACE(int(then));
        // "one" is answered together with "two", in one write.
        router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
            const auto tag = FakeRouter::tagOf(s);
            if (tag == QStringLiteral("one")) return QByteArray();
            if (tag == QStringLiteral("two")) return FakeRouter::encode({{"!done", ".tag=one"}, {"!done", ".tag=two"}});
            return std::nullopt;
        });
        auto client = loggedIn();
        // The waiter starts first, so "one" goes out before "two", and the responder's single
        // write answers both.
        auto first = start(useClientOnReply(&client, then));
        auto second = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("two")));
        ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
        EXPECT_FALSE(first->error) << errorOf(first);
        EXPECT_EQ(first->value, then == OnReply::SendAnother ? 1 : 0);
        EXPECT_FALSE(second->error) << errorOf(second);
        EXPECT_EQ(client != nullptr, then != OnReply::Destroy);
        if (client) {
            EXPECT_EQ(client->isOpen(), then == OnReply::SendAnother);
        }
        router.setResponder({});
    }
}

// The reference rows are read before any chunking. Each later pass sets the chunk size before
// loggedIn, so the login also runs in small reads. The 300-character value and the multi-byte "₱"
// test words and prefixes cut across reads; 3 rows means default, long and promo.
TEST_F(ClientTest, RepliesInSmallChunksGiveTheSameResults) {
    router.addProfile({{"name", "long"}, {"on-login", QString(300, u'x')}});  // a two-byte prefix
    router.addProfile({{"name", "₱5 promo"}});
    auto reference = loggedIn();
    const QList<Row> expected = finish(reference->talk(kProfilePrint));
    ASSERT_EQ(expected.size(), 3);
    for (int chunk : {1, 2, 3, 7, 64}) {
        SCOPED_TRACE(chunk);
        router.setChunkSize(chunk);
        auto client = loggedIn();
        EXPECT_EQ(finish(client->talk(kProfilePrint)), expected);
        EXPECT_FALSE(finish(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("hb"))).isTrap);
    }
}

// A 300 ms reply delay: after 50 ms the request still waits, and it then completes normally rather
// than failing.
TEST_F(ClientTest, LateAnswerStillCompletes) {
    auto client = loggedIn();
    router.setReplyDelay(300);
    auto r = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("hb")));
    spin(50);
    EXPECT_FALSE(r->done);
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_FALSE(r->value->isTrap);
}

// A close by the client itself neither completes nor fails its waiting requests. That is unlike
// the router hanging up, which fails them with an error, as RouterThatHangsUp shows.
TEST_F(ClientTest, RequestsLeftWaitingByCloseAreNeverCompleted) {
    auto client = loggedIn();
    router.setStalled(true);
    auto tagged = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("hb")));
    auto untagged = start(client->talk(kProfilePrint));
    spin(100);
    EXPECT_FALSE(tagged->done);
    EXPECT_FALSE(untagged->done);
    client->close();
    spin(100);
    EXPECT_FALSE(tagged->done);
    EXPECT_FALSE(untagged->done);
}

// Destroying the client while its print waits leaves the task never done, even after the 50 ms
// delayed reply would have come.
TEST_F(ClientTest, ClientDestroyedWhileARequestWaits) {
    auto client = loggedIn();
    router.setReplyDelay(50);
    auto r = start(client->talk(kProfilePrint));
    client.reset();
    spin(150);
    EXPECT_FALSE(r->done);
}

// The router ends the connection: whatever waits fails at once, the client closes, and later
// commands fail as on a closed client.
TEST_F(ClientTest, RouterThatHangsUp) {
    // Three moments times two ways to drop gives six cases, each with a new client against the
    // same router.
    enum class When { BeforeLogin, DuringLogin, WhileRequestsWait };
    struct Case {
        const char* name;
        When when;
        FakeRouter::Drop how;
    };
    const Case cases[] = {
        {"close before /login", When::BeforeLogin, FakeRouter::Drop::Close},
        {"reset before /login", When::BeforeLogin, FakeRouter::Drop::Reset},
        {"close during /login", When::DuringLogin, FakeRouter::Drop::Close},
        {"reset during /login", When::DuringLogin, FakeRouter::Drop::Reset},
        {"close while requests wait", When::WhileRequestsWait, FakeRouter::Drop::Close},
        {"reset while requests wait", When::WhileRequestsWait, FakeRouter::Drop::Reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The router keeps its settings between cases, so drop, drop-on and stall are reset before
        // the case sets its own.
        router.setDropOnAccept(std::nullopt);
        router.setDropOn(QString());
        router.setStalled(false);
        if (c.when == When::BeforeLogin) router.setDropOnAccept(c.how);
        if (c.when == When::DuringLogin) router.setDropOn(QStringLiteral("/login"), c.how);
        auto client = makeClient();
        auto login = start(client->login());
        // Login must complete even when the router goes away. In the before-login and during-login
        // cases it gives false.
        ASSERT_TRUE(waitUntil([&] { return login->done; })) << "login() waits for a router that has gone";
        if (c.when != When::WhileRequestsWait) {
            EXPECT_EQ(login->value, false);
        } else {
            ASSERT_EQ(login->value, true);
            // Stalled, the router answers nothing, so all three requests are still waiting when it
            // drops.
            router.setStalled(true);
            auto tagged = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("hb")));
            auto second = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("other")));
            auto untagged = start(client->talk(kProfilePrint));
            // Four sentences means the login plus the three commands, so every request has reached
            // the router before the drop.
            ASSERT_TRUE(waitUntil([&] { return router.received().size() >= 4; }));
            EXPECT_TRUE(client->isOpen());
            router.dropConnections(c.how);
            ASSERT_TRUE(waitUntil([&] { return tagged->done && second->done && untagged->done; }));
            EXPECT_EQ(errorOf(tagged), "SocketException: RouterOS API socket closed");
            EXPECT_EQ(errorOf(second), "SocketException: RouterOS API socket closed");
            EXPECT_EQ(errorOf(untagged), "SocketException: RouterOS API socket closed");
        }
        // Every case ends with the client closed, and both command kinds then give the same error
        // as a client that was never opened.
        EXPECT_FALSE(client->isOpen());
        EXPECT_EQ(errorOf(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("hb"))),
                  "Bad state: Socket is not open.");
        EXPECT_EQ(errorOf(client->talk(kProfilePrint)), "Bad state: Socket is not open.");
        router.clearReceived();
    }
}

// The drop is queued with a zero-delay timer, so it runs after the answer has been written. The
// row that arrived before the hang-up is still returned; the client closes only afterwards.
TEST_F(ClientTest, RepliesThatArriveBeforeTheHangUpStillCount) {
    auto client = loggedIn();
    // The router answers and closes at once.
    router.setResponder([this](const QStringList& s) -> std::optional<QByteArray> {
        if (s[0] != kProfilePrint) return std::nullopt;
        QTimer::singleShot(0, &router, [this] { router.dropConnections(); });
        return FakeRouter::encode({{"!re", "=name=a"}, {"!done"}});
    });
    EXPECT_EQ(finish(client->talk(kProfilePrint)), (QList<Row>{{{"name", "a"}}}));
    ASSERT_TRUE(waitUntil([&] { return !client->isOpen(); }));
}

// Bytes that break the stream: the client closes and every waiting request fails with the error.
TEST_F(ClientTest, MalformedReplyClosesTheClientAndFailsEveryWaitingRequest) {
    // Each case pairs bytes with the text every waiting request must fail with. In the last
    // message, 16777217 is one over the stated maximum of 16777216.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"prefix 0xF8", QByteArray("\xF8\x00\x00\x00\x01", 5), "Received word is too long."},
        {"bad UTF-8", QByteArray("\x03!re\x02\xC3\x28\x00", 8), "FormatException: Malformed UTF-8 in a received word (at offset 0)"},
        {"word above the limit", QByteArray("\x03!re\xF0\x01\x00\x00\x01", 9),
         "Received word of 16777217 bytes is too long. Max length is 16777216 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's responder is cleared first so it cannot touch the new login.
        router.setResponder(nullptr);
        auto client = loggedIn();
        const QByteArray bad = c.bytes;
        // The answer to "done-first" comes complete ahead of the bad bytes, in the same write.
        router.setResponder([bad](const QStringList& s) -> std::optional<QByteArray> {
            if (FakeRouter::tagOf(s) == QStringLiteral("waits")) return QByteArray();
            if (FakeRouter::tagOf(s) == QStringLiteral("done-first")) {
                return FakeRouter::encode({{"!done", ".tag=done-first"}}) + bad;
            }
            return std::nullopt;
        });
        // Order matters here. "waits" is held unanswered; the print is answered normally and
        // finished first; then "done-first" gets its complete !done followed by the bad bytes in
        // one write.
        auto waiting = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("waits")));
        auto print = start(client->talk(kProfilePrint, {{".proplist", "name"}}));
        ASSERT_TRUE(waitUntil([&] { return print->done; }));  // the print's answer is there first
        auto first = start(client->talkTagged(QStringLiteral("/system/identity/print"), {}, QStringLiteral("done-first")));
        // Bytes before the fault still count, so "done-first" completes without a trap, while
        // "waits" fails with the case's error and the router sees the connection close.
        ASSERT_TRUE(waitUntil([&] { return first->done && waiting->done; }));
        ASSERT_TRUE(first->value.has_value()) << errorOf(first);
        EXPECT_FALSE(first->value->isTrap);
        EXPECT_EQ(errorOf(waiting), c.error);
        EXPECT_FALSE(client->isOpen());
        EXPECT_TRUE(waitUntil([&] { return router.openConnectionCount() == 0; }));
        EXPECT_EQ(errorOf(client->talk(kProfilePrint)), "Bad state: Socket is not open.");
    }
}

// A !re followed by a bad byte and no !done: the untagged read fails with the error rather than
// giving the partial row, and the client closes.
TEST_F(ClientTest, MalformedReplyFailsTheWaitingUntaggedRead) {
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s[0] != kProfilePrint) return std::nullopt;
        return FakeRouter::encode({{"!re", "=name=a"}}) + QByteArray("\xFF", 1);
    });
    auto client = loggedIn();
    EXPECT_EQ(errorOf(client->talk(kProfilePrint)), "Received word is too long.");
    EXPECT_FALSE(client->isOpen());
}

// The fake's tables, as later suites rely on them.
TEST_F(ClientTest, FakeRouterKeepsProfilesAndUsers) {
    // An add answers one row whose "ret" is the new id, starting with "*". A set with an empty
    // rate-limit drops that field from the stored profile.
    auto client = loggedIn();
    const QList<Row> added = finish(client->talk(QStringLiteral("/ip/hotspot/user/profile/add"),
                                              {{"name", "1hour"}, {"on-login", ":put 1"}, {"rate-limit", "1M/1M"}}));
    ASSERT_EQ(added.size(), 1);
    const QString id = added[0].value("ret");
    EXPECT_TRUE(id.startsWith('*'));
    EXPECT_TRUE(finish(client->talkTagged(QStringLiteral("/ip/hotspot/user/profile/set"),
                                       {{"name", "2hours"}, {"on-login", ":put 2"}, {"rate-limit", ""}, {".id", id}},
                                       QStringLiteral("save-hotspot-profile-2hours")))
                     .isTrap == false);
    ASSERT_EQ(router.profiles().size(), 2);
    EXPECT_EQ(router.profiles()[1], (FakeRouter::Item{{".id", id}, {"name", "2hours"}, {"on-login", ":put 2"}}));

    // Duplicate names trap: the profile "default" and the user "V1" already exist.
    const TaggedResponse dup = finish(client->talkTagged(QStringLiteral("/ip/hotspot/user/profile/add"), {{"name", "default"}},
                                                      QStringLiteral("save-hotspot-profile-default")));
    EXPECT_TRUE(dup.isTrap);
    EXPECT_FALSE(finish(client->talkTagged(QStringLiteral("/ip/hotspot/user/add"),
                                        {{"name", "V1"}, {"limit-uptime", "2h"}, {"server", "all"}, {"profile", "2hours"}},
                                        QStringLiteral("add-user-V1")))
                      .isTrap);
    const TaggedResponse sameName = finish(client->talkTagged(
        QStringLiteral("/ip/hotspot/user/add"), {{"name", "V1"}, {"limit-uptime", "2h"}, {"server", "all"}}, QStringLiteral("add-user-V1")));
    EXPECT_TRUE(sameName.isTrap);

    // The first remove works. The second, with the same id, traps with "no such item", leaving
    // only default in the table.
    EXPECT_FALSE(finish(client->talkTagged(QStringLiteral("/ip/hotspot/user/profile/remove"), {{".id", id}},
                                        QStringLiteral("delete-hotspot-profile-") + id))
                      .isTrap);
    const TaggedResponse again = finish(client->talkTagged(QStringLiteral("/ip/hotspot/user/profile/remove"), {{".id", id}},
                                                        QStringLiteral("delete-hotspot-profile-") + id));
    EXPECT_TRUE(again.isTrap);
    EXPECT_EQ(again.message, QStringLiteral("no such item"));
    EXPECT_EQ(router.profiles().size(), 1);
    EXPECT_EQ(finish(client->talk(QStringLiteral("/system/identity/print"))), (QList<Row>{{{"name", "MikroTik"}}}));
}

// In challenge mode /login can also be sent as a plain command. The bare form answers one row
// whose "ret" is a 16-byte challenge in hexadecimal.
TEST_F(ClientTest, FakeRouterAnswersTheLegacyChallenge) {
    router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
    auto client = makeClient();
    ASSERT_TRUE(finish(client->login()));
    const QList<Row> challengeRows = finish(client->talk(QStringLiteral("/login")));
    ASSERT_EQ(challengeRows.size(), 1);
    const QByteArray challenge = QByteArray::fromHex(challengeRows[0].value("ret").toLatin1());
    ASSERT_EQ(challenge.size(), 16);
    // A response of "00" and 32 zeros is refused with "cannot log in", and talk throws with the
    // whole exchange.
    EXPECT_EQ(errorOf(client->talk(QStringLiteral("/login"), {{"name", "admin"}, {"response", "00" + QString(32, u'0')}})),
              "Command: [/login, =name=admin, =response=00" + std::string(32, '0') +
                  "]\nReturned an error: [[!trap, =message=cannot log in], [!done]]");
    // A fresh challenge is fetched and answered with legacyResponse. Its 34 characters are "00"
    // plus 32, and the router accepts it with no rows.
    const QList<Row> again = finish(client->talk(QStringLiteral("/login")));
    const QByteArray next = QByteArray::fromHex(again.value(0).value("ret").toLatin1());
    const QString response = FakeRouter::legacyResponse(QStringLiteral("secret"), next);
    EXPECT_TRUE(response.startsWith("00"));
    EXPECT_EQ(response.size(), 34);
    EXPECT_TRUE(finish(client->talk(QStringLiteral("/login"), {{"name", "admin"}, {"response", response}})).isEmpty());
    EXPECT_EQ(finish(client->talk(QStringLiteral("/system/identity/print"))).size(), 1);
}
