// Vendos and their keys, sales figures, coin-outs and voucher-type scripts.
#include "providers/app_provider.h"

#include "core/errors.h"
#include "core/log.h"
#include "services/database_service.h"

#include <QRandomGenerator>
#include <QTime>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

namespace pennawick {

namespace {

// Bundles the page arguments into one query; the get path passes false for reportFailures and the
// load path passes true, which is the only difference between the two page reads below.
VendoTransactionsPageQuery transactionsPageQuery(std::optional<PageCursor> cursor, bool descending, QDateTime end,
                                                 QString searchText, std::optional<QDateTime> start, QString uid,
                                                 QString vendoId, bool reportFailures) {
    VendoTransactionsPageQuery q;
    q.cursor = std::move(cursor);
    q.descending = descending;
    q.end = std::move(end);
    q.searchText = std::move(searchText);
    q.start = std::move(start);
    q.uid = std::move(uid);
    q.vendoId = std::move(vendoId);
    q.reportFailures = reportFailures;
    return q;
}

// Stable sort, so sales with equal createdAt keep the order the database returned them in.
void sortOldestFirst(QList<VendoTransactionModel>& sales) {
    std::stable_sort(sales.begin(), sales.end(), [](const auto& a, const auto& b) { return a.createdAt() < b.createdAt(); });
}

const QString kVendoKeyAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

QString failureText(const char* prefix, const std::exception_ptr& e) {
    return QString::fromLatin1(prefix) + errorText(e);
}

// Compares labels ignoring surrounding whitespace and case, so " Lobby" and "lobby " count as the
// same name or VLAN.
bool sameLabel(const QString& a, const QString& b) { return a.trimmed().toLower() == b.trimmed().toLower(); }

// Awaits every task, whatever the others did, and raises the first failure once all have ended, so
// no read is left running behind the caller's back.
template<typename T>
QCoro::Task<QList<T>> awaitEach(std::vector<QCoro::Task<T>> tasks) {
    // Results are appended in task order, so results[i] belongs to tasks[i]; callers rely on this
    // to pair totals with vendos by index.
    QList<T> results;
    results.reserve(static_cast<qsizetype>(tasks.size()));
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            results.append(co_await std::move(task));
        } catch (...) {
            // Only the first failure is kept; later ones are dropped, but their tasks have still
            // been awaited.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return results;
}

// Never throws: a failure is stored in the shared slot if it is still empty and the result becomes
// nullopt, so a caller can await several of these in turn and check the slot once at the end.
template<typename T>
QCoro::Task<std::optional<T>> captured(QCoro::Task<T> task, std::exception_ptr* failure) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        if (!*failure) *failure = std::current_exception();
    }
    co_return std::nullopt;
}

// Both bounds are inclusive local times, so a day runs from 00:00:00.000 to 23:59:59.999 and a
// range from one day's start to another day's end covers whole days.
QDateTime localDayStart(const QDate& d) { return QDateTime(d, QTime(0, 0)); }
QDateTime localDayEnd(const QDate& d) { return QDateTime(d, QTime(23, 59, 59, 999)); }

}  // namespace

// --- Keys ---

QString AppProvider::drawVendoKey() {
    // Rejection sampling keeps every character equally likely.
    constexpr quint32 alphabetSize = 36;
    // With the 32-bit max of 4294967295 and 36 symbols, 4294967295 % 36 is 3, so limit is
    // 4294967292 = 36 × 119304647; each symbol then maps from exactly 119304647 accepted values.
    constexpr quint32 limit = std::numeric_limits<quint32>::max() - std::numeric_limits<quint32>::max() % alphabetSize;
    QRandomGenerator* secure = QRandomGenerator::system();
    QString key;
    key.reserve(kVendoKeyLength);
    while (key.size() < kVendoKeyLength) {
        const quint32 v = secure->generate();
        // Only the four values from 4294967292 up are rejected, so a redraw is rare and the loop
        // ends once kVendoKeyLength characters are kept.
        if (v >= limit) continue;
        key.append(kVendoKeyAlphabet.at(static_cast<qsizetype>(v % alphabetSize)));
    }
    return key;
}

