#include "screens/signin/login_controller.h"

#include "core/install_settings.h"
#include "providers/app_provider.h"
#include "theme/app_fonts.h"

namespace pennawick {

namespace {
constexpr char kDefaultGoogleLogo[] = "https://www.gstatic.com/images/branding/product/2x/googleg_48dp.png";
}

LoginController::LoginController(QObject* parent) : PageController(parent) {}

QUrl LoginController::googleLogoUrl() const {
    return QUrl(InstallSettings::current().text(QStringLiteral("signIn.googleLogoUrl"),
                                                QString::fromLatin1(kDefaultGoogleLogo)));
}

QUrl LoginController::logoUrl() const {
    const QString dir = appAssetsDir();
    return dir.isEmpty() ? QUrl() : QUrl::fromLocalFile(dir + QStringLiteral("/icon.png"));
}

void LoginController::signIn() {
    AppProvider* p = provider();
    m_lastTapStarted = p && !p->isLoading();
    if (!m_lastTapStarted) return;
    launch(doSignIn(), QStringLiteral("Sign-in"));
}

QCoro::Task<void> LoginController::doSignIn() {
    // The result shows through the state object (its user, loading flag and error text).
    const bool ok = co_await provider()->signInWithGoogle();
    Q_UNUSED(ok);
}

}  // namespace pennawick
