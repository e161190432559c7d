/*
 * Provides test doubles for the state object's dependencies. GatedStore forwards each store call
 * only after passing a gate that a test can close, and it can fail selected paths. Its watch
 * streams are counted. FakeTimers keep one-shot callbacks against a manual clock and fire them in
 * due order as time is advanced. LoopbackHttpServer answers one HTTP request per connection
 * through a handler; FixedReplyServer and UsageRecorder are built on it. LateUserAuthClient
 * reports no user to its first listener.
 */
#include "support/provider_fakes.h"

#include "support/app_fixture.h"

#include "platform/functions_client.h"
#include "platform/json_codec.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpSocket>

#include <algorithm>

namespace provider_test {

void Gate::open() {
    // The gate is marked open before anyone resumes, so a resumed call that reaches pass() again
    // is not held.
    m_closed = false;
    // The waiters are moved out, and the vector is cleared because a moved-from vector's contents
    // are unspecified. A coroutine that waits again during the resume loop then joins a fresh list
    // rather than the one being walked.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (auto h : waiters) h.resume();
}

QCoro::Task<void> GatedStore::pass(QString path, bool limited) {
    // A null holdWhen makes every call wait on the gate; otherwise only the calls it picks wait.
    // The failure check runs after the wait, so a held call can still fail once it is released.
    if (!holdWhen || holdWhen(path, limited)) {
        Gate::Awaiter awaiter(&gate);
        co_await awaiter;
    }
    if (failWhen && failWhen(path, limited))
        throw StoreError(QStringLiteral("unavailable"), QStringLiteral("The store is unavailable."));
}

QCoro::Task<DocumentSnapshot> GatedStore::get(QString path) {
    co_await pass(path, false);
    co_return co_await m_inner->get(path);
}
QCoro::Task<void> GatedStore::set(QString path, ValueMap data) {
    co_await pass(path, false);
    co_await m_inner->set(path, std::move(data));
}
QCoro::Task<void> GatedStore::merge(QString path, ValueMap data) {
    co_await pass(path, false);
    co_await m_inner->merge(path, std::move(data));
}
QCoro::Task<void> GatedStore::remove(QString path) {
    co_await pass(path, false);
    co_await m_inner->remove(path);
}
QCoro::Task<QuerySnapshot> GatedStore::query(Query q) {
    // `limited` is true only for queries with a limit, so holdWhen and failWhen can pick those
    // apart from whole-collection reads.
    co_await pass(q.collectionPath, q.limitCount.has_value());
    co_return co_await m_inner->query(std::move(q));
}
QCoro::Task<qint64> GatedStore::count(Query q) {
    co_await pass(q.collectionPath, q.limitCount.has_value());
    co_return co_await m_inner->count(std::move(q));
}
QCoro::Task<SumAndCount> GatedStore::sumAndCount(Query q, QString field) {
    co_await pass(q.collectionPath, false);
    // The refusal is raised after the gate, so a held sum also waits before it fails.
    if (!sumRefusal.isEmpty()) throw StoreError(QStringLiteral("failed-precondition"), sumRefusal);
    co_return co_await m_inner->sumAndCount(std::move(q), std::move(field));
}
QCoro::Task<void> GatedStore::commit(WriteBatch batch) {
    // Batches and transactions have no single path, so the predicates see an empty string for
    // them.
    co_await pass(QString(), false);
    co_await m_inner->commit(std::move(batch));
}
QCoro::Task<void> GatedStore::runTransaction(TransactionBody body, int maxAttempts) {
    co_await pass(QString(), false);
    co_await m_inner->runTransaction(std::move(body), maxAttempts);
}

namespace {
template<typename T>
Stream<T> counted(Stream<T> inner, std::shared_ptr<WatchCounts> counts) {
    return Stream<T>([inner, counts](StreamSink<T> sink) -> std::function<void()> {
        ++counts->started;
        ++counts->active;
        auto sub = std::make_shared<Subscription>(inner.listen([sink](const T& v) mutable { sink.add(v); },
                                                               [sink](const std::exception_ptr& e) mutable { sink.addError(e); },
                                                               [sink]() mutable { sink.close(); }));
        return [sub, counts] {
            --counts->active;
            sub->cancel();
        };
    });
}
}  // namespace

Stream<DocumentSnapshot> GatedStore::watchDocument(QString path) {
    return counted(m_inner->watchDocument(path), m_counts);
}
Stream<QuerySnapshot> GatedStore::watchQuery(Query q) { return counted(m_inner->watchQuery(std::move(q)), m_counts); }

namespace {
class FakeTimer final : public OneShotTimer {
public:
    explicit FakeTimer(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    // Destroying the handle cancels the timer it stands for.
    ~FakeTimer() override { m_cancel(); }

private:
    std::function<void()> m_cancel;
};
}  // namespace

std::unique_ptr<OneShotTimer> FakeTimers::startOneShot(std::chrono::milliseconds delay, std::function<void()> onFire) {
    auto e = std::make_shared<Entry>();
    e->delay = delay.count();
    // Example: with the monotonic clock at 5000 and a delay of 300, the entry is due at 5300.
    e->due = m_clock.monotonicMs() + delay.count();
    e->onFire = std::move(onFire);
    m_entries.push_back(e);
    // A weak pointer makes destroying the handle after the entry has fired or been dropped do
    // nothing.
    std::weak_ptr<Entry> weak = e;
    return std::make_unique<FakeTimer>([weak] {
        if (auto s = weak.lock()) s->cancelled = true;
    });
}

void FakeTimers::advance(qint64 ms) {
    // Example: at 0 with timers due at 300 and 700, advance(900) fires the first at 300 and the
    // second at 700, then leaves the clock at 900. A timer added by a callback fires in the same
    // call if it falls due by 900.
    const qint64 target = m_clock.monotonicMs() + ms;
    for (;;) {
        // Cancelled entries are dropped on every pass, since a callback or the settling after it
        // may cancel other timers.
        std::erase_if(m_entries, [](const auto& e) { return e->cancelled; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                     [](const auto& a, const auto& b) { return a->due < b->due; });
        if (next == m_entries.end() || (*next)->due > target) break;
        auto e = *next;
        m_entries.erase(next);
        // An entry that is already overdue fires at the current time; the clock never moves back.
        m_clock.advance(std::max<qint64>(0, e->due - m_clock.monotonicMs()));
        // Marked cancelled before it fires, so destroying its handle inside the callback is
        // harmless and pendingDelays() no longer lists it.
        e->cancelled = true;
        e->onFire();
        testing_support::settleEvents(5);
    }
    m_clock.advance(target - m_clock.monotonicMs());
}

// Gives the delays the live timers were started with, not the time left on them.
std::vector<qint64> FakeTimers::pendingDelays() const {
    std::vector<qint64> out;
    for (const auto& e : m_entries)
        if (!e->cancelled) out.push_back(e->delay);
    return out;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler)) {
    // Port 0 lets the system pick a free port, which baseUrl() then reads.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (auto* socket = m_server.nextPendingConnection()) {
            // A buffer per connection gathers the request across readyRead signals until it is
            // complete.
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                request->append(socket->readAll());
                const qsizetype headerEnd = request->indexOf("\r\n\r\n");
                if (headerEnd < 0) return;
                qsizetype length = 0;
                for (const QByteArray& line : request->left(headerEnd).split('\n')) {
                    // "content-length:" is 15 characters long, so mid(15) is the value, matched in
                    // any letter case. Without that header the body length stays 0.
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                }
                // Example: headers ending at offset 100 with a length of 20 need 124 bytes before
                // the request is handled.
                if (request->size() < headerEnd + 4 + length) return;
                const QList<QByteArray> start = request->left(request->indexOf("\r\n")).split(' ');
                Request r;
                r.method = start.value(0);
                r.path = start.value(1);
                r.body = request->mid(headerEnd + 4, length);
                request->clear();
                const Reply reply = m_handler(r);
                // Any status other than 200 gets the reason phrase "Reply". Connection: close and
                // the disconnect below mean each connection carries one request.
                socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Reply") +
                              "\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
                socket->disconnectFromHost();
            });
        }
    });
}

