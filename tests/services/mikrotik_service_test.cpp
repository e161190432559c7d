// The router service against the loopback router: settings and the kept connection with its
// 45-second reuse and heartbeat, the profile and voucher commands, their fallbacks, and what is
// written to the router log.
#include "router_fixture.h"

#include <QTimer>

using namespace pennawick;
using namespace router_test;
using std::chrono::milliseconds;

namespace {

// The bare profile list command; the name read sends it untagged and with no attributes, so tests
// compare whole sentences against it.
const QString kPrint = QStringLiteral("/ip/hotspot/user/profile/print");
const QString kAdd = QStringLiteral("/ip/hotspot/user/add");
const QString kIdentity = QStringLiteral("/system/identity/print");
// The exact heartbeat sentence, tag included, that the kept client sends before reuse once 45 s
// have passed since its last use.
const QStringList kHeartbeat{kIdentity, QStringLiteral(".tag=connection-heartbeat")};
// The error text for a 300 ms limit; the time is written as h:mm:ss followed by microseconds.
const QString kTimeout300 = QStringLiteral("TimeoutException after 0:00:00.300000: Future not completed");

// Matches on the command word alone, so it matches whatever tag or attributes the heartbeat
// carries.
bool isHeartbeat(const QStringList& s) { return s.value(0) == QLatin1String("/system/identity/print"); }

// Wrappers that run one service call to its end through the fixture's finish or errorOf, with a
// fixed comment "60m,5,0,voucher", a fixed uptime "1h" and a 3 s limit unless a test gives
// another.
class ServiceTest : public RouterServiceTest {
protected:
    QStringList profileNames(milliseconds limit = 3s) { return finish(service.getHotspotProfiles(limit)); }
    QString addUser(const QString& code, const QString& profile = QString(), milliseconds limit = 3s) {
        return finish(service.addHotspotUser(QStringLiteral("60m,5,0,voucher"), false, QStringLiteral("1h"), code, profile, limit));
    }
    // Returns the call's error text; when the call succeeds errorOf yields "(no error)", which is
    // how ResendOfAnAddTheRouterMayHaveRun checks for success.
    std::string addFailure(const QString& code, const QString& profile = QString(), milliseconds limit = 3s) {
        return errorOf(service.addHotspotUser(QStringLiteral("60m,5,0,voucher"), false, QStringLiteral("1h"), code, profile, limit));
    }
    // The "profile" value of every add the router received; "-" for an add without one.
    QStringList profilesTried() const {
        // Lists one entry per add, in the order the router received them. When a sentence has more
        // than one profile word, the last one wins.
        QStringList out;
        for (const QStringList& s : sentencesOf(kAdd)) {
            QString p = QStringLiteral("-");
            for (const QString& w : s)
                if (w.startsWith(QLatin1String("=profile="))) p = w.mid(9);
            out << p;
        }
        return out;
    }
};

}  // namespace

// ---- settings and the kept connection

