#pragma once
// Short transient notices in the bottom right corner of the window, above every page: one per
// outcome of an action, stacked upwards, each gone after 3 seconds or when its close icon is tapped.
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class QQmlComponent;
class QQmlEngine;
class QJSEngine;

namespace pennawick {

// The kind of a notice; it sets the box colour and the icon.
namespace AppNotificationVariant {
Q_NAMESPACE
QML_ELEMENT
enum Value { Info, Success, Error, Delete, Copy, Download };
Q_ENUM_NS(Value)
}  // namespace AppNotificationVariant

struct NotificationStyle {
    QColor color;
    QString icon;  // a name that AppIcon draws
};

// The style of a variant; an out-of-range value gets the info style.
NotificationStyle notificationStyle(int variant);

// Layout of the stack, in logical pixels.
namespace notification_layout {
inline constexpr std::chrono::milliseconds lifetime{3000};
inline constexpr double edgeInset = 18;     // from the window's right and bottom edges
inline constexpr double slotSpacing = 71;   // between the bottoms of neighbouring slots
inline constexpr double wideWidth = 320;
inline constexpr double narrowWindow = 380; // below this the box follows the window's width
inline constexpr double narrowMargin = 36;

// Box width for a window of the given width.
double boxWidth(double windowWidth);
// Distance of a slot's bottom edge above the window's bottom.
double bottomOffset(int slot);
}  // namespace notification_layout

// The notices on screen, oldest first; a notice's index is its stacking slot. No limit on length.
class NotificationStack {
public:
    using Id = quint64;

    Id add();
    // Takes a notice off the stack; true only the first time for a notice that was on it.
    bool remove(Id id);
    // The notice's index, 0 when it is not on the stack.
    int slotOf(Id id) const;
    bool contains(Id id) const { return m_ids.contains(id); }
    const QList<Id>& ids() const { return m_ids; }

private:
    QList<Id> m_ids;
    Id m_next = 1;
};

class AppNotification : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    static AppNotification* instance();
    static AppNotification* create(QQmlEngine*, QJSEngine*);

    // Shows message in the overlay of context's window. Without a window (or without a QML engine
    // to build the notice) the message is dropped. Never fails.
    Q_INVOKABLE void show(QQuickItem* context, const QString& message, int variant);
    // Closes a notice now (its close icon); a notice already gone is left alone.
    Q_INVOKABLE void dismiss(quint64 id);

    int count() const { return static_cast<int>(m_stack.ids().size()); }
    const NotificationStack& stack() const { return m_stack; }
    QQuickItem* itemOf(quint64 id) const;

    Q_INVOKABLE static double boxWidth(double windowWidth) { return notification_layout::boxWidth(windowWidth); }
    Q_INVOKABLE static double bottomOffset(int slot) { return notification_layout::bottomOffset(slot); }
    Q_INVOKABLE static QColor color(int variant) { return notificationStyle(variant).color; }
    Q_INVOKABLE static QString icon(int variant) { return notificationStyle(variant).icon; }

Q_SIGNALS:
    void countChanged();

private:
    AppNotification() = default;
    QQmlComponent* componentFor(QQmlEngine* engine);
    void restack();

    NotificationStack m_stack;
    QHash<quint64, QPointer<QQuickItem>> m_items;
    QHash<QQmlEngine*, QQmlComponent*> m_components;
};

}  // namespace pennawick
