#include "platform/auth_backend.h"

#include "core/install_settings.h"
#include "platform/credential_store.h"
#include "platform/embedded_auth_client.h"
#include "platform/firebase_auth_client.h"

#include <QCoreApplication>

namespace pennawick {

AuthBackend createAuthBackend(const InstallSettings& settings, const BackendOptions* app) {
    AuthBackend b;
    if (app) {
        auto store = std::make_shared<KeychainCredentialStore>(QCoreApplication::applicationName());
        b.client = std::make_unique<FirebaseAuthClient>(FirebaseAuthOptions::fromBackendApp(*app, settings), std::move(store));
        b.webSignIn = std::make_unique<WebEngineSignIn>();
    } else {
        auto embedded = std::make_unique<EmbeddedAuthClient>();
        b.localTokenSigner = embedded->tokenSigner();
        b.client = std::move(embedded);
    }
    return b;
}

}  // namespace pennawick
