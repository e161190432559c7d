#include "main.h"

#include "platform/embedded_auth_client.h"
#include "platform/embedded_store.h"
#include "providers/remembered_theme.h"
#include "services/database_service.h"
#include "support/app_fixture.h"
#include "support/test_support.h"

#include "core/install_settings.h"
#include "providers/app_provider.h"
#include "screens/dashboard/dashboard_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>

#include <atomic>
#include <functional>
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
    // As the program starts: the sign-in tells the kept session at once, and the shell's and the
    // dashboard's files are read ahead (files of the program, or the head start reads nothing).
    ASSERT_TRUE(state->auth.client->currentUser().has_value());
    const QList<QUrl> ahead = pennawick::firstPageQml(true);
    ASSERT_FALSE(ahead.isEmpty());
    for (const QUrl& url : ahead) EXPECT_TRUE(QFile::exists(QLatin1Char(':') + url.path())) << url.toString().toStdString();
    QQmlApplicationEngine engine;
    pennawick::installAppProvider(state->provider.get());
    ASSERT_TRUE(pennawick::loadMainWindow(engine, &error, ahead)) << error.toStdString();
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

// A light-theme operator restored at start with no theme remembered from an earlier run (a state
// object without a file to remember it in): the shell comes up dark until the preferences are read,
// then the light theme takes over, under the cross-fade when the dark shell was already drawn. The fade's picture is the look at the
// switch, with nothing newer drawn before it (a picture taken a frame later brought the dashboard's
// placeholders back over its figures), the pages stay as they are and the dashboard loads once.
TEST(AppStart, ALightThemeOperatorsStartFadesFromTheLookAtTheSwitchAndLoadsTheDashboardOnce) {
    testing_support::AppFixture env{testing_support::AppFixture::Options{.deferProvider = true}};
    finish(env.records().saveAppPreferences(env.uid(), pennawick::AppPreferencesModel(false)));
    env.resetAccount(true);
    pennawick::AppProvider& provider = env.makeProvider();
    QQmlApplicationEngine engine;
    pennawick::installAppProvider(&provider);
    QString error;
    ASSERT_TRUE(pennawick::loadMainWindow(engine, &error)) << error.toStdString();
    QQuickWindow* window = windowOf(engine);
    ASSERT_NE(window, nullptr);
    auto* fade = window->findChild<QQuickItem*>("themeFade");
    ASSERT_NE(fade, nullptr);
    auto* fadeOut = window->findChild<QObject*>("themeFadeOut");
    ASSERT_NE(fadeOut, nullptr);
    const int fadeMs = fadeOut->property("duration").toInt();
    ASSERT_GT(fadeMs, 0);

    // The turn in which the operator's theme is known (after the window's own handlers), and what
    // the next frame is synchronised with: the render thread reads while the GUI thread waits.
    std::atomic<bool> known{false};
    std::atomic<bool> nextFrameSeen{false};
    std::atomic<bool> nextFrameLight{false};
    std::atomic<bool> nextFrameFading{false};
    // Whether the shell was drawn in the dark theme before the switch: only then is there a look
    // to fade from (the shell may also be light in its first frame already).
    std::atomic<bool> drawnDarkBefore{false};
    QPointer<QQuickItem> pagesAtSwitch;
    QElapsedTimer sinceSwitch;
    QObject::connect(&provider, &pennawick::AppProvider::changed, window, [&] {
        if (known || provider.darkMode()) return;
        pagesAtSwitch = window->findChild<QQuickItem*>("shellPages");
        sinceSwitch.start();
        known = true;
    });
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] {
            if (!known) {
                if (window->findChild<QQuickItem*>("appShellScreen")) drawnDarkBefore = true;
                return;
            }
            if (nextFrameSeen) return;
            nextFrameLight = !window->property("darkMode").toBool();
            // The fade starts whole at the switch. A busy machine may draw the next frame late, when
            // the fade has run on for that long (a frame's tick of margin).
            const double run = double(sinceSwitch.elapsed() + 17) / fadeMs;
            nextFrameFading = fade->isVisible() && fade->opacity() > 0.99 - run;
            nextFrameSeen = true;
        },
        Qt::DirectConnection);

    // The dashboard's placeholders show from its creation until its figures; each later rise is a
    // load again.
    QPointer<pennawick::DashboardController> dashboard;
    int reloads = 0;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        auto* page = window->findChild<QQuickItem*>("dashboardScreen");
        dashboard = page ? qobject_cast<pennawick::DashboardController*>(page->property("controller").value<QObject*>())
                         : nullptr;
        return dashboard != nullptr;
    }));
    QObject::connect(dashboard.data(), &pennawick::DashboardController::loadingChanged, window, [&] {
        if (dashboard->isLoading()) ++reloads;
    });

    ASSERT_TRUE(testing_support::waitUntil([&] {
        return nextFrameSeen && !window->property("darkMode").toBool() && !fade->isVisible() && !provider.isLoading() &&
               dashboard && !dashboard->isLoading();
    }));
    testing_support::settleEvents();
    EXPECT_TRUE(nextFrameLight) << "the frame after the switch is still in the dark theme";
    if (drawnDarkBefore) {
        EXPECT_TRUE(nextFrameFading) << "the frame after the switch shows no fade over the new theme";
    }
    ASSERT_TRUE(pagesAtSwitch);
    EXPECT_EQ(window->findChild<QQuickItem*>("shellPages"), pagesAtSwitch.data()) << "the pages were built again";
    ASSERT_TRUE(dashboard);
    EXPECT_FALSE(dashboard->isLoading());
    EXPECT_EQ(reloads, 0) << "the dashboard loaded again";
}

