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

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include <cmath>

namespace pennawick {

// ---- options ----

LocalBackendOptions LocalBackendOptions::fromSettings(const InstallSettings& settings) {
    LocalBackendOptions o;
    const QString key = QString::fromLatin1(kPriceSetting);
    if (!settings.has(key)) return o;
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

struct LocalBackend::Core {
    DocumentStore* store = nullptr;
    AuthClient* auth = nullptr;
    std::shared_ptr<const LocalTokenSigner> signer;
    LocalBackendOptions options;
    const Clock* clock = nullptr;
    QUrl baseUrl;
};

namespace {

using CorePtr = std::shared_ptr<LocalBackend::Core>;

struct Request {
    QHttpServerRequest::Method method = QHttpServerRequest::Method::Unknown;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        for (const auto& [k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
        return QByteArray();
    }
};

struct Answer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// A function call refused with a status and an {"error": ...} body.
struct ApiFailure {
    int status;
    QString message;
};

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    default: return "Internal Server Error";
    }
}

void writeAnswer(const QPointer<QTcpSocket>& socket, const Answer& a) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
    out += "Content-Type: " + a.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& [k, v] : a.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    out += a.body;
    socket->write(out);
    socket->disconnectFromHost();
}

Answer jsonAnswer(int status, const ValueMap& body) {
    return Answer{status, "application/json", json::encode(body), {{"Cache-Control", "no-store"}}};
}

Answer apiError(int status, const QString& message) {
    Answer a = jsonAnswer(status, ValueMap{{QStringLiteral("error"), message}});
    if (status == 401) a.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
    return a;
}

double roundCentavos(double v) { return std::round(v * 100.0) / 100.0; }

qint64 nowMs(const CorePtr& core) { return core->clock->nowMs(); }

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

constexpr qint64 kMaxDeletedCount = 1000000000;

// What one event costs: creates, updates and vouchers one write unit each, a delete one delete
// unit, and a reset of a vendo's sales one per sale it deleted.
Units unitsFor(const ValueMap& body) {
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
            if (!count.isInteger() || count.toInteger() < 0 || count.toInteger() > kMaxDeletedCount)
                throw ApiFailure{400, QStringLiteral("deletedCount must be a whole number from 0 to %1.").arg(kMaxDeletedCount)};
            return Units{0, std::max<qint64>(1, count.toInteger())};
        }
        return Units{0, 1};
    }
    throw ApiFailure{400, QStringLiteral("Unknown usage event type.")};
}

qint64 billable(qint64 used, qint64 free) { return std::max<qint64>(0, used - free); }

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

    const qint64 newWrites = writes + units.writes;
    const qint64 newDeletes = deletes + units.deletes;
    const qint64 before = billable(reads, freeReads) + billable(writes, freeWrites) + billable(deletes, freeDeletes);
    const qint64 after = billable(reads, freeReads) + billable(newWrites, freeWrites) + billable(newDeletes, freeDeletes);
    *charge = roundCentavos(static_cast<double>(after - before) * price);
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
        {QStringLiteral("requestCount"), requests + 1},
        {QStringLiteral("chargedAmountPhp"), roundCentavos(charged + *charge)},
        {QStringLiteral("lastChargeDeltaPhp"), *charge},
        {QStringLiteral("updatedAtMs"), now},
    };
}

ValueMap chargedWallet(const ValueMap& old, double charge, qint64 now) {
    return ValueMap{
        {QStringLiteral("balance"), roundCentavos(read::numberAsDouble(old, QStringLiteral("balance")) - charge)},
        {QStringLiteral("totalCashIn"), read::numberAsDouble(old, QStringLiteral("totalCashIn"))},
        {QStringLiteral("totalSpent"), roundCentavos(read::numberAsDouble(old, QStringLiteral("totalSpent")) + charge)},
        {QStringLiteral("updatedAtMs"), now},
    };
}

QCoro::Task<void> meterInTransaction(Transaction& tx, QString uid, QString dateKey, Units units, double price,
                                     qint64 now, std::shared_ptr<ValueMap> out) {
    const DocumentSnapshot usage = co_await tx.get(usagePath(uid, dateKey));
    const DocumentSnapshot wallet = co_await tx.get(walletPath(uid));
    double charge = 0;
    *out = meteredUsage(usage.data, dateKey, units, price, now, &charge);
    tx.set(usagePath(uid, dateKey), *out);
    if (charge > 0) tx.merge(walletPath(uid), chargedWallet(wallet.data, charge, now));
}

