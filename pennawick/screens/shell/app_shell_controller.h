#pragma once
// The signed-in user's frame: which of the five destinations is shown, how often each was selected
// (a page reloads when its count rises), and which navigation the window's width calls for.
#include "screens/common/page_controller.h"

#include <QVariantList>

#include <array>

namespace pennawick {

class AppShellController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    // The destination shown first; only the first value given counts, clamped to 0..4.
    Q_PROPERTY(int initialIndex READ initialIndex WRITE setInitialIndex NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList refreshTokens READ refreshTokensVariant NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)

public:
    enum Layout { Compact, Medium, Wide };
    Q_ENUM(Layout)
    static constexpr int kDestinationCount = 5;
    static constexpr double kMediumFrom = 700;
    static constexpr double kWideFrom = 1100;

    explicit AppShellController(QObject* parent = nullptr);

    int initialIndex() const { return m_initialIndex; }
    void setInitialIndex(int index);
    int selectedIndex() const { return m_selectedIndex; }
    int refreshToken(int index) const;
    QVariantList refreshTokensVariant() const;
    // {label, icon} of the five destinations, in order.
    static QVariantList destinations();

    Q_INVOKABLE static int layoutFor(double windowWidth);
    Q_INVOKABLE static int clampIndex(int index);
    // Shows destination i and counts the selection, also when i is already shown.
    Q_INVOKABLE void selectDestination(int index);

Q_SIGNALS:
    void selectionChanged();

private:
    int m_initialIndex = 0;
    bool m_initialised = false;
    int m_selectedIndex = 0;
    std::array<int, kDestinationCount> m_refreshTokens{};
};

}  // namespace pennawick
