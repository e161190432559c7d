/*
 * Implements DocumentStore on the Firestore client. Single reads use BatchGetDocuments, writes use
 * Commit, queries and counts use RunQuery and RunAggregationQuery, and watches go to the listen
 * streams. Every call converts its input with the firestore_values helpers and the client's
 * DatabaseNames. A transaction runs as a loop: begin, run the caller's body against a
 * FirestoreTransaction that records reads and buffers writes in a shared TransactionState, then
 * commit with preconditions. On contention it rolls back and starts over until the attempt limit.
 */
#include "platform/firestore_store.h"

#include "core/async.h"
#include "core/log.h"
#include "platform/firestore/firestore_client.h"
#include "platform/firestore/firestore_listen.h"

#include <map>
#include <set>

namespace pennawick {

using namespace firestore;

namespace {

struct ReadResult {
    DocumentSnapshot snapshot;
    std::optional<google::protobuf::Timestamp> updateTime;  // none when the document is missing
};

// An empty transaction id reads outside any transaction. Only a found result with exactly the
// requested name counts; anything else gives a missing snapshot with no update time.
QCoro::Task<ReadResult> readDocument(std::shared_ptr<Client> client, QString path, std::string transaction) {
    v1::BatchGetDocumentsRequest request;
    const std::string name = client->names().documentName(path);
    request.add_documents(name);
    if (!transaction.empty()) request.set_transaction(transaction);
    const auto responses = co_await batchGetDocuments(client, std::move(request));
    for (const auto& r : responses) {
        if (r.result_case() == v1::BatchGetDocumentsResponse::kFound && r.found().name() == name)
            co_return ReadResult{snapshotOf(r.found(), client->names()), r.found().update_time()};
    }
    co_return ReadResult{missingSnapshot(path), std::nullopt};
}

QCoro::Task<DocumentSnapshot> getDocument(std::shared_ptr<Client> client, QString path) {
    auto r = co_await readDocument(client, std::move(path), std::string());
    co_return std::move(r.snapshot);
}

QCoro::Task<void> commitWrites(std::shared_ptr<Client> client, std::vector<Write> writes) {
    // An empty list sends nothing. Otherwise every write goes into one commit request, so a batch
    // is applied together or not at all.
    if (writes.empty()) co_return;
    v1::CommitRequest request;
    for (const auto& w : writes) *request.add_writes() = toProtoWrite(w, client->names());
    co_await firestore::commit(client, std::move(request), CallKind::Write);
}

QCoro::Task<QuerySnapshot> runStoreQuery(std::shared_ptr<Client> client, Query q) {
    v1::RunQueryRequest request;
    request.set_parent(client->names().queryParent(q.collectionPath));
    *request.mutable_structured_query() = toStructuredQuery(q, client->names());
    const auto responses = co_await runQuery(client, std::move(request));
    QuerySnapshot out;
    out.docs.reserve(responses.size());
    // Responses without a document are skipped, and the documents keep the order the server sent
    // them in.
    for (const auto& r : responses)
        if (r.has_document()) out.docs.push_back(snapshotOf(r.document(), client->names()));
    co_return out;
}

QCoro::Task<qint64> runCount(std::shared_ptr<Client> client, Query q) {
    v1::RunAggregationQueryRequest request;
    request.set_parent(client->names().queryParent(q.collectionPath));
    auto* aggregation = request.mutable_structured_aggregation_query();
    *aggregation->mutable_structured_query() = toStructuredQuery(q, client->names());
    // The count is requested under the alias "count" and read back by that key. If no response
    // carries it, the result is 0.
    auto* count = aggregation->add_aggregations();
    count->mutable_count();
    count->set_alias("count");
    const auto responses = co_await runAggregationQuery(client, std::move(request));
    for (const auto& r : responses) {
        if (!r.has_result()) continue;
        const auto& fields = r.result().aggregate_fields();
        const auto it = fields.find("count");
        if (it != fields.end()) co_return static_cast<qint64>(it->second.integer_value());
    }
    co_return 0;
}

// One aggregation as a request of its own, with no order: with the document-name order Firestore
// would want an index of the summed field after the name, which it cannot build.
v1::RunAggregationQueryRequest aggregationRequest(const Client& client, const Query& q) {
    v1::RunAggregationQueryRequest request;
    request.set_parent(client.names().queryParent(q.collectionPath));
    auto* aggregation = request.mutable_structured_aggregation_query();
    *aggregation->mutable_structured_query() = toStructuredQuery(q, client.names());
    // This also clears the __name__ order that toStructuredQuery always adds; filters, cursors and
    // limits stay.
    aggregation->mutable_structured_query()->clear_order_by();
    return request;
}

struct AggregationResult {
    v1::Value value;
    std::optional<google::protobuf::Timestamp> readTime;
};

QCoro::Task<AggregationResult> runAggregation(std::shared_ptr<Client> client, v1::RunAggregationQueryRequest request) {
    const auto responses = co_await runAggregationQuery(client, std::move(request));
    AggregationResult out;
    for (const auto& r : responses) {
        // The first read time seen is kept. The value comes from every response carrying "result",
        // so the last one wins.
        if (r.has_read_time() && !out.readTime) out.readTime = r.read_time();
        if (!r.has_result()) continue;
        const auto& fields = r.result().aggregate_fields();
        if (const auto it = fields.find("result"); it != fields.end()) out.value = it->second;
    }
    co_return out;
}

// The count and the sum as two requests: in one request Firestore would count only the documents
// that have the summed field. The sum is read at the moment the count was, so both describe the
// same documents while sales are being written. It is an integer while every summed value is one
// and it fits, else a double; none counts as 0.
QCoro::Task<SumAndCount> runSumAndCount(std::shared_ptr<Client> client, Query q, QString field) {
    checkAggregationQuery(q, field);
    // Both requests use the alias "result", the key runAggregation reads back.
    v1::RunAggregationQueryRequest countRequest = aggregationRequest(*client, q);
    auto* count = countRequest.mutable_structured_aggregation_query()->add_aggregations();
    count->mutable_count();
    count->set_alias("result");
    v1::RunAggregationQueryRequest sumRequest = aggregationRequest(*client, q);
    auto* sum = sumRequest.mutable_structured_aggregation_query()->add_aggregations();
    sum->mutable_sum()->mutable_field()->set_field_path(queryFieldPath(field));
    sum->set_alias("result");

    const AggregationResult counted = co_await runAggregation(client, std::move(countRequest));
    // The count's read time is what pins the sum, so without it the call fails instead of summing
    // at another moment.
    if (!counted.readTime)
        throw StoreError(QStringLiteral("internal"), QStringLiteral("An aggregation came without its read time."));
    *sumRequest.mutable_read_time() = *counted.readTime;
    const AggregationResult summed = co_await runAggregation(client, std::move(sumRequest));
    SumAndCount out;
    // A missing count reads as 0, protobuf's default for an unset integer.
    out.count = static_cast<qint64>(counted.value.integer_value());
    // An integer sum is converted to double. A result of any other kind leaves out.sum as
    // SumAndCount initializes it.
    if (summed.value.value_type_case() == v1::Value::kIntegerValue)
        out.sum = static_cast<double>(summed.value.integer_value());
    else if (summed.value.value_type_case() == v1::Value::kDoubleValue)
        out.sum = summed.value.double_value();
    co_return out;
}

// What one attempt of a transaction has read and wants to write.
struct TransactionState {
    std::shared_ptr<Client> client;
    std::string id;
    // Maps a full document name to the update time read, or nullopt when the document was missing.
    std::map<std::string, std::optional<google::protobuf::Timestamp>> reads;
    // Names already written, so only a document's first write gets a precondition.
    std::set<std::string> written;
    // Writes are only buffered here; nothing is sent before the body returns.
    std::vector<v1::Write> writes;
};

QCoro::Task<DocumentSnapshot> transactionGet(std::shared_ptr<TransactionState> st, QString path) {
    // Reads are refused once any write is buffered, which keeps every read of an attempt ahead of
    // its writes.
    if (!st->writes.empty())
        throw StoreError(QStringLiteral("invalid-argument"),
                         QStringLiteral("Firestore transactions require all reads to be executed before all writes."));
    auto r = co_await readDocument(st->client, path, st->id);
    // Reading a document again replaces its recorded version with the newest one.
    st->reads[st->client->names().documentName(path)] = r.updateTime;
    co_return std::move(r.snapshot);
}

class FirestoreTransaction : public Transaction {
public:
    explicit FirestoreTransaction(std::shared_ptr<TransactionState> st) : m_st(std::move(st)) {}

