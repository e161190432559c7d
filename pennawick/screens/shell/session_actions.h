#pragma once
// Signing out from anywhere (the shell's drawer and rail, the profile sheet): awaits the state
// object's sign-out and then says so, so the window closes every page above its root. It lives as
// long as the QML engine, because the sign-out itself removes the shell that asked for it.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

class AppProvider;

class SessionActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SessionActions(QObject* parent = nullptr);
    // Tests give their own state object; the program's is AppProvider::instance().
    void setProvider(AppProvider* provider);

    // Never raises: a failed sign-out is logged, leaves everything as it was and emits nothing.
    Q_INVOKABLE void signOut();
    QCoro::Task<bool> signOutNow();

Q_SIGNALS:
    // The sign-out went through: close every page above the root page.
    void signedOut();
    void signOutFailed(const QString& error);

private:
    QPointer<AppProvider> m_provider;
};

}  // namespace pennawick
