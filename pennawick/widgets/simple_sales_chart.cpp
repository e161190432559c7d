/*
 * Turns a map of days to sales amounts into what the chart draws, and serves it to QML. totalsFrom
 * cleans the raw QML value into dated totals, and layout derives points, ranges, grid lines and
 * labels from them. SalesChartModel keeps the latest Layout, rebuilds it on each setData or
 * setTotals, and emits layoutChanged so every bound property is read again.
 */
#include "widgets/simple_sales_chart.h"

#include "core/formats.h"
#include "core/log.h"
#include "widgets/chart_series.h"

#include <QDateTime>
#include <QPointF>
#include <QVariantMap>

#include <cmath>

namespace pennawick {

namespace sales_chart {

// Walks the map in ascending date order, so days and amounts stay parallel and sorted. Example:
// amounts 200 and 500 give maxY 600, gridInterval 150 and grid values 0, 150, 300, 450, 600; an
// empty map gives maxY 100 and lines every 25.
Layout layout(const QMap<QDate, double>& totals) {
    Layout out;
    double largest = 0;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        out.days.append(it.key());
        out.amounts.append(it.value());
        // The first amount seeds the maximum, so when every amount is negative largest stays
        // negative and maxY falls back to 100.
        if (out.amounts.size() == 1 || it.value() > largest) largest = it.value();
    }
    const int n = static_cast<int>(out.days.size());
    out.maxX = n > 0 ? n - 1 : 0;
    out.maxY = largest > 0 ? largest * 1.2 : 100;
    out.gridInterval = out.maxY / 4 > 0 ? out.maxY / 4 : 1;

    // The epsilon keeps a quotient such as 3.9999999 from flooring one line short; the +1 adds the
    // line at zero.
    const int lines = static_cast<int>(std::floor(out.maxY / out.gridInterval + 1e-9)) + 1;
    for (int i = 0; i < lines; ++i) {
        const double value = i * out.gridInterval;
        out.gridValues.append(value);
        out.yLabels.append(formatCompactNumber(value));
    }
    for (int i = 0; i < n; ++i) {
        // With 10 points, indices 0, 2, 4, 6, 8 and 9 are labelled; the others get empty strings,
        // so xLabels keeps one entry per point.
        const bool labelled = n < 8 || i % 2 == 0 || i == n - 1;
        out.xLabels.append(labelled ? formatMonthDay(out.days.at(i)) : QString());
    }
    return out;
}

int nearestIndex(double x, int count) {
    if (count <= 0) return -1;
    // Infinities go to the nearest end; NaN compares false with 0 and gives 0. Finite x rounds
    // half away from zero: 2.5 among 5 points gives 3.
    if (!std::isfinite(x)) return x > 0 ? count - 1 : 0;
    const double clamped = std::clamp(x, 0.0, static_cast<double>(count - 1));
    return static_cast<int>(std::lround(clamped));
}

QMap<QDate, double> totalsFrom(const QVariant& data) {
    QMap<QDate, double> totals;
    const QVariantMap map = data.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QDate day = QDate::fromString(it.key(), Qt::ISODate);
        // A key with a time part falls back to its date, so two keys can name the same day; the
        // later key in string order wins, because insert replaces the earlier amount.
        if (!day.isValid()) day = QDateTime::fromString(it.key(), Qt::ISODateWithMs).date();
        bool isNumber = false;
        const double amount = it.value().toDouble(&isNumber);
        if (!day.isValid() || !isNumber || !std::isfinite(amount)) {
            qCWarning(lcUi) << "sales chart: entry left out:" << it.key() << it.value();
            continue;
        }
        totals.insert(day, amount);
    }
    return totals;
}

}  // namespace sales_chart

// Starts from the empty layout, so every property reads a defined range before any data arrives.
SalesChartModel::SalesChartModel(QObject* parent) : QObject(parent), m_layout(sales_chart::layout({})) {}

void SalesChartModel::setData(const QVariant& data) {
    m_data = data;
    Q_EMIT dataChanged();
    setTotals(sales_chart::totalsFrom(data));
}

void SalesChartModel::setTotals(const QMap<QDate, double>& totals) {
    m_layout = sales_chart::layout(totals);
    Q_EMIT layoutChanged();
}

QVariantList SalesChartModel::points() const {
    QVariantList out;
    for (int i = 0; i < count(); ++i) out.append(QPointF(i, m_layout.amounts.at(i)));
    return out;
}

QVariantList SalesChartModel::yTicks() const {
    QVariantList out;
    for (int i = 0; i < m_layout.gridValues.size(); ++i) {
        out.append(QVariantMap{{QStringLiteral("value"), m_layout.gridValues.at(i)},
                               {QStringLiteral("text"), m_layout.yLabels.at(i)}});
    }
    return out;
}

QString SalesChartModel::dayText(int index) const {
    if (index < 0 || index >= count()) return {};
    return formatMonthDayYear(m_layout.days.at(index));
}

QString SalesChartModel::amountText(int index) const {
    if (index < 0 || index >= count()) return {};
    return formatPeso(m_layout.amounts.at(index));
}

void SalesChartModel::fillSeries(QObject* series) const { chart_series::fillPoints(series, m_layout.amounts); }

void SalesChartModel::styleGrid(QObject* axis, const QColor& color) { chart_series::styleGridLines(axis, color, 4); }

void SalesChartModel::styleArea(QObject* areaSeries, const QColor& primary) {
    QColor top = primary;
    top.setAlphaF(0.3f);
    QColor bottom = primary;
    bottom.setAlphaF(0);
    chart_series::styleAreaFill(areaSeries, {{0, top}, {1, bottom}});
}

}  // namespace pennawick
