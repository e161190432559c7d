#include "platform/local_backend.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/formats.h"
#include "core/install_settings.h"
#include "core/log.h"
#include "core/value_read.h"
#include "models/usage_summary_model.h"
#include "platform/auth_client.h"
#include "platform/document_store.h"
#include "platform/functions_client.h"
#include "platform/json_codec.h"
#include "core/billing_day.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <coroutine>
#include <deque>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace pennawick {

// ---- options ----

LocalBackendOptions LocalBackendOptions::fromSettings(const InstallSettings& settings) {
    // Starts from the defaults. A missing setting keeps them silently; a present one that is not
    // finite or lies outside 0 to 1000 keeps the default price and logs a warning.
    LocalBackendOptions o;
    const QString key = QString::fromLatin1(kPriceSetting);
    if (!settings.has(key)) return o;
    // NaN is passed as the fallback, so any value number() cannot give fails the isfinite check
    // below instead of passing as a price.
    const double price = settings.number(key, std::nan(""));
    if (std::isfinite(price) && price >= 0 && price <= 1000) {
        o.pricePerBillableUnit = price;
    } else {
        qCWarning(lcApp).noquote() << "The setting" << key << "is not a number from 0 to 1000; using"
                                   << formatDouble(o.pricePerBillableUnit);
    }
    return o;
}

// ---- shared state ----

