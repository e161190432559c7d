#include "screens/shell/app_shell_controller.h"

#include <QVariantMap>

#include <algorithm>

namespace pennawick {

AppShellController::AppShellController(QObject* parent) : PageController(parent) {}

int AppShellController::clampIndex(int index) { return std::clamp(index, 0, kDestinationCount - 1); }

void AppShellController::setInitialIndex(int index) {
    if (m_initialised) return;
    m_initialised = true;
    m_initialIndex = clampIndex(index);
    m_selectedIndex = m_initialIndex;
    Q_EMIT selectionChanged();
}

int AppShellController::refreshToken(int index) const {
    if (index < 0 || index >= kDestinationCount) return 0;
    return m_refreshTokens[static_cast<size_t>(index)];
}

QVariantList AppShellController::refreshTokensVariant() const {
    QVariantList out;
    for (int t : m_refreshTokens) out.append(t);
    return out;
}

QVariantList AppShellController::destinations() {
    static const QVariantList list = [] {
        const char* const items[kDestinationCount][2] = {
            {"Dashboard", "dashboard"},
            {"Generate", "confirmation_number"},
            {"Vendos", "storefront"},
            {"Script", "code"},
            {"Wallet", "account_balance_wallet"},
        };
        QVariantList l;
        for (const auto& item : items)
            l.append(QVariantMap{{QStringLiteral("label"), QString::fromLatin1(item[0])},
                                 {QStringLiteral("icon"), QString::fromLatin1(item[1])}});
        return l;
    }();
    return list;
}

int AppShellController::layoutFor(double windowWidth) {
    if (windowWidth < kMediumFrom) return Compact;
    if (windowWidth >= kWideFrom) return Wide;
    return Medium;
}

void AppShellController::selectDestination(int index) {
    if (index < 0 || index >= kDestinationCount) return;
    m_initialised = true;
    m_selectedIndex = index;
    ++m_refreshTokens[static_cast<size_t>(index)];
    Q_EMIT selectionChanged();
}

}  // namespace pennawick
