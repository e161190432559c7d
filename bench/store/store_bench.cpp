// The transaction queries of the program over 100,000 sales: a page of one vendo's month, its
// count, and a 10,000-document range read in batches of 500 with document cursors. Each runs on
// every store of benchStores() and as hand-written SQL on a plain indexed table holding the same
// rows, side by side. Then the resident memory of a process with the 100,000 open against one
// with an empty store.
//
//   store_bench [--no-memory] [benchmark flags]
// On a busy machine, --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true gives
// steadier ratios (they are taken from the medians).
// The data sets are kept in $PENNAWICK_BENCH_DIR (default: <temp>/pennawick-store-bench) and
// reused by later runs.
#include "bench_stores.h"

#include "common/smoke.h"

#include "platform/embedded_store.h"
#include "platform/store_thread.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace pennawick;
using testing_support::run;

namespace {

// 2,000 in the smoke run.
const int kDocs = bench_smoke::pick(100'000, 2'000);
// Vendo ids run vendo00 to vendo19, picked uniformly, so each vendo holds about 5,000 of the
// 100,000 sales and about a twelfth of those fall in one month.
constexpr int kVendos = 20;
// Serves as both the commit size when writing and the page size of the range reads: 10,000
// documents come back as 20 full batches, and the query after them returns nothing.
constexpr int kBatch = 500;
// Each sale lives at this collection joined with its generated id, so a rerun writes the same
// paths again.
const QString kCollection = QStringLiteral("users/bench-user/vendo_transactions");
// Holds the count and seed of the data set written, so that a later run can tell the set is
// already there.
const QString kMetaDoc = QStringLiteral("bench/meta");

// One sale, used both for the generated data and for rows read back from the hand-written table.
struct Row {
    QString id, vendoId, vendoName, voucherCode, source;
    double amount = 0;
    qint64 createdAt = 0;
};

// The same 100,000 sales on every run: 20 vendos, one year of times in milliseconds.
constexpr int kSeed = 20240601;

// The rows depend only on kSeed and the order of the rng() draws per row (20 id characters, vendo,
// 6 voucher characters, price, time). The stored sets are checked only by count and seed (the hand
// table only by count), so changing this generator needs a new kSeed or an emptied data folder.
std::vector<Row> generateRows() {
    std::mt19937_64 rng(kSeed);
    // 62 characters: `% 62` draws from all of them, while `% 26` draws only the leading capitals.
    static const char alnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const qint64 yearStart = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // 2024 has 366 days, so times fall in [yearStart, yearStart + 31,622,400,000 ms).
    const qint64 yearMs = 366LL * 24 * 3600 * 1000;
    const double prices[] = {5.0, 10.0, 20.0, 50.0};
    std::vector<Row> out;
    out.reserve(kDocs);
    for (int i = 0; i < kDocs; ++i) {
        Row r;
        for (int k = 0; k < 20; ++k) r.id += QLatin1Char(alnum[rng() % 62]);
        const int v = static_cast<int>(rng() % kVendos);
        // Zero-pads to two digits: v = 7 gives "vendo07", the vendo the month queries ask for.
        r.vendoId = QStringLiteral("vendo%1").arg(v, 2, 10, QLatin1Char('0'));
        r.vendoName = QStringLiteral("Vendo %1").arg(v);
        for (int k = 0; k < 6; ++k) r.voucherCode += QLatin1Char(alnum[rng() % 26]);
        r.source = QStringLiteral("api");
        r.amount = prices[rng() % 4];
        r.createdAt = yearStart + static_cast<qint64>(rng() % static_cast<quint64>(yearMs));
        out.push_back(std::move(r));
    }
    return out;
}

// The id is left out of the fields; it lives only in the document's path.
ValueMap toDocument(const Row& r) {
    return {{"vendoId", r.vendoId}, {"vendoName", r.vendoName}, {"voucherCode", r.voucherCode},
            {"amount", r.amount},   {"createdAt", r.createdAt}, {"source", r.source}};
}

// Matches the generated id of vendo number 7.
const QString kVendo = QStringLiteral("vendo07");

// Plain numbers, so that a child process can be handed them.
struct Workload {
    qint64 monthFrom = 0, monthTo = 0;  // June 2024, inclusive
    qint64 rangeFrom = 0, rangeTo = 0;  // holds a tenth of the sales (10,000)
};

Workload computeWorkload(const std::vector<Row>& rows) {
    Workload w;
    // Midnight UTC of 1 June; monthTo is one millisecond before 1 July, so both ends are
    // inclusive.
    w.monthFrom = QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    w.monthTo = QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() - 1;
    std::vector<qint64> times;
    for (const auto& r : rows) times.push_back(r.createdAt);
    std::sort(times.begin(), times.end());
    // A tenth of the sales: 10,000, or 200 in the smoke run.
    const size_t n = kDocs / 10;
    // The window starts at the 40 percent mark and moves up while a value at either edge is also
    // held by the sale just outside it, so that the inclusive range from times[k] to times[k + n -
    // 1] holds exactly n sales. If times[39,999] equalled times[40,000], a range starting at that
    // value would return 10,001, so k moves on to 40,001.
    size_t k = kDocs * 2 / 5;
    while (times[k - 1] == times[k] || times[k + n - 1] == times[k + n]) ++k;
    w.rangeFrom = times[k];
    w.rangeTo = times[k + n - 1];
    return w;
}

// Reads the folder from the environment or falls back to the temp folder, and creates it, so every
// opener can assume it exists.
QString dataDir() {
    QString dir = qEnvironmentVariable("PENNAWICK_BENCH_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/pennawick-store-bench");
    QDir().mkpath(dir);
    return dir;
}

// ---- through a DocumentStore ----

void populate(DocumentStore& store, const std::vector<Row>& rows) {
    // Skips writing when the marker says this exact set (same count and seed) is already in the
    // store.
    const auto meta = run(store.get(kMetaDoc));
    if (meta.exists && meta.data.value("count") == Value(kDocs) && meta.data.value("seed") == Value(kSeed)) return;
    std::fprintf(stderr, "writing %d sales through the store...\n", kDocs);
    // Commits of kBatch documents each: 200 commits for 100,000, with a shorter last one only when
    // kDocs is not a multiple of kBatch.
    for (int i = 0; i < kDocs; i += kBatch) {
        WriteBatch b;
        for (int k = i; k < std::min(kDocs, i + kBatch); ++k) b.set(joinPath(kCollection, rows[k].id), toDocument(rows[k]));
        run(store.commit(b));
    }
    // Written after every sale, so an interrupted write leaves no marker and the next run writes
    // the whole set again.
    run(store.set(kMetaDoc, {{"count", kDocs}, {"seed", kSeed}}));
}

// One equality on the vendo and an inclusive range on createdAt; the page and the count share it
// so they look at the same set of sales.
Query monthQuery(const Workload& w) {
    return Query(kCollection)
        .where("vendoId", FilterOp::Equal, kVendo)
        .where("createdAt", FilterOp::GreaterOrEqual, w.monthFrom)
        .where("createdAt", FilterOp::LessOrEqual, w.monthTo);
}

// Must give the same ids in the same order as HandSql::page, which sorts by createdAt DESC, id
// DESC with LIMIT 26; checkSameRows holds them to that.
QStringList storePage(DocumentStore& s, const Workload& w) {
    const auto snap = run(s.query(monthQuery(w).orderBy("createdAt", true).limit(26)));
    QStringList ids;
    for (const auto& d : snap.docs) ids << d.id;
    return ids;
}

qint64 storeCount(DocumentStore& s, const Workload& w) { return run(s.count(monthQuery(w))); }

// Cursor paging: each query restates the range and starts after the last snapshot of the batch
// before. For 10,000 documents that is 20 batches of 500 and a 21st query that comes back empty;
// in the smoke run one batch of 200 ends the loop as a short batch.
QStringList storeRange(DocumentStore& s, const Workload& w) {
    QStringList ids;
    std::optional<DocumentSnapshot> last;
    for (;;) {
        Query q = Query(kCollection)
                      .where("createdAt", FilterOp::GreaterOrEqual, w.rangeFrom)
                      .where("createdAt", FilterOp::LessOrEqual, w.rangeTo)
                      .orderBy("createdAt", true)
                      .limit(kBatch);
        // The first query has no cursor and starts at the top of the range.
        if (last) q.startAfterDocument(*last);
        const auto batch = run(s.query(q));
        // Ends on an empty batch, which happens when the range size is an exact multiple of
        // kBatch.
        if (batch.isEmpty()) break;
        for (const auto& d : batch.docs) ids << d.id;
        // A short batch is the last one, so no further query is sent for it.
        if (batch.size() < kBatch) break;
        // Kept as a whole snapshot, since startAfterDocument takes the document rather than its
        // id.
        last = batch.docs.back();
    }
    return ids;
}

// ---- by hand: one table with the fields as columns and the two indexes the queries need ----

class HandSql {
public:
    // Opens or creates the file, creates the table and both indexes when missing, and refills the
    // table only when its row count differs from kDocs. The four statements prepared at the end
    // are reused by every later call.
    HandSql(const QString& path, const std::vector<Row>& rows) {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK) die("open");
        // WAL with full sync; a negative cache_size is in KiB, here about 16 MB. tx_vendo_time
        // serves the page and count, tx_time the range; both end in id so the ORDER BY createdAt
        // DESC, id DESC tie-break reads straight from the index.
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-16000;"
             "CREATE TABLE IF NOT EXISTS tx(id TEXT PRIMARY KEY, vendoId TEXT, vendoName TEXT, voucherCode TEXT,"
             " amount REAL, createdAt INTEGER, source TEXT);"
             "CREATE INDEX IF NOT EXISTS tx_vendo_time ON tx(vendoId, createdAt, id);"
             "CREATE INDEX IF NOT EXISTS tx_time ON tx(createdAt, id);");
        sqlite3_stmt* c = prepare("SELECT count(*) FROM tx");
        sqlite3_step(c);
        const qint64 have = sqlite3_column_int64(c, 0);
        sqlite3_finalize(c);
        // One transaction for the whole refill, so 100,000 inserts cost one commit; the DELETE
        // clears any set of another size first.
        if (have != kDocs) {
            exec("BEGIN; DELETE FROM tx;");
            sqlite3_stmt* ins = prepare("INSERT INTO tx VALUES(?, ?, ?, ?, ?, ?, ?)");
            for (const auto& r : rows) {
                bindText(ins, 1, r.id);
                bindText(ins, 2, r.vendoId);
                bindText(ins, 3, r.vendoName);
                bindText(ins, 4, r.voucherCode);
                sqlite3_bind_double(ins, 5, r.amount);
                sqlite3_bind_int64(ins, 6, r.createdAt);
                bindText(ins, 7, r.source);
                if (sqlite3_step(ins) != SQLITE_DONE) die("insert");
                // Resetting lets the same insert run again; every column is bound afresh on the
                // next row.
                sqlite3_reset(ins);
            }
            sqlite3_finalize(ins);
            exec("COMMIT");
        }
        m_page = prepare("SELECT id, vendoId, vendoName, voucherCode, amount, createdAt, source FROM tx"
                         " WHERE vendoId = ? AND createdAt >= ? AND createdAt <= ? ORDER BY createdAt DESC, id DESC LIMIT 26");
        m_count = prepare("SELECT count(*) FROM tx WHERE vendoId = ? AND createdAt >= ? AND createdAt <= ?");
        m_first = prepare("SELECT id, vendoId, vendoName, voucherCode, amount, createdAt, source FROM tx"
                          " WHERE createdAt >= ? AND createdAt <= ? ORDER BY createdAt DESC, id DESC LIMIT ?");
        // A row-value comparison continues strictly below the last row returned, in the same DESC
        // order. No upper bound is needed because every earlier row already lay at or below
        // rangeTo.
        m_next = prepare("SELECT id, vendoId, vendoName, voucherCode, amount, createdAt, source FROM tx"
                         " WHERE createdAt >= ? AND (createdAt, id) < (?, ?) ORDER BY createdAt DESC, id DESC LIMIT ?");
    }
    // Finalizing a null statement is a no-op in SQLite, so this also holds when the constructor
    // exited before preparing all four.
    ~HandSql() {
        for (auto* s : {m_page, m_count, m_first, m_next}) sqlite3_finalize(s);
        sqlite3_close(m_db);
    }

    // Parameters are bound again on each call; collect resets the statement afterwards so it can
    // run again.
    std::vector<Row> page(const Workload& w) {
        bindText(m_page, 1, kVendo);
        sqlite3_bind_int64(m_page, 2, w.monthFrom);
        sqlite3_bind_int64(m_page, 3, w.monthTo);
        return collect(m_page);
    }
    qint64 count(const Workload& w) {
        bindText(m_count, 1, kVendo);
        sqlite3_bind_int64(m_count, 2, w.monthFrom);
        sqlite3_bind_int64(m_count, 3, w.monthTo);
        // count(*) always yields exactly one row, so a single step suffices.
        sqlite3_step(m_count);
        const qint64 n = sqlite3_column_int64(m_count, 0);
        sqlite3_reset(m_count);
        return n;
    }
    // Mirrors storeRange: the first batch comes from m_first, each later one from m_next keyed on
    // the last row's createdAt and id, until a batch holds fewer than kBatch rows.
    std::vector<Row> range(const Workload& w) {
        std::vector<Row> all;
        sqlite3_bind_int64(m_first, 1, w.rangeFrom);
        sqlite3_bind_int64(m_first, 2, w.rangeTo);
        sqlite3_bind_int64(m_first, 3, kBatch);
        auto batch = collect(m_first);
        for (;;) {
            // Taken before the rows are moved out of the batch.
            const bool full = batch.size() == size_t(kBatch);
            for (auto& r : batch) all.push_back(std::move(r));
            if (!full) break;
            sqlite3_bind_int64(m_next, 1, w.rangeFrom);
            sqlite3_bind_int64(m_next, 2, all.back().createdAt);
            bindText(m_next, 3, all.back().id);
            sqlite3_bind_int64(m_next, 4, kBatch);
            batch = collect(m_next);
        }
        return all;
    }

