#include "core/stream.h"

#include "core/thread_mailbox.h"

#include "support/test_support.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace pennawick;
using testing_support::run;
using testing_support::spin;
using testing_support::waitUntil;

namespace {
// A producer the test pushes into by hand.
struct Manual {
    std::optional<StreamSink<int>> sink;
    int starts = 0;
    int stops = 0;
    Stream<int> stream() {
        return Stream<int>([this](StreamSink<int> s) -> std::function<void()> {
            sink.emplace(s);
            ++starts;
            return [this] { ++stops; };
        });
    }
};
}  // namespace

TEST(Stream, ValuesArriveOnTheEventLoopInOrder) {
    Manual m;
    std::vector<int> got;
    auto sub = m.stream().listen([&](const int& v) { got.push_back(v); });
    m.sink->add(1);
    m.sink->add(2);
    EXPECT_TRUE(got.empty()) << "delivery must not happen inside add()";
    EXPECT_TRUE(waitUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

// The test reaches the listener's thread as it starts (what was written before start() is seen
// there) and then through that thread's mailbox, not through Qt's posted events, whose hand-off
// ThreadSanitizer cannot see.
TEST(Stream, AListenerOnAnotherThreadGetsTheValuesThereInOrder) {
    QThread listener;
    Manual m;
    std::mutex mutex;
    std::vector<int> got;
    std::set<QThread*> threads;
    std::optional<Subscription> sub;
    std::shared_ptr<ThreadMailbox> listenerMailbox;
    std::atomic<bool> listening{false};
    QObject::connect(&listener, &QThread::started, [&] {
        listenerMailbox = ThreadMailbox::forCurrentThread();
        sub = m.stream().listen([&](const int& v) {
            std::lock_guard lock(mutex);
            got.push_back(v);
            threads.insert(QThread::currentThread());
        });
        listening = true;
    });
    listener.start();
    ASSERT_TRUE(waitUntil([&] { return listening.load(); }));
    for (int v = 1; v <= 3; ++v) m.sink->add(v);
    const bool all = waitUntil([&] {
        std::lock_guard lock(mutex);
        return got.size() == 3;
    });
    std::atomic<bool> cancelled{false};
    listenerMailbox->post([&] {
        sub.reset();
        cancelled = true;
    });
    const bool ended = waitUntil([&] { return cancelled.load(); });
    listener.quit();
    listener.wait();
    ASSERT_TRUE(all);
    ASSERT_TRUE(ended);
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(threads, (std::set<QThread*>{&listener}));
}

TEST(Stream, CancelDropsQueuedValuesAndStopsTheProducer) {
    Manual m;
    int got = 0;
    auto sub = m.stream().listen([&](const int&) { ++got; });
    m.sink->add(1);
    run(sub.cancel());
    EXPECT_EQ(m.stops, 1);
    EXPECT_FALSE(m.sink->isActive());
    m.sink->add(2);
    spin(20);
    EXPECT_EQ(got, 0);
}

TEST(Stream, DestroyingTheSubscriptionCancels) {
    Manual m;
    int got = 0;
    {
        auto sub = m.stream().listen([&](const int&) { ++got; });
        m.sink->add(1);
    }
    spin(20);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(m.stops, 1);
}

TEST(Stream, ListenerMayCancelFromItsOwnCallback) {
    Manual m;
    std::vector<int> got;
    Subscription sub;
    sub = m.stream().listen([&](const int& v) {
        got.push_back(v);
        sub.cancel();
    });
    m.sink->add(1);
    m.sink->add(2);
    spin(20);
    EXPECT_EQ(got, (std::vector<int>{1}));
}

TEST(Stream, ErrorsAndDoneReachTheListener) {
    Manual m;
    QString error;
    bool done = false;
    auto sub = m.stream().listen([](const int&) {}, [&](const std::exception_ptr& e) { error = errorText(e); },
                                 [&] { done = true; });
    m.sink->addError(StateError("broken"));
    m.sink->close();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(error, "Bad state: broken");
    EXPECT_EQ(m.stops, 1);
}

TEST(Stream, ThrowingListenerDoesNotStopDelivery) {
    Manual m;
    int calls = 0;
    auto sub = m.stream().listen([&](const int&) {
        ++calls;
        throw AppException("listener bug");
    });
    m.sink->add(1);
    m.sink->add(2);
    EXPECT_TRUE(waitUntil([&] { return calls == 2; }));
}

TEST(Stream, EachListenStartsTheProducerAfresh) {
    Manual m;
    auto s = m.stream();
    auto a = s.listen([](const int&) {});
    auto b = s.listen([](const int&) {});
    EXPECT_EQ(m.starts, 2);
}

TEST(Stream, MapAndFirst) {
    auto s = Stream<int>::fromValue(20).map([](const int& v) { return QString::number(v * 2); });
    EXPECT_EQ(run(firstOf(s)), "40");
    auto failing = Stream<int>::fromValue(1).map([](const int&) -> int { throw AppException("bad map"); });
    try {
        run(firstOf(failing));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), "bad map");
    }
    auto empty = Stream<int>([](StreamSink<int> sink) -> std::function<void()> {
        sink.close();
        return {};
    });
    EXPECT_THROW(run(firstOf(empty)), StateError);
}
