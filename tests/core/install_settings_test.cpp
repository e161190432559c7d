#include "core/install_settings.h"

#include <gtest/gtest.h>

using namespace pennawick;

TEST(InstallSettings, DottedKeysAndDefaults) {
    QString error;
    auto s = InstallSettings::fromJson(R"({"firebase": {"projectId": "demo-x"}, "usage": {"price": 0.25}, "on": true})", &error);
    ASSERT_TRUE(s.has_value()) << error.toStdString();
    EXPECT_EQ(s->text("firebase.projectId"), "demo-x");
    EXPECT_EQ(s->text("firebase.apiKey", "none"), "none");
    EXPECT_EQ(s->text("usage.price", "not text"), "not text");
    EXPECT_DOUBLE_EQ(s->number("usage.price", 1), 0.25);
    EXPECT_TRUE(s->flag("on", false));
    EXPECT_TRUE(s->cloudBackendConfigured());
    EXPECT_FALSE(InstallSettings().cloudBackendConfigured());
}

TEST(InstallSettings, MalformedFileIsAClearError) {
    for (const char* bad : {"{", "[1, 2]", "not json", ""}) {
        QString error;
        EXPECT_FALSE(InstallSettings::fromJson(bad, &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(InstallSettings, EnvironmentNamesTheEmulators) {
    qputenv("FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080");
    InstallSettings s(QJsonObject{{"emulators", QJsonObject{{"firestore", "x:1"}, {"auth", "y:2"}}}});
    EXPECT_EQ(s.firestoreEmulatorHost(), "127.0.0.1:8080");
    EXPECT_EQ(s.authEmulatorHost(), "y:2");
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    EXPECT_EQ(s.firestoreEmulatorHost(), "x:1");
}
