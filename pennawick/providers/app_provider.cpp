/*
 * Runs the application state object's lifecycle, its sign-in handling, the loading and resetting
 * of each user's data, the live usage and wallet feeds, the wallet operations and the list
 * reloads. The constructor builds the services and subscribes to the sign-in state. Each sign-in
 * event goes through _handleAuthUser, which either loads the user's data or resets everything.
 * Each load takes a new m_loadToken and, after every wait, stops if the object is gone or a newer
 * load or reset has taken the token. Live stream events update the fields and are gathered into
 * one delayed changed(), and a timer rebinds the usage stream when the billing day turns over.
 */
#include "providers/app_provider.h"

#include "core/async.h"
#include "core/errors.h"
#include "core/log.h"
#include "services/database_service.h"
#include "services/mikrotik_service.h"

#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <coroutine>

namespace pennawick {

namespace {

// Wait used to gather live updates: events that arrive while the timer runs share one changed()
// signal.
constexpr auto kPassiveNotifyDelay = std::chrono::milliseconds(900);
// Added past the computed billing-day boundary, and also the shortest allowed delay. With 10 s
// left the timer fires in 10.25 s; with 100 ms left it fires in 250 ms.
constexpr auto kBillingDayMargin = std::chrono::milliseconds(250);

// Text for debug logs: the uid, or "null" when nobody is signed in.
QString uidText(const std::optional<AuthUser>& u) { return u ? u->uid : QStringLiteral("null"); }

template<typename T>
QVariantList toVariantList(const QList<T>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (const auto& x : list) out.append(QVariant::fromValue(x));
    return out;
}

// Waiting for the sign-in state to name a user, with a time limit on the injected timers.
struct SignedInUserWait {
    std::optional<AuthUser> user;
    std::exception_ptr error;
    // Lets finish run only once. After the first of user, error, stream end or timeout, later
    // callbacks change nothing.
    bool done = false;
    bool timedOut = false;
    // The coroutine suspended in SignedInUserAwaiter. It stays empty when finish runs before the
    // coroutine has suspended.
    std::coroutine_handle<> waiter;
    Subscription sub;
    std::unique_ptr<OneShotTimer> timer;

