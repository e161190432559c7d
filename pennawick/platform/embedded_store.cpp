#include "platform/embedded_store.h"

#include "platform/embedded_store_core.h"
#include "platform/store_thread.h"

namespace pennawick {

using StoreWorker = WorkerThread<EmbeddedDocumentStore::Core>;
using Core = EmbeddedDocumentStore::Core;

EmbeddedDocumentStore::EmbeddedDocumentStore(QString path, std::vector<CompositeIndex> indexes, Threading threading)
    : m_path(path) {
    auto open = [path, indexes = std::move(indexes)] {
        auto core = std::make_unique<Core>();
        core->path = path;
        core->open(indexes);
        return core;
    };
    m_worker = threading == Threading::OwnThread ? StoreWorker::start(QStringLiteral("embedded store"), std::move(open))
                                                 : StoreWorker::startInline(std::move(open));
}

// Queued work still runs (writes land) and the file is closed before this returns; calls still
// awaited get their results on their threads.
EmbeddedDocumentStore::~EmbeddedDocumentStore() { m_worker->close(); }

std::vector<CompositeIndex> EmbeddedDocumentStore::programIndexes() {
    return {
        {QStringLiteral("vendo_transactions"), {QStringLiteral("vendoId")}, QStringLiteral("createdAt"), QStringLiteral("amount")},
        {QStringLiteral("vendo_transactions"), {}, QStringLiteral("createdAt"), QStringLiteral("amount")},
        {QStringLiteral("vendo_coins_outs"), {QStringLiteral("vendoId")}, QStringLiteral("createdAt"), QString()},
    };
}

QString EmbeddedDocumentStore::path() const { return m_path; }

bool EmbeddedDocumentStore::isIdle() const { return m_worker->idle(); }

QCoro::Task<DocumentSnapshot> EmbeddedDocumentStore::get(QString path) {
    return m_worker->call([path = std::move(path)](Core& core) { return core.read(path).snapshot; });
}

QCoro::Task<void> EmbeddedDocumentStore::set(QString path, ValueMap data) {
    return m_worker->call([w = Write{Write::Kind::Set, std::move(path), std::move(data)}](Core& core) { core.commit({w}); });
}

QCoro::Task<void> EmbeddedDocumentStore::merge(QString path, ValueMap data) {
    return m_worker->call([w = Write{Write::Kind::Merge, std::move(path), std::move(data)}](Core& core) { core.commit({w}); });
}

QCoro::Task<void> EmbeddedDocumentStore::remove(QString path) {
    return m_worker->call([w = Write{Write::Kind::Delete, std::move(path), {}}](Core& core) { core.commit({w}); });
}

QString EmbeddedDocumentStore::newId() { return randomDocumentId(); }

namespace {
// The rows are decoded here, on the caller's thread, with a text table of that thread's own.
QCoro::Task<QuerySnapshot> decodedOnArrival(QCoro::Task<embedded::StoredRows> rows, QString filePath) {
    const embedded::StoredRows stored = co_await std::move(rows);
    thread_local store_codec::TextCache texts;
    co_return embedded::decodeRows(stored, filePath, &texts);
}
}  // namespace

// Not a coroutine itself: g++ 12 destroys a lambda with captures twice when it is made inside a
// co_await expression.
QCoro::Task<QuerySnapshot> EmbeddedDocumentStore::query(Query q) {
    return decodedOnArrival(m_worker->call([q = std::move(q)](Core& core) { return core.fetchQuery(q); }), m_path);
}

QCoro::Task<qint64> EmbeddedDocumentStore::count(Query q) {
    return m_worker->call([q = std::move(q)](Core& core) { return core.runCount(q); });
}

QCoro::Task<SumAndCount> EmbeddedDocumentStore::sumAndCount(Query q, QString field) {
    return m_worker->call([q = std::move(q), field = std::move(field)](Core& core) { return core.runSumAndCount(q, field); });
}

QCoro::Task<void> EmbeddedDocumentStore::commit(WriteBatch batch) {
    return m_worker->call([batch = std::move(batch)](Core& core) { core.commit(batch.writes()); });
}

QString EmbeddedDocumentStore::explainQuery(const Query& q) {
    return m_worker->callBlocking([q](Core& core) { return core.explain(q); });
}

QString EmbeddedDocumentStore::explainSumAndCount(const Query& q, const QString& field) {
    return m_worker->callBlocking([q, field](Core& core) {
        checkAggregationQuery(q, field);
        return core.explain(q, field);
    });
}

}  // namespace pennawick