private:
    // Steps until anything other than a row (done or an error) and then resets, so the statement
    // is ready for its next bind.
    std::vector<Row> collect(sqlite3_stmt* s) {
        std::vector<Row> out;
        while (sqlite3_step(s) == SQLITE_ROW) {
            Row r;
            r.id = text(s, 0);
            r.vendoId = text(s, 1);
            r.vendoName = text(s, 2);
            r.voucherCode = text(s, 3);
            r.amount = sqlite3_column_double(s, 4);
            r.createdAt = sqlite3_column_int64(s, 5);
            r.source = text(s, 6);
            out.push_back(std::move(r));
        }
        sqlite3_reset(s);
        return out;
    }
    // Text is fetched before the byte count, the order SQLite asks for so that the count refers to
    // the UTF-8 form just returned.
    static QString text(sqlite3_stmt* s, int col) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since `u` is destroyed when this returns.
    static void bindText(sqlite3_stmt* s, int i, const QString& v) {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(s, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        // The SQL text itself becomes the label of the error message.
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) die(sql);
        return s;
    }
    void exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql);
    }
    // Ends the whole process, so no caller has to handle a failed setup or query.
    [[noreturn]] void die(const char* what) {
        std::fprintf(stderr, "hand-written SQL failed (%s): %s\n", what, sqlite3_errmsg(m_db));
        std::exit(1);
    }
    sqlite3* m_db = nullptr;
    sqlite3_stmt *m_page = nullptr, *m_count = nullptr, *m_first = nullptr, *m_next = nullptr;
};

