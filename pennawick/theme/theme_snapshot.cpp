#include "theme/theme_snapshot.h"

#include <QPainter>
#include <QQuickWindow>

namespace pennawick {

// Without a picture it has nothing to draw: no window-sized texture to clear and upload with the
// first frame.
ThemeSnapshot::ThemeSnapshot(QQuickItem* parent) : QQuickPaintedItem(parent) { setFlag(ItemHasContents, false); }

bool ThemeSnapshot::capture() {
    QQuickWindow* w = window();
    if (!w || !w->isExposed()) return false;
    // What is on screen, a fade still running included.
    m_image = w->grabWindow();
    setFlag(ItemHasContents, true);
    update();
    return !m_image.isNull();
}

void ThemeSnapshot::clear() {
    m_image = QImage();
    update();
}

void ThemeSnapshot::paint(QPainter* painter) {
    if (m_image.isNull()) return;
    painter->drawImage(boundingRect(), m_image);
}

}  // namespace pennawick
