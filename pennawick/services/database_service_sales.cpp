// Sales transactions (written by the backend): range reads, totals, daily totals, pages, reset;
// and coin-outs.
#include "services/database_service.h"

#include "core/errors.h"
#include "core/log.h"
#include "core/value_read.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace pennawick {

namespace {

// These field names are shared by the range filters, the cursor document and the raw amount reads.
const QString kAmount = QStringLiteral("amount");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kVendoId = QStringLiteral("vendoId");

constexpr int kPlainPageBatch = DatabaseService::kPageSize + 1;  // one more tells whether more follow
// A search page reads larger batches because many of the documents walked may fail to match.
constexpr int kSearchPageBatch = 100;
constexpr int kFallbackPageBatch = 150;
// The fallback stops after six queries of 150, so at most 900 sales are looked at for one page.
constexpr int kFallbackMaxQueries = 6;
// Daily totals ask for this many days side by side at most.
constexpr int kDaysAtOnce = 31;

// Times are compared and stored as whole epoch milliseconds.
qint64 ms(const QDateTime& t) { return read::toMillis(t); }

// The search text must already be lower-cased, as the page methods do. An empty search matches
// every sale; otherwise the text must occur inside the voucher code or the vendo name.
bool matchesSearch(const VendoTransactionModel& tx, const QString& search) {
    return search.isEmpty() || tx.voucherCode().toLower().contains(search) || tx.vendoName().toLower().contains(search);
}

void sortByTime(QList<VendoTransactionModel>& list, bool descending) {
    // The sort is stable, so sales with the same createdAt keep the order they arrived in.
    std::stable_sort(list.begin(), list.end(), [descending](const auto& a, const auto& b) {
        return descending ? a.createdAt() > b.createdAt() : a.createdAt() < b.createdAt();
    });
}

// One walk over a page batch: takes the matching sales until the page is full.
struct PageWalk {
    // Matched sales gathered across every walk of one page.
    QList<VendoTransactionModel> items;
    // The position of the last document looked at, whether it matched or not, so the next query
    // continues after every document already looked at.
    std::optional<PageCursor> cursor;
    // Starts true so the page loops run at least once; each walk sets it again from the batch it
    // read.
    bool hasMore = true;

    void walk(const QuerySnapshot& snap, int limit, const QString& search, const QString& onlyVendoId,
              const Clock& clock) {
        // Counts the documents looked at, to show whether the walk stopped before the end of the
        // batch.
        qsizetype walked = 0;
        for (const auto& doc : snap.docs) {
            const VendoTransactionModel tx = VendoTransactionModel::fromMap(doc.data, clock);
            ++walked;
            cursor = PageCursor{tx.createdAt(), doc.id};
            if ((onlyVendoId.isNull() || tx.vendoId() == onlyVendoId) && matchesSearch(tx, search)) {
                items.append(tx);
                // The walk stops as soon as the page is full, leaving the cursor on the sale that
                // filled it.
                if (items.size() >= DatabaseService::kPageSize) break;
            }
        }
        // More may follow when the batch was full or the walk stopped early. For example, with a
        // plain batch of kPageSize+1 that comes back full, the walk takes kPageSize, stops with
        // one document left and sets hasMore; that document is read first on the next page. A
        // shorter batch is walked to its end, and hasMore becomes false.
        hasMore = snap.size() == limit || walked < snap.size();
    }

    DataPage<VendoTransactionModel> page() const {
        // A cursor is given out only when more may follow; the last page has none.
        return DataPage<VendoTransactionModel>(items, hasMore, hasMore ? cursor : std::nullopt);
    }
};

// Continues after the cursor's document: its `createdAt`, then its id among sales of the same
// millisecond (the store breaks ties by document in the direction of the order).
void continueAfter(Query& q, const std::optional<PageCursor>& cursor) {
    if (!cursor) return;
    // The document is built from the cursor alone, so no stored sale has to be read to find the
    // position. Only createdAt is filled in, because it is the only ordered field.
    DocumentSnapshot last;
    last.path = q.collectionPath + QLatin1Char('/') + cursor->documentId;
    last.id = cursor->documentId;
    last.exists = true;
    last.data.insert(kCreatedAt, ms(cursor->createdAt));
    q.startAfterDocument(std::move(last));
}

}  // namespace

// --- Queries ---

