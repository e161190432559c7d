#pragma once
// The embedded document store: one SQLite file on this machine, the program's default store.
//
// Every committed write is on disk before the call returns (WAL, synchronous=FULL). Each top-level
// field of every document is indexed by a byte key in the store's value order, so a filter or an
// order on one field reads only the matching index range; composite indexes (an equality on some
// fields, ordered by another) serve the queries that combine both, as Firestore's do. A composite
// index may carry one field's value in its entries, so that a sum over its range reads no document.
// Live streams see the commits of this process only.
//
// Files of format 1 (before composite entries carried a value) are brought to format 2 when opened,
// in one transaction, after the same checks as any file.
//
// With Threading::OwnThread its SQLite work runs on a thread of its own, over one connection, so no
// read, commit or wait for a busy file blocks the caller's event loop. Each call's task resumes on
// the thread that made the call, and calls from one thread complete in the order they were made: a
// get after a set sees the set, awaited or not. Live streams deliver on the event loop of the
// thread that listened, each snapshot before the task of the commit that caused it resumes there.
// With Threading::CallersThread every call does its work on the calling thread and is finished
// before its task is first awaited.
#include "platform/document_store.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace pennawick {

template<typename Resource>
class WorkerThread;

// Documents of every collection named `collectionId`, grouped by the values of `equalityFields`
// (none: one group) and ordered by `orderField` within each group. With `sumField`, each entry
// carries that field's value, and sumAndCount of that field over a query the index serves reads
// only the entries.
struct CompositeIndex {
    QString collectionId;
    QStringList equalityFields;
    QString orderField;
    QString sumField;
    bool operator==(const CompositeIndex&) const = default;
};

class EmbeddedDocumentStore : public DocumentStore {
public:
    enum class Threading { CallersThread, OwnThread };

    // Opens the store file at `path`, creating it (and its folder) when missing, and brings the
    // composite indexes to `indexes`, building the new ones from the documents already stored.
    // A file that is not a store of this program, one made by a newer version, or a damaged one
    // fails with StoreError and is never written to. Every page is checked only when the last
    // program to open the file did not close it; otherwise damage is found by the call that reads
    // it (a "data-loss" StoreError).
    explicit EmbeddedDocumentStore(QString path, std::vector<CompositeIndex> indexes = programIndexes(),
                                   Threading threading = Threading::OwnThread);
    ~EmbeddedDocumentStore() override;
    EmbeddedDocumentStore(const EmbeddedDocumentStore&) = delete;
    EmbeddedDocumentStore& operator=(const EmbeddedDocumentStore&) = delete;

    // The composite indexes behind the program's queries: vendo transactions of one vendo and of
    // all vendos by time, carrying the amount their totals sum, and coin-outs of one vendo by time
    // (nothing sums those).
    static std::vector<CompositeIndex> programIndexes();

    QString path() const;

    QCoro::Task<DocumentSnapshot> get(QString path) override;
    QCoro::Task<void> set(QString path, ValueMap data) override;
    QCoro::Task<void> merge(QString path, ValueMap data) override;
    QCoro::Task<void> remove(QString path) override;
    QString newId() override;

    QCoro::Task<QuerySnapshot> query(Query q) override;
    QCoro::Task<qint64> count(Query q) override;
    QCoro::Task<SumAndCount> sumAndCount(Query q, QString field) override;

    QCoro::Task<void> commit(WriteBatch batch) override;
    QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts = 5) override;

    Stream<DocumentSnapshot> watchDocument(QString path) override;
    Stream<QuerySnapshot> watchQuery(Query q) override;

    // No call is waiting for the store or for its result to reach its caller (tests and
    // benchmarks settle on it).
    bool isIdle() const;

    // How SQLite runs the query (its query plan lines), to check that a query uses an index.
    QString explainQuery(const Query& q);
    // The same for sumAndCount(q, field).
    QString explainSumAndCount(const Query& q, const QString& field);

    struct Core;

private:
    QString m_path;
    std::shared_ptr<WorkerThread<Core>> m_worker;
};

}  // namespace pennawick