namespace {

// What a start logs, from the messages' handler: the QML warnings (and worse), and the debug lines.
struct StartLog {
    static inline QStringList warnings;
    static inline QStringList debugLines;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QByteArray category(context.category ? context.category : "");
        const bool fromQml = category == "qml" || category == "js" || category.startsWith("qt.qml") ||
                             message.contains(QLatin1String(".qml:")) || message.startsWith(QLatin1String("qrc:/"));
        if (type == QtDebugMsg || type == QtInfoMsg)
            debugLines << message;
        else if (fromQml)
            warnings << message;
        if (previous) previous(type, context, message);
    }
    StartLog() {
        warnings.clear();
        debugLines.clear();
        previous = qInstallMessageHandler(handler);
    }
    ~StartLog() { qInstallMessageHandler(previous); }
};

// The program's start on a store and a local account in a folder of the test's, as main() makes it.
class ProgramStart {
public:
    // The per-user folders lie in `home`: tests in other processes keep their accounts apart.
    ProgramStart(const QString& home, const QString& storePath, bool signedIn)
        : m_oldHome(qgetenv("HOME")), m_storePath(storePath) {
        qputenv("HOME", QFile::encodeName(home));
        QStandardPaths::setTestModeEnabled(true);
        const QString accountFile = pennawick::EmbeddedAuthClient::defaultAccountFile();
        QDir().mkpath(QFileInfo(accountFile).absolutePath());
        QFile account(accountFile);
        if (account.open(QIODevice::WriteOnly | QIODevice::Truncate))
            account.write(QJsonDocument(QJsonObject{{"uid", "restored-operator"}, {"signedIn", signedIn}}).toJson());
    }

    // Loads the window, counting the pages that the window's home builds.
    bool start() {
        pennawick::InstallSettings settings(QJsonObject{{"store", QJsonObject{{"path", m_storePath}}}});
        QString error;
        state = pennawick::createAppState(settings, &error);
        if (!state) return false;
        engine = std::make_unique<QQmlApplicationEngine>();
        pennawick::installAppProvider(state->provider.get());
        if (!pennawick::loadMainWindow(*engine, &error)) return false;
        window = windowOf(*engine);
        home = window->findChild<QObject*>("home");
        if (!home) return false;
        builtAtLoad = home->property("item").value<QObject*>() ? 1 : 0;
        builds = std::make_unique<QSignalSpy>(home, SIGNAL(loaded()));
        return true;
    }

    // The page the home shows, after how many were built.
    QString shown() const {
        auto* item = home ? home->property("item").value<QObject*>() : nullptr;
        return QStringLiteral("%1 after %2 built")
            .arg(item ? item->objectName() : QStringLiteral("none"))
            .arg(builtAtLoad + builds->count());
    }

    void stop() {
        builds.reset();
        engine.reset();
        pennawick::installAppProvider(nullptr);
        state.reset();
    }
    ~ProgramStart() {
        stop();
        qputenv("HOME", m_oldHome);
    }

    std::unique_ptr<pennawick::AppState> state;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QObject* home = nullptr;
    int builtAtLoad = 0;
    std::unique_ptr<QSignalSpy> builds;

private:
    QByteArray m_oldHome;
    QString m_storePath;
};

}  // namespace

