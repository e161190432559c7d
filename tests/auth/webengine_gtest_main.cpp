// GoogleTest main for tests that open Qt WebEngine views: WebEngine is set up before the
// application object, runs without its sandbox (the tests run as root) and stays off the network.
#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("PENNAWICK_SOURCE_DIR")) qputenv("PENNAWICK_SOURCE_DIR", PENNAWICK_TEST_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("PENNAWICK_BINARY_DIR")) qputenv("PENNAWICK_BINARY_DIR", PENNAWICK_TEST_BINARY_DIR);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char* flag : {"--disable-background-networking", "--disable-component-update"})
        if (!flags.contains(flag)) flags += QByteArray(" ") + flag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("PennawickTests"));
    QCoreApplication::setApplicationName(QStringLiteral("pennawick-tests"));
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
