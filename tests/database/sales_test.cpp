// Sales transactions: range reads in batches, totals, daily totals in local days, pages with and
// without a search, the fallback page, resetting sales, and coin-outs.
#include "database_test_support.h"

#include <QSet>

#include <algorithm>
#include <ctime>

using namespace database_testing;
using testing_support::run;

namespace {

// The user id every test reads and writes under; the sales collection below is that user's.
const QString kUid = QStringLiteral("u1");
const QString kSales = QStringLiteral("users/u1/vendo_transactions");

// Epoch milliseconds as a local QDateTime, so the day a time falls on follows the zone that
// TimeZoneScope sets in the daily-total tests.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// The default id v1 matches the seeded sales, and the name Shop reappears in the coin-out models
// the tests expect.
VendoModel vendo(const QString& id = QStringLiteral("v1")) {
    return VendoModel(id, QStringLiteral("Shop"), QStringLiteral("K0001"), QString(), at(0), at(0));
}

// Sets the machine's time zone for one test.
using testing_support::TimeZoneScope;

// Each test gets its own fixture, so every test starts on an empty store in a new temporary
// folder.
class Sales : public DatabaseFixture {
protected:
    // `n` sales of one vendo, one per `stepMs` (several may share a millisecond), newest at `lastMs`.
    void seed(int n, qint64 lastMs, qint64 stepMs = 1000, const QString& vendoId = QStringLiteral("v1"),
              const QString& prefix = QStringLiteral("t")) {
        std::vector<std::pair<QString, ValueMap>> docs;
        // Sale i gets the amount 1 + i % 3, so ten sales sum 1+2+3 three times plus 1, which is
        // 19. Ids are the prefix plus five zero-padded digits, so they sort in the order of i, and
        // v2's sales take another prefix so they do not overwrite v1's.
        for (int i = 0; i < n; ++i)
            docs.emplace_back(kSales + QStringLiteral("/%1%2").arg(prefix).arg(i, 5, 10, QLatin1Char('0')),
                              sale(vendoId, 1.0 + i % 3, lastMs - i * stepMs, QStringLiteral("C%1").arg(i)));
        // One batch through the raw store, so seeding leaves the counters untouched.
        putAll(docs);
    }

    // Deletes every sale through the raw store and commits nothing when the batch is empty; loops
    // of cases use it so each case starts from an empty collection.
    void clearSales() {
        WriteBatch batch;
        for (const auto& d : all(kSales).docs) batch.remove(d.path);
        if (!batch.isEmpty()) run(raw().commit(std::move(batch)));
    }

