#pragma once
// What the state object is tested with: the embedded store behind a gate that can hold or fail its
// calls and counts live listeners, timers that fire when the test moves the clock, a connectivity
// the test publishes on, and backend functions that record their calls.
#include "core/clock.h"
#include "core/value.h"
#include "platform/auth_client.h"
#include "platform/connectivity.h"
#include "platform/document_store.h"
#include "platform/one_shot_timer.h"

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace provider_test {

using namespace pennawick;

// Holds every store call while closed; open() lets them go on in the order they came.
class Gate {
public:
    void close() { m_closed = true; }
    void open();
    bool isClosed() const { return m_closed; }
    int waiting() const { return static_cast<int>(m_waiters.size()); }

    struct Awaiter {
        explicit Awaiter(Gate* g) : gate(g) {}
        Gate* gate;
        bool await_ready() const noexcept { return !gate->m_closed; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiters.push_back(h); }
        void await_resume() const {}
    };

private:
    bool m_closed = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

struct WatchCounts {
    int started = 0;
    int active = 0;
};

class GatedStore final : public DocumentStore {
public:
    explicit GatedStore(DocumentStore* inner) : m_inner(inner), m_counts(std::make_shared<WatchCounts>()) {}

    Gate gate;
    // While set, a closed gate holds only the calls it is true for; the others pass.
    std::function<bool(const QString& path, bool limited)> holdWhen;
    // Fails the calls it holds true for: the path (document or collection) and whether the query
    // has a limit.
    std::function<bool(const QString& path, bool limited)> failWhen;
    // While not empty, sums are refused with "failed-precondition" and this message, as Cloud
    // Firestore refuses a sum it has no index for.
    QString sumRefusal;
    const WatchCounts& watches() const { return *m_counts; }

    QCoro::Task<DocumentSnapshot> get(QString path) override;
    QCoro::Task<void> set(QString path, ValueMap data) override;
    QCoro::Task<void> merge(QString path, ValueMap data) override;
    QCoro::Task<void> remove(QString path) override;
    QString newId() override { return m_inner->newId(); }
    QCoro::Task<QuerySnapshot> query(Query q) override;
    QCoro::Task<qint64> count(Query q) override;
    QCoro::Task<SumAndCount> sumAndCount(Query q, QString field) override;
    QCoro::Task<void> commit(WriteBatch batch) override;
    QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts = 5) override;
    Stream<DocumentSnapshot> watchDocument(QString path) override;
    Stream<QuerySnapshot> watchQuery(Query q) override;

private:
    QCoro::Task<void> pass(QString path, bool limited);
    DocumentStore* m_inner;
    std::shared_ptr<WatchCounts> m_counts;
};

// One-shot timers on a ManualClock: advance() moves the clock and fires what falls due, in order.
class FakeTimers final : public TimerFactory {
public:
    explicit FakeTimers(ManualClock& clock) : m_clock(clock) {}
    std::unique_ptr<OneShotTimer> startOneShot(std::chrono::milliseconds delay, std::function<void()> onFire) override;

    void advance(qint64 ms);
    // Delays of the timers still waiting, in the order they were started.
    std::vector<qint64> pendingDelays() const;

private:
    struct Entry {
        qint64 due = 0;
        qint64 delay = 0;
        std::function<void()> onFire;
        bool cancelled = false;
    };
    ManualClock& m_clock;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

class FakeConnectivity final : public Connectivity {
public:
    using Connectivity::publish;
};

// An HTTP server on loopback that reads each request whole (headers, then a Content-Length body),
// hands it to the handler and sends back what the handler answers, closing the connection.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(Handler handler);
    QUrl baseUrl() const;

private:
    QTcpServer m_server;
    Handler m_handler;
};

// Answers every request with one fixed reply and counts them: a backend that fails.
class FixedReplyServer {
public:
    FixedReplyServer(int status, QByteArray body);
    QUrl baseUrl() const { return m_server.baseUrl(); }
    int requests() const { return m_requests; }

private:
    int m_requests = 0;
    LoopbackHttpServer m_server;
};

// The backend's functions: records every usage event it is sent and answers 200 with no usage
// figures.
class UsageRecorder {
public:
    struct UsageCall {
        QString eventType;
        ValueMap metadata;
    };
    std::vector<UsageCall> usageCalls;

    UsageRecorder();
    QUrl baseUrl() const { return m_server.baseUrl(); }
    // Events are sent without waiting: wait for `n` of them.
    bool waitFor(size_t n);

private:
    LoopbackHttpServer m_server;
};

// An authentication client whose sign-in gives a credential without a user; the test decides when
// the sign-in state names one.
class LateUserAuthClient final : public AuthClient {
public:
    LateUserAuthClient();
    std::optional<AuthUser> currentUser() const override { return m_hub->user(); }
    Stream<std::optional<AuthUser>> authStateChanges() override { return m_hub->stream(); }
    QCoro::Task<UserCredential> signInWithGoogle(GoogleCredential credential) override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<QString> idToken(bool forceRefresh = false) override;
    bool needsWebSignIn() const override { return false; }

    void publish(std::optional<AuthUser> user) { m_hub->publish(std::move(user)); }

private:
    std::shared_ptr<AuthStateHub> m_hub;
};

// Milliseconds since the epoch of an ISO UTC time ("2025-03-06T15:59:59.900Z").
qint64 utcMs(const char* iso);

}  // namespace provider_test
