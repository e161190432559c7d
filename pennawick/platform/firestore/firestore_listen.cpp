#include "platform/firestore/firestore_listen.h"

#include "core/async.h"
#include "core/log.h"

#include <QTimer>

#include <algorithm>
#include <map>

namespace pennawick::firestore {

namespace {

constexpr int kTargetId = 1;
constexpr std::chrono::milliseconds kFirstBackoff{1000};
constexpr std::chrono::milliseconds kLongestBackoff{60'000};

struct DocEntry {
    DocumentSnapshot snapshot;
    Timestamp updateTime;
};
using DocSet = std::map<std::string, DocEntry>;

// The part of one Listen call that both threads reach: its context (TryCancel is thread-safe).
struct CallHandle {
    grpc::ClientContext ctx;
};

bool concernsUs(const google::protobuf::RepeatedField<int32_t>& ids) {
    return ids.empty() || std::find(ids.begin(), ids.end(), kTargetId) != ids.end();
}
bool contains(const google::protobuf::RepeatedField<int32_t>& ids) {
    return std::find(ids.begin(), ids.end(), kTargetId) != ids.end();
}

// Errors after which listening again cannot help.
bool permanent(grpc::StatusCode code) {
    switch (code) {
    case grpc::StatusCode::OK:
    case grpc::StatusCode::CANCELLED:
    case grpc::StatusCode::UNKNOWN:
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::UNAVAILABLE:
    case grpc::StatusCode::UNAUTHENTICATED: return false;
    default: return true;
    }
}

class ListenState;

// The gRPC side of one Listen call: writes the target once, then reads until the call ends, handing
// each message to the event loop. It deletes itself when gRPC reports the call done.
class ListenReactor final : public grpc::ClientBidiReactor<v1::ListenRequest, v1::ListenResponse> {
public:
    ListenReactor(std::shared_ptr<CallHandle> handle, v1::ListenRequest request, std::shared_ptr<MainThreadPost> post,
                  std::weak_ptr<ListenState> state, int generation)
        : m_handle(std::move(handle)), m_request(std::move(request)), m_post(std::move(post)), m_state(std::move(state)),
          m_generation(generation) {}

    void start(v1::Firestore::Stub& stub) {
        stub.async()->Listen(&m_handle->ctx, this);
        StartWrite(&m_request);
        StartRead(&m_response);
        StartCall();
    }

    void OnWriteDone(bool) override {}
    void OnReadDone(bool ok) override;
    void OnDone(const grpc::Status& status) override;

private:
    std::shared_ptr<CallHandle> m_handle;
    v1::ListenRequest m_request;
    v1::ListenResponse m_response;
    std::shared_ptr<MainThreadPost> m_post;
    std::weak_ptr<ListenState> m_state;
    int m_generation;
};

// The event-loop side of one watched target, across all its calls.
class ListenState : public std::enable_shared_from_this<ListenState> {
public:
    using OnSnapshot = std::function<void(const DocSet&)>;
    using OnError = std::function<void(std::exception_ptr)>;

    ListenState(std::shared_ptr<Client> client, v1::Target target, QString what, OnSnapshot onSnapshot, OnError onError)
        : m_client(std::move(client)), m_target(std::move(target)), m_what(std::move(what)),
          m_onSnapshot(std::move(onSnapshot)), m_onError(std::move(onError)) {
        m_retry.setSingleShot(true);
    }

    void start() {
        std::weak_ptr<ListenState> weak = weak_from_this();
        QObject::connect(&m_retry, &QTimer::timeout, [weak] {
            if (auto self = weak.lock()) self->connect();
        });
        connect();
    }

    void stop() {
        if (m_stopped) return;
        m_stopped = true;
        ++m_generation;
        m_retry.stop();
        if (m_active) m_active->ctx.TryCancel();
        m_active.reset();
    }

    void onMessage(int generation, const v1::ListenResponse& msg) {
        if (generation != m_generation || m_stopped) return;
        try {
            handle(msg);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void onClosed(int generation, const grpc::Status& status) {
        if (generation != m_generation || m_stopped) return;
        m_active.reset();
        const auto code = status.error_code();
        if (permanent(code)) {
            if (code == grpc::StatusCode::INVALID_ARGUMENT && !m_resumeToken.empty()) {
                // The server no longer knows the token (a restarted emulator, an expired token): start over.
                qCInfo(lcStore).noquote() << m_what << "resume refused:" << QString::fromStdString(status.error_message())
                                          << "; listening afresh";
                m_resumeToken.clear();
                reconnectSoon(std::chrono::milliseconds(0));
                return;
            }
            fail(std::make_exception_ptr(storeErrorFrom(status)));
            return;
        }
        if (code == grpc::StatusCode::UNAUTHENTICATED) {
            qCInfo(lcStore).noquote() << m_what << "credential refused; refreshing it";
            m_client->tokens()->refresh();
            if (!m_refreshedSinceHealthy) {
                m_refreshedSinceHealthy = true;
                reconnectSoon(std::chrono::milliseconds(0));
                return;
            }
        }
        ++m_failures;
        const auto wait = backoffDelay(m_failures, kFirstBackoff, kLongestBackoff);
        qCInfo(lcStore).noquote() << m_what << "stream ended (" + statusCodeName(code) + ":"
                                  << QString::fromStdString(status.error_message()) + "); reconnecting in"
                                  << wait.count() << "ms";
        reconnectSoon(wait);
    }

private:
    static QCoro::Task<void> open(std::weak_ptr<ListenState> weak, int generation, std::shared_ptr<Client> client) {
        QString token;
        std::exception_ptr error;
        try {
            token = co_await client->tokens()->idToken();
        } catch (...) {
            error = std::current_exception();
        }
        auto self = weak.lock();
        if (!self || self->m_stopped || self->m_generation != generation) co_return;
        if (error) {
            ++self->m_failures;
            const auto wait = backoffDelay(self->m_failures, kFirstBackoff, kLongestBackoff);
            qCWarning(lcStore).noquote() << self->m_what << "has no credential:" << errorText(error) << "; retrying in"
                                         << wait.count() << "ms";
            self->reconnectSoon(wait);
            co_return;
        }
        self->startCall(token);
    }

    void connect() {
        if (m_stopped) return;
        ++m_generation;
        runDetached(open(weak_from_this(), m_generation, m_client), m_what + QStringLiteral(" connect"));
    }

    void reconnectSoon(std::chrono::milliseconds wait) {
        if (m_active) m_active->ctx.TryCancel();
        m_active.reset();
        ++m_generation;  // whatever the old call still sends is dropped
        m_retry.start(static_cast<int>(wait.count()));
    }

    void startCall(const QString& token) {
        auto handle = std::make_shared<CallHandle>();
        m_client->prepare(handle->ctx, token, "database", m_client->names().database(), std::nullopt);
        v1::ListenRequest request;
        request.set_database(m_client->names().database());
        v1::Target* target = request.mutable_add_target();
        *target = m_target;
        target->set_target_id(kTargetId);
        if (!m_resumeToken.empty()) target->set_resume_token(m_resumeToken);
        // Until the next consistent point, changes are relative to the resumed state, or to nothing.
        m_changes.clear();
        m_reset = m_resumeToken.empty();
        m_current = false;
        m_pendingToken.clear();
        m_active = handle;
        auto* reactor = new ListenReactor(handle, std::move(request), m_client->poster(), weak_from_this(), m_generation);
        reactor->start(m_client->stub());
    }

    void handle(const v1::ListenResponse& msg) {
        switch (msg.response_type_case()) {
        case v1::ListenResponse::kTargetChange: handleTargetChange(msg.target_change()); break;
        case v1::ListenResponse::kDocumentChange: {
            const auto& change = msg.document_change();
            if (contains(change.target_ids())) {
                const auto& doc = change.document();
                m_changes[doc.name()] = DocEntry{snapshotOf(doc, m_client->names()), fromProto(doc.update_time())};
            } else if (contains(change.removed_target_ids())) {
                m_changes[change.document().name()] = std::nullopt;
            }
            break;
        }
        case v1::ListenResponse::kDocumentDelete:
            if (concernsUs(msg.document_delete().removed_target_ids())) m_changes[msg.document_delete().document()] = std::nullopt;
            break;
        case v1::ListenResponse::kDocumentRemove:
            if (concernsUs(msg.document_remove().removed_target_ids())) m_changes[msg.document_remove().document()] = std::nullopt;
            break;
        case v1::ListenResponse::kFilter:
            if (msg.filter().target_id() == kTargetId && msg.filter().count() != static_cast<int>(pendingView().size())) {
                // Our view and the server's disagree: drop the token and take the whole state again.
                qCInfo(lcStore).noquote() << m_what << "existence filter mismatch; listening afresh";
                m_resumeToken.clear();
                reconnectSoon(std::chrono::milliseconds(0));
            }
            break;
        default: break;
        }
    }

    void handleTargetChange(const v1::TargetChange& change) {
        if (!concernsUs(change.target_ids())) return;
        if (!change.resume_token().empty()) m_pendingToken = change.resume_token();
        switch (change.target_change_type()) {
        case v1::TargetChange::NO_CHANGE:
            if (change.target_ids().empty() && change.has_read_time() && m_current) consistentPoint();
            break;
        case v1::TargetChange::ADD: break;
        case v1::TargetChange::CURRENT: m_current = true; break;
        case v1::TargetChange::RESET:
            // The server sends the whole result set again before its next consistent point.
            m_changes.clear();
            m_reset = true;
            break;
        case v1::TargetChange::REMOVE:
            if (change.has_cause() && change.cause().code() != 0) {
                fail(std::make_exception_ptr(
                    StoreError(statusCodeName(static_cast<grpc::StatusCode>(change.cause().code())),
                               QString::fromStdString(change.cause().message()))));
            } else {
                reconnectSoon(std::chrono::milliseconds(0));
            }
            break;
        default: break;
        }
    }

    DocSet pendingView() const {
        DocSet view = m_reset ? DocSet() : m_synced;
        for (const auto& [name, entry] : m_changes) {
            if (entry)
                view[name] = *entry;
            else
                view.erase(name);
        }
        return view;
    }

    void consistentPoint() {
        m_synced = pendingView();
        m_changes.clear();
        m_reset = false;
        if (!m_pendingToken.empty()) m_resumeToken = m_pendingToken;
        m_failures = 0;
        m_refreshedSinceHealthy = false;
        std::vector<std::pair<std::string, Timestamp>> summary;
        summary.reserve(m_synced.size());
        for (const auto& [name, entry] : m_synced) summary.emplace_back(name, entry.updateTime);
        if (m_lastDelivered && *m_lastDelivered == summary) return;
        m_lastDelivered = std::move(summary);
        m_onSnapshot(m_synced);
    }

    void fail(std::exception_ptr error) {
        stop();
        qCWarning(lcStore).noquote() << m_what << "failed:" << errorText(error);
        if (m_onError) m_onError(error);
    }

    std::shared_ptr<Client> m_client;
    v1::Target m_target;
    QString m_what;
    OnSnapshot m_onSnapshot;
    OnError m_onError;
    QTimer m_retry;

    int m_generation = 0;
    bool m_stopped = false;
    std::shared_ptr<CallHandle> m_active;
    std::string m_resumeToken;
    std::string m_pendingToken;
    DocSet m_synced;
    std::map<std::string, std::optional<DocEntry>> m_changes;
    bool m_reset = true;
    bool m_current = false;
    int m_failures = 0;
    bool m_refreshedSinceHealthy = false;
    std::optional<std::vector<std::pair<std::string, Timestamp>>> m_lastDelivered;
};

void ListenReactor::OnReadDone(bool ok) {
    if (!ok) return;
    auto msg = std::make_shared<v1::ListenResponse>(std::move(m_response));
    m_response.Clear();
    m_post->post([state = m_state, generation = m_generation, msg] {
        if (auto s = state.lock()) s->onMessage(generation, *msg);
    });
    StartRead(&m_response);
}

void ListenReactor::OnDone(const grpc::Status& status) {
    m_post->post([state = m_state, generation = m_generation, status] {
        if (auto s = state.lock()) s->onClosed(generation, status);
    });
    delete this;
}

}  // namespace

Stream<DocumentSnapshot> watchDocument(std::shared_ptr<Client> client, QString path) {
    v1::Target target;
    try {
        target.mutable_documents()->add_documents(client->names().documentName(path));
    } catch (...) {
        return Stream<DocumentSnapshot>::fromError(std::current_exception());
    }
    return Stream<DocumentSnapshot>([client, target, path](StreamSink<DocumentSnapshot> sink) -> std::function<void()> {
        auto onSnapshot = [sink, path](const DocSet& docs) mutable {
            sink.add(docs.empty() ? missingSnapshot(path) : docs.begin()->second.snapshot);
        };
        auto onError = [sink](std::exception_ptr e) mutable { sink.addError(e); };
        auto state = std::make_shared<ListenState>(client, target, QStringLiteral("Listen to ") + path, onSnapshot, onError);
        state->start();
        return [state] { state->stop(); };
    });
}

Stream<QuerySnapshot> watchQuery(std::shared_ptr<Client> client, Query query) {
    v1::Target target;
    try {
        auto* q = target.mutable_query();
        q->set_parent(client->names().queryParent(query.collectionPath));
        *q->mutable_structured_query() = toStructuredQuery(query, client->names());
    } catch (...) {
        return Stream<QuerySnapshot>::fromError(std::current_exception());
    }
    const EffectiveOrder order = effectiveOrder(query);
    const QString what = QStringLiteral("Listen to a query on ") + query.collectionPath;
    return Stream<QuerySnapshot>([client, target, order, what](StreamSink<QuerySnapshot> sink) -> std::function<void()> {
        auto onSnapshot = [sink, order](const DocSet& docs) mutable {
            QuerySnapshot snap;
            snap.docs.reserve(docs.size());
            for (const auto& [name, entry] : docs) snap.docs.push_back(entry.snapshot);
            std::sort(snap.docs.begin(), snap.docs.end(),
                      [&order](const DocumentSnapshot& a, const DocumentSnapshot& b) { return queryLess(order, a, b); });
            sink.add(std::move(snap));
        };
        auto onError = [sink](std::exception_ptr e) mutable { sink.addError(e); };
        auto state = std::make_shared<ListenState>(client, target, what, onSnapshot, onError);
        state->start();
        return [state] { state->stop(); };
    });
}

}  // namespace pennawick::firestore