namespace {
// The backend's transactions, one at a time. They all meet on a few documents (the day's usage, the
// wallet), so events run side by side would only keep reading each other's writes until their
// transactions gave up, and a metered event would be lost.
class TransactionLane {
public:
    // Holds the lane for as long as it lives. Its destructor hands the lane to the next waiter or
    // frees it, so leaving a scope that holds a Turn, even by an exception, lets the next
    // transaction in. Copying is deleted so that release runs once per turn.
    struct Turn {
        explicit Turn(TransactionLane* l) : lane(l) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { lane->release(); }
        TransactionLane* lane;
    };
    struct Awaiter {
        explicit Awaiter(TransactionLane* l) : lane(l) {}
        // A free lane is claimed here, before any suspension, so the first caller never suspends.
        // A busy lane queues the caller in await_suspend.
        bool await_ready() {
            if (lane->m_busy) return false;
            lane->m_busy = true;
            return true;
        }
        // The turn is handed over by release(), busy all the while.
        void await_suspend(std::coroutine_handle<> h) { lane->m_waiting.push_back(h); }
        // Once the backend has stopped, a turn is never given: the store and the sign-in may be
        // gone with it.
        [[nodiscard]] Turn await_resume() const {
            // A waiter resumed by release() already owns the lane, since m_busy stayed true. It
            // must pass the lane on before throwing, or every later waiter would wait for ever.
            if (lane->m_stopped) {
                lane->release();
                throw AppException(QStringLiteral("The local backend has stopped."));
            }
            return Turn(lane);
        }
        TransactionLane* lane;
    };
    Awaiter enter() { return Awaiter(this); }
    // Only marks the lane as stopped. Queued waiters are still resumed one by one, and each one
    // throws in await_resume and passes the lane on.
    void stop() { m_stopped = true; }

private:
    // With nobody waiting, the lane becomes free. Otherwise m_busy stays true and ownership goes
    // straight to the oldest waiter, so a newcomer's await_ready sees the lane busy and queues
    // behind it: turns are first in, first out.
    void release() {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // Resumed from the event loop, not from inside the finishing coroutine.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }
    bool m_busy = false;
    bool m_stopped = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};
}  // namespace

// State shared by the server, each connection and every request coroutine. Every store transaction
// passes through one lane, and usage events wait in the deque until a metering run takes them.
struct LocalBackend::Core {
    DocumentStore* store = nullptr;
    AuthClient* auth = nullptr;
    std::shared_ptr<const LocalTokenSigner> signer;
    LocalBackendOptions options;
    const Clock* clock = nullptr;
    QUrl baseUrl;
    QByteArray host;    // "127.0.0.1:<port>"
    QByteArray origin;  // "http://127.0.0.1:<port>"
    TransactionLane transactions;
    // Usage events waiting to be metered, and whether a metering run is under way.
    struct UsageEvent;
    std::deque<std::shared_ptr<UsageEvent>> usageEvents;
    bool metering = false;
};

namespace {

using CorePtr = std::shared_ptr<LocalBackend::Core>;

using local_http::Answer;
using local_http::Request;

// A function call refused with a status and an {"error": ...} body.
struct ApiFailure {
    // Thrown by the request handlers. route and settle catch it and turn it into an apiError
    // answer with this status and message.
    int status;
    QString message;
};

Answer jsonAnswer(int status, const ValueMap& body) {
    return Answer{status, "application/json", json::encode(body), {{"Cache-Control", "no-store"}}};
}

// A 401 also names the Bearer scheme in WWW-Authenticate.
Answer apiError(int status, const QString& message) {
    Answer a = local_http::errorAnswer(status, message);
    if (status == 401) a.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    return a;
}

// Rounds to the nearest centavo, with halves rounded away from zero by std::round. For example,
// 0.125 becomes 12.5, then 13, then 0.13.
double roundCentavos(double v) { return std::round(v * 100.0) / 100.0; }

qint64 nowMs(const CorePtr& core) { return core->clock->nowMs(); }

// One usage document per operator per billing day.
QString usagePath(const QString& uid, const QString& dateKey) {
    return QStringLiteral("users/%1/usage_daily/%2").arg(uid, dateKey);
}
QString walletPath(const QString& uid) { return QStringLiteral("users/%1/billing/wallet").arg(uid); }
QString topupPath(const QString& uid, const QString& topupId) {
    return walletPath(uid) + QStringLiteral("/topups/") + topupId;
}

// ---- authentication ----

// The uid of the signed-in operator when the request carries a token signed for them.
std::optional<QString> authenticatedUid(const CorePtr& core, const Request& req) {
    // The scheme is matched without regard to case and must be followed by at least one byte, so a
    // header of exactly "Bearer " is refused. The token is checked against the clock in seconds,
    // and its subject must also be the operator signed in now, so a token signed for another
    // operator fails.
    const QByteArray header = req.header("authorization");
    static const QByteArray scheme = "bearer ";
    if (header.size() <= scheme.size() || !header.left(scheme.size()).toLower().startsWith(scheme))
        return std::nullopt;
    const QString token = QString::fromLatin1(header.mid(scheme.size()).trimmed());
    const auto claims = core->signer->verify(token, nowMs(core) / 1000);
    if (!claims) return std::nullopt;
    const auto user = core->auth->currentUser();
    if (!user || user->uid != claims->subject) return std::nullopt;
    return claims->subject;
}

// Text that is not JSON and a top-level value that is not an object, such as a list or a number,
// both give 400.
ValueMap requestObject(const Request& req) {
    Value v;
    try {
        v = json::decode(req.body);
    } catch (const FormatException&) {
        throw ApiFailure{400, QStringLiteral("The request body is not JSON.")};
    }
    if (!v.isMap()) throw ApiFailure{400, QStringLiteral("The request body must be a JSON object.")};
    return v.toMap();
}

// ---- usage ----

struct Units {
    qint64 writes = 0;
    qint64 deletes = 0;
};

// A single vendo-sales reset may charge up to the same number of delete units as the per-event
// limit.
constexpr qint64 kMaxDeletedCount = LocalBackend::kMaxUnitsPerEvent;

// What one event costs: creates, updates and vouchers one write unit each, a delete one delete
// unit, and a reset of a vendo's sales one per sale it deleted.
Units unitsFor(const ValueMap& body) {
    // metadata may be absent or null; any other value that is not an object is refused. An
    // eventType that is not a string becomes empty, matches no type and gives 400.
    const Value type = body.value(QStringLiteral("eventType"));
    const Value metadataValue = body.value(QStringLiteral("metadata"));
    if (!metadataValue.isNull() && !metadataValue.isMap())
        throw ApiFailure{400, QStringLiteral("metadata must be a JSON object.")};
    const ValueMap metadata = metadataValue.toMap();
    const QString t = type.isString() ? type.toString() : QString();
    if (t == QLatin1String("voucher_generation") || t == QLatin1String("app_create") ||
        t == QLatin1String("app_update"))
        return Units{1, 0};
    if (t == QLatin1String("app_delete")) {
        if (metadata.value(QStringLiteral("feature")) == Value(QStringLiteral("vendo_sales"))) {
            const Value count = metadata.value(QStringLiteral("deletedCount"));
            if (count.isNull()) return Units{0, 1};
            // With feature vendo_sales, a missing deletedCount costs 1 delete unit, 0 also costs 1
            // because of the max below, and 250 costs 250. A fraction, a negative number or
            // anything over the limit is refused.
            if (!count.isInteger() || count.toInteger() < 0 || count.toInteger() > kMaxDeletedCount)
                throw ApiFailure{400, QStringLiteral("deletedCount must be a whole number from 0 to %1.").arg(kMaxDeletedCount)};
            return Units{0, std::max<qint64>(1, count.toInteger())};
        }
        return Units{0, 1};
    }
    throw ApiFailure{400, QStringLiteral("Unknown usage event type.")};
}

// Stored counters come from a file anyone on the machine may have edited: every sum is checked.
qint64 checkedAdd(qint64 a, qint64 b) {
    qint64 r = 0;
    if (__builtin_add_overflow(a, b, &r)) throw ApiFailure{409, QStringLiteral("The day's usage counters are out of range.")};
    return r;
}

// Units beyond the free allowance, never negative. For example, 120 used against 100 free gives
// 20, and 80 used gives 0.
qint64 billable(qint64 used, qint64 free) { return used > free ? used - free : 0; }

// The day's usage after the event, and what the event costs in pesos.
ValueMap meteredUsage(const ValueMap& old, const QString& dateKey, const Units& units, double price, qint64 now,
                      double* charge) {
    const qint64 reads = read::numberAsInt(old, QStringLiteral("readUnits"));
    const qint64 writes = read::numberAsInt(old, QStringLiteral("writeUnits"));
    const qint64 deletes = read::numberAsInt(old, QStringLiteral("deleteUnits"));
    const qint64 requests = read::numberAsInt(old, QStringLiteral("requestCount"));
    const double charged = read::numberAsDouble(old, QStringLiteral("chargedAmountPhp"));
    constexpr qint64 freeReads = UsageSummaryModel::kFreeReadUnits;
    constexpr qint64 freeWrites = UsageSummaryModel::kFreeWriteUnits;
    constexpr qint64 freeDeletes = UsageSummaryModel::kFreeDeleteUnits;
    // Negative counters or a non-finite charged total found in the stored document are refused
    // with 409 instead of being carried forward.
    if (reads < 0 || writes < 0 || deletes < 0 || requests < 0 || !std::isfinite(charged))
        throw ApiFailure{409, QStringLiteral("The day's usage counters are out of range.")};

    const qint64 newWrites = checkedAdd(writes, units.writes);
    const qint64 newDeletes = checkedAdd(deletes, units.deletes);
    const qint64 newRequests = checkedAdd(requests, 1);
    // What the event adds to the billable units: the other counters' part is the same before and after.
    const qint64 added = checkedAdd(billable(newWrites, freeWrites) - billable(writes, freeWrites),
                                    billable(newDeletes, freeDeletes) - billable(deletes, freeDeletes));
    *charge = roundCentavos(static_cast<double>(added) * price);
    const double newCharged = roundCentavos(charged + *charge);
    if (!std::isfinite(newCharged)) throw ApiFailure{409, QStringLiteral("The day's usage counters are out of range.")};
    // The whole usage document is rewritten, including the free allowances and the billable counts
    // as they stand after this event.
    return ValueMap{
        {QStringLiteral("dateKey"), dateKey},
        {QStringLiteral("readUnits"), reads},
        {QStringLiteral("writeUnits"), newWrites},
        {QStringLiteral("deleteUnits"), newDeletes},
        {QStringLiteral("freeReadUnits"), freeReads},
        {QStringLiteral("freeWriteUnits"), freeWrites},
        {QStringLiteral("freeDeleteUnits"), freeDeletes},
        {QStringLiteral("billableReadUnits"), billable(reads, freeReads)},
        {QStringLiteral("billableWriteUnits"), billable(newWrites, freeWrites)},
        {QStringLiteral("billableDeleteUnits"), billable(newDeletes, freeDeletes)},
        {QStringLiteral("requestCount"), newRequests},
        {QStringLiteral("chargedAmountPhp"), newCharged},
        {QStringLiteral("lastChargeDeltaPhp"), *charge},
        {QStringLiteral("updatedAtMs"), now},
    };
}

// A wallet sum that is no longer a finite number of pesos is refused, not stored.
double walletSum(double a, double b) {
    const double r = roundCentavos(a + b);
    if (!std::isfinite(r)) throw ApiFailure{409, QStringLiteral("The wallet is out of range.")};
    return r;
}

// The balance goes down and totalSpent goes up by the charge; totalCashIn is carried over
// unchanged. The result is merged into the wallet document.
ValueMap chargedWallet(const ValueMap& old, double charge, qint64 now) {
    return ValueMap{
        {QStringLiteral("balance"), walletSum(read::numberAsDouble(old, QStringLiteral("balance")), -charge)},
        {QStringLiteral("totalCashIn"), read::numberAsDouble(old, QStringLiteral("totalCashIn"))},
        {QStringLiteral("totalSpent"), walletSum(read::numberAsDouble(old, QStringLiteral("totalSpent")), charge)},
        {QStringLiteral("updatedAtMs"), now},
    };
}

}  // namespace

// One usage event on its way: what it meters, then the day's usage after it, or why not.
struct LocalBackend::Core::UsageEvent {
    QString uid;
    QString dateKey;
    Units units;
    double price = 0;
    qint64 now = 0;
    ValueMap usage;
    std::optional<ApiFailure> refused;
    std::exception_ptr error;
    bool done = false;
    // The coroutine suspended in UsageEventDone, if any; finish() clears it so it is resumed only
    // once.
    std::coroutine_handle<> waiter;

