/*
 * Reads a user's daily usage and wallet records from the document store, and forwards the two
 * backend calls to BackendFunctions. Reads come either once, as coroutine tasks, or as live
 * streams that turn each snapshot into a model. Every path sits under users/<uid>, and the daily
 * usage document is keyed by the billing date, which comes from the injected clock shifted to
 * UTC+8. The constructor only stores the three pointers: store and clock are dereferenced on every
 * call that uses them, while functions is checked only when a backend call is made.
 */
#include "providers/billing_access.h"

#include "core/errors.h"

#include <QDateTime>

namespace pennawick {

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// Added to epoch milliseconds so that a plain UTC calendar computation yields the UTC+8 date and
// midnight.
constexpr qint64 kUtcPlus8Ms = 8LL * 60 * 60 * 1000;

QString usagePath(const QString& uid, const QString& key) {
    return QStringLiteral("users/%1/usage_daily/%2").arg(uid, key);
}
QString walletPath(const QString& uid) { return QStringLiteral("users/%1/billing/wallet").arg(uid); }

UsageSummaryModel usageFrom(const DocumentSnapshot& snap, const QString& key) {
    // A missing document still yields a model: an empty summary labelled with the requested key.
    if (!snap.exists) return UsageSummaryModel::empty(key);
    return UsageSummaryModel::fromMap(snap.id, snap.data);
}
WalletModel walletFrom(const DocumentSnapshot& snap) {
    // A missing wallet is passed on as nullopt, leaving the wallet model to choose its empty
    // state.
    return WalletModel::fromMap(snap.exists ? std::optional<ValueMap>(snap.data) : std::nullopt);
}

BackendFunctions& requireFunctions(BackendFunctions* f) {
    // Thrown inside the calling coroutine, so the caller that awaits recordUsageEvent or
    // createWalletCashIn receives this error instead of a null dereference.
    if (!f) throw StateError(QStringLiteral("The backend functions are not available."));
    return *f;
}
}  // namespace

BillingAccess::BillingAccess(DocumentStore* store, const Clock* clock, BackendFunctions* functions)
    : m_store(store), m_clock(clock), m_functions(functions) {}

QString BillingAccess::currentBillingDateKey() const {
    // At 17:00 UTC the shifted time is 01:00 of the following day, so the key already names that
    // next day; month and day are zero-padded to two digits.
    const QDate d = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs() + kUtcPlus8Ms, Qt::UTC).date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

std::chrono::milliseconds BillingAccess::durationUntilNextBillingDay() const {
    const qint64 shifted = m_clock->nowMs() + kUtcPlus8Ms;
    // Floor modulo: C++ % truncates toward zero, so for shifted = -1 the inner -1 % kDayMs is -1,
    // adding kDayMs and taking % again gives kDayMs - 1, and dayStart becomes -kDayMs, the start
    // of the previous day rather than 0.
    qint64 dayStart = shifted - ((shifted % kDayMs) + kDayMs) % kDayMs;
    // Next shifted midnight, shifted back to real epoch time: at 20:00 UTC the UTC+8 day started
    // at 16:00 UTC, so next is 16:00 UTC the following day, 20 hours away.
    const qint64 next = dayStart + kDayMs - kUtcPlus8Ms;
    // The clock is read a second time here; the clamp keeps the result at zero if that read is
    // already past next.
    return std::chrono::milliseconds(std::max<qint64>(0, next - m_clock->nowMs()));
}

Stream<UsageSummaryModel> BillingAccess::getCurrentUsageStream(QString uid, QString dateKey) {
    // The key is captured by value, so this stream stays on that date after the billing day rolls
    // over; a new key needs a new stream.
    return m_store->watchDocument(usagePath(uid, dateKey)).map([dateKey](const DocumentSnapshot& s) {
        return usageFrom(s, dateKey);
    });
}

QCoro::Task<UsageSummaryModel> BillingAccess::getCurrentUsage(QString uid) {
    // The key is fixed before the await, so the returned summary matches the path that was read.
    const QString key = currentBillingDateKey();
    const auto snap = co_await m_store->get(usagePath(uid, key));
    co_return usageFrom(snap, key);
}

Stream<WalletModel> BillingAccess::getWalletStream(QString uid) {
    return m_store->watchDocument(walletPath(uid)).map([](const DocumentSnapshot& s) { return walletFrom(s); });
}

QCoro::Task<WalletModel> BillingAccess::getWallet(QString uid) {
    const auto snap = co_await m_store->get(walletPath(uid));
    co_return walletFrom(snap);
}

Stream<QList<WalletTopupModel>> BillingAccess::getWalletTopupsStream(QString uid) {
    Query q(walletPath(uid) + QStringLiteral("/topups"));
    q.orderBy(QStringLiteral("createdAtMs"), true).limit(25);
    // Each snapshot rebuilds the whole list in the order the query returned.
    return m_store->watchQuery(q).map([](const QuerySnapshot& s) {
        QList<WalletTopupModel> list;
        for (const auto& d : s.docs) list.append(WalletTopupModel::fromMap(d.id, d.data));
        return list;
    });
}

Stream<std::optional<WalletTopupModel>> BillingAccess::getWalletTopupStream(QString uid, QString topupId) {
    return m_store->watchDocument(walletPath(uid) + QStringLiteral("/topups/") + topupId)
        .map([](const DocumentSnapshot& s) -> std::optional<WalletTopupModel> {
            // A document that exists but has no fields is treated the same as a missing one.
            if (!s.exists || s.data.isEmpty()) return std::nullopt;
            return WalletTopupModel::fromMap(s.id, s.data);
        });
}

QCoro::Task<std::optional<UsageSummaryModel>> BillingAccess::recordUsageEvent(QString eventType, ValueMap metadata) {
    co_return co_await requireFunctions(m_functions).recordUsageEvent(std::move(eventType), std::move(metadata));
}

QCoro::Task<CashInResult> BillingAccess::createWalletCashIn(double amount) {
    // The amount goes to the backend unchanged; no range check is made here.
    co_return co_await requireFunctions(m_functions).createWalletCashIn(amount);
}

}  // namespace pennawick
