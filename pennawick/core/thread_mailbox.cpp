#include "core/thread_mailbox.h"

#include <QEvent>
#include <QMetaObject>
#include <QThreadStorage>

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace pennawick {

namespace {

// Qt's posted-event queue is not instrumented for ThreadSanitizer: the receiver marks the hand-off
// (released before each post, acquired as each event is delivered) so that only real races show.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
#ifdef __SANITIZE_THREAD__
        __tsan_acquire(this);
#endif
        return QObject::event(e);
    }
};

// One receiver per thread, living in that thread. Qt deletes it when the thread ends, and the
// main thread's when the application object goes.
struct MailboxHolder {
    Receiver receiver;
    std::shared_ptr<ThreadMailbox> mailbox = std::make_shared<ThreadMailbox>(&receiver);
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
#ifdef __SANITIZE_THREAD__
    __tsan_release(m_receiver);
#endif
    QMetaObject::invokeMethod(m_receiver, std::move(f), Qt::QueuedConnection);
}

void ThreadMailbox::close() {
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

}  // namespace pennawick
