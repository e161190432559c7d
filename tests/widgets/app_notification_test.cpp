/*
 * Tests the notification widget in two layers, first its pure layout numbers, style table and
 * NotificationStack bookkeeping, then real Qt Quick windows. The window tests share one
 * AppNotification singleton, so each notice shown in one test would still be on screen in the
 * next. The fixture's TearDown dismisses every id left in the stack to keep the tests independent.
 * Positions are read back from the item each notice creates, measured against the window's bottom
 * and right edges.
 */
#include "widgets/app_notification.h"

#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace pennawick {
namespace {

using namespace std::chrono_literals;

// From 380 up the box stays 320 wide. Below that it is the window width less 36 (18 each side,
// matching the 18 right inset checked in the window tests), so 379 gives 343 and 360 gives 324.
// The result never goes negative: 36 and 10 both give 0.
TEST(NotificationLayout, BoxIs320WideFrom380AndFollowsNarrowerWindows) {
    struct Case {
        double window, width;
    } cases[] = {{1280, 320}, {380, 320}, {379, 343}, {360, 324}, {36, 0}, {10, 0}};
    for (const Case& c : cases) EXPECT_EQ(notification_layout::boxWidth(c.window), c.width) << c.window;
}

// The offset of slot n is 18 + 71 × n, giving 18, 89 and 160 for the first three slots. Each
// notice lives for 3000 ms.
TEST(NotificationLayout, SlotsAre71Apart) {
    EXPECT_EQ(notification_layout::bottomOffset(0), 18);
    EXPECT_EQ(notification_layout::bottomOffset(1), 89);
    EXPECT_EQ(notification_layout::bottomOffset(2), 160);
    EXPECT_EQ(notification_layout::lifetime, 3000ms);
}

// The colours array is indexed by the variant value, so this relies on Info through Download being
// the consecutive values 0 to 5. The six icons must all differ, and an unknown variant such as 42
// falls back to Info's colour.
TEST(NotificationStyles, EachVariantHasItsColourAndADistinctIcon) {
    const QRgb colours[] = {0xFF334155, 0xFF15803D, 0xFFB91C1C, 0xFF991B1B, 0xFF2563EB, 0xFF0F766E};
    QStringList icons;
    for (int v = AppNotificationVariant::Info; v <= AppNotificationVariant::Download; ++v) {
        EXPECT_EQ(notificationStyle(v).color.rgba(), colours[v]) << v;
        icons << notificationStyle(v).icon;
    }
    icons.removeDuplicates();
    EXPECT_EQ(icons.size(), 6);
    EXPECT_EQ(notificationStyle(42).color.rgba(), colours[AppNotificationVariant::Info]);
}

// A notice's slot is its position in insertion order, so removing the first one shifts every later
// notice down by one. remove returns true only the first time for an id. slotOf on an id that is
// no longer present answers 0.
TEST(NotificationStack, SlotIsTheIndexAndEachNoticeLeavesOnce) {
    NotificationStack stack;
    const auto a = stack.add(), b = stack.add(), c = stack.add();
    EXPECT_EQ(stack.slotOf(a), 0);
    EXPECT_EQ(stack.slotOf(b), 1);
    EXPECT_EQ(stack.slotOf(c), 2);
    EXPECT_TRUE(stack.remove(a));
    EXPECT_FALSE(stack.remove(a));
    EXPECT_EQ(stack.slotOf(b), 0);
    EXPECT_EQ(stack.slotOf(c), 1);
    EXPECT_EQ(stack.slotOf(a), 0);  // gone: slot 0
}

// A real window with a Qt Quick Controls overlay; every notice left over is closed afterwards.
class NotificationWindow : public ::testing::Test {
protected:
    // The Material style is set before the QML loads. The inline ApplicationWindow supplies the
    // overlay that notices are placed in. Waiting for the window to be exposed makes its geometry
    // real before any position is measured.
    void SetUp() override {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData("import QtQuick\nimport QtQuick.Controls\n"
                        "ApplicationWindow { width: 800; height: 600; visible: true\n"
                        "  Item { objectName: \"page\"; anchors.fill: parent } }");
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        ASSERT_NE(window, nullptr);
        page = window->findChild<QQuickItem*>(QStringLiteral("page"));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        // The ids are copied into a local list first, because dismiss removes entries from the
        // stack that the loop would otherwise walk.
        const auto ids = notifications().stack().ids();
        for (auto id : ids) notifications().dismiss(id);
    }