    // One page of a vendo's sales between the epoch and kStartMs. A null cursor asks for the first
    // page, and the previous page's nextCursor asks for the next.
    DataPage<VendoTransactionModel> page(std::optional<PageCursor> cursor, bool descending = true,
                                         const QString& search = QString(),
                                         const QString& vendoId = QStringLiteral("v1")) {
        return run(service.getVendoTransactionsPage({
            .cursor = cursor,
            .descending = descending,
            .end = at(kStartMs),
            .searchText = search,
            .start = at(0),
            .uid = kUid,
            .vendoId = vendoId,
        }));
    }
};

// As Firestore refuses a query it has no composite index for.
bool refuseVendoFilter(const Query& q) {
    // True when any filter names vendoId, so the vendo-filtered query is refused while a query
    // without that filter still reaches the store.
    return std::any_of(q.filters.begin(), q.filters.end(),
                       [](const FieldFilter& f) { return f.field == QStringLiteral("vendoId"); });
}

// The voucher codes in list order, which lets one comparison check both which sales came back and
// their order.
QStringList codes(const QList<VendoTransactionModel>& list) {
    QStringList out;
    for (const auto& t : list) out << t.voucherCode();
    return out;
}

// --- Reading a range in batches ---

TEST_F(Sales, ARangeIsReadInBatchesOf500WithDocumentCursors) {
    struct Case {
        int sales;
        std::vector<qsizetype> batches;
    };
    // 1234 sales take two full batches and a remainder. Exactly 500 need a second query that comes
    // back empty, because a full batch cannot tell whether more follow. No sales still cost one
    // empty query.
    for (const Case& c : {Case{1234, {500, 500, 234}}, Case{500, {500, 0}}, Case{0, {0}}}) {
        SCOPED_TRACE(c.sales);
        // The cases share the collection, so the previous case's sales are cleared first.
        clearSales();
        // Ten sales share each millisecond, so a cursor on the time alone would lose some.
        std::vector<std::pair<QString, ValueMap>> docs;
        // Sale i lies at kStartMs - 1 - i / 10, so sales 0 to 9 share the newest millisecond, 10
        // to 19 the next, and so on.
        for (int i = 0; i < c.sales; ++i)
            docs.emplace_back(kSales + QStringLiteral("/t%1").arg(i, 5, 10, QLatin1Char('0')),
                              sale(QStringLiteral("v1"), 1.0, kStartMs - 1 - i / 10, QStringLiteral("C%1").arg(i)));
        putAll(docs);
        // Counting starts after seeding, so only the service's own queries are logged.
        store.resetCounts();

        // The end comes before the start in this call, so the range reaches back from kStartMs to
        // the epoch.
        const auto list = run(service.fetchAllVendoTransactions(kUid, at(kStartMs), at(0)));

        const QStringList read = codes(list);
        EXPECT_EQ(QSet<QString>(read.begin(), read.end()).size(), c.sales);  // each sale once
        EXPECT_EQ(read.size(), c.sales);
        EXPECT_EQ(store.queryResultSizes, c.batches);
        for (std::size_t i = 0; i < store.queryLog.size(); ++i) {
            EXPECT_EQ(store.queryLog[i].limitCount, std::optional<int>(500));
            // Only the first query starts without a document cursor; each later one resumes after
            // a document rather than after a time.
            EXPECT_EQ(store.queryLog[i].afterDocument.has_value(), i > 0);
        }
    }
}

// Both vendos come back newest first: B at -1000, C at -2000, A at -3000. OLD, at -9000, lies
// before the start at -5000 and is left out.
TEST_F(Sales, AllTransactionsOfEveryVendoNewestFirstAndReadEachTime) {
    put(kSales + QStringLiteral("/a"), sale(QStringLiteral("v1"), 1, kStartMs - 3000, QStringLiteral("A")));
    put(kSales + QStringLiteral("/b"), sale(QStringLiteral("v2"), 2, kStartMs - 1000, QStringLiteral("B")));
    put(kSales + QStringLiteral("/c"), sale(QStringLiteral("v1"), 3, kStartMs - 2000, QStringLiteral("C")));
    put(kSales + QStringLiteral("/old"), sale(QStringLiteral("v1"), 3, kStartMs - 9000, QStringLiteral("OLD")));
    const auto list = run(service.getAllVendoTransactions(kUid, at(kStartMs), at(kStartMs - 5000)));
    EXPECT_EQ(codes(list), (QStringList{QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    // An identical second call must query the store again, so this list is not cached, unlike
    // totals and coin-out records.
    run(service.getAllVendoTransactions(kUid, at(kStartMs), at(kStartMs - 5000)));
    EXPECT_EQ(store.queries, 2);
}

TEST_F(Sales, AFailedReadOfAllTransactionsIsLoggedAndGivesNone) {
    put(kSales + QStringLiteral("/a"), sale(QStringLiteral("v1"), 1, kStartMs - 3000));
    // Every query is refused, so the read fails inside the service.
    store.refuse = [](const Query&) { return true; };
    LogCapture log;
    // The failure is absorbed: an empty list comes back and one line with the store's error text
    // is logged.
    EXPECT_TRUE(run(service.getAllVendoTransactions(kUid, at(kStartMs), at(0))).isEmpty());
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Error fetching all vendo transactions: [cloud_firestore/failed-precondition] "
                                         "The query requires an index.")});
    // With the refusal lifted, the same call finds the sale, so the earlier empty result was not
    // kept.
    store.refuse = nullptr;
    EXPECT_EQ(run(service.getAllVendoTransactions(kUid, at(kStartMs), at(0))).size(), 1);
}

// --- Totals ---

TEST_F(Sales, TotalsAreCachedFor20SecondsPerVendoAndRange) {
    seed(10, kStartMs - 1);
    const VendoSalesQuery one{.end = at(kStartMs), .uid = kUid, .vendoId = QStringLiteral("v1")};
    // Amounts 1,2,3,1,2,3,1,2,3,1 give the total 19 over 10 sales.
    EXPECT_EQ(run(service.getVendoSalesAggregate(one)), SalesAggregateModel(19.0, 10));
    // This sale is written past the counters and stays unseen while the cached total lives.
    put(kSales + QStringLiteral("/late"), sale(QStringLiteral("v1"), 100, kStartMs - 1));
    // 19,999 ms is one short of 20 seconds, so the call is answered from the cache and store.sums
    // stays 1.
    clock.advance(19'999);
    EXPECT_EQ(run(service.getVendoSalesAggregate(one)).count(), 10);
    EXPECT_EQ(store.sums, 1);

    VendoSalesQuery forced = one;
    // forceRefresh skips the cache and sees the late sale.
    forced.forceRefresh = true;
    EXPECT_EQ(run(service.getVendoSalesAggregate(forced)).count(), 11);
    VendoSalesQuery everyVendo = one;
    // An empty vendo id asks for every vendo and is a separate cache entry; only v1 has sales
    // here, so it also counts 11.
    everyVendo.vendoId.clear();
    EXPECT_EQ(run(service.getVendoSalesAggregate(everyVendo)).count(), 11);
    VendoSalesQuery later = one;
    // A start of kStartMs - 2000 keeps sale 0 at -1 (amount 1), sale 1 at -1001 (amount 2) and the
    // late sale (100). Sale 2, at -2001, falls outside.
    later.start = at(kStartMs - 2000);
    EXPECT_EQ(run(service.getVendoSalesAggregate(later)), SalesAggregateModel(103.0, 3));  // 1 + 2 + 100
    // Four aggregations: the first call, the forced one, the every-vendo one and the later start.
    // The cached call made none.
    EXPECT_EQ(store.sums, 4);

    // After another 20,000 ms every cached entry is at least 20 seconds old, so the next call sums
    // again and counts the 12th sale.
    clock.advance(20'000);
    put(kSales + QStringLiteral("/later"), sale(QStringLiteral("v1"), 100, kStartMs - 1));
    EXPECT_EQ(run(service.getVendoSalesAggregate(one)).count(), 12);
}

// The store sums and counts: however many sales, a total is one aggregation and a daily series one
// per day, and no sale is read.
TEST_F(Sales, TotalsAreAggregationsThatReadNoSale) {
    // 1234 sales one minute apart span 1233 minutes, about 20.5 hours, well inside the two-day
    // range.
    seed(1234, kStartMs - 1, 60'000);  // over about 20 hours
    // Seven v2 sales under another prefix, so the every-vendo count is 1234 + 7 = 1241.
    seed(7, kStartMs - 1, 1000, QStringLiteral("v2"), QStringLiteral("other"));
    store.resetCounts();
    const auto one = run(service.getVendoSalesAggregate(
        {.end = at(kStartMs), .start = at(kStartMs - 2 * 86'400'000), .uid = kUid, .vendoId = QStringLiteral("v1")}));
    // 411 full cycles of 1+2+3 cover 1233 sales, and the 1234th (i = 1233) adds 1, giving 2467.
    EXPECT_EQ(one, SalesAggregateModel(411 * 6 + 1, 1234));  // 1, 2, 3 repeating
    const auto every = run(service.getVendoSalesAggregate({.end = at(kStartMs), .uid = kUid}));
    EXPECT_EQ(every.count(), 1241);
    EXPECT_EQ(store.sums, 2);

    store.resetCounts();
    const auto daily = run(service.getVendoDailySalesAggregate(
        {.end = at(kStartMs), .start = at(kStartMs - 2 * 86'400'000), .uid = kUid, .vendoId = QStringLiteral("v1")}));
    // The sales span at most about 20.5 hours, so at most two days hold any, yet three entries
    // come back: each calendar day the range touches gets one, even a day without sales.
    EXPECT_EQ(daily.size(), 3);
    double sum = 0;
    for (double d : daily) sum += d;
    EXPECT_EQ(sum, one.total());
    // One aggregation per day, three in all, and no query or get reads a sale.
    EXPECT_EQ(store.sums, 3);
    EXPECT_EQ(store.queries + store.gets, 0);
    for (const Query& q : store.sumLog) {
        // The aggregations carry neither an order nor a limit.
        EXPECT_FALSE(q.order.has_value());
        EXPECT_FALSE(q.limitCount.has_value());
    }
}

// On the embedded store with the program's indexes, every total the service asks for is summed from
// index entries alone, and every read it makes walks a composite index range.
TEST_F(Sales, EveryTotalIsSummedFromIndexEntriesAndEveryReadWalksAnIndex) {
    // Forty hourly sales reach back about 39 hours, so the daily series has sales on more than one
    // day.
    seed(40, kStartMs - 1, 3'600'000);
    seed(5, kStartMs - 1, 1000, QStringLiteral("v2"), QStringLiteral("other"));
    store.resetCounts();
    const QDateTime end = at(kStartMs), start = at(kStartMs - 2 * 86'400'000);
    run(service.getVendoSalesAggregate({.end = end, .start = start, .uid = kUid, .vendoId = QStringLiteral("v1")}));
    run(service.getVendoSalesAggregate({.end = end, .start = start, .uid = kUid}));
    run(service.getVendoSalesAggregate({.end = end, .uid = kUid}));
    run(service.getVendoDailySalesAggregate({.end = end, .start = start, .uid = kUid, .vendoId = QStringLiteral("v1")}));
    run(service.getVendoDailySalesAggregate({.end = end, .start = start, .uid = kUid}));
    run(service.executeVendoCoinsOut(kUid, vendo()));  // from the first sale
    clock.advance(60'000);
    run(service.executeVendoCoinsOut(kUid, vendo()));  // since the previous coin-out
    // A page, a batched range read and the coin-out records add ordinary queries, whose plans are
    // checked below.
    page(std::nullopt);
    run(service.fetchAllVendoTransactions(kUid, end, start));
    run(service.getVendoCoinsOutRecords(std::nullopt, kUid, QStringLiteral("v1")));

    ASSERT_FALSE(store.sumLog.empty());
    for (size_t i = 0; i < store.sumLog.size(); ++i) {
        // sumAndCount pushes to sumLog and sumFieldLog together, so entry i of each belongs to the
        // same aggregation.
        const QString plan = m_embedded.explainSumAndCount(store.sumLog[i], store.sumFieldLog[i]);
        SCOPED_TRACE(plan.toStdString());
        EXPECT_TRUE(plan.contains(QStringLiteral("ix=?")));
        // A plan that names the docs table or a SCAN would read document rows instead of index
        // entries.
        EXPECT_FALSE(plan.contains(QStringLiteral("docs")) || plan.contains(QStringLiteral("SCAN")))
            << "the sum reads document rows";
    }
    ASSERT_FALSE(store.queryLog.empty());
    for (const Query& q : store.queryLog) {
        const QString plan = m_embedded.explainQuery(q);
        SCOPED_TRACE(plan.toStdString());
        EXPECT_TRUE(plan.contains(QStringLiteral("ix=?")));
        // In SQLite's plan, a TEMP B-TREE is a separate sort, so the index must already give the
        // order.
        EXPECT_FALSE(plan.contains(QStringLiteral("SCAN")) || plan.contains(QStringLiteral("TEMP B-TREE")));
    }
}

// As Firestore sums: an amount that is not a number or missing adds nothing, and every sale of the
// range counts. One bad document no longer takes the figures away.
TEST_F(Sales, AnAmountThatIsNotANumberAddsNothingButCounts) {
    // A copy of the base sale with its amount replaced by any value.
    auto with = [](ValueMap m, Value amount) {
        m.insert(QStringLiteral("amount"), std::move(amount));
        return m;
    };
    // All seven sales share vendo v1 and the time kStartMs - 10.
    const ValueMap base = sale(QStringLiteral("v1"), 0, kStartMs - 10);
    ValueMap missing = base;
    missing.remove(QStringLiteral("amount"));
    putAll({{kSales + QStringLiteral("/ok"), with(base, 5)},
            {kSales + QStringLiteral("/half"), with(base, 2.5)},
            {kSales + QStringLiteral("/text"), with(base, QStringLiteral("20"))},
            {kSales + QStringLiteral("/flag"), with(base, true)},
            {kSales + QStringLiteral("/null"), with(base, Value())},
            {kSales + QStringLiteral("/list"), with(base, ValueList{1})},
            {kSales + QStringLiteral("/missing"), missing}});
    // Only 5 and 2.5 are numbers, so the total is 7.5. All seven sales count, including the text,
    // the boolean, the null, the list and the missing amount.
    EXPECT_EQ(run(service.getVendoSalesAggregate({.end = at(kStartMs), .uid = kUid, .vendoId = QStringLiteral("v1")})),
              SalesAggregateModel(7.5, 7));
    const auto daily = run(service.getVendoDailySalesAggregate(
        {.end = at(kStartMs), .start = at(kStartMs - 10), .uid = kUid, .vendoId = QStringLiteral("v1")}));
    // All the sales fall on kStartMs's local day, so the series has that single entry.
    EXPECT_EQ(daily, (QMap<QDate, double>{{at(kStartMs).date(), 7.5}}));
}

TEST_F(Sales, DailyTotalsCoverWholeLocalDays) {
    // Daily totals follow the machine's local zone, set here for this test only.
    TimeZoneScope tz("Asia/Manila");
    // The epoch milliseconds of a local time on the given day of the test's month.
    auto local = [](int day, int h, int m, int s, int ms) {
        return QDateTime(QDate(2025, 3, day), QTime(h, m, s, ms)).toMSecsSinceEpoch();
    };
    // The last millisecond before the first day, with amount 1000, must not reach the first day's
    // total.
    put(kSales + QStringLiteral("/feb"),
        sale(QStringLiteral("v1"), 1000, QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59, 999)).toMSecsSinceEpoch()));
    put(kSales + QStringLiteral("/m1a"), sale(QStringLiteral("v1"), 1, local(1, 0, 0, 0, 0)));
    put(kSales + QStringLiteral("/m1b"), sale(QStringLiteral("v1"), 2, local(1, 9, 0, 0, 0)));
    put(kSales + QStringLiteral("/m2"), sale(QStringLiteral("v1"), 4, local(2, 12, 0, 0, 0)));
    // Another vendo's sale on the second day stays out of v1's totals.
    put(kSales + QStringLiteral("/m2x"), sale(QStringLiteral("v2"), 50, local(2, 12, 0, 0, 0)));
    put(kSales + QStringLiteral("/m3"), sale(QStringLiteral("v1"), 8, local(3, 23, 59, 59, 999)));
    // The first millisecond after the third day, also 1000, must not reach the third day's total.
    put(kSales + QStringLiteral("/m4"), sale(QStringLiteral("v1"), 1000, local(4, 0, 0, 0, 0)));

    // The range starts at 10:00 on day one and ends at 08:00 on day three, yet each day is summed
    // whole. Day one gets 1 + 2 from its 00:00 and 09:00 sales, and day three gets 8 from
    // 23:59:59.999.
    const auto totals = run(service.getVendoDailySalesAggregate({
        .end = at(local(3, 8, 0, 0, 0)),
        .start = at(local(1, 10, 0, 0, 0)),
        .uid = kUid,
        .vendoId = QStringLiteral("v1"),
    }));
    const QMap<QDate, double> expected{{QDate(2025, 3, 1), 3.0}, {QDate(2025, 3, 2), 4.0}, {QDate(2025, 3, 3), 8.0}};
    EXPECT_EQ(totals, expected);
}

// Spring forward (9 March, 23 hours) and fall back (2 November, 25 hours) in New York: every
// calendar day keeps its entry and its own sales.
TEST_F(Sales, DailyTotalsAcrossADaylightSavingChange) {
    TimeZoneScope tz("America/New_York");
    ASSERT_EQ(QDateTime(QDate(2025, 3, 10), QTime(0, 0)).offsetFromUtc(), -4 * 3600);  // the zone took effect
    struct Case {
        QDate first;
        std::vector<double> amounts;  // one sale per day at 00:30, 12:00 and 23:30
    };
    // Each case starts the day before the change, so its middle day is the 23- or 25-hour one.
    for (const Case& c : {Case{QDate(2025, 3, 8), {1, 2, 3}}, Case{QDate(2025, 11, 1), {1, 2, 3}}}) {
        SCOPED_TRACE(c.first.toString(Qt::ISODate).toStdString());
        QMap<QDate, double> expected;
        std::vector<std::pair<QString, ValueMap>> docs;
        for (int d = 0; d < 3; ++d) {
            const QDate day = c.first.addDays(d);
            // Each day holds three equal sales, so its expected total is three times its amount.
            expected.insert(day, 3 * c.amounts[d]);
            // Ids join the day and the hour, so the second case adds sales rather than overwriting
            // the first case's.
            for (QTime t : {QTime(0, 30), QTime(12, 0), QTime(23, 30)})
                docs.emplace_back(kSales + QStringLiteral("/%1-%2").arg(day.toString(Qt::ISODate)).arg(t.hour()),
                                  sale(QStringLiteral("v1"), c.amounts[d], QDateTime(day, t).toMSecsSinceEpoch()));
        }
        putAll(docs);
        // The range runs from 22:00 on the first day to 01:00 on the third. The first day's 00:30
        // sale and the third day's 12:00 and 23:30 sales still count, because whole local days are
        // summed.
        const auto totals = run(service.getVendoDailySalesAggregate({
            .end = QDateTime(c.first.addDays(2), QTime(1, 0)),
            .start = QDateTime(c.first, QTime(22, 0)),
            .uid = kUid,
            .vendoId = QStringLiteral("v1"),
        }));
        EXPECT_EQ(totals, expected);
    }
}

// --- Pages ---

TEST_F(Sales, SixtySalesArePaged25And25And10EachOnce) {
    // The second pass seeds the same ids again, which overwrites rather than adds, so 60 v1 sales
    // and 5 v2 sales remain.
    for (bool descending : {true, false}) {
        SCOPED_TRACE(descending);
        seed(60, kStartMs - 1);
        seed(5, kStartMs - 1, 1000, QStringLiteral("v2"), QStringLiteral("other"));
        store.resetCounts();
        std::vector<int> sizes;
        QStringList seen;
        std::optional<PageCursor> cursor;
        std::optional<QDateTime> previous;
        // Five tries are more than the three pages expected, so a page that failed to end would
        // show up as an extra size.
        for (int n = 0; n < 5; ++n) {
            const auto p = page(cursor, descending);
            sizes.push_back(p.items().size());
            for (const auto& t : p.items()) {
                seen << t.voucherCode();
                if (previous) {
                    // previous carries over between pages, so the order is checked to be strict
                    // across page boundaries too.
                    EXPECT_TRUE(descending ? t.createdAt() < *previous : t.createdAt() > *previous);
                }
                previous = t.createdAt();
                EXPECT_EQ(t.vendoId(), QStringLiteral("v1"));
            }
            if (!p.hasMore()) {
                EXPECT_FALSE(p.nextCursor().has_value());
                break;
            }
            ASSERT_TRUE(p.nextCursor().has_value());
            // The cursor holds the time of the page's last item.
            EXPECT_EQ(p.nextCursor()->createdAt, p.items().back().createdAt());
            cursor = p.nextCursor();
        }
        EXPECT_EQ(sizes, (std::vector<int>{25, 25, 10}));
        EXPECT_EQ(seen.size(), 60);
        EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), 60);
        // One query per page, each limited to 26, one more than a page shows; 60 sales give pages
        // of 25, 25 and 10.
        EXPECT_EQ(store.queries, 3);
        for (const auto& q : store.queryLog) EXPECT_EQ(q.limitCount, std::optional<int>(26));
    }
}

// Exactly 25 sales fill one page, and no next page is offered.
TEST_F(Sales, ExactlyAPageHasNoMore) {
    seed(25, kStartMs - 1);
    const auto p = page(std::nullopt);
    EXPECT_EQ(p.items().size(), 25);
    EXPECT_FALSE(p.hasMore());
    EXPECT_FALSE(p.nextCursor().has_value());
}

TEST_F(Sales, ASearchCollectsMatchesOverBatchesOf100) {
    // 400 sales, newest first t00000..t00399; every 7th voucher code holds "abc" in some letter
    // case, and every 50th vendo name does.
    std::vector<std::pair<QString, ValueMap>> docs;
    QStringList matches;
    // Newest first, the matches are sales with i % 7 == 0 or i % 50 == 3. Up to sale 147 that is
    // 22 multiples of seven plus 3, 53 and 103, which makes 25.
    for (int i = 0; i < 400; ++i) {
        const QString code = i % 7 == 0 ? QStringLiteral("X%1aBc").arg(i) : QStringLiteral("X%1").arg(i);
        const QString name = i % 50 == 3 ? QStringLiteral("The ABC vendo") : QStringLiteral("Shop");
        docs.emplace_back(kSales + QStringLiteral("/t%1").arg(i, 5, 10, QLatin1Char('0')),
                          sale(QStringLiteral("v1"), 1, kStartMs - 1 - i * 1000, code, name));
        if (i % 7 == 0 || i % 50 == 3) matches << code;
    }
    putAll(docs);

    // The search has surrounding spaces and another letter case, and it still matches.
    const auto first = page(std::nullopt, true, QStringLiteral("  ABC "));
    EXPECT_EQ(codes(first.items()), matches.mid(0, 25));
    ASSERT_TRUE(first.hasMore());
    ASSERT_TRUE(first.nextCursor().has_value());
    EXPECT_EQ(first.nextCursor()->createdAt, first.items().back().createdAt());
    // Batches hold 100 sales, so reaching sale 147 takes the second batch.
    const int batches = store.queries;
    EXPECT_EQ(batches, 2);  // the 25th match is sale 147
    for (const auto& q : store.queryLog) EXPECT_EQ(q.limitCount, std::optional<int>(100));

    // Over all 400 sales there are 58 multiples of seven and 8 of the other kind, with 203 in
    // both, so 65 matches make pages of 25, 25 and 15.
    const auto second = page(first.nextCursor(), true, QStringLiteral("abc"));
    EXPECT_EQ(codes(second.items()), matches.mid(25, 25));
    const auto third = page(second.nextCursor(), true, QStringLiteral("abc"));
    EXPECT_EQ(codes(third.items()), matches.mid(50));
    EXPECT_FALSE(third.hasMore());
    EXPECT_FALSE(third.nextCursor().has_value());
}

TEST_F(Sales, ARefusedPageQueryFallsBackToAnUnfilteredScan) {
    // Two vendos interleaved: v1 on even seconds, v2 on odd ones.
    std::vector<std::pair<QString, ValueMap>> docs;
    for (int i = 0; i < 100; ++i)
        docs.emplace_back(kSales + QStringLiteral("/t%1").arg(i, 5, 10, QLatin1Char('0')),
                          sale(i % 2 ? QStringLiteral("v2") : QStringLiteral("v1"), 1, kStartMs - 1 - i * 1000,
                               QStringLiteral("C%1").arg(i)));
    putAll(docs);
    // The page as the indexed query gives it, kept to compare with the fallback.
    const auto indexed = page(std::nullopt);

    // From here the vendo-filtered query is refused, so the service must scan without the filter.
    store.refuse = refuseVendoFilter;
    store.resetCounts();
    LogCapture log;
    const auto fallback = page(std::nullopt);
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("Indexed vendo transaction page unavailable: "
                                         "[cloud_firestore/failed-precondition] The query requires an index.")});
    // The fallback finds the same 25 v1 sales, those at even i from 0 to 48.
    EXPECT_EQ(codes(fallback.items()), codes(indexed.items()));
    EXPECT_TRUE(fallback.hasMore());
    ASSERT_TRUE(fallback.nextCursor().has_value());
    EXPECT_EQ(fallback.nextCursor()->createdAt, fallback.items().back().createdAt());
    // The unfiltered scan asks for 150 sales at a time; only 100 exist, so one batch holds them
    // all.
    EXPECT_EQ(store.queryLog.back().limitCount, std::optional<int>(150));

    // The walk stopped before the batch's last sale (one of v2), so more may follow; the next page
    // finds none.
    const auto rest = page(fallback.nextCursor());
    // The second page holds v1's sales from 50 to 98.
    EXPECT_EQ(rest.items().size(), 25);
    ASSERT_TRUE(rest.hasMore());
    const auto last = page(rest.nextCursor());
    EXPECT_TRUE(last.items().isEmpty());
    EXPECT_FALSE(last.hasMore());
}

