#include "core/install_settings.h"

#include <QFile>
#include <QTemporaryDir>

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

// A known key of the wrong type stops the program with the file, the key and the type it needs.
TEST(InstallSettings, WrongTypedKeysMissingOrOversizedFilesAreRefusedByName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("pennawick.json");
    auto refused = [&](const QString& why) { return QStringLiteral("The settings file %1 is not valid: %2").arg(path, why); };
    const std::pair<const char*, QString> cases[] = {
        {R"({"store": {"path": 5}})", refused(R"(the key "store.path" must be text, not a number)")},
        {R"({"firebase": {"projectId": 5}})", refused(R"(the key "firebase.projectId" must be text, not a number)")},
        {R"({"firebase": "x"})", refused(R"(the key "firebase" must be an object, not text)")},
        {R"({"oauth": {"clientId": ["a"]}})", refused(R"(the key "oauth.clientId" must be text, not a list)")},
        {R"({"functions": {"baseUrl": null}})", refused(R"(the key "functions.baseUrl" must be text, not null)")},
        {R"({"emulators": {"auth": true}})", refused(R"(the key "emulators.auth" must be text, not true or false)")},
        {R"({"localBackend": {"pricePerBillableUnit": "0.05"}})",
         refused(R"(the key "localBackend.pricePerBillableUnit" must be a number, not text)")},
        {R"({"firebase": {"projectId": "demo-x"}, "store": {"path": "/tmp/s.sqlite"}, "notes": 5})", QString()},
    };
    qputenv("PENNAWICK_SETTINGS", path.toUtf8());
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
        f.close();
        QString error;
        const auto s = InstallSettings::load(&error);
        EXPECT_EQ(s.has_value(), expected.isEmpty());
        EXPECT_EQ(error, expected);
    }

    // 300 MB is never read whole.
    ASSERT_TRUE(QFile::resize(path, 300LL * 1024 * 1024));
    QString error;
    EXPECT_FALSE(InstallSettings::load(&error).has_value());
    EXPECT_EQ(error, refused("it is larger than 1048576 bytes."));
    ASSERT_TRUE(QFile::remove(path));
    error.clear();
    EXPECT_FALSE(InstallSettings::load(&error).has_value());
    EXPECT_EQ(error, QStringLiteral("The settings file %1 named by PENNAWICK_SETTINGS does not exist.").arg(path));
    qunsetenv("PENNAWICK_SETTINGS");
}
