// Qt Quick Test runner for the pages. Every test file gets its own engine and with it a fresh
// signed-in program (`testEnv`) whose state object is the engine's `AppProvider` singleton.
#include "support/app_fixture.h"
#include "support/screenshots.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        const QString dir = testing_support::Screenshots::folder(QStringLiteral(PENNAWICK_DEFAULT_SCREENSHOT_DIR));
        auto* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("screenshots"), new testing_support::Screenshots(dir, engine));
        context->setContextProperty(QStringLiteral("testEnv"),
                                    new testing_support::AppFixtureQml(testing_support::AppFixture::Options{}, engine));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    // Pages may open the sign-in or payment web view.
    QtWebEngineQuick::initialize();
    // Qt Charts needs a widgets application.
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    pennawick::loadAppFonts();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "screens", nullptr, &setup);
}

#include "qml_main.moc"
