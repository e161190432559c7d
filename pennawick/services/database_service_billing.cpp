// The billing day, the usage, wallet and top-up documents that the backend writes, and the two
// backend functions.
#include "services/database_service.h"

#include "core/billing_day.h"
#include "core/errors.h"

namespace pennawick {

namespace {

// A missing usage document becomes an empty summary for the requested date key, so callers always
// get a summary and never a failure for a day with no usage yet. An existing document is parsed
// under its own snapshot id.
UsageSummaryModel usageOf(const DocumentSnapshot& snap, const QString& dateKey) {
    if (!snap.exists) return UsageSummaryModel::empty(dateKey);
    return UsageSummaryModel::fromMap(snap.id, snap.data);
}

// A missing wallet document is passed on as nullopt, which leaves the default wallet to
// WalletModel::fromMap.
WalletModel walletOf(const DocumentSnapshot& snap) {
    return WalletModel::fromMap(snap.exists ? std::optional<ValueMap>(snap.data) : std::nullopt);
}

// Both a missing document and one with no fields give nullopt, so a top-up stream reports "no
// top-up" rather than a model parsed from nothing.
std::optional<WalletTopupModel> topupOf(const DocumentSnapshot& snap) {
    if (!snap.exists || snap.data.isEmpty()) return std::nullopt;
    return WalletTopupModel::fromMap(snap.id, snap.data);
}

// The models keep the order of the query's documents; nothing is re-sorted here.
QList<WalletTopupModel> topupsOf(const QuerySnapshot& snap) {
    QList<WalletTopupModel> out;
    out.reserve(snap.size());
    for (const auto& d : snap.docs) out.append(WalletTopupModel::fromMap(d.id, d.data));
    return out;
}

}  // namespace

// --- Billing day ---

QString DatabaseService::currentBillingDateKey(const Clock& clock) { return billing_day::currentBillingDateKey(clock); }

QDateTime DatabaseService::_manilaNow(const Clock& clock) { return billing_day::manilaNow(clock); }

std::chrono::milliseconds DatabaseService::durationUntilNextBillingDay(const Clock& clock) {
    return billing_day::durationUntilNextBillingDay(clock);
}

// --- Usage ---

Stream<UsageSummaryModel> DatabaseService::getCurrentUsageStream(QString uid, QString dateKey) {
    // Every snapshot of the watch maps to a summary, including one for a document that does not
    // exist yet. The date key is captured by value, so the stream keeps the day it was opened with
    // even after the billing day turns.
    return m_store->watchDocument(_usageDailyDocRef(uid, dateKey))
        .map([dateKey](const DocumentSnapshot& snap) { return usageOf(snap, dateKey); });
}

QCoro::Task<UsageSummaryModel> DatabaseService::_loadUsage(QString uid, QString dateKey) {
    const DocumentSnapshot snap = co_await m_store->get(_usageDailyDocRef(uid, dateKey));
    co_return usageOf(snap, dateKey);
}

QCoro::Task<UsageSummaryModel> DatabaseService::getCurrentUsage(QString uid) {
    // The date key comes from m_clock at call time. Because the cache key holds both uid and date,
    // a new billing day gets a new cache entry rather than reusing the previous day's.
    const QString dateKey = currentBillingDateKey(*m_clock);
    const QString key = QStringLiteral("usage_current:") + uid + QLatin1Char(':') + dateKey;
    // Dropping the entry first keeps this call from being answered with an earlier usage value;
    // the load that follows refills the entry.
    m_cache.drop(key);
    // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
    std::function<QCoro::Task<UsageSummaryModel>()> loader = [this, uid, dateKey] { return _loadUsage(uid, dateKey); };
    co_return co_await _cached<UsageSummaryModel>(key, std::move(loader), kBillingLifetime);
}

// --- Wallet and top-ups ---

Stream<WalletModel> DatabaseService::getWalletStream(QString uid) {
    return m_store->watchDocument(_walletRef(uid)).map([](const DocumentSnapshot& snap) { return walletOf(snap); });
}

QCoro::Task<WalletModel> DatabaseService::_loadWallet(QString uid) {
    const DocumentSnapshot snap = co_await m_store->get(_walletRef(uid));
    co_return walletOf(snap);
}

QCoro::Task<WalletModel> DatabaseService::getWallet(QString uid) {
    const QString key = QStringLiteral("wallet:") + uid;
    m_cache.drop(key);
    std::function<QCoro::Task<WalletModel>()> loader = [this, uid] { return _loadWallet(uid); };
    co_return co_await _cached<WalletModel>(key, std::move(loader), kBillingLifetime);
}

// Building the top-up path can throw. Catching it here turns the exception into the stream's
// error, so the caller gets a failing stream instead of an exception from this call.
Stream<std::optional<WalletTopupModel>> DatabaseService::getWalletTopupStream(QString uid, QString topupId) {
    QString path;
    try {
        path = _walletTopupRef(uid, topupId);
    } catch (...) {
        return Stream<std::optional<WalletTopupModel>>::fromError(std::current_exception());
    }
    return m_store->watchDocument(path)
        .map([](const DocumentSnapshot& snap) { return topupOf(snap); });
}

Stream<QList<WalletTopupModel>> DatabaseService::getWalletTopupsStream(QString uid) {
    Query q(_walletTopupsRef(uid));
    // The second argument of orderBy is the descending flag, as in the sales queries: the newest
    // top-ups come first, at most kTopupsListLimit of them.
    q.orderBy(QStringLiteral("createdAtMs"), true).limit(kTopupsListLimit);
    return m_store->watchQuery(q).map([](const QuerySnapshot& snap) { return topupsOf(snap); });
}

Stream<QList<WalletTopupModel>> DatabaseService::getWalletTopupsOfDayStream(QString uid, QDate day) {
    // An invalid date gives a stream that fails at once with StateError, before any query is
    // built.
    if (!day.isValid())
        return Stream<QList<WalletTopupModel>>::fromError(std::make_exception_ptr(StateError(QStringLiteral("Invalid day."))));
    // Local midnights; on a day without a midnight (a DST jump) Qt moves it to the first valid time.
    const qint64 from = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
    // The upper bound is the next day's local midnight and is exclusive, so a top-up made exactly
    // at midnight belongs to the new day. The window follows the real length of the day, for
    // example 23 or 25 hours on a daylight-saving change.
    const qint64 until = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    Query q(_walletTopupsRef(uid));
    q.where(QStringLiteral("createdAtMs"), FilterOp::GreaterOrEqual, from)
        .where(QStringLiteral("createdAtMs"), FilterOp::Less, until)
        .orderBy(QStringLiteral("createdAtMs"), true);
    return m_store->watchQuery(q).map([](const QuerySnapshot& snap) { return topupsOf(snap); });
}

// --- Backend functions ---

QCoro::Task<std::optional<UsageSummaryModel>> DatabaseService::recordUsageEvent(QString eventType, ValueMap metadata) {
    // Usage caches are dropped only when the backend returned a usage summary, and the uid is
    // taken from the backend's outcome, not passed in by the caller.
    FunctionsClient::UsageOutcome out = co_await m_functions.recordUsageEvent(eventType, metadata);
    if (out.usage) _invalidateUsageCaches(out.uid);
    co_return std::move(out.usage);
}

QCoro::Task<CashInResult> DatabaseService::createWalletCashIn(double amount) {
    FunctionsClient::CashInOutcome out = co_await m_functions.createWalletCashIn(amount);
    // Wallet caches are dropped after every cash-in that returns. If the backend call throws, the
    // exception passes through the co_await and nothing is invalidated.
    _invalidateWalletCaches(out.uid);
    co_return std::move(out.result);
}

}  // namespace pennawick
