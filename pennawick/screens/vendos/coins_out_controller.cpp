/*
 * Pages through one vendo's coin-out records and records new coin-outs for a QML page. reload,
 * loadMore and scrolled start load, which reads records before a cursor from the provider, keeps
 * them in m_loaded and mirrors them into m_records. A generation token lets only the latest load
 * apply. execute runs record, which records a coin-out, reloads from the newest record, then
 * notifies and emits executed.
 */
#include "screens/vendos/coins_out_controller.h"

#include "core/formats.h"
#include "providers/app_provider.h"
#include "screens/vendos/vendo_texts.h"
#include "widgets/app_notification.h"

namespace pennawick {

CoinsOutController::CoinsOutController(QObject* parent)
    : PageController(parent), m_records(new RecordListModel(QStringLiteral("createdAt"), this)) {
    m_records->setRecordType<VendoCoinsOutModel>();
}

void CoinsOutController::setVendo(const VendoModel& vendo) {
    if (vendo == m_vendo) return;
    m_vendo = vendo;
    Q_EMIT vendoChanged();
}

QString CoinsOutController::dateText(const QDateTime& at) { return vendo_texts::coinsOutTime(at); }

QString CoinsOutController::nullableDateText(const QDateTime& at) {
    // An invalid time reads "Beginning" rather than the empty text dateText would give it.
    return at.isValid() ? dateText(at) : QStringLiteral("Beginning");
}

QString CoinsOutController::countText(qint64 count) { return vendo_texts::transactionCount(count); }

QString CoinsOutController::amountText(double amount) { return formatPesoPlain(amount); }

QString CoinsOutController::confirmText() const {
    // For a vendo named Lobby this reads: Record a coins out for "Lobby" using sales since the
    // last coins out.
    return QStringLiteral("Record a coins out for \"") + m_vendo.name() +
           QStringLiteral("\" using sales since the last coins out.");
}

QString CoinsOutController::bannerText() const {
    // No banner unless the last load from the newest record failed; the text then depends on
    // whether any list was ever read successfully.
    if (!m_stale) return QString();
    return m_listRead ? QStringLiteral("Coins out records could not be refreshed. The records shown are from the last "
                                       "successful refresh.")
                      : QStringLiteral("Coins out records could not be read.");
}

void CoinsOutController::reload() { launch(load(true), QStringLiteral("Coins out load")); }

void CoinsOutController::loadMore() {
    // A next page waits for the first: it would overtake it.
    if (m_loading || m_loadingMore || !m_hasMore) return;
    launch(load(false), QStringLiteral("Coins out load"));
}

void CoinsOutController::scrolled(double offset, double maxOffset) {
    if (m_loading || m_loadingMore || !m_hasMore) return;
    // Loads the next page once the view is within kLoadMoreDistance of its end: with maxOffset
    // 1000, offset 640 loads and 639 does not.
    if (offset >= maxOffset - kLoadMoreDistance) loadMore();
}

QCoro::Task<void> CoinsOutController::load(bool reset) {
    const auto alive = lifetime();
    std::optional<QDateTime> cursor;
    // Only the latest load applies: a load from the newest record overtakes every load still
    // running, and an older page is never appended to a newer list.
    const quint64 token = m_loads.next();
    if (reset) {
        m_loading = true;
        m_loadingMore = false;
        m_hasMore = true;
    } else {
        m_loadingMore = true;
        // A next page continues from the createdAt of the last record held; with no records held
        // the cursor stays empty and the read starts from the newest.
        if (!m_loaded.isEmpty()) cursor = m_loaded.constLast().createdAt();
    }
    Q_EMIT stateChanged();
    const std::optional<QList<VendoCoinsOutModel>> page =
        co_await provider()->loadVendoCoinsOutRecords(cursor, m_vendo.vendoId());
    // A destroyed controller or a newer load makes this result stale; it is dropped without
    // touching the flags, which the newer load owns.
    if (!alive || !m_loads.isCurrent(token)) co_return;
    if (reset) m_loading = false;
    else m_loadingMore = false;
    if (!page) {
        // The rows and hasMore stay as they were, so a later scroll asks again.
        if (reset) m_stale = true;
        Q_EMIT stateChanged();
        notifyError(failureText(QStringLiteral("Failed to load coins out records")));
        co_return;
    }
    if (reset) {
        m_listRead = true;
        m_stale = false;
        m_loaded = *page;
        m_records->setList(m_loaded);
    } else {
        m_loaded.append(*page);
        m_records->appendList(*page);
    }
    // 20 rows keep hasMore true and 7 rows set it false; a last page of exactly 20 costs one more
    // read that returns none.
    m_hasMore = page->size() == kPageSize;
    Q_EMIT stateChanged();
}

void CoinsOutController::execute() {
    if (m_executing) return;
    launch(record(), QStringLiteral("Coins out"));
}

QCoro::Task<void> CoinsOutController::record() {
    const auto alive = lifetime();
    m_executing = true;
    Q_EMIT stateChanged();
    const std::optional<VendoCoinsOutModel> added = co_await provider()->executeVendoCoinsOut(m_vendo);
    if (!alive) co_return;
    m_executing = false;
    Q_EMIT stateChanged();
    if (!added) {
        notifyError(failureText(QStringLiteral("Failed to record coins out")));
        co_return;
    }
    // The list is reloaded before the success notice, so the page already shows the new record
    // when executed fires.
    co_await load(true);
    if (!alive) co_return;
    notify(QStringLiteral("Coins out recorded: ") + formatPesoPlain(added->amount()), AppNotificationVariant::Success);
    Q_EMIT executed(*added);
}

}  // namespace pennawick
