#include "backend_init.h"

#include "core/errors.h"
#include "core/install_settings.h"
#include "core/log.h"
#include "platform/auth_client.h"
#include "platform/url_opener.h"
#include "platform/user_folders.h"

#include <optional>

namespace pennawick {

BackendOptions BackendOptions::fromSettings(const InstallSettings& s) {
    BackendOptions o;
    o.apiKey = s.text(QStringLiteral("firebase.apiKey"));
    o.appId = s.text(QStringLiteral("firebase.appId"));
    o.messagingSenderId = s.text(QStringLiteral("firebase.messagingSenderId"));
    o.projectId = s.text(QStringLiteral("firebase.projectId"));
    o.authDomain = s.text(QStringLiteral("firebase.authDomain"));
    o.databaseURL = s.text(QStringLiteral("firebase.databaseURL"));
    o.storageBucket = s.text(QStringLiteral("firebase.storageBucket"));
    return o;
}

namespace {
struct AppRecord {
    std::optional<BackendOptions> defaultApp;
    int hostInitializations = 0;
};
AppRecord& record() {
    static AppRecord r;
    return r;
}
}  // namespace

const BackendOptions& BackendApps::initializeDefault(const BackendOptions& options) {
    AppRecord& r = record();
    if (!r.defaultApp) {
        ++r.hostInitializations;
        r.defaultApp = options;
        return *r.defaultApp;
    }
    const BackendOptions& held = *r.defaultApp;
    if (held.apiKey == options.apiKey && held.databaseURL == options.databaseURL &&
        held.storageBucket == options.storageBucket)
        return held;
    throw AppException(QStringLiteral("duplicate-app: A backend app named \"%1\" already exists with different options")
                           .arg(QLatin1String(kDefaultAppName)));
}

bool BackendApps::hasDefault() { return record().defaultApp.has_value(); }
int BackendApps::hostInitializations() { return record().hostInitializations; }
void BackendApps::resetForTests() { record() = AppRecord{}; }

QCoro::Task<QString> AuthTokenSource::idToken() {
    const bool force = m_forceRefresh;
    m_forceRefresh = false;
    const QString token = co_await m_auth->idToken(force);
    co_return token;
}

std::vector<FacilityRegistration> platformFacilities() {
    return {
        {QStringLiteral("SystemUserFolders (downloads and documents folders)"), [] { UserFolders::setCurrent(nullptr); }},
        {QStringLiteral("SystemUrlOpener (system browser)"), [] { UrlOpener::setCurrent(nullptr); }},
    };
}

int registerPlatformFacilities(const std::vector<FacilityRegistration>& registrations) {
    int installed = 0;
    for (const auto& r : registrations) {
        try {
            r.install();
            ++installed;
        } catch (...) {
            qCWarning(lcApp).noquote() << "Could not register" << r.name << ":" << errorText(std::current_exception())
                                       << "- the app may not work as expected";
        }
    }
    return installed;
}

}  // namespace pennawick
