// The router of the bound connection: the handshake guard, the connection test, the profile caches,
// profile writes, and one voucher within one time budget.
#include "providers/app_provider.h"

#include "core/errors.h"
#include "core/log.h"
#include "services/mikrotik_service.h"

#include <QSet>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>

namespace pennawick {

using std::chrono::milliseconds;

namespace {

// Lowercase profile name; callers compare it against trimmed, lowercased names.
const QString kDefaultProfile = QStringLiteral("default");
const QString kVoucherTimeoutMessage = QStringLiteral("Voucher generation timed out");

// Single-entry list used wherever no real profile names are known.
QStringList onlyDefault() { return QStringList{kDefaultProfile}; }

// Rethrows the held exception inside a try to test its type. True only for TimeoutException or a
// type derived from it.
bool isTimeout(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A step raced against a one-shot timer of the state object's timer factory (so tests move time by
// hand). The step keeps running after a cut; it only writes into this shared state.
template<typename T>
struct StepState {
    // For a void step a bool placeholder; otherwise it holds the step's result once the step
    // succeeds.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    // Set when the step ends, whether with a value or an error.
    bool finished = false;
    // Set by the budget timer when it fires first; from then on the step's end no longer resumes
    // the waiter.
    bool cut = false;
    // Exchanged to empty before resuming, so the suspended coroutine is resumed at most once.
    std::coroutine_handle<> waiter;
    // The budget timer; released as soon as the step ends uncut.
    std::unique_ptr<OneShotTimer> timer;

    void resume() {
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// Runs the step to its end, recording its value or exception and marking it finished. If no cut
// came first, it drops the timer and resumes the waiter. After a cut the waiter has already moved
// on and the result is only stored. The shared state keeps this alive after the caller leaves.
template<typename T>
QCoro::Task<void> runStep(QCoro::Task<T> step, std::shared_ptr<StepState<T>> st) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await step;
        } else {
            st->value.emplace(co_await step);
        }
    } catch (...) {
        st->error = std::current_exception();
    }
    st->finished = true;
    if (!st->cut) {
        st->timer.reset();
        st->resume();
    }
}

template<typename T>
struct StepAwaiter {
    explicit StepAwaiter(std::shared_ptr<StepState<T>> s) : st(std::move(s)) {}
    std::shared_ptr<StepState<T>> st;
    // Skips suspension when the step has already ended or been cut.
    bool await_ready() const noexcept { return st->finished || st->cut; }
    // Resumption comes either from runStep or from the budget timer's callback.
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const {}
};

// One tick of the injected timers, awaited.
struct TimerWait {
    bool fired = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<OneShotTimer> timer;
};

struct TimerAwaiter {
    explicit TimerAwaiter(std::shared_ptr<TimerWait> s) : st(std::move(s)) {}
    std::shared_ptr<TimerWait> st;
    bool await_ready() const noexcept { return st->fired; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const {}
};

// Suspends the caller for d on a one-shot timer from the factory. The callback holds only a weak
// pointer, so it does nothing once the waiting frame and its state are gone.
QCoro::Task<void> waitOn(TimerFactory* timers, milliseconds d) {
    auto st = std::make_shared<TimerWait>();
    std::weak_ptr<TimerWait> weak = st;
    st->timer = timers->startOneShot(d, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->fired = true;
        if (auto h = std::exchange(s->waiter, {})) h.resume();
    });
    TimerAwaiter awaiter(st);
    co_await awaiter;
}

// Truncates toward zero, e.g. 90 seconds gives 1.
qint64 wholeMinutes(std::chrono::microseconds d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

}  // namespace

// --- Handshake guard and caches ---

qint64 AppProvider::_startConnectionHandshake() {
    // Bumps the generation and closes the router service, so any handshake in flight is
    // superseded. Callers keep the returned number and apply a result only while
    // _isCurrentHandshake(g) holds, so the last starter wins.
    ++m_handshakeGeneration;
    m_mikrotikService->close();
    return m_handshakeGeneration;
}

QString AppProvider::_hotspotProfileCacheKey() const {
    return QStringList{m_selectedConnectionId.value_or(QString()), m_settings.mikrotikHost().trimmed(),
                       QString::number(m_settings.mikrotikPort()), m_settings.mikrotikUsername().trimmed(),
                       m_settings.testMode() ? QStringLiteral("true") : QStringLiteral("false")}
        .join(QLatin1Char('|'));
}

// Trims the names, drops blanks and drops case-insensitive repeats, keeping the first spelling and
// order. [" Guest", "guest", "", "VIP"] gives ["Guest", "VIP"]. An empty result becomes
// ["default"]. The key is stamped from the current settings.
void AppProvider::_storeHotspotProfileNames(const QStringList& names) {
    QStringList kept;
    QSet<QString> seen;
    for (const QString& n : names) {
        const QString name = n.trimmed();
        if (name.isEmpty()) continue;
        const QString folded = name.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        kept << name;
    }
    m_hotspotProfileNames = kept.isEmpty() ? onlyDefault() : kept;
    m_hotspotProfileNamesKey = _hotspotProfileCacheKey();
}

// Passes the current settings to the service without connecting.
void AppProvider::_configureSelectedMikrotikService() {
    m_mikrotikService->_applyConnectionSettings(m_settings.mikrotikHost(), m_settings.mikrotikPassword(),
                                                static_cast<int>(m_settings.mikrotikPort()),
                                                m_settings.mikrotikUsername());
}

// --- Readiness and connection check ---

QCoro::Task<bool> AppProvider::_ensureMikrotikReady() {
    // Test mode refuses with a message. With a selected connection and host, a set
    // m_mikrotikConnected answers true without connecting, and otherwise a connect is attempted.
    // With no connection or host it sets a message and returns false.
    const Alive alive = _alive();
    const qint64 g = _startConnectionHandshake();
    if (m_settings.testMode()) {
        m_errorMessage = QStringLiteral("Hotspot profile management is not available in demo mode.");
        notifyListeners();
        co_return false;
    }
    if (m_selectedConnectionId && !m_settings.mikrotikHost().trimmed().isEmpty()) {
        if (m_mikrotikConnected) co_return true;
        // A snapshot, so settings changed during the await cannot mix into one connect call.
        const AppSettingsModel s = m_settings;
        const bool ok = co_await m_mikrotikService->connect(s.mikrotikHost(), s.mikrotikPassword(),
                                                            static_cast<int>(s.mikrotikPort()), s.mikrotikUsername());
        if (!alive) co_return {};
        // A newer handshake started while this one waited; its own result decides
        // m_mikrotikConnected, so this one writes nothing.
        if (!_isCurrentHandshake(g)) co_return false;
        m_mikrotikConnected = ok;
        if (!ok) m_errorMessage = QStringLiteral("Could not connect to MikroTik.");
        notifyListeners();
        co_return ok;
    }
    m_errorMessage = QStringLiteral("Configure the MikroTik connection first.");
    // The message is set either way; listeners are told only while this handshake is current.
    if (_isCurrentHandshake(g)) notifyListeners();
    co_return false;
}

// Connects with the current settings and records the outcome. With no connection or no host it
// marks the router disconnected and shows ["default"] without connecting. A thrown connect counts
// as a failure and is logged. Only the newest handshake writes its outcome.
QCoro::Task<void> AppProvider::_checkConnection() {
    const Alive alive = _alive();
    const qint64 g = _startConnectionHandshake();
    if (!m_selectedConnectionId || m_settings.mikrotikHost().isEmpty()) {
        m_mikrotikConnected = false;
        m_hotspotProfileNames = onlyDefault();
        if (_isCurrentHandshake(g)) notifyListeners();
        co_return;
    }
    const AppSettingsModel s = m_settings;
    bool ok = false;
    std::exception_ptr failure;
    try {
        ok = co_await m_mikrotikService->connect(s.mikrotikHost(), s.mikrotikPassword(),
                                                 static_cast<int>(s.mikrotikPort()), s.mikrotikUsername(), true);
        if (!alive) co_return;
    } catch (...) {
        if (!alive) co_return;
        failure = std::current_exception();
    }
    if (!_isCurrentHandshake(g)) co_return;
    if (failure) qCWarning(lcRouter).noquote() << QStringLiteral("Auto-connect failed: ") + errorText(failure);
    m_mikrotikConnected = ok;
    if (ok) {
        m_errorMessage.reset();
    } else {
        m_errorMessage = QStringLiteral("Could not connect to MikroTik");
        // The key stays: an unforced refresh with the same settings answers ["default"] from the cache.
        m_hotspotProfileNames = onlyDefault();
    }
    notifyListeners();
}

// Runs _checkConnection and answers with the connected flag it leaves behind.
QCoro::Task<bool> AppProvider::testConnection() {
    const Alive alive = _alive();
    // A test that fails without a text of its own must not show an older, unrelated one.
    m_errorMessage.reset();
    co_await _checkConnection();
    if (!alive) co_return {};
    co_return m_mikrotikConnected;
}

// --- Profile names and records ---

QCoro::Task<QStringList> AppProvider::ensureHotspotProfilesCached(bool forceRefresh, milliseconds timeout) {
    const Alive alive = _alive();
    const qint64 g = _startConnectionHandshake();
    // A matching key skips the router entirely unless forceRefresh is set.
    if (!forceRefresh && m_hotspotProfileNamesKey == _hotspotProfileCacheKey()) co_return QStringList(m_hotspotProfileNames);
    if (m_settings.testMode()) {
        _storeHotspotProfileNames(onlyDefault());
        if (_isCurrentHandshake(g)) notifyListeners();
        co_return QStringList(m_hotspotProfileNames);
    }
    if (!m_selectedConnectionId || m_settings.mikrotikHost().trimmed().isEmpty()) {
        m_hotspotProfileNames = onlyDefault();
        m_hotspotProfileNamesKey.reset();
        if (_isCurrentHandshake(g)) notifyListeners();
        co_return QStringList(m_hotspotProfileNames);
    }
    _configureSelectedMikrotikService();
    std::exception_ptr failure;
    try {
        const QList<HotspotUserProfileModel> profiles = co_await m_mikrotikService->getHotspotUserProfiles(timeout);
        if (!alive) co_return {};
        if (!_isCurrentHandshake(g)) co_return QStringList(m_hotspotProfileNames);
        // A successful read shows the router is reachable and clears any older error.
        m_mikrotikConnected = true;
        m_errorMessage.reset();
        QStringList names;
        for (const auto& p : profiles) names << p.name();
        _storeHotspotProfileNames(names);
    } catch (...) {
        if (!alive) co_return {};
        failure = std::current_exception();
    }
    if (failure) {
        if (!_isCurrentHandshake(g)) co_return QStringList(m_hotspotProfileNames);
        qCDebug(lcRouter).noquote() << QStringLiteral("Detailed hotspot profile cache failed, using compact read: ") +
                                           errorText(failure);
        // Stays ["default"] if the compact read throws.
        QStringList names = onlyDefault();
        try {
            names = co_await m_mikrotikService->getHotspotProfiles(timeout);
            if (!alive) co_return {};
        } catch (...) {
            if (!alive) co_return {};
            // Documented never to fail; the fallback names stand.
        }
        if (!_isCurrentHandshake(g)) co_return QStringList(m_hotspotProfileNames);
        _storeHotspotProfileNames(names);
    }
    notifyListeners();
    co_return QStringList(m_hotspotProfileNames);
}

// Forces a fresh read of the names and discards the returned list.
QCoro::Task<void> AppProvider::fetchHotspotProfiles() { co_await ensureHotspotProfilesCached(true); }

// Returns the full profile records, cached under their own key, and refreshes the name cache from
// the same read. When the router is not ready it returns the stale records or an empty list. Test
// mode caches an empty list. The cache is cleared before the read, so a failed read leaves nothing
// cached, and the exception reaches the caller.
QCoro::Task<QList<HotspotUserProfileModel>> AppProvider::getHotspotUserProfiles(bool forceRefresh) {
    const Alive alive = _alive();
    const QString key = _hotspotProfileCacheKey();
    if (!forceRefresh && m_hotspotUserProfiles && m_hotspotUserProfilesKey == key && !m_settings.testMode())
        co_return QList<HotspotUserProfileModel>(*m_hotspotUserProfiles);
    const bool ready = co_await _ensureMikrotikReady();
    if (!alive) co_return {};
    if (!ready) co_return m_hotspotUserProfiles ? QList<HotspotUserProfileModel>(*m_hotspotUserProfiles)
                                                : QList<HotspotUserProfileModel>();
    if (m_settings.testMode()) {
        m_hotspotUserProfiles = QList<HotspotUserProfileModel>();
        m_hotspotUserProfilesKey = key;
        co_return QList<HotspotUserProfileModel>();
    }
    m_hotspotUserProfiles.reset();
    m_hotspotUserProfilesKey.reset();
    const QList<HotspotUserProfileModel> profiles = co_await m_mikrotikService->getHotspotUserProfiles();
    if (!alive) co_return {};
    m_hotspotUserProfiles = profiles;
    m_hotspotUserProfilesKey = key;
    QStringList names;
    for (const auto& p : profiles) names << p.name();
    _storeHotspotProfileNames(names);
    notifyListeners();
    co_return QList<HotspotUserProfileModel>(profiles);
}

QCoro::Task<bool> AppProvider::saveHotspotUserProfile(std::optional<QString> profileId, QString name, QString onLogin,
                                                      QString rateLimit) {
    const Alive alive = _alive();
    const bool ready = co_await _ensureMikrotikReady();
    if (!alive) co_return {};
    if (!ready) co_return false;
    // An absent profileId is passed on as an empty string.
    const QString id = profileId.value_or(QString());
    try {
        co_await m_mikrotikService->saveHotspotUserProfile(id, name, onLogin, rateLimit);
        if (!alive) co_return {};
        // The record cache is dropped and the names are re-read by force, so both reflect the
        // write.
        m_hotspotUserProfiles.reset();
        m_hotspotUserProfilesKey.reset();
        co_await ensureHotspotProfilesCached(true);
        if (!alive) co_return {};
        _consumeUsage(usage_events::hotspotProfileSaved(id, name));
        notifyListeners();
        co_return true;
    } catch (...) {
        if (!alive) co_return {};
        m_errorMessage = QStringLiteral("Failed to save hotspot profile: ") + errorText(std::current_exception());
    }
    notifyListeners();
    co_return false;
}

QCoro::Task<bool> AppProvider::deleteHotspotUserProfile(HotspotUserProfileModel profile) {
    const Alive alive = _alive();
    // Awaited into a named local: `if (!co_await ...)` here crashes under g++ 12 (a corrupted frame).
    const bool ready = co_await _ensureMikrotikReady();
    if (!alive) co_return {};
    if (!ready) co_return false;
    // Trimmed and lowercased, so " Default " is refused too. This runs only after the router is
    // ready.
    if (profile.name().trimmed().toLower() == kDefaultProfile) {
        m_errorMessage = QStringLiteral("Default profile cannot be deleted.");
        notifyListeners();
        co_return false;
    }
    try {
        co_await m_mikrotikService->deleteHotspotUserProfile(profile.id());
        if (!alive) co_return {};
        m_hotspotUserProfiles.reset();
        m_hotspotUserProfilesKey.reset();
        co_await ensureHotspotProfilesCached(true);
        if (!alive) co_return {};
        _consumeUsage(usage_events::hotspotProfileDeleted(profile.name()));
        notifyListeners();
        co_return true;
    } catch (...) {
        if (!alive) co_return {};
        m_errorMessage = QStringLiteral("Failed to delete hotspot profile: ") + errorText(std::current_exception());
    }
    notifyListeners();
    co_return false;
}

// --- Voucher generation ---

QString AppProvider::_resolveVoucherProfile(const VoucherButtonModel& button) const {
    QStringList names;
    for (const QString& n : m_hotspotProfileNames) {
        const QString name = n.trimmed();
        if (!name.isEmpty()) names << name;
    }
    const QString requested = button.profile().trimmed().toLower();
    if (names.isEmpty() || (names.size() == 1 && names.first().toLower() == kDefaultProfile))
        return requested == kDefaultProfile ? QString() : button.profile().trimmed();
    for (const QString& name : names)
        if (name.toLower() == requested) return name;
    return names.first();
}

// Budget minus the monotonic time since startedMs. Started at 1000 ms and read at 1500 ms leaves
// the budget less 500 ms. Zero or less throws TimeoutException.
milliseconds AppProvider::_remainingVoucherGenerationTime(qint64 startedMs) const {
    const milliseconds remaining = kVoucherGenerationBudget - milliseconds(m_clock->monotonicMs() - startedMs);
    if (remaining <= milliseconds::zero()) throw TimeoutException(kVoucherGenerationBudget, kVoucherTimeoutMessage);
    return remaining;
}

// The step gets what is left of the budget as its own time-out and is cut when that runs out: the
// router connection is closed (so the step's socket work ends) and the budget's time-out is raised.
template<typename T>
QCoro::Task<T> AppProvider::_runVoucherOperation(QCoro::Task<T> step, milliseconds remaining) {
    const Alive alive = _alive();
    auto st = std::make_shared<StepState<T>>();
    runStep<T>(std::move(step), st);
    // A step that ended synchronously needs no timer or suspension.
    if (!st->finished) {
        std::weak_ptr<StepState<T>> weak = st;
        st->timer = m_timers->startOneShot(remaining, [weak] {
            auto s = weak.lock();
            if (!s || s->finished) return;
            s->cut = true;
            s->resume();
        });
        StepAwaiter<T> awaiter(st);
        co_await awaiter;
        // Throws rather than returning, because a non-void result has no value to give back here.
        if (!alive) throw StateError(QStringLiteral("The state object is gone."));
    }
    if (!st->finished) {
        m_mikrotikService->close();
        throw TimeoutException(kVoucherGenerationBudget, kVoucherTimeoutMessage);
    }
    if (st->error) std::rethrow_exception(st->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*st->value);
}

// Makes one voucher code and, outside test mode, adds it to the router as a hotspot user within
// one shared time budget. It sets m_isGenerating and clears the error while it runs. It returns
// the voucher, or nullopt with a message set. With no user or no resolvable selection it returns
// nullopt at once.
QCoro::Task<std::optional<GeneratedVoucherModel>> AppProvider::generateVoucher(VoucherButtonModel button,
                                                                              QString comment) {
    const Alive alive = _alive();
    if (!m_user || !selectedConnection()) co_return std::nullopt;
    m_isGenerating = true;
    m_errorMessage.reset();
    notifyListeners();
    const QString connectionId = *m_selectedConnectionId;
    const qint64 startedMs = m_clock->monotonicMs();
    const auto elapsedMs = [this, startedMs] { return m_clock->monotonicMs() - startedMs; };
    std::exception_ptr failure;
    std::optional<GeneratedVoucherModel> voucher;
    try {
        const AppSettingsModel settings = m_settings;
        qCDebug(lcRouter).noquote() << QStringLiteral("Voucher generation started for ") + settings.mikrotikHost() +
                                           QLatin1Char(':') + QString::number(settings.mikrotikPort());
        // The code is made before any router work with an uppercased prefix, and the same code
        // goes into the returned voucher.
        const QString code =
            MikrotikService::generateCode(static_cast<int>(settings.codeLength()), settings.prefix().toUpper());
        const QString limitUptime = button.validityFormatted();
        if (settings.testMode()) {
            // Demo mode only waits kDemoVoucherDelay; the router is never called.
            co_await waitOn(m_timers, kDemoVoucherDelay);
            if (!alive) co_return {};
        } else {
            _configureSelectedMikrotikService();
            // What is left is measured before each step starts; a spent budget raises at once.
            const milliseconds forNames = _remainingVoucherGenerationTime(startedMs);
            // Not forced, so names cached under a matching key cost no router time.
            co_await _runVoucherOperation(ensureHotspotProfilesCached(false, forNames), forNames);
            if (!alive) co_return {};
            const QString profile = _resolveVoucherProfile(button);
            // Listeners are told because the profile read may have changed the names.
            notifyListeners();
            const bool codeIsPassword = settings.voucherCredentialMode() == QStringLiteral("usernamePassword");
            const milliseconds forAdd = _remainingVoucherGenerationTime(startedMs);
            co_await _runVoucherOperation(
                m_mikrotikService->addHotspotUser(comment, codeIsPassword, limitUptime, code, profile, forAdd,
                                                  startedMs + kVoucherGenerationBudget.count()),
                forAdd);
            if (!alive) co_return {};
            m_mikrotikConnected = true;
            qCDebug(lcRouter).noquote()
                << QStringLiteral("Voucher generation add-user completed in %1ms").arg(elapsedMs());
        }
        voucher = GeneratedVoucherModel(code, button.amount(), wholeMinutes(button.validity()),
                                        wholeMinutes(button.expiry()));
        _consumeUsage(usage_events::voucherGeneration(connectionId, settings.testMode()));
    } catch (...) {
        if (!alive) co_return {};
        failure = std::current_exception();
    }
    if (!failure) {
        m_isGenerating = false;
        notifyListeners();
        qCDebug(lcRouter).noquote() << QStringLiteral("Voucher generation completed in %1ms").arg(elapsedMs());
        co_return voucher;
    }
    // On a time-out the service is closed and marked disconnected, and a fixed message names what
    // to check.
    if (isTimeout(failure)) {
        qCWarning(lcRouter).noquote() << QStringLiteral("Voucher generation timed out: ") + errorText(failure);
        m_mikrotikService->close();
        m_mikrotikConnected = false;
        m_errorMessage = QStringLiteral(
            "Voucher generation timed out after 3 minutes. Check the MikroTik IP address, API port, and network "
            "reachability.");
    } else {
        // An unreachable router also closes the service; any other failure only sets its text as
        // the message.
        if (isRouterUnreachable(failure)) {
            qCWarning(lcRouter).noquote() << QStringLiteral("Voucher generation could not reach the router: ") +
                                                 errorText(failure);
            m_mikrotikService->close();
            m_mikrotikConnected = false;
            // The names stay shown; the next read of them asks the router again.
            m_hotspotProfileNamesKey.reset();
        }
        m_errorMessage = errorText(failure);
    }
    // Cleared on every failure path as well as on success.
    m_isGenerating = false;
    notifyListeners();
    co_return std::nullopt;
}

}  // namespace pennawick
