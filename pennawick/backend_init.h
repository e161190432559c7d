#pragma once
// Program start: the backend's default app and the platform facilities the pages use.
#include "core/backend_options.h"
#include "platform/token_source.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pennawick {

class AuthClient;
class InstallSettings;

// The process's record of the default backend app "[DEFAULT]". The first call records the options;
// a later call with the same apiKey, databaseURL and storageBucket reuses the recorded app (its
// options stay those of the first call); any difference in those fails with the error code
// "duplicate-app". What it returns is what the sign-in client and the cloud store are built from.
class BackendApps {
public:
    static constexpr const char* kDefaultAppName = kDefaultBackendAppName;
    static const BackendOptions& initializeDefault(const BackendOptions& options);
    static bool hasDefault();
    // How many times the host side was asked to create an app (once per run).
    static int hostInitializations();
    // Tests start from an empty record.
    static void resetForTests();
};

// The signed-in user's ID token for the cloud store, from the sign-in client (refreshed when due;
// after a refusal the next token is a fresh one).
class AuthTokenSource final : public TokenSource {
public:
    explicit AuthTokenSource(AuthClient* auth) : m_auth(auth) {}
    QCoro::Task<QString> idToken() override;
    void refresh() override { m_forceRefresh = true; }

private:
    AuthClient* m_auth;
    bool m_forceRefresh = false;
};

// One platform facility to install at start.
struct FacilityRegistration {
    QString name;
    std::function<void()> install;
};
// The program's facilities in their order: the folder provider, then the URL opener.
std::vector<FacilityRegistration> platformFacilities();
// Installs each in its own guard: a failing one logs one warning naming it and the rest go on.
// Returns how many were installed.
int registerPlatformFacilities(const std::vector<FacilityRegistration>& registrations);

}  // namespace pennawick