    // The instance is shared by every test, which is why TearDown must clear it.
    static AppNotification& notifications() { return *AppNotification::instance(); }
    quint64 show(const QString& text, int variant = AppNotificationVariant::Info) {
        notifications().show(page, text, variant);
        // This relies on show appending the new notice's id at the end of the stack.
        return notifications().stack().ids().last();
    }
    // Distance of the notice's bottom edge above the window's bottom.
    double bottomOf(quint64 id) {
        QQuickItem* item = notifications().itemOf(id);
        // Returns -1 when the id no longer has an item, so a dismissed notice can never match a
        // real slot offset.
        return item ? window->height() - (item->y() + item->height()) : -1;
    }

    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QQuickItem* page = nullptr;
};

// A null parent and an item that belongs to no window both have no overlay to show in, so nothing
// is added.
TEST_F(NotificationWindow, WithoutAWindowNothingIsShown) {
    notifications().show(nullptr, QStringLiteral("lost"), AppNotificationVariant::Error);
    QQuickItem loose;
    notifications().show(&loose, QStringLiteral("lost"), AppNotificationVariant::Error);
    EXPECT_EQ(notifications().count(), 0);
}

// With an 800-wide window the box is 320 wide, sits 18 from the right edge and 18 from the bottom
// (slot 0), and is parented to the window's QQuickOverlay.
TEST_F(NotificationWindow, GoesIntoTheOverlayAtTheBottomRight) {
    const auto id = show(QStringLiteral("Voucher code copied"), AppNotificationVariant::Copy);
    QQuickItem* item = notifications().itemOf(id);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->parentItem()->metaObject()->className(), "QQuickOverlay");
    EXPECT_EQ(item->width(), 320);
    EXPECT_EQ(window->width() - (item->x() + item->width()), 18);
    EXPECT_EQ(bottomOf(id), 18);
    EXPECT_EQ(item->property("message").toString(), "Voucher code copied");
}

// Dismissing c, the top notice, leaves a and b where they were. Dismissing a, the bottom one,
// moves b from 89 down to slot 0 at 18.
TEST_F(NotificationWindow, ClosingTheTopLeavesTheOthersAndClosingTheBottomMovesThemDown) {
    const auto a = show("a"), b = show("b"), c = show("c");
    EXPECT_EQ(bottomOf(a), 18);
    EXPECT_EQ(bottomOf(b), 89);
    EXPECT_EQ(bottomOf(c), 160);
    notifications().dismiss(c);
    EXPECT_EQ(bottomOf(a), 18);
    EXPECT_EQ(bottomOf(b), 89);
    notifications().dismiss(a);
    EXPECT_EQ(bottomOf(b), 18);
    EXPECT_EQ(notifications().count(), 1);
}

// a is shown at about 0 ms, and b and c at about 300 ms. All three are still present at 2500 ms. a
// should leave between 3000 and 3500 ms, after which b drops to slot 0 (18) and c to slot 1 (89).
// b and c then expire near 3300 ms, inside the last one-second wait.
TEST_F(NotificationWindow, EachLeavesAfterThreeSecondsAndTheRestMoveDown) {
    QElapsedTimer clock;
    clock.start();
    const auto a = show("a");
    QTest::qWait(300);
    const auto b = show("b"), c = show("c");
    // The wait is measured against the clock rather than fixed, because the earlier qWait(300) may
    // overrun.
    QTest::qWait(2500 - static_cast<int>(clock.elapsed()));
    EXPECT_EQ(notifications().count(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notifications().stack().contains(a); }, 1000));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_EQ(bottomOf(b), 18);
    EXPECT_EQ(bottomOf(c), 89);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications().count() == 0; }, 1000));
}

// a is dismissed twice, and its original 3 s timer would fire near 3000 ms. b, shown at about 1000
// ms, is due near 4000 ms. Checking at 3400 ms shows that a's leftover timer removed nothing and
// did not move b out of slot 0.
TEST_F(NotificationWindow, TheTimerOfAClosedNoticeDoesNothing) {
    QElapsedTimer clock;
    clock.start();
    const auto a = show("a");
    notifications().dismiss(a);
    notifications().dismiss(a);
    QTest::qWait(1000);
    const auto b = show("b");
    QTest::qWait(3400 - static_cast<int>(clock.elapsed()));  // past the closed notice's 3 s
    EXPECT_TRUE(notifications().stack().contains(b));
    EXPECT_EQ(bottomOf(b), 18);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications().count() == 0; }, 1500));
}

// At 360 wide the box is 360 − 36 = 324. Widening the window to 380 resizes the already-shown box
// to 320 without showing it again.
TEST_F(NotificationWindow, NarrowWindowsGetNarrowerBoxes) {
    window->setWidth(360);
    const auto id = show("narrow");
    EXPECT_EQ(notifications().itemOf(id)->width(), 324);
    window->setWidth(380);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notifications().itemOf(id)->width() == 320; }, 1000));
}

}  // namespace
}  // namespace pennawick