    QCoro::Task<DocumentSnapshot> get(QString path) override { return transactionGet(m_st, std::move(path)); }
    void set(QString path, ValueMap data) override { add(Write{Write::Kind::Set, std::move(path), std::move(data)}); }
    void merge(QString path, ValueMap data) override { add(Write{Write::Kind::Merge, std::move(path), std::move(data)}); }
    void remove(QString path) override { add(Write{Write::Kind::Delete, std::move(path), {}}); }

private:
    // The first write of a document that was read carries the version read as its precondition, so
    // the commit fails rather than overwrite a change made since.
    void add(const Write& w) {
        // Converting first validates the path and data, so a rejected write leaves the state
        // unchanged.
        v1::Write out = toProtoWrite(w, m_st->client->names());
        const std::string name = w.kind == Write::Kind::Delete ? out.delete_() : out.update().name();
        const auto read = m_st->reads.find(name);
        // Example: after reading users/u1 at update time T, the first write to it requires
        // update_time T, and later writes carry nothing. Having read it as missing requires
        // exists=false instead. A document never read gets no precondition.
        if (read != m_st->reads.end() && !m_st->written.count(name)) {
            if (read->second)
                *out.mutable_current_document()->mutable_update_time() = *read->second;
            else
                out.mutable_current_document()->set_exists(false);
        }
        m_st->written.insert(name);
        m_st->writes.push_back(std::move(out));
    }

