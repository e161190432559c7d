/*
 * Forwards each chart call to the function table of the separately loaded module. If the module
 * cannot be loaded, every call here does nothing.
 */
#include "widgets/chart_series.h"

#include "core/log.h"
#include "theme/app_fonts.h"

#include <QLibrary>

namespace pennawick::chart_series {

namespace {

// Loaded on the first call, and kept for the life of the process.
const Calls* calls() {
    // The static is set up once, and a failed load is kept as null too. So the warning is logged
    // once and loading is not retried.
    static const Calls* loaded = [] {
        // The QLibrary sits in a static so that its handle lasts as long as the table it handed
        // out.
        static QLibrary module(appModulePath(QStringLiteral("chart_series")));
        auto entry = reinterpret_cast<Entry>(module.resolve(kEntry));
        if (!entry) {
            qCWarning(lcUi) << "the chart module could not be loaded, so the charts stay empty:" << module.errorString();
            return static_cast<const Calls*>(nullptr);
        }
        return entry();
    }();
    return loaded;
}

}  // namespace

void fillPoints(QObject* series, const QList<double>& amounts) {
    if (const Calls* c = calls()) c->fillPoints(series, amounts);
}

void styleGridLines(QObject* axis, const QColor& color, qreal dash) {
    if (const Calls* c = calls()) c->styleGridLines(axis, color, dash);
}

void styleAreaFill(QObject* areaSeries, const QList<QPair<qreal, QColor>>& stops) {
    if (const Calls* c = calls()) c->styleAreaFill(areaSeries, stops);
}

void fillPie(QObject* pieSeries, const QList<PieSlice>& slices) {
    if (const Calls* c = calls()) c->fillPie(pieSeries, slices);
}

}  // namespace pennawick::chart_series