TEST_F(Sales, TheFallbackStopsAfterSixQueries) {
    // One sale of v1 in every 200.
    std::vector<std::pair<QString, ValueMap>> docs;
    // Sale i belongs to v1 only when i is a multiple of 200, which makes ten of the 2000.
    for (int i = 0; i < 2000; ++i)
        docs.emplace_back(kSales + QStringLiteral("/t%1").arg(i, 5, 10, QLatin1Char('0')),
                          sale(i % 200 == 0 ? QStringLiteral("v1") : QStringLiteral("v2"), 1, kStartMs - 1 - i * 1000));
    putAll(docs);
    store.refuse = refuseVendoFilter;
    store.resetCounts();
    LogCapture log;
    const auto p = page(std::nullopt);
    EXPECT_EQ(store.queries, 7);     // the refused one and six without the filter
    EXPECT_EQ(p.items().size(), 5);  // sales 0, 200, ..., 800 lie in the first 900
    EXPECT_TRUE(p.hasMore());
    ASSERT_TRUE(p.nextCursor().has_value());
    // Six batches of 150 reach sale 899, and the cursor stops there, so the next page resumes the
    // scan after it.
    EXPECT_EQ(p.nextCursor()->createdAt, at(kStartMs - 1 - 899 * 1000));
}

