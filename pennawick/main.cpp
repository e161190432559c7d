#include "main.h"

#include "core/errors.h"
#include "core/install_settings.h"
#include "core/log.h"
#include "platform/connectivity.h"
#include "platform/embedded_store.h"
#include "providers/app_provider.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>
#include <vector>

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
        state->store = std::make_unique<EmbeddedDocumentStore>(settings.storePath());
        state->auth = createAuthBackend(settings);
        state->functions =
            createFunctionsEndpoint(settings, state->store.get(), state->auth.client.get(), state->auth.localTokenSigner);
        state->connectivity = std::make_unique<NetworkInformationConnectivity>();
        AppProviderDeps deps;
        deps.store = state->store.get();
        deps.authClient = state->auth.client.get();
        deps.webSignIn = state->auth.webSignIn.get();
        deps.signInSettings = GoogleSignInSettings::fromSettings(settings);
        deps.connectivity = state->connectivity.get();
        deps.functionsBaseUrl = state->functions.baseUrl;
        state->provider = std::make_unique<AppProvider>(deps);
    } catch (const std::exception& e) {
        if (error) *error = errorText(e);
        return nullptr;
    }
    return state;
}

void installAppProvider(AppProvider* provider) { AppProvider::setInstance(provider); }

bool loadMainWindow(QQmlApplicationEngine& engine, QString* error) {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Pennawick/Main.qml")));
    if (engine.rootObjects().isEmpty() || !qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        if (error) *error = QStringLiteral("the main window could not be created");
        return false;
    }
    return true;
}

}  // namespace pennawick

int pennawick_app_main(const char* programPath, int argc, const char* const* argv) {
    // Qt wants the program name first; the arguments themselves are not read.
    static std::vector<char*> qtArgs;
    qtArgs.assign(1, const_cast<char*>(programPath));
    for (int i = 0; i < argc; ++i) qtArgs.push_back(const_cast<char*>(argv[i]));
    static int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);

    pennawick::setApplicationIdentity();
    // The sign-in web view needs WebEngine set up before the application object exists.
    QtWebEngineQuick::initialize();
    // Qt Charts needs a widgets application.
    QApplication app(qtArgc, qtArgs.data());
    // The shipped Inter files, before any text is laid out.
    pennawick::loadAppFonts();

    QString error;
    auto settings = pennawick::InstallSettings::load(&error);
    if (!settings) {
        std::fprintf(stderr, "pennawick: %s\n", qPrintable(error));
        return 1;
    }
    pennawick::InstallSettings::setCurrent(*settings);

    auto state = pennawick::createAppState(*settings, &error);
    if (!state) {
        std::fprintf(stderr, "pennawick: %s\n", qPrintable(error));
        return 1;
    }

    QQmlApplicationEngine engine;
    pennawick::installAppProvider(state->provider.get());
    if (!pennawick::loadMainWindow(engine, &error)) {
        std::fprintf(stderr, "pennawick: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
