#pragma once
// Loading placeholders: grey boxes in the rough shape of a page, with a shine sweeping over them.
#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <utility>

class QQmlEngine;
class QJSEngine;

namespace pennawick {

namespace shimmer {

inline constexpr int periodMs = 1500;  // one sweep from left to right
inline constexpr double gap = 12;

QColor baseColor(bool dark);
QColor highlightColor(bool dark);

// Where the shine is at phase 0..1 of a sweep over a placeholder of the given width: its centre and
// half width. It enters fully outside the left edge and leaves fully past the right one.
struct Band {
    double centre;
    double halfWidth;
};
Band band(double shimmerWidth, double phase);

// A horizontal gradient for one box at boxX (in the placeholder's coordinates) that shows exactly
// its part of the shine: five stops, positions 0..1 in order, each with its share of highlight.
struct Stop {
    double position;
    double highlight;  // 0 = base colour, 1 = highlight colour
};
std::array<Stop, 5> boxStops(double boxX, double boxWidth, const Band& band);

// The dashboard's layout for an available width.
int dashboardColumns(double width);
double dashboardTileWidth(double width);
std::pair<double, double> dashboardChartWidths(double width);
double dashboardHeight(double width);

}  // namespace shimmer

class SharedShimmerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int periodMs READ periodMs CONSTANT)
    Q_PROPERTY(double gap READ gap CONSTANT)

public:
    static SharedShimmerRules* create(QQmlEngine*, QJSEngine*);

    static int periodMs() { return shimmer::periodMs; }
    static double gap() { return shimmer::gap; }
    // [{position, color}] × 5 for a box's gradient.
    Q_INVOKABLE static QVariantList stops(double boxX, double boxWidth, double shimmerWidth, double phase, bool dark);
    Q_INVOKABLE static QColor baseColor(bool dark) { return shimmer::baseColor(dark); }
    Q_INVOKABLE static int dashboardColumns(double width) { return shimmer::dashboardColumns(width); }
    Q_INVOKABLE static double dashboardTileWidth(double width) { return shimmer::dashboardTileWidth(width); }
    Q_INVOKABLE static QVariantList dashboardChartWidths(double width);
    Q_INVOKABLE static double dashboardHeight(double width) { return shimmer::dashboardHeight(width); }

private:
    SharedShimmerRules() = default;
};

}  // namespace pennawick