Query DatabaseService::_boundedVendoTransactionsQuery(const QDateTime& end, const std::optional<QDateTime>& start,
                                                      const QString& uid, const QString& vendoId) {
    Query q(_vendoTransactionsRef(uid));
    // An empty vendo id means every vendo.
    if (!vendoId.isEmpty()) q.where(kVendoId, FilterOp::Equal, vendoId);
    if (start) q.where(kCreatedAt, FilterOp::GreaterOrEqual, ms(*start));
    // Both ends of the range are inclusive; without a start the range has no lower bound.
    q.where(kCreatedAt, FilterOp::LessOrEqual, ms(end));
    return q;
}

Query DatabaseService::_orderedVendoTransactionsQuery(bool descending, const QDateTime& end,
                                                      const std::optional<QDateTime>& start, const QString& uid,
                                                      const std::optional<QDateTime>& cursor, const QString& vendoId) {
    Query q = _boundedVendoTransactionsQuery(end, start, uid, vendoId);
    // The cursor bound is strict in the direction of the order: Less when descending, Greater when
    // ascending.
    if (cursor) q.where(kCreatedAt, descending ? FilterOp::Less : FilterOp::Greater, ms(*cursor));
    q.orderBy(kCreatedAt, descending);
    return q;
}

QCoro::Task<QList<VendoTransactionModel>> DatabaseService::_fetchVendoTransactionModels(QDateTime end,
                                                                                        std::optional<QDateTime> start,
                                                                                        QString uid, bool descending,
                                                                                        QString vendoId) {
    // Reads the whole range in batches of kTransactionBatchSize, each batch continuing after the
    // last document of the one before. Reading stops at an empty batch or a short one. For
    // example, exactly two full batches take a third, empty query.
    Query base = _orderedVendoTransactionsQuery(descending, end, start, uid, std::nullopt, vendoId);
    base.limit(kTransactionBatchSize);
    QList<VendoTransactionModel> all;
    std::optional<DocumentSnapshot> last;
    for (;;) {
        Query q = base;
        if (last) q.startAfterDocument(*last);
        const QuerySnapshot snap = co_await m_store->query(std::move(q));
        if (snap.isEmpty()) break;
        for (const auto& doc : snap.docs) all.append(VendoTransactionModel::fromMap(doc.data, *m_clock));
        if (snap.size() < kTransactionBatchSize) break;
        last = snap.docs.back();
    }
    // The list is sorted again here, stably, by the parsed createdAt.
    sortByTime(all, descending);
    co_return all;
}

// --- Totals ---

QCoro::Task<SalesAggregateModel> DatabaseService::getVendoSalesAggregate(VendoSalesQuery q) {
    // With no vendo the key uses "all", and with no start it uses 0. For example:
    // vendo_sales:u1:all:0:<end ms>.
    const QString key = QStringLiteral("vendo_sales:") + q.uid + QLatin1Char(':') +
                        (q.vendoId.isEmpty() ? QStringLiteral("all") : q.vendoId) + QLatin1Char(':') +
                        QString::number(q.start ? ms(*q.start) : 0) + QLatin1Char(':') + QString::number(ms(q.end));
    // forceRefresh only drops the entry; the load that follows refills it.
    if (q.forceRefresh) m_cache.drop(key);
    return _cached<SalesAggregateModel>(
        key, [this, q] { return _aggregateVendoSales(q.end, q.start, q.uid, q.vendoId); }, kFiguresLifetime);
}

// The store sums and counts the range itself: no sale is read into the program. Every sale of the
// range counts; an amount that is missing or not a number adds nothing. A store that refuses the
// aggregation for want of an index (Firestore's failed-precondition) gets the same figure from the
// range's sales, read in batches.
QCoro::Task<SalesAggregateModel> DatabaseService::_aggregateVendoSales(QDateTime end, std::optional<QDateTime> start,
                                                                       QString uid, QString vendoId) {
    std::optional<SumAndCount> result;
    try {
        result = co_await m_store->sumAndCount(_boundedVendoTransactionsQuery(end, start, uid, vendoId), kAmount);
    } catch (const StoreError& e) {
        // Only failed-precondition falls back to tallying; any other store error goes to the
        // caller.
        if (e.code() != QLatin1String("failed-precondition")) throw;
        _reportMissingIndex(e.message());
    }
    if (result) co_return SalesAggregateModel(result->sum, result->count);
    // AsSummed reads the raw amount field, so a sale whose amount is missing or not a number is
    // counted but adds nothing, the same as the store's sum.
    co_return co_await _tallyVendoSales(end, start, uid, vendoId, SaleAmounts::AsSummed);
}

