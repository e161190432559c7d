/*
 * Computes the dashboard's derived figures and drives its loads. Free helpers in namespace
 * dashboard turn a sales summary into the seven-day series, the trend axis, the vendo shares and
 * the layout steps. DashboardController holds the three date windows and starts a coroutine load
 * on each pick. A successful load goes through apply, which recomputes the series, the trend and
 * the leaderboard rows, and then figuresChanged makes QML read the getters again. start must run
 * before any load, and load calls it itself when it has not. Tokens from m_loads drop the result
 * of a load that a newer one has overtaken.
 */
#include "screens/dashboard/dashboard_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "core/log.h"
#include "providers/app_provider.h"
#include "screens/common/record_list_model.h"
#include "widgets/chart_series.h"
#include "widgets/simple_sales_chart.h"

#include <QLocale>
#include <QPointF>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace pennawick {

namespace dashboard {

namespace {
// Built once on first call, so every month and weekday label uses English names whatever the
// system locale is.
const QLocale& usLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
const QColor kAccent(0x22, 0xD3, 0xEE);
const QColor kLightSky(0x7D, 0xD3, 0xFC);
const QColor kGrid(0x8E, 0xC7, 0xDD);
const QColor kPanel(0x0C, 0x1B, 0x26);
}  // namespace

// dayEnd includes the day's last millisecond, so a range load bounded by it still counts a sale at
// 23:59:59.999.
QDateTime dayStart(const QDate& day) { return QDateTime(day, QTime(0, 0)); }
QDateTime dayEnd(const QDate& day) { return QDateTime(day, QTime(23, 59, 59, 999)); }

QString rangeLabel(const QDate& start, const QDate& end) {
    if (!start.isValid() || !end.isValid()) return {};
    // Example: Dec 28, 2025 to Jan 3, 2026 keeps both years, while Dec 8 to Dec 14 of one year
    // shows the year only once, at the end.
    const QString first = start.year() == end.year() ? formatMonthDay(start) : formatMonthDayYear(start);
    return first + QStringLiteral(" - ") + formatMonthDayYear(end);
}

QString monthLabel(const QDate& month) {
    if (!month.isValid()) return {};
    return usLocale().toString(month, QStringLiteral("MMM yyyy"));
}

QMap<QDate, double> lastSevenDaysSales(const QMap<QDate, double>& daily, const QDate& today) {
    QMap<QDate, double> out;
    // n counts down from 6, so the keys run from today - 6 to today. A day missing from daily gets
    // 0, so the result has seven entries even for an empty summary. Dates in daily outside that
    // week are dropped.
    for (int n = 6; n >= 0; --n) {
        const QDate day = today.addDays(-n);
        out.insert(day, daily.value(day, 0.0));
    }
    return out;
}

// Divides by the entry count, so an empty map (before the first load) gives 0 instead of dividing
// by zero.
double sevenDayAverage(const QMap<QDate, double>& daily) {
    if (daily.isEmpty()) return 0;
    double sum = 0;
    for (double v : daily) sum += v;
    return sum / static_cast<double>(daily.size());
}

// Divides by a fixed 7 rather than the entry count, then scales to 30 days. Daily totals summing
// to 700 give 100 a day and 3000 projected; an empty map gives 0.
double projectedSales(const QMap<QDate, double>& daily) {
    double sum = 0;
    for (double v : daily) sum += v;
    return sum / 7 * 30;
}

int heroColumns(double width) { return width >= 820 ? 3 : 1; }

int metricColumns(double width) {
    if (width >= 1220) return 5;
    if (width >= 900) return 3;
    if (width >= 560) return 2;
    return 1;
}

// columns is raised to at least 1 so there is no division by zero, and the result is floored at 0
// when the gaps exceed the width. Example: width 1000, 3 columns, gap 16 gives (1000 - 32) / 3 ≈
// 322.7.
double cardWidth(double width, int columns, double gap) {
    const int k = std::max(1, columns);
    return std::max(0.0, (width - (k - 1) * gap) / k);
}

bool analyticsSideBySide(double width) { return width >= 980; }
double trendHeight(double width) { return width >= 980 ? 320 : 260; }
// Uses the same 460 step as legendBeside: when the legend cannot sit beside the pie, the pie box
// gets the larger size.
double pieBoxSize(double width) { return width >= 460 ? 188 : 224; }
bool legendBeside(double width) { return width >= 460; }
bool headerStacked(double width) { return width < 620; }

QColor paletteColor(int index) {
    static const QRgb palette[] = {0x22D3EE, 0x38BDF8, 0x0EA5E9, 0x67E8F9, 0x7DD3FC,
                                   0x0284C7, 0x06B6D4, 0xBAE6FD, 0x0891B2, 0x60A5FA};
    // Wraps any index into 0..9, negatives included. C++ % keeps the sign, so -1 % 10 is -1, and
    // adding 10 before the second % turns it into 9.
    const int i = ((index % 10) + 10) % 10;
    return QColor::fromRgb(palette[i]);
}

QList<VendoShare> vendoShares(const QList<VendoSalesBreakdownModel>& vendos) {
    // Only the first kTopVendoCount vendos count, and each share is of their sum, not of all
    // vendos. Input order decides place and colour. Example: totals 600, 300 and 100 give 60%, 30%
    // and 10%, and all three are titled.
    const auto shown = vendos.mid(0, AppProvider::kTopVendoCount);
    double sum = 0;
    for (const auto& v : shown) sum += v.total();
    QList<VendoShare> out;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        VendoShare s;
        s.vendoName = shown.at(i).vendoName();
        s.total = shown.at(i).total();
        // The sum > 0 test avoids dividing by zero. The clamp keeps share within 0..1 even when a
        // negative total pushes the ratio outside that range.
        s.share = sum > 0 ? std::clamp(s.total / sum, 0.0, 1.0) : 0.0;
        s.percentText = QString::number(static_cast<long long>(std::llround(s.share * 100))) + QLatin1Char('%');
        s.titled = s.share >= 0.08;
        s.color = paletteColor(static_cast<int>(i));
        s.rankColor = i < 3 ? kAccent : kLightSky;
        out.append(s);
    }
    return out;
}