TEST_F(Sales, ARefusedFallbackGivesTheEmptyPage) {
    seed(30, kStartMs - 1);
    // Both the indexed query and the unfiltered fallback are refused.
    store.refuse = [](const Query&) { return true; };
    LogCapture log;
    const auto p = page(std::nullopt);
    // The result equals the empty page, and two lines are logged: first the indexed failure, then
    // the fallback's.
    EXPECT_EQ(p, DataPage<VendoTransactionModel>::empty());
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines()[1], QStringLiteral("Fallback vendo transaction page unavailable: "
                                             "[cloud_firestore/failed-precondition] The query requires an index."));
}

// With every query refused, the range read and a page asked with reportFailures throw instead of
// logging.
TEST_F(Sales, TheReportingFormsRaiseWhatTheOthersAbsorb) {
    seed(30, kStartMs - 1);
    store.refuse = [](const Query&) { return true; };
    EXPECT_THROW(run(service.fetchAllVendoTransactions(kUid, at(kStartMs), at(0))), std::exception);
    EXPECT_THROW(run(service.getVendoTransactionsPage({.end = at(kStartMs),
                                                       .start = at(0),
                                                       .uid = kUid,
                                                       .vendoId = QStringLiteral("v1"),
                                                       .reportFailures = true})),
                 std::exception);
    // A refused indexed query alone still falls back.
    store.refuse = [](const Query& q) { return !q.filters.empty() && q.filters.front().field == QStringLiteral("vendoId"); };
    const auto p = run(service.getVendoTransactionsPage(
        {.end = at(kStartMs), .start = at(0), .uid = kUid, .vendoId = QStringLiteral("v1"), .reportFailures = true}));
    EXPECT_EQ(p.items().size(), 25);
}