    void finish() {
        done = true;
        // Resumed from the event loop, not from inside the metering run.
        if (const auto h = std::exchange(waiter, {})) QTimer::singleShot(0, [h] { h.resume(); });
    }
};

namespace {

using UsageEventPtr = std::shared_ptr<LocalBackend::Core::UsageEvent>;

struct UsageEventDone {
    explicit UsageEventDone(UsageEventPtr e) : event(std::move(e)) {}
    // Does not suspend when the metering run has already finished the event.
    bool await_ready() const { return event->done; }
    void await_suspend(std::coroutine_handle<> h) { event->waiter = h; }
    void await_resume() const {}
    UsageEventPtr event;
};

// The events of one operator's day, in their order, in one transaction: each sees the usage the
// one before it left, and one that is refused leaves it as it was.
QCoro::Task<void> meterInTransaction(Transaction& tx, std::vector<UsageEventPtr> events) {
    const UsageEventPtr& first = events.front();
    const DocumentSnapshot usage = co_await tx.get(usagePath(first->uid, first->dateKey));
    const DocumentSnapshot wallet = co_await tx.get(walletPath(first->uid));
    ValueMap day = usage.data;
    ValueMap balance = wallet.data;
    bool metered = false;
    bool charged = false;
    for (const auto& e : events) {
        // Cleared at the start so that each run of this body decides the refusal afresh.
        e->refused.reset();
        try {
            double charge = 0;
            ValueMap after = meteredUsage(day, e->dateKey, e->units, e->price, e->now, &charge);
            // If chargedWallet throws, the assignment never happens, so both balance and day stay
            // as the event before left them.
            if (charge > 0) balance = chargedWallet(balance, charge, e->now);
            charged = charged || charge > 0;
            day = std::move(after);
            // The snapshot after this event, which recordUsage returns to the caller.
            e->usage = day;
            metered = true;
        } catch (const ApiFailure& f) {
            e->refused = f;
        }
    }
    if (metered) tx.set(usagePath(first->uid, first->dateKey), day);
    if (charged) tx.merge(walletPath(first->uid), balance);
}

// Meters the waiting events until none is left. Events that arrive while a transaction runs go
// into the next one together: a burst of vouchers costs a few commits, not one each.
QCoro::Task<void> meterWaitingEvents(CorePtr core) {
    // Each round takes the front event's operator and day and pulls every queued event with that
    // same pair out of the queue, in order; other events wait for later rounds. Events queued
    // while a transaction runs are picked up by the next round of this loop.
    while (!core->usageEvents.empty()) {
        std::vector<UsageEventPtr> batch;
        const QString uid = core->usageEvents.front()->uid;
        const QString dateKey = core->usageEvents.front()->dateKey;
        for (auto it = core->usageEvents.begin(); it != core->usageEvents.end();) {
            if ((*it)->uid == uid && (*it)->dateKey == dateKey) {
                batch.push_back(std::move(*it));
                it = core->usageEvents.erase(it);
            } else {
                ++it;
            }
        }
        // A failure of the lane or the store becomes the error of every event in the batch. A
        // refusal (ApiFailure) inside the body is already caught per event and does not reach this
        // point.
        std::exception_ptr failure;
        try {
            // The turn is held for the whole transaction and is released when the try block ends,
            // before the events are finished.
            const auto turn = co_await core->transactions.enter();
            // A named body: g++ 12 destroys a lambda temporary in a co_await expression twice.
            DocumentStore::TransactionBody transaction = [batch](Transaction& tx) {
                return meterInTransaction(tx, batch);
            };
            co_await core->store->runTransaction(std::move(transaction));
        } catch (...) {
            failure = std::current_exception();
        }
        for (const auto& e : batch) {
            if (failure) e->error = failure;
            e->finish();
        }
    }
    // No suspension comes between the final empty check and this line. An event queued afterwards
    // therefore finds metering false and starts a new run, and no event is left in the queue
    // unmetered.
    core->metering = false;
}

// unitsFor throws before the event is queued, so a bad body never reaches the queue. The billing
// day, the time and the price are fixed when the request arrives, so an event that arrives just
// before the day changes counts on the day it arrived.
QCoro::Task<Answer> recordUsage(CorePtr core, QString uid, ValueMap body) {
    auto event = std::make_shared<LocalBackend::Core::UsageEvent>();
    event->uid = uid;
    event->units = unitsFor(body);
    event->dateKey = billing_day::currentBillingDateKey(*core->clock);
    event->price = core->options.pricePerBillableUnit;
    event->now = nowMs(core);
    core->usageEvents.push_back(event);
    if (!core->metering) {
        core->metering = true;
        runDetached(meterWaitingEvents(core), QStringLiteral("Metering usage"));
    }
    // A stored error is rethrown up to serve and answered 500. A refusal is an ApiFailure, which
    // route answers with its own status.
    co_await UsageEventDone(event);
    if (event->error) std::rethrow_exception(event->error);
    if (event->refused) throw *event->refused;
    co_return jsonAnswer(200, ValueMap{{QStringLiteral("usage"), event->usage}});
}

// ---- cash-in ----

QString randomToken() {
    // Draws 32 bytes from the system generator as eight 32-bit words. In base64url without padding
    // they become 43 characters, the exact length checkoutToken accepts.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Only the hex SHA-256 of the token is stored on the top-up; the token itself appears only in the
// payment URL.
QString tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

// A missing or non-numeric amount, or one outside the limits, gives the range message. An amount
// that passes the range check but that isWholeCentavos rejects gives the decimals message.
double cashInAmount(const ValueMap& body) {
    const Value v = body.value(QStringLiteral("amount"));
    const double amount = v.toDouble();
    if (!v.isNumber() || !std::isfinite(amount) || amount < LocalBackend::kMinCashIn || amount > LocalBackend::kMaxCashIn)
        throw ApiFailure{400, QStringLiteral("Enter an amount from %1 to %2.")
                                  .arg(formatPeso(LocalBackend::kMinCashIn), formatPeso(LocalBackend::kMaxCashIn))};
    if (!isWholeCentavos(amount)) throw ApiFailure{400, QStringLiteral("Enter an amount with at most two decimals.")};
    return roundCentavos(amount);
}

// providerAmount starts equal to amount, and the reference is "LOCAL-" followed by the top-up id.
ValueMap pendingTopup(double amount, const QString& reference, const QString& paymentUrl, qint64 now,
                      const QString& token) {
    return ValueMap{
        {QStringLiteral("amount"), amount},
        {QStringLiteral("providerAmount"), amount},
        {QStringLiteral("status"), QStringLiteral("pending")},
        {QStringLiteral("reference"), reference},
        {QStringLiteral("paymentUrl"), paymentUrl},
        {QStringLiteral("currency"), QStringLiteral("PHP")},
        {QStringLiteral("createdAtMs"), now},
        {QStringLiteral("checkoutTokenHash"), tokenHash(token)},
    };
}

// The top-up is saved before the payment URL is returned, so the link always points to a stored
// top-up. A failed save is logged and becomes a 503.
QCoro::Task<Answer> startCashIn(CorePtr core, QString uid, ValueMap body) {
    const double amount = cashInAmount(body);
    const QString id = core->store->newId();
    const QString token = randomToken();
    QUrl url = core->baseUrl;
    url.setPath(QStringLiteral("/checkout/%1/%2").arg(uid, id));
    url.setQuery(QStringLiteral("token=") + token);
    const QString paymentUrl = url.toString(QUrl::FullyEncoded);
    try {
        co_await core->store->set(topupPath(uid, id),
                                  pendingTopup(amount, QStringLiteral("LOCAL-") + id, paymentUrl, nowMs(core), token));
    } catch (...) {
        qCWarning(lcApp).noquote() << "Local backend could not save a top-up:" << errorText(std::current_exception());
        throw ApiFailure{503, QStringLiteral("The cash-in could not be saved on this computer. Please try again.")};
    }
    co_return jsonAnswer(200, ValueMap{{QStringLiteral("topupId"), id}, {QStringLiteral("paymentUrl"), paymentUrl}});
}

// ---- checkout page ----

bool isIdSegment(const QString& s) {
    // \A and \z anchor the whole string, so a trailing newline, which $ would allow, fails.
    // Because of this check, the uid and id later placed unescaped in the form action contain only
    // these characters.
    static const QRegularExpression re(QStringLiteral("\\A[A-Za-z0-9_-]{1,128}\\z"));
    return re.match(s).hasMatch();
}

// The checkout token of a query or form: exactly one "token" item whose value is, byte for byte,
// a token as we make them (43 base64url characters, nothing before or after).
std::optional<QString> checkoutToken(QByteArrayView form) {
    std::optional<QString> found;
    for (const QByteArrayView item : form.toByteArray().split('&')) {
        const qsizetype eq = item.indexOf('=');
        const QByteArrayView name = eq < 0 ? item : item.first(eq);
        if (name != "token") continue;
        if (found) return std::nullopt;
        const QByteArrayView value = eq < 0 ? QByteArrayView() : item.sliced(eq + 1);
        if (value.size() != 43) return std::nullopt;
        for (char c : value)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                return std::nullopt;
        found = QString::fromLatin1(value);
    }
    return found;
}

// Equal-length strings are compared over every byte, with the differences OR-ed together and no
// early exit. Strings of different lengths return false at once.
bool sameText(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

// A top-up with a missing or non-string stored hash never matches any token.
bool tokenMatches(const ValueMap& topup, const QString& token) {
    const Value stored = topup.value(QStringLiteral("checkoutTokenHash"));
    return stored.isString() && sameText(stored.toString(), tokenHash(token));
}

// The title is escaped here, but bodyHtml is inserted as it is, so callers escape what they put in
// it. The policy allows only inline styles and form posts to this same origin.
Answer page(int status, const QString& title, const QString& bodyHtml) {
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"referrer\" content=\"same-origin\"><title>%1</title><style>"
        "body{font-family:system-ui,sans-serif;background:#f4f6f8;color:#1f2933;margin:0;padding:48px 16px}"
        "main{max-width:420px;margin:0 auto;background:#fff;border-radius:12px;padding:32px;"
        "box-shadow:0 2px 12px rgba(0,0,0,.08);text-align:center}"
        ".amount{font-size:40px;font-weight:700;margin:16px 0 24px}"
        "form{display:inline-block;margin:0 6px}"
        "button{font-size:16px;padding:10px 28px;border-radius:8px;border:1px solid #0e7490;cursor:pointer}"
        ".pay{background:#0e7490;color:#fff}.cancel{background:#fff;color:#0e7490}"
        "</style></head><body><main><h1>%1</h1>%2</main></body></html>")
                             .arg(title.toHtmlEscaped(), bodyHtml);
    return Answer{status,
                  "text/html; charset=utf-8",
                  html.toUtf8(),
                  {{"Cache-Control", "no-store"},
                   // Same-origin, not no-referrer: with no-referrer a browser sends "Origin: null" on the form
                   // posts, and Pay and Cancel need the real origin.
                   {"Referrer-Policy", "same-origin"},
                   {"X-Frame-Options", "DENY"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy",
                    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; "
                    "base-uri 'none'"}}};
}

// The same 404 page answers an unknown top-up, a wrong or malformed token, and bad path segments.
Answer invalidLinkPage() {
    return page(404, QStringLiteral("Payment link not valid"),
                QStringLiteral("<p>This payment link is not valid. Start a new cash-in from the wallet page.</p>"));
}

// Any state other than paid is shown by its escaped name: "cancelled" gives "This top-up was
// cancelled."
Answer settledPage(int status, const QString& state) {
    if (state == QLatin1String("paid"))
        return page(status, QStringLiteral("Payment received"),
                    QStringLiteral("<p>This top-up is paid. You can close this page and return to Pennawick.</p>"));
    return page(status, QStringLiteral("Top-up closed"),
                QStringLiteral("<p>This top-up was %1. Start a new cash-in from the wallet page if needed.</p>")
                    .arg(state.toHtmlEscaped()));
}

// Lowercased, with "pending" passed to read::text as the fallback for the status field.
QString topupState(const ValueMap& topup) {
    return read::text(topup, QStringLiteral("status"), QStringLiteral("pending")).toLower();
}

// The token is put back unescaped in the hidden fields, which is possible because checkoutToken
// admits only base64url characters.
QCoro::Task<Answer> checkoutPage(CorePtr core, QString uid, QString id, QString token) {
    const DocumentSnapshot snap = co_await core->store->get(topupPath(uid, id));
    if (!snap.exists || !tokenMatches(snap.data, token)) co_return invalidLinkPage();
    const QString state = topupState(snap.data);
    if (state != QLatin1String("pending")) co_return settledPage(200, state);
    const double amount = read::numberAsDouble(snap.data, QStringLiteral("amount"));
    // The trailing slash makes "%3pay" give /checkout/<uid>/<id>/pay.
    const QString action = QStringLiteral("/checkout/%1/%2/").arg(uid, id);
    const QString hidden = QStringLiteral("<input type=\"hidden\" name=\"token\" value=\"%1\">").arg(token);
    co_return page(200, QStringLiteral("Wallet Cash In"),
                   QStringLiteral("<p>Local checkout for top-up %1</p><div class=\"amount\">%2</div>"
                                  "<form method=\"post\" action=\"%3pay\">%4<button class=\"pay\" type=\"submit\">Pay</button></form>"
                                  "<form method=\"post\" action=\"%3cancel\">%4<button class=\"cancel\" type=\"submit\">Cancel</button></form>")
                       .arg(id.toHtmlEscaped(), formatPeso(amount).toHtmlEscaped(), action, hidden));
}

enum class Settle { NotFound, AlreadySettled, Done };

struct SettleResult {
    Settle outcome = Settle::NotFound;
    QString state;
};

// The balance and totalCashIn go up by the amount; totalSpent is carried over unchanged.
ValueMap creditedWallet(const ValueMap& old, double amount, qint64 now) {
    return ValueMap{
        {QStringLiteral("balance"), walletSum(read::numberAsDouble(old, QStringLiteral("balance")), amount)},
        {QStringLiteral("totalCashIn"), walletSum(read::numberAsDouble(old, QStringLiteral("totalCashIn")), amount)},
        {QStringLiteral("totalSpent"), read::numberAsDouble(old, QStringLiteral("totalSpent"))},
        {QStringLiteral("updatedAtMs"), now},
    };
}

// Merged into the top-up, so every other field of the top-up is kept.
ValueMap paidTopup(qint64 now) {
    return ValueMap{{QStringLiteral("status"), QStringLiteral("paid")}, {QStringLiteral("paidAtMs"), now}};
}
ValueMap cancelledTopup() { return ValueMap{{QStringLiteral("status"), QStringLiteral("cancelled")}}; }

// Pays or cancels a pending top-up; the top-up and the wallet change together or not at all.
QCoro::Task<void> settleInTransaction(Transaction& tx, QString uid, QString id, QString token, bool pay, qint64 now,
                                      std::shared_ptr<SettleResult> out) {
    const DocumentSnapshot topup = co_await tx.get(topupPath(uid, id));
    const DocumentSnapshot wallet = co_await tx.get(walletPath(uid));
    *out = SettleResult{};
    if (!topup.exists || !tokenMatches(topup.data, token)) co_return;
    out->state = topupState(topup.data);
    if (out->state != QLatin1String("pending")) {
        out->outcome = Settle::AlreadySettled;
        co_return;
    }
    if (pay) {
        const double amount = read::numberAsDouble(topup.data, QStringLiteral("amount"));
        tx.merge(topupPath(uid, id), paidTopup(now));
        tx.merge(walletPath(uid), creditedWallet(wallet.data, amount, now));
        out->state = QStringLiteral("paid");
    } else {
        tx.merge(topupPath(uid, id), cancelledTopup());
        out->state = QStringLiteral("cancelled");
    }
    out->outcome = Settle::Done;
}

// The time is taken before waiting for the lane. Only ApiFailure is caught here, for example a
// wallet sum out of range (409); any other error goes up to serve and is answered 500.
QCoro::Task<Answer> settle(CorePtr core, QString uid, QString id, QString token, bool pay) {
    auto out = std::make_shared<SettleResult>();
    const qint64 now = nowMs(core);
    // A named body: g++ 12 destroys a lambda temporary in a co_await expression twice.
    DocumentStore::TransactionBody body = [uid, id, token, pay, now, out](Transaction& tx) {
        return settleInTransaction(tx, uid, id, token, pay, now, out);
    };
    try {
        const auto turn = co_await core->transactions.enter();
        co_await core->store->runTransaction(std::move(body));
    } catch (const ApiFailure& f) {
        co_return apiError(f.status, f.message);
    }
    switch (out->outcome) {
    case Settle::NotFound: co_return invalidLinkPage();
    case Settle::AlreadySettled: co_return settledPage(409, out->state);
    case Settle::Done: break;
    }
    if (pay) qCInfo(lcApp).noquote() << "Local checkout: top-up" << id << "paid";
    co_return settledPage(200, out->state);
}

// ---- routing ----

Answer methodNotAllowed(const QByteArray& allowed) {
    // Adds an Allow header naming the one method the path accepts.
    Answer a = apiError(405, QStringLiteral("Method not allowed."));
    a.headers.append(qMakePair(QByteArray("Allow"), allowed));
    return a;
}

// A form post of the checkout page itself: a page of another site may submit a form here too, but
// its browser names that site in Origin.
bool isSameOrigin(const CorePtr& core, const Request& req) {
    // Refused both before start(), when the origin is empty, and when the request has no Origin
    // header at all, because an empty header never equals the origin.
    return !core->origin.isEmpty() && req.header("origin") == core->origin;
}

// The Host a client of ours names; any other name (a rebinding DNS name among them) is refused.
bool isOurHost(const CorePtr& core, const Request& req) {
    return !core->host.isEmpty() && req.header("host").compare(core->host, Qt::CaseInsensitive) == 0;
}

// The body size is checked before anything else, even before authentication. "/checkout/u/i"
// splits into "", "checkout", "u", "i", which is four parts; "/checkout/u/i/pay" gives five.
// "/checkout/u/i/" gives five parts ending in "", which match neither pay nor cancel, so the
// result is 404.
QCoro::Task<Answer> route(CorePtr core, Request req) {
    const bool isPost = req.method == "POST";
    if (req.body.size() > core->options.limits.maxBodyBytes)
        co_return apiError(413, QStringLiteral("Request body too large."));

    const bool usage = req.path == QLatin1String("/api/usage-record");
    const bool cashIn = req.path == QLatin1String("/api/wallet-cash-in");
    if (usage || cashIn) {
        if (!isPost) co_return methodNotAllowed("POST");
        const auto uid = authenticatedUid(core, req);
        if (!uid) co_return apiError(401, QStringLiteral("Unauthenticated."));
        try {
            const ValueMap body = requestObject(req);
            // The await sits inside the try, so a refusal thrown while the event is metered also
            // becomes its own status instead of a 500.
            if (usage) co_return co_await recordUsage(core, *uid, body);
            co_return co_await startCashIn(core, *uid, body);
        } catch (const ApiFailure& f) {
            co_return apiError(f.status, f.message);
        }
    }

    const QStringList parts = req.path.split(QLatin1Char('/'));
    if (parts.size() >= 4 && parts[0].isEmpty() && parts[1] == QLatin1String("checkout")) {
        const QString uid = parts[2], id = parts[3];
        if (!isIdSegment(uid) || !isIdSegment(id)) co_return invalidLinkPage();
        if (parts.size() == 4) {
            if (req.method != "GET") co_return methodNotAllowed("GET");
            const auto token = checkoutToken(req.query);
            if (!token) co_return invalidLinkPage();
            co_return co_await checkoutPage(core, uid, id, *token);
        }
        if (parts.size() == 5 && (parts[4] == QLatin1String("pay") || parts[4] == QLatin1String("cancel"))) {
            if (!isPost) co_return methodNotAllowed("POST");
            // The origin is checked before the token is even parsed.
            if (!isSameOrigin(core, req)) co_return apiError(403, QStringLiteral("Cross-origin request refused."));
            const auto token = checkoutToken(req.body);
            if (!token) co_return invalidLinkPage();
            co_return co_await settle(core, uid, id, *token, parts[4] == QLatin1String("pay"));
        }
    }
    co_return apiError(404, QStringLiteral("Not found."));
}

QCoro::Task<Answer> serve(CorePtr core, Request req) {
    // Every request, even one to an unknown path, must name our Host first. Any exception that
    // escapes route is logged and answered with a bare 500.
    if (!isOurHost(core, req)) co_return apiError(421, QStringLiteral("Unknown host."));
    try {
        co_return co_await route(core, std::move(req));
    } catch (...) {
        qCWarning(lcApp).noquote() << "Local backend request failed:" << errorText(std::current_exception());
    }
    co_return apiError(500, QStringLiteral("Internal error."));
}

// After the answer: how long the client may take to go away, and how much more of its request
// we read and drop meanwhile. Closing with its bytes unread would reset the connection, and the
// client could lose the answer before reading it.
constexpr int kLingerMs = 2000;
constexpr qint64 kMaxDrainBytes = 1024 * 1024;
constexpr qint64 kReadChunk = 16 * 1024;

// A half-close: the client sees the end of the answer while we can still read and drop its
// leftover bytes. It does nothing when the socket has no descriptor.
void shutdownSending(QTcpSocket* socket) {
    const auto fd = socket->socketDescriptor();
    if (fd == -1) return;
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(fd), SD_SEND);
#else
    ::shutdown(static_cast<int>(fd), SHUT_WR);
#endif
}

// The linger timer starts first, so the socket is aborted and deleted after kLingerMs whatever
// happens, even when it is no longer connected. Incoming bytes are read and dropped; past
// kMaxDrainBytes the socket is aborted at once. The sending side is shut once the write buffer
// empties, either right after flush or on a later bytesWritten.
void closeWith(QTcpSocket* socket, const Answer& answer) {
    QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    socket->write(local_http::serialize(answer));
    auto drained = std::make_shared<qint64>(0);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, drained] {
        while (socket->bytesAvailable() > 0) {
            *drained += socket->read(kReadChunk).size();
            if (*drained > kMaxDrainBytes) {
                socket->abort();
                socket->deleteLater();
                return;
            }
        }
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0) shutdownSending(socket);
    });
    socket->flush();
    if (socket->bytesToWrite() == 0) shutdownSending(socket);
    // Bytes that came with the request but after it.
    if (socket->bytesAvailable() > 0) QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
}