// Sums the same slice that vendoShares uses, so the pie is drawn only when those shares can be
// non-zero.
bool pieDrawn(const QList<VendoSalesBreakdownModel>& vendos) {
    double sum = 0;
    for (const auto& v : vendos.mid(0, AppProvider::kTopVendoCount)) sum += v.total();
    return !vendos.isEmpty() && sum > 0;
}

Trend trend(const QMap<QDate, double>& points) {
    Trend out;
    double largest = 0;
    // QMap iterates in key order, so days and amounts run from oldest to newest.
    for (auto it = points.cbegin(); it != points.cend(); ++it) {
        out.days.append(it.key());
        out.amounts.append(it.value());
        largest = std::max(largest, it.value());
    }
    // Leaves 22% of headroom above the largest point; when no amount is positive the axis falls
    // back to 0..100. Example: a largest value of 1000 gives maxY 1220 and a step of 305, so the
    // grid sits at 0, 305, 610, 915 and 1220.
    out.maxY = largest > 0 ? largest * 1.22 : 100;
    const double step = out.maxY / 4;
    for (int i = 0; i <= 4; ++i) {
        out.gridValues.append(i * step);
        out.yLabels.append(formatCompactNumber(i * step));
    }
    const auto n = out.days.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Below 8 points every weekday is shown. From 8 points on, only even positions and the
        // last one are labelled: 9 points label 0, 2, 4, 6, 8, and 10 points label 0, 2, 4, 6, 8,
        // 9.
        const bool labelled = n < 8 || i % 2 == 0 || i == n - 1;
        out.xLabels.append(labelled ? usLocale().toString(out.days.at(i), QStringLiteral("ddd")) : QString());
    }
    return out;
}

}  // namespace dashboard

// Leaderboard rows are matched by vendoName, so a vendo keeps its delegate across loads. m_trend
// is built from an empty map so the chart has a 0..100 axis with ticks every 25 before the first
// load.
DashboardController::DashboardController(QObject* parent)
    : PageController(parent), m_topVendosModel(new RecordListModel(QStringLiteral("vendoName"), this)) {
    m_trend = dashboard::trend({});
}

DashboardController::~DashboardController() = default;

QDate DashboardController::today() const {
    const AppProvider* p = provider();
    // Uses the state object's clock when there is one and the system clock otherwise; the epoch
    // time is converted to a local date.
    const qint64 now = p ? p->clock().nowMs() : Clock::system().nowMs();
    return QDateTime::fromMSecsSinceEpoch(now).date();
}

// The windows are fixed only on the first call: the day is today, the range is the seven days
// ending today, and the month starts on the 1st of the current month. Every call still loads.
// Because followVendoCount sits inside the guard, its connection is made once.
void DashboardController::start() {
    if (!m_started) {
        m_started = true;
        const QDate day = today();
        m_selectedDate = day;
        m_selectedMonth = QDate(day.year(), day.month(), 1);
        m_rangeStart = day.addDays(-6);
        m_rangeEnd = day;
        Q_EMIT selectionChanged();
        followVendoCount();
    }
    load();
}

