/*
 * Runs an in-process Firestore gRPC service on a loopback port picked by the system, and relays
 * each call to the emulator through a stub. Before relaying, admit() records the call's metadata
 * and may refuse it. The public FirestoreGateway setters pass straight to Impl and change, under
 * one mutex, state that the gRPC handler threads read: refused tokens, a count of forced failures,
 * a sum refusal, one commit to place between a count and a sum, and the set of open Listen
 * streams. Each Listen handler registers an OpenListen on its own stack while it runs, which lets
 * endListens() and injectExistenceFilter() act on live streams. Relayed calls carry "Bearer owner"
 * whatever token the client sent.
 */
#include "firestore_gateway.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace pennawick::testing_firestore {

namespace v1 = google::firestore::v1;

namespace {

// gRPC metadata values are string_refs without a terminating null, so they are copied by data and
// size. A missing key gives an empty string.
std::string metadataValue(const grpc::ServerContext* ctx, const char* key) {
    const auto& md = ctx->client_metadata();
    const auto it = md.find(key);
    return it == md.end() ? std::string() : std::string(it->second.data(), it->second.size());
}

// One per running Listen handler, living on that handler's stack. It is reachable through m_open
// only between insert and erase.
struct OpenListen {
    grpc::ClientContext upstream;
    std::optional<grpc::Status> endWith;  // guarded by the gateway's mutex
    // Set when the emulator reports the target CURRENT, and never cleared for the rest of the
    // stream.
    bool current = false;                 // likewise
    std::optional<int> filterCount;       // likewise
};

}  // namespace