    std::shared_ptr<TransactionState> m_st;
};

// Only a StoreError with code "aborted" is contention. Any other exception, including other
// StoreErrors, ends the transaction at once.
bool isContention(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const StoreError& s) {
        return s.code() == QLatin1String("aborted");
    } catch (...) {
    }
    return false;
}

QCoro::Task<void> rollbackQuietly(std::shared_ptr<Client> client, std::string id) {
    v1::RollbackRequest request;
    request.set_transaction(id);
    try {
        co_await rollback(client, std::move(request));
    } catch (...) {
        // Rollback failures are only logged, so the caller sees the error that caused the
        // rollback.
        qCDebug(lcStore).noquote() << "Rollback failed:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> runTransactionAttempts(std::shared_ptr<Client> client, DocumentStore::TransactionBody body,
                                         int maxAttempts) {
    // A limit of zero or less still gives one attempt.
    maxAttempts = std::max(1, maxAttempts);
    std::string previous;
    for (int attempt = 1;; ++attempt) {
        v1::BeginTransactionRequest begin;
        auto* readWrite = begin.mutable_options()->mutable_read_write();
        // Each retry names the previous attempt's transaction id.
        if (!previous.empty()) readWrite->set_retry_transaction(previous);
        const auto started = co_await beginTransaction(client, std::move(begin));

        auto st = std::make_shared<TransactionState>();
        st->client = client;
        st->id = started.transaction();
        FirestoreTransaction tx(st);
        std::exception_ptr failure;
        try {
            // Any exception from the body, including one from a read, is caught so the transaction
            // is rolled back before deciding what to do.
            co_await body(tx);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await rollbackQuietly(client, st->id);
            // A body failure is retried only when it is contention and attempts remain; otherwise
            // the original exception propagates.
            if (!isContention(failure) || attempt >= maxAttempts) std::rethrow_exception(failure);
        } else {
            v1::CommitRequest request;
            request.set_transaction(st->id);
            for (auto& w : st->writes) *request.add_writes() = std::move(w);
            try {
                co_await firestore::commit(client, std::move(request), CallKind::TransactionCommit);
                co_return;
            } catch (const StoreError& e) {
                // A document read changed since (precondition) or the server gave up on the locks.
                const bool retry = e.code() == QLatin1String("aborted") || e.code() == QLatin1String("failed-precondition");
                if (!retry) throw;
                // On the last attempt a failed precondition is also reported as "aborted", keeping
                // the server's message.
                if (attempt >= maxAttempts) throw StoreError(QStringLiteral("aborted"), e.message());
                failure = std::current_exception();
            }
        }
        qCDebug(lcStore).noquote() << "Transaction attempt" << attempt << "met contention:" << errorText(failure);
        previous = st->id;
        // Waits the backoff computed for this attempt number before beginning the next attempt.
        co_await delay(backoffDelay(attempt, std::chrono::milliseconds(100), std::chrono::milliseconds(3000)));
    }
}

}  // namespace

// This one Client is shared by every call and stream the store starts.
FirestoreDocumentStore::FirestoreDocumentStore(FirestoreEndpoint endpoint, std::shared_ptr<TokenSource> tokens)
    : m_client(std::make_shared<Client>(Endpoint{endpoint.projectId, endpoint.host, endpoint.tls}, std::move(tokens))) {}

FirestoreDocumentStore::~FirestoreDocumentStore() = default;

std::unique_ptr<FirestoreDocumentStore> FirestoreDocumentStore::fromBackendApp(const BackendOptions& app,
                                                                              const InstallSettings& settings,
                                                                              std::shared_ptr<TokenSource> userTokens) {
    const QString projectId = app.projectId;
    if (projectId.isEmpty())
        throw StateError(QStringLiteral("The installation settings name no Firestore project (firebase.projectId)."));
    const QString emulator = settings.firestoreEmulatorHost();
    // With an emulator host, the connection goes to that host without TLS.
    if (!emulator.isEmpty()) {
        qCInfo(lcStore).noquote() << "Using the Firestore emulator at" << emulator;
        // The emulator takes the signed-in user's tokens as the service would (its rules apply);
        // without a user's tokens its owner credential.
        std::shared_ptr<TokenSource> tokens =
            userTokens ? std::move(userTokens) : std::make_shared<FixedTokenSource>(QStringLiteral("owner"));
        return std::make_unique<FirestoreDocumentStore>(FirestoreEndpoint{projectId, emulator, false},
                                                        std::move(tokens));
    }
    // Outside the emulator there is no fallback credential, so no store is made without user
    // tokens.
    if (!userTokens) throw StateError(QStringLiteral("Firestore needs the signed-in user's credential."));
    return std::make_unique<FirestoreDocumentStore>(FirestoreEndpoint{projectId}, std::move(userTokens));
}

QCoro::Task<DocumentSnapshot> FirestoreDocumentStore::get(QString path) { return getDocument(m_client, std::move(path)); }

QCoro::Task<void> FirestoreDocumentStore::set(QString path, ValueMap data) {
    // Each single write is its own one-write commit.
    return commitWrites(m_client, {Write{Write::Kind::Set, std::move(path), std::move(data)}});
}

QCoro::Task<void> FirestoreDocumentStore::merge(QString path, ValueMap data) {
    return commitWrites(m_client, {Write{Write::Kind::Merge, std::move(path), std::move(data)}});
}

QCoro::Task<void> FirestoreDocumentStore::remove(QString path) {
    return commitWrites(m_client, {Write{Write::Kind::Delete, std::move(path), {}}});
}

// Ids are made locally, without a request.
QString FirestoreDocumentStore::newId() { return randomDocumentId(); }

QCoro::Task<QuerySnapshot> FirestoreDocumentStore::query(Query q) { return runStoreQuery(m_client, std::move(q)); }

QCoro::Task<qint64> FirestoreDocumentStore::count(Query q) { return runCount(m_client, std::move(q)); }

QCoro::Task<SumAndCount> FirestoreDocumentStore::sumAndCount(Query q, QString field) {
    return runSumAndCount(m_client, std::move(q), std::move(field));
}

QCoro::Task<void> FirestoreDocumentStore::commit(WriteBatch batch) { return commitWrites(m_client, batch.writes()); }

QCoro::Task<void> FirestoreDocumentStore::runTransaction(TransactionBody body, int maxAttempts) {
    return runTransactionAttempts(m_client, std::move(body), maxAttempts);
}

Stream<DocumentSnapshot> FirestoreDocumentStore::watchDocument(QString path) {
    return firestore::watchDocument(m_client, std::move(path));
}

Stream<QuerySnapshot> FirestoreDocumentStore::watchQuery(Query q) { return firestore::watchQuery(m_client, std::move(q)); }

}  // namespace pennawick
