#pragma once
// Saves what the window shows of an item (overlays included) as <folder>/<name>.png, for QML tests
// as the context property `screenshots`. Qt Quick Test's own grabImage crops at the item's position
// in its parent, not in the window.
#include <QDir>
#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

namespace testing_support {

class Screenshots : public QObject {
    Q_OBJECT

public:
    explicit Screenshots(QString dir, QObject* parent) : QObject(parent), m_dir(std::move(dir)) {
        QDir().mkpath(m_dir);
    }

    Q_INVOKABLE bool save(QQuickItem* item, const QString& name) const {
        if (!item || !item->window()) return false;
        const QImage window = item->window()->grabWindow();
        const qreal ratio = window.devicePixelRatio();
        const QRectF area(item->mapToScene(QPointF(0, 0)) * ratio, item->size() * ratio);
        const QImage shot = window.copy(area.toAlignedRect().intersected(window.rect()));
        return shot.save(m_dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The folder from PENNAWICK_SCREENSHOT_DIR, else the build's default.
    static QString folder(const QString& fallback) {
        const QString dir = qEnvironmentVariable("PENNAWICK_SCREENSHOT_DIR");
        return dir.isEmpty() ? fallback : dir;
    }

private:
    QString m_dir;
};

}  // namespace testing_support
