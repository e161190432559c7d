#pragma once
// The way back to one thread: functions posted from any thread run on that thread's event loop,
// in the order they were posted.
#include <QObject>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pennawick {

// Runs functions on the event loop of one thread; post() may be called from any thread. Once that
// thread has ended (for the main thread: once the application object is gone) posts are dropped,
// and so is what was still queued for it: a dropped function is destroyed unrun.
class ThreadMailbox {
public:
    explicit ThreadMailbox(QObject* receiver) : m_receiver(receiver) {}
    // The calling thread's mailbox, made on first use.
    static std::shared_ptr<ThreadMailbox> forCurrentThread();
    void post(std::function<void()> f);
    // A post this thread awaits (a call's result) is on its way: for a moment after this, until a
    // post comes, the thread spins before its event loop sleeps. Called on this mailbox's thread;
    // every expect() is matched by one postExpected() from any thread, or by unexpect() if the post
    // will never come.
    void expect();
    void postExpected(std::function<void()> f);
    void unexpect() { --m_expected; }
    // The receiver is going away: drop what is queued and every later post.
    void close();
    // On the receiver's thread, for its wake event: runs what was queued when it came.
    void runQueued();

private:
    void wakeLocked();
    void spinForExpected();

    std::mutex m_mutex;
    QObject* m_receiver;
    // The functions travel here, under the mutex, rather than in Qt's posted events: one wake
    // event serves every function queued before it runs.
    std::deque<std::function<void()>> m_queue;
    bool m_wakePosted = false;
    std::atomic<int> m_expected{0};
    std::atomic<unsigned> m_posts{0};
    // This thread's only.
    bool m_spinsBeforeSleep = false;
    std::chrono::steady_clock::time_point m_spinUntil;
};

}  // namespace pennawick
