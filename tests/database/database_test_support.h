#pragma once
// A DatabaseService on the embedded store in a temporary folder, behind a decorator that counts
// the store calls, can refuse queries and can hold reads until the test lets them go.
#include "core/clock.h"
#include "core/errors.h"
#include "platform/embedded_store.h"
#include "services/database_service.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace database_testing {

using namespace pennawick;

// Holds the coroutines that reach it while closed; open() resumes them in order.
class Gate {
public:
    bool isClosed() const { return m_closed; }
    void close() { m_closed = true; }
    void open() {
        m_closed = false;
        auto waiting = std::move(m_waiting);
        for (auto h : waiting) h.resume();
    }
    std::size_t waiting() const { return m_waiting.size(); }

    struct Awaiter {
        explicit Awaiter(Gate* g) : gate(g) {}
        Gate* gate;
        bool await_ready() const noexcept { return !gate->m_closed; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter pass() { return Awaiter(this); }

private:
    bool m_closed = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

class CountingStore : public DocumentStore {
public:
    explicit CountingStore(DocumentStore* inner) : m_inner(inner) {}

    int gets = 0;
    int queries = 0;
    int counts = 0;
    int sums = 0;
    int commits = 0;
    std::vector<Query> queryLog;
    std::vector<Query> sumLog;
    std::vector<QString> sumFieldLog;  // the summed field of each sumLog entry
    std::vector<qsizetype> queryResultSizes;
    std::vector<qsizetype> commitSizes;
    // Reads (get and query) wait here, after reading, while it is closed: what they give back is
    // what the store held before anything the test does meanwhile.
    Gate reads;
    // Reads inside transactions wait here, after reading, while it is closed.
    Gate transactionReads;
    // A query for which this answers true is refused, as Firestore refuses one it has no index for.
    std::function<bool(const Query&)> refuse;

    void resetCounts() {
        gets = queries = counts = sums = commits = 0;
        queryLog.clear();
        sumLog.clear();
        sumFieldLog.clear();
        queryResultSizes.clear();
        commitSizes.clear();
    }

    QCoro::Task<DocumentSnapshot> get(QString path) override {
        ++gets;
        DocumentSnapshot snap = co_await m_inner->get(path);
        co_await reads.pass();
        co_return snap;
    }
    QCoro::Task<void> set(QString path, ValueMap data) override { return m_inner->set(path, data); }
    QCoro::Task<void> merge(QString path, ValueMap data) override { return m_inner->merge(path, data); }
    QCoro::Task<void> remove(QString path) override { return m_inner->remove(path); }
    QString newId() override { return m_inner->newId(); }

    QCoro::Task<QuerySnapshot> query(Query q) override {
        ++queries;
        queryLog.push_back(q);
        if (refuse && refuse(q))
            throw StoreError(QStringLiteral("failed-precondition"), QStringLiteral("The query requires an index."));
        QuerySnapshot snap = co_await m_inner->query(q);
        queryResultSizes.push_back(snap.size());
        co_await reads.pass();
        co_return snap;
    }
    QCoro::Task<qint64> count(Query q) override {
        ++counts;
        return m_inner->count(q);
    }
    // Refused like a query (the same index stands behind both).
    QCoro::Task<SumAndCount> sumAndCount(Query q, QString field) override {
        ++sums;
        sumLog.push_back(q);
        sumFieldLog.push_back(field);
        if (refuse && refuse(q))
            throw StoreError(QStringLiteral("failed-precondition"), QStringLiteral("The query requires an index."));
        SumAndCount result = co_await m_inner->sumAndCount(q, field);
        co_await reads.pass();
        co_return result;
    }
    QCoro::Task<void> commit(WriteBatch batch) override {
        ++commits;
        commitSizes.push_back(static_cast<qsizetype>(batch.writes().size()));
        return m_inner->commit(batch);
    }
    QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts = 5) override {
        Gate* gate = &transactionReads;
        return m_inner->runTransaction([body, gate](Transaction& tx) { return runGated(body, &tx, gate); },
                                       maxAttempts);
    }
    Stream<DocumentSnapshot> watchDocument(QString path) override { return m_inner->watchDocument(path); }
    Stream<QuerySnapshot> watchQuery(Query q) override { return m_inner->watchQuery(q); }

private:
    class GatedTransaction : public Transaction {
    public:
        GatedTransaction(Transaction* inner, Gate* gate) : m_inner(inner), m_gate(gate) {}
        QCoro::Task<DocumentSnapshot> get(QString path) override {
            DocumentSnapshot snap = co_await m_inner->get(path);
            co_await m_gate->pass();
            co_return snap;
        }
        void set(QString path, ValueMap data) override { m_inner->set(path, data); }
        void merge(QString path, ValueMap data) override { m_inner->merge(path, data); }
        void remove(QString path) override { m_inner->remove(path); }

    private:
        Transaction* m_inner;
        Gate* m_gate;
    };

    static QCoro::Task<void> runGated(TransactionBody body, Transaction* tx, Gate* gate) {
        GatedTransaction gated(tx, gate);
        co_await body(gated);
    }

    DocumentStore* m_inner;
};

// The lines written to one logging category, the database's unless told.
class LogCapture : public testing_support::CategoryLog {
public:
    explicit LogCapture(const char* category = "pennawick.database") : CategoryLog(category) {}
};

// 5 March 2025, 12:00 UTC.
inline constexpr qint64 kStartMs = 1741176000000;

class DatabaseFixture : public ::testing::Test {
protected:
    DatabaseFixture()
        : m_embedded(m_dir.filePath(QStringLiteral("store.sqlite"))),
          store(&m_embedded),
          clock(kStartMs),
          service(&store, nullptr, &clock) {}

    // Writes straight to the store, past the counters.
    DocumentStore& raw() { return m_embedded; }
    void put(const QString& path, const ValueMap& data) { testing_support::run(m_embedded.set(path, data)); }
    void putAll(const std::vector<std::pair<QString, ValueMap>>& docs) {
        WriteBatch batch;
        for (const auto& [path, data] : docs) batch.set(path, data);
        testing_support::run(m_embedded.commit(std::move(batch)));
    }
    DocumentSnapshot doc(const QString& path) { return testing_support::run(m_embedded.get(path)); }
    QuerySnapshot all(const QString& collection) { return testing_support::run(m_embedded.query(Query(collection))); }

    static ValueMap sale(const QString& vendoId, double amount, qint64 createdAtMs,
                         const QString& voucherCode = QStringLiteral("CODE"),
                         const QString& vendoName = QStringLiteral("Vendo")) {
        ValueMap m;
        m.insert(QStringLiteral("vendoId"), vendoId);
        m.insert(QStringLiteral("vendoName"), vendoName);
        m.insert(QStringLiteral("voucherCode"), voucherCode);
        m.insert(QStringLiteral("amount"), amount);
        m.insert(QStringLiteral("createdAt"), createdAtMs);
        m.insert(QStringLiteral("source"), QStringLiteral("api"));
        return m;
    }

    QTemporaryDir m_dir;
    EmbeddedDocumentStore m_embedded;

public:
    CountingStore store;
    ManualClock clock;
    DatabaseService service;
};

// The text form of what `f` throws, or "" when it throws nothing.
template<typename F>
QString thrownText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QString();
}

}  // namespace database_testing
