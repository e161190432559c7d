#pragma once
// The way back to one thread: functions posted from any thread run on that thread's event loop,
// in the order they were posted.
#include <QObject>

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
    // The receiver is going away: drop what is queued and every later post.
    void close();
    // On the receiver's thread, for its wake event: runs what was queued when it came.
    void runQueued();

private:
    void wakeLocked();

    std::mutex m_mutex;
    QObject* m_receiver;
    // The functions travel here, under the mutex, rather than in Qt's posted events: one wake
    // event serves every function queued before it runs.
    std::deque<std::function<void()>> m_queue;
    bool m_wakePosted = false;
};

}  // namespace pennawick
