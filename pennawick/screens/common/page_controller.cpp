/*
 * Implements the shared controller base: the provider lookup, the page and error-text properties
 * with their change signals, notices, and the launcher for operations nobody awaits. launch hands
 * each task to guarded, which awaits it and turns any exception into a warning log line plus an
 * error notice. guarded touches the controller only after checking, through a QPointer, that it
 * still exists.
 */
#include "screens/common/page_controller.h"

#include "core/errors.h"
#include "core/log.h"
#include "providers/app_provider.h"
#include "widgets/app_notification.h"

namespace pennawick {

namespace {
// self is a QPointer because the task may fail after the controller has been destroyed.
QCoro::Task<void> guarded(QPointer<PageController> self, QCoro::Task<void> task, QString what) {
    try {
        co_await task;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcUi).noquote() << what << "failed:" << text;
        // The log line is always written; the notice appears only while the controller lives.
        if (self) self->notifyError(text);
    }
}
}  // namespace

PageController::PageController(QObject* parent) : QObject(parent) {}
PageController::~PageController() = default;

// A provider given by setProvider is used while it lives; when none was given, or it was
// destroyed, the global instance is used.
AppProvider* PageController::provider() const { return m_provider ? m_provider.data() : AppProvider::instance(); }

void PageController::setProvider(AppProvider* provider) { m_provider = provider; }

void PageController::setPage(QQuickItem* page) {
    if (m_page == page) return;
    m_page = page;
    Q_EMIT pageChanged();
}

void PageController::setErrorText(const QString& text) {
    if (text == m_errorText) return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void PageController::notify(const QString& message, int variant) {
    Q_EMIT noticeShown(message, variant);
    // The signal is emitted even without a page; only the visible notice needs one.
    if (m_page) AppNotification::instance()->show(m_page, message, variant);
}

void PageController::notifyError(const QString& message) { notify(message, AppNotificationVariant::Error); }

QString PageController::failureText(const QString& fallback) const {
    const AppProvider* p = provider();
    // An empty error message counts as none, so the fallback is returned.
    if (p && p->errorMessage() && !p->errorMessage()->isEmpty()) return *p->errorMessage();
    return fallback;
}

void PageController::launch(QCoro::Task<void> task, QString what) {
    // The task returned by guarded is not kept here.
    guarded(QPointer<PageController>(this), std::move(task), std::move(what));
}

}  // namespace pennawick
