#pragma once
// One vendo's page: its sales in a date range (25 a page, searchable, either order) with the
// range's total, count and daily totals; the key (copy, regenerate), edit, delete and reset.
#include "core/clock.h"
#include "models/data_page_model.h"
#include "models/vendo_model.h"
#include "platform/one_shot_timer.h"
#include "screens/common/page_controller.h"
#include "screens/common/record_list_model.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace pennawick {

class VendoDetailsController : public pennawick::PageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pennawick::VendoModel vendo READ vendo WRITE setVendo NOTIFY vendoChanged)
    Q_PROPERTY(pennawick::RecordListModel* transactions READ transactions CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool descending READ descending NOTIFY stateChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY stateChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap dailyTotals READ dailyTotals NOTIFY stateChanged)
    Q_PROPERTY(QString rangeText READ rangeText NOTIFY stateChanged)
    // Whether the rows and figures shown were read for the filter shown.
    Q_PROPERTY(bool figuresRead READ figuresRead NOTIFY stateChanged)
    // Said for as long as the last first-page load failed.
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY stateChanged)
    // The range's days and the range picker's bounds as ISO dates ("2026-12-14").
    Q_PROPERTY(QString rangeStartDay READ rangeStartDay NOTIFY stateChanged)
    Q_PROPERTY(QString rangeEndDay READ rangeEndDay NOTIFY stateChanged)
    Q_PROPERTY(QString firstSelectableDay READ firstSelectableDay NOTIFY stateChanged)
    Q_PROPERTY(QString lastSelectableDay READ lastSelectableDay NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool editSaving READ editSaving NOTIFY editChanged)
    Q_PROPERTY(QString editError READ editError NOTIFY editChanged)

public:
    static constexpr int kSearchDelayMs = 350;
    static constexpr double kLoadMoreDistance = 360;

    explicit VendoDetailsController(QObject* parent = nullptr);
    ~VendoDetailsController() override;

    const VendoModel& vendo() const { return m_vendo; }
    void setVendo(const VendoModel& vendo);
    RecordListModel* transactions() const { return m_transactions; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool descending() const { return m_descending; }
    QString totalText() const;
    QString countText() const;
    bool figuresRead() const { return m_readQuery.has_value(); }
    QString bannerText() const;
    QVariantMap dailyTotals() const;
    QString rangeText() const { return rangeTextFor(m_rangeStart.date(), m_rangeEnd.date()); }
    QDate rangeStart() const { return m_rangeStart.date(); }
    QDate rangeEnd() const { return m_rangeEnd.date(); }
    QString rangeStartDay() const { return dayText(rangeStart()); }
    QString rangeEndDay() const { return dayText(rangeEnd()); }
    QString firstSelectableDay() const { return dayText(pickableBounds(today()).first); }
    QString lastSelectableDay() const { return dayText(pickableBounds(today()).second); }
    bool busy() const { return m_busy; }
    bool editSaving() const { return m_editSaving; }
    QString editError() const { return m_editError; }
    const QDateTime& rangeStartTime() const { return m_rangeStart; }
    const QDateTime& rangeEndTime() const { return m_rangeEnd; }
    double total() const { return m_total; }
    qint64 count() const { return m_count; }
    const QMap<QDate, double>& dailyTotalsByDay() const { return m_dailyTotals; }

    void setClock(const Clock* clock);
    void setTimers(TimerFactory* timers) { m_timers = timers; }

    // The first page with the figures; `forceRefresh` reads the figures past the cache.
    Q_INVOKABLE void reload(bool forceRefresh = false);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    // Every change of the search field (its text, or only its cursor): reloads 350 ms after the last.
    Q_INVOKABLE void searchChanged(const QString& text);
    Q_INVOKABLE void toggleSort();
    // A picked range: the start day's midnight to the end day's last millisecond.
    void selectRange(const QDate& start, const QDate& end);
    // The range picker's pick (ISO dates); a day outside the bounds or not a date changes nothing.
    Q_INVOKABLE void pickRange(const QString& first, const QString& last);
    static QString dayText(const QDate& day) { return day.toString(Qt::ISODate); }
    Q_INVOKABLE void copyKey();
    Q_INVOKABLE void regenerateKey();
    Q_INVOKABLE void openEdit();
    Q_INVOKABLE void saveEdit(const QString& name, const QString& vlan);
    Q_INVOKABLE void closeEdit();
    Q_INVOKABLE void deleteVendo();
    Q_INVOKABLE void resetSales();

    Q_INVOKABLE static QString saleTime(const QDateTime& at);
    Q_INVOKABLE static QString voucherText(const QString& code);
    Q_INVOKABLE static QString amountText(double amount);
    static QString rangeTextFor(const QDate& start, const QDate& end);
    static QString resetNotice(qint64 count);
    // 1 January of the year before last to 1 January of next year.
    static std::pair<QDate, QDate> pickableBounds(const QDate& today);

Q_SIGNALS:
    void vendoChanged();
    void stateChanged();
    void busyChanged();
    void editChanged();
    void editSaved();
    // The key dialog shows the new key.
    void keyRegenerated(const QString& key);
    // The vendo is gone: the page closes.
    void vendoDeleted();

private:
    QCoro::Task<void> loadFirst(bool forceRefresh);
    QCoro::Task<void> loadNext();
    QCoro::Task<void> regenerate();
    QCoro::Task<void> saveVendo(QString name, QString vlan, quint64 form);
    QCoro::Task<void> removeVendo();
    QCoro::Task<void> reset();
    // The vendo of the same id from the state object's list, when it is there.
    void refreshVendoFromList();
    void setBusy(bool busy);
    void setEdit(bool saving, const QString& error);
    QDate today() const { return now().toLocalTime().date(); }
    // The given clock, else the program's.
    QDateTime now() const;

    VendoModel m_vendo;
    RecordListModel* m_transactions;
    const Clock* m_clock = nullptr;
    TimerFactory* m_timers = nullptr;
    std::unique_ptr<OneShotTimer> m_searchTimer;
    QString m_searchText;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    bool m_descending = true;
    std::optional<PageCursor> m_nextCursor;
    // What the rows shown were read for: a next page continues that query.
    struct ListQuery {
        QString vendoId;
        QString search;
        bool descending = true;
        QDateTime start;
        QDateTime end;
        bool operator==(const ListQuery&) const = default;
    };
    ListQuery m_listQuery;
    // The query that the rows and figures shown were read for; none when they were not read.
    std::optional<ListQuery> m_readQuery;
    bool m_stale = false;
    double m_total = 0.0;
    qint64 m_count = 0;
    QMap<QDate, double> m_dailyTotals;
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
    // First-page loads: a later one overtakes the earlier, and a next page of an overtaken list
    // is dropped.
    LoadGeneration m_loads;
    LoadGeneration m_edits;
    bool m_busy = false;
    bool m_editSaving = false;
    QString m_editError;
};

}  // namespace pennawick
