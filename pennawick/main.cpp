#include "main.h"

#include "backend_init.h"

#include "core/errors.h"
#include "core/install_settings.h"
#include "core/log.h"
#include "platform/auth_client.h"
#include "platform/connectivity.h"
#include "platform/embedded_store.h"
#include "platform/graphics_driver.h"
#include "platform/cloud_store.h"
#include "providers/app_provider.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QWindow>

#include <cstdio>
#include <vector>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pennawick {

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Pennawick"));
    QCoreApplication::setApplicationName(QStringLiteral("pennawick"));
}

AppState::AppState() = default;
AppState::~AppState() {
    if (provider) provider->dispose();
}

std::unique_ptr<AppState> createAppState(const InstallSettings& settings, QString* error) {
    auto state = std::make_unique<AppState>();
    try {
        // The backend's default app first: the sign-in client and the cloud store are built from
        // the options it holds.
        if (settings.cloudBackendConfigured())
            state->backendApp = BackendApps::initializeDefault(BackendOptions::fromSettings(settings));
        const BackendOptions* app = state->backendApp ? &*state->backendApp : nullptr;
        state->auth = createAuthBackend(settings, app);
        if (app) {
            state->store = openCloudStore(*app, settings, std::make_shared<AuthTokenSource>(state->auth.client.get()));
        } else {
            state->store = std::make_unique<EmbeddedDocumentStore>(settings.storePath());
        }
        state->functions =
            createFunctionsEndpoint(settings, state->store.get(), state->auth.client.get(), state->auth.localTokenSigner);
        state->connectivity = std::make_unique<NetworkInformationConnectivity>();
        AppProviderDeps deps;
        deps.store = state->store.get();
        deps.authClient = state->auth.client.get();
        deps.webSignIn = state->auth.webSignIn.get();
        deps.signInSettings = GoogleSignInSettings::fromSettings(settings, app ? app->authDomain : QString());
        deps.connectivity = state->connectivity.get();
        deps.functionsBaseUrl = state->functions.baseUrl;
        deps.rememberedThemeFile = RememberedTheme::defaultFile();
        state->provider = std::make_unique<AppProvider>(deps);
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return nullptr;
    }
    return state;
}

void installAppProvider(AppProvider* provider) { AppProvider::setInstance(provider); }

QList<QUrl> firstPageQml(bool restoredSession) {
    if (!restoredSession) return {};
    return {QUrl(QStringLiteral("qrc:/Pennawick/screens/shell/AppShellScreen.qml")),
            QUrl(QStringLiteral("qrc:/Pennawick/screens/dashboard/DashboardScreen.qml"))};
}

bool loadMainWindow(QQmlApplicationEngine& engine, QString* error, const QList<QUrl>& readAhead) {
    // English (United States) whatever the system: dates, numbers, calendars and the week's first day.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    engine.setUiLanguage(QStringLiteral("en_US"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    engine.addImportPath(QStringLiteral("qrc:/"));
    // After the style and the import path: the files are resolved against both.
    for (const QUrl& url : readAhead) new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
    engine.load(QUrl(QStringLiteral("qrc:/Pennawick/Main.qml")));
    if (engine.rootObjects().isEmpty() || !qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        if (error) *error = QStringLiteral("the main window could not be created");
        return false;
    }
    return true;
}

}  // namespace pennawick

namespace {

#ifndef Q_OS_WIN
// A session's logout (SIGTERM), Ctrl+C (SIGINT) or a closed terminal (SIGHUP) end the program
// through the same close as its window, so the store is closed cleanly. The handler only writes
// a byte; the event loop reads it.
int quitSignalFds[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(quitSignalFds[0], &byte, 1);
}

class QuitOnSignals {
public:
    QuitOnSignals() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignalFds) != 0) {
            qCWarning(pennawick::lcApp) << "Cannot watch for end signals; they will end the program without its close";
            return;
        }
        m_notifier = std::make_unique<QSocketNotifier>(quitSignalFds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [] {
            char bytes[16];
            while (::read(quitSignalFds[1], bytes, sizeof bytes) > 0) {}
            qCInfo(pennawick::lcApp) << "End signal received: closing";
            QCoreApplication::quit();
        });
        struct sigaction action = {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
    }
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;
    // The handlers stay: a signal during the close that follows only writes to the socket.
    ~QuitOnSignals() { m_notifier.reset(); }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
#endif

// One run of the app: what pennawick_app_create makes and pennawick_app_destroy tears down, in
// reverse order (the engine before the state object, the application object last).
struct AppRun {
    std::vector<char*> qtArgs;
    int qtArgc = 0;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<pennawick::GraphicsDriverWarmUp> graphicsDriver;
#ifndef Q_OS_WIN
    std::unique_ptr<QuitOnSignals> endSignals;
#endif
    std::unique_ptr<pennawick::AppState> state;
    // The host's window as Qt sees it; the Quick window is its child.
    std::unique_ptr<QWindow> hostWindow;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    ~AppRun() {
        // The Quick window first: a window takes its children with it.
        engine.reset();
#ifndef Q_OS_WIN
        endSignals.reset();
#endif
        hostWindow.reset();
        if (state) pennawick::installAppProvider(nullptr);
        state.reset();
        graphicsDriver.reset();
        app.reset();
    }
};

