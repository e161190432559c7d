/*
 * Numbers behind the loading shimmer. A bright band sweeps across the placeholders: its place
 * comes from a phase that the QML animates, and its shape from fixed gradient stops. The same
 * place also holds the sizes of the placeholder dashboard's grid. The singleton turns the results
 * into lists and maps for QML.
 */
#include "widgets/shared_shimmers.h"

#include <QJSEngine>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace pennawick {

namespace shimmer {

QColor baseColor(bool dark) { return QColor::fromRgba(dark ? 0xFF424242 : 0xFFE0E0E0); }
QColor highlightColor(bool dark) { return QColor::fromRgba(dark ? 0xFF616161 : 0xFFF5F5F5); }

Band band(double shimmerWidth, double phase) {
    const double half = std::max(40.0, 0.2 * std::max(0.0, shimmerWidth));
    const double p = phase - std::floor(phase);
    return {-half + p * (shimmerWidth + 2 * half), half};
}

// d is the distance in half-widths, so at or past the band's edge there is no shine.
double highlightAt(double x, const Band& band) {
    const double d = std::fabs(x - band.centre) / band.halfWidth;
    if (d >= 1) return 0;
    // A raised cosine: no hard edges where the shine starts and ends.
    return 0.5 * (1 + std::cos(M_PI * d));
}

// The stops sample the unit band over −1 to 1. Position 0 maps to x = −1 (opacity 0), and position
// 0.5 maps to x = 0 (opacity 1).
std::array<Stop, stopCount> bandStops() {
    std::array<Stop, stopCount> stops{};
    for (int i = 0; i < stopCount; ++i) {
        const double position = static_cast<double>(i) / (stopCount - 1);
        stops[i] = {position, highlightAt(position * 2 - 1, Band{0, 1})};
    }
    return stops;
}

int dashboardColumns(double width) {
    if (width >= 1120) return 3;
    if (width >= 720) return 2;
    return 1;
}

// The columns and the gaps between them share the width: n tiles and n − 1 gaps.
double dashboardTileWidth(double width) {
    const int n = dashboardColumns(width);
    return std::max(0.0, (width - (n - 1) * gap) / n);
}

// The two charts share one row at 58 % and 42 % after a single gap. With one column each takes the
// full width.
std::pair<double, double> dashboardChartWidths(double width) {
    if (dashboardColumns(width) == 1) return {width, width};
    const double shared = std::max(0.0, width - gap);
    return {shared * 0.58, shared * 0.42};
}

// Six tiles fill the rows, rounded up: 6 rows in one column, 3 in two, 2 in three. In one column
// the two charts are stacked.
double dashboardHeight(double width) {
    const int n = dashboardColumns(width);
    const int rows = (6 + n - 1) / n;
    const double tiles = rows * 132 + (rows - 1) * gap;
    const double charts = n == 1 ? 2 * 330 + gap : 330;
    return tiles + 22 + charts + 20 + 300;
}

}  // namespace shimmer

SharedShimmerRules* SharedShimmerRules::create(QQmlEngine*, QJSEngine*) {
    static SharedShimmerRules* rules = new SharedShimmerRules();
    QJSEngine::setObjectOwnership(rules, QJSEngine::CppOwnership);
    return rules;
}

// Each stop's opacity becomes the colour's alpha, so the band fades to clear at both ends.
QVariantList SharedShimmerRules::bandStops(bool dark) {
    const QColor light = shimmer::highlightColor(dark);
    QVariantList out;
    for (const shimmer::Stop& stop : shimmer::bandStops()) {
        QColor color = light;
        color.setAlphaF(static_cast<float>(stop.opacity));
        out.append(QVariantMap{{QStringLiteral("position"), stop.position}, {QStringLiteral("color"), color}});
    }
    return out;
}

// The band's left and right edges in pixels, for a gradient laid out between them.
QVariantList SharedShimmerRules::bandEnds(double shimmerWidth, double phase) {
    const shimmer::Band band = shimmer::band(shimmerWidth, phase);
    return {band.centre - band.halfWidth, band.centre + band.halfWidth};
}

QVariantList SharedShimmerRules::dashboardChartWidths(double width) {
    const auto [first, second] = shimmer::dashboardChartWidths(width);
    return {first, second};
}

}  // namespace pennawick
