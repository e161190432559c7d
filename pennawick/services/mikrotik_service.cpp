/*
 * Talks to a MikroTik router through one kept tarnwire RouterOSClient, with the one-shot raw path
 * as a fallback. _connect reuses the kept client when it was used successfully within kReuseWindow
 * and is still open. Otherwise it checks the client with a heartbeat and logs in afresh when that
 * fails, keeping the new client only if the settings did not change meanwhile. The public
 * operations all go through _connect and bound their waits with timeouts. They record each success
 * in m_lastSuccessfulUseMs, which decides reuse. Hotspot user adds retry on a raw connection and
 * then on a fallback profile, all within one monotonic deadline.
 */
#include "services/mikrotik_service.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/log.h"
#include "platform/toast.h"

#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace pennawick {

using std::chrono::milliseconds;
using tarnwire::RouterOSClient;
using tarnwire::TaggedResponse;

namespace {

// The heartbeat is sent tagged on the kept client; any untrapped answer proves the connection
// still works.
const QString kHeartbeatCommand = QStringLiteral("/system/identity/print");
const QString kHeartbeatTag = QStringLiteral("connection-heartbeat");
const QString kProfilePrint = QStringLiteral("/ip/hotspot/user/profile/print");
const QString kUserAdd = QStringLiteral("/ip/hotspot/user/add");
const QString kDefaultProfile = QStringLiteral("default");

// Both helpers rethrow the stored exception to test its type without changing it.
bool isTimeout(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isSocketClosed(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const tarnwire::SocketError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The router's refusal text, or `fallback` when it gave none.
QString trapMessage(const TaggedResponse& r, const char* fallback) {
    if (r.message && !r.message->isEmpty()) return *r.message;
    return QString::fromLatin1(fallback);
}

void logLine(const QString& line) { qCDebug(lcRouter).noquote() << line; }

}  // namespace

// Only these four exception types count as unreachable; anything else, including a plain
// AppException, does not.
bool isRouterUnreachable(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const RouterUnreachableError&) {
        return true;
    } catch (const SocketException&) {
        return true;
    } catch (const tarnwire::SocketError&) {
        return true;
    } catch (const tarnwire::CreateSocketError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The stopwatch uses the monotonic clock, so changes to the wall clock do not affect elapsed
// times.
RouterStopwatch::RouterStopwatch(const Clock& clock) : m_clock(&clock), m_startMs(clock.monotonicMs()) {}

milliseconds RouterStopwatch::elapsed() const { return milliseconds(m_clock->monotonicMs() - m_startMs); }

// A null clock falls back to the system clock.
MikrotikService::MikrotikService(const Clock* clock) : m_clock(clock ? clock : &Clock::system()) {}

MikrotikService::~MikrotikService() { close(); }

MikrotikEndpoint MikrotikService::normalizeEndpoint(const QString& address, int defaultPort) {
    const QString trimmed = address.trimmed();
    const MikrotikEndpoint fallback{trimmed, defaultPort, defaultPort == 8729};
    if (trimmed.isEmpty()) return fallback;
    const QString withScheme = trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("routeros://") + trimmed;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return fallback;
    const int port = url.port(-1) >= 0 ? url.port() : defaultPort;
    static const QStringList tlsSchemes{QStringLiteral("ssl"), QStringLiteral("tls"), QStringLiteral("api-ssl"), QStringLiteral("https")};
    const bool tls = tlsSchemes.contains(url.scheme().toLower()) || port == 8729;
    return MikrotikEndpoint{url.host(), port, tls};
}

QString MikrotikService::generateCode(int length, const QString& prefix) {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code = prefix;
    auto* rng = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) code += QLatin1Char(alphabet[rng->bounded(32)]);
    return code;
}

// Whole minutes print as minutes, everything else as truncated seconds. 120 s gives "2 minutes",
// 90 s gives "90s", 60 s gives "1 minutes", and 500 ms gives "0s".
QString MikrotikService::_formatTimeout(std::chrono::microseconds d) {
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (d >= std::chrono::minutes(1) && seconds % 60 == 0) return QString::number(seconds / 60) + QStringLiteral(" minutes");
    return QString::number(seconds) + QStringLiteral("s");
}

void MikrotikService::_markSuccessfulUse() { m_lastSuccessfulUseMs = m_clock->monotonicMs(); }

// The given client is always closed. The kept state is cleared only when it is still the kept
// client, so closing a replaced client does not drop its successor.
void MikrotikService::closeKept(const std::shared_ptr<RouterOSClient>& client) {
    if (client) client->close();
    if (m_client == client) {
        m_client.reset();
        m_lastSuccessfulUseMs.reset();
    }
}

void MikrotikService::close() { closeKept(m_client); }

std::shared_ptr<RouterOSClient> MikrotikService::reusableClient() const {
    // A client whose connection the router ended is not reused, however recent its last use.
    if (!m_client || !m_lastSuccessfulUseMs || !m_client->isOpen()) return nullptr;
    // With a 1000 ms window, a client last used 999 ms ago is reused and one used 1000 ms ago is
    // not.
    if (m_clock->monotonicMs() - *m_lastSuccessfulUseMs >= kReuseWindow.count()) return nullptr;
    return m_client;
}

bool MikrotikService::_applyConnectionSettings(const QString& host, const QString& password, int port,
                                               const QString& username) {
    // The port argument is only the default; a port written in the address overrides it.
    const MikrotikEndpoint endpoint = normalizeEndpoint(host.trimmed(), port);
    bool changed = false;
    const auto take = [&changed](auto& held, const auto& given) {
        if (held == given) return;
        held = given;
        changed = true;
    };
    take(m_host, endpoint.host);
    take(m_port, endpoint.port);
    take(m_useTls, endpoint.useTls);
    take(m_username, username);
    take(m_password, password);
    // Any change bumps the generation and closes the kept client. Unchanged settings keep the open
    // connection.
    if (changed) {
        ++m_settingsGeneration;
        close();
    }
    return changed;
}

// The remaining budget is capped. With a budget of 10000 ms and a cap of 5000 ms: 3000 ms elapsed
// gives 5000, 8000 ms elapsed gives 2000, and 10000 ms or more throws TimeoutException.
milliseconds MikrotikService::_boundedTimeout(const RouterStopwatch& stopwatch, milliseconds budget, milliseconds cap) {
    const milliseconds remaining = budget - stopwatch.elapsed();
    if (remaining > milliseconds::zero()) return std::min(remaining, cap);
    throw TimeoutException(budget, QStringLiteral("MikroTik operation timed out"));
}

void MikrotikService::_showTimeoutToast(std::chrono::microseconds d) {
    try {
        ToastRequest request;
        request.text = QStringLiteral("MikroTik connection timed out (") + _formatTimeout(d) + QStringLiteral(" exceeded)");
        Toast::current().show(request);
    } catch (...) {
        // A notice that cannot be shown changes nothing.
    }
}

bool MikrotikService::_isProfileMismatchError(const std::exception_ptr& error) {
    // The match ignores case and looks anywhere in the error text.
    return errorText(error).toLower().contains(QStringLiteral("input does not match any value of profile"));
}

QCoro::Task<std::shared_ptr<RouterOSClient>> MikrotikService::_connect(milliseconds timeout) {
    const RouterStopwatch stopwatch(*m_clock);
    // The stopwatch starts before the heartbeat, so a slow heartbeat leaves less of the budget for
    // the fresh login.
    if (auto reusable = reusableClient()) co_return reusable;
    if (const std::shared_ptr<RouterOSClient> kept = m_client) {
        bool alive = false;
        std::exception_ptr failure;
        try {
            const milliseconds limit = _boundedTimeout(stopwatch, timeout, kHeartbeatCap);
            const TaggedResponse r =
                co_await withTimeout(kept->talkTagged(kHeartbeatCommand, RouterAttributes(), kHeartbeatTag), limit);
            // A trap on the heartbeat counts as a dead connection just like an exception, and the
            // kept client is then closed.
            alive = !r.isTrap;
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive) {
            _markSuccessfulUse();
            co_return kept;
        }
        if (failure) logLine(QStringLiteral("Persistent connection lost, reconnecting: ") + errorText(failure));
        closeKept(kept);
    }

    // An empty host is only refused after any kept client has been tried.
    if (m_host.isEmpty()) throw AppException(QStringLiteral("Host not configured"));
    // The settings as they stand now. When they change while the login runs, the new client still
    // serves this operation but is not kept: the next one logs in with the new settings.
    const quint64 generation = m_settingsGeneration;
    const QString host = m_host;
    const int port = m_port;
    const bool tls = m_useTls;
    const QString mode = tls ? QStringLiteral("ssl") : QStringLiteral("plain");
    const QString where = host + QLatin1Char(':') + QString::number(port);
    std::shared_ptr<RouterOSClient> fresh;
    std::exception_ptr failure;
    try {
        const milliseconds limit = _boundedTimeout(stopwatch, timeout, timeout);
        logLine(QStringLiteral("MikroTik login attempt %1 %2 timeout=%3").arg(mode, where, _formatTimeout(limit)));
        const QSslConfiguration config = tls ? sslConfiguration() : QSslConfiguration();
        fresh = std::make_shared<RouterOSClient>(host, m_username, m_password, port, tls, config);
        const bool loggedIn = co_await withTimeout(fresh->login(), limit);
        if (!loggedIn) throw AppException(QStringLiteral("Failed to login to MikroTik API at ") + where);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The fresh client is returned either way. It is kept, and its success recorded, only when
        // no settings change happened during the login.
        if (generation == m_settingsGeneration) {
            m_client = fresh;
            _markSuccessfulUse();
        }
        logLine(QStringLiteral("MikroTik login succeeded %1 %2 in %3ms").arg(mode, where).arg(stopwatch.elapsed().count()));
        co_return fresh;
    }
    // The fresh client is closed on failure. A timeout is rethrown as itself only once the whole
    // budget is spent, so callers can show the timeout notice. Every other failure becomes an
    // AppException with the same text.
    if (fresh) fresh->close();
    logLine(QStringLiteral("MikroTik login failed %1 %2 after %3ms: ").arg(mode, where).arg(stopwatch.elapsed().count()) +
            errorText(failure));
    if (isTimeout(failure) && stopwatch.elapsed() >= timeout) std::rethrow_exception(failure);
    m_client.reset();
    throw AppException(errorText(failure));
}

// Failures are turned into false rather than thrown. A timeout also closes the kept client and
// shows a notice; other failures are only logged.
QCoro::Task<bool> MikrotikService::connect(QString host, QString password, int port, QString username, bool forceLogin) {
    _applyConnectionSettings(host, password, port, username);
    // Closing first makes _connect skip both reuse and the heartbeat and log in again.
    if (forceLogin) close();
    std::exception_ptr failure;
    try {
        co_await _connect(kOperationBudget);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return true;
    if (isTimeout(failure)) {
        close();
        _showTimeoutToast(kOperationBudget);
        logLine(QStringLiteral("Connection timed out after ") + _formatTimeout(kOperationBudget));
    } else {
        logLine(QStringLiteral("Connection failed: ") + errorText(failure));
    }
    co_return false;
}

QCoro::Task<QStringList> MikrotikService::getHotspotProfiles(milliseconds timeout) {
    const QStringList onlyDefault{kDefaultProfile};
    QList<RouterRow> rows;
    std::exception_ptr failure;
    try {
        const auto client = co_await _connect(timeout);
        // The talk gets the whole timeout again, separate from _connect's, so the two together can
        // take nearly twice the timeout.
        rows = co_await withTimeout(client->talk(kProfilePrint), timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure never reaches the caller; it gets ["default"] instead. Only a timeout closes the
    // kept client and shows a notice. An answer with no names also gives ["default"].
    if (failure) {
        if (isTimeout(failure)) {
            close();
            _showTimeoutToast(timeout);
        }
        co_return onlyDefault;
    }
    QStringList names;
    for (const RouterRow& row : rows) {
        const QString name = row.value(QStringLiteral("name"));
        if (!name.isEmpty()) names << name;
    }
    _markSuccessfulUse();
    co_return names.isEmpty() ? onlyDefault : names;
}

// There are three reads: raw with scripts, the client with scripts, and the client without
// scripts. An empty detailed answer also falls through to the plain read. A failure of _connect or
// of the last read propagates.
QCoro::Task<QList<RouterRow>> MikrotikService::_getHotspotUserProfilesRaw(milliseconds timeout) {
    const RouterAttributes detailed{{QStringLiteral(".proplist"), QStringLiteral(".id,name,rate-limit,on-login")}};
    QList<RouterRow> rows;
    std::exception_ptr failure;
    try {
        rows = co_await _rawTalk(kProfilePrint, detailed, timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return rows;
    logLine(QStringLiteral("Raw hotspot profile read failed, using fallback read: ") + errorText(failure));

    const auto client = co_await _connect(timeout);
    failure = nullptr;
    try {
        rows = co_await withTimeout(client->talk(kProfilePrint, detailed), timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QStringLiteral("Detailed hotspot profile fallback failed: ") + errorText(failure));
    } else if (!rows.isEmpty()) {
        co_return rows;
    }
    // Without the scripts, for routers that refuse to list them.
    const RouterAttributes plain{{QStringLiteral(".proplist"), QStringLiteral(".id,name,rate-limit")}};
    co_return co_await withTimeout(client->talk(kProfilePrint, plain), timeout);
}

QCoro::Task<QList<HotspotUserProfileModel>> MikrotikService::getHotspotUserProfiles(milliseconds timeout) {
    QList<RouterRow> rows;
    std::exception_ptr failure;
    try {
        rows = co_await _getHotspotUserProfilesRaw(timeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // Failures are rethrown after a notice for a timeout or a log line for anything else. Unlike
    // getHotspotProfiles, nothing is returned in their place.
    if (failure) {
        if (isTimeout(failure)) {
            _showTimeoutToast(timeout);
        } else {
            logLine(QStringLiteral("Error fetching hotspot user profiles: ") + errorText(failure));
        }
        std::rethrow_exception(failure);
    }
    QList<HotspotUserProfileModel> profiles;
    for (const RouterRow& row : rows) {
        HotspotUserProfileModel p = HotspotUserProfileModel::fromMap(row);
        // Profiles with a blank name are dropped, and the rest are sorted by name ignoring case.
        if (!p.name().trimmed().isEmpty()) profiles << std::move(p);
    }
    std::stable_sort(profiles.begin(), profiles.end(), [](const HotspotUserProfileModel& a, const HotspotUserProfileModel& b) {
        return a.name().toLower() < b.name().toLower();
    });
    co_return profiles;
}

QCoro::Task<void> MikrotikService::saveHotspotUserProfile(QString id, QString name, QString onLogin, QString rateLimit) {
    const auto client = co_await _connect(kOperationBudget);
    id = id.trimmed();
    name = name.trimmed();
    // An empty rate limit is the router's "no limit".
    RouterAttributes attributes{{QStringLiteral("name"), name},
                                {QStringLiteral("on-login"), onLogin},
                                {QStringLiteral("rate-limit"), rateLimit.trimmed()}};
    // An empty id adds a new profile; a non-empty one sets the existing profile with that .id. A
    // trap becomes an AppException carrying the router's text.
    if (!id.isEmpty()) attributes.append({QStringLiteral(".id"), id});
    const QString command = id.isEmpty() ? QStringLiteral("/ip/hotspot/user/profile/add") : QStringLiteral("/ip/hotspot/user/profile/set");
    const TaggedResponse r = co_await withTimeout(
        client->talkTagged(command, attributes, QStringLiteral("save-hotspot-profile-") + name), kOperationBudget);
    if (r.isTrap) throw AppException(trapMessage(r, "Failed to save profile"));
}

QCoro::Task<void> MikrotikService::deleteHotspotUserProfile(QString id) {
    id = id.trimmed();
    // A blank id asks nothing of the router, not even a connection.
    if (id.isEmpty()) co_return;
    const auto client = co_await _connect(kOperationBudget);
    const RouterAttributes attributes{{QStringLiteral(".id"), id}};
    const TaggedResponse r = co_await withTimeout(
        client->talkTagged(QStringLiteral("/ip/hotspot/user/profile/remove"), attributes,
                           QStringLiteral("delete-hotspot-profile-") + id),
        kOperationBudget);
    if (r.isTrap) throw AppException(trapMessage(r, "Failed to delete profile"));
}

// With a deadline of 5000 and a clock at 3200 this gives 1800 ms. At 5000 or later it throws a
// TimeoutException reporting limit.
milliseconds MikrotikService::_leftUntil(qint64 deadlineMs, milliseconds limit) const {
    const milliseconds left(deadlineMs - m_clock->monotonicMs());
    if (left > milliseconds::zero()) return left;
    throw TimeoutException(limit, QStringLiteral("MikroTik operation timed out"));
}

QCoro::Task<QString> MikrotikService::_addHotspotUserAttempt(QString comment, bool codeIsPassword, QString limitUptime,
                                                             QString code, QString profile, qint64 deadlineMs) {
    const RouterStopwatch stopwatch(*m_clock);
    // The timeout is what is left until the shared deadline, so a second attempt gets less time
    // than the first.
    const milliseconds timeout = _leftUntil(deadlineMs, kOperationBudget);
    RouterAttributes attributes{{QStringLiteral("name"), code},
                                {QStringLiteral("limit-uptime"), limitUptime},
                                {QStringLiteral("server"), QStringLiteral("all")}};
    // The password is sent only when the code is also the password. Empty profile and comment
    // values are left out, so the router applies its own defaults.
    if (codeIsPassword) attributes.append({QStringLiteral("password"), code});
    if (!profile.isEmpty()) attributes.append({QStringLiteral("profile"), profile});
    if (!comment.isEmpty()) attributes.append({QStringLiteral("comment"), comment});
    const QString success = QStringLiteral("Successfully added hotspot user: ") + code;

    std::exception_ptr failure;
    bool sent = false;  // the add went out on the kept client
    try {
        // The voucher road: skip even the coroutine of _connect when the kept client is fresh.
        std::shared_ptr<RouterOSClient> client = reusableClient();
        if (!client) client = co_await _connect(timeout);
        // sent stays true only when the add was sent and no answer came, through a timeout or a
        // closed socket. A failure inside _connect happens before it is set, and a trap clears it.
        sent = true;
        const TaggedResponse r =
            co_await withTimeout(client->talkTagged(kUserAdd, attributes, QStringLiteral("add-user-") + code), timeout);
        sent = false;  // answered
        if (r.isTrap) throw AppException(trapMessage(r, "Failed to add user"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        _markSuccessfulUse();
        if (lcRouter().isDebugEnabled())
            logLine(QStringLiteral("MikroTik hotspot user add completed in %1ms").arg(stopwatch.elapsed().count()));
        co_return success;
    }
    logLine(QStringLiteral("Client hotspot user add failed, using raw fallback: ") + errorText(failure));
    // A profile mismatch is not retried on the raw path; addHotspotUser handles it by trying
    // another profile.
    if (_isProfileMismatchError(failure)) std::rethrow_exception(failure);

    // Sent once more on a connection of its own; the kept client may be the thing that failed.
    // Without an answer on the kept client the router may have run the first add all the same.
    // Not after the deadline: a caller that gave up must not find the user added later.
    const milliseconds left = _leftUntil(deadlineMs, timeout);
    // A raw attempt can only run inside the deadline, since _leftUntil throws once it has passed.
    const bool mayHaveRun = sent && (isTimeout(failure) || isSocketClosed(failure));
    std::exception_ptr resendFailure;
    try {
        co_await _rawTalk(kUserAdd, attributes, left);
    } catch (...) {
        resendFailure = std::current_exception();
    }
    if (resendFailure) {
        bool ranBefore = false;
        // If the first add may have run, a resend refused with "already have user" is checked on
        // the router. A user with the same name and expected password there counts as this add
        // succeeding, not as a clash.
        if (mayHaveRun && errorText(resendFailure).toLower().contains(QStringLiteral("already have user with this name"))) {
            const bool same = co_await voucherOnRouter(code, codeIsPassword, left);
            ranBefore = same;
        }
        if (!ranBefore) std::rethrow_exception(resendFailure);
    }
    _markSuccessfulUse();
    logLine(QStringLiteral("MikroTik raw hotspot user add completed in %1ms").arg(stopwatch.elapsed().count()));
    co_return success;
}

QCoro::Task<bool> MikrotikService::voucherOnRouter(QString code, bool codeIsPassword, milliseconds timeout) {
    // "?name" filters the print to that name. Any failure of the read gives false, never an
    // exception.
    const RouterAttributes query{{QStringLiteral(".proplist"), QStringLiteral("name,password")}, {QStringLiteral("?name"), code}};
    QList<RouterRow> rows;
    try {
        rows = co_await _rawTalk(QStringLiteral("/ip/hotspot/user/print"), query, timeout);
    } catch (...) {
        co_return false;
    }
    // When the code is not the password, the router's row must show an empty password to match.
    const QString password = codeIsPassword ? code : QString();
    for (const RouterRow& row : rows) {
        if (row.value(QStringLiteral("name")) == code && row.value(QStringLiteral("password")) == password) co_return true;
    }
    co_return false;
}

// The first trimmed name that is neither the requested one nor "default" is chosen, else the first
// remaining, which is default, else nothing. Because getHotspotProfiles returns ["default"] on
// failure, requesting "gold" with the router unreachable yields "default". The requested-name
// check is case-sensitive, while the default check ignores case.
QCoro::Task<std::optional<QString>> MikrotikService::_resolveFallbackProfile(QString requested, milliseconds timeout) {
    QStringList names;
    try {
        names = co_await getHotspotProfiles(timeout);
    } catch (...) {
        names.clear();  // no fallback
    }
    QStringList candidates;
    for (const QString& n : names) {
        const QString name = n.trimmed();
        if (!name.isEmpty() && name != requested) candidates << name;
    }
    for (const QString& name : candidates) {
        if (name.toLower() != kDefaultProfile) co_return name;
    }
    if (!candidates.isEmpty()) co_return candidates.first();
    co_return std::nullopt;
}

QCoro::Task<QString> MikrotikService::addHotspotUser(QString comment, bool codeIsPassword, QString limitUptime,
                                                     QString name, QString profile, milliseconds timeout,
                                                     std::optional<qint64> deadlineMs) {
    // The deadline is set once, and every attempt, fallback lookup and raw resend below shares it.
    const qint64 deadline = deadlineMs.value_or(m_clock->monotonicMs() + timeout.count());
    profile = profile.trimmed();
    QString result;
    std::exception_ptr mismatch;
    try {
        result = co_await _addHotspotUserAttempt(comment, codeIsPassword, limitUptime, name, profile, deadline);
    } catch (...) {
        mismatch = std::current_exception();
    }
    if (!mismatch) co_return result;
    // Only a profile mismatch leads to other profiles; any other failure of the first attempt is
    // rethrown as it is.
    if (!_isProfileMismatchError(mismatch)) std::rethrow_exception(mismatch);

    const milliseconds forFallback = _leftUntil(deadline, timeout);
    if (const std::optional<QString> fallback = co_await _resolveFallbackProfile(profile, forFallback)) {
        std::exception_ptr failure;
        try {
            result = co_await _addHotspotUserAttempt(comment, codeIsPassword, limitUptime, name, *fallback, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) co_return result;
        if (!_isProfileMismatchError(failure)) std::rethrow_exception(failure);
    }
    // The last try is with no profile at all, so the router's own default applies. When the
    // requested profile was already empty, the first mismatch is rethrown instead.
    if (profile.isEmpty()) std::rethrow_exception(mismatch);
    co_return co_await _addHotspotUserAttempt(comment, codeIsPassword, limitUptime, name, QString(), deadline);
}

}  // namespace pennawick