QCoro::Task<Answer> recordUsage(CorePtr core, QString uid, ValueMap body) {
    const Units units = unitsFor(body);
    const QString dateKey = billing_day::currentBillingDateKey(*core->clock);
    const double price = core->options.pricePerBillableUnit;
    const qint64 now = nowMs(core);
    auto out = std::make_shared<ValueMap>();
    // A named body: g++ 12 destroys a lambda temporary in a co_await expression twice.
    DocumentStore::TransactionBody transaction = [uid, dateKey, units, price, now, out](Transaction& tx) {
        return meterInTransaction(tx, uid, dateKey, units, price, now, out);
    };
    co_await core->store->runTransaction(std::move(transaction));
    co_return jsonAnswer(200, ValueMap{{QStringLiteral("usage"), *out}});
}

// ---- cash-in ----

QString randomToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}

double cashInAmount(const ValueMap& body) {
    const Value v = body.value(QStringLiteral("amount"));
    const double amount = v.toDouble();
    const QString rule = QStringLiteral("amount must be a number from %1 to %2 in whole centavos.")
                             .arg(formatDouble(LocalBackend::kMinCashIn), formatDouble(LocalBackend::kMaxCashIn));
    if (!v.isNumber() || !std::isfinite(amount) || amount < LocalBackend::kMinCashIn || amount > LocalBackend::kMaxCashIn)
        throw ApiFailure{400, rule};
    if (std::abs(amount * 100.0 - std::round(amount * 100.0)) > 1e-6) throw ApiFailure{400, rule};
    return roundCentavos(amount);
}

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

QCoro::Task<Answer> startCashIn(CorePtr core, QString uid, ValueMap body) {
    const double amount = cashInAmount(body);
    const QString id = core->store->newId();
    const QString token = randomToken();
    QUrl url = core->baseUrl;
    url.setPath(QStringLiteral("/checkout/%1/%2").arg(uid, id));
    url.setQuery(QStringLiteral("token=") + token);
    const QString paymentUrl = url.toString(QUrl::FullyEncoded);
    co_await core->store->set(topupPath(uid, id),
                              pendingTopup(amount, QStringLiteral("LOCAL-") + id, paymentUrl, nowMs(core), token));
    co_return jsonAnswer(200, ValueMap{{QStringLiteral("topupId"), id}, {QStringLiteral("paymentUrl"), paymentUrl}});
}

// ---- checkout page ----

bool isIdSegment(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re.match(s).hasMatch();
}
bool isCheckoutToken(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return re.match(s).hasMatch();
}

bool sameText(const QString& a, const QString& b) {
    const QByteArray x = a.toLatin1(), y = b.toLatin1();
    if (x.size() != y.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

bool tokenMatches(const ValueMap& topup, const QString& token) {
    const Value stored = topup.value(QStringLiteral("checkoutTokenHash"));
    return stored.isString() && sameText(stored.toString(), tokenHash(token));
}

Answer page(int status, const QString& title, const QString& bodyHtml) {
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<meta name=\"referrer\" content=\"no-referrer\"><title>%1</title><style>"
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
                   {"Referrer-Policy", "no-referrer"},
                   {"X-Frame-Options", "DENY"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy",
                    "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; "
                    "base-uri 'none'"}}};
}

Answer invalidLinkPage() {
    return page(404, QStringLiteral("Payment link not valid"),
                QStringLiteral("<p>This payment link is not valid. Start a new cash-in from the wallet page.</p>"));
}

Answer settledPage(int status, const QString& state) {
    if (state == QLatin1String("paid"))
        return page(status, QStringLiteral("Payment received"),
                    QStringLiteral("<p>This top-up is paid. You can close this page and return to Pennawick.</p>"));
    return page(status, QStringLiteral("Top-up closed"),
                QStringLiteral("<p>This top-up was %1. Start a new cash-in from the wallet page if needed.</p>")
                    .arg(state.toHtmlEscaped()));
}

QString topupState(const ValueMap& topup) {
    return read::text(topup, QStringLiteral("status"), QStringLiteral("pending")).toLower();
}