TEST_F(ServiceTest, ApplyingSettings) {
    // Starts with a kept client so each case can show whether applying the settings drops it.
    connectKept();
    const QString port = QString::number(router.port());
    struct Case {
        const char* name;
        QString host;
        QString password;
        int port;
        QString user;
        bool changed;
    };
    const Case cases[] = {
        {"the same settings", router.host(), "secret", router.port(), "admin", false},
        {"the same host with blanks", "  " + router.host() + " ", "secret", router.port(), "admin", false},
        {"the port written in the address", router.host() + ":" + port, "secret", 1, "admin", false},
        {"another password", router.host(), "other", router.port(), "admin", true},
        {"another user", router.host(), "secret", router.port(), "root", true},
        {"another port", router.host(), "secret", router.port() + 1, "admin", true},
        {"TLS by scheme", "ssl://" + router.host() + ":" + port, "secret", 8728, "admin", true},
        {"another host", "localhost", "secret", router.port(), "admin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call returns true only when something differs. A change drops the kept client and
        // the router sees every connection closed, while no change leaves its one connection open.
        EXPECT_EQ(service._applyConnectionSettings(c.host, c.password, c.port, c.user), c.changed);
        EXPECT_EQ(service.hasKeptClient(), !c.changed);
        EXPECT_TRUE(routerSawAllClosedBut(c.changed ? 0 : 1));
        // Back to the router's settings and a kept client for the next case.
        service._applyConnectionSettings(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"));
        // A kept client is rebuilt only when the case dropped it, so every case starts from the
        // same state.
        if (!service.hasKeptClient()) connectKept();
    }
    // After the last reset the stored values are the router's, with TLS off because the host
    // carries no scheme.
    EXPECT_EQ(service.host(), router.host());
    EXPECT_EQ(service.port(), router.port());
    EXPECT_FALSE(service.useTls());
    EXPECT_EQ(service.username(), "admin");
}

// The router's password changes first; applying the same new password in the service counts as a
// change and closes the kept connection.
TEST_F(ServiceTest, ChangedPasswordLogsInWithTheNewOneNextTime) {
    connectKept();
    router.setCredentials(QStringLiteral("admin"), QStringLiteral("n3w"));
    EXPECT_TRUE(apply(QStringLiteral("n3w")));
    EXPECT_TRUE(routerSawAllClosedBut(0));
    // This read logs in afresh on a new connection, and the router's first recorded sentence is
    // that login with the new password. connectKept's own login is not among the recorded
    // sentences, as the reuse tests show.
    EXPECT_EQ(profileNames(), QStringList{"default"});
    EXPECT_EQ(router.received().value(0), (QStringList{"/login", "=name=admin", "=password=n3w"}));
    // Two connections: the first kept one and the one opened after the change.
    EXPECT_EQ(router.connectionCount(), 2);
}

TEST_F(ServiceTest, LoginStartedWithOldSettingsIsNotKept) {
    // The 100 ms reply delay keeps the login pending while the settings change under it.
    router.setReplyDelay(100);
    // start runs the call without waiting and gives a holder whose done and value the test polls.
    auto pending = start(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin")));
    // Waiting until the login sentence has arrived ensures the password change lands mid-login
    // rather than before it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !router.received().isEmpty(); }));
    EXPECT_TRUE(apply(QStringLiteral("n3w")));
    ASSERT_TRUE(testing_support::waitUntil([&] { return pending->done; }));
    // The caller that started the login still gets success, but the client built from the old
    // settings is neither kept nor left open.
    EXPECT_EQ(pending->value, true) << "the operation that logged in is served";
    EXPECT_FALSE(service.hasKeptClient());
    EXPECT_TRUE(routerSawAllClosedBut(0));
}

// The clock is manual, so 44,999 ms of idle time is still inside the reuse window: the client is
// used again with no heartbeat and no new connection.
TEST_F(ServiceTest, ReuseWithoutTrafficWithin45Seconds) {
    connectKept();
    EXPECT_EQ(profileNames(), QStringList{"default"});
    clock.advance(44'999);
    EXPECT_EQ(profileNames(), QStringList{"default"});
    EXPECT_EQ(router.received(), (QList<QStringList>{{kPrint}, {kPrint}}));
    EXPECT_EQ(router.connectionCount(), 1);
}

// Exactly 45,000 ms of idle time sends the heartbeat before the read. Thirty seconds later the
// client is within the window again, because both the heartbeat and the read reset the idle time.
TEST_F(ServiceTest, HeartbeatAfter45SecondsThenReuseAgain) {
    connectKept();
    clock.advance(45'000);
    EXPECT_EQ(profileNames(), QStringList{"default"});
    clock.advance(30'000);  // the heartbeat and the read count as uses
    EXPECT_EQ(profileNames(), QStringList{"default"});
    EXPECT_EQ(router.received(), (QList<QStringList>{kHeartbeat, {kPrint}, {kPrint}}));
    EXPECT_EQ(router.connectionCount(), 1);
}

// A trapped heartbeat is not a lost connection, so nothing is logged as lost. The client is still
// not reused: the service logs in on a second connection and closes the first.
TEST_F(ServiceTest, TrappedHeartbeatLogsInAgain) {
    connectKept();
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (isHeartbeat(s)) return trap(s, QStringLiteral("busy"));
        return std::nullopt;
    });
    clock.advance(60'000);
    EXPECT_EQ(profileNames(), QStringList{"default"});
    EXPECT_EQ(router.receivedCommands(), (QStringList{kIdentity, "/login", kPrint}));
    EXPECT_EQ(router.connectionCount(), 2);
    EXPECT_TRUE(routerSawAllClosedBut(1));
    EXPECT_FALSE(RouterLog::anyStartsWith(QStringLiteral("Persistent connection lost")));  // a trap is an answer
}

// A silent heartbeat runs out its limit, is logged as a lost connection with the 300 ms timeout
// text, and the read then succeeds after a new login.
TEST_F(ServiceTest, HeartbeatWithoutAnswerLogsInAgainWithinTheBudget) {
    connectKept();
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (isHeartbeat(s)) return silence();
        return std::nullopt;
    });
    clock.advance(60'000);
    // The heartbeat gets min(what is left of 300 ms, 5 s).
    EXPECT_EQ(profileNames(300ms), QStringList{"default"});
    EXPECT_EQ(router.receivedCommands(), (QStringList{kIdentity, "/login", kPrint}));
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Persistent connection lost, reconnecting: ") + kTimeout300));
    EXPECT_TRUE(routerSawAllClosedBut(1));
}

TEST_F(ServiceTest, RouterThatDroppedTheKeptConnection) {
    connectKept();
    // The router closes the kept connection from its side; the check confirms that the router sees
    // nothing open.
    router.dropConnections();
    ASSERT_TRUE(routerSawAllClosedBut(0));
    testing_support::spin(100);  // the client sees the connection end
    // Moving past the reuse window makes the service check the connection, which now fails as not
    // open; it logs the loss and reconnects on a second connection.
    clock.advance(45'000);
    EXPECT_EQ(profileNames(1s), QStringList{"default"});
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Persistent connection lost, reconnecting: Bad state: Socket is not open.")));
    EXPECT_EQ(router.connectionCount(), 2);
}

// A router that ends the connection: the service moves on at once instead of waiting out its
// time limits (each call below has a limit far beyond the test's own wait).
TEST_F(ServiceTest, RouterThatHangsUpIsNoticedAtOnce) {
    // The same checks run for an orderly close and for a reset of the connection.
    for (const FakeRouter::Drop how : {FakeRouter::Drop::Close, FakeRouter::Drop::Reset}) {
        SCOPED_TRACE(how == FakeRouter::Drop::Close ? "close" : "reset");
        // Clears the previous round's client and responder so each round starts with no kept
        // client and a router that answers normally.
        service.close();
        router.setResponder(nullptr);

        // The router drops the connection on receiving the login; connect must report failure
        // within the test's 5000 ms wait, far below its own limit.
        router.setDropOn(QStringLiteral("/login"), how);
        EXPECT_FALSE(finish(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin")), 5000));
        router.setDropOn(QString());

        // The kept add waits; the router goes away; the add is resent on a connection of its own.
        connectKept();
        // Only the kept client's add carries a tag, so only that one is dropped. The untagged
        // resend on its own connection is answered normally.
        router.setResponder([this, how](const QStringList& s) -> std::optional<QByteArray> {
            if (s.value(0) != QLatin1String("/ip/hotspot/user/add") || !FakeRouter::tagOf(s)) return std::nullopt;
            // The drop is queued to run after the silent reply is returned, so the add is already
            // in flight when the connection goes.
            QTimer::singleShot(0, &router, [this, how] { router.dropConnections(how); });
            return silence();
        });
        // Clears the log so the fallback line checked below belongs to this round.
        RouterLog::lines().clear();
        // Each round uses its own code, because the user added in the first round stays on the
        // router and a repeated name would be refused.
        const QString code = how == FakeRouter::Drop::Close ? QStringLiteral("AB2CD") : QStringLiteral("EF3GH");
        EXPECT_EQ(finish(service.addHotspotUser(QString(), false, QStringLiteral("1h"), code, QString(), 60s), 5000),
                  QStringLiteral("Successfully added hotspot user: ") + code);
        EXPECT_TRUE(RouterLog::has(
            QStringLiteral("Client hotspot user add failed, using raw fallback: SocketException: RouterOS API socket closed")));
        // Two adds: the tagged one on the kept client and the untagged resend.
        EXPECT_EQ(sentencesOf(kAdd).size(), 2);
        router.setResponder(nullptr);

        // Within the reuse window a client whose connection has gone is not reused.
        connectKept();
        router.dropConnections(how);
        // Once the router has nothing open, a short spin lets the client see the end, so the read
        // below starts from a client whose socket has gone while still inside the reuse window.
        ASSERT_TRUE(testing_support::waitUntil([&] { return router.openConnectionCount() == 0; }));
        testing_support::spin(50);
        EXPECT_EQ(finish(service.getHotspotProfiles(60s), 5000), QStringList{"default"});
        // No heartbeat goes out: the dead client is found out at once, logged as lost, and
        // replaced by a new login that is then kept.
        EXPECT_EQ(router.receivedCommands(), (QStringList{"/login", kPrint}));
        EXPECT_TRUE(RouterLog::has(QStringLiteral("Persistent connection lost, reconnecting: Bad state: Socket is not open.")));
        EXPECT_TRUE(service.hasKeptClient());
    }
}

// The limit is min(budget minus elapsed, cap). For example, 178 s elapsed of 180 s with a 5 s cap
// gives 2 s, and 100 s of 180 s with a 180 s cap gives 80 s. Elapsed time at or past the budget
// throws instead.
TEST(BoundedTimeout, WhatIsLeftUpToTheCap) {
    struct Case {
        milliseconds elapsed, budget, cap;
        std::optional<milliseconds> limit;  // none: the budget is spent
    };
    const Case cases[] = {
        {0ms, 180s, 5s, 5s},
        {178s, 180s, 5s, 2s},
        {0ms, 180s, 180s, 180s},
        {100s, 180s, 180s, 80s},
        {180s, 180s, 5s, std::nullopt},
        {181s, 180s, 180s, std::nullopt},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        // The stopwatch starts at the clock's zero, so advancing the clock sets the elapsed time
        // for the case.
        const RouterStopwatch stopwatch(clock);
        clock.advance(c.elapsed.count());
        if (c.limit) {
            EXPECT_EQ(MikrotikService::_boundedTimeout(stopwatch, c.budget, c.cap), *c.limit) << c.elapsed.count();
        } else {
            try {
                MikrotikService::_boundedTimeout(stopwatch, c.budget, c.cap);
                ADD_FAILURE() << c.elapsed.count() << " ms gave a limit";
            } catch (const TimeoutException& e) {
                // The message names the whole budget, three minutes, whether the budget was just
                // reached or passed.
                EXPECT_EQ(e.text(), "TimeoutException after 0:03:00.000000: MikroTik operation timed out");
            }
        }
    }
}

// ---- connect and close

TEST_F(ServiceTest, ConnectLogsInOnceAndReusesTheClient) {
    // The second connect finds the client already logged in, so the router receives one login
    // only.
    EXPECT_TRUE(finish(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))));
    EXPECT_TRUE(finish(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))));
    EXPECT_EQ(router.received(), (QList<QStringList>{{"/login", "=name=admin", "=password=secret"}}));
    // The log names the plain (non-TLS) transport, the fixture's address and the three-minute
    // login limit. Because the manual clock does not move during the login, the time taken is
    // logged as 0ms.
    EXPECT_TRUE(RouterLog::has(QStringLiteral("MikroTik login attempt plain %1 timeout=3 minutes").arg(where())));
    EXPECT_TRUE(RouterLog::has(QStringLiteral("MikroTik login succeeded plain %1 in 0ms").arg(where())));
}

// A router older than name-and-password login, on the kept client.
TEST_F(ServiceTest, ChallengeLoginOnTheKeptClient) {
    // In challenge mode a wrong password is still refused. The doubled "Exception:" in the log
    // comes from the failure being wrapped once more by connect.
    router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
    router.setProfiles({{{"name", "default"}}, {{"name", "5hr"}}});
    EXPECT_FALSE(finish(service.connect(router.host(), QStringLiteral("wr0ng"), router.port(), QStringLiteral("admin"))));
    EXPECT_FALSE(service.hasKeptClient());
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Connection failed: Exception: Exception: Failed to login to MikroTik API at ") + where()));

    // With the right password the challenge login succeeds, and both the read and the add then run
    // on the kept client without the fallback.
    connectKept();
    EXPECT_EQ(profileNames(), (QStringList{"default", "5hr"}));
    EXPECT_EQ(addUser("AB2CD", "5hr"), "Successfully added hotspot user: AB2CD");
    EXPECT_EQ(router.receivedCommands(), (QStringList{kPrint, kAdd}));
    // The refused login's connection counts as one of the two connections.
    EXPECT_EQ(router.connectionCount(), 2) << "one refused login, one kept connection";
    EXPECT_FALSE(RouterLog::anyStartsWith(QStringLiteral("Client hotspot user add failed")));
}

TEST_F(ServiceTest, ForcedLoginReplacesTheKeptClient) {
    connectKept();
    // The trailing true forces a fresh login although a client is kept. The new login opens a
    // second connection and the old one is closed.
    EXPECT_TRUE(finish(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"), true)));
    EXPECT_EQ(router.receivedCommands(), QStringList{"/login"});
    EXPECT_EQ(router.connectionCount(), 2);
    EXPECT_TRUE(routerSawAllClosedBut(1));
}

TEST_F(ServiceTest, ConnectFailures) {
    // A host of blanks fails before any connection is opened.
    EXPECT_FALSE(finish(service.connect(QStringLiteral("  "), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))));
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Connection failed: Exception: Host not configured")));
    EXPECT_EQ(router.connectionCount(), 0);

    EXPECT_FALSE(finish(service.connect(router.host(), QStringLiteral("wr0ng"), router.port(), QStringLiteral("admin"))));
    const QString refused = QStringLiteral("Failed to login to MikroTik API at ") + where();
    // A refused login logs its own failure line with the elapsed time, then connect wraps the same
    // error in its "Connection failed" line.
    EXPECT_TRUE(RouterLog::has(QStringLiteral("MikroTik login failed plain %1 after 0ms: Exception: ").arg(where()) + refused));
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Connection failed: Exception: Exception: ") + refused));
    EXPECT_FALSE(service.hasKeptClient());
    EXPECT_TRUE(routerSawAllClosedBut(0)) << "a refused login's socket is closed";
    // A refused login raises no notice; the notice is shown for timeouts only, as the timeout
    // tests show.
    EXPECT_TRUE(toast.requests.isEmpty());
}

TEST_F(ServiceTest, ConnectThatRunsOutOfTime) {
    connectKept();
    clock.advance(45'000);
    // The heartbeat is refused when the whole budget has passed: no time is left for a login.
    router.setResponder([this](const QStringList& s) -> std::optional<QByteArray> {
        if (!isHeartbeat(s)) return std::nullopt;
        clock.advance(180'000);
        return trap(s, QStringLiteral("busy"));
    });
    EXPECT_FALSE(finish(service.connect(router.host(), QStringLiteral("secret"), router.port(), QStringLiteral("admin"))));
    EXPECT_FALSE(service.hasKeptClient());
    EXPECT_TRUE(routerSawAllClosedBut(0));
    // Only the heartbeat reaches the router: with no time left the service sends no login, and it
    // reports a timeout through both a notice and a log line instead of a connection failure.
    EXPECT_EQ(router.receivedCommands(), QStringList{kIdentity});
    ASSERT_EQ(toast.requests.size(), 1);
    EXPECT_EQ(toast.requests[0].text, "MikroTik connection timed out (3 minutes exceeded)");
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Connection timed out after 3 minutes")));
    EXPECT_FALSE(RouterLog::anyStartsWith(QStringLiteral("Connection failed: ")));
}

TEST_F(ServiceTest, CloseForgetsTheClient) {
    connectKept();
    // After close the client is gone and its connection closed, so the next read has to log in
    // again.
    service.close();
    EXPECT_FALSE(service.hasKeptClient());
    EXPECT_TRUE(routerSawAllClosedBut(0));
    EXPECT_EQ(profileNames(), QStringList{"default"});
    EXPECT_EQ(router.receivedCommands(), (QStringList{"/login", kPrint}));
}

// ---- profile names

TEST_F(ServiceTest, ProfileNames) {
    // Entries with an empty name or with no name are skipped. Names are returned untrimmed, so "
    // 1hr " keeps its spaces.
    router.setProfiles({{{"name", "default"}}, {{"name", "5hr"}}, {{"name", ""}}, {{"rate-limit", "1M"}}, {{"name", " 1hr "}}});
    EXPECT_EQ(profileNames(), (QStringList{"default", "5hr", " 1hr "}));
    EXPECT_EQ(router.received().last(), QStringList{kPrint});  // untagged, no attributes
    // An empty list still yields "default".
    router.setProfiles({});
    EXPECT_EQ(profileNames(), QStringList{"default"});
}

TEST_F(ServiceTest, ProfileNamesOnFailureAreDefaultAlone) {
    router.setProfiles({{{"name", "5hr"}}});
    // With a wrong password the read cannot log in and returns "default" alone. The bare apply()
    // afterwards restores the right settings.
    apply(QStringLiteral("wr0ng"));
    EXPECT_EQ(profileNames(), QStringList{"default"});
    apply();
    connectKept();
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/profile/print")) return trap(s, QStringLiteral("not allowed"));
        return std::nullopt;
    });
    EXPECT_EQ(profileNames(), QStringList{"default"});
    // A trap is an answer, so the kept client stays and no notice is shown.
    EXPECT_TRUE(service.hasKeptClient()) << "a refused read closes nothing";
    EXPECT_TRUE(toast.requests.isEmpty());
}

TEST_F(ServiceTest, ProfileNamesTimeOutClosesTheClientAndShowsTheNotice) {
    connectKept();
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/profile/print")) return silence();
        return std::nullopt;
    });
    // A silent read returns "default" after the 1 s limit, closes the kept client and shows one
    // notice.
    EXPECT_EQ(profileNames(1s), QStringList{"default"});
    EXPECT_FALSE(service.hasKeptClient());
    EXPECT_TRUE(routerSawAllClosedBut(0));
    ASSERT_EQ(toast.requests.size(), 1);
    const ToastRequest& notice = toast.requests[0];
    // The notice gives the limit in whole seconds; this 1 s limit reads "1s".
    EXPECT_EQ(notice.text, "MikroTik connection timed out (1s exceeded)");
    EXPECT_TRUE(notice.longDisplay);
    EXPECT_TRUE(notice.atTop);
    EXPECT_EQ(notice.background, QColor(0xC6, 0x28, 0x28));
    EXPECT_EQ(notice.textColor, QColor(Qt::white));
    EXPECT_EQ(notice.fontSize, 16);
}

// ---- profile records

TEST_F(ServiceTest, ProfileRecordsComeFromTheOneShotPathSortedByName) {
    // The profile named with two spaces is dropped. The others come back ordered by name, with
    // "Alpha" first.
    router.setProfiles({
        {{"name", "default"}},
        {{"name", "beta"}, {"rate-limit", "2M/2M"}, {"on-login", ":local val \"1h\"; :local amt \"P 15.50\"; :local iVendoKey \"K7Q2X\";"}},
        {{"name", "  "}},
        {{"name", "Alpha"}, {"comment", "amt=99"}},
    });
    const QList<HotspotUserProfileModel> profiles = finish(service.getHotspotUserProfiles());
    QStringList names;
    for (const auto& p : profiles) names << p.name();
    // The records come from a connection of the read's own: the router sees a login and a print
    // asking for four fields, and afterwards no client is kept.
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "default"}));
    const HotspotUserProfileModel& beta = profiles[1];
    EXPECT_EQ(beta.rateLimit(), "2M/2M");
    // Validity, amount and vendo key are read from the ":local" variables of the on-login script;
    // "P 15.50" gives 15.5.
    EXPECT_EQ(beta.validity(), "1h");
    EXPECT_DOUBLE_EQ(beta.amount(), 15.5);
    EXPECT_EQ(beta.vendoKey(), "K7Q2X");
    // The comment is not in the requested fields, so "amt=99" is never read and Alpha's amount
    // stays 0.
    EXPECT_DOUBLE_EQ(profiles[0].amount(), 0.0) << "the comment is not asked for";
    EXPECT_EQ(router.received(), (QList<QStringList>{{"/login", "=name=admin", "=password=secret"},
                                                     {kPrint, "=.proplist=.id,name,rate-limit,on-login"}}));
    EXPECT_FALSE(service.hasKeptClient());
}

