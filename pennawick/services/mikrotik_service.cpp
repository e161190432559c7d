#include "services/mikrotik_service.h"

#include "core/clock.h"

#include <QRandomGenerator>
#include <QUrl>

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

MikrotikEndpoint MikrotikService::normalizeEndpoint(const QString& address, int defaultPort) {
    const QString trimmed = address.trimmed();
    const MikrotikEndpoint fallback{trimmed, defaultPort, defaultPort == 8729};
    if (trimmed.isEmpty()) return fallback;
    const QString withScheme = trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("routeros://") + trimmed;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return fallback;
    const int port = url.port(-1) >= 0 ? url.port() : defaultPort;
    static const QStringList tlsSchemes{QStringLiteral("ssl"), QStringLiteral("tls"), QStringLiteral("api-ssl"), QStringLiteral("https")};
    const bool tls = tlsSchemes.contains(url.scheme().toLower()) || port == 8729;
    return MikrotikEndpoint{url.host(), port, tls};
}

QString MikrotikService::generateCode(int length, const QString& prefix) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code = prefix;
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) code += QLatin1Char(alphabet[rng->bounded(32)]);
    return code;
}

QString MikrotikService::_formatTimeout(std::chrono::microseconds d) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (d >= std::chrono::minutes(1) && seconds % 60 == 0) return QString::number(seconds / 60) + QStringLiteral(" minutes");
    return QString::number(seconds) + QStringLiteral("s");
}

void MikrotikService::_markSuccessfulUse() { m_lastSuccessfulUse = m_clock->now(); }

}  // namespace pennawick
