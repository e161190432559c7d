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

TEST_F(RoutingTest, ANewRequestReplacesTheOneWaitingInItsPlace) {
    auto first = router.expectTagged(QStringLiteral("t"));
    auto second = router.expectTagged(QStringLiteral("t"));
    auto firstRead = router.expectUntagged();
    auto secondRead = router.expectUntagged();
    feed({{"!done", ".tag=t"}, {"!done"}});
    EXPECT_FALSE(first->isSettled());
    EXPECT_TRUE(second->isSettled());
    EXPECT_FALSE(firstRead->isSettled());
    EXPECT_TRUE(secondRead->isSettled());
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
