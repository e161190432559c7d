#pragma once
// The rules of the pages' shared app bar and its profile sheet: the names shown for the signed-in
// user, the left inset, the collapse and the balance text.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

struct AuthUser;

namespace app_bar {
inline constexpr double kExpandedHeight = 120;
inline constexpr double kCollapsedHeight = 56;
// The bar shows its collapsed title from this height down.
inline constexpr double kCollapsedTitleHeight = 86;
inline constexpr double kWideWindow = 700;

// The display name, else the phone number, else "User"; each trimmed. Nobody signed in: "User".
QString shownName(const AuthUser* user);
// The text before the first blank of the trimmed name.
QString firstWord(const QString& name);
double leftInset(double windowWidth);
bool showsCollapsedTitle(double barHeight);
}  // namespace app_bar

class SharedAppBarRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double expandedHeight READ expandedHeight CONSTANT)
    Q_PROPERTY(double collapsedHeight READ collapsedHeight CONSTANT)

public:
    using QObject::QObject;
    double expandedHeight() const { return app_bar::kExpandedHeight; }
    double collapsedHeight() const { return app_bar::kCollapsedHeight; }

    // `user` is the state object's `user` (an AuthUser, or nothing).
    Q_INVOKABLE static QString shownName(const QVariant& user);
    Q_INVOKABLE static QString email(const QVariant& user);
    Q_INVOKABLE static QString photo(const QVariant& user);
    Q_INVOKABLE static QString firstWord(const QString& name) { return app_bar::firstWord(name); }
    Q_INVOKABLE static double leftInset(double windowWidth) { return app_bar::leftInset(windowWidth); }
    Q_INVOKABLE static bool showsCollapsedTitle(double barHeight) { return app_bar::showsCollapsedTitle(barHeight); }
    // "P1,234.50"; a negative balance "-P12.00".
    Q_INVOKABLE static QString balanceText(double balance);
};

}  // namespace pennawick
