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

std::array<Stop, 5> boxStops(double boxX, double boxWidth, const Band& band) {
    auto highlightAt = [&band](double x) { return std::max(0.0, 1.0 - std::fabs(x - band.centre) / band.halfWidth); };
    const double right = boxX + std::max(0.0, boxWidth);
    const double knots[5] = {boxX, std::clamp(band.centre - band.halfWidth, boxX, right),
                             std::clamp(band.centre, boxX, right),
                             std::clamp(band.centre + band.halfWidth, boxX, right), right};
    std::array<Stop, 5> stops{};
    for (int i = 0; i < 5; ++i) {
        const double position = boxWidth > 0 ? (knots[i] - boxX) / boxWidth : 0.0;
        stops[i] = {std::clamp(position, 0.0, 1.0), highlightAt(knots[i])};
    }
    return stops;
}

int dashboardColumns(double width) {
    if (width >= 1120) return 3;
    if (width >= 720) return 2;
    return 1;
}

double dashboardTileWidth(double width) {
    const int n = dashboardColumns(width);
    return std::max(0.0, (width - (n - 1) * gap) / n);
}

std::pair<double, double> dashboardChartWidths(double width) {
    if (dashboardColumns(width) == 1) return {width, width};
    const double shared = std::max(0.0, width - gap);
    return {shared * 0.58, shared * 0.42};
}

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

QVariantList SharedShimmerRules::stops(double boxX, double boxWidth, double shimmerWidth, double phase, bool dark) {
    const QColor base = shimmer::baseColor(dark);
    const QColor light = shimmer::highlightColor(dark);
    QVariantList out;
    for (const shimmer::Stop& stop : shimmer::boxStops(boxX, boxWidth, shimmer::band(shimmerWidth, phase))) {
        const double t = stop.highlight;
        const QColor mixed = QColor::fromRgbF(base.redF() + (light.redF() - base.redF()) * t,
                                              base.greenF() + (light.greenF() - base.greenF()) * t,
                                              base.blueF() + (light.blueF() - base.blueF()) * t);
        out.append(QVariantMap{{QStringLiteral("position"), stop.position}, {QStringLiteral("color"), mixed}});
    }
    return out;
}

QVariantList SharedShimmerRules::dashboardChartWidths(double width) {
    const auto [first, second] = shimmer::dashboardChartWidths(width);
    return {first, second};
}

}  // namespace pennawick
