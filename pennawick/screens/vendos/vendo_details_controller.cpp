/*
 * Backs one vendo's detail page: a searchable, sortable, paged list of its sales in a date range
 * with the range's total, count and daily totals, plus key, edit, delete and sales-reset actions.
 * Filter changes (search, sort, range) set state and call reload, which starts loadFirst.
 * loadFirst reads the first page and both aggregates side by side and applies them only if no
 * newer load began. loadNext appends pages using the cursor and query of the rows shown.
 * m_readQuery records what the shown figures were read for, and together with m_stale it decides
 * figuresRead and the banner.
 */
#include "screens/vendos/vendo_details_controller.h"

#include "core/errors.h"
#include "core/formats.h"
#include "core/log.h"
#include "platform/clipboard.h"
#include "providers/app_provider.h"
#include "screens/vendos/vendo_texts.h"
#include "widgets/app_notification.h"
#include "widgets/calendar_picker.h"

#include <QLocale>
#include <QTime>

#include <algorithm>

#include <exception>

namespace pennawick {

namespace {

// Shown as the banner when nothing valid for the current filter was read, and as the notice after
// any failed read.
const QString kUnavailable = QStringLiteral("Transactions are temporarily unavailable.");
const QString kNotCurrent =
    QStringLiteral("Transactions could not be refreshed. The figures shown are from the last successful refresh.");

// Awaits a read that already runs; its failure is kept for later instead of leaving the wait, so
// every read of a load has ended before the load decides.
template<typename T>
QCoro::Task<std::optional<T>> settled(QCoro::Task<T> task, std::exception_ptr* failure) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        // Only the first failure caught is kept; a later one is dropped, so the log names the
        // first.
        if (!*failure) *failure = std::current_exception();
    }
    // An empty result always comes with failure set, so a caller that finds failure empty may
    // dereference every result.
    co_return std::nullopt;
}

