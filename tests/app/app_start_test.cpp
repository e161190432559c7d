#include "main.h"

#include "platform/embedded_auth_client.h"
#include "services/database_service.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include "core/install_settings.h"
#include "providers/app_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdlib>
#include <memory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using testing_support::finish;

namespace {

QQuickWindow* windowOf(QQmlApplicationEngine& engine) {
    return qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

bool showsPage(QQuickWindow* window, const char* name) {
    return testing_support::waitUntil([&] { return window->findChild<QQuickItem*>(name) != nullptr; });
}

// The window on a state object of the test's: started with nobody signed in.
class WindowStart : public ::testing::Test {
protected:
    void load() {
        pennawick::installAppProvider(&env.provider());
        QString error;
        ASSERT_TRUE(pennawick::loadMainWindow(engine, &error)) << error.toStdString();
        window = windowOf(engine);
        ASSERT_NE(window, nullptr);
    }
    testing_support::AppFixture env{testing_support::AppFixture::Options{.signIn = false}};
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};

TEST_F(WindowStart, NobodySignedInGivesTheSignInPageInTheDarkTheme) {
    load();
    EXPECT_EQ(window->title(), "pennawick");
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 720);
    EXPECT_TRUE(showsPage(window, "loginScreen"));
    EXPECT_EQ(window->findChild<QQuickItem*>("appShellScreen"), nullptr);
    EXPECT_TRUE(window->property("darkMode").toBool());
}

TEST_F(WindowStart, SigningInShowsTheShellAndSigningOutTheSignInPage) {
    load();
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(showsPage(window, "appShellScreen"));
    auto* shell = window->findChild<QQuickItem*>("appShellScreen");
    EXPECT_EQ(shell->property("controller").value<QObject*>()->property("selectedIndex").toInt(), 0);
    env.signOut();
    EXPECT_TRUE(showsPage(window, "loginScreen"));
    EXPECT_TRUE(testing_support::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !window->findChild<QQuickItem*>("appShellScreen");
    }));
}

TEST_F(WindowStart, StoredDarkModeOffGivesLightAndSignOutBringsDarkBack) {
    finish(env.provider().databaseService().saveAppPreferences(env.uid(), pennawick::AppPreferencesModel(false)));
    load();
    ASSERT_TRUE(env.signIn());
    EXPECT_TRUE(testing_support::waitUntil([&] { return !window->property("darkMode").toBool(); }));
    env.signOut();
    EXPECT_TRUE(testing_support::waitUntil([&] { return window->property("darkMode").toBool(); }));
}

// How far two pictures of the window differ: the share of pixels that differ clearly.
double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (std::abs(qRed(p[col]) - qRed(q[col])) > 24 || std::abs(qGreen(p[col]) - qGreen(q[col])) > 24 ||
                std::abs(qBlue(p[col]) - qBlue(q[col])) > 24)
                ++differing;
    }
    return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

// A light-theme operator signs in: the dark shell turns light with the cross-fade, and the fade
// starts from the look on screen at the switch, even when a page moves on right after it (as the
// dashboard does when its figures arrive); no page is built again or reloaded by the switch.
TEST_F(WindowStart, TheThemesFadeStartsFromTheLookAtTheSwitchAndReloadsNoPage) {
    finish(env.provider().databaseService().saveAppPreferences(env.uid(), pennawick::AppPreferencesModel(false)));
    pennawick::AppProvider* provider = &env.provider();
    auto switched = [&] { return window && window->property("darkMode").toBool() == provider->darkMode(); };
    QImage atSwitch;
    // Before the window's own handlers: the look just before the change of theme lands.
    QObject::connect(provider, &pennawick::AppProvider::changed, provider, [&] {
        if (window && atSwitch.isNull() && !switched()) atSwitch = window->grabWindow();
    });
    load();
    QImage fadeAtSwitch;
    QPointer<QQuickItem> pages;
    QPointer<QObject> dashboard;
    // After them: the fade as it stands at the switch; then the page moves on (its pages hidden
    // here, for a change nobody can miss).
    QObject::connect(provider, &pennawick::AppProvider::changed, provider, [&] {
        if (atSwitch.isNull() || pages) return;
        if (switched()) fadeAtSwitch = window->grabWindow();
        pages = window->findChild<QQuickItem*>("shellPages");
        auto* page = window->findChild<QQuickItem*>("dashboardScreen");
        dashboard = page ? page->property("controller").value<QObject*>() : nullptr;
        if (pages) pages->setOpacity(0);
    });
    ASSERT_TRUE(env.signIn());
    ASSERT_TRUE(testing_support::waitUntil(switched));
    if (fadeAtSwitch.isNull()) fadeAtSwitch = window->grabWindow();
    ASSERT_FALSE(atSwitch.isNull());
    ASSERT_TRUE(pages);
    ASSERT_TRUE(dashboard);
    EXPECT_LT(differingShare(atSwitch, fadeAtSwitch), 0.01) << "the fade does not start from the look at the switch";

    // The switch builds nothing again and starts no load: the same pages, the dashboard's one load.
    QSignalSpy loads(dashboard.data(), SIGNAL(loadingChanged()));
    testing_support::settleEvents();
    EXPECT_EQ(window->findChild<QQuickItem*>("shellPages"), pages.data());
    ASSERT_TRUE(dashboard);
    EXPECT_TRUE(testing_support::waitUntil([&] { return !dashboard->property("isLoading").toBool(); }));
    EXPECT_LE(loads.count(), 1) << "the dashboard loaded again";
}

