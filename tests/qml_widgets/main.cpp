// Qt Quick Test runner for the shared screen parts. Qt Charts needs a widgets application, so the
// application object is made here before Qt Quick Test would make a plain one.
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

// Saves what the window shows of an item (overlays included) as <screenshot folder>/<name>.png.
// Qt Quick Test's own grabImage crops at the item's position in its parent, not in the window.
class Screenshots : public QObject {
    Q_OBJECT

public:
    explicit Screenshots(QString dir, QObject* parent) : QObject(parent), m_dir(std::move(dir)) {}

    Q_INVOKABLE bool save(QQuickItem* item, const QString& name) const {
        if (!item || !item->window()) return false;
        const QImage window = item->window()->grabWindow();
        const qreal ratio = window.devicePixelRatio();
        const QRectF area(item->mapToScene(QPointF(0, 0)) * ratio, item->size() * ratio);
        const QImage shot = window.copy(area.toAlignedRect().intersected(window.rect()));
        return shot.save(m_dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    QString m_dir;
};

class Setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        QString dir = qEnvironmentVariable("PENNAWICK_SCREENSHOT_DIR");
        if (dir.isEmpty()) dir = QStringLiteral(PENNAWICK_DEFAULT_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        engine->rootContext()->setContextProperty(QStringLiteral("screenshots"), new Screenshots(dir, engine));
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