// The handler calls provider() again instead of capturing p, and emits only when the count
// actually differs.
void DashboardController::followVendoCount() {
    AppProvider* p = provider();
    if (!p) return;
    m_vendoCount = p->vendos().size();
    Q_EMIT vendoCountChanged();
    // Only the count is followed: the figures change through the page's own loads.
    m_providerConnection = connect(p, &AppProvider::changed, this, [this] {
        const AppProvider* current = provider();
        const qsizetype count = current ? current->vendos().size() : 0;
        if (count == m_vendoCount) return;
        m_vendoCount = count;
        Q_EMIT vendoCountChanged();
    });
}

// Before start, load hands over to start, which sets m_started and then calls load again, so this
// recursion stops after one step.
void DashboardController::load() {
    if (!m_started) {
        start();
        return;
    }
    setLoading(true);
    launch(doLoad(m_loads.next()), QStringLiteral("Dashboard load"));
}

void DashboardController::pickSalesDate(const QDate& day) {
    if (!day.isValid()) return;
    m_selectedDate = day;
    Q_EMIT selectionChanged();
    load();
}

void DashboardController::pickRange(const QDate& first, const QDate& last) {
    if (!first.isValid() || !last.isValid()) return;
    // Accepts the two ends in either order.
    m_rangeStart = std::min(first, last);
    m_rangeEnd = std::max(first, last);
    Q_EMIT selectionChanged();
    load();
}

void DashboardController::pickSalesMonth(int year, int month) {
    // An impossible month such as 13 yields an invalid QDate, so the pick is ignored.
    const QDate first(year, month, 1);
    if (!first.isValid()) return;
    m_selectedMonth = first;
    Q_EMIT selectionChanged();
    load();
}

// The windows are read before the first co_await, so a pick made during the load cannot mix
// windows; that pick starts a newer load, and the token check discards this one. alive is tested
// after every suspension so that nothing below touches the controller once it reports false.
QCoro::Task<void> DashboardController::doLoad(quint64 token) {
    const auto alive = lifetime();
    const AppProvider::SalesRange range{rangeStartTime(), rangeEndTime()};
    const QDateTime day = dashboard::dayStart(m_selectedDate);
    const QDateTime month = dashboard::dayStart(m_selectedMonth);
    try {
        AppProvider* p = provider();
        if (!p) throw StateError(QStringLiteral("No state object"));
        co_await p->refreshVendos(true);
        if (!alive) co_return;
        const DashboardSalesSummaryModel summary = co_await p->getDashboardSalesSummary(range, day, month);
        if (!alive) co_return;
        if (!m_loads.isCurrent(token)) co_return;
        apply(summary);
        m_bannerText.clear();
        Q_EMIT figuresChanged();
        setLoading(false);
    } catch (...) {
        qCWarning(lcUi).noquote() << QStringLiteral("Dashboard load failed: ") + pennawick::errorText(std::current_exception());
        if (!alive) co_return;
        if (!m_loads.isCurrent(token)) co_return;
        m_bannerText = QStringLiteral("Dashboard totals are temporarily unavailable.");
        Q_EMIT figuresChanged();
        setLoading(false);
    }
}

void DashboardController::apply(const DashboardSalesSummaryModel& summary) {
    m_summary = summary;
    // Daily totals are cut to the week ending today, whatever range was picked.
    m_dailySales = dashboard::lastSevenDaysSales(summary.dailyTotals(), today());
    m_trend = dashboard::trend(m_dailySales);
    QVariantList rows;
    const auto shares = dashboard::vendoShares(summary.topVendos());
    for (qsizetype i = 0; i < shares.size(); ++i) {
        const auto& s = shares.at(i);
        rows.append(QVariantMap{{QStringLiteral("place"), static_cast<int>(i + 1)},
                                {QStringLiteral("vendoName"), s.vendoName},
                                {QStringLiteral("totalText"), formatPeso(s.total)},
                                {QStringLiteral("share"), s.share},
                                {QStringLiteral("percentText"), s.percentText},
                                {QStringLiteral("titled"), s.titled},
                                {QStringLiteral("color"), s.color},
                                {QStringLiteral("rankColor"), s.rankColor}});
    }
    m_topVendosModel->setRecords(rows);
}

void DashboardController::setLoading(bool loading) {
    if (m_isLoading == loading) return;
    m_isLoading = loading;
    Q_EMIT loadingChanged();
}

QString DashboardController::dayLabel() const { return formatMonthDayYear(m_selectedDate); }

// These bounds match yearChoices: January 1 of two years back, up to January 1 of next year.
QDate DashboardController::firstSelectableDate() const { return QDate(today().year() - 2, 1, 1); }
QDate DashboardController::lastSelectableDate() const { return QDate(today().year() + 1, 1, 1); }

