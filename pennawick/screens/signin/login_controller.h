#pragma once
// The sign-in page: one action, signing in with Google, ignored while a sign-in runs. What the page
// shows (spinner, error box) comes from the state object; its home switch replaces the page.
#include "screens/common/page_controller.h"

#include <QUrl>

namespace pennawick {

class LoginController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    // The Google "G" logo's address (the installation's "signIn.googleLogoUrl").
    Q_PROPERTY(QUrl googleLogoUrl READ googleLogoUrl CONSTANT)
    // The program's logo, "icon.png" of the asset folder.
    Q_PROPERTY(QUrl logoUrl READ logoUrl CONSTANT)

public:
    explicit LoginController(QObject* parent = nullptr);
    QUrl googleLogoUrl() const;
    QUrl logoUrl() const;

    Q_INVOKABLE void signIn();
    // Whether the last tap started a sign-in (false while one was running).
    bool lastTapStarted() const { return m_lastTapStarted; }

private:
    QCoro::Task<void> doSignIn();
    bool m_lastTapStarted = false;
};

}  // namespace pennawick
