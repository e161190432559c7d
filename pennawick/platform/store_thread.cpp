#include "platform/store_thread.h"

#include <QMetaObject>
#include <QThreadStorage>

namespace pennawick {

namespace {

// One receiver per thread, living in that thread. Qt deletes it when the thread ends, and the
// main thread's when the application object goes.
struct MailboxHolder {
    QObject receiver;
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
    if (m_receiver) QMetaObject::invokeMethod(m_receiver, std::move(f), Qt::QueuedConnection);
}

void ThreadMailbox::close() {
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

StoreError storeClosedError() { return StoreError(QStringLiteral("unavailable"), QStringLiteral("The store is closed.")); }

}  // namespace pennawick
