// The start benchmark's baseline: a bare Qt Quick Controls Material window, no code of the program.
// It prints the same line as the program at its first frame and ends.
#include "../first_frame.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/BareWindow/bare/BareWindow.qml")));
    if (engine.rootObjects().isEmpty()) return 2;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) return 2;
    static startup_frame::FirstSwap swap;
    swap.watch(window);
    // frameSwapped comes from the render thread; the line is written on the main thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            startup_frame::report(swap);
            QCoreApplication::quit();
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    return app.exec();
}
