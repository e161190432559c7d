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

// How much highlight the shine gives at x: 1 at its centre, easing off to 0 at its half width.
double highlightAt(double x, const Band& band);

// The shine across its band as gradient stops: position 0..1 from the band's left end to its right
// end, and the highlight's opacity there (a raised cosine, so the shine has no hard edges).
struct Stop {
    double position;
    double opacity;
};
inline constexpr int stopCount = 9;
std::array<Stop, stopCount> bandStops();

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
    Q_INVOKABLE static QColor baseColor(bool dark) { return shimmer::baseColor(dark); }
    // The highlight colour at each of the band's stops: [{position, color}] × stopCount.
    Q_INVOKABLE static QVariantList bandStops(bool dark);
    // The band's left and right ends in the placeholder's coordinates at phase 0..1.
    Q_INVOKABLE static QVariantList bandEnds(double shimmerWidth, double phase);
    Q_INVOKABLE static int dashboardColumns(double width) { return shimmer::dashboardColumns(width); }
    Q_INVOKABLE static double dashboardTileWidth(double width) { return shimmer::dashboardTileWidth(width); }
    Q_INVOKABLE static QVariantList dashboardChartWidths(double width);
    Q_INVOKABLE static double dashboardHeight(double width) { return shimmer::dashboardHeight(width); }

private:
    SharedShimmerRules() = default;
};

}  // namespace pennawick
