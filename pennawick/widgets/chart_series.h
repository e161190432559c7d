#pragma once
// The calls the charts make on Qt Charts' series and axes, which QML cannot express. They live in a
// module of their own (chart_series.so beside app.so), loaded with the first chart drawn: linked into
// app.so, Qt Charts would be loaded by every start before its first frame, which shows no chart.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

class QObject;

namespace pennawick::chart_series {

struct PieSlice {
    QString label;
    double value = 0;
    QColor color;
    QColor borderColor;
    qreal borderWidth = 0;
    bool labelShown = false;
    QColor labelColor;
    QFont labelFont;
};

// Each does nothing given an object of another kind, or when the module cannot be loaded (that is
// logged once, with the loader's reason).
// The points of a line series: x = index, y = the amount.
void fillPoints(QObject* series, const QList<double>& amounts);
// Dashed horizontal grid lines, one pixel wide.
void styleGridLines(QObject* axis, const QColor& color, qreal dash);
// A top-to-bottom gradient under a line, with no outline.
void styleAreaFill(QObject* areaSeries, const QList<QPair<qreal, QColor>>& stops);
// Replaces a pie's slices, each label inside its slice.
void fillPie(QObject* pieSeries, const QList<PieSlice>& slices);

// What the module hands app.so, by the name it is looked up with.
struct Calls {
    void (*fillPoints)(QObject*, const QList<double>&);
    void (*styleGridLines)(QObject*, const QColor&, qreal);
    void (*styleAreaFill)(QObject*, const QList<QPair<qreal, QColor>>&);
    void (*fillPie)(QObject*, const QList<PieSlice>&);
};
inline constexpr const char* kEntry = "pennawick_chart_series_calls";
using Entry = const Calls* (*)();

}  // namespace pennawick::chart_series
