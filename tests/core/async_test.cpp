/*
 * Tests withTimeout and runDetached using small coroutines that sleep on a QCoro timer and then
 * return a value, throw an AppException, or bump a shared counter. The tests expect withTimeout to
 * return the inner result, let an inner AppException through unchanged, and throw a
 * TimeoutException carrying the limit and a label when the limit passes first. They also expect
 * abandoned inner work to keep running afterwards. testing_support::spin and waitUntil keep the
 * event loop going after a call returns, so late work and detached failures finish inside the test
 * that started them.
 */
#include "core/async.h"

#include "support/test_support.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace pennawick;
using namespace std::chrono;
using testing_support::run;

namespace {
QCoro::Task<int> valueAfter(milliseconds d, int v) {
    co_await QCoro::sleepFor(d);
    co_return v;
}
QCoro::Task<int> failAfter(milliseconds d) {
    co_await QCoro::sleepFor(d);
    throw AppException("inner failed");
}
QCoro::Task<int> immediate(int v) { co_return v; }
QCoro::Task<QString> immediateText(QString v) { co_return v; }
// The throw happens before the first suspension; the unreachable co_return only makes this
// function a coroutine.
QCoro::Task<int> failNow() {
    throw AppException("failed at once");
    co_return 0;
}
// The counter is shared so the abandoned task still has a live int to touch after the test stops
// waiting on it.
QCoro::Task<void> touchAfter(milliseconds d, std::shared_ptr<int> counter) {
    co_await QCoro::sleepFor(d);
    ++*counter;
}
}  // namespace

TEST(WithTimeout, ResultWithinTheLimit) {
    EXPECT_EQ(run(withTimeout(valueAfter(milliseconds(5), 7), milliseconds(2000))), 7);
    // A zero limit still yields 3, because the work has finished before any waiting begins.
    EXPECT_EQ(run(withTimeout(immediate(3), milliseconds(0))), 3);
}

TEST(WithTimeout, InnerErrorPassesThrough) {
    try {
        run(withTimeout(failAfter(milliseconds(5)), milliseconds(2000)));
        FAIL() << "expected an error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.text(), "Exception: inner failed");
    }
}

// Work that is done before the wait begins (the awaiter is ready at once) keeps its outcome.
TEST(WithTimeout, WorkDoneAtOnceKeepsItsResultAndError) {
    EXPECT_EQ(run(withTimeout(immediateText(QStringLiteral("kept")), milliseconds(1000))), "kept");
    try {
        run(withTimeout(failNow(), milliseconds(1000)));
        FAIL() << "expected an error";
    } catch (const AppException& e) {
        EXPECT_EQ(e.text(), "Exception: failed at once");
    }
}

TEST(WithTimeout, LimitRunsOutWithItsMessage) {
    try {
        run(withTimeout(valueAfter(milliseconds(300), 1), milliseconds(20), "slow router"));
        FAIL() << "expected a time-out";
    } catch (const TimeoutException& e) {
        // The 20 ms limit appears as 0:00:00.020000, followed by the label passed to withTimeout.
        EXPECT_EQ(e.text(), "TimeoutException after 0:00:00.020000: slow router");
    }
    testing_support::spin(350);  // let the abandoned work end before the test does
}

TEST(WithTimeout, WorkFinishingLateTouchesOnlyLiveState) {
    auto counter = std::make_shared<int>(0);
    // The work needs 60 ms against a 10 ms limit, so the timeout always wins.
    EXPECT_THROW(run(withTimeout(touchAfter(milliseconds(60), counter), milliseconds(10))), TimeoutException);
    // The abandoned work still runs to its end without anybody waiting on it.
    EXPECT_TRUE(testing_support::waitUntil([&] { return *counter == 1; }));
}

TEST(RunDetached, FailureIsLoggedNotThrown) {
    bool reached = false;
    // The lambda coroutine gets a pointer to reached, sets it, then throws. The test passes only
    // if the flag gets set and the throw does not escape runDetached.
    runDetached(
        [](bool* r) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(milliseconds(1));
            *r = true;
            throw AppException("nobody listens");
        }(&reached),
        "test task");
    EXPECT_TRUE(testing_support::waitUntil([&] { return reached; }));
    // Keeps the event loop running briefly so the failure is handled before the test ends.
    testing_support::spin(10);
}