AppRun* currentRun = nullptr;

// The running program's folder, before the application object can tell it.
QString programDir(const char* programPath) {
#if defined(Q_OS_LINUX)
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) return QFileInfo(exe).absolutePath();
#endif
    return QFileInfo(QString::fromLocal8Bit(programPath)).absolutePath();
}

// Everything up to the loaded main window; null after printing the reason.
std::unique_ptr<AppRun> startApp(const char* programPath, int argc, const char* const* argv, bool embedded,
                                 WId parentWindow = 0) {
    auto run = std::make_unique<AppRun>();
    // Qt wants the program name first; the arguments themselves are not read.
    run->qtArgs.assign(1, const_cast<char*>(programPath));
    for (int i = 0; i < argc; ++i) run->qtArgs.push_back(const_cast<char*>(argv[i]));
    run->qtArgc = static_cast<int>(run->qtArgs.size());
    run->qtArgs.push_back(nullptr);

    // Qt reads it on the main thread when the fonts are loaded, after the application object.
    std::jthread fontConfig = pennawick::readSystemFontConfig();
    pennawick::setApplicationIdentity();
    QString error;
    auto settings = pennawick::InstallSettings::load(&error, programDir(programPath));
    if (!settings) {
        std::fprintf(stderr, "pennawick: %s\n", qPrintable(error));
        return nullptr;
    }
    // Only the cloud sign-in opens a web view. Qt WebEngine needs a context shared by all OpenGL
    // windows, made with the application object: asked for here, and only then (making it costs
    // every start a tenth of a second). The WebEngine libraries load with the sign-in window.
    if (settings->cloudBackendConfigured()) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
    }
    // Qt Charts needs a widgets application.
    run->app = std::make_unique<QApplication>(run->qtArgc, run->qtArgs.data());
    run->graphicsDriver = pennawick::GraphicsDriverWarmUp::start();
#ifndef Q_OS_WIN
    // Only the program's own loop: a host that embeds the app has its own way out. A signal from
    // now on waits for the loop and then ends it.
    if (!embedded) run->endSignals = std::make_unique<QuitOnSignals>();
#endif
    // The shipped Inter files, before any text is laid out.
    fontConfig = {};
    pennawick::loadAppFonts();
    pennawick::InstallSettings::setCurrent(*settings);
    pennawick::registerPlatformFacilities(pennawick::platformFacilities());

    run->state = pennawick::createAppState(*settings, &error);
    if (!run->state) {
        std::fprintf(stderr, "pennawick: %s\n", qPrintable(error));
        return nullptr;
    }

    run->engine = std::make_unique<QQmlApplicationEngine>();
    pennawick::installAppProvider(run->state->provider.get());
    // A host window shows the view itself once it is its child.
    if (embedded) run->engine->setInitialProperties({{QStringLiteral("visible"), false}});
    // The sign-in knows at once whether a session was kept; the state object hears it a turn later.
    const bool restored = run->state->auth.client && run->state->auth.client->currentUser().has_value();
    if (!pennawick::loadMainWindow(*run->engine, &error, pennawick::firstPageQml(restored))) {
        std::fprintf(stderr, "pennawick: %s\n", qPrintable(error));
        return nullptr;
    }
    run->window = qobject_cast<QQuickWindow*>(run->engine->rootObjects().constFirst());
    // What the first frame does not need waits for it: following the network state. The window
    // has its driver by then.
    QObject::connect(
        run->window, &QQuickWindow::frameSwapped, run->window,
        [connectivity = run->state->connectivity.get(), driver = run->graphicsDriver.get()] {
            connectivity->start();
            if (driver) driver->finish();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    if (parentWindow) {
        // Qt's own embedding: the host's window as a foreign window, the Quick window its child.
        run->hostWindow.reset(QWindow::fromWinId(parentWindow));
        if (!run->hostWindow) {
            std::fprintf(stderr, "pennawick: the host window could not be used as a parent\n");
            return nullptr;
        }
        run->window->setParent(run->hostWindow.get());
        run->window->setPosition(0, 0);
    }
    return run;
}

}  // namespace

int pennawick_app_main(const char* programPath, int argc, const char* const* argv) {
    auto run = startApp(programPath, argc, argv, false);
    if (!run) return 1;
    return run->app->exec();
}

int pennawick_app_create(const char* programPath, int argc, const char* const* argv, unsigned long long parentWindow) {
    if (currentRun) return 1;
    auto run = startApp(programPath, argc, argv, true, static_cast<WId>(parentWindow));
    if (!run) return 1;
    currentRun = run.release();
    return 0;
}

unsigned long long pennawick_app_window_handle() {
    if (!currentRun || !currentRun->window) return 0;
    return static_cast<unsigned long long>(currentRun->window->winId());
}

void pennawick_app_request_frame(void (*callback)(void* context), void* context) {
    if (!currentRun || !currentRun->window || !callback) return;
    QQuickWindow* window = currentRun->window;
    // frameSwapped comes from the render thread; the callback belongs on the main thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [callback, context] { callback(context); },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Qt draws only a window that is shown; inside the host window it is its child.
    if (!window->isVisible()) window->show();
    window->update();
}

void pennawick_app_destroy() {
    delete currentRun;
    currentRun = nullptr;
}