    void finish() {
        if (done) return;
        done = true;
        {
            // Both may be stopped from inside their own callbacks.
            auto stopSub = std::move(sub);
            auto stopTimer = std::move(timer);
        }
        // The waiter is resumed only after the subscription and timer are released, and exchange
        // clears it so it can never be resumed twice.
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct SignedInUserAwaiter {
    explicit SignedInUserAwaiter(std::shared_ptr<SignedInUserWait> s) : st(std::move(s)) {}
    std::shared_ptr<SignedInUserWait> st;
    // True when finish already ran, for example when the stream delivered a user during listen, so
    // the coroutine does not suspend.
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const {}
};

// The first sign-in state event that carries a user; none when the time runs out first.
QCoro::Task<std::optional<AuthUser>> waitForSignedInUser(Stream<std::optional<AuthUser>> stream, TimerFactory* timers,
                                                         std::chrono::milliseconds limit) {
    // The callbacks hold only weak pointers, so a timer or stream callback that comes after the
    // coroutine has returned and dropped st does nothing.
    auto st = std::make_shared<SignedInUserWait>();
    std::weak_ptr<SignedInUserWait> weak = st;
    // When the limit passes first, the user stays empty and the task gives none rather than an
    // error.
    st->timer = timers->startOneShot(limit, [weak] {
        if (auto s = weak.lock()) {
            s->timedOut = true;
            s->finish();
        }
    });
    st->sub = stream.listen(
        [weak](const std::optional<AuthUser>& u) {
            auto s = weak.lock();
            // Events without a user are skipped, and the wait goes on until a user, an error, the
            // stream's end or the timeout.
            if (!s || !u) return;
            s->user = u;
            s->finish();
        },
        [weak](const std::exception_ptr& e) {
            if (auto s = weak.lock()) {
                s->error = e;
                s->finish();
            }
        },
        [weak] {
            if (auto s = weak.lock()) {
                // A stream that ends without ever naming a user counts as a failure and reaches
                // the caller as a StateError.
                s->error = std::make_exception_ptr(StateError(QStringLiteral("No element")));
                s->finish();
            }
        });
    SignedInUserAwaiter awaiter(st);
    co_await awaiter;
    // An error or a stream end is rethrown; otherwise the result is the user, or none after a
    // timeout.
    if (st->error) std::rethrow_exception(st->error);
    co_return st->user;
}

// Takes the database by shared_ptr so the service lives while the record is in flight. Every
// failure is logged and swallowed, so the detached run never sees an exception.
QCoro::Task<void> recordUsage(std::shared_ptr<DatabaseService> database, QString eventType, ValueMap metadata) {
    try {
        co_await database->recordUsageEvent(eventType, std::move(metadata));
    } catch (...) {
        qCWarning(lcApp).noquote() << QStringLiteral("Usage tracking failed for ") + eventType + QStringLiteral(": ") +
                                          errorText(std::current_exception());
    }
}

}  // namespace

// --- Construction and disposal ---

AppProvider::AppProvider(AppProviderDeps deps, QObject* parent)
    : QObject(parent),
      m_clock(deps.clock ? deps.clock : &Clock::system()),
      m_timers(deps.timers ? deps.timers : &TimerFactory::qt()),
      m_signedInUserWait(deps.signedInUserWait),
      m_rememberedTheme(deps.rememberedThemeFile) {
    // Only these two are required; clock and timers fall back to the program's defaults, and
    // connectivity and the web sign-in may stay null.
    if (!deps.store || !deps.authClient)
        throw StateError(QStringLiteral("The state object needs a document store and an authentication client."));
    m_authService = std::make_shared<AuthService>(*deps.authClient, deps.webSignIn, deps.signInSettings);
    m_databaseService = std::make_shared<DatabaseService>(deps.store, deps.authClient, m_clock);
    // An empty URL leaves the service's own default in place.
    if (!deps.functionsBaseUrl.isEmpty()) m_databaseService->setFunctionsBaseUrl(deps.functionsBaseUrl);
    m_mikrotikService = std::make_shared<MikrotikService>(m_clock);
    // Read from the injected clock, so a test decides which billing day is current.
    m_billingDateKey = DatabaseService::currentBillingDateKey(*m_clock);
    _initConnectivity(deps.connectivity);
    // Subscribed only after the services exist, because the handler uses them as soon as the
    // stream delivers an event.
    _initAuthState();
}

namespace {
QPointer<AppProvider>& installedInstance() {
    // A QPointer becomes null by itself if the installed object is destroyed without being
    // uninstalled.
    static QPointer<AppProvider> instance;
    return instance;
}
}  // namespace

AppProvider* AppProvider::instance() { return installedInstance().data(); }

void AppProvider::setInstance(AppProvider* provider) { installedInstance() = provider; }

AppProvider* AppProvider::create(QQmlEngine*, QJSEngine*) {
    // Both engines are ignored; QML only gets the instance the program installed beforehand.
    AppProvider* provider = instance();
    if (!provider) {
        qCWarning(lcApp, "QML asked for the state object before the program installed one");
        return nullptr;
    }
    // The engine must never delete the program's state object.
    QJSEngine::setObjectOwnership(provider, QJSEngine::CppOwnership);
    return provider;
}

AppProvider::~AppProvider() {
    // Dropped first, so each coroutine still waiting on this object finds alive false when it
    // resumes and returns without touching members.
    m_aliveToken.reset();
    if (installedInstance() == this) installedInstance() = nullptr;
    dispose();
    // The connectivity and sign-in subscriptions outlive dispose and are released only here.
    m_connectivitySubscription = Subscription();
    m_authStateSubscription = Subscription();
}

void AppProvider::dispose() {
    // Safe to call twice. Once disposed, notifyListeners and _markSessionKnown emit nothing.
    if (m_disposed) return;
    m_passiveNotifyTimer.reset();
    m_usageResetTimer.reset();
    m_usageSubscription = Subscription();
    m_walletSubscription = Subscription();
    // A load still running must not subscribe again.
    ++m_loadToken;
    m_disposed = true;
}

void AppProvider::notifyListeners() {
    // Every changed() goes through here, so disposal silences all of them at once.
    if (!m_disposed) Q_EMIT changed();
}

void AppProvider::_initConnectivity(Connectivity* connectivity) {
    if (!connectivity) return;
    m_connectivitySubscription = connectivity->onConnectivityChanged().listen([this](const QList<ConnectivityResult>& r) {
        // Online when any result is not none. An empty list counts as offline, because any_of over
        // nothing is false.
        const bool online = std::any_of(r.begin(), r.end(), [](ConnectivityResult c) { return c != ConnectivityResult::none; });
        // Losing the network clears the router flag; getting it back leaves the flag as it is.
        if (!online) m_mikrotikConnected = false;
        notifyListeners();
    });
}

void AppProvider::_initAuthState() {
    // Each event starts a detached _handleAuthUser, so several may overlap; the load token decides
    // which one stores its results. Stream failures are only logged.
    m_authStateSubscription = m_authService->authStateChanges().listen(
        [this](const std::optional<AuthUser>& u) { runDetached(_handleAuthUser(u), QStringLiteral("Sign-in state change")); },
        [](const std::exception_ptr& e) { qCWarning(lcApp).noquote() << "Sign-in state failed:" << errorText(e); });
}

// --- Fields ---

std::optional<MikrotikConnectionModel> AppProvider::selectedConnection() const {
    // Gives none when nothing is selected or the selected id is no longer in the list. Otherwise
    // the first connection with that id.
    if (!m_selectedConnectionId) return std::nullopt;
    for (const auto& c : m_connections)
        if (c.connectionId() == *m_selectedConnectionId) return c;
    return std::nullopt;
}

UsageSummaryModel AppProvider::currentUsage() const {
    // The key is worked out again on each read. If the stored summary is still keyed to the
    // previous billing day after the clock has crossed over, screens get an empty summary for the
    // new day before any rebind.
    const QString key = DatabaseService::currentBillingDateKey(*m_clock);
    if (m_usageSummary.dateKey() == key) return m_usageSummary;
    return UsageSummaryModel::empty(key);
}

bool AppProvider::darkMode() const {
    // The remembered theme applies only while someone is signed in and their stored preferences
    // have not yet been read.
    if (m_user && !m_preferencesRead && m_rememberedDarkMode) return *m_rememberedDarkMode;
    return m_preferences.darkMode();
}

QVariant AppProvider::userVariant() const { return m_user ? QVariant::fromValue(*m_user) : QVariant(); }
QVariantList AppProvider::connectionsVariant() const { return toVariantList(m_connections); }
QVariant AppProvider::selectedConnectionVariant() const {
    const auto c = selectedConnection();
    return c ? QVariant::fromValue(*c) : QVariant();
}
QVariantList AppProvider::buttonsVariant() const { return toVariantList(m_buttons); }
QVariantList AppProvider::vendosVariant() const { return toVariantList(m_vendos); }
QVariantList AppProvider::voucherTypeScriptsVariant() const { return toVariantList(m_voucherTypeScripts); }

// --- Sign-in state ---

QCoro::Task<void> AppProvider::_handleAuthUser(std::optional<AuthUser> user) {
    const Alive alive = _alive();
    qCDebug(lcApp).noquote() << QStringLiteral("AppProvider auth user=") + uidText(user);
    const std::optional<QString> newUid = user ? std::optional<QString>(user->uid) : std::nullopt;
    const std::optional<QString> oldUid = m_user ? std::optional<QString>(m_user->uid) : std::nullopt;
    // A repeated event for the current user only marks the session known. While a load is running,
    // the same uid is applied again and starts a new load, which overtakes the running one.
    if (newUid == oldUid && !m_isLoading) {
        _markSessionKnown();
        co_return;
    }
    if (newUid != oldUid) {
        // Only on a change of user: the preferences count as unread, and the theme remembered for
        // the new uid (none on sign-out) is shown until the store is read.
        m_preferencesRead = false;
        m_rememberedDarkMode = newUid ? m_rememberedTheme.darkModeOf(*newUid) : std::nullopt;
    }
    m_user = user;
    if (!user) {
        // Marked known before the reset's waits, so the window can show the signed-out pages at
        // once.
        _markSessionKnown();
        co_await _resetState();
        if (!alive) co_return;
    } else {
        // The load notifies the user before its first wait; only then is the state known, so
        // that whoever follows it reads the user (and the theme) along with it.
        QCoro::Task<void> load = _loadUserData();
        _markSessionKnown();
        co_await load;
        if (!alive) co_return;
    }
    // One notification after the load or the reset has finished, unless the object was destroyed
    // meanwhile.
    notifyListeners();
}

void AppProvider::_markSessionKnown() {
    // Emits only on the first change to known; later calls do nothing.
    if (m_sessionKnown) return;
    m_sessionKnown = true;
    if (!m_disposed) Q_EMIT sessionKnownChanged();
}

QCoro::Task<void> AppProvider::_loadUserData() {
    const Alive alive = _alive();
    if (!m_user) co_return;
    // Taking a new token overtakes any load still running. The user is copied so the uid stays
    // fixed even if m_user changes during the waits.
    const quint64 token = ++m_loadToken;
    const AuthUser user = *m_user;
    const QString uid = user.uid;
    m_isLoading = true;
    m_errorMessage.reset();
    // Screens see isLoading and the new user before the first wait.
    notifyListeners();
    try {
        auto& db = *m_databaseService;
        co_await db.updateUserProfile(uid, user.email, user.phoneNumber, user.displayName, user.photoURL);
        // Each wait is followed by these two checks: the object still alive, then this load still
        // current. State is written only after both pass.
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
        co_await db.migrateLegacySingleConnectionIfNeeded(uid);
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
        auto preferences = co_await db.getAppPreferences(uid);
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
        m_preferences = preferences;
        m_preferencesRead = true;
        // The theme file is written only when the stored value differs from the remembered one,
        // not on every load.
        if (m_rememberedDarkMode != preferences.darkMode()) {
            m_rememberedTheme.remember(uid, preferences.darkMode());
            m_rememberedDarkMode = preferences.darkMode();
        }
        auto connections = co_await db.getMikrotikConnections(uid);
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
        m_connections = connections;
        // A failed vendo read does not end the load: the pages read the list again when shown.
        std::optional<QList<VendoModel>> vendos;
        try {
            QList<VendoModel> read = co_await db.getVendos(uid);
            vendos = std::move(read);
        } catch (...) {
            // The object may already be gone when the failure arrives, so alive is checked before
            // logging.
            if (!alive) co_return;
            qCWarning(lcApp).noquote() << QStringLiteral("Vendos not loaded: ") + errorText(std::current_exception());
        }
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
        // When the read failed, the previous vendo list stays.
        if (vendos) m_vendos = *vendos;
        auto scripts = co_await db.getVoucherTypeScripts(uid);
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
        m_voucherTypeScripts = scripts;
        const bool usageBound = co_await _bindCurrentUsageStream(false, token);
        if (!alive) co_return;
        // False means a newer load or a reset took over during the wait. Returning here leaves
        // isLoading to that load or to the reset's defaults.
        if (!usageBound) co_return;
        const bool walletBound = co_await _bindWalletStream(token);
        if (!alive) co_return;
        if (!walletBound) co_return;
        // Keeps the selected id while it is still in the list, otherwise picks the first
        // connection.
        co_await _bindSelectedConnection(_resolveSelectedConnectionId());
        if (!alive) co_return;
        if (!_isCurrentLoad(token)) co_return;
    } catch (...) {
        // Any failure other than the vendo read ends the load here and puts its text in
        // errorMessage.
        if (!alive) co_return;
        // An overtaken load reports nothing: its successor or the reset owns the state now.
        if (!_isCurrentLoad(token)) co_return;
        const QString text = errorText(std::current_exception());
        m_errorMessage = text;
        qCWarning(lcApp).noquote() << QStringLiteral("Error loading user data: ") + text;
    }
    // Reached after success or a reported failure; an overtaken or destroyed load never gets here.
    m_isLoading = false;
    notifyListeners();
}

void AppProvider::_setDefaults() {
    // Every user-specific field goes back to its starting value. The billing key is recomputed, so
    // the empty summary belongs to the current day.
    m_preferences = AppPreferencesModel(true);
    m_preferencesRead = false;
    m_rememberedDarkMode.reset();
    m_connections = {};
    m_selectedConnectionId.reset();
    m_settings = AppSettingsModel();
    m_buttons = {};
    m_vendos = {};
    m_voucherTypeScripts = {};
    m_billingDateKey = DatabaseService::currentBillingDateKey(*m_clock);
    m_usageSummary = UsageSummaryModel::empty(m_billingDateKey);
    m_wallet = WalletModel();
    m_isLoading = false;
    m_isGenerating = false;
    m_errorMessage.reset();
}

QCoro::Task<void> AppProvider::_resetState() {
    const Alive alive = _alive();
    // Every load that is still running is overtaken from here on.
    ++m_loadToken;
    // The two cancellations are awaited one after the other. Any load that resumes meanwhile
    // already sees the new token and stops.
    co_await m_usageSubscription.cancel();
    if (!alive) co_return;
    m_usageSubscription = Subscription();
    co_await m_walletSubscription.cancel();
    if (!alive) co_return;
    m_walletSubscription = Subscription();
    // Dropping the timers means no gathered notification and no daily rebind fires after the
    // reset.
    m_passiveNotifyTimer.reset();
    m_usageResetTimer.reset();
    m_passiveNotifyPending = false;
    _setDefaults();
    _resetRouterState();
}

// --- Sign-in and sign-out ---

QCoro::Task<std::optional<AuthUser>> AppProvider::_resolveSignedInUser(std::optional<UserCredential> credential) {
    const Alive alive = _alive();
    // Sources in order: the credential's user, then the client's current user, then a wait of
    // m_signedInUserWait on the sign-in stream, and last the service's currentUser.
    if (credential && credential->user) co_return credential->user;
    if (auto u = m_authService->client().currentUser()) co_return u;
    auto user = co_await waitForSignedInUser(m_authService->authStateChanges(), m_timers, m_signedInUserWait);
    // A destroyed object gives none.
    if (!alive) co_return {};
    if (user) co_return user;
    co_return m_authService->currentUser();
}

QCoro::Task<bool> AppProvider::signInWithGoogle() {
    const Alive alive = _alive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();
    bool resolved = false;
    try {
        const auto credential = co_await m_authService->signInWithGoogle();
        if (!alive) co_return {};
        qCDebug(lcApp).noquote() << QStringLiteral("AppProvider signInWithGoogle result=") +
                                        uidText(credential ? credential->user : std::nullopt);
        const auto user = co_await _resolveSignedInUser(credential);
        if (!alive) co_return {};
        qCDebug(lcApp).noquote() << QStringLiteral("AppProvider resolved signedInUser=") + uidText(user);
        // A credential with no user that can be resolved is reported as an error text, not an
        // exception, and the result stays false.
        if (!user) {
            m_errorMessage =
                QStringLiteral("Google sign-in finished but Firebase did not return a user. Please try again.");
        } else {
            // The user is loaded inline, so true comes only after the data load has ended. The
            // load catches its own failures, so the result can be true even when the load set
            // errorMessage.
            co_await _handleAuthUser(user);
            if (!alive) co_return {};
            resolved = true;
        }
    } catch (...) {
        if (!alive) co_return {};
        m_errorMessage = errorText(std::current_exception());
        resolved = false;
    }
    // isLoading is cleared and the state notified whatever the outcome, unless the object was
    // destroyed meanwhile.
    m_isLoading = false;
    notifyListeners();
    co_return resolved;
}

QCoro::Task<void> AppProvider::signOut() {
    const Alive alive = _alive();
    // A failure here propagates before anything is cleared.
    co_await m_authService->signOut();
    if (!alive) co_return;
    // Cleared before the reset's waits, so signedIn already reads false while they run.
    m_user.reset();
    co_await _resetState();
    if (!alive) co_return;
    notifyListeners();
}

// --- Live usage and wallet ---

void AppProvider::_schedulePassiveNotify() {
    // The flag is set on every event, but the timer starts only when none is running. Three wallet
    // updates 100 ms apart give one changed(), about 900 ms after the first.
    m_passiveNotifyPending = true;
    if (!m_passiveNotifyTimer)
        m_passiveNotifyTimer = m_timers->startOneShot(kPassiveNotifyDelay, [this] { _onPassiveNotifyTimer(); });
}

void AppProvider::_onPassiveNotifyTimer() {
    // Dropped at the end of this call, after the flag is read.
    auto fired = std::move(m_passiveNotifyTimer);
    if (!m_passiveNotifyPending) return;
    m_passiveNotifyPending = false;
    notifyListeners();
}

QCoro::Task<bool> AppProvider::_bindCurrentUsageStream(bool notifyOnReset, quint64 token) {
    const Alive alive = _alive();
    if (!m_user) co_return true;
    m_billingDateKey = DatabaseService::currentBillingDateKey(*m_clock);
    // The key is refreshed and the summary emptied before the old subscription is cancelled, so
    // figures from the old day are never stored under the new key.
    m_usageSummary = UsageSummaryModel::empty(m_billingDateKey);
    if (notifyOnReset) notifyListeners();
    co_await m_usageSubscription.cancel();
    if (!alive) co_return {};
    // During the cancel the user may have signed out or a newer load may have taken over; in
    // either case nothing is subscribed.
    if (!_isCurrentLoad(token) || !m_user) co_return false;
    m_usageSubscription = m_databaseService->getCurrentUsageStream(m_user->uid, m_billingDateKey)
                              .listen(
                                  [this](const UsageSummaryModel& summary) {
                                      // Summaries for any other key are dropped, for example late
                                      // deliveries for the previous day after a rebind.
                                      if (summary.dateKey() != m_billingDateKey) return;
                                      m_usageSummary = summary;
                                      _schedulePassiveNotify();
                                  },
                                  [](const std::exception_ptr& e) {
                                      qCWarning(lcApp).noquote() << "Usage stream failed:" << errorText(e);
                                  });
    // Each bind schedules the next day's rebind, so the chain goes on across days.
    _scheduleUsageDailyReset();
    co_return true;
}

void AppProvider::_scheduleUsageDailyReset() {
    // Any earlier reset timer is dropped before the new one starts.
    m_usageResetTimer.reset();
    const auto d = DatabaseService::durationUntilNextBillingDay(*m_clock);
    const auto delay = d >= kBillingDayMargin ? d + kBillingDayMargin : kBillingDayMargin;
    m_usageResetTimer = m_timers->startOneShot(delay, [this] { _onUsageDailyReset(); });
}

void AppProvider::_onUsageDailyReset() {
    // Moved out so the timer lives until this call ends. Without a user there is no rebind, and so
    // no new timer is scheduled.
    auto fired = std::move(m_usageResetTimer);
    if (!m_user) return;
    runDetached(_rebindUsageForNewDay(), QStringLiteral("Billing day change"));
}

// Passes the current token so the bind is not treated as overtaken, and asks for a notification so
// screens see the empty new-day summary at once.
QCoro::Task<void> AppProvider::_rebindUsageForNewDay() { co_await _bindCurrentUsageStream(true, m_loadToken); }

QCoro::Task<bool> AppProvider::_bindWalletStream(quint64 token) {
    const Alive alive = _alive();
    co_await m_walletSubscription.cancel();
    if (!alive) co_return {};
    // As for usage: after the cancel, a sign-out or a newer load means nothing is subscribed.
    if (!_isCurrentLoad(token) || !m_user) co_return false;
    m_walletSubscription = m_databaseService->getWalletStream(m_user->uid)
                               .listen(
                                   [this](const WalletModel& wallet) {
                                       m_wallet = wallet;
                                       _schedulePassiveNotify();
                                   },
                                   [](const std::exception_ptr& e) {
                                       qCWarning(lcApp).noquote() << "Wallet stream failed:" << errorText(e);
                                   });
    co_return true;
}

// --- Wallet operations ---

QCoro::Task<void> AppProvider::refreshWalletSnapshot() {
    const Alive alive = _alive();
    if (!m_user) co_return;
    const QString uid = m_user->uid;
    // Copy of the token, compared after the reads so a sign-out or another user's load meanwhile
    // discards the results.
    const quint64 generation = m_loadToken;
    // Both reads run at once; each is awaited whatever the other did (or this object's end).
    auto walletRead = m_databaseService->getWallet(uid);
    auto usageRead = m_databaseService->getCurrentUsage(uid);
    std::optional<WalletModel> wallet;
    std::optional<UsageSummaryModel> usage;
    std::exception_ptr failure;
    try {
        wallet = co_await std::move(walletRead);
    } catch (...) {
        // The wallet failure is kept while the usage read is still awaited.
        failure = std::current_exception();
    }
    try {
        usage = co_await std::move(usageRead);
        if (!alive) co_return;
    } catch (...) {
        if (!alive) co_return;
        // Only the first failure is logged.
        if (!failure) failure = std::current_exception();
    }
    if (failure) {
        qCWarning(lcApp).noquote() << QStringLiteral("Wallet refresh failed: ") + errorText(failure);
        co_return;
    }
    // A sign-out or another user's load meanwhile: these figures are no longer ours to show.
    if (generation != m_loadToken) co_return;
    // Both values are present here, because neither read recorded a failure.
    m_wallet = *wallet;
    m_usageSummary = *usage;
    notifyListeners();
}

Stream<QList<WalletTopupModel>> AppProvider::watchWalletTopups() {
    if (!m_user) {
        // When signed out, the stream closes as soon as it is listened to, so listeners get an end
        // and no values.
        return Stream<QList<WalletTopupModel>>([](StreamSink<QList<WalletTopupModel>> sink) -> std::function<void()> {
            sink.close();
            return {};
        });
    }
    return m_databaseService->getWalletTopupsStream(m_user->uid);
}

Stream<QList<WalletTopupModel>> AppProvider::watchWalletTopupsOfDay(QDate day) {
    if (!m_user) {
        return Stream<QList<WalletTopupModel>>([](StreamSink<QList<WalletTopupModel>> sink) -> std::function<void()> {
            sink.close();
            return {};
        });
    }
    return m_databaseService->getWalletTopupsOfDayStream(m_user->uid, day);
}

Stream<std::optional<WalletTopupModel>> AppProvider::watchWalletTopup(QString topupId) {
    // An empty or blank id is treated like a signed-out state.
    if (!m_user || topupId.trimmed().isEmpty()) {
        return Stream<std::optional<WalletTopupModel>>(
            [](StreamSink<std::optional<WalletTopupModel>> sink) -> std::function<void()> {
                sink.close();
                return {};
            });
    }
    return m_databaseService->getWalletTopupStream(m_user->uid, topupId);
}

QCoro::Task<std::optional<CashInResult>> AppProvider::createWalletCashIn(double amount) {
    const Alive alive = _alive();
    if (!m_user) co_return std::nullopt;
    // Neither NaN nor an infinity is an amount to charge.
    if (!std::isfinite(amount) || amount < 50.0) {
        m_errorMessage = QStringLiteral("Minimum cash in amount is ₱50.00.");
        notifyListeners();
        co_return std::nullopt;
    }
    try {
        // On success the result is returned without notifying. On failure the text loses its
        // exception prefix and is notified once below.
        co_return co_await m_databaseService->createWalletCashIn(amount);
    } catch (...) {
        if (!alive) co_return {};
        m_errorMessage = withoutExceptionPrefix(errorText(std::current_exception()));
    }
    notifyListeners();
    co_return std::nullopt;
}

// --- Usage events ---

void AppProvider::_consumeUsage(QString eventType, ValueMap metadata) {
    // Nothing is recorded while signed out. The database pointer is shared, so the record runs on
    // even if this object is destroyed.
    if (!m_user) return;
    runDetached(recordUsage(m_databaseService, std::move(eventType), std::move(metadata)), QStringLiteral("Usage tracking"));
}

// --- Loads of the user's lists ---

std::optional<QString> AppProvider::_resolveSelectedConnectionId() const {
    // Empty list gives none; a selected id still in the list is kept; otherwise the first
    // connection. With "b" selected and removed from [a, c], the result is "a".
    if (m_connections.isEmpty()) return std::nullopt;
    if (m_selectedConnectionId && selectedConnection()) return m_selectedConnectionId;
    return m_connections.constFirst().connectionId();
}

void AppProvider::_resetRouterState() {
    m_mikrotikConnected = false;
    // After a reset the profile list holds only "default", and both cache keys are cleared so the
    // next read fetches again.
    m_hotspotProfileNames = QStringList{QStringLiteral("default")};
    m_hotspotProfileNamesKey.reset();
    m_hotspotUserProfiles.reset();
    m_hotspotUserProfilesKey.reset();
    m_mikrotikService->close();
}

bool AppProvider::_sameRouter(const AppSettingsModel& a, const AppSettingsModel& b) {
    // A difference in test mode, host, port, username or password counts as a different router.
    return a.testMode() == b.testMode() && a.mikrotikHost() == b.mikrotikHost() && a.mikrotikPort() == b.mikrotikPort() &&
           a.mikrotikUsername() == b.mikrotikUsername() && a.mikrotikPassword() == b.mikrotikPassword();
}

QCoro::Task<void> AppProvider::_bindSelectedConnection(std::optional<QString> connectionId) {
    const Alive alive = _alive();
    // Computed before the id is overwritten: true only when the same connection is bound again for
    // a signed-in user.
    const bool again = connectionId && m_user && m_selectedConnectionId == connectionId;
    m_selectedConnectionId = connectionId;
    // With no id or no user, everything about the connection is cleared and nothing is read.
    if (!connectionId || !m_user) {
        _resetRouterState();
        m_settings = AppSettingsModel();
        m_buttons = {};
        co_return;
    }
    const auto selected = selectedConnection();
    const AppSettingsModel settings = selected ? selected->settings() : AppSettingsModel();
    // The same connection bound again (after a voucher button change, say) reaches the same
    // router: what is known of it stays true.
    if (!again || !_sameRouter(m_settings, settings)) _resetRouterState();
    m_settings = settings;
    const QString uid = m_user->uid;
    // Copy of the token; if a reset or a new load happens during the read, the buttons are
    // discarded. The settings stored above stay.
    const quint64 generation = m_loadToken;
    auto buttons = co_await m_databaseService->getVoucherButtonsList(uid, *connectionId);
    if (!alive) co_return;
    if (generation != m_loadToken) co_return;
    m_buttons = buttons;
}

QCoro::Task<void> AppProvider::refreshConnections() {
    const Alive alive = _alive();
    if (!m_user) co_return;
    const QString uid = m_user->uid;
    const quint64 generation = m_loadToken;
    // A failure of this read propagates to the caller with nothing changed.
    auto connections = co_await m_databaseService->getMikrotikConnections(uid);
    if (!alive) co_return;
    if (generation != m_loadToken) co_return;
    m_connections = connections;
    // The binding may move the selection when the previously selected id is gone.
    co_await _bindSelectedConnection(_resolveSelectedConnectionId());
    if (!alive) co_return;
    if (generation != m_loadToken) co_return;
    notifyListeners();
}

QCoro::Task<void> AppProvider::refreshVendos(bool forceRefresh) {
    const Alive alive = _alive();
    if (!m_user) co_return;
    const QString uid = m_user->uid;
    const quint64 generation = m_loadToken;
    // A sign-out or a new load during the read discards the result, as in the other reloads.
    auto vendos = co_await m_databaseService->getVendos(uid, forceRefresh);
    if (!alive) co_return;
    if (generation != m_loadToken) co_return;
    m_vendos = vendos;
    notifyListeners();
}

QCoro::Task<void> AppProvider::refreshVoucherTypeScripts() {
    const Alive alive = _alive();
    if (!m_user) co_return;
    const QString uid = m_user->uid;
    const quint64 generation = m_loadToken;
    // The result is stored only if no reset or new load happened during the read.
    auto scripts = co_await m_databaseService->getVoucherTypeScripts(uid, true);
    if (!alive) co_return;
    if (generation != m_loadToken) co_return;
    m_voucherTypeScripts = scripts;
    notifyListeners();
}

}  // namespace pennawick