TEST_F(WindowStart, TheProgramIsInEnUsWhateverTheSystemLocale) {
    const QLocale system = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    load();
    EXPECT_EQ(QLocale().name(), "en_US");
    EXPECT_EQ(engine.uiLanguage(), "en_US");
    QQmlComponent reader(&engine);
    reader.setData("import QtQuick\nQtObject {\n"
                   "    property string name: Qt.locale().name\n"
                   "    property int firstDay: Qt.locale().firstDayOfWeek\n"
                   "    property string ui: Qt.uiLanguage\n"
                   "    property string sunday: Qt.locale().dayName(0, Locale.ShortFormat)\n"
                   "}",
                   QUrl());
    std::unique_ptr<QObject> probe(reader.create());
    ASSERT_TRUE(probe) << reader.errorString().toStdString();
    EXPECT_EQ(probe->property("name").toString(), "en_US");
    // QML counts the week's days from Sunday = 0.
    EXPECT_EQ(probe->property("firstDay").toInt(), 0);
    EXPECT_EQ(probe->property("ui").toString(), "en_US");
    EXPECT_EQ(probe->property("sunday").toString(), "Sun");
    // The window's controls (the calendars among them) take the window's locale.
    EXPECT_EQ(window->property("locale").value<QLocale>().name(), "en_US");
    QLocale::setDefault(system);
}

}  // namespace

TEST(AppStart, ARestoredUserGetsTheShellAtDashboard) {
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString accountFile = pennawick::EmbeddedAuthClient::defaultAccountFile();
    QDir().mkpath(QFileInfo(accountFile).absolutePath());
    QFile account(accountFile);
    ASSERT_TRUE(account.open(QIODevice::WriteOnly));
    account.write(R"({"uid": "restored-operator", "signedIn": true})");
    account.close();
    pennawick::InstallSettings settings(QJsonObject{{"store", QJsonObject{{"path", dir.filePath("store.sqlite")}}}});
    QString error;
    auto state = pennawick::createAppState(settings, &error);
    ASSERT_TRUE(state) << error.toStdString();
    QQmlApplicationEngine engine;
    pennawick::installAppProvider(state->provider.get());
    ASSERT_TRUE(pennawick::loadMainWindow(engine, &error)) << error.toStdString();
    QQuickWindow* window = windowOf(engine);
    EXPECT_TRUE(showsPage(window, "appShellScreen"));
    EXPECT_TRUE(showsPage(window, "dashboardScreen"));
    QFile::remove(accountFile);
}

TEST(AppStart, TheStateObjectRunsOnTheEmbeddedStoreAndReachesQml) {
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    pennawick::InstallSettings settings(QJsonObject{{"store", QJsonObject{{"path", dir.filePath("store.sqlite")}}}});
    QString error;
    auto state = pennawick::createAppState(settings, &error);
    ASSERT_TRUE(state) << error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("store.sqlite")));

    QQmlApplicationEngine engine;
    pennawick::installAppProvider(state->provider.get());
    ASSERT_TRUE(pennawick::loadMainWindow(engine, &error)) << error.toStdString();
    QQmlComponent reader(&engine);
    reader.setData("import QtQml\nimport Pennawick\nQtObject { property QtObject provider: AppProvider }", QUrl());
    std::unique_ptr<QObject> probe(reader.create());
    ASSERT_TRUE(probe) << reader.errorString().toStdString();
    auto* fromQml = probe->property("provider").value<QObject*>();
    EXPECT_EQ(fromQml, state->provider.get());
    // Dark until a user's preferences say otherwise.
    EXPECT_TRUE(fromQml->property("darkMode").toBool());
    EXPECT_NE(engine.rootObjects().constFirst()->findChild<QObject*>("rootPage"), nullptr);
}

TEST(AppStart, AStoreFileThatCannotBeOpenedIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile junk(dir.filePath("junk.sqlite"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a store of this program, not even SQLite");
    junk.close();
    pennawick::InstallSettings settings(QJsonObject{{"store", QJsonObject{{"path", junk.fileName()}}}});
    QString error;
    EXPECT_EQ(pennawick::createAppState(settings, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}