// A light-theme operator's restored session: the first start learns the theme from the store; the
// next one draws its very first frame in it, on the shell (the sign-in page is never built) with
// the dashboard alone built (the other pages come after it), with no fade and no QML warning.
TEST(AppStart, ARestoredLightThemeOperatorsFirstFrameIsLightOnTheShell) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString storePath = dir.filePath("store.sqlite");
    {
        pennawick::EmbeddedDocumentStore store(storePath, pennawick::EmbeddedDocumentStore::programIndexes(),
                                               pennawick::EmbeddedDocumentStore::Threading::CallersThread);
        pennawick::DatabaseService records(&store, nullptr);
        finish(records.saveAppPreferences("restored-operator", pennawick::AppPreferencesModel(false)));
    }
    {
        ProgramStart first(dir.path(), storePath, true);
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return !first.window->property("darkMode").toBool() && !first.state->provider->isLoading();
        }));
        testing_support::settleEvents();
    }

    StartLog log;
    ProgramStart next(dir.path(), storePath, true);
    ASSERT_TRUE(next.start());
    std::atomic<bool> frameSeen{false};
    std::atomic<bool> frameLight{false};
    std::atomic<bool> frameOnShell{false};
    std::atomic<bool> frameFading{false};
    std::atomic<int> frameBuiltPages{-1};
    QQuickWindow* window = next.window;
    // How many of the shell's five pages are built.
    const auto builtPages = [&] {
        auto* pages = window->findChild<QQuickItem*>("shellPages");
        if (!pages) return -1;
        int built = 0;
        for (QQuickItem* slot : pages->childItems())
            if (slot->property("item").value<QObject*>()) ++built;
        return built;
    };
    auto* fade = window->findChild<QQuickItem*>("themeFade");
    ASSERT_NE(fade, nullptr);
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] {
            if (frameSeen) return;
            frameLight = !window->property("darkMode").toBool();
            frameOnShell = window->findChild<QQuickItem*>("appShellScreen") != nullptr;
            frameFading = fade->isVisible();
            frameBuiltPages = builtPages();
            frameSeen = true;
        },
        Qt::DirectConnection);
    ASSERT_TRUE(testing_support::waitUntil([&] { return frameSeen && !next.state->provider->isLoading(); }));
    testing_support::settleEvents();
    EXPECT_TRUE(frameLight) << "the first frame is in the dark theme";
    EXPECT_TRUE(frameOnShell) << "the first frame is not the shell";
    EXPECT_FALSE(frameFading) << "the first frame fades from another look";
    // The first frame waits for the dashboard only; the other pages follow it.
    EXPECT_EQ(frameBuiltPages, 1);
    EXPECT_TRUE(testing_support::waitUntil([&] { return builtPages() == 5; }));
    EXPECT_FALSE(window->property("darkMode").toBool());
    EXPECT_EQ(next.shown(), "appShellScreen after 1 built");
    EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join("\n").toStdString();
}

// A fresh home shows the sign-in page; a Google logo that cannot be fetched leaves the "G" in its
// place and a debug line, never a warning (a start logs none).
TEST(AppStart, AFreshHomesSignInPageLogsNoWarningWhenTheLogoCannotBeFetched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLoggingCategory::setFilterRules(QStringLiteral("pennawick.ui.debug=true"));
    // Nothing listens on the discard port: the fetch is refused at once.
    pennawick::InstallSettings::setCurrent(pennawick::InstallSettings(
        QJsonObject{{"signIn", QJsonObject{{"googleLogoUrl", "http://127.0.0.1:9/googleg_48dp.png"}}}}));
    StartLog log;
    {
        ProgramStart start(dir.path(), dir.filePath("store.sqlite"), false);
        ASSERT_TRUE(start.start());
        start.window->show();
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return log.debugLines.filter(QStringLiteral("The Google logo could not be fetched")).size() == 1;
        })) << log.debugLines.join("\n").toStdString();
        EXPECT_EQ(start.shown(), "loginScreen after 1 built");
        auto* fallback = start.window->findChild<QQuickItem*>("googleFallback");
        ASSERT_NE(fallback, nullptr);
        EXPECT_TRUE(fallback->isVisible());
        testing_support::settleEvents();
    }
    pennawick::InstallSettings::setCurrent(pennawick::InstallSettings());
    QLoggingCategory::setFilterRules(QString());
    EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join("\n").toStdString();
}