void DatabaseService::_reportMissingIndex(const QString& serverMessage) {
    // Each distinct server message is logged once for the life of this service. The fallback can
    // run many times, for example once per day of a daily total.
    if (m_reportedMissingIndexes.contains(serverMessage)) return;
    m_reportedMissingIndexes.insert(serverMessage);
    qCDebug(lcDatabase).noquote()
        << QStringLiteral("Sales figures are read sale by sale: the store has no index for their aggregation "
                          "(firestore.indexes.json holds the indexes the program needs). The store said: ") +
               serverMessage;
}

QCoro::Task<SalesAggregateModel> DatabaseService::_tallyVendoSales(QDateTime end, std::optional<QDateTime> start,
                                                                   QString uid, QString vendoId, SaleAmounts amounts) {
    // The order only affects paging; the sum and count do not depend on it.
    Query base = _orderedVendoTransactionsQuery(true, end, start, uid, std::nullopt, vendoId);
    base.limit(kTransactionBatchSize);
    double total = 0.0;
    qint64 count = 0;
    std::optional<DocumentSnapshot> last;
    for (;;) {
        Query q = base;
        if (last) q.startAfterDocument(*last);
        QuerySnapshot snap = co_await m_store->query(std::move(q));
        for (const auto& doc : snap.docs) {
            // Every document is counted in both modes.
            ++count;
            if (amounts == SaleAmounts::AsRecorded) {
                // AsRecorded parses each sale, so a sale that cannot be parsed ends the whole
                // tally with an AppException.
                total += _recordedSale(doc).amount();
            } else if (const Value* amount = doc.data.find(kAmount); amount && amount->isNumber()) {
                total += amount->toDouble();
            }
        }
        if (snap.size() < kTransactionBatchSize) break;
        // The snapshot is not const, so its last document can be moved out to mark the next
        // batch's start.
        last = std::move(snap.docs.back());
    }
    co_return SalesAggregateModel(total, count);
}

VendoTransactionModel DatabaseService::_recordedSale(const DocumentSnapshot& doc) const {
    try {
        return VendoTransactionModel::fromMap(doc.data, *m_clock);
    } catch (const TypeError& e) {
        const QString code = read::text(doc.data, QStringLiteral("voucherCode"));
        // The message names the document id, and the voucher code when the sale has one. For
        // example: Sale "abc" (voucher X1) cannot be counted: followed by the parser's text.
        const QString which = code.isEmpty() ? QStringLiteral("Sale \"%1\"").arg(doc.id)
                                             : QStringLiteral("Sale \"%1\" (voucher %2)").arg(doc.id, code);
        throw AppException(which + QStringLiteral(" cannot be counted: ") + e.text());
    }
}

QCoro::Task<QMap<QDate, double>> DatabaseService::getVendoDailySalesAggregate(VendoDailySalesQuery q) {
    // Days are taken as local calendar dates. If the end falls on an earlier date than the start,
    // the map stays empty and is returned without any read.
    const QDate firstDay = q.start.toLocalTime().date();
    const QDate lastDay = q.end.toLocalTime().date();
    // Stepping by calendar date keeps every day on a daylight-saving change, where a day lasts 23
    // or 25 hours.
    QMap<QDate, double> totals;
    for (QDate day = firstDay; day <= lastDay; day = day.addDays(1)) totals.insert(day, 0.0);
    if (totals.isEmpty()) co_return totals;

    // One aggregation per day, from its midnight to 23:59:59.999; a batch of days runs side by side
    // and every one of them is awaited before a failure is raised.
    const QList<QDate> days = totals.keys();
    std::exception_ptr failure;
    // Days go in batches of kDaysAtOnce. For example, 40 days take one batch of 31 and then one of
    // 9.
    for (qsizetype first = 0; first < days.size(); first += kDaysAtOnce) {
        const qsizetype last = std::min<qsizetype>(first + kDaysAtOnce, days.size());
        std::vector<QCoro::Task<SalesAggregateModel>> reads;
        for (qsizetype i = first; i < last; ++i)
            reads.push_back(_aggregateVendoSales(days.at(i).endOfDay(), days.at(i).startOfDay(), q.uid, q.vendoId));
        for (qsizetype i = first; i < last; ++i) {
            try {
                // The index i - first maps day i to its read within the current batch.
                const SalesAggregateModel day = co_await std::move(reads.at(static_cast<size_t>(i - first)));
                totals[days.at(i)] = day.total();
            } catch (...) {
                // Only the first failure is kept. Later reads of the batch are still awaited, so
                // no task is left running.
                if (!failure) failure = std::current_exception();
            }
        }
        // Raising after a failed batch means later batches are never started.
        if (failure) std::rethrow_exception(failure);
    }
    co_return totals;
}