QStringList idsOf(const std::vector<Row>& rs) {
    QStringList out;
    for (const auto& r : rs) out << r.id;
    return out;
}

// Both sides must return the same rows, or the comparison means nothing.
void checkSameRows(const std::string& name, DocumentStore& s, HandSql& sql, const Workload& w) {
    // Ids are compared in order, so both ordering and membership must agree; the count is compared
    // as a number.
    const bool same = storePage(s, w) == idsOf(sql.page(w)) && storeCount(s, w) == sql.count(w) &&
                      storeRange(s, w) == idsOf(sql.range(w));
    if (!same) {
        std::fprintf(stderr, "%s and the hand-written SQL disagree\n", name.c_str());
        std::exit(1);
    }
    // The store queries run once more here only to print their sizes.
    std::fprintf(stderr, "%s: page %d, count %lld, range %d documents; same rows as the hand-written SQL\n", name.c_str(),
                 int(storePage(s, w).size()), static_cast<long long>(storeCount(s, w)), int(storeRange(s, w).size()));
}

// ---- resident memory ----

qint64 statusKb(const char* key) {
    // Linux-specific: the per-process status file of the kernel.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // A line such as "VmRSS:   123456 kB" loses its key, is trimmed and split on spaces, giving
    // 123456; a missing key or unreadable file yields -1.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(static_cast<int>(std::strlen(key))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// -1 means the value could not be read, and then prints as a negative size.
struct Memory {
    qint64 rssKb = -1, peakKb = -1;
};

// In a child process of its own: opens the store, runs the workload once and reports memory.
// Runs `body` in a child process of its own and hands back its plain result.
template<typename R, typename F>
R inChild(int argc, char** argv, F body) {
    // If no pipe can be made, a value-initialized R comes back and nothing runs.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The child gets its own application object, since the parent has none at this point.
        QCoreApplication app(argc, argv);
        R result{};
        // An exception still leads to a write of the default R, so the parent never waits on a
        // pipe that gets nothing.
        try {
            result = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child run failed: %s\n", e.what());
        }
        // Sends the raw bytes of R, which is why R must hold plain numbers only.
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        // _exit leaves without running destructors or exit handlers of state copied from the
        // parent.
        _exit(0);
    }
    close(fds[1]);
    R result{};
    // A short read, as when the child died before writing, gives back a value-initialized R.
    if (read(fds[0], &result, sizeof result) != sizeof result) result = {};
    close(fds[0]);
    // Reaps the child so no finished process is left behind.
    waitpid(pid, nullptr, 0);
    return result;
}