// yyyy-MM-dd keys sort as text in the same order as the dates, so dailyTotals keeps its day order.
QString dayKey(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

VendoDetailsController::VendoDetailsController(QObject* parent)
    : PageController(parent), m_transactions(new RecordListModel(QStringLiteral("createdAt"), this)) {
    m_transactions->setRecordType<VendoTransactionModel>();
    // The range starts as the local day of now(), which at this point uses the provider's clock or
    // the system clock, since no clock has been set.
    const vendo_texts::Bounds day = vendo_texts::dayOf(now());
    m_rangeStart = day.start;
    m_rangeEnd = day.end;
}

VendoDetailsController::~VendoDetailsController() = default;

QDateTime VendoDetailsController::now() const {
    // An injected clock wins, then the provider's, then the system clock when there is no
    // provider.
    if (m_clock) return m_clock->now();
    const AppProvider* p = provider();
    return p ? p->clock().now() : Clock::system().now();
}

void VendoDetailsController::setClock(const Clock* clock) {
    m_clock = clock;
    // A new clock moves the range to that clock's day; nothing is reloaded here.
    const vendo_texts::Bounds day = vendo_texts::dayOf(now());
    m_rangeStart = day.start;
    m_rangeEnd = day.end;
    Q_EMIT stateChanged();
}

void VendoDetailsController::setVendo(const VendoModel& vendo) {
    if (vendo == m_vendo) return;
    m_vendo = vendo;
    Q_EMIT vendoChanged();
}

// --- Texts ---

QString VendoDetailsController::totalText() const {
    // An unread total shows unreadFigure() after the P instead of m_total, which is 0 after a
    // failed load cleared it.
    return figuresRead() ? formatPesoPlain(m_total) : QStringLiteral("P") + unreadFigure();
}

QString VendoDetailsController::countText() const {
    return (figuresRead() ? QString::number(m_count) : unreadFigure()) + QStringLiteral(" tx");
}

QString VendoDetailsController::bannerText() const {
    if (!m_stale) return QString();
    // Stale with figures still read for this filter means they are old but valid; stale without
    // them means nothing valid is shown.
    return figuresRead() ? kNotCurrent : kUnavailable;
}

QVariantMap VendoDetailsController::dailyTotals() const {
    QVariantMap out;
    for (auto it = m_dailyTotals.cbegin(); it != m_dailyTotals.cend(); ++it) out.insert(dayKey(it.key()), it.value());
    return out;
}

QString VendoDetailsController::saleTime(const QDateTime& at) { return vendo_texts::saleTime(at); }

QString VendoDetailsController::voucherText(const QString& code) {
    return code.isEmpty() ? QStringLiteral("(No voucher code)") : code;
}

QString VendoDetailsController::amountText(double amount) { return formatPesoPlain(amount); }

QString VendoDetailsController::rangeTextFor(const QDate& start, const QDate& end) {
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QString pattern = QStringLiteral("MMM d, yyyy");
    return QStringLiteral("Range: ") + us.toString(start, pattern) + QStringLiteral(" - ") + us.toString(end, pattern);
}

QString VendoDetailsController::resetNotice(qint64 count) {
    return QStringLiteral("Sales reset. ") + vendo_texts::transactionCount(count) + QStringLiteral(" cleared.");
}

std::pair<QDate, QDate> VendoDetailsController::pickableBounds(const QDate& today) {
    // For a today in year Y the picker allows 1 January of Y-2 through 1 January of Y+1.
    return {QDate(today.year() - 2, 1, 1), QDate(today.year() + 1, 1, 1)};
}

// --- Loading ---

void VendoDetailsController::reload(bool forceRefresh) { launch(loadFirst(forceRefresh), QStringLiteral("Vendo transactions")); }

void VendoDetailsController::loadMore() {
    if (m_loading || m_loadingMore || !m_hasMore) return;
    launch(loadNext(), QStringLiteral("Vendo transactions"));
}

void VendoDetailsController::scrolled(double offset, double maxOffset) {
    if (m_loading || m_loadingMore || !m_hasMore) return;
    if (offset >= maxOffset - kLoadMoreDistance) loadMore();
}

QCoro::Task<void> VendoDetailsController::loadFirst(bool forceRefresh) {
    const auto alive = lifetime();
    // Taking a new generation makes every earlier first-page or next-page load drop its result.
    const quint64 token = m_loads.next();
    m_searchTimer.reset();
    m_loading = true;
    m_loadingMore = false;
    m_hasMore = true;
    m_nextCursor.reset();
    Q_EMIT stateChanged();

    AppProvider* p = provider();
    // The query is captured now, so filter changes made while the reads run belong to the next
    // load.
    const ListQuery query{m_vendo.vendoId(), m_searchText, m_descending, m_rangeStart, m_rangeEnd};
    std::exception_ptr failure;
    // All three run side by side. Each holds a pointer to `failure`, so all three are awaited
    // before this load may stop, whatever became of the page meanwhile.
    auto pageRead = settled(p->loadVendoTransactionsPage(std::nullopt, query.descending, query.end, query.search,
                                                         query.start, query.vendoId),
                            &failure);
    auto totalRead = settled(p->getVendoSalesAggregate(query.end, forceRefresh, query.start, query.vendoId), &failure);
    auto dailyRead =
        settled(p->getVendoDailySalesAggregate(query.end, forceRefresh, query.start, query.vendoId), &failure);
    const auto page = co_await std::move(pageRead);
    const auto total = co_await std::move(totalRead);
    const auto daily = co_await std::move(dailyRead);
    // The check comes only after all three reads ended, because each settled task still writes
    // through the pointer to this frame's failure.
    if (!alive || !m_loads.isCurrent(token)) co_return;
    // Recorded even on failure, so a later loadNext continues this query; m_hasMore is false then,
    // so no next page starts until a first page succeeds.
    m_listQuery = query;

    m_loading = false;
    if (failure) {
        qCWarning(lcUi).noquote() << QStringLiteral("Vendo transaction load failed: ") + pennawick::errorText(failure);
        // What was read for this same filter stays, marked; what was read for another is not
        // passed off as this one's.
        if (m_readQuery != query) {
            m_readQuery.reset();
            m_transactions->clear();
            m_total = 0.0;
            m_count = 0;
            m_dailyTotals.clear();
        }
        m_stale = true;
        // Nothing to continue after: the next first-page load tries again.
        m_hasMore = false;
        Q_EMIT stateChanged();
        notify(kUnavailable, AppNotificationVariant::Info);
        co_return;
    }
    // Reaching here means no read failed, so page, total and daily all hold values.
    m_readQuery = query;
    m_stale = false;
    m_transactions->setList(page->items());
    m_total = total->total();
    m_count = total->count();
    m_dailyTotals = *daily;
    m_hasMore = page->hasMore();
    m_nextCursor = page->nextCursor();
    Q_EMIT stateChanged();
}

QCoro::Task<void> VendoDetailsController::loadNext() {
    const auto alive = lifetime();
    // Nothing else loads now (a first page or another next page would have stopped this one); a
    // first-page load started while it runs overtakes it, so it never appends to a newer list.
    const quint64 list = m_loads.next();
    m_loadingMore = true;
    Q_EMIT stateChanged();
    AppProvider* p = provider();
    // The next page of the rows shown, not of a search typed since and not yet loaded.
    const ListQuery query = m_listQuery;
    std::exception_ptr failure;
    auto pageRead = settled(p->loadVendoTransactionsPage(m_nextCursor, query.descending, query.end, query.search,
                                                         query.start, query.vendoId),
                            &failure);
    const auto page = co_await std::move(pageRead);
    // A first-page load started meanwhile took a newer generation, so these rows, meant for the
    // old list, are dropped.
    if (!alive || !m_loads.isCurrent(list)) co_return;
    m_loadingMore = false;
    if (failure) {
        // The rows stay, and so does hasMore: scrolling asks for the page again.
        qCWarning(lcUi).noquote() << QStringLiteral("Vendo transaction load failed: ") + pennawick::errorText(failure);
        Q_EMIT stateChanged();
        notify(kUnavailable, AppNotificationVariant::Info);
        co_return;
    }
    m_transactions->appendList(page->items());
    m_hasMore = page->hasMore();
    m_nextCursor = page->nextCursor();
    Q_EMIT stateChanged();
}

void VendoDetailsController::searchChanged(const QString& text) {
    // Stored at once; the reload the timer starts reads it then, so only the latest text is
    // searched.
    m_searchText = text;
    TimerFactory& timers = m_timers ? *m_timers : TimerFactory::qt();
    // The callback holds a QPointer, so a timer that fires after the controller is gone does
    // nothing.
    const QPointer<VendoDetailsController> self(this);
    m_searchTimer = timers.startOneShot(std::chrono::milliseconds(kSearchDelayMs), [self] {
        if (self) self->reload(false);
    });
}

void VendoDetailsController::toggleSort() {
    // A sort change reloads without forceRefresh, so the aggregates may come from the cache.
    m_descending = !m_descending;
    Q_EMIT stateChanged();
    reload(false);
}

void VendoDetailsController::selectRange(const QDate& start, const QDate& end) {
    // An invalid date on either end leaves the range and the list as they are.
    if (!start.isValid() || !end.isValid()) return;
    m_rangeStart = QDateTime(start, QTime(0, 0));
    // Both ends are local times, matching vendo_texts::dayOf, so a one-day pick spans the same
    // window as the default range.
    m_rangeEnd = QDateTime(end, QTime(23, 59, 59, 999));
    Q_EMIT stateChanged();
    reload(false);
}

void VendoDetailsController::pickRange(const QString& first, const QString& last) {
    const QDate from = QDate::fromString(first, Qt::ISODate);
    const QDate to = QDate::fromString(last, Qt::ISODate);
    const auto [lowest, highest] = pickableBounds(today());
    if (!calendar::selectable(from, lowest, highest) || !calendar::selectable(to, lowest, highest)) return;
    // The two picks may come in either order: picking a later day first still gives start before
    // end.
    selectRange(std::min(from, to), std::max(from, to));
}

// --- Key ---

void VendoDetailsController::copyKey() {
    Clipboard::current().setText(m_vendo.vendoKey());
    notify(QStringLiteral("Vendo key copied."), AppNotificationVariant::Copy);
}

void VendoDetailsController::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void VendoDetailsController::refreshVendoFromList() {
    // Linear search by id; with no match m_vendo stays as it is, and setVendo emits only if the
    // found record differs.
    for (const auto& v : provider()->vendos()) {
        if (v.vendoId() == m_vendo.vendoId()) {
            setVendo(v);
            return;
        }
    }
}

void VendoDetailsController::regenerateKey() { launch(regenerate(), QStringLiteral("Key regeneration")); }

QCoro::Task<void> VendoDetailsController::regenerate() {
    const auto alive = lifetime();
    // The page shows busy while the key call runs; the list refresh after it is not covered.
    setBusy(true);
    AppProvider* p = provider();
    const std::optional<QString> key = co_await p->regenerateVendoKey(m_vendo);
    if (!alive) co_return;
    setBusy(false);
    if (!key) {
        notifyError(failureText(QStringLiteral("Failed to regenerate key")));
        co_return;
    }
    // The stored key is the one that came back: shown, copied and kept by a later edit even when
    // the list read below fails or gives an older record.
    setVendo(m_vendo.copyWith(m_vendo.name(), m_vendo.updatedAt(), *key, m_vendo.vlan()));
    try {
        co_await p->refreshVendos();
        if (!alive) co_return;
        const VendoModel kept = m_vendo;
        refreshVendoFromList();
        // If the refreshed list still carries an older key, the record set above is put back, so
        // the returned key is the one shown.
        if (m_vendo.vendoKey() != *key) setVendo(kept);
    } catch (...) {
        if (!alive) co_return;
        qCWarning(lcUi).noquote() << "Vendo refresh failed:" << pennawick::errorText(std::current_exception());
    }
    // Success is reported even when the list refresh failed, since the new key is already stored
    // and shown.
    notify(QStringLiteral("New key generated: ") + *key, AppNotificationVariant::Success);
    Q_EMIT keyRegenerated(*key);
}

// --- Edit ---

void VendoDetailsController::setEdit(bool saving, const QString& error) {
    if (m_editSaving == saving && m_editError == error) return;
    m_editSaving = saving;
    m_editError = error;
    Q_EMIT editChanged();
}

void VendoDetailsController::openEdit() {
    // Opening the form starts a new generation, so a save begun from an earlier opening no longer
    // applies its result.
    m_edits.next();
    setEdit(false, QString());
}

void VendoDetailsController::closeEdit() {
    // A save still running when the form closes finds its generation gone and leaves the form
    // state alone.
    m_edits.invalidate();
    setEdit(false, QString());
}

void VendoDetailsController::saveEdit(const QString& name, const QString& vlan) {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) {
        // The name check comes first, so an empty name shows its error even while a save runs, and
        // the saving flag is kept.
        setEdit(m_editSaving, QStringLiteral("Vendo name is required"));
        return;
    }
    if (m_editSaving) return;
    setEdit(true, m_editError);
    // Each save takes a new edit generation, so a save overtaken by closing or reopening the form
    // is dropped.
    launch(saveVendo(trimmedName, vlan.trimmed(), m_edits.next()), QStringLiteral("Vendo update"));
}

