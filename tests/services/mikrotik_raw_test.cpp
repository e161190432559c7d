// The one-shot path against the loopback router: both login styles and their failures, replies in
// pieces, traps, stalls and dropped connections, TLS, and the row parsing.
#include "router_fixture.h"

#include "fakes/test_ca.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

using namespace pennawick;
using namespace router_test;
using std::chrono::milliseconds;

namespace {

const QString kPrint = QStringLiteral("/ip/hotspot/user/profile/print");
const QString kAdd = QStringLiteral("/ip/hotspot/user/add");
const RouterAttributes kDetailed{{QStringLiteral(".proplist"), QStringLiteral(".id,name,rate-limit,on-login")}};
const QStringList kLogin{QStringLiteral("/login"), QStringLiteral("=name=admin"), QStringLiteral("=password=secret")};

class RawPathTest : public RouterServiceTest {
protected:
    QList<RouterRow> rawTalk(const QString& command, const RouterAttributes& attributes = {}, milliseconds limit = 3s) {
        return finish(service._rawTalk(command, attributes, limit));
    }
    std::string rawFailure(const QString& command, const RouterAttributes& attributes = {}, milliseconds limit = 3s) {
        return errorOf(service._rawTalk(command, attributes, limit));
    }
};

}  // namespace

TEST_F(RawPathTest, CurrentLoginThenCommandOnAConnectionOfItsOwn) {
    const QList<RouterRow> rows = rawTalk(kPrint, kDetailed);
    EXPECT_EQ(rows, (QList<RouterRow>{{{".id", "*0"}, {"name", "default"}}}));
    EXPECT_EQ(router.received(), (QList<QStringList>{kLogin, {kPrint, "=.proplist=.id,name,rate-limit,on-login"}}));
    EXPECT_EQ(router.connectionCount(), 1);
    EXPECT_TRUE(routerSawAllClosedBut(0));
    EXPECT_FALSE(service.hasKeptClient());
}

TEST_F(RawPathTest, LegacyChallengeIsAnsweredWithTheMd5Response) {
    router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
    EXPECT_EQ(rawTalk(kPrint).size(), 1);
    const QList<QStringList> sent = router.received();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], kLogin);
    ASSERT_EQ(sent[1].size(), 3);
    EXPECT_EQ(sent[1].mid(0, 2), (QStringList{"/login", "=name=admin"}));
    EXPECT_TRUE(QRegularExpression("^=response=00[0-9a-f]{32}$").match(sent[1][2]).hasMatch()) << sent[1][2].toStdString();
    EXPECT_EQ(sent[2], QStringList{kPrint});
}

TEST_F(RawPathTest, LegacyChallengeWithTheWrongPassword) {
    router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
    apply(QStringLiteral("wrong"));
    EXPECT_EQ(rawFailure(kPrint), "Exception: Exception: /login: cannot log in");
    EXPECT_FALSE(router.receivedCommands().contains(kPrint));
}

TEST(LegacyLoginResponse, DigestOfZeroPasswordAndChallengeBytes) {
    const QByteArray challenge = QByteArray::fromHex("00ff10a5c3e2d1b0998877665544332211");
    const QString expected = FakeRouter::legacyResponse(QStringLiteral("pässwörd"), challenge);
    EXPECT_EQ(MikrotikService::_legacyLoginResponse(QStringLiteral("pässwörd"), QString::fromLatin1(challenge.toHex())), expected);
    // Surrounding blanks and upper-case digits read the same.
    EXPECT_EQ(MikrotikService::_legacyLoginResponse(QStringLiteral("pässwörd"),
                                                    QStringLiteral("  ") + QString::fromLatin1(challenge.toHex().toUpper()) + " "),
              expected);
    EXPECT_TRUE(QRegularExpression("^00[0-9a-f]{32}$").match(expected).hasMatch());
}

TEST(LegacyLoginResponse, MalformedChallenges) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "FormatException: Invalid RouterOS login challenge: abc"},
        {" abc ", "FormatException: Invalid RouterOS login challenge:  abc "},
        {"zz00", "FormatException: Invalid hexadecimal byte \"zz\" in RouterOS login challenge: zz00"},
        {"0+", "FormatException: Invalid hexadecimal byte \"0+\" in RouterOS login challenge: 0+"},
        {"a b0", "FormatException: Invalid hexadecimal byte \"a \" in RouterOS login challenge: a b0"},
    };
    for (const auto& [challenge, text] : cases) {
        try {
            MikrotikService::_legacyLoginResponse(QStringLiteral("x"), QString::fromUtf8(challenge));
            ADD_FAILURE() << challenge << " was accepted";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.text(), QString::fromUtf8(text));
        }
    }
}

