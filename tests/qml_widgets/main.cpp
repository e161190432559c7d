// Qt Quick Test runner for the shared screen parts. Qt Charts needs a widgets application, so the
// application object is made here before Qt Quick Test would make a plain one.
#include "support/screenshots.h"
#include "theme/app_fonts.h"

#include <QApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        const QString dir = testing_support::Screenshots::folder(QStringLiteral(PENNAWICK_DEFAULT_SCREENSHOT_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshots"),
                                                  new testing_support::Screenshots(dir, engine));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    pennawick::loadAppFonts();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "qml_widgets", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "main.moc"
