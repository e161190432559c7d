// Reply routing between tagged requests and the one untagged request, without sockets.
#include "tarnwire/errors.h"
#include "tarnwire/routing.h"

#include <gtest/gtest.h>

using namespace tarnwire;

namespace {

// Reads a settled completion the way a waiting coroutine would.
template<typename T>
T valueOf(const std::shared_ptr<ValueCompletion<T>>& c) {
    EXPECT_TRUE(c->isSettled());
    return CompletionAwaiter<T>(c).await_resume();
}

class RoutingTest : public ::testing::Test {
protected:
    void feed(const Reply& sentences) {
        for (const Sentence& s : sentences) router.route(s, settled);
    }
    ReplyRouter router;
    Settled settled;
};

}  // namespace

TEST_F(RoutingTest, TaggedDoneCompletesAndRowsAreDropped) {
    auto c = router.expectTagged(QStringLiteral("hb"));
    feed({{"!re", "=name=MikroTik", ".tag=hb"}});
    EXPECT_FALSE(c->isSettled());
    feed({{"!done", ".tag=hb"}});
    const TaggedResponse r = valueOf(c);
    EXPECT_FALSE(r.isTrap);
    EXPECT_FALSE(r.message.has_value());
    EXPECT_EQ(router.pendingTaggedCount(), 0);
}

TEST_F(RoutingTest, TaggedTrapCompletesAndItsDoneIsDiscardedWhileUntaggedWaits) {
    auto tagged = router.expectTagged(QStringLiteral("add-user-X"));
    auto untagged = router.expectUntagged();
    feed({{"!trap", "=message=input does not match any value of profile", ".tag=add-user-X"},
          {"!done", ".tag=add-user-X"},
          {"!re", "=name=default"},
          {"!done"}});
    const TaggedResponse r = valueOf(tagged);
    EXPECT_TRUE(r.isTrap);
    EXPECT_EQ(r.message, QStringLiteral("input does not match any value of profile"));
    EXPECT_EQ(valueOf(untagged), (Reply{{"!re", "=name=default"}, {"!done"}}));
}

TEST_F(RoutingTest, TrapWithoutMessage) {
    auto c = router.expectTagged(QStringLiteral("t"));
    feed({{"!trap", ".tag=t"}});
    const TaggedResponse r = valueOf(c);
    EXPECT_TRUE(r.isTrap);
    EXPECT_FALSE(r.message.has_value());
}

TEST_F(RoutingTest, RequestsCompleteInTheOrderTheirRepliesArrive) {
    auto a = router.expectTagged(QStringLiteral("a"));
    auto b = router.expectTagged(QStringLiteral("b"));
    feed({{"!done", ".tag=b"}});
    EXPECT_TRUE(b->isSettled());
    EXPECT_FALSE(a->isSettled());
    feed({{"!done", ".tag=a"}});
    EXPECT_TRUE(a->isSettled());
    EXPECT_EQ(settled.size(), 2u);
}

TEST_F(RoutingTest, SentencesNobodyWaitsForAreDiscarded) {
    feed({{"!re", "=name=early"}, {"!done"}, {"!done", ".tag=unknown"}});
    EXPECT_TRUE(settled.empty());
    auto c = router.expectUntagged();
    feed({{"!done", ".tag=unknown"}, {"!re", "=name=late"}, {"!done"}});
    EXPECT_EQ(valueOf(c), (Reply{{"!re", "=name=late"}, {"!done"}}));
}

