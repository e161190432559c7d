#include "platform/auth_client.h"

namespace pennawick {

AuthError::AuthError(QString code, QString message) : Error(std::move(message)), m_code(std::move(code)) {}

QString AuthError::text() const { return QStringLiteral("[firebase_auth/%1] %2").arg(m_code, message()); }

QCoro::Task<std::optional<AuthUser>> AuthClient::restoreSession() {
    co_return co_await firstOf(authStateChanges());
}

std::shared_ptr<AuthStateHub> AuthStateHub::create() {
    std::shared_ptr<AuthStateHub> hub(new AuthStateHub);
    hub->m_self = hub;
    return hub;
}

namespace {
QString uidOf(const std::optional<AuthUser>& u) { return u ? u->uid : QString(); }
}  // namespace

void AuthStateHub::publish(std::optional<AuthUser> user) {
    const bool changed = !m_known || uidOf(m_user) != uidOf(user) || m_user.has_value() != user.has_value();
    m_user = std::move(user);
    m_known = true;
    m_onFirstListen = nullptr;
    if (!changed) return;
    for (auto it = m_sinks.begin(); it != m_sinks.end();) {
        if (!it->second.isActive()) {
            it = m_sinks.erase(it);
            continue;
        }
        it->second.add(m_user);
        ++it;
    }
}

Stream<std::optional<AuthUser>> AuthStateHub::stream() {
    std::weak_ptr<AuthStateHub> weak = m_self;
    return Stream<std::optional<AuthUser>>([weak](StreamSink<std::optional<AuthUser>> sink) -> std::function<void()> {
        auto hub = weak.lock();
        if (!hub) {
            sink.close();
            return {};
        }
        const int id = hub->m_nextSink++;
        hub->m_sinks.emplace(id, sink);
        if (hub->m_known) {
            sink.add(hub->m_user);
        } else if (auto start = std::exchange(hub->m_onFirstListen, nullptr)) {
            start();
        }
        return [weak, id] {
            if (auto h = weak.lock()) h->m_sinks.erase(id);
        };
    });
}

}  // namespace pennawick
