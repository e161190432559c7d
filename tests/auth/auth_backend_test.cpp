// Which authentication client an installation gets.
#include "platform/auth_backend.h"

#include "core/install_settings.h"
#include "platform/embedded_auth_client.h"
#include "platform/firebase_auth_client.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(AuthBackend, ADefaultBackendAppGivesFirebaseWithTheWebSignInElseTheLocalAccount) {
    const auto cloud = InstallSettings::fromJson(R"({"firebase":{"projectId":"demo-x","apiKey":"k"}})", nullptr);
    ASSERT_TRUE(cloud);
    const BackendOptions app = BackendOptions::fromSettings(*cloud);
    const auto b = createAuthBackend(*cloud, &app);
    EXPECT_NE(dynamic_cast<FirebaseAuthClient*>(b.client.get()), nullptr);
    EXPECT_NE(b.webSignIn, nullptr);
    EXPECT_TRUE(b.client->needsWebSignIn());

    const auto local = createAuthBackend(InstallSettings(), nullptr);
    EXPECT_NE(dynamic_cast<EmbeddedAuthClient*>(local.client.get()), nullptr);
    EXPECT_EQ(local.webSignIn, nullptr);
    EXPECT_FALSE(local.client->needsWebSignIn());
}

// The key is the default app's (a reused app keeps the key it was made with); the emulator host is
// the installation's.
TEST(AuthBackend, FirebaseOptionsComeFromTheDefaultAppAndTheEmulatorVariable) {
    const auto s = InstallSettings::fromJson(R"({"firebase":{"projectId":"demo-x","apiKey":"settings-key"}})", nullptr);
    ASSERT_TRUE(s);
    BackendOptions app;
    app.apiKey = QStringLiteral("key-1");
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9099");
    const auto o = FirebaseAuthOptions::fromBackendApp(app, *s);
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
    EXPECT_EQ(o.apiKey, "key-1");
    EXPECT_EQ(o.emulatorHost, "127.0.0.1:9099");
    EXPECT_EQ(o.storageKey, "firebase:authUser:key-1:[DEFAULT]");
    EXPECT_TRUE(FirebaseAuthOptions::fromBackendApp(app, *s).emulatorHost.isEmpty());
}