// Implements the synchronous Firestore service. gRPC runs the handlers on its own threads, so all
// state the tests read or set goes through m_mutex.
class FirestoreGateway::Impl final : public v1::Firestore::Service {
public:
    // Port 0 lets the system choose. BuildAndStart() writes the chosen port into m_port.
    explicit Impl(const QString& upstreamHost)
        : m_stub(v1::Firestore::NewStub(grpc::CreateChannel(upstreamHost.toStdString(), grpc::InsecureChannelCredentials()))) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
        builder.RegisterService(this);
        m_server = builder.BuildAndStart();
    }
    ~Impl() override {
        // Ending the streams first lets blocked Listen handlers return on their own instead of
        // holding Shutdown until its 2 s deadline.
        endListens(grpc::Status(grpc::StatusCode::UNAVAILABLE, "gateway closing"));
        m_server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    }

    int port() const { return m_port; }

    // Stored with the "Bearer " prefix so it matches the recorded header directly: "token-1"
    // matches "Bearer token-1".
    void rejectToken(const std::string& token) {
        std::lock_guard lock(m_mutex);
        m_rejected.insert("Bearer " + token);
    }
    // Replaces any count still left. A count of zero or less forces nothing.
    void failNextCalls(int count, const grpc::Status& status) {
        std::lock_guard lock(m_mutex);
        m_failures = count;
        m_failWith = status;
    }
    void refuseSums(const std::string& message) {
        std::lock_guard lock(m_mutex);
        m_sumRefusal = message;
    }
    // Resetting the count means only a count answered after this call releases the waiting sum.
    void commitBetweenCountAndSum(v1::CommitRequest request) {
        std::lock_guard lock(m_mutex);
        m_between = std::move(request);
        m_countsAnswered = 0;
    }
    // Only streams open now get the filter, each one once, before its next upstream message.
    // Streams opened later get none.
    void injectExistenceFilter(int count) {
        std::lock_guard lock(m_mutex);
        for (auto* l : m_open) l->filterCount = count;
    }
    // endWith is set before the cancel so the handler returns this status rather than the
    // CANCELLED that Finish() reports. The lock is held throughout, and a handler takes the same
    // lock before erasing and dropping its OpenListen.
    void endListens(const grpc::Status& status) {
        std::lock_guard lock(m_mutex);
        for (auto* l : m_open) {
            l->endWith = status;
            l->upstream.TryCancel();
        }
    }
    int openListens() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_open.size());
    }
    int currentListens() const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        // Each bool adds 0 or 1.
        for (const auto* l : m_open) n += l->current;
        return n;
    }
    std::vector<CallRecord> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<bool> listenResumes() const {
        std::lock_guard lock(m_mutex);
        return m_resumes;
    }

    // Each unary handler follows the same pattern: admit() may answer without reaching the
    // emulator, and otherwise a fresh ClientContext carries the forwarded metadata. The emulator's
    // status and response return unchanged.
    grpc::Status Commit(grpc::ServerContext* ctx, const v1::CommitRequest* req, v1::CommitResponse* resp) override {
        if (auto s = admit(ctx, "Commit"); !s.ok()) return s;
        grpc::ClientContext up;
        forward(ctx, up);
        return m_stub->Commit(&up, *req, resp);
    }
    grpc::Status BeginTransaction(grpc::ServerContext* ctx, const v1::BeginTransactionRequest* req,
                                  v1::BeginTransactionResponse* resp) override {
        if (auto s = admit(ctx, "BeginTransaction"); !s.ok()) return s;
        grpc::ClientContext up;
        forward(ctx, up);
        return m_stub->BeginTransaction(&up, *req, resp);
    }
    grpc::Status Rollback(grpc::ServerContext* ctx, const v1::RollbackRequest* req, google::protobuf::Empty* resp) override {
        if (auto s = admit(ctx, "Rollback"); !s.ok()) return s;
        grpc::ClientContext up;
        forward(ctx, up);
        return m_stub->Rollback(&up, *req, resp);
    }
    grpc::Status BatchGetDocuments(grpc::ServerContext* ctx, const v1::BatchGetDocumentsRequest* req,
                                   grpc::ServerWriter<v1::BatchGetDocumentsResponse>* out) override {
        if (auto s = admit(ctx, "BatchGetDocuments"); !s.ok()) return s;
        grpc::ClientContext up;
        forward(ctx, up);
        return pump(m_stub->BatchGetDocuments(&up, *req), out);
    }
    grpc::Status RunQuery(grpc::ServerContext* ctx, const v1::RunQueryRequest* req,
                          grpc::ServerWriter<v1::RunQueryResponse>* out) override {
        if (auto s = admit(ctx, "RunQuery"); !s.ok()) return s;
        grpc::ClientContext up;
        forward(ctx, up);
        return pump(m_stub->RunQuery(&up, *req), out);
    }
    grpc::Status RunAggregationQuery(grpc::ServerContext* ctx, const v1::RunAggregationQueryRequest* req,
                                     grpc::ServerWriter<v1::RunAggregationQueryResponse>* out) override {
        if (auto s = admit(ctx, "RunAggregationQuery"); !s.ok()) return s;
        {
            // One sum anywhere in the request refuses the whole request. Counts pass.
            std::lock_guard lock(m_mutex);
            for (const auto& a : req->structured_aggregation_query().aggregations())
                if (a.has_sum() && !m_sumRefusal.empty())
                    return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, m_sumRefusal);
        }
        // A request with any sum is treated as the sum. Every other request is treated as a count
        // in the bookkeeping below.
        bool sums = false;
        for (const auto& a : req->structured_aggregation_query().aggregations()) sums = sums || a.has_sum();
        if (sums) {
            std::unique_lock lock(m_mutex);
            // Only the first sum after commitBetweenCountAndSum() takes the commit. If no count
            // arrives within 10 s, the wait ends and the commit goes ahead anyway.
            if (m_between) {
                m_answered.wait_for(lock, std::chrono::seconds(10), [&] { return m_countsAnswered > 0; });
                v1::CommitRequest commit = std::move(*m_between);
                m_between.reset();
                // Unlocked before the upstream call so other handlers, including the count that
                // would notify, are not held up by it.
                lock.unlock();
                grpc::ClientContext write;
                forward(ctx, write);
                v1::CommitResponse committed;
                // A failed commit is returned to the client in place of the sum.
                if (grpc::Status s = m_stub->Commit(&write, commit, &committed); !s.ok()) return s;
            }
        }
        grpc::ClientContext up;
        forward(ctx, up);
        grpc::Status status = pump(m_stub->RunAggregationQuery(&up, *req), out);
        // Counted only after the count's results have been pumped to the client. A waiting sum
        // therefore commits after the client has its count.
        if (!sums) {
            std::lock_guard lock(m_mutex);
            ++m_countsAnswered;
            m_answered.notify_all();
        }
        return status;
    }

    // The store writes its target once and then only reads, so after the first request this only
    // pumps the emulator's messages down. A watcher ends the upstream call when the client goes away.
    grpc::Status Listen(grpc::ServerContext* ctx, grpc::ServerReaderWriter<v1::ListenResponse, v1::ListenRequest>* stream) override {
        if (auto s = admit(ctx, "Listen"); !s.ok()) return s;
        v1::ListenRequest first;
        // A client that closes before sending anything gets OK. The emulator is never called, and
        // no resume entry is recorded.
        if (!stream->Read(&first)) return grpc::Status::OK;
        {
            std::lock_guard lock(m_mutex);
            // One entry per stream, true when the target carried a non-empty resume token.
            m_resumes.push_back(!first.add_target().resume_token().empty());
        }
        OpenListen open;
        forward(ctx, open.upstream);
        auto up = m_stub->Listen(&open.upstream);
        {
            std::lock_guard lock(m_mutex);
            // Registered only after the upstream call exists, so endListens() always has a call to
            // cancel.
            m_open.insert(&open);
        }
        // Only this first request is forwarded. Later client requests are never read.
        up->Write(first);
        std::atomic<bool> done{false};
        // The handler thread blocks in up->Read() and cannot see the client leave. The watcher
        // checks every 10 ms and cancels upstream, which makes Read() return false. It captures
        // locals by reference, so it is joined before they go.
        std::thread watcher([&] {
            while (!done) {
                if (ctx->IsCancelled()) {
                    open.upstream.TryCancel();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        v1::ListenResponse msg;
        while (up->Read(&msg)) {
            std::optional<int> filter;
            {
                std::lock_guard lock(m_mutex);
                if (msg.has_target_change() && msg.target_change().target_change_type() == v1::TargetChange::CURRENT)
                    open.current = true;
                // Taken and cleared under the lock, so an injected filter is sent at most once.
                filter = std::exchange(open.filterCount, std::nullopt);
            }
            // For example, injectExistenceFilter(5) puts a filter with count 5 and the first
            // request's target id just ahead of this message.
            if (filter) {
                v1::ListenResponse f;
                f.mutable_filter()->set_target_id(first.add_target().target_id());
                f.mutable_filter()->set_count(*filter);
                stream->Write(f);
            }
            // A failed write means the client is gone. The upstream call is cancelled so that
            // Finish() can complete.
            if (!stream->Write(msg)) {
                open.upstream.TryCancel();
                break;
            }
        }
        grpc::Status status = up->Finish();
        done = true;
        watcher.join();
        std::lock_guard lock(m_mutex);
        m_open.erase(&open);
        // A status set by endListens() takes the place of the CANCELLED caused by its own
        // TryCancel.
        return open.endWith ? *open.endWith : status;
    }

private:
    grpc::Status admit(grpc::ServerContext* ctx, const char* method) {
        // Recorded before any refusal, so refused and forced-failure calls also appear in calls().
        CallRecord r{method, metadataValue(ctx, "authorization"), metadataValue(ctx, "google-cloud-resource-prefix"),
                     metadataValue(ctx, "x-goog-request-params")};
        std::lock_guard lock(m_mutex);
        const bool refused = m_rejected.count(r.authorization) > 0;
        m_calls.push_back(std::move(r));
        // The token check comes first, so a refused call does not use up a forced failure.
        if (refused) return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "the ID token has expired");
        if (m_failures > 0) {
            --m_failures;
            return m_failWith;
        }
        return grpc::Status::OK;
    }

    static void forward(const grpc::ServerContext* ctx, grpc::ClientContext& up) {
        // The client's own authorization is replaced. The routing headers are copied, or set empty
        // when absent.
        up.AddMetadata("authorization", "Bearer owner");
        up.AddMetadata("google-cloud-resource-prefix", metadataValue(ctx, "google-cloud-resource-prefix"));
        up.AddMetadata("x-goog-request-params", metadataValue(ctx, "x-goog-request-params"));
    }

    template<typename Resp>
    static grpc::Status pump(std::unique_ptr<grpc::ClientReader<Resp>> reader, grpc::ServerWriter<Resp>* out) {
        Resp r;
        while (reader->Read(&r)) out->Write(r);
        return reader->Finish();
    }

    std::unique_ptr<v1::Firestore::Stub> m_stub;
    std::unique_ptr<grpc::Server> m_server;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::set<std::string> m_rejected;
    std::set<OpenListen*> m_open;
    // Append-only, in order of arrival.
    std::vector<CallRecord> m_calls;
    std::vector<bool> m_resumes;
    int m_failures = 0;
    grpc::Status m_failWith;
    std::string m_sumRefusal;
    // Set by commitBetweenCountAndSum() and cleared by the sum that commits it.
    std::optional<v1::CommitRequest> m_between;
    int m_countsAnswered = 0;
    // Notified under m_mutex whenever a count has been answered.
    std::condition_variable m_answered;
};

FirestoreGateway::FirestoreGateway(const QString& upstreamHost) : m_impl(std::make_unique<Impl>(upstreamHost)) {}
FirestoreGateway::~FirestoreGateway() = default;

// The port was fixed at construction, when the server started.
QString FirestoreGateway::host() const { return QStringLiteral("127.0.0.1:%1").arg(m_impl->port()); }
void FirestoreGateway::rejectToken(const std::string& token) { m_impl->rejectToken(token); }
void FirestoreGateway::failNextCalls(int count, const grpc::Status& status) { m_impl->failNextCalls(count, status); }
void FirestoreGateway::refuseSums(const std::string& message) { m_impl->refuseSums(message); }
void FirestoreGateway::commitBetweenCountAndSum(google::firestore::v1::CommitRequest request) {
    m_impl->commitBetweenCountAndSum(std::move(request));
}
void FirestoreGateway::injectExistenceFilter(int count) { m_impl->injectExistenceFilter(count); }
void FirestoreGateway::endListens(const grpc::Status& status) { m_impl->endListens(status); }
int FirestoreGateway::openListens() const { return m_impl->openListens(); }
int FirestoreGateway::currentListens() const { return m_impl->currentListens(); }
std::vector<FirestoreGateway::CallRecord> FirestoreGateway::calls() const { return m_impl->calls(); }
std::vector<bool> FirestoreGateway::listenResumes() const { return m_impl->listenResumes(); }

}  // namespace pennawick::testing_firestore