QCoro::Task<void> VendoDetailsController::saveVendo(QString name, QString vlan, quint64 form) {
    const auto alive = lifetime();
    AppProvider* p = provider();
    const bool updated = co_await p->updateVendo(name, m_vendo, vlan);
    if (!alive || !m_edits.isCurrent(form)) co_return;
    if (!updated) {
        setEdit(false, failureText(QStringLiteral("Failed to update vendo")));
        co_return;
    }
    // The form is done: its generation is ended, and editSaved lets the page close it before the
    // list is refreshed.
    m_edits.invalidate();
    setEdit(false, QString());
    Q_EMIT editSaved();
    try {
        co_await p->refreshVendos();
        if (!alive) co_return;
        refreshVendoFromList();
        // The success notice appears only when the list refresh also succeeded; a failed refresh
        // is only logged.
        notify(QStringLiteral("Vendo updated."), AppNotificationVariant::Success);
    } catch (...) {
        if (!alive) co_return;
        qCWarning(lcUi).noquote() << "Vendo refresh failed:" << pennawick::errorText(std::current_exception());
    }
}

// --- Delete and reset ---

void VendoDetailsController::deleteVendo() { launch(removeVendo(), QStringLiteral("Vendo delete")); }

QCoro::Task<void> VendoDetailsController::removeVendo() {
    const auto alive = lifetime();
    setBusy(true);
    const bool deleted = co_await provider()->deleteVendo(m_vendo);
    if (!alive) co_return;
    setBusy(false);
    if (deleted) {
        Q_EMIT vendoDeleted();
        co_return;
    }
    notifyError(failureText(QStringLiteral("Failed to delete vendo")));
}

void VendoDetailsController::resetSales() { launch(reset(), QStringLiteral("Sales reset")); }

QCoro::Task<void> VendoDetailsController::reset() {
    const auto alive = lifetime();
    setBusy(true);
    const std::optional<qint64> count = co_await provider()->resetVendoSales(m_vendo);
    if (!alive) co_return;
    setBusy(false);
    if (!count) {
        notifyError(failureText(QStringLiteral("Failed to reset sales")));
        co_return;
    }
    // Awaited rather than launched, and forced past the cache, so the notice follows fresh
    // figures; an overtaken reload returns early and the notice still shows.
    co_await loadFirst(true);
    if (!alive) co_return;
    notify(resetNotice(*count), AppNotificationVariant::Delete);
}

}  // namespace pennawick