TEST_F(RawPathTest, WrongPasswordOnACurrentRouter) {
    apply(QStringLiteral("wrong"));
    EXPECT_EQ(rawFailure(kPrint), "Exception: Exception: /login: invalid user name or password (6)");
    // The refusal is followed by a bare "/login" in search of a challenge; no command is sent. The
    // client may report before the router has read that last sentence.
    testing_support::waitUntil([&] { return router.receivedCommands().size() >= 2; });
    EXPECT_EQ(router.receivedCommands(), (QStringList{"/login", "/login"}));
    EXPECT_EQ(router.received().value(1), QStringList{"/login"});
    EXPECT_TRUE(routerSawAllClosedBut(0));
}

// Login replies shaped by hand: the first "/login" (with the password) and the bare "/login" get
// the given sentences; the challenge answer goes to the router's legacy login.
TEST_F(RawPathTest, LoginReplies) {
    struct Case {
        const char* name;
        QList<QStringList> first;
        std::optional<QList<QStringList>> bare;  // none: the router's own answer
        const char* error;                       // null: logged in
    };
    const Case cases[] = {
        {"odd challenge", {{"!done", "=ret=abc"}}, {}, "Exception: FormatException: Invalid RouterOS login challenge: abc"},
        {"empty challenge, then one on request", {{"!done", "=ret="}}, {}, nullptr},
        {"empty challenge, none on request", {{"!done", "=ret="}}, QList<QStringList>{{"!done"}},
         "Exception: Exception: /login: legacy challenge was not returned"},
        {"empty challenge, request refused", {{"!done", "=ret="}}, QList<QStringList>{{"!trap", "=message=not now"}, {"!done"}},
         "Exception: Exception: /login: not now"},
        {"refusal without a message", {{"!trap"}, {"!done"}}, {}, "Exception: Exception: /login: RouterOS command failed"},
        {"refusal, then a challenge on request", {{"!trap", "=message=use the challenge"}}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
        router.setResponder([&c](const QStringList& s) -> std::optional<QByteArray> {
            if (s.value(0) != QLatin1String("/login")) return std::nullopt;
            if (s.size() == 3 && s[2].startsWith(QLatin1String("=password="))) return FakeRouter::encode(c.first);
            if (s.size() == 1 && c.bare) return FakeRouter::encode(*c.bare);
            return std::nullopt;
        });
        if (c.error) {
            EXPECT_EQ(rawFailure(kPrint), c.error);
            EXPECT_FALSE(router.receivedCommands().contains(kPrint));
        } else {
            EXPECT_EQ(rawTalk(kPrint).size(), 1);
        }
        EXPECT_TRUE(routerSawAllClosedBut(0));
        router.clearReceived();
    }
}

TEST_F(RawPathTest, ReplyOneBytePerChunkGivesTheSameRows) {
    router.setProfiles({
        {{"name", "1 Stunde ₱"}, {"rate-limit", "2M/2M"}, {"on-login", ":local amt \"P 15.50\"; :local iVendoKey \"K7Q2X\"; :put (a=b)"}},
        {{"name", "default"}},
    });
    const QList<RouterRow> whole = rawTalk(kPrint, kDetailed);
    ASSERT_EQ(whole.size(), 2);
    EXPECT_EQ(whole[0].value("on-login"), ":local amt \"P 15.50\"; :local iVendoKey \"K7Q2X\"; :put (a=b)");
    EXPECT_EQ(whole[0].value("name"), "1 Stunde ₱");
    router.setChunkSize(1);
    EXPECT_EQ(rawTalk(kPrint, kDetailed), whole);
}

TEST_F(RawPathTest, TrapOnAddNamesTheCommand) {
    router.addUser({{"name", "AB2CD"}});
    const RouterAttributes add{{"name", "AB2CD"}, {"limit-uptime", "1h"}, {"server", "all"}};
    EXPECT_EQ(rawFailure(kAdd, add), "Exception: Exception: /ip/hotspot/user/add: failure: already have user with this name");
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/add")) return FakeRouter::encode({{"!trap"}, {"!done"}});
        return std::nullopt;
    });
    EXPECT_EQ(rawFailure(kAdd, add), "Exception: Exception: /ip/hotspot/user/add: RouterOS command failed");
    EXPECT_TRUE(routerSawAllClosedBut(0));
}