// When the detailed read on the one-shot connection is refused, the same read is tried on the kept
// client. When that is refused too, a read without the script field is tried.
TEST_F(ServiceTest, ProfileRecordFallbackReads) {
    struct Case {
        const char* name;
        int refusedDetailedReads;  // of the script-bearing read: the one-shot one, then the kept one
        QStringList logLines;
        QList<QStringList> prints;
    };
    const QString detailed = QStringLiteral("=.proplist=.id,name,rate-limit,on-login");
    const Case cases[] = {
        {"kept client read",
         1,
         {"Raw hotspot profile read failed, using fallback read: Exception: Exception: /ip/hotspot/user/profile/print: no scripts"},
         {{kPrint, detailed}, {kPrint, detailed}}},
        {"without the scripts",
         2,
         {"Raw hotspot profile read failed, using fallback read: Exception: Exception: /ip/hotspot/user/profile/print: no scripts",
          "Detailed hotspot profile fallback failed: Command: [/ip/hotspot/user/profile/print, =.proplist=.id,name,rate-limit,on-login]\n"
          "Returned an error: [[!trap, =message=no scripts], [!done]]"},
         {{kPrint, detailed}, {kPrint, detailed}, {kPrint, "=.proplist=.id,name,rate-limit"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.close();
        router.clearReceived();
        RouterLog::lines().clear();
        // The refusal count is reset per case and captured by reference, so exactly the first
        // refusedDetailedReads detailed prints are trapped.
        int refused = 0;
        router.setResponder([&](const QStringList& s) -> std::optional<QByteArray> {
            if (s.value(0) == kPrint && s.contains(detailed) && refused < c.refusedDetailedReads) {
                ++refused;
                return trap(s, QStringLiteral("no scripts"));
            }
            return std::nullopt;
        });
        const QList<HotspotUserProfileModel> profiles = finish(service.getHotspotUserProfiles(3s));
        ASSERT_EQ(profiles.size(), 1);
        // Both cases end with the one default profile and a kept client left from the fallback
        // read.
        EXPECT_EQ(profiles[0].id(), "*0");
        EXPECT_EQ(sentencesOf(kPrint), c.prints);
        for (const QString& line : c.logLines) EXPECT_TRUE(RouterLog::has(line)) << line.toStdString();
        EXPECT_TRUE(service.hasKeptClient());
    }
}

TEST_F(ServiceTest, ProfileRecordFailuresReachTheCaller) {
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/profile/print")) return trap(s, QStringLiteral("no"));
        return std::nullopt;
    });
    // When every read is refused, the caller gets the error of the last command tried, the read
    // without on-login. It is logged, and no notice is shown.
    EXPECT_EQ(errorOf(service.getHotspotUserProfiles(3s)), "Command: [/ip/hotspot/user/profile/print, =.proplist=.id,name,rate-limit]\n"
                                                           "Returned an error: [[!trap, =message=no], [!done]]");
    EXPECT_TRUE(RouterLog::anyStartsWith(QStringLiteral("Error fetching hotspot user profiles: Command: ")));
    EXPECT_TRUE(toast.requests.isEmpty());

    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/profile/print")) return silence();
        return std::nullopt;
    });
    // A silent read runs out its 300 ms limit and the caller gets the timeout text.
    EXPECT_EQ(QString::fromStdString(errorOf(service.getHotspotUserProfiles(300ms))), kTimeout300);
    ASSERT_EQ(toast.requests.size(), 1);
    // The notice shows the limit in whole seconds, so 300 ms reads "0s".
    EXPECT_EQ(toast.requests[0].text, "MikroTik connection timed out (0s exceeded)");
}

