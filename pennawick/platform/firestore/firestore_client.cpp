#include "platform/firestore/firestore_client.h"

#include "core/async.h"
#include "core/log.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QUrl>

#include <map>

namespace pennawick::firestore {

namespace {

using AsyncInterface = v1::Firestore::StubInterface::async_interface;

template<typename Req, typename Resp>
using UnaryMethod = void (AsyncInterface::*)(grpc::ClientContext*, const Req*, Resp*, std::function<void(grpc::Status)>);
template<typename Req, typename Resp>
using StreamMethod = void (AsyncInterface::*)(grpc::ClientContext*, const Req*, grpc::ClientReadReactor<Resp>*);

constexpr int kMaxAttempts = 5;
constexpr std::chrono::milliseconds kCallDeadline{60'000};

template<typename T>
struct Outcome {
    grpc::Status status;
    T value;
};

template<typename Req, typename Resp>
struct UnaryCall {
    grpc::ClientContext ctx;
    Req request;
    Resp response;
};

template<typename Req, typename Resp>
std::shared_ptr<Pending<Outcome<Resp>>> startUnary(Client& client, UnaryMethod<Req, Resp> method, const Req& request,
                                                   const QString& token, const std::string& routingKey,
                                                   const std::string& routingValue) {
    auto call = std::make_shared<UnaryCall<Req, Resp>>();
    call->request = request;
    client.prepare(call->ctx, token, routingKey, routingValue, kCallDeadline);
    auto pending = std::make_shared<Pending<Outcome<Resp>>>();
    auto post = client.poster();
    (client.stub().async()->*method)(&call->ctx, &call->request, &call->response,
                                     [call, pending, post](grpc::Status status) {
                                         auto out = std::make_shared<Outcome<Resp>>(
                                             Outcome<Resp>{std::move(status), std::move(call->response)});
                                         post->post([pending, out] { pending->complete(std::move(*out)); });
                                     });
    return pending;
}

// Reads a server stream to its end on gRPC's threads and hands over every message at once.
template<typename Req, typename Resp>
class CollectingReader final : public grpc::ClientReadReactor<Resp> {
public:
    grpc::ClientContext ctx;
    Req request;
    std::shared_ptr<Pending<Outcome<std::vector<Resp>>>> pending;
    std::shared_ptr<MainThreadPost> post;

    void start() {
        this->StartRead(&m_current);
        this->StartCall();
    }
    void OnReadDone(bool ok) override {
        if (!ok) return;
        m_all.push_back(std::move(m_current));
        m_current.Clear();
        this->StartRead(&m_current);
    }
    void OnDone(const grpc::Status& status) override {
        auto out = std::make_shared<Outcome<std::vector<Resp>>>(Outcome<std::vector<Resp>>{status, std::move(m_all)});
        auto p = std::move(pending);
        auto poster = std::move(post);
        delete this;
        poster->post([p, out] { p->complete(std::move(*out)); });
    }

private:
    Resp m_current;
    std::vector<Resp> m_all;
};

template<typename Req, typename Resp>
std::shared_ptr<Pending<Outcome<std::vector<Resp>>>> startStream(Client& client, StreamMethod<Req, Resp> method,
                                                                 const Req& request, const QString& token,
                                                                 const std::string& routingKey,
                                                                 const std::string& routingValue) {
    auto* reader = new CollectingReader<Req, Resp>();
    reader->request = request;
    client.prepare(reader->ctx, token, routingKey, routingValue, kCallDeadline);
    auto pending = std::make_shared<Pending<Outcome<std::vector<Resp>>>>();
    reader->pending = pending;
    reader->post = client.poster();
    (client.stub().async()->*method)(&reader->ctx, &reader->request, reader);
    reader->start();
    return pending;
}

bool retryable(CallKind kind, grpc::StatusCode code) {
    switch (kind) {
    // The emulator answers CANCELLED when a listener it notifies went away meanwhile; we never
    // cancel these calls ourselves.
    case CallKind::Read:
        return code == grpc::StatusCode::UNAVAILABLE || code == grpc::StatusCode::RESOURCE_EXHAUSTED ||
               code == grpc::StatusCode::CANCELLED;
    case CallKind::Write: return code == grpc::StatusCode::ABORTED || code == grpc::StatusCode::CANCELLED;
    case CallKind::TransactionCommit: return false;
    }
    return false;
}

// One call with its retries: a refused token is refreshed once, and passing trouble is retried
// with backoff. The last failure is thrown as a StoreError.
template<typename Resp, typename Start>
QCoro::Task<Resp> withRetries(std::shared_ptr<Client> client, CallKind kind, const char* what, Start start) {
    bool refreshed = false;
    for (int attempt = 1;; ++attempt) {
        const QString token = co_await client->tokens()->idToken();
        auto pending = start(*client, token);
        PendingAwaiter<Outcome<Resp>> awaiter{pending};
        auto out = co_await awaiter;
        if (out.status.ok()) co_return std::move(out.value);
        const auto code = out.status.error_code();
        if (code == grpc::StatusCode::UNAUTHENTICATED && !refreshed) {
            qCDebug(lcStore) << what << "was refused the credential; refreshing it";
            refreshed = true;
            client->tokens()->refresh();
            --attempt;
            continue;
        }
        if (attempt < kMaxAttempts && retryable(kind, code)) {
            const auto wait = backoffDelay(attempt, std::chrono::milliseconds(250), std::chrono::milliseconds(5000));
            qCDebug(lcStore).noquote() << what << "failed with" << statusCodeName(code) << "; retry" << attempt << "in"
                                       << wait.count() << "ms";
            co_await delay(wait);
            continue;
        }
        throw storeErrorFrom(out.status);
    }
}

// gRPC 1.51 stops its shared callback threads when the last channel that used them is destroyed,
// and that can happen on one of those very threads (a finished call's context holds its channel),
// which crashes the process. So channels live as long as the process, one per endpoint.
std::shared_ptr<grpc::Channel> channelFor(const Endpoint& endpoint) {
    static std::mutex mutex;
    static auto* channels = new std::map<std::pair<std::string, bool>, std::shared_ptr<grpc::Channel>>();
    const auto key = std::make_pair(endpoint.host.toStdString(), endpoint.tls);
    std::lock_guard lock(mutex);
    auto& channel = (*channels)[key];
    if (!channel) {
        grpc::ChannelArguments args;
        args.SetString(GRPC_ARG_PRIMARY_USER_AGENT_STRING, "pennawick");
        auto creds = endpoint.tls ? grpc::SslCredentials(grpc::SslCredentialsOptions()) : grpc::InsecureChannelCredentials();
        channel = grpc::CreateCustomChannel(key.first, creds, args);
    }
    return channel;
}

}  // namespace

void MainThreadPost::post(std::function<void()> f) {
    std::lock_guard lock(m_mutex);
    if (m_receiver) QMetaObject::invokeMethod(m_receiver, std::move(f), Qt::QueuedConnection);
}

void MainThreadPost::detach() {
    std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

Client::Client(Endpoint endpoint, std::shared_ptr<TokenSource> tokens)
    : m_names(endpoint.projectId, endpoint.databaseId), m_tokens(std::move(tokens)), m_receiver(std::make_unique<QObject>()),
      m_post(std::make_shared<MainThreadPost>(m_receiver.get())) {
    m_channel = channelFor(endpoint);
    m_stub = v1::Firestore::NewStub(m_channel);
}

Client::~Client() { m_post->detach(); }

void Client::prepare(grpc::ClientContext& ctx, const QString& token, const std::string& routingKey,
                     const std::string& routingValue, std::optional<std::chrono::milliseconds> deadline) const {
    ctx.AddMetadata("authorization", "Bearer " + token.toStdString());
    ctx.AddMetadata("google-cloud-resource-prefix", m_names.database());
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(routingValue));
    ctx.AddMetadata("x-goog-request-params", routingKey + "=" + encoded.toStdString());
    if (deadline) ctx.set_deadline(std::chrono::system_clock::now() + *deadline);
}

QString statusCodeName(grpc::StatusCode code) {
    switch (code) {
    case grpc::StatusCode::OK: return QStringLiteral("ok");
    case grpc::StatusCode::CANCELLED: return QStringLiteral("cancelled");
    case grpc::StatusCode::UNKNOWN: return QStringLiteral("unknown");
    case grpc::StatusCode::INVALID_ARGUMENT: return QStringLiteral("invalid-argument");
    case grpc::StatusCode::DEADLINE_EXCEEDED: return QStringLiteral("deadline-exceeded");
    case grpc::StatusCode::NOT_FOUND: return QStringLiteral("not-found");
    case grpc::StatusCode::ALREADY_EXISTS: return QStringLiteral("already-exists");
    case grpc::StatusCode::PERMISSION_DENIED: return QStringLiteral("permission-denied");
    case grpc::StatusCode::RESOURCE_EXHAUSTED: return QStringLiteral("resource-exhausted");
    case grpc::StatusCode::FAILED_PRECONDITION: return QStringLiteral("failed-precondition");
    case grpc::StatusCode::ABORTED: return QStringLiteral("aborted");
    case grpc::StatusCode::OUT_OF_RANGE: return QStringLiteral("out-of-range");
    case grpc::StatusCode::UNIMPLEMENTED: return QStringLiteral("unimplemented");
    case grpc::StatusCode::INTERNAL: return QStringLiteral("internal");
    case grpc::StatusCode::UNAVAILABLE: return QStringLiteral("unavailable");
    case grpc::StatusCode::DATA_LOSS: return QStringLiteral("data-loss");
    case grpc::StatusCode::UNAUTHENTICATED: return QStringLiteral("unauthenticated");
    default: break;
    }
    return QStringLiteral("unknown");
}

StoreError storeErrorFrom(const grpc::Status& status) {
    return StoreError(statusCodeName(status.error_code()), QString::fromStdString(status.error_message()));
}

std::chrono::milliseconds backoffDelay(int attempt, std::chrono::milliseconds first, std::chrono::milliseconds cap) {
    double ms = static_cast<double>(first.count());
    for (int i = 1; i < attempt && ms < static_cast<double>(cap.count()); ++i) ms *= 1.5;
    ms = std::min(ms, static_cast<double>(cap.count()));
    // Up to a quarter either way, so that many clients do not retry in step.
    const double jitter = (QRandomGenerator::global()->generateDouble() - 0.5) * 0.5 * ms;
    return std::chrono::milliseconds(static_cast<qint64>(std::max(0.0, ms + jitter)));
}

// The calls name their start functions before awaiting: g++ 12 destroys the captures of a lambda
// written inside a co_await expression twice.
QCoro::Task<v1::CommitResponse> commit(std::shared_ptr<Client> client, v1::CommitRequest request, CallKind kind) {
    request.set_database(client->names().database());
    const auto start = [&request](Client& c, const QString& token) {
        return startUnary<v1::CommitRequest, v1::CommitResponse>(c, &AsyncInterface::Commit, request, token, "database",
                                                                 c.names().database());
    };
    co_return co_await withRetries<v1::CommitResponse>(client, kind, "Commit", start);
}

QCoro::Task<v1::BeginTransactionResponse> beginTransaction(std::shared_ptr<Client> client,
                                                           v1::BeginTransactionRequest request) {
    request.set_database(client->names().database());
    const auto start = [&request](Client& c, const QString& token) {
        return startUnary<v1::BeginTransactionRequest, v1::BeginTransactionResponse>(
            c, &AsyncInterface::BeginTransaction, request, token, "database", c.names().database());
    };
    co_return co_await withRetries<v1::BeginTransactionResponse>(client, CallKind::Read, "BeginTransaction", start);
}

QCoro::Task<void> rollback(std::shared_ptr<Client> client, v1::RollbackRequest request) {
    request.set_database(client->names().database());
    const auto start = [&request](Client& c, const QString& token) {
        return startUnary<v1::RollbackRequest, google::protobuf::Empty>(c, &AsyncInterface::Rollback, request, token,
                                                                        "database", c.names().database());
    };
    co_await withRetries<google::protobuf::Empty>(client, CallKind::Read, "Rollback", start);
}

QCoro::Task<std::vector<v1::BatchGetDocumentsResponse>> batchGetDocuments(std::shared_ptr<Client> client,
                                                                          v1::BatchGetDocumentsRequest request) {
    request.set_database(client->names().database());
    const auto start = [&request](Client& c, const QString& token) {
        return startStream<v1::BatchGetDocumentsRequest, v1::BatchGetDocumentsResponse>(
            c, &AsyncInterface::BatchGetDocuments, request, token, "database", c.names().database());
    };
    co_return co_await withRetries<std::vector<v1::BatchGetDocumentsResponse>>(client, CallKind::Read,
                                                                               "BatchGetDocuments", start);
}

QCoro::Task<std::vector<v1::RunQueryResponse>> runQuery(std::shared_ptr<Client> client, v1::RunQueryRequest request) {
    const auto start = [&request](Client& c, const QString& token) {
        return startStream<v1::RunQueryRequest, v1::RunQueryResponse>(c, &AsyncInterface::RunQuery, request, token,
                                                                       "parent", request.parent());
    };
    co_return co_await withRetries<std::vector<v1::RunQueryResponse>>(client, CallKind::Read, "RunQuery", start);
}

QCoro::Task<std::vector<v1::RunAggregationQueryResponse>> runAggregationQuery(
    std::shared_ptr<Client> client, v1::RunAggregationQueryRequest request) {
    const auto start = [&request](Client& c, const QString& token) {
        return startStream<v1::RunAggregationQueryRequest, v1::RunAggregationQueryResponse>(
            c, &AsyncInterface::RunAggregationQuery, request, token, "parent", request.parent());
    };
    co_return co_await withRetries<std::vector<v1::RunAggregationQueryResponse>>(client, CallKind::Read,
                                                                                 "RunAggregationQuery", start);
}

}  // namespace pennawick::firestore
