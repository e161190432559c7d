#pragma once
// Picks the authentication client for this installation: Firebase with the web-view sign-in on the
// default backend app when there is one (a cloud installation), else the embedded local operator
// account.
#include "core/backend_options.h"
#include "platform/auth_client.h"
#include "platform/local_token_signer.h"
#include "platform/web_sign_in.h"

#include <memory>

namespace pennawick {

class InstallSettings;

struct AuthBackend {
    std::unique_ptr<AuthClient> client;
    // Null when the client signs in without a web view.
    std::unique_ptr<WebSignIn> webSignIn;
    // What signs the embedded client's ID tokens (for the local backend stand-in); null with Firebase.
    std::shared_ptr<const LocalTokenSigner> localTokenSigner;
};

AuthBackend createAuthBackend(const InstallSettings& settings, const BackendOptions* app);

}  // namespace pennawick