// ---- profile changes

TEST_F(ServiceTest, SavingAndRemovingProfilesSendsTrimmedValues) {
    // The script goes out untouched, CRLF and trailing space included, while the name, id and rate
    // limit are trimmed.
    const QString script = QStringLiteral(":local val \"1h\";\r\n:local amt \"5\"; ");
    // A blank id makes the save an add.
    finish(service.saveHotspotUserProfile(QString(), QStringLiteral(" 5hr "), script, QStringLiteral(" 2M/2M ")));
    const QString id = router.profiles().last().value(".id");
    // An id makes the save a set with the id after the other fields. A rate limit of blanks is
    // sent as empty, so "=rate-limit=" clears it.
    finish(service.saveHotspotUserProfile(QStringLiteral(" ") + id + " ", QStringLiteral("5hr"), script, QStringLiteral("   ")));
    finish(service.deleteHotspotUserProfile(QStringLiteral(" ") + id));
    const QList<QStringList> expected{
        {"/ip/hotspot/user/profile/add", "=name=5hr", "=on-login=" + script, "=rate-limit=2M/2M", ".tag=save-hotspot-profile-5hr"},
        {"/ip/hotspot/user/profile/set", "=name=5hr", "=on-login=" + script, "=rate-limit=", "=.id=" + id, ".tag=save-hotspot-profile-5hr"},
        {"/ip/hotspot/user/profile/remove", "=.id=" + id, ".tag=delete-hotspot-profile-" + id},
    };
    // mid(1) skips the login. The tags are built from the trimmed name or id, and all three
    // commands share one connection.
    EXPECT_EQ(router.received().mid(1), expected);
    EXPECT_EQ(router.profiles().size(), 1);
    EXPECT_EQ(router.connectionCount(), 1);
}