// The socket may be destroyed while the answer is being worked out, for example deleted after the
// client disconnected. The QPointer is then null and the answer is dropped.
QCoro::Task<void> serveOn(CorePtr core, Request req, QPointer<QTcpSocket> socket) {
    const Answer answer = co_await serve(core, std::move(req));
    if (socket) closeWith(socket, answer);
}

// One accepted connection: reads one request within the limits, then hands it to the routes.
class Connection : public QObject {
public:
    // Parented to the socket, so it is deleted along with it. The idle timer restarts whenever
    // bytes arrive, while the total timer caps the whole request. readMore runs once here for
    // bytes that arrived before the connection was made.
    Connection(CorePtr core, QTcpSocket* socket)
        : QObject(socket), m_core(std::move(core)), m_socket(socket), m_parser(m_core->options.limits) {
        const auto& limits = m_core->options.limits;
        // Qt reads no further than this ahead of us; the rest waits in the kernel.
        socket->setReadBufferSize(kReadChunk);
        m_idle.setSingleShot(true);
        m_total.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, &Connection::timedOut);
        connect(&m_total, &QTimer::timeout, this, &Connection::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readMore);
        m_idle.start(limits.idleTimeout);
        m_total.start(limits.totalTimeout);
        readMore();
    }

private:
    // Feeding stops once the parser is no longer Incomplete, so any bytes after the request stay
    // unread for closeWith to drain.
    void readMore() {
        if (m_done) return;
        bool got = false;
        while (m_parser.state() == local_http::RequestParser::State::Incomplete && m_socket->bytesAvailable() > 0) {
            const QByteArray chunk = m_socket->read(kReadChunk);
            if (chunk.isEmpty()) break;
            got = true;
            m_parser.feed(chunk);
        }
        // The idle timer restarts only when bytes actually arrived.
        if (got) m_idle.start();
        switch (m_parser.state()) {
        case local_http::RequestParser::State::Incomplete: return;
        case local_http::RequestParser::State::Refused:
            finish();
            closeWith(m_socket, apiError(m_parser.refusalStatus(), m_parser.refusalMessage()));
            return;
        case local_http::RequestParser::State::Complete:
            finish();
            runDetached(serveOn(m_core, m_parser.request(), QPointer<QTcpSocket>(m_socket)),
                        QStringLiteral("local backend request"));
            return;
        }
    }

    // Whichever timer fires first ends the request with a 408; m_done keeps a second timeout from
    // answering again.
    void timedOut() {
        if (m_done) return;
        finish();
        closeWith(m_socket, apiError(408, QStringLiteral("Request timed out.")));
    }

    // Stops both timers and disconnects readMore, so that after this point only closeWith's own
    // readyRead handler consumes incoming bytes.
    void finish() {
        m_done = true;
        m_idle.stop();
        m_total.stop();
        disconnect(m_socket, &QTcpSocket::readyRead, this, &Connection::readMore);
    }

    CorePtr m_core;
    QTcpSocket* m_socket;
    local_http::RequestParser m_parser;
    QTimer m_idle;
    QTimer m_total;
    bool m_done = false;
};

}  // namespace