// --- Reset ---

TEST_F(Sales, ResettingAThousandSalesDeletesThemIn450s) {
    seed(1000, kStartMs - 1);
    // Three v2 sales that the reset must leave in place.
    seed(3, kStartMs - 1, 1000, QStringLiteral("v2"), QStringLiteral("other"));
    EXPECT_EQ(run(service.getVendoSalesAggregate({.end = at(kStartMs), .uid = kUid, .vendoId = QStringLiteral("v1")}))
                  .count(),
              1000);
    store.resetCounts();

    // The reset returns the number of sales it deleted.
    EXPECT_EQ(run(service.resetVendoSales(kUid, vendo())), 1000);

    // One count aggregation, then deletes committed 450 at a time: 450, 450 and the remaining 100.
    EXPECT_EQ(store.counts, 1);
    EXPECT_EQ(store.commitSizes, (std::vector<qsizetype>{450, 450, 100}));
    EXPECT_EQ(all(kSales).size(), 3);
    EXPECT_EQ(run(service.getVendoSalesAggregate({.end = at(kStartMs), .uid = kUid, .vendoId = QStringLiteral("v1")}))
                  .count(),
              0);
    // A second reset finds nothing and returns 0.
    EXPECT_EQ(run(service.resetVendoSales(kUid, vendo())), 0);
}