// VmRSS is the current resident size, VmHWM the highest it reached.
Memory memoryNow() { return {statusKb("VmRSS:"), statusKb("VmHWM:")}; }

void runWorkloadOnce(DocumentStore& s, const Workload& w) {
    // DoNotOptimize keeps each result alive so the queries are really made.
    benchmark::DoNotOptimize(storePage(s, w));
    benchmark::DoNotOptimize(storeCount(s, w));
    benchmark::DoNotOptimize(storeRange(s, w));
}

// For each store: one child writes the data set and returns the workload, so writing counts toward
// neither figure; a second opens a fresh empty folder and a third the full set, both run the
// workload once, and their resident sizes are compared.
void reportMemory(int argc, char** argv) {
    const QString dir = dataDir();
    for (const auto& bs : store_bench::benchStores()) {
        // The data set first, in a process of its own, so that writing it counts nowhere.
        const Workload w = inChild<Workload>(argc, argv, [&] {
            const auto rows = generateRows();
            auto s = bs.open(dir);
            populate(*s, rows);
            return computeWorkload(rows);
        });
        const Memory empty = inChild<Memory>(argc, argv, [&] {
            // Removed with its contents when the child's lambda returns.
            QTemporaryDir fresh;
            auto s = bs.open(fresh.path());
            runWorkloadOnce(*s, w);
            return memoryNow();
        });
        const Memory full = inChild<Memory>(argc, argv, [&] {
            auto s = bs.open(dir);
            runWorkloadOnce(*s, w);
            return memoryNow();
        });
        std::printf("memory/%s: resident %.1f MB with an empty store, %.1f MB with %d sales: growth %.1f MB "
                    "(peaks %.1f and %.1f MB; target: growth <= 50 MB)\n",
                    bs.name.c_str(), empty.rssKb / 1024.0, full.rssKb / 1024.0, kDocs, (full.rssKb - empty.rssKb) / 1024.0,
                    empty.peakKb / 1024.0, full.peakKb / 1024.0);
    }
}

