#pragma once
// The revenue dashboard: its three windows (a day, a range, a month) and their picks, its loads on
// the state object, the five figures and the three hero cards, the seven-day trend, the top-vendo
// pie and leaderboard, and the width steps of its layout. All windows are local calendar days.
#include "models/sales_summary_model.h"
#include "screens/common/page_controller.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QVariantList>

namespace pennawick {

class RecordListModel;

namespace dashboard {

// A local calendar day from its first to its last millisecond.
QDateTime dayStart(const QDate& day);
QDateTime dayEnd(const QDate& day);

// "Dec 8 - Dec 14, 2026"; the start carries its year when the two years differ.
QString rangeLabel(const QDate& start, const QDate& end);
// "Dec 2026".
QString monthLabel(const QDate& month);

// Exactly seven points, today - 6 ... today, each the total of that date or 0.
QMap<QDate, double> lastSevenDaysSales(const QMap<QDate, double>& daily, const QDate& today);
// S / n of the daily totals (0 without any), and S / 7 × 30.
double sevenDayAverage(const QMap<QDate, double>& daily);
double projectedSales(const QMap<QDate, double>& daily);

// The layout steps by available width.
int heroColumns(double width);
int metricColumns(double width);
// (W - (k - 1) × gap) / k.
double cardWidth(double width, int columns, double gap);
bool analyticsSideBySide(double width);
double trendHeight(double width);
double pieBoxSize(double width);
bool legendBeside(double width);
bool headerStacked(double width);

// Pie and legend colour of position i.
QColor paletteColor(int index);

// One vendo of the pie, its legend and the leaderboard.
struct VendoShare {
    QString vendoName;
    double total = 0;
    double share = 0;        // total / S, 0 when S is not above 0, limited to 0..1
    QString percentText;     // "92%"
    bool titled = false;     // share of at least 0.08: the section carries its percentage
    QColor color;            // palette colour of its position
    QColor rankColor;        // leaderboard: accent for places 1 to 3, else #7DD3FC
};
QList<VendoShare> vendoShares(const QList<VendoSalesBreakdownModel>& vendos);
// The pie is drawn only when there are vendos and their sum is above 0.
bool pieDrawn(const QList<VendoSalesBreakdownModel>& vendos);

// The trend chart of the seven points: y from 0 to maxY, grid and labels every maxY / 4.
struct Trend {
    QList<QDate> days;
    QList<double> amounts;
    double maxY = 100;
    QList<double> gridValues;
    QStringList yLabels;   // compact numbers without the symbol
    QStringList xLabels;   // weekday "Mon"; from 8 points on the odd inner positions stay empty
};
Trend trend(const QMap<QDate, double>& points);

}  // namespace dashboard

class DashboardController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    // The banner of the last failed load, empty when the last one succeeded.
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY figuresChanged)

    // The windows as ISO dates ("2026-12-14"): QML turns a QDate into UTC's midnight, which is
    // another day west of Greenwich.
    Q_PROPERTY(QString selectedDay READ selectedDay NOTIFY selectionChanged)
    Q_PROPERTY(QString rangeFirstDay READ rangeFirstDay NOTIFY selectionChanged)
    Q_PROPERTY(QString rangeLastDay READ rangeLastDay NOTIFY selectionChanged)
    Q_PROPERTY(int selectedMonthYear READ selectedMonthYear NOTIFY selectionChanged)
    Q_PROPERTY(int selectedMonthNumber READ selectedMonthNumber NOTIFY selectionChanged)
    Q_PROPERTY(QString rangeLabel READ rangeLabel NOTIFY selectionChanged)
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY selectionChanged)
    Q_PROPERTY(QString monthLabel READ monthLabel NOTIFY selectionChanged)
    // The pickers' bounds: 1 January of this year - 2 to 1 January of this year + 1.
    Q_PROPERTY(QString firstSelectableDay READ firstSelectableDay NOTIFY selectionChanged)
    Q_PROPERTY(QString lastSelectableDay READ lastSelectableDay NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList yearChoices READ yearChoices NOTIFY selectionChanged)
    Q_PROPERTY(QStringList monthNames READ monthNames CONSTANT)

    Q_PROPERTY(QString todayTotalText READ todayTotalText NOTIFY figuresChanged)
    Q_PROPERTY(QString rangeTotalText READ rangeTotalText NOTIFY figuresChanged)
    Q_PROPERTY(QString monthTotalText READ monthTotalText NOTIFY figuresChanged)
    Q_PROPERTY(QString transactionsText READ transactionsText NOTIFY figuresChanged)
    Q_PROPERTY(QString sevenDayAvgText READ sevenDayAvgText NOTIFY figuresChanged)
    Q_PROPERTY(QString topVendosText READ topVendosText NOTIFY figuresChanged)
    Q_PROPERTY(QString projectedSalesText READ projectedSalesText NOTIFY figuresChanged)
    Q_PROPERTY(QString totalVendosText READ totalVendosText NOTIFY vendoCountChanged)

    // Trend chart: points {x, y}, the y range, ticks {value, text} and the weekday labels.
    Q_PROPERTY(QVariantList trendPoints READ trendPoints NOTIFY figuresChanged)
    Q_PROPERTY(double trendMaxY READ trendMaxY NOTIFY figuresChanged)
    Q_PROPERTY(QVariantList trendTicks READ trendTicks NOTIFY figuresChanged)
    Q_PROPERTY(QStringList trendLabels READ trendLabels NOTIFY figuresChanged)

    // Pie and leaderboard: one row per top vendo (place, vendoName, totalText, share, percentText,
    // titled, color, rankColor).
    Q_PROPERTY(pennawick::RecordListModel* topVendos READ topVendosModel CONSTANT)
    Q_PROPERTY(bool pieDrawn READ pieDrawn NOTIFY figuresChanged)
    Q_PROPERTY(QString pieTotalText READ pieTotalText NOTIFY figuresChanged)