QUrl LoopbackHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

FixedReplyServer::FixedReplyServer(int status, QByteArray body)
    : m_server([this, status, body = std::move(body)](const LoopbackHttpServer::Request&) {
          // Every request gets the same status and body; m_requests counts them.
          ++m_requests;
          return LoopbackHttpServer::Reply{status, body};
      }) {}

UsageRecorder::UsageRecorder()
    : m_server([this](const LoopbackHttpServer::Request& r) {
          // Only POSTs to the usage path are recorded; every request, recorded or not, is answered
          // 200 with "{}".
          if (r.method == "POST" && r.path == functions::kUsageRecordPath) {
              // A body that is not JSON is not an event: the test sees it missing.
              try {
                  const Value body = json::decode(r.body);
                  // JSON that decodes to something other than a map is skipped in the same way as
                  // text that is not JSON.
                  if (body.isMap()) {
                      const ValueMap m = body.toMap();
                      usageCalls.push_back({m.value("eventType").toString(), m.value("metadata").toMap()});
                  }
              } catch (const std::exception&) {
              }
          }
          return LoopbackHttpServer::Reply{200, "{}"};
      }) {}

bool UsageRecorder::waitFor(size_t n) {
    // Returns whatever waitUntil() reports: whether at least n usage calls arrived before it gave
    // up.
    return testing_support::waitUntil([&] { return usageCalls.size() >= n; });
}

LateUserAuthClient::LateUserAuthClient() : m_hub(AuthStateHub::create()) {
    // The first listener is told there is no user; signInWithGoogle() never publishes one either.
    m_hub->setOnFirstListen([this] { m_hub->publish(std::nullopt); });
}

QCoro::Task<UserCredential> LateUserAuthClient::signInWithGoogle(GoogleCredential) { co_return UserCredential{}; }

QCoro::Task<void> LateUserAuthClient::signOut() {
    m_hub->publish(std::nullopt);
    co_return;
}

// The same token comes back whatever the refresh flag says.
QCoro::Task<QString> LateUserAuthClient::idToken(bool) { co_return QStringLiteral("token"); }

qint64 utcMs(const char* iso) {
    // Parses ISO 8601 with milliseconds; a "Z" suffix makes the time UTC.
    auto dt = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    return dt.toMSecsSinceEpoch();
}

}  // namespace provider_test
