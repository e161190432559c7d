// The module's side: the Qt Charts calls themselves.
#include "widgets/chart_series.h"

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QBrush>
#include <QLinearGradient>
#include <QPen>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointF>
#include <QXYSeries>

#include <type_traits>

#if defined(_WIN32)
// C linkage keeps the symbol's name exactly kEntry, without mangling. The export lets resolve find
// it in the built module.
#define PENNAWICK_MODULE_ENTRY extern "C" __declspec(dllexport)
#else
#define PENNAWICK_MODULE_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace {

using pennawick::chart_series::PieSlice;

// The x value is the list index, so the points are evenly spaced. replace swaps all the old points
// for the new ones in one call.
void fillPoints(QObject* series, const QList<double>& amounts) {
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy) return;
    QList<QPointF> pts;
    pts.reserve(amounts.size());
    for (qsizetype i = 0; i < amounts.size(); ++i) pts.append(QPointF(static_cast<double>(i), amounts.at(i)));
    xy->replace(pts);
}

void styleGridLines(QObject* axis, const QColor& color, qreal dash) {
    auto* a = qobject_cast<QAbstractAxis*>(axis);
    if (!a) return;
    QPen pen(color, 1);
    // Dash lengths are in pen widths; at width 1 they equal pixels.
    pen.setDashPattern({dash, dash});
    // A cosmetic pen stays one pixel wide whatever the chart's transform.
    pen.setCosmetic(true);
    a->setGridLinePen(pen);
}

void styleAreaFill(QObject* areaSeries, const QList<QPair<qreal, QColor>>& stops) {
    auto* area = qobject_cast<QAreaSeries*>(areaSeries);
    if (!area) return;
    QLinearGradient fade(0, 0, 0, 1);
    // In bounding-box mode the line from (0,0) to (0,1) spans the series' area from top to bottom.
    // Each stop's position is then a fraction of the area's height.
    fade.setCoordinateMode(QGradient::ObjectBoundingMode);
    for (const auto& [at, color] : stops) fade.setColorAt(at, color);
    area->setBrush(QBrush(fade));
    area->setPen(Qt::NoPen);
}

void fillPie(QObject* pieSeries, const QList<PieSlice>& slices) {
    auto* pie = qobject_cast<QPieSeries*>(pieSeries);
    if (!pie) return;
    // The old slices are removed first, so the pie holds exactly the given list.
    pie->clear();
    for (const PieSlice& s : slices) {
        auto* slice = new QPieSlice(s.label, s.value);
        slice->setColor(s.color);
        slice->setBorderColor(s.borderColor);
        slice->setBorderWidth(s.borderWidth);
        slice->setLabelVisible(s.labelShown);
        slice->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        slice->setLabelColor(s.labelColor);
        slice->setLabelFont(s.labelFont);
        // The series takes ownership of each appended slice.
        pie->append(slice);
    }
}

// The table has static storage, so the pointer the entry point returns stays valid while the
// module is loaded.
const pennawick::chart_series::Calls kCalls{&fillPoints, &styleGridLines, &styleAreaFill, &fillPie};

}  // namespace

PENNAWICK_MODULE_ENTRY const pennawick::chart_series::Calls* pennawick_chart_series_calls() { return &kCalls; }

// The entry point has the type app.so calls it by.
static_assert(std::is_same_v<decltype(&pennawick_chart_series_calls), pennawick::chart_series::Entry>);