QCoro::Task<Answer> checkoutPage(CorePtr core, QString uid, QString id, QString token) {
    const DocumentSnapshot snap = co_await core->store->get(topupPath(uid, id));
    if (!snap.exists || !tokenMatches(snap.data, token)) co_return invalidLinkPage();
    const QString state = topupState(snap.data);
    if (state != QLatin1String("pending")) co_return settledPage(200, state);
    const double amount = read::numberAsDouble(snap.data, QStringLiteral("amount"));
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

ValueMap creditedWallet(const ValueMap& old, double amount, qint64 now) {
    return ValueMap{
        {QStringLiteral("balance"), roundCentavos(read::numberAsDouble(old, QStringLiteral("balance")) + amount)},
        {QStringLiteral("totalCashIn"), roundCentavos(read::numberAsDouble(old, QStringLiteral("totalCashIn")) + amount)},
        {QStringLiteral("totalSpent"), read::numberAsDouble(old, QStringLiteral("totalSpent"))},
        {QStringLiteral("updatedAtMs"), now},
    };
}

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

QCoro::Task<Answer> settle(CorePtr core, QString uid, QString id, QString token, bool pay) {
    auto out = std::make_shared<SettleResult>();
    const qint64 now = nowMs(core);
    // A named body: g++ 12 destroys a lambda temporary in a co_await expression twice.
    DocumentStore::TransactionBody body = [uid, id, token, pay, now, out](Transaction& tx) {
        return settleInTransaction(tx, uid, id, token, pay, now, out);
    };
    co_await core->store->runTransaction(std::move(body));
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
    Answer a = apiError(405, QStringLiteral("Method not allowed."));
    a.headers.append(qMakePair(QByteArray("Allow"), allowed));
    return a;
}

QCoro::Task<Answer> route(CorePtr core, Request req) {
    const bool isPost = req.method == QHttpServerRequest::Method::Post;
    if (req.body.size() > LocalBackend::kMaxBodyBytes) co_return apiError(413, QStringLiteral("Request body too large."));

    const bool usage = req.path == QLatin1String("/api/usage-record");
    const bool cashIn = req.path == QLatin1String("/api/wallet-cash-in");
    if (usage || cashIn) {
        if (!isPost) co_return methodNotAllowed("POST");
        const auto uid = authenticatedUid(core, req);
        if (!uid) co_return apiError(401, QStringLiteral("Unauthenticated."));
        try {
            const ValueMap body = requestObject(req);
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
            if (req.method != QHttpServerRequest::Method::Get) co_return methodNotAllowed("GET");
            const QString token = req.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
            if (!isCheckoutToken(token)) co_return invalidLinkPage();
            co_return co_await checkoutPage(core, uid, id, token);
        }
        if (parts.size() == 5 && (parts[4] == QLatin1String("pay") || parts[4] == QLatin1String("cancel"))) {
            if (!isPost) co_return methodNotAllowed("POST");
            const QUrlQuery form(QString::fromUtf8(req.body));
            const QString token = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
            if (!isCheckoutToken(token)) co_return invalidLinkPage();
            co_return co_await settle(core, uid, id, token, parts[4] == QLatin1String("pay"));
        }
    }
    co_return apiError(404, QStringLiteral("Not found."));
}

QCoro::Task<void> serve(CorePtr core, Request req, QPointer<QTcpSocket> socket) {
    Answer answer;
    try {
        answer = co_await route(core, std::move(req));
    } catch (...) {
        qCWarning(lcApp).noquote() << "Local backend request failed:" << errorText(std::current_exception());
        answer = apiError(500, QStringLiteral("Internal error."));
    }
    writeAnswer(socket, answer);
}

}  // namespace

// ---- server ----

class LocalBackend::Server : public QAbstractHttpServer {
public:
    explicit Server(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // The request lives only during this call: take copies before any await.
        // Deep copies: Qt's request may hand out bytes that point into its read buffer.
        Request req;
        req.method = request.method();
        req.path = request.url().path(QUrl::FullyDecoded);
        req.query = request.query();
        for (const auto& [k, v] : request.headers())
            req.headers.append(qMakePair(QByteArray(k.constData(), k.size()), QByteArray(v.constData(), v.size())));
        const QByteArray body = request.body();
        req.body = QByteArray(body.constData(), body.size());
        runDetached(serve(m_core, std::move(req), QPointer<QTcpSocket>(socket)), QStringLiteral("local backend request"));
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    std::shared_ptr<Core> m_core;
};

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

LocalBackend::~LocalBackend() = default;

void LocalBackend::start() {
    if (!m_core->baseUrl.isEmpty()) return;
    const quint16 port = m_server->listen(QHostAddress::LocalHost, 0);
    if (port == 0) throw AppException(QStringLiteral("The local backend could not listen on 127.0.0.1."));
    m_core->baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

QUrl LocalBackend::baseUrl() const { return m_core->baseUrl; }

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