QCoro::Task<QList<VendoTransactionModel>> DatabaseService::fetchAllVendoTransactions(QString uid, QDateTime end,
                                                                                     QDateTime start) {
    // The key does not include a vendo, and the entry is dropped before loading, so each call
    // reads the store afresh.
    const QString key = QStringLiteral("vendo_transactions_all:") + uid + QLatin1Char(':') +
                        QString::number(ms(start)) + QLatin1Char(':') + QString::number(ms(end));
    m_cache.drop(key);
    // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
    std::function<QCoro::Task<QList<VendoTransactionModel>>()> loader = [this, end, start, uid] {
        return _fetchVendoTransactionModels(end, start, uid);
    };
    co_return co_await _cached<QList<VendoTransactionModel>>(key, std::move(loader), kFiguresLifetime);
}

QCoro::Task<QList<VendoTransactionModel>> DatabaseService::getAllVendoTransactions(QString uid, QDateTime end,
                                                                                   QDateTime start) {
    // Any failure is logged and an empty list returned, so callers cannot tell a failure from a
    // range without sales.
    try {
        co_return co_await fetchAllVendoTransactions(uid, end, start);
    } catch (...) {
        qCDebug(lcDatabase).noquote() << QStringLiteral("Error fetching all vendo transactions: ") +
                                             errorText(std::current_exception());
    }
    co_return QList<VendoTransactionModel>();
}

// --- Pages ---

QCoro::Task<DataPage<VendoTransactionModel>> DatabaseService::getVendoTransactionsPage(VendoTransactionsPageQuery q) {
    // The search is trimmed and lower-cased once, as matchesSearch expects.
    const QString search = q.searchText.trimmed().toLower();
    const int limit = search.isEmpty() ? kPlainPageBatch : kSearchPageBatch;
    PageWalk page;
    page.cursor = q.cursor;
    // A plain page does one query and stops at the break below. A search keeps querying after the
    // cursor until the page is full or no more sales follow.
    while (page.items.size() < kPageSize && page.hasMore) {
        // The query is built again each round. The cursor is not passed as a time bound here;
        // continueAfter applies it as a document position.
        Query query = _orderedVendoTransactionsQuery(q.descending, q.end, q.start, q.uid, std::nullopt, q.vendoId);
        continueAfter(query, page.cursor);
        query.limit(limit);
        std::optional<QuerySnapshot> snap;
        try {
            snap = co_await m_store->query(std::move(query));
        } catch (...) {
            qCDebug(lcDatabase).noquote()
                << QStringLiteral("Indexed vendo transaction page unavailable: ") + errorText(std::current_exception());
        }
        // Any failure of the indexed query turns the whole page over to the fallback, starting
        // again from the caller's cursor; items already gathered are dropped.
        if (!snap) co_return co_await _getVendoTransactionsPageFallback(q);
        if (snap->isEmpty()) {
            page.hasMore = false;
            break;
        }
        // The store already filtered by vendo, so the walk is given a null vendo id and does not
        // filter again.
        page.walk(*snap, limit, search, QString(), *m_clock);
        if (search.isEmpty()) break;
    }
    co_return page.page();
}

QCoro::Task<DataPage<VendoTransactionModel>> DatabaseService::_getVendoTransactionsPageFallback(
    VendoTransactionsPageQuery q) {
    const QString search = q.searchText.trimmed().toLower();
    PageWalk page;
    page.cursor = q.cursor;
    // Without the store's filter every sale is compared with the vendo id here (a null id would
    // mean "no filter" to the walk).
    const QString onlyVendoId = q.vendoId.isNull() ? QStringLiteral("") : q.vendoId;
    // The fallback may return a short page with hasMore still set once it reaches its query limit;
    // the cursor lets the caller continue from there.
    for (int queries = 0; page.items.size() < kPageSize && page.hasMore && queries < kFallbackMaxQueries; ++queries) {
        // The vendo id is left out here, so the query needs no index on vendoId; the walk filters
        // instead.
        Query query = _orderedVendoTransactionsQuery(q.descending, q.end, q.start, q.uid, std::nullopt);
        continueAfter(query, page.cursor);
        query.limit(kFallbackPageBatch);
        std::optional<QuerySnapshot> snap;
        std::exception_ptr refused;
        try {
            snap = co_await m_store->query(std::move(query));
        } catch (...) {
            refused = std::current_exception();
            qCDebug(lcDatabase).noquote() << QStringLiteral("Fallback vendo transaction page unavailable: ") +
                                                 errorText(refused);
        }
        if (!snap) {
            // reportFailures passes the store's error on to the caller; otherwise the page comes
            // back empty.
            if (q.reportFailures) std::rethrow_exception(refused);
            co_return DataPage<VendoTransactionModel>::empty();
        }
        if (snap->isEmpty()) {
            page.hasMore = false;
            break;
        }
        page.walk(*snap, kFallbackPageBatch, search, onlyVendoId, *m_clock);
    }
    co_return page.page();
}