QVariantList DashboardController::yearChoices() const {
    QVariantList out;
    const int year = today().year();
    for (int y = year - 2; y <= year + 1; ++y) out.append(y);
    return out;
}

QStringList DashboardController::monthNames() const {
    QStringList out;
    for (int m = 1; m <= 12; ++m) out.append(dashboard::usLocale().monthName(m, QLocale::ShortFormat));
    return out;
}

QString DashboardController::todayTotalText() const { return formatPeso(m_summary.dayAggregate().total()); }
QString DashboardController::rangeTotalText() const { return formatPeso(m_summary.rangeAggregate().total()); }
QString DashboardController::monthTotalText() const { return formatPeso(m_summary.monthAggregate().total()); }
QString DashboardController::transactionsText() const { return QString::number(m_summary.rangeAggregate().count()); }
QString DashboardController::sevenDayAvgText() const {
    return formatCompactPeso(dashboard::sevenDayAverage(m_dailySales));
}
QString DashboardController::topVendosText() const {
    return QString::number(std::min<qsizetype>(m_summary.topVendos().size(), AppProvider::kTopVendoCount));
}
QString DashboardController::projectedSalesText() const {
    return formatCompactPeso(dashboard::projectedSales(m_dailySales));
}

QVariantList DashboardController::trendPoints() const {
    QVariantList out;
    // x is the point's position (0..n-1), not its date; trendNearestIndex and trendDayText map
    // positions back to days.
    for (qsizetype i = 0; i < m_trend.amounts.size(); ++i)
        out.append(QPointF(static_cast<double>(i), m_trend.amounts.at(i)));
    return out;
}

// gridValues and yLabels are filled in the same loop in trend, so indexing both by i stays in
// range.
QVariantList DashboardController::trendTicks() const {
    QVariantList out;
    for (qsizetype i = 0; i < m_trend.gridValues.size(); ++i)
        out.append(QVariantMap{{QStringLiteral("value"), m_trend.gridValues.at(i)},
                               {QStringLiteral("text"), m_trend.yLabels.at(i)}});
    return out;
}

QString DashboardController::pieTotalText() const {
    double sum = 0;
    for (const auto& v : m_summary.topVendos().mid(0, AppProvider::kTopVendoCount)) sum += v.total();
    return formatCompactPeso(sum);
}

QString DashboardController::trendDayText(int index) const {
    // An index outside the points yields an empty string rather than failing an assertion.
    if (index < 0 || index >= m_trend.days.size()) return {};
    return formatMonthDayYear(m_trend.days.at(index));
}

QString DashboardController::trendAmountText(int index) const {
    if (index < 0 || index >= m_trend.amounts.size()) return {};
    return formatPeso(m_trend.amounts.at(index));
}

int DashboardController::trendNearestIndex(double x) const {
    return sales_chart::nearestIndex(x, static_cast<int>(m_trend.amounts.size()));
}

void DashboardController::fillTrendSeries(QObject* series) const { chart_series::fillPoints(series, m_trend.amounts); }

void DashboardController::styleTrendGrid(QObject* axis) {
    QColor grid = dashboard::kGrid;
    grid.setAlphaF(0.14f);
    chart_series::styleGridLines(axis, grid, 6);
}

// The fill fades from the accent at the top, through a faint sky tint at 0.6, to fully transparent
// at the bottom.
void DashboardController::styleTrendArea(QObject* areaSeries) {
    QColor top = dashboard::kAccent;
    top.setAlphaF(0.28f);
    QColor middle = dashboard::kLightSky;
    middle.setAlphaF(0.08f);
    QColor bottom = dashboard::kLightSky;
    bottom.setAlphaF(0);
    chart_series::styleAreaFill(areaSeries, {{0, top}, {0.6, middle}, {1, bottom}});
}

void DashboardController::fillPie(QObject* pieSeries) const {
    QList<chart_series::PieSlice> slices;
    // When the pie is not drawn, an empty slice list is passed. Only titled slices carry their
    // percentage as label text.
    if (pieDrawn()) {
        QFont font;
        font.setPixelSize(12);
        font.setWeight(QFont::ExtraBold);
        for (const auto& s : dashboard::vendoShares(m_summary.topVendos())) {
            // The panel's colour between sections: they stand 2 px apart.
            slices.append({s.titled ? s.percentText : QString(), s.total, s.color, dashboard::kPanel, 2, s.titled,
                           Qt::white, font});
        }
    }
    chart_series::fillPie(pieSeries, slices);
}

}  // namespace pennawick