// ---- server ----

class LocalBackend::Server {
public:
    explicit Server(std::shared_ptr<Core> core) : m_core(std::move(core)) {
        QObject::connect(&m_tcp, &QTcpServer::newConnection, &m_tcp, [this] { acceptAll(); });
    }

    // Port 0 lets the system choose a free port. A failed listen returns 0, which start() turns
    // into an exception.
    quint16 listen() { return m_tcp.listen(QHostAddress::LocalHost, 0) ? m_tcp.serverPort() : 0; }
    int openConnections() const { return *m_open; }

private:
    void acceptAll() {
        // Every socket is deleted when it disconnects. One over the connection limit gets a 503
        // and is not counted; a counted one is uncounted when it is destroyed.
        while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (*m_open >= m_core->options.limits.maxConnections) {
                closeWith(socket, apiError(503, QStringLiteral("Too many connections.")));
                continue;
            }
            ++*m_open;
            QObject::connect(socket, &QObject::destroyed, [open = m_open] { --*open; });
            // Owned by the socket, its parent, so it needs no delete here.
            new Connection(m_core, socket);
        }
    }

    std::shared_ptr<Core> m_core;
    // Shared so that the destroyed-signal lambdas, which hold their own copy, can still decrement
    // the count whenever they run.
    std::shared_ptr<int> m_open = std::make_shared<int>(0);
    QTcpServer m_tcp;
};