TEST_F(RawPathTest, AddSendsTheAttributesInOrderWithoutATag) {
    const RouterAttributes add{{"name", "AB2CD"}, {"limit-uptime", "1h"}, {"server", "all"}, {"comment", "60m,5,0,voucher"}};
    const QList<RouterRow> rows = rawTalk(kAdd, add);
    EXPECT_EQ(router.received().value(1),
              (QStringList{kAdd, "=name=AB2CD", "=limit-uptime=1h", "=server=all", "=comment=60m,5,0,voucher"}));
    ASSERT_EQ(router.users().size(), 1);
    // The "!done" that carries the new item's id is a row of its own.
    EXPECT_EQ(rows, (QList<RouterRow>{{{"ret", router.users()[0].value(".id")}}}));
}

TEST_F(RawPathTest, StallingRouterTimesOutAndTheConnectionIsClosed) {
    struct Case {
        const char* name;
        bool stallAll;  // else only the command stalls, after the login
    };
    for (const Case c : {Case{"during login", true}, Case{"after login", false}}) {
        SCOPED_TRACE(c.name);
        router.setStalled(c.stallAll);
        router.setResponder([&c](const QStringList& s) -> std::optional<QByteArray> {
            if (!c.stallAll && s.value(0) == QLatin1String("/ip/hotspot/user/profile/print")) return silence();
            return std::nullopt;
        });
        EXPECT_EQ(rawFailure(kPrint, {}, 300ms), "Exception: TimeoutException after 0:00:00.300000: Future not completed");
        EXPECT_TRUE(routerSawAllClosedBut(0)) << "the router still holds the connection";
    }
    EXPECT_EQ(router.connectionCount(), 2);
}

TEST_F(RawPathTest, RouterClosingTheConnection) {
    for (const FakeRouter::Drop how : {FakeRouter::Drop::Close, FakeRouter::Drop::Reset}) {
        for (const char* command : {"/login", "/ip/hotspot/user/profile/print"}) {
            SCOPED_TRACE(command);
            router.setDropOn(QString::fromLatin1(command), how);
            EXPECT_EQ(rawFailure(kPrint), "Exception: SocketException: RouterOS API socket closed");
        }
    }
}

TEST_F(RawPathTest, NoRouterListening) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    service._applyConnectionSettings(router.host(), QStringLiteral("secret"), port, QStringLiteral("admin"));
    EXPECT_EQ(rawFailure(kPrint), "Exception: SocketException: Connection refused");
}

TEST_F(RawPathTest, MalformedReplies) {
    struct Case {
        const char* name;
        QByteArray reply;
        const char* error;
    };
    QByteArray badUtf8 = FakeRouter::encode({{"!re", "=name=x"}});
    badUtf8[badUtf8.indexOf('x')] = char(0xC3);
    const Case cases[] = {
        {"malformed UTF-8", badUtf8 + FakeRouter::encode({{"!done"}}),
         "Exception: FormatException: Malformed UTF-8 in a received word (at offset 6)"},
        {"prefix byte 0xF8", QByteArray("\x03!re\xF8\x00\x00\x00\x01", 9), "Exception: Received word is too long."},
        // Prefixes announcing more than a router ever sends are refused at once.
        {"oversized word", QByteArray("\xF0\xFF\xFF\xFF\xFF", 5),
         "Exception: Received word of 4294967295 bytes is too long. Max length is 16777216 bytes."},
        {"word one above the limit", QByteArray("\x03!re\xF0\x01\x00\x00\x01", 9),
         "Exception: Received word of 16777217 bytes is too long. Max length is 16777216 bytes."},
        {"reply ends mid-word, then the connection", QByteArray("\x05!do", 4), "Exception: SocketException: RouterOS API socket closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool drop = QByteArray(c.name).contains("connection");
        router.setResponder([&c, drop, this](const QStringList& s) -> std::optional<QByteArray> {
            if (s.value(0) != QLatin1String("/ip/hotspot/user/profile/print")) return std::nullopt;
            if (drop) QTimer::singleShot(50, &router, [this] { router.dropConnections(); });
            return c.reply;
        });
        EXPECT_EQ(rawFailure(kPrint, {}, 300ms), c.error);
        EXPECT_TRUE(routerSawAllClosedBut(0));
    }
}

TEST_F(RawPathTest, SettingsAreTakenWhenTheCallStarts) {
    auto pending = start(service._rawTalk(kPrint, {}, 3s));
    apply(QStringLiteral("changed"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return pending->done; }));
    EXPECT_FALSE(pending->error) << textOf(pending->error);
    EXPECT_EQ(router.received().value(0), kLogin);
}