// --- Reset ---

QCoro::Task<qint64> DatabaseService::resetVendoSales(QString uid, VendoModel vendo) {
    const Query sales = Query(_vendoTransactionsRef(uid)).where(kVendoId, FilterOp::Equal, vendo.vendoId());
    // The sales are counted before they are deleted, because afterwards none of them match.
    const qint64 count = co_await m_store->count(sales);
    // _deleteCollection takes the query by value, so the batch limit it sets does not change
    // sales.
    co_await _deleteCollection(sales);
    _invalidateVendoCaches(uid, vendo.vendoId());
    co_return count;
}

// --- Coin-outs ---

QCoro::Task<VendoCoinsOutModel> DatabaseService::executeVendoCoinsOut(QString uid, VendoModel vendo) {
    // Finds this vendo's newest coin-out (descending by createdAt, limit 1) to learn where the new
    // tally begins.
    const QuerySnapshot newest = co_await m_store->query(Query(_vendoCoinsOutsRef(uid))
                                                             .where(kVendoId, FilterOp::Equal, vendo.vendoId())
                                                             .orderBy(kCreatedAt, true)
                                                             .limit(1));
    std::optional<QDateTime> previous;
    // With no earlier coin-out the tally has no lower bound and takes every sale up to now.
    if (!newest.isEmpty()) previous = VendoCoinsOutModel::fromMap(newest.docs.front().data, *m_clock).createdAt();
    const QDateTime now = _now();

    // The record lasts, so it counts the sales as the records read them, every one of them: a sale
    // whose amount is not a number stops it before anything is written. Times are whole
    // milliseconds: a sale on the previous coin-out's very millisecond was counted by that one.
    const std::optional<QDateTime> from = previous ? std::optional<QDateTime>(previous->addMSecs(1)) : std::nullopt;
    // For example, a previous coin-out at 10:00:00.000 makes the tally run from 10:00:00.001 to
    // now, both inclusive.
    const SalesAggregateModel sales =
        co_await _tallyVendoSales(now, from, uid, vendo.vendoId(), SaleAmounts::AsRecorded);

    VendoCoinsOutModel record(vendo.vendoId(), vendo.name(), sales.total(), sales.count(), previous, now, now);
    // The record is stored under a new id, and caches are dropped only after that write.
    co_await m_store->set(_coinsOutRef(uid, m_store->newId()), record.toMap());
    _invalidateVendoCaches(uid, vendo.vendoId());
    co_return record;
}

QCoro::Task<QList<VendoCoinsOutModel>> DatabaseService::getVendoCoinsOutRecords(std::optional<QDateTime> cursor,
                                                                                QString uid, QString vendoId) {
    // The page size is part of the key; a missing cursor shows as 0.
    const QString key = QStringLiteral("vendo_coins_outs:") + uid + QLatin1Char(':') + vendoId + QLatin1Char(':') +
                        QString::number(cursor ? ms(*cursor) : 0) + QLatin1Char(':') +
                        QString::number(kCoinsOutPageSize);
    return _cached<QList<VendoCoinsOutModel>>(
        key, [this, cursor, uid, vendoId] { return _loadVendoCoinsOuts(cursor, uid, vendoId); }, kFiguresLifetime);
}

QCoro::Task<QList<VendoCoinsOutModel>> DatabaseService::_loadVendoCoinsOuts(std::optional<QDateTime> cursor,
                                                                            QString uid, QString vendoId) {
    Query q = Query(_vendoCoinsOutsRef(uid)).where(kVendoId, FilterOp::Equal, vendoId);
    // The cursor is the createdAt of the last record shown; the next page holds only records
    // strictly older than it.
    if (cursor) q.where(kCreatedAt, FilterOp::Less, ms(*cursor));
    // Newest first, at most kCoinsOutPageSize records.
    q.orderBy(kCreatedAt, true).limit(kCoinsOutPageSize);
    const QuerySnapshot snap = co_await m_store->query(std::move(q));
    QList<VendoCoinsOutModel> list;
    list.reserve(snap.size());
    for (const auto& doc : snap.docs) list.append(VendoCoinsOutModel::fromMap(doc.data, *m_clock));
    co_return list;
}

}  // namespace pennawick