// ---- benchmarks ----

// Keeps each benchmark's median time (over repetitions) for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Iteration runs feed the sample lists and aggregate runs named "median" feed the medians; the
    // console reporter then prints everything as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration) samples[r.run_name.str()].push_back(r.GetAdjustedRealTime());
            else if (r.aggregate_name == "median") medians[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prefers the median aggregate, present when repetitions are used; otherwise it takes the
    // median of a copy of the samples, the upper middle one for an even count: {3, 1, 2, 4} gives
    // index 2, so 3.
    std::optional<double> time(const std::string& name) const {
        if (auto it = medians.find(name); it != medians.end()) return it->second;
        auto it = samples.find(name);
        if (it == samples.end() || it->second.empty()) return std::nullopt;
        auto v = it->second;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, double> medians;
};

}  // namespace

// Strips --no-memory before the remaining arguments reach QCoreApplication and the benchmark
// library.
int main(int argc, char** argv) {
    bool memory = true;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-memory") == 0) memory = false;
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    // Runs before this process creates its application object or generates any rows, so the forked
    // children start from a process holding neither.
    if (memory) reportMemory(n, args.data());

    QCoreApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());
    const QString dir = dataDir();
    const auto rows = generateRows();
    const Workload w = computeWorkload(rows);

    // Shared so that each registered lambda keeps the table open until the benchmarks have run.
    auto sql = std::make_shared<HandSql>(dir + QStringLiteral("/by-hand.sqlite"), rows);
    std::vector<std::shared_ptr<DocumentStore>> open;
    for (const auto& bs : store_bench::benchStores()) {
        // Captured by its three benchmarks; `open` holds every store for the whole run as well.
        std::shared_ptr<DocumentStore> s = bs.open(dir);
        populate(*s, rows);
        // Exits the process on a mismatch, before any timing of that store is registered.
        checkSameRows(bs.name, *s, *sql, w);
        open.push_back(s);
        // The names "page/", "count/" and "range10k/" plus the store name are what the ratio
        // lookups below ask the reporter for.
        benchmark::RegisterBenchmark(("page/" + bs.name).c_str(), [s, w](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(storePage(*s, w));
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("count/" + bs.name).c_str(), [s, w](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(storeCount(*s, w));
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("range10k/" + bs.name).c_str(), [s, w](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(storeRange(*s, w));
        })->Unit(benchmark::kMillisecond);
    }
    // Opening the embedded file of 100,000 sales beside a bare SQLite open that reads one header
    // field of the same file. The store above still holds the file open, so its log is there and
    // each open checks every page, as after an unclean shutdown.
    const QString embeddedFile = dir + QStringLiteral("/embedded.sqlite");
    // Present only once the embedded store has created its file in this folder.
    if (QFile::exists(embeddedFile)) {
        benchmark::RegisterBenchmark("open/embedded", [embeddedFile](benchmark::State& st) {
            for (auto _ : st) {
                // Opened and closed on every iteration, so the timing covers the full open and
                // teardown.
                EmbeddedDocumentStore s(embeddedFile);
                benchmark::DoNotOptimize(s.path());
            }
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("open/sqlite-bare", [embeddedFile](benchmark::State& st) {
            const QByteArray name = QFile::encodeName(embeddedFile);
            for (auto _ : st) {
                sqlite3* db = nullptr;
                // Opens read-write without create, so a missing file fails instead of producing an
                // empty database.
                sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
                sqlite3_stmt* q = nullptr;
                sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &q, nullptr);
                // An application_id of zero is taken to mean the file was not made by the store.
                if (sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int64(q, 0) == 0) st.SkipWithError("not a store file");
                sqlite3_finalize(q);
                sqlite3_close(db);
            }
        })->Unit(benchmark::kMillisecond);
    }
    // Where the page's time goes: the same page with the store's work on the caller's thread, and
    // the hop alone (an empty call to a worker thread and back).
    if (QFile::exists(embeddedFile)) {
        // A second store on the same file, doing its work on the calling thread instead of a
        // worker thread.
        auto here = std::make_shared<EmbeddedDocumentStore>(embeddedFile, EmbeddedDocumentStore::programIndexes(),
                                                            EmbeddedDocumentStore::Threading::CallersThread);
        benchmark::RegisterBenchmark("page/embedded-callers-thread", [here, w](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(storePage(*here, w));
        })->Unit(benchmark::kMicrosecond);
    }
    // A worker thread that owns one int; each call increments it on that thread and returns the
    // result, measuring only the round trip.
    auto worker = WorkerThread<int>::start(QStringLiteral("empty calls"), [] { return std::make_unique<int>(0); });
    benchmark::RegisterBenchmark("hop/empty-call", [worker](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(run(worker->call([](int& n) { return ++n; })));
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("page/sql-by-hand", [sql, w](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(sql->page(w));
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("count/sql-by-hand", [sql, w](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(sql->count(w));
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("range10k/sql-by-hand", [sql, w](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(sql->range(w));
    })->Unit(benchmark::kMillisecond);

    RatioReporter reporter;
    // Runs every registered benchmark, or those picked by --benchmark_filter, through the
    // recording reporter.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& bs : store_bench::benchStores()) {
        for (const char* what : {"page", "count", "range10k"}) {
            const auto mine = reporter.time(std::string(what) + "/" + bs.name);
            const auto hand = reporter.time(std::string(what) + "/sql-by-hand");
            // Skipped when either side did not run, as after a filter or an error.
            if (!mine || !hand) continue;
            std::printf("ratio %s/%s to sql-by-hand: %.2f%s\n", what, bs.name.c_str(), *mine / *hand,
                        std::strcmp(what, "page") == 0 ? " (target: <= 2)" : "");
        }
    }
    // Printed only when all three pieces ran.
    if (const auto page = reporter.time("page/embedded"), here = reporter.time("page/embedded-callers-thread"),
        hop = reporter.time("hop/empty-call");
        page && here && hop)
        std::printf("page/embedded: %.1f us, of which %.1f us the work on the caller's thread; an empty call to a thread "
                    "and back: %.1f us\n",
                    *page, *here, *hop);
    // Both sides time the same file, so the ratio is the store's own open cost over SQLite's.
    if (const auto mine = reporter.time("open/embedded"), bare = reporter.time("open/sqlite-bare"); mine && bare)
        std::printf("open of %d documents: embedded %.1f ms, bare SQLite %.2f ms\n", kDocs, *mine, *bare);
    // Further stores against the first one (the embedded store), as the targets compare them.
    const auto& stores = store_bench::benchStores();
    // Starts at 1 because stores[0] is the reference; with the single entry in benchStores() this
    // loop prints nothing.
    for (size_t i = 1; i < stores.size(); ++i) {
        for (const char* what : {"page", "count", "range10k"}) {
            const auto other = reporter.time(std::string(what) + "/" + stores[i].name);
            const auto first = reporter.time(std::string(what) + "/" + stores[0].name);
            if (other && first)
                std::printf("ratio %s/%s to %s/%s: %.2f\n", what, stores[i].name.c_str(), what, stores[0].name.c_str(), *other / *first);
        }
    }
    // Lets the benchmark library release its state before exit.
    benchmark::Shutdown();
    return 0;
}
