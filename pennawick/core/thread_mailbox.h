#pragma once
// The way back to one thread: functions posted from any thread run on that thread's event loop,
// in the order they were posted.
#include <QObject>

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
    // The receiver is going away: drop every later post.
    void close();

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

}  // namespace pennawick