// --- Coin-outs ---

TEST_F(Sales, CoinOutsCoverTheSalesSinceThePreviousOne) {
    put(kSales + QStringLiteral("/a"), sale(QStringLiteral("v1"), 10, kStartMs - 5000));
    put(kSales + QStringLiteral("/b"),
        sale(QStringLiteral("v1"), 20, kStartMs));  // the very millisecond of the coin-out
    put(kSales + QStringLiteral("/x"), sale(QStringLiteral("v2"), 99, kStartMs - 5000));
    // A sale after the coin-out time is left for the next coin-out.
    put(kSales + QStringLiteral("/future"), sale(QStringLiteral("v1"), 40, kStartMs + 60'000));

    // The first coin-out, at kStartMs, covers a (10) and b (20) but not v2's 99 or the future 40:
    // 30 from 2 sales, with no previous coin-out.
    const VendoCoinsOutModel first = run(service.executeVendoCoinsOut(kUid, vendo()));
    EXPECT_EQ(first, VendoCoinsOutModel(QStringLiteral("v1"), QStringLiteral("Shop"), 30.0, 2, std::nullopt,
                                        at(kStartMs), at(kStartMs)));
    const auto stored = all(QStringLiteral("users/u1/vendo_coins_outs"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.docs.front().data.contains(QStringLiteral("fromAt")));
    // fromAt is stored as an explicit null, not left out.
    EXPECT_TRUE(stored.docs.front().data.value(QStringLiteral("fromAt")).isNull());
    EXPECT_EQ(stored.docs.front().data.value(QStringLiteral("createdAt")), Value(kStartMs));

    // 120 seconds on, the future sale at kStartMs + 60,000 now lies in the past.
    clock.advance(120'000);
    // The second coin-out covers only that sale, 40 from 1. b, at exactly the first coin-out's
    // millisecond, is not counted again, and fromAt is the first coin-out's time.
    const VendoCoinsOutModel second = run(service.executeVendoCoinsOut(kUid, vendo()));
    EXPECT_EQ(second, VendoCoinsOutModel(QStringLiteral("v1"), QStringLiteral("Shop"), 40.0, 1, at(kStartMs),
                                         at(kStartMs + 120'000), at(kStartMs + 120'000)));
    // Records come back newest first.
    EXPECT_EQ(run(service.getVendoCoinsOutRecords(std::nullopt, kUid, QStringLiteral("v1"))),
              (QList<VendoCoinsOutModel>{second, first}));
}

TEST_F(Sales, CoinOutRecordsArePagedBy20AndCached) {
    std::vector<std::pair<QString, ValueMap>> docs;
    // Record i has amount i and time kStartMs - i*1000, so newest first each record's amount
    // equals its position.
    for (int i = 0; i < 45; ++i)
        docs.emplace_back(QStringLiteral("users/u1/vendo_coins_outs/c%1").arg(i, 3, 10, QLatin1Char('0')),
                          VendoCoinsOutModel(QStringLiteral("v1"), QStringLiteral("Shop"), i, 1, std::nullopt,
                                             at(kStartMs - i * 1000), at(kStartMs - i * 1000))
                              .toMap());
    // A v2 record at the newest time must not appear in v1's pages.
    docs.emplace_back(
        QStringLiteral("users/u1/vendo_coins_outs/other"),
        VendoCoinsOutModel(QStringLiteral("v2"), QStringLiteral("B"), 1, 1, std::nullopt, at(kStartMs), at(kStartMs))
            .toMap());
    putAll(docs);
    std::vector<int> sizes;
    std::optional<QDateTime> cursor;
    for (int pageNo = 0; pageNo < 5; ++pageNo) {
        const auto records = run(service.getVendoCoinsOutRecords(cursor, kUid, QStringLiteral("v1")));
        sizes.push_back(records.size());
        if (!records.isEmpty()) {
            // Page n starts at record 20n, whose amount is 20n: 0, 20, 40.
            EXPECT_EQ(records.front().amount(), 20.0 * pageNo);  // newest first, none repeated
        }
        // A short page ends the walk; otherwise the last record's time becomes the cursor.
        if (records.size() < 20) break;
        cursor = records.back().createdAt();
    }
    EXPECT_EQ(sizes, (std::vector<int>{20, 20, 5}));

    // The first page is cached, so asking for it again costs no query.
    int reads = store.queries;
    run(service.getVendoCoinsOutRecords(std::nullopt, kUid, QStringLiteral("v1")));
    EXPECT_EQ(store.queries, reads);
    clock.advance(1000);
    // A new coin-out drops the cache, so the next first-page request queries once and starts with
    // that coin-out.
    const auto added = run(service.executeVendoCoinsOut(kUid, vendo()));
    reads = store.queries;
    EXPECT_EQ(run(service.getVendoCoinsOutRecords(std::nullopt, kUid, QStringLiteral("v1"))).front(), added);
    EXPECT_EQ(store.queries, reads + 1);
}

}  // namespace
