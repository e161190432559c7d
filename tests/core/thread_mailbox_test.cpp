#include "core/thread_mailbox.h"

#include "support/test_support.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace pennawick;
using testing_support::waitUntil;

TEST(ThreadMailbox, FunctionsRunInPostOrderAlsoWhenOneWaitsInANestedLoop) {
    struct Case {
        const char* name;
        bool fromAnotherThread;
    };
    for (const Case& c : {Case{"posted here", false}, Case{"posted from another thread", true}}) {
        SCOPED_TRACE(c.name);
        auto mailbox = ThreadMailbox::forCurrentThread();
        std::mutex mutex;
        std::vector<int> order;
        bool nestedSawTheRest = false;
        const auto note = [&](int i) {
            std::lock_guard lock(mutex);
            order.push_back(i);
        };
        const auto count = [&] {
            std::lock_guard lock(mutex);
            return order.size();
        };
        const auto postAll = [&] {
            // The first waits in a loop of its own (as a blocking wait does) for the two behind it.
            mailbox->post([&] {
                note(1);
                nestedSawTheRest = waitUntil([&] { return count() == 3; });
            });
            mailbox->post([&] { note(2); });
            mailbox->post([&] { note(3); });
        };
        if (c.fromAnotherThread) {
            std::unique_ptr<QThread> poster(QThread::create(postAll));
            poster->start();
            poster->wait();
        } else {
            postAll();
        }
        EXPECT_TRUE(waitUntil([&] { return count() == 3; }));
        EXPECT_TRUE(nestedSawTheRest);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    }
}
