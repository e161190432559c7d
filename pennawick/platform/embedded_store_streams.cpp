/*
 * Keeps live listeners for documents and queries on the store's worker thread, and runs optimistic
 * transactions against it. Core::watchDocument and Core::watchQuery send a first snapshot and
 * register the stream by id. After a commit, notify re-reads the affected watches and sends only
 * changed results, and unwatch drops a stream by id. The public EmbeddedDocumentStore methods post
 * registration and removal to the worker through a weak pointer, so they never keep the worker
 * alive. transactionLoop runs the caller's body, recording read versions and buffering writes, and
 * retries the commit up to maxAttempts times.
 */
#include "platform/embedded_store_core.h"

#include "core/log.h"
#include "platform/store_thread.h"

#include <atomic>

namespace pennawick {

namespace {

// Snapshots compare by path, existence and data; the id is not compared.
bool sameSnapshot(const DocumentSnapshot& a, const DocumentSnapshot& b) {
    return a.path == b.path && a.exists == b.exists && a.data == b.data;
}
// The comparison depends on order, so the same documents in a new order count as a change.
bool sameSnapshot(const QuerySnapshot& a, const QuerySnapshot& b) {
    if (a.docs.size() != b.docs.size()) return false;
    for (size_t i = 0; i < a.docs.size(); ++i)
        if (!sameSnapshot(a.docs[i], b.docs[i])) return false;
    return true;
}

}  // namespace

using Core = EmbeddedDocumentStore::Core;
using namespace embedded;

// Registers a stream under `id` and gives it the current state; a failing first read ends it.
void Core::watchDocument(qint64 id, const QString& docPath, StreamSink<DocumentSnapshot> sink) {
    DocumentSnapshot first;
    try {
        // If the first read fails, the stream gets the error and is never registered.
        first = read(docPath).snapshot;
    } catch (...) {
        sink.addError(std::current_exception());
        return;
    }
    sink.add(first);
    // The first snapshot is stored as last, so notify sends only results that differ from it.
    docWatches.emplace(id, DocWatch{docPath, sink, first});
}

void Core::watchQuery(qint64 id, const Query& q, StreamSink<QuerySnapshot> sink) {
    QuerySnapshot first;
    try {
        first = runQuery(q);
    } catch (...) {
        sink.addError(std::current_exception());
        return;
    }
    sink.add(first);
    queryWatches.emplace(id, QueryWatch{q, sink, first});
}

void Core::unwatch(qint64 id) {
    docWatches.erase(id);
    queryWatches.erase(id);
}

// After a commit: a new snapshot to every stream whose result it changed. A stream whose
// read fails gets the error and ends.
void Core::notify(const QSet<QString>& docs, const QSet<QString>& colls) {
    // Document watches rerun only when their exact path was written. erase returns the next
    // element, so the continue skips the increment.
    for (auto it = docWatches.begin(); it != docWatches.end();) {
        auto& w = it->second;
        if (docs.contains(w.path)) {
            try {
                DocumentSnapshot snap = read(w.path).snapshot;
                if (!w.last || !sameSnapshot(*w.last, snap)) {
                    w.last = snap;
                    w.sink.add(std::move(snap));
                }
            } catch (...) {
                w.sink.addError(std::current_exception());
                it = docWatches.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (auto it = queryWatches.begin(); it != queryWatches.end();) {
        auto& w = it->second;
        // A query reruns when its collection was touched at all; results equal to the last one are
        // not sent.
        if (colls.contains(w.query.collectionPath)) {
            try {
                QuerySnapshot snap = runQuery(w.query);
                if (!w.last || !sameSnapshot(*w.last, snap)) {
                    w.last = snap;
                    w.sink.add(std::move(snap));
                }
            } catch (...) {
                w.sink.addError(std::current_exception());
                it = queryWatches.erase(it);
                continue;
            }
        }
        ++it;
    }
}

namespace {

using StoreWorker = WorkerThread<EmbeddedDocumentStore::Core>;

// Stream ids, unique in the process.
qint64 nextWatchId() {
    // fetch_add keeps ids distinct even when called from several threads; ids start at 1.
    static std::atomic<qint64> next{1};
    return next.fetch_add(1);
}

// Records each read's version and buffers writes; nothing is applied until transactionLoop commits
// both lists.
class EmbeddedTransaction : public Transaction {
public:
    explicit EmbeddedTransaction(std::shared_ptr<StoreWorker> worker) : m_worker(std::move(worker)) {}

    QCoro::Task<DocumentSnapshot> get(QString path) override {
        // Reads go to the store and would not see the buffered writes, so any read after a write
        // throws.
        if (!m_writes.empty())
            throw invalid(QStringLiteral("Every read of a transaction must come before its first write."));
        auto reading = m_worker->call([path](Core& core) { return core.read(path); });
        auto r = co_await reading;
        // The version read here is what the commit checks to detect a changed document.
        m_reads.emplace_back(path, r.version);
        co_return std::move(r.snapshot);
    }
    void set(QString path, ValueMap data) override { add(Write::Kind::Set, std::move(path), std::move(data)); }
    void merge(QString path, ValueMap data) override { add(Write::Kind::Merge, std::move(path), std::move(data)); }
    void remove(QString path) override { add(Write::Kind::Delete, std::move(path), {}); }

    const std::vector<Write>& writes() const { return m_writes; }
    const std::vector<std::pair<QString, qint64>>& reads() const { return m_reads; }

private:
    void add(Write::Kind kind, QString path, ValueMap data) {
        // Paths are checked when the write is added, so a bad path throws from the body, not at
        // commit.
        requireDocumentPath(path);
        m_writes.push_back({kind, std::move(path), std::move(data)});
    }
    std::shared_ptr<StoreWorker> m_worker;
    std::vector<Write> m_writes;
    std::vector<std::pair<QString, qint64>> m_reads;
};

// The body runs on the caller's thread between its reads and the commit, as with one connection
// and optimistic checks: other calls may run meanwhile, and the commit fails over to another
// attempt when a document the body read has changed.
QCoro::Task<void> transactionLoop(std::shared_ptr<StoreWorker> worker, DocumentStore::TransactionBody body, int maxAttempts) {
    // Each attempt builds a fresh transaction and reruns the body, so reads and writes from a
    // failed attempt are dropped. An exception from the body ends the loop with no retry.
    if (maxAttempts < 1) throw invalid(QStringLiteral("A transaction needs at least one attempt."));
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        EmbeddedTransaction tx(worker);
        co_await body(tx);
        // The write and read lists are copied into the call to the worker.
        auto committing = worker->call([writes = tx.writes(), reads = tx.reads()](Core& core) { return core.commit(writes, reads); });
        const bool committed = co_await committing;
        if (committed) co_return;
        qCDebug(lcStore) << "transaction attempt" << attempt << "met a changed document";
    }
    // Once every attempt has met a changed document, the loop throws an "aborted" StoreError.
    throw StoreError(QStringLiteral("aborted"),
                     QStringLiteral("The transaction gave up after %1 attempts: documents it read kept changing.").arg(maxAttempts));
}

}  // namespace

QCoro::Task<void> EmbeddedDocumentStore::runTransaction(TransactionBody body, int maxAttempts) {
    return transactionLoop(m_worker, std::move(body), maxAttempts);
}

Stream<DocumentSnapshot> EmbeddedDocumentStore::watchDocument(QString path) {
    // Each subscription gets a new id and posts its registration to the worker. If the worker is
    // gone or refuses the post, the sink gets the closed-store error and an empty cancel function
    // is returned. The cancel function posts unwatch only while the worker still exists.
    std::weak_ptr<StoreWorker> weak = m_worker;
    return Stream<DocumentSnapshot>([weak, path](StreamSink<DocumentSnapshot> sink) -> std::function<void()> {
        const qint64 id = nextWatchId();
        const auto worker = weak.lock();
        if (!worker || !worker->post([id, path, sink](Core& core) { core.watchDocument(id, path, sink); })) {
            sink.addError(storeClosedError());
            return {};
        }
        return [weak, id] {
            if (auto w = weak.lock()) w->post([id](Core& core) { core.unwatch(id); });
        };
    });
}

Stream<QuerySnapshot> EmbeddedDocumentStore::watchQuery(Query q) {
    std::weak_ptr<StoreWorker> weak = m_worker;
    // Same flow as watchDocument; the query is copied into the registration, and notify reruns it
    // on each commit that touches its collection.
    return Stream<QuerySnapshot>([weak, q](StreamSink<QuerySnapshot> sink) -> std::function<void()> {
        const qint64 id = nextWatchId();
        const auto worker = weak.lock();
        if (!worker || !worker->post([id, q, sink](Core& core) { core.watchQuery(id, q, sink); })) {
            sink.addError(storeClosedError());
            return {};
        }
        return [weak, id] {
            if (auto w = weak.lock()) w->post([id](Core& core) { core.unwatch(id); });
        };
    });
}

}  // namespace pennawick
