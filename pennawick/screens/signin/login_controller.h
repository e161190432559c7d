#pragma once
// The sign-in page: one action, signing in with Google, ignored while a sign-in runs. What the page
// shows (spinner, error box) comes from the state object; its home switch replaces the page.
#include "screens/common/page_controller.h"

#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QQuickWindow;

namespace pennawick {

class LoginController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    // The Google "G" logo's address (the installation's "signIn.googleLogoUrl").
    Q_PROPERTY(QUrl googleLogoUrl READ googleLogoUrl CONSTANT)
    // What the button's logo image shows: a local file of the logo once it is at hand, else empty
    // (the page shows its "G" in its place). A logo on the network is fetched after the page's
    // first frame; one that cannot be had leaves the "G" and a debug line, never a warning.
    Q_PROPERTY(QUrl googleLogoSource READ googleLogoSource NOTIFY googleLogoSourceChanged)
    // The program's logo, "icon.png" of the asset folder.
    Q_PROPERTY(QUrl logoUrl READ logoUrl CONSTANT)

public:
    explicit LoginController(QObject* parent = nullptr);
    ~LoginController() override;
    QUrl googleLogoUrl() const;
    QUrl googleLogoSource() const { return m_googleLogoSource; }
    QUrl logoUrl() const;

    Q_INVOKABLE void signIn();
    // Whether the last tap started a sign-in (false while one was running).
    bool lastTapStarted() const { return m_lastTapStarted; }

Q_SIGNALS:
    void googleLogoSourceChanged();

private:
    QCoro::Task<void> doSignIn();
    void watchWindow(QQuickWindow* window);
    void fetchGoogleLogo();
    void googleLogoArrived(QNetworkReply* reply);
    void setGoogleLogoSource(const QUrl& source);

    bool m_lastTapStarted = false;
    QUrl m_googleLogoSource;
    bool m_fetchStarted = false;
    QNetworkAccessManager* m_network = nullptr;
};

}  // namespace pennawick
