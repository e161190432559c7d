#pragma once
// The card container of the pages: fill, thin border, corner radius 8 and an optional soft shadow.
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace pennawick {

class StandardCardStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double borderWidth READ borderWidth CONSTANT)
    Q_PROPERTY(double radius READ radius CONSTANT)
    Q_PROPERTY(double shadowOffsetY READ shadowOffsetY CONSTANT)
    Q_PROPERTY(double shadowBlur READ shadowBlur CONSTANT)

public:
    static StandardCardStyle* create(QQmlEngine*, QJSEngine*);

    static double borderWidth() { return 0.9; }
    static double radius() { return 8; }
    static double shadowOffsetY() { return 6; }
    static double shadowBlur() { return 14; }
    // The fill when the caller gives none.
    Q_INVOKABLE static QColor fill(bool dark) { return QColor::fromRgba(dark ? 0xFF172033 : 0xFFFFFFFF); }
    Q_INVOKABLE static QColor border(bool dark) { return QColor::fromRgba(dark ? 0xFF334155 : 0xFFE2E8F0); }
    // Black at 5 % in the dark theme, grey at 5 % in the light one.
    Q_INVOKABLE static QColor shadow(bool dark) { return QColor::fromRgba(dark ? 0x0D000000 : 0x0D9E9E9E); }

private:
    StandardCardStyle() = default;
};

}  // namespace pennawick