// Each sentence belongs to the oldest reply of its kind still running: a reply never settles a
// request sent after it, whether the earlier request was settled by a "!trap", replaced or
// abandoned. Steps: "+t" sends a request tagged t, "+" an untagged one; other steps are received
// sentences; each case gives what the last request sent gets, and after which step.
TEST(ReplyOwnership, ARepliesSentencesNeverSettleALaterRequest) {
    struct Step {
        QString send;      // "+t", "+" or empty
        Sentence receive;  // when nothing is sent
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        int settledAt;  // index of the step that settles the last request sent; -1: none
        std::optional<Reply> untaggedReply = std::nullopt;
        bool trap = false;
    };
    const Case cases[] = {
        {"trap, retry with the same tag, the first reply's done",
         {{"+t", {}}, {{}, {"!trap", "=message=input does not match any value of profile", ".tag=t"}}, {"+t", {}},
          {{}, {"!done", ".tag=t"}}, {{}, {"!done", ".tag=t"}}},
         4},
        {"retry's own trap after the first reply ended",
         {{"+t", {}}, {{}, {"!trap", ".tag=t"}}, {"+t", {}}, {{}, {"!done", ".tag=t"}}, {{}, {"!trap", "=message=again", ".tag=t"}}},
         4, std::nullopt, true},
        {"replaced while its reply runs",
         {{"+t", {}}, {"+t", {}}, {{}, {"!done", ".tag=t"}}, {{}, {"!done", ".tag=t"}}},
         3},
        {"untagged read abandoned, then another",
         {{"+", {}}, {"+", {}}, {{}, {"!re", "=name=old"}}, {{}, {"!done"}}, {{}, {"!re", "=name=new"}}, {{}, {"!done"}}},
         5, Reply{{"!re", "=name=new"}, {"!done"}}},
        {"untagged trap and done in separate reads, then another read",
         {{"+", {}}, {{}, {"!trap", "=message=x"}}, {"+", {}}, {{}, {"!done"}}, {{}, {"!done"}}},
         4, Reply{{"!done"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyRouter router;
        std::shared_ptr<Completion> last;
        std::shared_ptr<UntaggedCompletion> lastUntagged;
        std::shared_ptr<TaggedCompletion> lastTagged;
        int settledAt = -1;
        for (int i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            Settled settled;
            if (!step.send.isEmpty()) settledAt = -1;
            if (step.send == QLatin1String("+")) {
                lastUntagged = router.expectUntagged();
                lastTagged.reset();
                last = lastUntagged;
            } else if (!step.send.isEmpty()) {
                lastTagged = router.expectTagged(step.send.mid(1));
                lastUntagged.reset();
                last = lastTagged;
            } else {
                router.route(step.receive, settled);
            }
            if (settledAt < 0 && last->isSettled()) settledAt = i;
        }
        EXPECT_EQ(settledAt, c.settledAt);
        if (settledAt < 0) continue;
        if (lastUntagged) {
            EXPECT_EQ(CompletionAwaiter<Reply>(lastUntagged).await_resume(), c.untaggedReply.value_or(Reply()));
        } else {
            EXPECT_EQ(CompletionAwaiter<TaggedResponse>(lastTagged).await_resume().isTrap, c.trap);
        }
    }
}

TEST_F(RoutingTest, FailAllSettlesEveryWaiterWithTheError) {
    auto a = router.expectTagged(QStringLiteral("a"));
    auto u = router.expectUntagged();
    feed({{"!re", "=name=x"}});
    router.failAll(std::make_exception_ptr(WordTooLong::received()), settled);
    EXPECT_EQ(settled.size(), 2u);
    EXPECT_THROW(valueOf(a), WordTooLong);
    EXPECT_THROW(valueOf(u), WordTooLong);
    EXPECT_EQ(router.pendingTaggedCount(), 0);
    EXPECT_FALSE(router.hasPendingUntagged());
    // Nothing gathered for the failed request reaches the next one.
    auto next = router.expectUntagged();
    feed({{"!done"}});
    EXPECT_EQ(valueOf(next), Reply{{"!done"}});
}

TEST_F(RoutingTest, UntaggedReplyAboveTheLimitIsRefused) {
    auto read = router.expectUntagged();
    const qsizetype half = kMaxReceivedReplyBytes / 2;
    router.route({"!re", "=name=a"}, settled, half);
    router.route({"!re", "=name=b"}, settled, half);
    EXPECT_THROW(router.route({"!re", "=name=c"}, settled, 1), ReplyTooLong);
    // Replies nobody waits for, and tagged rows, are not kept and so not counted.
    ReplyRouter other;
    auto tagged = other.expectTagged(QStringLiteral("t"));
    for (int i = 0; i < 3; ++i) other.route({"!re", ".tag=t"}, settled, half);
    other.route({"!done", ".tag=t"}, settled, 1);
    EXPECT_TRUE(tagged->isSettled());
    auto first = other.expectUntagged();
    auto second = other.expectUntagged();  // the first is abandoned; its rows are dropped
    for (int i = 0; i < 3; ++i) other.route({"!re"}, settled, half);
    other.route({"!done"}, settled, 1);
    other.route({"!done"}, settled, 1);
    EXPECT_TRUE(second->isSettled());
}
