#pragma once
// The gRPC side of the Firestore store: one channel, the credential and routing metadata of every
// call, and awaitable calls. gRPC completes calls on its own threads; each result is handed to the
// Qt event loop as a queued call to a receiver on the thread that made the client, and the awaiting
// coroutine resumes there. Nothing else crosses threads.
#include "platform/document_store.h"
#include "platform/firestore/firestore_values.h"
#include "platform/token_source.h"

#include "google/firestore/v1/firestore.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <QObject>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pennawick::firestore {

struct Endpoint {
    QString projectId;
    QString host;      // "firestore.googleapis.com:443" or the emulator's "127.0.0.1:8080"
    bool tls = true;   // plain for the emulator
    QString databaseId = QStringLiteral("(default)");
};

// Queued calls from any thread to the receiver's thread. After detach() nothing more is delivered.
class MainThreadPost {
public:
    explicit MainThreadPost(QObject* receiver) : m_receiver(receiver) {}
    void post(std::function<void()> f);
    void detach();

private:
    std::mutex m_mutex;
    QObject* m_receiver;
};

// What a failed call may be retried on.
enum class CallKind {
    Read,               // reads and transaction control: retried while the service is unavailable
    Write,              // a plain commit: retried when aborted (lock contention), never applied then
    TransactionCommit,  // not retried here: the transaction runs again instead
};

class Client {
public:
    Client(Endpoint endpoint, std::shared_ptr<TokenSource> tokens);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const DatabaseNames& names() const { return m_names; }
    v1::Firestore::Stub& stub() { return *m_stub; }
    const std::shared_ptr<TokenSource>& tokens() const { return m_tokens; }
    const std::shared_ptr<MainThreadPost>& poster() const { return m_post; }

    // Credential and routing metadata (and an optional deadline) for one call.
    void prepare(grpc::ClientContext& ctx, const QString& token, const std::string& routingKey,
                 const std::string& routingValue, std::optional<std::chrono::milliseconds> deadline) const;

private:
    DatabaseNames m_names;
    std::shared_ptr<grpc::Channel> m_channel;
    std::unique_ptr<v1::Firestore::Stub> m_stub;
    std::shared_ptr<TokenSource> m_tokens;
    std::unique_ptr<QObject> m_receiver;
    std::shared_ptr<MainThreadPost> m_post;
};

// The store's error for a gRPC status ("unavailable", "aborted", ...), with the server's message.
StoreError storeErrorFrom(const grpc::Status& status);
QString statusCodeName(grpc::StatusCode code);
// Waits before retry `attempt` (1-based): exponential from `first`, at most `cap`, with jitter.
std::chrono::milliseconds backoffDelay(int attempt, std::chrono::milliseconds first, std::chrono::milliseconds cap);

// The calls. Each takes the client by shared pointer so that it stays alive while the call runs.
QCoro::Task<v1::CommitResponse> commit(std::shared_ptr<Client> client, v1::CommitRequest request, CallKind kind);
QCoro::Task<v1::BeginTransactionResponse> beginTransaction(std::shared_ptr<Client> client,
                                                           v1::BeginTransactionRequest request);
QCoro::Task<void> rollback(std::shared_ptr<Client> client, v1::RollbackRequest request);
QCoro::Task<std::vector<v1::BatchGetDocumentsResponse>> batchGetDocuments(std::shared_ptr<Client> client,
                                                                          v1::BatchGetDocumentsRequest request);
QCoro::Task<std::vector<v1::RunQueryResponse>> runQuery(std::shared_ptr<Client> client, v1::RunQueryRequest request);
QCoro::Task<std::vector<v1::RunAggregationQueryResponse>> runAggregationQuery(
    std::shared_ptr<Client> client, v1::RunAggregationQueryRequest request);

// A one-shot result handed from a gRPC thread to the awaiting coroutine on the event loop.
template<typename T>
struct Pending {
    std::optional<T> result;
    std::coroutine_handle<> waiter;
    void complete(T value) {
        result = std::move(value);
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// Await it as a named variable: g++ 12 destroys a brace-initialised awaiter temporary twice.
template<typename T>
struct PendingAwaiter {
    std::shared_ptr<Pending<T>> pending;
    bool await_ready() const noexcept { return pending->result.has_value(); }
    void await_suspend(std::coroutine_handle<> h) { pending->waiter = h; }
    T await_resume() { return std::move(*pending->result); }
};

}  // namespace pennawick::firestore