QCoro::Task<QString> AppProvider::generateUniqueVendoKey() {
    const Alive alive = _alive();
    for (int attempt = 0; attempt < kVendoKeyAttempts; ++attempt) {
        // Each attempt takes a fresh candidate from m_vendoKeySource and asks the database whether
        // it is free; after kVendoKeyAttempts taken keys the AppException below ends the call.
        const QString key = m_vendoKeySource();
        const bool available = co_await m_databaseService->isVendoKeyAvailable(key);
        // If alive reports false after the await, an empty key is returned and no member is
        // touched.
        if (!alive) co_return {};
        if (available) co_return key;
    }
    throw AppException(QStringLiteral("Unable to generate a unique vendo key. Please try again."));
}

// --- Vendos ---

namespace {
// refreshVendos after a vendo write that succeeded: the write is done whatever this read gives, so
// its failure keeps the list before it and is only logged, never reported as the write's. Touches
// nothing after the read, so the state object may be gone by then.
QCoro::Task<void> refreshVendosAfterWrite(AppProvider* provider) {
    try {
        co_await provider->refreshVendos();
    } catch (...) {
        qCWarning(lcApp).noquote() << QStringLiteral("Vendos not reloaded after a write: ") +
                                          errorText(std::current_exception());
    }
}
}  // namespace

std::optional<QString> AppProvider::_vendoValidationError(const QString& name, const QString& vlan,
                                                          const QString& excludeVendoId) const {
    // The name is checked after the caller trims it, so a name of only spaces is also rejected
    // here.
    if (name.isEmpty()) return QStringLiteral("Vendo name is required.");
    // Matches any vendo other than the one being edited; createVendo passes an empty id and
    // updateVendo passes the vendo's own, so renaming a vendo to its current name is not a clash.
    const auto others = [&](auto clash) {
        return std::any_of(m_vendos.begin(), m_vendos.end(), [&](const VendoModel& v) {
            return v.vendoId() != excludeVendoId && clash(v);
        });
    };
    if (others([&](const VendoModel& v) { return sameLabel(v.name(), name); }))
        return QStringLiteral("Vendo name already exists.");
    // An empty VLAN skips the clash check, so any number of vendos may have no VLAN.
    if (!vlan.isEmpty() && others([&](const VendoModel& v) { return sameLabel(v.vlan(), vlan); }))
        return QStringLiteral("VLAN # already exists.");
    return std::nullopt;
}

// Stores the message for listeners and notifies them; every failure path in this file goes through
// here.
void AppProvider::_reportFailure(QString text) {
    m_errorMessage = std::move(text);
    notifyListeners();
}

