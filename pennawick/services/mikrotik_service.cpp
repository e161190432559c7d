#include "services/mikrotik_service.h"

#include "core/clock.h"

namespace pennawick {

MikrotikService::MikrotikService(const Clock* clock) : m_clock(clock ? clock : &Clock::system()) {}

MikrotikService::~MikrotikService() = default;

void MikrotikService::setEndpointForTesting(QString host, int port, bool useTls, QString username, QString password) {
    m_host = std::move(host);
    m_port = port;
    m_useTls = useTls;
    m_username = std::move(username);
    m_password = std::move(password);
}

void MikrotikService::_markSuccessfulUse() { m_lastSuccessfulUse = m_clock->now(); }

}  // namespace pennawick
