#include "screens/shell/session_actions.h"

#include "core/errors.h"
#include "core/log.h"
#include "providers/app_provider.h"

namespace pennawick {

namespace {
QCoro::Task<void> run(QCoro::Task<bool> task) { co_await task; }
}  // namespace

SessionActions::SessionActions(QObject* parent) : QObject(parent) {}

void SessionActions::setProvider(AppProvider* provider) { m_provider = provider; }

void SessionActions::signOut() { run(signOutNow()); }

QCoro::Task<bool> SessionActions::signOutNow() {
    const QPointer<SessionActions> self(this);
    AppProvider* provider = m_provider ? m_provider.data() : AppProvider::instance();
    if (!provider) co_return false;
    try {
        co_await provider->signOut();
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcUi).noquote() << "Sign-out failed:" << text;
        if (self) Q_EMIT self->signOutFailed(text);
        co_return false;
    }
    if (!self) co_return true;
    Q_EMIT signedOut();
    co_return true;
}

}  // namespace pennawick