public:
    explicit DashboardController(QObject* parent = nullptr);
    ~DashboardController() override;

    // First show: fixes the three windows (once) and starts the first load.
    Q_INVOKABLE void start();
    // A load on the current windows (refresh button, pull-to-refresh, a new refresh token).
    Q_INVOKABLE void load();
    // Picks: each stores the window and starts a load. Days are ISO dates; an invalid one is ignored.
    Q_INVOKABLE void pickSalesDate(const QString& day) { pickSalesDate(QDate::fromString(day, Qt::ISODate)); }
    Q_INVOKABLE void pickRange(const QString& first, const QString& last) {
        pickRange(QDate::fromString(first, Qt::ISODate), QDate::fromString(last, Qt::ISODate));
    }
    Q_INVOKABLE void pickSalesMonth(int year, int month);
    void pickSalesDate(const QDate& day);
    void pickRange(const QDate& first, const QDate& last);

    // The layout steps (see namespace dashboard).
    Q_INVOKABLE static int heroColumns(double width) { return dashboard::heroColumns(width); }
    Q_INVOKABLE static int metricColumns(double width) { return dashboard::metricColumns(width); }
    Q_INVOKABLE static double cardWidth(double width, int columns, double gap) {
        return dashboard::cardWidth(width, columns, gap);
    }
    Q_INVOKABLE static bool analyticsSideBySide(double width) { return dashboard::analyticsSideBySide(width); }
    Q_INVOKABLE static double trendHeight(double width) { return dashboard::trendHeight(width); }
    Q_INVOKABLE static double pieBoxSize(double width) { return dashboard::pieBoxSize(width); }
    Q_INVOKABLE static bool legendBeside(double width) { return dashboard::legendBeside(width); }
    Q_INVOKABLE static bool headerStacked(double width) { return dashboard::headerStacked(width); }

    // Trend tooltip lines of point i: "Dec 14, 2026" and "₱1,234.50".
    Q_INVOKABLE QString trendDayText(int index) const;
    Q_INVOKABLE QString trendAmountText(int index) const;
    Q_INVOKABLE int trendNearestIndex(double x) const;

    // Qt Charts content and styling that QML cannot express.
    Q_INVOKABLE void fillTrendSeries(QObject* series) const;
    Q_INVOKABLE static void styleTrendGrid(QObject* axis);
    Q_INVOKABLE static void styleTrendArea(QObject* areaSeries);
    Q_INVOKABLE void fillPie(QObject* pieSeries) const;

    bool isLoading() const { return m_isLoading; }
    const QString& bannerText() const { return m_bannerText; }
    QDate selectedDate() const { return m_selectedDate; }
    QDate rangeStart() const { return m_rangeStart; }
    QDate rangeEnd() const { return m_rangeEnd; }
    QDate selectedMonth() const { return m_selectedMonth; }
    QString rangeLabel() const { return dashboard::rangeLabel(m_rangeStart, m_rangeEnd); }
    QString dayLabel() const;
    QString monthLabel() const { return dashboard::monthLabel(m_selectedMonth); }
    QDate firstSelectableDate() const;
    QDate lastSelectableDate() const;
    QString selectedDay() const { return m_selectedDate.toString(Qt::ISODate); }
    QString rangeFirstDay() const { return m_rangeStart.toString(Qt::ISODate); }
    QString rangeLastDay() const { return m_rangeEnd.toString(Qt::ISODate); }
    int selectedMonthYear() const { return m_selectedMonth.year(); }
    int selectedMonthNumber() const { return m_selectedMonth.month(); }
    QString firstSelectableDay() const { return firstSelectableDate().toString(Qt::ISODate); }
    QString lastSelectableDay() const { return lastSelectableDate().toString(Qt::ISODate); }
    QVariantList yearChoices() const;
    QStringList monthNames() const;

    QString todayTotalText() const;
    QString rangeTotalText() const;
    QString monthTotalText() const;
    QString transactionsText() const;
    QString sevenDayAvgText() const;
    QString topVendosText() const;
    QString projectedSalesText() const;
    QString totalVendosText() const { return QString::number(m_vendoCount); }

    QVariantList trendPoints() const;
    double trendMaxY() const { return m_trend.maxY; }
    QVariantList trendTicks() const;
    QStringList trendLabels() const { return m_trend.xLabels; }
    RecordListModel* topVendosModel() const { return m_topVendosModel; }
    bool pieDrawn() const { return dashboard::pieDrawn(m_summary.topVendos()); }
    QString pieTotalText() const;

    const DashboardSalesSummaryModel& summary() const { return m_summary; }
    // The seven trend points of the last load (0 where a day had no entry).
    const QMap<QDate, double>& dailySales() const { return m_dailySales; }
    // The windows as the loads pass them.
    QDateTime rangeStartTime() const { return dashboard::dayStart(m_rangeStart); }
    QDateTime rangeEndTime() const { return dashboard::dayEnd(m_rangeEnd); }

Q_SIGNALS:
    void loadingChanged();
    void figuresChanged();
    void selectionChanged();
    void vendoCountChanged();

private:
    QDate today() const;
    void followVendoCount();
    QCoro::Task<void> doLoad(quint64 token);
    void apply(const DashboardSalesSummaryModel& summary);
    void setLoading(bool loading);

    bool m_started = false;
    bool m_isLoading = true;
    QString m_bannerText;
    QDate m_selectedDate;
    QDate m_rangeStart;
    QDate m_rangeEnd;
    QDate m_selectedMonth;
    DashboardSalesSummaryModel m_summary;
    QMap<QDate, double> m_dailySales;
    dashboard::Trend m_trend;
    qsizetype m_vendoCount = 0;
    LoadGeneration m_loads;
    RecordListModel* m_topVendosModel;
    QMetaObject::Connection m_providerConnection;
};

}  // namespace pennawick