TEST_F(ServiceTest, RefusedProfileChanges) {
    // addProfile returns the new profile's id, which the silent-trap removal uses.
    const QString fiveHours = router.addProfile({{"name", "5hr"}});
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> call;
        bool silentTrap;  // the router refuses without a message
        const char* error;
    };
    MikrotikService& s = service;
    // The router's own refusal text reaches the caller after "Exception: ". A trap with no message
    // gives the service's own "Failed to save profile" or "Failed to delete profile".
    const Case cases[] = {
        {"add a name in use", [&] { return s.saveHotspotUserProfile("", "default", "", ""); }, false,
         "Exception: failure: profile with the same name already exists"},
        {"set an unknown id", [&] { return s.saveHotspotUserProfile("*99", "x", "", ""); }, false, "Exception: no such item"},
        {"save refused without a message", [&] { return s.saveHotspotUserProfile("", "x", "", ""); }, true,
         "Exception: Failed to save profile"},
        {"remove the default", [&] { return s.deleteHotspotUserProfile("*0"); }, false,
         "Exception: failure: cannot remove default profile"},
        {"remove refused without a message", [&] { return s.deleteHotspotUserProfile(fiveHours); }, true,
         "Exception: Failed to delete profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is captured by reference; that holds because each call finishes within its own loop
        // pass.
        router.setResponder([&c](const QStringList& sentence) -> std::optional<QByteArray> {
            if (c.silentTrap && sentence.value(0).startsWith(QLatin1String("/ip/hotspot/user/profile/"))) return trap(sentence, QString());
            return std::nullopt;
        });
        EXPECT_EQ(errorOf(c.call()), c.error);
    }
    // Nothing was added or removed: the default and "5hr" remain.
    EXPECT_EQ(router.profiles().size(), 2);
}

