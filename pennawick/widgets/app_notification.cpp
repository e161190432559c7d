/*
 * Shows short-lived notices on screen. show builds a notice box from a QML component that is
 * cached per engine. It takes an id and a slot from the stack and hangs the box under the window's
 * overlay, then arms a timer that calls dismiss. dismiss takes the id off the stack and hides and
 * frees the box. restack then gives each remaining box its new slot, so the ones above move down.
 * count follows the stack's length, and QML sees one shared instance kept in C++ ownership.
 */
#include "widgets/app_notification.h"

#include "core/log.h"

#include <QJSEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace pennawick {

// Colours are ARGB with full alpha. A value matching no listed variant takes the default branch,
// the info style.
NotificationStyle notificationStyle(int variant) {
    switch (variant) {
    case AppNotificationVariant::Success: return {QColor::fromRgba(0xFF15803D), QStringLiteral("check-circle")};
    case AppNotificationVariant::Error: return {QColor::fromRgba(0xFFB91C1C), QStringLiteral("error")};
    case AppNotificationVariant::Delete: return {QColor::fromRgba(0xFF991B1B), QStringLiteral("delete")};
    case AppNotificationVariant::Copy: return {QColor::fromRgba(0xFF2563EB), QStringLiteral("copy")};
    case AppNotificationVariant::Download: return {QColor::fromRgba(0xFF0F766E), QStringLiteral("download-done")};
    case AppNotificationVariant::Info:
    default: return {QColor::fromRgba(0xFF334155), QStringLiteral("bell")};
    }
}

namespace notification_layout {

// From narrowWindow up the width is fixed. Below it the box is the window's width less
// narrowMargin, floored at zero: a 360-wide window gives 324, and a 20-wide one gives 0.
double boxWidth(double windowWidth) {
    if (windowWidth >= narrowWindow) return wideWidth;
    return std::max(0.0, windowWidth - narrowMargin);
}

// A negative slot counts as slot 0. Slot 2 sits 18 + 2 × 71 = 160 above the bottom.
double bottomOffset(int slot) { return edgeInset + slotSpacing * std::max(0, slot); }

}  // namespace notification_layout

// Ids start at 1 and only grow, so a closed notice's id is not handed out again even though its
// slot is reused. Appending keeps the list oldest first.
NotificationStack::Id NotificationStack::add() {
    const Id id = m_next++;
    m_ids.append(id);
    return id;
}

// Ids are unique, so a second remove of the same id finds nothing and returns false. That lets the
// timer and the close icon both call dismiss without harm.
bool NotificationStack::remove(Id id) { return m_ids.removeOne(id); }

// An unknown id falls to slot 0, the bottom one.
int NotificationStack::slotOf(Id id) const {
    const qsizetype index = m_ids.indexOf(id);
    return index < 0 ? 0 : static_cast<int>(index);
}

// Built on the first call and never deleted. Every engine gets this same object.
AppNotification* AppNotification::instance() {
    static AppNotification* notifications = new AppNotification();
    return notifications;
}

// CppOwnership keeps the JS engine's collector from deleting the shared instance.
AppNotification* AppNotification::create(QQmlEngine*, QJSEngine*) {
    AppNotification* notifications = instance();
    QJSEngine::setObjectOwnership(notifications, QJSEngine::CppOwnership);
    return notifications;
}

// Each engine gets one component, built on its first notice. The component is parented to the
// engine and goes with it, and the destroyed hook drops the stale cache entry. A failed load is
// not cached, so the next show tries again.
QQmlComponent* AppNotification::componentFor(QQmlEngine* engine) {
    if (QQmlComponent* known = m_components.value(engine)) return known;
    auto* component = new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/Pennawick/widgets/AppNotificationBox.qml")),
                                        QQmlComponent::PreferSynchronous, engine);
    if (component->isError()) {
        qCWarning(lcUi) << "notice component failed:" << component->errorString();
        delete component;
        return nullptr;
    }
    m_components.insert(engine, component);
    connect(engine, &QObject::destroyed, this, [this, engine] { m_components.remove(engine); });
    return component;
}

void AppNotification::show(QQuickItem* context, const QString& message, int variant) {
    QQuickWindow* window = context ? context->window() : nullptr;
    if (!window) return;
    QQmlEngine* engine = qmlEngine(context);
    if (!engine) engine = qmlEngine(window);
    if (!engine) return;

    QQmlComponent* component = componentFor(engine);
    if (!component) return;

    // The id goes on the stack before the box is built, so slotOf gives the new last index. With
    // two notices showing, the new one gets slot 2.
    const NotificationStack::Id id = m_stack.add();
    QObject* object = component->createWithInitialProperties(
        {{QStringLiteral("entryId"), QVariant::fromValue(id)},
         {QStringLiteral("message"), message},
         {QStringLiteral("noticeVariant"), variant},
         {QStringLiteral("slot"), m_stack.slotOf(id)}},
        engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    // On failure the stack entry is undone, so the slots of the others stay right.
    if (!item) {
        delete object;
        m_stack.remove(id);
        qCWarning(lcUi) << "notice could not be created:" << component->errorString();
        return;
    }
    // CppOwnership stops the JS collector from freeing the box. m_items holds it by QPointer, so a
    // box deleted along with its parent reads as null.
    QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    // Inside the window the notice finds the window's overlay (above the pages and any dialog);
    // the root item stays its place when there is none.
    item->setParentItem(window->contentItem());
    QQuickItem* overlay = qobject_cast<QQuickItem*>(item->property("windowOverlay").value<QObject*>());
    if (!overlay) overlay = window->contentItem();
    // The overlay becomes the QObject parent too, so the box is freed together with the overlay.
    item->setParent(overlay);
    item->setParentItem(overlay);
    // A very high z keeps the notice above its siblings in the overlay.
    item->setZ(1e6);
    m_items.insert(id, item);
    Q_EMIT countChanged();

    // The timer is tied to this object. If the notice was already closed, dismiss finds it off the
    // stack and returns.
    QTimer::singleShot(notification_layout::lifetime, Qt::PreciseTimer, this, [this, id] { dismiss(id); });
}

void AppNotification::dismiss(quint64 id) {
    if (!m_stack.remove(id)) return;
    // take removes the entry even when the QPointer is already null.
    if (QPointer<QQuickItem> item = m_items.take(id)) {
        item->setVisible(false);
        // The box leaves the scene at once; the deferred delete frees it after the current event.
        item->setParentItem(nullptr);
        item->deleteLater();
    }
    restack();
    Q_EMIT countChanged();
}

QQuickItem* AppNotification::itemOf(quint64 id) const { return m_items.value(id).data(); }

// After a removal the later notices' indices drop by one. With ids [4, 5, 6], removing 5 moves
// notice 6 from slot 2 to slot 1.
void AppNotification::restack() {
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.value()) it.value()->setProperty("slot", m_stack.slotOf(it.key()));
    }
}

}  // namespace pennawick