TEST(RawOpenLimit, NinetySecondsAtMost) {
    const std::pair<milliseconds, milliseconds> cases[] = {
        {180s, 90s}, {30s, 30s}, {90s, 90s}, {milliseconds(90001), 90s}, {milliseconds(89999), milliseconds(89999)}, {0ms, 0ms},
    };
    for (const auto& [limit, open] : cases) EXPECT_EQ(MikrotikService::_rawOpenLimit(limit), open) << limit.count();
}

TEST(ParseRawSentence, AttributeWordsBecomeTheRow) {
    struct Case {
        QStringList words;
        RouterRow row;
    };
    const Case cases[] = {
        {{"!re", "=name=5hr", "=on-login=:local val=\"1h\"; :local a=b", ".tag=t"},
         {{"name", "5hr"}, {"on-login", ":local val=\"1h\"; :local a=b"}}},
        {{"!re", "==skipped", "=noequals", "=empty=", "=name=a", "=name=b"}, {{"empty", ""}, {"name", "b"}}},
        {{"!done"}, {}},
        {{"!done", "=ret=*5"}, {{"ret", "*5"}}},
        {{"name=a", ".id=*1"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(MikrotikService::_parseRawSentence(c.words), c.row) << c.words.join(' ').toStdString();
}

namespace {

class RawTlsTest : public RouterServiceTest {
protected:
    static void SetUpTestSuite() {
        ca = fakes::TestCertificateAuthority::create();
        ASSERT_TRUE(ca.has_value()) << fakes::TestCertificateAuthority::lastError().toStdString();
    }
    static void TearDownTestSuite() { ca.reset(); }

    void SetUp() override {
        pennawick::Toast::setCurrent(&toast);
        ASSERT_TRUE(ca.has_value());
    }
    void listen(const fakes::TlsIdentity& identity) {
        ASSERT_FALSE(identity.certificate.isNull()) << fakes::TestCertificateAuthority::lastError().toStdString();
        ASSERT_TRUE(router.listenTls(identity));
        service._applyConnectionSettings(QStringLiteral("ssl://127.0.0.1:") + QString::number(router.port()),
                                         QStringLiteral("secret"), 8728, QStringLiteral("admin"));
        ASSERT_TRUE(service.useTls());
    }
    static QSslConfiguration trustingTestCa() {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(ca->certificate());
        return config;
    }

    static inline std::optional<fakes::TestCertificateAuthority> ca;
};

}  // namespace

TEST_F(RawTlsTest, BothPathsOverTlsWithTheTestAuthority) {
    listen(ca->issue({QStringLiteral("IP:127.0.0.1")}));
    service.setSslConfiguration(trustingTestCa());
    EXPECT_EQ(finish(service._rawTalk(kPrint, kDetailed, 3s)).size(), 1);
    EXPECT_EQ(router.received().value(0), kLogin);
    EXPECT_TRUE(finish(service.connect(QStringLiteral("ssl://127.0.0.1:") + QString::number(router.port()),
                                       QStringLiteral("secret"), 8728, QStringLiteral("admin"))));
    EXPECT_TRUE(RouterLog::has(QStringLiteral("MikroTik login attempt ssl 127.0.0.1:%1 timeout=3 minutes").arg(router.port())));
}

TEST_F(RawTlsTest, UntrustedCertificatesAreRefused) {
    struct Case {
        const char* name;
        bool selfSigned;
        bool verifyNone;  // a configuration that asks for no verification changes nothing
    };
    for (const Case c : {Case{"authority not trusted", false, false}, Case{"self-signed, verification off", true, true}}) {
        SCOPED_TRACE(c.name);
        FakeRouter tlsRouter;
        const fakes::TlsIdentity identity = c.selfSigned ? fakes::TestCertificateAuthority::selfSigned({QStringLiteral("IP:127.0.0.1")})
                                                         : ca->issue({QStringLiteral("IP:127.0.0.1")});
        ASSERT_TRUE(tlsRouter.listenTls(identity));
        QSslConfiguration config = c.selfSigned ? trustingTestCa() : QSslConfiguration::defaultConfiguration();
        if (c.verifyNone) config.setPeerVerifyMode(QSslSocket::VerifyNone);
        service.setSslConfiguration(config);
        service._applyConnectionSettings(QStringLiteral("tls://127.0.0.1:") + QString::number(tlsRouter.port()),
                                         QStringLiteral("secret"), 8728, QStringLiteral("admin"));
        const std::string error = errorOf(service._rawTalk(kPrint, {}, 3s));
        EXPECT_EQ(error.rfind("Exception: SocketException: ", 0), 0u) << error;
        EXPECT_TRUE(tlsRouter.received().isEmpty());
    }
}