TEST_F(ServiceTest, BlankIdRemovesNothingAndSendsNothing) {
    // Neither a blank id nor an empty id opens a connection or sends anything.
    finish(service.deleteHotspotUserProfile(QStringLiteral("  ")));
    finish(service.deleteHotspotUserProfile(QString()));
    EXPECT_EQ(router.connectionCount(), 0);
}

// ---- voucher users

TEST_F(ServiceTest, AddSendsTheAttributesInOrder) {
    router.addProfile({{"name", "1hr"}});
    struct Case {
        const char* code;
        bool codeIsPassword;
        const char* profile;
        const char* comment;
        QStringList attributes;
    };
    // The order is name, limit-uptime and server=all, then the password only when the code is the
    // password, the profile only when it is not blank (trimmed, so " 1hr " goes out as "1hr"), the
    // comment only when it is not empty, and the tag last.
    const Case cases[] = {
        {"AB2CD", false, "", "", {"=name=AB2CD", "=limit-uptime=1h", "=server=all"}},
        {"PWX7Y", true, " 1hr ", "60m,5,0,voucher",
         {"=name=PWX7Y", "=limit-uptime=1h", "=server=all", "=password=PWX7Y", "=profile=1hr", "=comment=60m,5,0,voucher"}},
        {"KQ9ZZ", false, "1hr", "", {"=name=KQ9ZZ", "=limit-uptime=1h", "=server=all", "=profile=1hr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        router.clearReceived();
        EXPECT_EQ(finish(service.addHotspotUser(c.comment, c.codeIsPassword, QStringLiteral("1h"), c.code, c.profile)),
                  QStringLiteral("Successfully added hotspot user: ") + c.code);
        QStringList expected = QStringList{kAdd} + c.attributes;
        expected << QStringLiteral(".tag=add-user-") + c.code;
        EXPECT_EQ(sentencesOf(kAdd), QList<QStringList>{expected});
    }
    // Three users added, all over one connection.
    EXPECT_EQ(router.users().size(), 3);
    EXPECT_EQ(router.connectionCount(), 1);
    EXPECT_TRUE(RouterLog::has(QStringLiteral("MikroTik hotspot user add completed in 0ms")));
}

TEST_F(ServiceTest, ProfileMismatchTriesAnotherProfileFirst) {
    // The retry takes a listed profile other than the refused one, skipping "default" and the
    // blank name; here that is "5hr".
    router.setProfiles({{{"name", "default"}}, {{"name", " "}}, {{"name", "5hr"}}, {{"name", "1hr"}}});
    EXPECT_EQ(addUser("AB2CD", "gone"), "Successfully added hotspot user: AB2CD");
    EXPECT_EQ(profilesTried(), (QStringList{"gone", "5hr"}));
    EXPECT_EQ(router.users().value(0).value("profile"), "5hr");
    // The retry runs on the same client rather than being resent over a connection of its own.
    EXPECT_EQ(router.connectionCount(), 1) << "a mismatch is not resent over a connection of its own";
    EXPECT_TRUE(RouterLog::has(QStringLiteral(
        "Client hotspot user add failed, using raw fallback: Exception: input does not match any value of profile")));
}

// The retry keeps the tag "add-user-<code>": the first add's late "!done" must not pass for
// the retry's answer.
TEST_F(ServiceTest, RetriedAddWaitsForItsOwnAnswer) {
    router.setProfiles({{{"name", "default"}}, {{"name", "5hr"}}});
    // The trap for "gone" carries no "!done". The "!done" returned for the "5hr" retry therefore
    // closes the first reply, and the retry's real answer, a refusal, follows 30 ms later. If that
    // "!done" were taken as the retry's success, the user would keep "5hr".
    router.setResponder([this](const QStringList& s) -> std::optional<QByteArray> {
        const auto tag = FakeRouter::tagOf(s);
        if (s.value(0) != QLatin1String("/ip/hotspot/user/add") || !tag) return std::nullopt;
        const QString tagWord = QStringLiteral(".tag=") + *tag;
        if (s.contains(QStringLiteral("=profile=gone"))) {
            return FakeRouter::encode({{"!trap", "=message=input does not match any value of profile", tagWord}});
        }
        if (s.contains(QStringLiteral("=profile=5hr"))) {
            // The first reply ends now; the retry's own refusal comes in a later read.
            QTimer::singleShot(30, &router, [this, tagWord] {
                router.sendRaw(FakeRouter::encode(
                    {{"!trap", "=message=input does not match any value of profile", tagWord}, {"!done", tagWord}}));
            });
            return FakeRouter::encode({{"!done", tagWord}});
        }
        return std::nullopt;
    });
    EXPECT_EQ(addUser("AB2CD", "gone"), "Successfully added hotspot user: AB2CD");
    // The late refusal of "5hr" leads to a third add with no profile, and that add succeeds.
    EXPECT_EQ(profilesTried(), (QStringList{"gone", "5hr", "-"}));
    ASSERT_EQ(router.users().size(), 1);
    EXPECT_FALSE(router.users()[0].contains("profile"));
}

TEST_F(ServiceTest, ProfileMismatchFallsBackToDefaultWhenNothingElseIsThere) {
    // With only "default" listed besides the requested profile, "default" is the fallback.
    EXPECT_EQ(addUser("AB2CD", "gone"), "Successfully added hotspot user: AB2CD");
    EXPECT_EQ(profilesTried(), (QStringList{"gone", "default"}));
}

// The refused profile is never the fallback, even when the router still lists it.
TEST_F(ServiceTest, ProfileMismatchNeverResendsTheRefusedProfile) {
    struct Case {
        const char* name;
        QList<QMap<QString, QString>> profiles;
        bool refuseListed;  // the router lists the profile but refuses it (it went meanwhile)
    };
    // In the first case the router still lists "gold" but refuses it. In the second the router
    // lists " gold "; the requested "gold" is refused without the responder, and the spaced name
    // counts as the refused profile, so "5hr" is chosen even though " gold " is listed first.
    const Case cases[] = {
        {"listed before it disappeared", {{{"name", "gold"}}, {{"name", "default"}}, {{"name", "5hr"}}}, true},
        {"listed with other spacing", {{{"name", " gold "}}, {{"name", "default"}}, {{"name", "5hr"}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router.setProfiles(c.profiles);
        router.clearReceived();
        const bool refuse = c.refuseListed;
        router.setResponder([refuse](const QStringList& s) -> std::optional<QByteArray> {
            if (refuse && s.value(0) == QLatin1String("/ip/hotspot/user/add") && s.contains(QStringLiteral("=profile=gold")))
                return trap(s, QStringLiteral("input does not match any value of profile"));
            return std::nullopt;
        });
        // The code differs per case (CD0, CD1) by the case's index, so the second add is not
        // refused as a repeated name.
        const QString code = QStringLiteral("CD%1").arg(int(&c - cases));
        EXPECT_EQ(addUser(code, "gold"), "Successfully added hotspot user: " + code);
        EXPECT_EQ(profilesTried(), (QStringList{"gold", "5hr"}));
    }
}

TEST_F(ServiceTest, ProfileMismatchTwiceSendsWithoutAProfile) {
    router.setProfiles({{{"name", "default"}}, {{"name", "5hr"}}});
    // A router whose profile list is out of step with what it accepts.
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/add") && s.filter(QStringLiteral("=profile=")).size())
            return trap(s, QStringLiteral("Input does not match any value of profile"));
        return std::nullopt;
    });
    EXPECT_EQ(addUser("AB2CD", "gone"), "Successfully added hotspot user: AB2CD");
    // After two refused profiles the third add carries none, and the user has no profile.
    EXPECT_EQ(profilesTried(), (QStringList{"gone", "5hr", "-"}));
    EXPECT_FALSE(router.users().value(0).contains("profile"));
}

TEST_F(ServiceTest, ProfileMismatchWithoutARequestedProfileIsPassedOn) {
    router.setProfiles({{{"name", "default"}}, {{"name", "5hr"}}});
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        // The first add, sent without a profile, is refused with a marked message, so the test can
        // tell which refusal reaches the caller.
        if (s.value(0) == QLatin1String("/ip/hotspot/user/add"))
            return trap(s, s.filter("=profile=").isEmpty() ? QStringLiteral("input does not match any value of profile (first)")
                                                           : QStringLiteral("input does not match any value of profile"));
        return std::nullopt;
    });
    // A blank profile means no profile word in the first add. The retry with "5hr" is refused too,
    // and the caller gets the first refusal, not the retry's.
    EXPECT_EQ(addFailure("AB2CD", "  "), "Exception: input does not match any value of profile (first)");
    EXPECT_EQ(profilesTried(), (QStringList{"-", "5hr"}));
}

TEST_F(ServiceTest, AddThatTimesOutOnTheKeptClientIsResentOnceOnItsOwnConnection) {
    connectKept();
    // Only the kept client's (tagged) add goes unanswered.
    router.setResponder([](const QStringList& s) -> std::optional<QByteArray> {
        if (s.value(0) == QLatin1String("/ip/hotspot/user/add") && FakeRouter::tagOf(s)) return silence();
        return std::nullopt;
    });
    EXPECT_EQ(addUser("AB2CD", QString(), 300ms), "Successfully added hotspot user: AB2CD");
    const QStringList attributes{"=name=AB2CD", "=limit-uptime=1h", "=server=all", "=comment=60m,5,0,voucher"};
    // The router sees the tagged add on the kept client, then a login and the same attributes
    // without a tag on a new connection. There is exactly one resend.
    EXPECT_EQ(router.received(), (QList<QStringList>{QStringList{kAdd} + attributes + QStringList{".tag=add-user-AB2CD"},
                                                     {"/login", "=name=admin", "=password=secret"},
                                                     QStringList{kAdd} + attributes}));
    EXPECT_EQ(router.users().size(), 1);
    EXPECT_EQ(router.connectionCount(), 2);
    EXPECT_TRUE(routerSawAllClosedBut(1)) << "the one-shot connection is closed, the kept one stays";
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Client hotspot user add failed, using raw fallback: ") + kTimeout300));
    EXPECT_TRUE(RouterLog::has(QStringLiteral("MikroTik raw hotspot user add completed in 0ms")));
}

TEST_F(ServiceTest, ResentAddThatFailsToo) {
    struct Case {
        const char* name;
        bool stall;
        const char* error;
    };
    const Case cases[] = {
        {"no answer on either connection", true, "Exception: TimeoutException after 0:00:00.300000: Future not completed"},
        {"refused on both", false, "Exception: Exception: /ip/hotspot/user/add: failure: already have user with this name"},
    };
    // The name is taken before either case, so in the second case both adds are refused.
    router.addUser({{"name", "AB2CD"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection with a reply that never came is not reused (the state object closes it when
        // a voucher runs out of time): its tag's later answers would belong to that reply.
        service.close();
        connectKept();
        router.setResponder([&c](const QStringList& s) -> std::optional<QByteArray> {
            if (c.stall && s.value(0) == QLatin1String("/ip/hotspot/user/add")) return silence();
            return std::nullopt;
        });
        EXPECT_EQ(addFailure("AB2CD", QString(), 300ms), c.error);
        // The add goes out twice per case, never a third time, whether both copies stall or both
        // are refused.
        EXPECT_EQ(sentencesOf(kAdd).size(), 2) << "sent once more, not again";
    }
}

// The kept add gets no answer, the resend on the one-shot path finds the name taken: the voucher
// is reported as added only when the user by that name is this voucher.
TEST_F(ServiceTest, ResendOfAnAddTheRouterMayHaveRun) {
    enum class Kept { RunsThenDrops, RunsThenSilence, Silence, Refuses };
    struct Case {
        const char* name;
        Kept kept;
        bool codeIsPassword;
        // std::nullopt: no earlier user; an empty string: an earlier user without a password;
        // otherwise: that user's password.
        std::optional<QString> olderUserPassword;  // a user of that name before the add; "" for none
        bool readBack;
        const char* error;  // null: added
    };
    const Case cases[] = {
        {"ran, then the connection dropped", Kept::RunsThenDrops, false, std::nullopt, true, nullptr},
        {"ran, then no answer", Kept::RunsThenSilence, true, std::nullopt, true, nullptr},
        {"older user with another password", Kept::Silence, true, QStringLiteral("older"), true,
         "Exception: Exception: /ip/hotspot/user/add: failure: already have user with this name"},
        {"older user without a password, the voucher has one", Kept::Silence, true, QStringLiteral(""), true,
         "Exception: Exception: /ip/hotspot/user/add: failure: already have user with this name"},
        {"older user with the same password, refused on the kept client", Kept::Refuses, false, QStringLiteral(""), false,
         "Exception: Exception: /ip/hotspot/user/add: failure: already have user with this name"},
    };
    const QString kUserPrint = QStringLiteral("/ip/hotspot/user/print");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        router.clearUsers();
        if (c.olderUserPassword) {
            FakeRouter::Item older{{"name", "AB2CD"}};
            if (!c.olderUserPassword->isEmpty()) older.insert("password", *c.olderUserPassword);
            router.addUser(older);
        }
        service.close();
        connectKept();
        // Untagged one-shot adds, and every add in the Refuses case, get the router's normal
        // answer; for those cases the name is already taken.
        router.setResponder([this, &c](const QStringList& s) -> std::optional<QByteArray> {
            if (s.value(0) != QLatin1String("/ip/hotspot/user/add") || !FakeRouter::tagOf(s) || c.kept == Kept::Refuses)
                return std::nullopt;
            // In the "ran" cases the router creates the voucher's user itself and then gives the
            // kept add no answer, so the resend finds the name taken.
            if (c.kept == Kept::RunsThenDrops || c.kept == Kept::RunsThenSilence) {
                FakeRouter::Item user{{"name", "AB2CD"}};
                if (c.codeIsPassword) user.insert("password", "AB2CD");
                router.addUser(user);
            }
            // The drop is queued behind the silent reply, so the connection ends while the add is
            // still pending.
            if (c.kept == Kept::RunsThenDrops) QTimer::singleShot(0, &router, [this] { router.dropConnections(); });
            return silence();
        });
        const std::string outcome =
            errorOf(service.addHotspotUser(QStringLiteral("60m,5,0,voucher"), c.codeIsPassword, QStringLiteral("1h"), "AB2CD", QString(), 300ms));
        EXPECT_EQ(outcome, c.error ? c.error : "(no error)");
        // Whatever the outcome, there is exactly one user by that name.
        EXPECT_EQ(router.users().size(), 1);
        EXPECT_EQ(sentencesOf(kAdd).size(), 2);
        // The name and password are read back only after a kept add that got no answer. A
        // name-taken refusal then counts as success only when that user's password matches the
        // voucher's: both missing, or both equal to the code. A refusal on the kept client is
        // resent, but nothing is read back.
        if (c.readBack) {
            EXPECT_EQ(sentencesOf(kUserPrint), (QList<QStringList>{{kUserPrint, "=.proplist=name,password", "?name=AB2CD"}}));
        } else {
            EXPECT_TRUE(sentencesOf(kUserPrint).isEmpty());
        }
        router.setResponder(nullptr);
    }
}

TEST_F(ServiceTest, AddWithoutAReachableRouterTriesTheOneShotPathToo) {
    // A wrong password makes the kept login fail; the add is still tried on the one-shot path, and
    // that path's login error is what the caller receives.
    apply(QStringLiteral("wr0ng"));
    EXPECT_EQ(addFailure("AB2CD"), "Exception: Exception: /login: invalid user name or password (6)");
    EXPECT_TRUE(RouterLog::has(QStringLiteral("Client hotspot user add failed, using raw fallback: Exception: Exception: "
                                              "Failed to login to MikroTik API at ") + where()));
}

TEST_F(ServiceTest, OneShotSuccessCountsAsAUseOfTheKeptClient) {
    connectKept();
    // After 46 s idle, the kept client would normally need a heartbeat.
    clock.advance(46'000);
    finish(service.getHotspotUserProfiles(3s));  // over a connection of its own
    router.clearReceived();
    // The one-shot read's success counted as a use of the kept client, so its idle time restarted
    // and this read goes out alone, with no heartbeat.
    EXPECT_EQ(profileNames(), QStringList{"default"});
    EXPECT_EQ(router.received(), QList<QStringList>{{kPrint}});
}

TEST_F(ServiceTest, ThePasswordIsNeverLogged) {
    const QString password = QStringLiteral("Sup3r-S3cret");
    router.setCredentials(QStringLiteral("admin"), password);
    // The wrong password contains the real one, so logging either would fail the check below.
    EXPECT_FALSE(finish(service.connect(router.host(), QStringLiteral("not-") + password, router.port(), QStringLiteral("admin"))));
    EXPECT_TRUE(finish(service.connect(router.host(), password, router.port(), QStringLiteral("admin"))));
    // A mismatched profile sends the add through the fallback path and its log line.
    addUser("AB2CD", "gone");
    // An old router: both paths answer its challenge.
    router.setLoginMode(FakeRouter::LoginMode::LegacyChallenge);
    service.close();
    finish(service.getHotspotUserProfiles(3s));
    EXPECT_EQ(addUser("CD3EF"), "Successfully added hotspot user: CD3EF");
    EXPECT_FALSE(finish(service.connect(router.host(), QStringLiteral("not-") + password, router.port(), QStringLiteral("admin"))));
    // The log must not be empty, so the check that follows cannot pass by having no lines to look
    // at.
    ASSERT_FALSE(RouterLog::lines().isEmpty());
    for (const QString& line : RouterLog::lines()) EXPECT_FALSE(line.contains(password)) << line.toStdString();
}