// A null clock means the system clock. Nothing listens until start() is called.
LocalBackend::LocalBackend(DocumentStore* store, AuthClient* auth, std::shared_ptr<const LocalTokenSigner> signer,
                           LocalBackendOptions options, const Clock* clock)
    : m_core(std::make_shared<Core>()) {
    m_core->store = store;
    m_core->auth = auth;
    m_core->signer = std::move(signer);
    m_core->options = options;
    m_core->clock = clock ? clock : &Clock::system();
    m_server = std::make_unique<Server>(m_core);
}

// Requests still on their way touch neither the store nor the auth afterwards.
LocalBackend::~LocalBackend() { m_core->transactions.stop(); }

// Calling it a second time does nothing, because baseUrl is already set. The base URL, the Host
// and the Origin are all built from the same literal address and port.
void LocalBackend::start() {
    if (!m_core->baseUrl.isEmpty()) return;
    const quint16 port = m_server->listen();
    if (port == 0) throw AppException(QStringLiteral("The local backend could not listen on 127.0.0.1."));
    m_core->baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    m_core->host = "127.0.0.1:" + QByteArray::number(port);
    m_core->origin = "http://" + m_core->host;
}

int LocalBackend::openConnections() const { return m_server->openConnections(); }

// Serves a request without any socket, still subject to the Host check in serve.
QCoro::Task<local_http::Answer> LocalBackend::handle(local_http::Request request) {
    return serve(m_core, std::move(request));
}

QUrl LocalBackend::baseUrl() const { return m_core->baseUrl; }

// A local backend is made only when no functions URL is configured, no cloud backend is configured
// and a signer is given. It starts at once, so a failure to listen throws from here.
FunctionsEndpoint createFunctionsEndpoint(const InstallSettings& settings, DocumentStore* store, AuthClient* auth,
                                          std::shared_ptr<const LocalTokenSigner> signer) {
    FunctionsEndpoint e;
    e.baseUrl = functions::configuredBaseUrl(settings);
    if (!e.baseUrl.isEmpty() || settings.cloudBackendConfigured() || !signer) return e;
    e.localBackend = std::make_unique<LocalBackend>(store, auth, std::move(signer), LocalBackendOptions::fromSettings(settings));
    e.localBackend->start();
    e.baseUrl = e.localBackend->baseUrl();
    return e;
}

}  // namespace pennawick