QCoro::Task<std::optional<VendoModel>> AppProvider::createVendo(QString name, QString vlan) {
    const Alive alive = _alive();
    // Without a signed-in user nothing is validated or written and no failure is reported.
    if (!m_user) co_return std::nullopt;
    const QString trimmedName = name.trimmed();
    const QString trimmedVlan = vlan.trimmed();
    // A new vendo has no id yet: nothing is left out of the comparison.
    if (auto problem = _vendoValidationError(trimmedName, trimmedVlan, QString())) {
        _reportFailure(*problem);
        co_return std::nullopt;
    }
    // The uid is copied before the first await so the write uses the user who started it.
    const QString uid = m_user->uid;
    try {
        const QString key = co_await generateUniqueVendoKey();
        if (!alive) co_return {};
        VendoModel vendo = co_await m_databaseService->createVendo(trimmedName, uid, key, trimmedVlan);
        if (!alive) co_return {};
        // The list is reloaded before the usage event and the return, so listeners see the new
        // vendo in m_vendos.
        co_await refreshVendosAfterWrite(this);
        if (!alive) co_return {};
        // The usage event is recorded only after the database write succeeded.
        _consumeUsage(usage_events::vendoCreated(vendo.vendoId(), trimmedVlan));
        co_return vendo;
    } catch (...) {
        // After a failure, if alive reports false, the coroutine returns without reporting.
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to create vendo: ", std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AppProvider::updateVendo(QString name, VendoModel vendo, QString vlan,
                                           std::optional<QString> overrideKey) {
    const Alive alive = _alive();
    if (!m_user) co_return false;
    const QString trimmedName = name.trimmed();
    const QString trimmedVlan = vlan.trimmed();
    if (auto problem = _vendoValidationError(trimmedName, trimmedVlan, vendo.vendoId())) {
        _reportFailure(*problem);
        co_return false;
    }
    // The override, or the stored key when there is none, is upper-cased and trimmed, so " ab12 "
    // becomes "AB12" before the comparison.
    const QString key = overrideKey.value_or(vendo.vendoKey()).toUpper().trimmed();
    const bool keyChanged = key != vendo.vendoKey();
    const QString uid = m_user->uid;
    // Stays false when the key is unchanged, so the availability check only runs for a new key.
    bool keyTaken = false;
    try {
        if (keyChanged) {
            const bool available = co_await m_databaseService->isVendoKeyAvailable(key);
            if (!alive) co_return {};
            keyTaken = !available;
        }
        if (!keyTaken) {
            // Name, key and VLAN are written in one update; a taken key skips it and falls through
            // to the report below.
            co_await m_databaseService->updateVendo(vendo, trimmedName, uid, key, trimmedVlan);
            if (!alive) co_return {};
            co_await refreshVendosAfterWrite(this);
            if (!alive) co_return {};
            _consumeUsage(usage_events::vendoUpdated(vendo.vendoId(), trimmedVlan, keyChanged));
            co_return true;
        }
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to update vendo: ", std::current_exception()));
        co_return false;
    }
    // Reached only when the new key was found taken; no write was made.
    _reportFailure(QStringLiteral("Vendo key already exists. Try another key."));
    co_return false;
}

QCoro::Task<bool> AppProvider::deleteVendo(VendoModel vendo) {
    const Alive alive = _alive();
    if (!m_user) co_return false;
    const QString uid = m_user->uid;
    try {
        // The list refresh and usage event run only after the delete succeeded; a throw skips
        // both.
        co_await m_databaseService->deleteVendo(uid, vendo);
        if (!alive) co_return {};
        co_await refreshVendosAfterWrite(this);
        if (!alive) co_return {};
        // The usage event takes the VLAN from the passed-in vendo.
        _consumeUsage(usage_events::vendoDeleted(vendo.vendoId(), vendo.vlan()));
        co_return true;
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to delete vendo: ", std::current_exception()));
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> AppProvider::regenerateVendoKey(VendoModel vendo) {
    const Alive alive = _alive();
    if (!m_user) co_return std::nullopt;
    std::optional<QString> key;
    try {
        key = co_await generateUniqueVendoKey();
        if (!alive) co_return {};
    } catch (...) {
        if (!alive) co_return {};
        // A key that could not be drawn is reported here, and key stays empty so the early return
        // follows.
        _reportFailure(failureText("Failed to regenerate key: ", std::current_exception()));
    }
    if (!key) co_return std::nullopt;
    // The update reports its own failures.
    const bool updated = co_await updateVendo(vendo.name(), vendo, vendo.vlan(), key);
    if (!alive) co_return {};
    if (!updated) co_return std::nullopt;
    co_return key;
}

QCoro::Task<std::optional<qint64>> AppProvider::resetVendoSales(VendoModel vendo) {
    const Alive alive = _alive();
    if (!m_user) co_return std::nullopt;
    const QString uid = m_user->uid;
    try {
        // The database returns how many sales were removed; that count goes into the usage event
        // and back to the caller.
        const qint64 deleted = co_await m_databaseService->resetVendoSales(uid, vendo);
        if (!alive) co_return {};
        // No vendo refresh follows the reset, unlike the vendo writes above.
        _consumeUsage(usage_events::vendoSalesReset(vendo.vendoId(), deleted));
        co_return deleted;
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to reset sales: ", std::current_exception()));
    }
    co_return std::nullopt;
}

// --- Sales ---

QCoro::Task<SalesAggregateModel> AppProvider::getVendoSalesAggregate(QDateTime end, bool forceRefresh,
                                                                     std::optional<QDateTime> start, QString vendoId) {
    const Alive alive = _alive();
    // No user gives a zero total and zero count rather than an error.
    if (!m_user) co_return SalesAggregateModel(0.0, 0);
    VendoSalesQuery q;
    q.end = end;
    q.forceRefresh = forceRefresh;
    q.start = start;
    q.uid = m_user->uid;
    q.vendoId = vendoId;
    // Failures are not caught here; they reach the caller, such as the dashboard summary below.
    co_return co_await m_databaseService->getVendoSalesAggregate(q);
}

QCoro::Task<QMap<QDate, double>> AppProvider::getVendoDailySalesAggregate(QDateTime end, bool forceRefresh,
                                                                          QDateTime start, QString vendoId) {
    const Alive alive = _alive();
    if (!m_user) co_return QMap<QDate, double>();
    VendoDailySalesQuery q;
    q.end = end;
    q.forceRefresh = forceRefresh;
    q.start = start;
    q.uid = m_user->uid;
    q.vendoId = vendoId;
    // Days come back as QDate keys, so the map iterates in calendar order.
    co_return co_await m_databaseService->getVendoDailySalesAggregate(q);
}

QCoro::Task<DataPage<VendoTransactionModel>> AppProvider::getVendoTransactionsPage(std::optional<PageCursor> cursor,
                                                                                   bool descending, QDateTime end,
                                                                                   QString searchText,
                                                                                   std::optional<QDateTime> start,
                                                                                   QString vendoId) {
    const Alive alive = _alive();
    // No user gives an empty page rather than an error.
    if (!m_user) co_return DataPage<VendoTransactionModel>::empty();
    const VendoTransactionsPageQuery q =
        transactionsPageQuery(cursor, descending, end, searchText, start, m_user->uid, vendoId, false);
    co_return co_await m_databaseService->getVendoTransactionsPage(q);
}

QCoro::Task<QList<VendoTransactionModel>> AppProvider::getAllVendoTransactions(QDateTime end, QDateTime start) {
    const Alive alive = _alive();
    if (!m_user) co_return QList<VendoTransactionModel>();
    // The list is sorted here, oldest first, whatever order the database returned.
    QList<VendoTransactionModel> sales = co_await m_databaseService->getAllVendoTransactions(m_user->uid, end, start);
    if (!alive) co_return {};
    sortOldestFirst(sales);
    co_return sales;
}

// Runs at most kBreakdownBatchSize reads at a time, all forced to refresh; a later batch starts
// only after the earlier one has ended, so a failure in one batch stops before the next is
// started.
QCoro::Task<QList<SalesAggregateModel>> AppProvider::_vendoSalesAggregates(QList<VendoModel> vendos, QDateTime end,
                                                                          QDateTime start, QString uid) {
    const Alive alive = _alive();
    QList<SalesAggregateModel> all;
    all.reserve(vendos.size());
    // With a batch size of 10 and 23 vendos, the batches are [0,10), [10,20) and [20,23).
    for (qsizetype first = 0; first < vendos.size(); first += kBreakdownBatchSize) {
        const qsizetype last = std::min<qsizetype>(first + kBreakdownBatchSize, vendos.size());
        std::vector<QCoro::Task<SalesAggregateModel>> reads;
        for (qsizetype i = first; i < last; ++i) {
            VendoSalesQuery q;
            q.end = end;
            q.forceRefresh = true;
            q.start = start;
            q.uid = uid;
            q.vendoId = vendos.at(i).vendoId();
            reads.push_back(m_databaseService->getVendoSalesAggregate(q));
        }
        // Every read in the batch is awaited before a failure is rethrown, and totals keep the
        // vendos' order.
        const QList<SalesAggregateModel> totals = co_await awaitEach(std::move(reads));
        if (!alive) co_return {};
        all.append(totals);
    }
    co_return all;
}

QCoro::Task<QList<VendoSalesBreakdownModel>> AppProvider::getVendoSalesBreakdown(QDateTime end, QDateTime start) {
    const Alive alive = _alive();
    if (!m_user || m_vendos.isEmpty()) co_return QList<VendoSalesBreakdownModel>();
    // A copy of the list, so the index pairing below still holds if m_vendos is replaced during
    // the await.
    const QList<VendoModel> vendos = m_vendos;
    const QList<SalesAggregateModel> totals = co_await _vendoSalesAggregates(vendos, end, start, m_user->uid);
    if (!alive) co_return {};
    QList<VendoSalesBreakdownModel> kept;
    for (qsizetype i = 0; i < vendos.size(); ++i) {
        const SalesAggregateModel& t = totals.at(i);
        // A vendo is kept when it has a positive total or any transactions, so a vendo with zero
        // total but three sales still appears.
        if (t.total() > 0 || t.count() != 0) kept.append(VendoSalesBreakdownModel(vendos.at(i).name(), t.total()));
    }
    // Highest total first; the stable sort keeps m_vendos order among equal totals.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.total() > b.total(); });
    co_return kept;
}

QCoro::Task<DashboardSalesSummaryModel> AppProvider::getDashboardSalesSummary(SalesRange range, QDateTime day,
                                                                              QDateTime month) {
    const Alive alive = _alive();
    if (!m_user) co_return DashboardSalesSummaryModel();
    // The clock's milliseconds become a local date-time, so "today" is the local calendar day.
    const QDate today = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).date();
    // Calendar days, not 24-hour steps: across a daylight-saving change they differ by an hour.
    const QDateTime weekStart = localDayStart(today.addDays(-6));
    // Starting six days back and ending at today's last millisecond covers seven calendar days,
    // today included.
    const QDateTime weekEnd = localDayEnd(today);
    // The chosen day and month are read in local time, so their bounds match the local day and
    // month boundaries.
    const QDate chosenDay = day.toLocalTime().date();
    const QDate monthDate = month.toLocalTime().date();
    const QDate firstOfMonth(monthDate.year(), monthDate.month(), 1);
    const QDateTime monthStart = localDayStart(firstOfMonth);
    // The first day of the next month minus one millisecond gives 23:59:59.999 on the last day of
    // the chosen month, whether it has 28 or 31 days.
    const QDateTime monthEnd = localDayStart(firstOfMonth.addMonths(1)).addMSecs(-1);

    // All five start now and run side by side.
    std::exception_ptr failure;
    // Each read is wrapped by captured, so a failure is stored in failure instead of stopping the
    // awaits that follow.
    auto rangeRead = captured(getVendoSalesAggregate(range.end, true, range.start), &failure);
    auto dayRead = captured(getVendoSalesAggregate(localDayEnd(chosenDay), true, localDayStart(chosenDay)), &failure);
    auto monthRead = captured(getVendoSalesAggregate(monthEnd, true, monthStart), &failure);
    auto dailyRead = captured(getVendoDailySalesAggregate(weekEnd, true, weekStart), &failure);
    auto breakdownRead = captured(getVendoSalesBreakdown(range.end, range.start), &failure);
    // Each is awaited even once this object is gone: none may be left running.
    const auto rangeTotal = co_await std::move(rangeRead);
    const auto dayTotal = co_await std::move(dayRead);
    const auto monthTotal = co_await std::move(monthRead);
    const auto daily = co_await std::move(dailyRead);
    const auto breakdown = co_await std::move(breakdownRead);
    // A stored failure is rethrown once all five have ended; otherwise every optional is filled,
    // because a read that fails always leaves failure set.
    if (failure) std::rethrow_exception(failure);
    // The breakdown is already sorted by total, so mid keeps the top kTopVendoCount vendos, or
    // fewer if fewer had sales.
    co_return DashboardSalesSummaryModel(*rangeTotal, *dayTotal, *monthTotal, *daily,
                                         breakdown->mid(0, kTopVendoCount));
}

// --- Coin-outs ---

QCoro::Task<QList<VendoCoinsOutModel>> AppProvider::getVendoCoinsOutRecords(std::optional<QDateTime> cursor,
                                                                            QString vendoId) {
    const Alive alive = _alive();
    if (!m_user) co_return QList<VendoCoinsOutModel>();
    const QString uid = m_user->uid;
    try {
        // A failure is reported and an empty list returned, so the caller sees the same result as
        // a vendo with no records.
        co_return co_await m_databaseService->getVendoCoinsOutRecords(cursor, uid, vendoId);
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to load coins out records: ", std::current_exception()));
    }
    co_return QList<VendoCoinsOutModel>();
}

QCoro::Task<QHash<QString, double>> AppProvider::loadVendoSalesTotals(QDateTime end, QDateTime start) {
    const Alive alive = _alive();
    // Unlike the breakdown, every vendo gets an entry, zero totals included, keyed by vendo id.
    if (!m_user || m_vendos.isEmpty()) co_return QHash<QString, double>();
    const QList<VendoModel> vendos = m_vendos;
    const QList<SalesAggregateModel> totals = co_await _vendoSalesAggregates(vendos, end, start, m_user->uid);
    if (!alive) co_return {};
    QHash<QString, double> byVendo;
    // Totals pair with vendos by index, which holds because the aggregates keep the input order.
    for (qsizetype i = 0; i < vendos.size(); ++i) byVendo.insert(vendos.at(i).vendoId(), totals.at(i).total());
    co_return byVendo;
}

QCoro::Task<DataPage<VendoTransactionModel>> AppProvider::loadVendoTransactionsPage(std::optional<PageCursor> cursor,
                                                                                    bool descending, QDateTime end,
                                                                                    QString searchText,
                                                                                    std::optional<QDateTime> start,
                                                                                    QString vendoId) {
    const Alive alive = _alive();
    if (!m_user) co_return DataPage<VendoTransactionModel>::empty();
    const VendoTransactionsPageQuery q =
        transactionsPageQuery(cursor, descending, end, searchText, start, m_user->uid, vendoId, true);
    co_return co_await m_databaseService->getVendoTransactionsPage(q);
}

QCoro::Task<std::optional<QList<VendoCoinsOutModel>>> AppProvider::loadVendoCoinsOutRecords(
    std::optional<QDateTime> cursor, QString vendoId) {
    const Alive alive = _alive();
    // With no user this returns an empty list, while a failed read returns nullopt, so the caller
    // can tell "no user or no records" apart from a failure.
    if (!m_user) co_return QList<VendoCoinsOutModel>();
    const QString uid = m_user->uid;
    try {
        co_return co_await m_databaseService->getVendoCoinsOutRecords(cursor, uid, vendoId);
    } catch (...) {
        if (!alive) co_return std::nullopt;
        _reportFailure(failureText("Failed to load coins out records: ", std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<VendoCoinsOutModel>> AppProvider::executeVendoCoinsOut(VendoModel vendo) {
    const Alive alive = _alive();
    if (!m_user) co_return std::nullopt;
    const QString uid = m_user->uid;
    try {
        // The record's amount and transaction count from the database feed the usage event.
        VendoCoinsOutModel record = co_await m_databaseService->executeVendoCoinsOut(uid, vendo);
        if (!alive) co_return {};
        _consumeUsage(usage_events::vendoCoinsOut(vendo.vendoId(), record.amount(), record.transactionCount()));
        co_return record;
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to record coins out: ", std::current_exception()));
    }
    co_return std::nullopt;
}

// --- Voucher-type scripts ---

QCoro::Task<std::optional<VoucherTypeScriptModel>> AppProvider::createVoucherTypeScript(QString script,
                                                                                        QString validity,
                                                                                        VendoModel vendo,
                                                                                        double amount) {
    const Alive alive = _alive();
    if (!m_user) co_return std::nullopt;
    const QString uid = m_user->uid;
    // m_loadToken is read before the first await so that a change during the write and reload can
    // be detected before the list is stored.
    const quint64 generation = m_loadToken;
    try {
        VoucherTypeScriptModel record =
            co_await m_databaseService->createVoucherTypeScript(amount, script, uid, validity, vendo);
            if (!alive) co_return {};
        // The full list is reloaded after the create instead of inserting the record, so
        // m_voucherTypeScripts matches the store.
        auto scripts = co_await m_databaseService->getVoucherTypeScripts(uid, true);
        if (!alive) co_return {};
        // A sign-out meanwhile owns the list now.
        if (generation == m_loadToken) m_voucherTypeScripts = scripts;
        // The usage event and the notification still happen when the reloaded list was dropped,
        // since the record itself was saved.
        _consumeUsage(usage_events::voucherTypeScriptCreated(record.scriptId(), vendo.vendoId(), amount, validity));
        notifyListeners();
        co_return record;
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to save voucher type: ", std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AppProvider::deleteVoucherTypeScript(QString scriptId) {
    const Alive alive = _alive();
    if (!m_user) co_return false;
    const QString uid = m_user->uid;
    const quint64 generation = m_loadToken;
    try {
        // The id becomes one segment of a store path: anything else would reach another document.
        if (scriptId.isEmpty() || scriptId.contains(QLatin1Char('/')))
            throw StateError(QStringLiteral("Invalid voucher type id."));
        co_await m_databaseService->deleteVoucherTypeScript(scriptId, uid);
        if (!alive) co_return {};
        // The list is reloaded rather than edited in place, for the same reason as in
        // createVoucherTypeScript.
        auto scripts = co_await m_databaseService->getVoucherTypeScripts(uid, true);
        if (!alive) co_return {};
        // The reloaded list is stored only if m_loadToken has not changed since the call began.
        if (generation == m_loadToken) m_voucherTypeScripts = scripts;
        _consumeUsage(usage_events::voucherTypeScriptDeleted(scriptId));
        notifyListeners();
        co_return true;
    } catch (...) {
        if (!alive) co_return {};
        _reportFailure(failureText("Failed to delete voucher type: ", std::current_exception()));
    }
    co_return false;
}

}  // namespace pennawick
