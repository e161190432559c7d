#pragma once
// The one application state object: every screen reads its fields, calls its operations and
// re-reads when it sends `changed()`. It owns the sign-in, cloud data and router services and is
// their only caller.
//
// Fields are read-only properties that notify with `changed()`. Lists are replaced whole, never
// changed in place; QML gets them as lists of gadgets (the screens wrap them in list models).
//
// The operations are split by area:
//   app_provider.cpp              lifecycle, sign-in, user-data load and reset, live usage and wallet,
//                                 wallet operations, usage events
//   app_provider_connections.cpp  router connections, settings, voucher buttons
//   app_provider_router.cpp       router guard, hotspot profiles, voucher generation
//   app_provider_business.cpp     vendos, sales, coin-outs, voucher-type scripts
//
// Every user-data load and every reset takes a token; a load whose token is no longer the latest
// stops after its next wait, storing and subscribing nothing more, so no subscription outlives a
// reset and two overlapping loads never both subscribe.
#include "core/clock.h"
#include "core/stream.h"
#include "core/value.h"
#include "models/app_preferences_model.h"
#include "models/app_settings_model.h"
#include "models/generated_voucher_model.h"
#include "models/hotspot_user_profile_model.h"
#include "models/mikrotik_connection_model.h"
#include "models/usage_summary_model.h"
#include "models/vendo_model.h"
#include "models/voucher_button_model.h"
#include "models/voucher_type_script_model.h"
#include "models/wallet_model.h"
#include "platform/auth_client.h"
#include "platform/connectivity.h"
#include "platform/one_shot_timer.h"
#include "platform/web_sign_in.h"
#include "providers/remembered_theme.h"
#include "providers/usage_events.h"
#include "services/auth_service.h"

// Vendos, sales, coin-outs and voucher-type scripts
#include "models/data_page_model.h"
#include "models/sales_summary_model.h"
#include "models/vendo_coins_out_model.h"
#include "models/vendo_transaction_model.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <functional>

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

namespace pennawick {

class DatabaseService;
class DocumentStore;
class MikrotikService;

// What the state object is built from. The store, the authentication client and whatever else is
// given must outlive it; what is left null gets the program's default.
struct AppProviderDeps {
    DocumentStore* store = nullptr;
    AuthClient* authClient = nullptr;
    WebSignIn* webSignIn = nullptr;  // null when the client signs in without a web view
    GoogleSignInSettings signInSettings{};
    const Clock* clock = nullptr;           // the system clock
    TimerFactory* timers = nullptr;         // QTimer
    Connectivity* connectivity = nullptr;   // none: connectivity is not followed
    // Where the backend functions are; empty: the installation's "functions.baseUrl".
    QUrl functionsBaseUrl{};
    // How long a sign-in waits for the sign-in state to name the user.
    std::chrono::milliseconds signedInUserWait = std::chrono::seconds(5);
    // Where the last operator's theme is remembered between runs; empty: nowhere.
    QString rememberedThemeFile{};
};

class AppProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY changed)
    // Whether the sign-in state has been heard of at all: until then the window shows no page. It
    // has a signal of its own: the first state of nobody signed in changes nothing else.
    Q_PROPERTY(bool sessionKnown READ isSessionKnown NOTIFY sessionKnownChanged)
    Q_PROPERTY(QVariant user READ userVariant NOTIFY changed)
    Q_PROPERTY(pennawick::AppPreferencesModel preferences READ preferences NOTIFY changed)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY changed)
    Q_PROPERTY(QVariantList connections READ connectionsVariant NOTIFY changed)
    Q_PROPERTY(QString selectedConnectionId READ selectedConnectionIdText NOTIFY changed)
    Q_PROPERTY(QVariant selectedConnection READ selectedConnectionVariant NOTIFY changed)
    Q_PROPERTY(pennawick::AppSettingsModel settings READ settings NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttonsVariant NOTIFY changed)
    Q_PROPERTY(QVariantList vendos READ vendosVariant NOTIFY changed)
    Q_PROPERTY(QVariantList voucherTypeScripts READ voucherTypeScriptsVariant NOTIFY changed)
    Q_PROPERTY(pennawick::UsageSummaryModel currentUsage READ currentUsage NOTIFY changed)
    Q_PROPERTY(pennawick::WalletModel wallet READ wallet NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY changed)
    Q_PROPERTY(bool mikrotikConnected READ mikrotikConnected NOTIFY changed)
    Q_PROPERTY(QStringList hotspotProfileNames READ hotspotProfileNames NOTIFY changed)

