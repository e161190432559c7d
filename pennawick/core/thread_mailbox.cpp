#include "core/thread_mailbox.h"

#include "core/spin_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThreadStorage>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace pennawick {

namespace {

const QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::registerEventType());

// The functions themselves pass under the mailbox's mutex, which ThreadSanitizer sees; Qt's
// posted-event queue that carries the wake is not instrumented, so the event's own hand-off is
// marked (released before the post, acquired as it is delivered).
class Receiver : public QObject {
public:
    ThreadMailbox* mailbox = nullptr;
    bool event(QEvent* e) override {
#ifdef __SANITIZE_THREAD__
        __tsan_acquire(mailbox);
#endif
        if (e->type() != kWake) return QObject::event(e);
        mailbox->runQueued();
        return true;
    }
};

// One receiver per thread, living in that thread. Qt deletes it when the thread ends, and the
// main thread's when the application object goes.
struct MailboxHolder {
    Receiver receiver;
    std::shared_ptr<ThreadMailbox> mailbox = std::make_shared<ThreadMailbox>(&receiver);
    MailboxHolder() { receiver.mailbox = mailbox.get(); }
    ~MailboxHolder() { mailbox->close(); }
};

QThreadStorage<MailboxHolder*>& holders() {
    static QThreadStorage<MailboxHolder*> storage;
    return storage;
}

}  // namespace

std::shared_ptr<ThreadMailbox> ThreadMailbox::forCurrentThread() {
    auto& storage = holders();
    if (!storage.hasLocalData()) storage.setLocalData(new MailboxHolder);
    return storage.localData()->mailbox;
}

void ThreadMailbox::post(std::function<void()> f) {
    std::lock_guard lock(m_mutex);
    if (!m_receiver) return;
    m_queue.push_back(std::move(f));
    ++m_posts;
    if (!m_wakePosted) wakeLocked();
}

namespace {
// About a page of store reads. Spinning keeps the thread's other events (sockets, timers) waiting,
// so a longer call is slept through as before, and the event loop's turns meanwhile spin no more.
constexpr std::chrono::microseconds kSpinForExpected{60};
}  // namespace

void ThreadMailbox::expect() {
    ++m_expected;
    m_spinUntil = std::chrono::steady_clock::now() + kSpinForExpected;
    if (m_spinsBeforeSleep) return;
    // The dispatcher may not exist yet when the mailbox is made; the first awaited post hooks it.
    std::lock_guard lock(m_mutex);
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!m_receiver || !dispatcher) return;
    m_spinsBeforeSleep = true;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_receiver, [this] { spinForExpected(); },
                     Qt::DirectConnection);
}

void ThreadMailbox::postExpected(std::function<void()> f) {
    post(std::move(f));
    --m_expected;
}

void ThreadMailbox::spinForExpected() {
    if (m_expected.load() == 0) return;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_spinUntil - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // A post that lands meanwhile has already woken the loop, so it does not sleep.
    const unsigned seen = m_posts.load();
    spinFor(left, [&] { return m_posts.load() != seen || m_expected.load() == 0; });
}

void ThreadMailbox::wakeLocked() {
    m_wakePosted = true;
    auto* wake = new QEvent(kWake);
#ifdef __SANITIZE_THREAD__
    __tsan_release(this);
#endif
    QCoreApplication::postEvent(m_receiver, wake);
}

void ThreadMailbox::runQueued() {
    size_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        m_wakePosted = false;
        n = m_queue.size();
    }
    // Only what was queued when the wake came: what comes meanwhile waits for a later turn of the
    // loop, behind the events queued before it, as a posted event of its own would.
    for (; n > 0; --n) {
        std::function<void()> f;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) return;
            f = std::move(m_queue.front());
            m_queue.pop_front();
            // f may run a nested event loop (a blocking wait): the rest must reach that loop too.
            if (!m_queue.empty() && !m_wakePosted) wakeLocked();
        }
        f();
    }
}

void ThreadMailbox::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_receiver = nullptr;
        dropped.swap(m_queue);
    }
}

}  // namespace pennawick
