#pragma once
// The line chart of daily sales totals: what it draws for a map of days to amounts.
#include <QColor>
#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace pennawick {

namespace sales_chart {

// Everything the chart shows for one set of totals. Point i sits at x = i (the x axis counts
// entries, not calendar days) with the i-th amount in date order.
struct Layout {
    QList<QDate> days;
    QList<double> amounts;
    double maxX = 0;            // N - 1; the x range is 0..maxX
    double maxY = 100;          // 1.2 × the largest amount when that is above 0, else 100
    double gridInterval = 25;   // maxY / 4, or 1 when that is not above 0
    QList<double> gridValues;   // one horizontal grid line and left label at each
    QStringList yLabels;        // compact numbers, one per grid value
    QStringList xLabels;        // "MMM d" per point; from 8 points on only even indices and the last
};

Layout layout(const QMap<QDate, double>& totals);

// The index of the point nearest to x (in axis units) among count points, -1 when there are none.
int nearestIndex(double x, int count);

// Reads {"yyyy-MM-dd": amount, ...}. Keys that are not dates and amounts that are not finite
// numbers are left out (and logged), so a bad entry never breaks the chart.
QMap<QDate, double> totalsFrom(const QVariant& data);

}  // namespace sales_chart

class SalesChartModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(int count READ count NOTIFY layoutChanged)
    Q_PROPERTY(double maxX READ maxX NOTIFY layoutChanged)
    Q_PROPERTY(double maxY READ maxY NOTIFY layoutChanged)
    Q_PROPERTY(double gridInterval READ gridInterval NOTIFY layoutChanged)
    // The x range drawn: 0..maxX, widened around a single point so it does not collapse.
    Q_PROPERTY(double shownMinX READ shownMinX NOTIFY layoutChanged)
    Q_PROPERTY(double shownMaxX READ shownMaxX NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList points READ points NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList yTicks READ yTicks NOTIFY layoutChanged)
    Q_PROPERTY(QStringList xLabels READ xLabels NOTIFY layoutChanged)

public:
    explicit SalesChartModel(QObject* parent = nullptr);

    QVariant data() const { return m_data; }
    void setData(const QVariant& data);
    void setTotals(const QMap<QDate, double>& totals);
    const sales_chart::Layout& layout() const { return m_layout; }

    int count() const { return static_cast<int>(m_layout.days.size()); }
    double maxX() const { return m_layout.maxX; }
    double maxY() const { return m_layout.maxY; }
    double gridInterval() const { return m_layout.gridInterval; }
    double shownMinX() const { return count() == 1 ? -1 : 0; }
    double shownMaxX() const { return count() == 1 ? 1 : m_layout.maxX; }
    QVariantList points() const;
    QVariantList yTicks() const;
    QStringList xLabels() const { return m_layout.xLabels; }

    Q_INVOKABLE int nearestIndex(double x) const { return sales_chart::nearestIndex(x, count()); }
    // The tooltip's lines for point i: "Jan 5, 2026" and "₱1,234.50".
    Q_INVOKABLE QString dayText(int index) const;
    Q_INVOKABLE QString amountText(int index) const;

    // Qt Charts styling that QML cannot express: the points of a line series, dashed grid lines,
    // and the fading fill under the line.
    Q_INVOKABLE void fillSeries(QObject* series) const;
    Q_INVOKABLE static void styleGrid(QObject* axis, const QColor& color);
    Q_INVOKABLE static void styleArea(QObject* areaSeries, const QColor& primary);

Q_SIGNALS:
    void dataChanged();
    void layoutChanged();

private:
    QVariant m_data;
    sales_chart::Layout m_layout;
};

}  // namespace pennawick
