#pragma once
// The window's look at one moment, drawn over the window while a new theme fades in. The picture
// is taken at once, in the same turn as the theme's switch: a picture taken a frame later could
// show a page as it was before (its placeholders) after the page has moved on to its figures.
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

class ThemeSnapshot : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ThemeSnapshot(QQuickItem* parent = nullptr);

    // Takes what the window shows now; false when there is no window or nothing could be taken.
    Q_INVOKABLE bool capture();
    Q_INVOKABLE void clear();

    void paint(QPainter* painter) override;

private:
    QImage m_image;
};

}  // namespace pennawick