public:
    explicit AppProvider(AppProviderDeps deps, QObject* parent = nullptr);
    ~AppProvider() override;

    // The program's one instance as QML sees it: the singleton `AppProvider` of module Pennawick.
    // The program (or a test) installs it before QML first reads it; it stays owned by C++.
    static AppProvider* instance();
    static void setInstance(AppProvider* provider);
    static AppProvider* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // Stops the timers and the live subscriptions; nothing is notified afterwards.
    void dispose();

    // --- Fields ---
    AuthService& authService() { return *m_authService; }
    DatabaseService& databaseService() { return *m_databaseService; }
    MikrotikService& mikrotikService() { return *m_mikrotikService; }

    const std::optional<AuthUser>& user() const { return m_user; }
    bool isSignedIn() const { return m_user.has_value(); }
    bool isSessionKnown() const { return m_sessionKnown; }
    const AppPreferencesModel& preferences() const { return m_preferences; }
    // The signed-in operator's stored dark mode; until it is read, the theme remembered for them
    // from the last run, else the default's.
    bool darkMode() const;
    const QList<MikrotikConnectionModel>& connections() const { return m_connections; }
    const std::optional<QString>& selectedConnectionId() const { return m_selectedConnectionId; }
    std::optional<MikrotikConnectionModel> selectedConnection() const;
    const AppSettingsModel& settings() const { return m_settings; }
    const QList<VoucherButtonModel>& buttons() const { return m_buttons; }
    const QList<VendoModel>& vendos() const { return m_vendos; }
    // The clock the state object reads "now" from (the system's unless a test gave one).
    const Clock& clock() const { return *m_clock; }
    const QList<VoucherTypeScriptModel>& voucherTypeScripts() const { return m_voucherTypeScripts; }
    // The stored summary, whatever its day; screens read `currentUsage`.
    const UsageSummaryModel& usageSummary() const { return m_usageSummary; }
    // The stored summary when it is of the current billing day, else an empty one for that day.
    UsageSummaryModel currentUsage() const;
    const WalletModel& wallet() const { return m_wallet; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isGenerating() const { return m_isGenerating; }
    bool mikrotikConnected() const { return m_mikrotikConnected; }
    const QStringList& hotspotProfileNames() const { return m_hotspotProfileNames; }
    const std::optional<QString>& hotspotProfileNamesKey() const { return m_hotspotProfileNamesKey; }
    const std::optional<QList<HotspotUserProfileModel>>& hotspotUserProfiles() const { return m_hotspotUserProfiles; }
    const std::optional<QString>& hotspotUserProfilesKey() const { return m_hotspotUserProfilesKey; }
    qint64 handshakeGeneration() const { return m_handshakeGeneration; }
    const QString& billingDateKey() const { return m_billingDateKey; }
    bool hasUsageSubscription() const { return m_usageSubscription.isActive(); }
    bool hasWalletSubscription() const { return m_walletSubscription.isActive(); }
    bool passiveNotifyPending() const { return m_passiveNotifyPending; }
    bool hasPassiveNotifyTimer() const { return static_cast<bool>(m_passiveNotifyTimer); }
    bool hasUsageResetTimer() const { return static_cast<bool>(m_usageResetTimer); }

    // --- Sign-in ---
    // True when a user was resolved and loaded; false with `errorMessage` set otherwise.
    QCoro::Task<bool> signInWithGoogle();
    // A failure of the sign-out reaches the caller and leaves the state untouched.
    QCoro::Task<void> signOut();

    // --- Wallet and usage ---
    // A failed read is only logged.
    QCoro::Task<void> refreshWalletSnapshot();
    Stream<QList<WalletTopupModel>> watchWalletTopups();
    Stream<std::optional<WalletTopupModel>> watchWalletTopup(QString topupId);
    // Every top-up created on that local day, newest first; signed out: a sequence that ends at once.
    Stream<QList<WalletTopupModel>> watchWalletTopupsOfDay(QDate day);
    QCoro::Task<std::optional<CashInResult>> createWalletCashIn(double amount);

    // --- The list reloads, which the user-data load uses too. Failures reach the caller. ---
    QCoro::Task<void> refreshConnections();
    QCoro::Task<void> refreshVendos(bool forceRefresh = false);
    QCoro::Task<void> refreshVoucherTypeScripts();

    // Records a usage event of a counted operation without waiting for it; a failure is only logged.
    // Operations of every area call it after their own work succeeded, with an event of
    // providers/usage_events.h.
    void _consumeUsage(QString eventType, ValueMap metadata);
    void _consumeUsage(UsageEvent event) { _consumeUsage(std::move(event.eventType), std::move(event.metadata)); }

    // Connections, settings and voucher buttons (app_provider_connections.cpp).
    // Failures reach the caller (the binding sets `isLoading` back before it passes one on).
    QCoro::Task<void> selectConnection(QString connectionId);
    // Validation and cloud failures set `errorMessage` and give none; a failure of the name check
    // itself reaches the caller. `port` is the API port field; a port written in the address wins.
    QCoro::Task<std::optional<MikrotikConnectionModel>> saveMikrotikConnectionDetails(
        QString address, std::optional<MikrotikConnectionModel> existing, QString name, QString password, int port,
        QString username, QString credentialMode);
    QCoro::Task<bool> deleteConnection(MikrotikConnectionModel connection);
    // The cloud write's failure reaches the caller; the in-memory change stays.
    QCoro::Task<void> updateSettings(AppSettingsModel settings);
    // True when stored; false with `errorMessage` set (or without a text when nothing is bound).
    QCoro::Task<bool> addVoucherButton(VoucherButtonModel button);
    QCoro::Task<bool> updateVoucherButton(VoucherButtonModel button);
    // Failures reach the caller.
    QCoro::Task<void> deleteVoucherButton(QString buttonId);
    // The address as it is stored: the host alone, or "api-ssl://" + host when the address's scheme
    // (not the port) chose TLS, so the choice survives the save.
    static QString _addressToStore(const QString& address, int port);

    // Router guard, hotspot profiles and voucher generation (app_provider_router.cpp).
    static constexpr std::chrono::milliseconds kVoucherGenerationBudget{180000};
    static constexpr std::chrono::milliseconds kDemoVoucherDelay{1000};
    // Logs in anew (closing any kept connection) and gives `mikrotikConnected` afterwards.
    QCoro::Task<bool> testConnection();
    // The router's profile names, from the cache when its key is unchanged. Never raises.
    QCoro::Task<QStringList> ensureHotspotProfilesCached(bool forceRefresh = false,
                                                         std::chrono::milliseconds timeout = kVoucherGenerationBudget);
    QCoro::Task<void> fetchHotspotProfiles();
    // Always a new copy of the list. A failure of the router read reaches the caller.
    QCoro::Task<QList<HotspotUserProfileModel>> getHotspotUserProfiles(bool forceRefresh = false);
    // Adds a profile when `profileId` is blank or none, else changes that profile.
    QCoro::Task<bool> saveHotspotUserProfile(std::optional<QString> profileId, QString name, QString onLogin,
                                             QString rateLimit);
    QCoro::Task<bool> deleteHotspotUserProfile(HotspotUserProfileModel profile);
    // None on failure, with `errorMessage` set; the comment is sent as given.
    QCoro::Task<std::optional<GeneratedVoucherModel>> generateVoucher(VoucherButtonModel button, QString comment);
    // "connectionId|address|port|user|testMode" of the bound connection.
    QString _hotspotProfileCacheKey() const;
    // The profile sent with a voucher: empty for none (the router's default profile applies).
    QString _resolveVoucherProfile(const VoucherButtonModel& button) const;

Q_SIGNALS:
    // Something a screen reads has changed.
    void changed();
    void sessionKnownChanged();

private:
    void notifyListeners();

    // QML views of the fields.
    QVariant userVariant() const;
    QVariantList connectionsVariant() const;
    QString selectedConnectionIdText() const { return m_selectedConnectionId.value_or(QString()); }
    QVariant selectedConnectionVariant() const;
    QVariantList buttonsVariant() const;
    QVariantList vendosVariant() const;
    QVariantList voucherTypeScriptsVariant() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    void _initConnectivity(Connectivity* connectivity);
    void _initAuthState();
    // The sign-in state rule: applies an event whose uid differs from the current one, or any while
    // loading.
    QCoro::Task<void> _handleAuthUser(std::optional<AuthUser> user);
    QCoro::Task<std::optional<AuthUser>> _resolveSignedInUser(std::optional<UserCredential> credential);
    QCoro::Task<void> _loadUserData();
    void _markSessionKnown();
    QCoro::Task<void> _resetState();
    void _setDefaults();
    bool _isCurrentLoad(quint64 token) const { return token == m_loadToken; }

    void _schedulePassiveNotify();
    void _onPassiveNotifyTimer();
    // Returns false when the load of `token` was overtaken during its wait (nothing subscribed then).
    QCoro::Task<bool> _bindCurrentUsageStream(bool notifyOnReset, quint64 token);
    void _scheduleUsageDailyReset();
    void _onUsageDailyReset();
    QCoro::Task<void> _rebindUsageForNewDay();
    QCoro::Task<bool> _bindWalletStream(quint64 token);

    // Binding a connection: its settings and buttons; selectConnection is the public form.
    std::optional<QString> _resolveSelectedConnectionId() const;
    QCoro::Task<void> _bindSelectedConnection(std::optional<QString> connectionId);
    void _resetRouterState();
    // Whether two settings reach the same router in the same way.
    static bool _sameRouter(const AppSettingsModel& a, const AppSettingsModel& b);

    // Connections, settings and voucher buttons.
    // Replaces the bound connection in the list by one with the current settings; sorted by name.
    void _syncSelectedConnectionInList();

    // Router guard, hotspot profiles and voucher generation.
    // Takes a new handshake generation and closes the router connection.
    qint64 _startConnectionHandshake();
    bool _isCurrentHandshake(qint64 generation) const { return generation == m_handshakeGeneration; }
    void _storeHotspotProfileNames(const QStringList& names);
    void _configureSelectedMikrotikService();
    QCoro::Task<bool> _ensureMikrotikReady();
    QCoro::Task<void> _checkConnection();
    // Runs one router step of a voucher, cut when `remaining` (what is left of the budget) runs out.
    template<typename T>
    QCoro::Task<T> _runVoucherOperation(QCoro::Task<T> step, std::chrono::milliseconds remaining);
    std::chrono::milliseconds _remainingVoucherGenerationTime(qint64 startedMs) const;

    // Dependencies.
    const Clock* m_clock;
    TimerFactory* m_timers;
    std::chrono::milliseconds m_signedInUserWait;

    // Services. Shared with the calls still in flight (usage events, operations that outlive
    // this object), so that a service is never freed under a call of its own.
    std::shared_ptr<AuthService> m_authService;
    std::shared_ptr<DatabaseService> m_databaseService;
    std::shared_ptr<MikrotikService> m_mikrotikService;

    // Every coroutine of this object takes one at its start and stops at its next resumption once
    // the object is gone (it may be destroyed while a call waits); it also keeps the services alive.
    struct Alive {
        std::weak_ptr<void> token;
        std::shared_ptr<void> services[3];
        explicit operator bool() const { return !token.expired(); }
    };
    Alive _alive() const { return Alive{m_aliveToken, {m_authService, m_databaseService, m_mikrotikService}}; }
    std::shared_ptr<void> m_aliveToken = std::make_shared<int>(0);

    // State.
    std::optional<AuthUser> m_user;
    bool m_sessionKnown = false;
    AppPreferencesModel m_preferences{true};
    // Whether m_preferences are the signed-in operator's own, read from the store.
    bool m_preferencesRead = false;
    RememberedTheme m_rememberedTheme;
    std::optional<bool> m_rememberedDarkMode;
    QList<MikrotikConnectionModel> m_connections;
    std::optional<QString> m_selectedConnectionId;
    AppSettingsModel m_settings;
    QList<VoucherButtonModel> m_buttons;
    QList<VendoModel> m_vendos;
    QList<VoucherTypeScriptModel> m_voucherTypeScripts;
    UsageSummaryModel m_usageSummary = UsageSummaryModel::empty(QStringLiteral("Today"));
    WalletModel m_wallet;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_isGenerating = false;
    bool m_mikrotikConnected = false;
    QStringList m_hotspotProfileNames{QStringLiteral("default")};
    std::optional<QString> m_hotspotProfileNamesKey;
    std::optional<QList<HotspotUserProfileModel>> m_hotspotUserProfiles;
    std::optional<QString> m_hotspotUserProfilesKey;
    qint64 m_handshakeGeneration = 0;
    Subscription m_usageSubscription;
    Subscription m_walletSubscription;
    std::unique_ptr<OneShotTimer> m_passiveNotifyTimer;
    std::unique_ptr<OneShotTimer> m_usageResetTimer;
    bool m_passiveNotifyPending = false;
    QString m_billingDateKey;

    quint64 m_loadToken = 0;
    bool m_disposed = false;
    Subscription m_connectivitySubscription;
    Subscription m_authStateSubscription;

    // Vendos, sales, coin-outs and voucher-type scripts (app_provider_business.cpp).
    // Writes catch their failures (error text, one notification, none or false); the sales reads
    // let theirs reach the caller and never notify.
public:
    // A sales window; both ends inclusive.
    struct SalesRange {
        QDateTime start;
        QDateTime end;
    };
    static constexpr int kVendoKeyLength = 5;
    static constexpr int kVendoKeyAttempts = 60;
    static constexpr int kBreakdownBatchSize = 12;
    static constexpr int kTopVendoCount = 10;

    // The new vendo, or none with `errorMessage` set.
    QCoro::Task<std::optional<VendoModel>> createVendo(QString name, QString vlan);
    // Without `overrideKey` the vendo keeps its key; a changed key must be free.
    QCoro::Task<bool> updateVendo(QString name, VendoModel vendo, QString vlan,
                                  std::optional<QString> overrideKey = std::nullopt);
    QCoro::Task<bool> deleteVendo(VendoModel vendo);
    // The new key, or none when no free key was found or the update failed.
    QCoro::Task<std::optional<QString>> regenerateVendoKey(VendoModel vendo);
    // A key nobody holds yet; raises after kVendoKeyAttempts taken keys.
    QCoro::Task<QString> generateUniqueVendoKey();
    // How many sales were deleted, or none.
    QCoro::Task<std::optional<qint64>> resetVendoSales(VendoModel vendo);

    QCoro::Task<SalesAggregateModel> getVendoSalesAggregate(QDateTime end, bool forceRefresh,
                                                            std::optional<QDateTime> start,
                                                            QString vendoId = QString());
    QCoro::Task<QMap<QDate, double>> getVendoDailySalesAggregate(QDateTime end, bool forceRefresh, QDateTime start,
                                                                 QString vendoId = QString());
    QCoro::Task<DataPage<VendoTransactionModel>> getVendoTransactionsPage(std::optional<PageCursor> cursor,
                                                                          bool descending, QDateTime end,
                                                                          QString searchText,
                                                                          std::optional<QDateTime> start,
                                                                          QString vendoId);
    // Oldest first; a failed read gives none.
    QCoro::Task<QList<VendoTransactionModel>> getAllVendoTransactions(QDateTime end, QDateTime start);
    // The loaded vendos with sales in the range, highest total first.
    QCoro::Task<QList<VendoSalesBreakdownModel>> getVendoSalesBreakdown(QDateTime end, QDateTime start);
    // `day` and `month` in local time: the day's figure covers that whole day, the month's figure
    // that whole calendar month.
    QCoro::Task<DashboardSalesSummaryModel> getDashboardSalesSummary(SalesRange range, QDateTime day, QDateTime month);

    // One page, newest first; a failure sets the error text and gives none.
    QCoro::Task<QList<VendoCoinsOutModel>> getVendoCoinsOutRecords(std::optional<QDateTime> cursor, QString vendoId);

    // The same reads for pages that show a failed read (the forms above absorb it): the vendos'
    // totals (each loaded vendo's sales total in the range, by vendo id, read fresh) and a page
    // raise their failure; the coin-out page gives none with the error text set.
    QCoro::Task<QHash<QString, double>> loadVendoSalesTotals(QDateTime end, QDateTime start);
    QCoro::Task<DataPage<VendoTransactionModel>> loadVendoTransactionsPage(std::optional<PageCursor> cursor,
                                                                           bool descending, QDateTime end,
                                                                           QString searchText,
                                                                           std::optional<QDateTime> start,
                                                                           QString vendoId);
    QCoro::Task<std::optional<QList<VendoCoinsOutModel>>> loadVendoCoinsOutRecords(std::optional<QDateTime> cursor,
                                                                                   QString vendoId);
    QCoro::Task<std::optional<VendoCoinsOutModel>> executeVendoCoinsOut(VendoModel vendo);

    QCoro::Task<std::optional<VoucherTypeScriptModel>> createVoucherTypeScript(QString script, QString validity,
                                                                               VendoModel vendo, double amount);
    QCoro::Task<bool> deleteVoucherTypeScript(QString scriptId);

    // Where new vendo keys come from; tests put a fixed sequence here. The default draws from the
    // system's secure random source.
    using VendoKeySource = std::function<QString()>;
    void setVendoKeySource(VendoKeySource source) { m_vendoKeySource = std::move(source); }
    static QString drawVendoKey();

private:
    // The validation text for a vendo's trimmed name and VLAN label, none when they are fine.
    std::optional<QString> _vendoValidationError(const QString& name, const QString& vlan,
                                                 const QString& excludeVendoId) const;
    // Sets the error text and notifies.
    void _reportFailure(QString text);
    // The sales aggregate of each vendo in the range (cache bypassed), kBreakdownBatchSize side by side.
    QCoro::Task<QList<SalesAggregateModel>> _vendoSalesAggregates(QList<VendoModel> vendos, QDateTime end,
                                                                  QDateTime start, QString uid);

    VendoKeySource m_vendoKeySource = &AppProvider::drawVendoKey;
};

}  // namespace pennawick
