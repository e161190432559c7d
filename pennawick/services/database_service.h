#pragma once
// The one object through which the program reads and writes the operator's records in the document
// store. It keeps no notion of a current user: every operation takes the operator's uid.
//
// Reads of lists and figures go through a keyed cache (see the key builders below); every write
// drops exactly the keys it affects, after the write has succeeded.
#include "core/clock.h"
#include "models/app_preferences_model.h"
#include "models/app_settings_model.h"
#include "models/data_page_model.h"
#include "models/mikrotik_connection_model.h"
#include "models/sales_summary_model.h"
#include "models/vendo_coins_out_model.h"
#include "models/vendo_model.h"
#include "models/vendo_transaction_model.h"
#include "models/voucher_button_model.h"
#include "models/usage_summary_model.h"
#include "models/voucher_type_script_model.h"
#include "models/wallet_model.h"
#include "platform/document_store.h"
#include "platform/functions_client.h"
#include "services/read_cache.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace pennawick {

// Arguments of the sales reads, given by name: `{.end = ..., .start = ..., .uid = ..., .vendoId = ...}`.
struct VendoSalesQuery {
    QDateTime end{};                   // inclusive
    bool forceRefresh = false;         // drop the cached figure first
    std::optional<QDateTime> start{};  // inclusive; none reads from the beginning
    QString uid{};
    QString vendoId{};  // empty: every vendo
};

struct VendoDailySalesQuery {
    QDateTime end{};
    bool forceRefresh = false;  // daily totals are never cached; kept so callers pass the same flags
    QDateTime start{};
    QString uid{};
    QString vendoId{};  // empty: every vendo
};

struct VendoTransactionsPageQuery {
    std::optional<PageCursor> cursor{};  // continue after this document
    bool descending = true;
    QDateTime end{};
    QString searchText{};  // matched, trimmed and ignoring case, against voucher code and vendo name
    std::optional<QDateTime> start{};
    QString uid{};
    QString vendoId{};
    // A refused fallback query raises instead of giving the empty page (for pages that show it).
    bool reportFailures = false;
};

class AuthClient;

class DatabaseService {
public:
    // `store` and `auth` must outlive the service; `auth` is asked for the current user and its ID
    // token by the backend function calls only (none: they fail as signed out). The functions' base
    // address starts as the installation's "functions.baseUrl". Without a clock the system clock is
    // used.
    DatabaseService(DocumentStore* store, AuthClient* auth, const Clock* clock = nullptr);
    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    static constexpr std::chrono::seconds kSettingsLifetime{300};
    static constexpr std::chrono::seconds kListLifetime{120};
    static constexpr std::chrono::seconds kFiguresLifetime{20};
    static constexpr int kDeleteBatchSize = 450;
    static constexpr int kTransactionBatchSize = 500;
    static constexpr int kPageSize = 25;
    static constexpr int kCoinsOutPageSize = 20;

    // --- User document and preferences ---

    // Merges the signed-in account's profile into the user document; a null text is stored as null.
    QCoro::Task<void> updateUserProfile(QString uid, QString email, QString phoneNumber, QString displayName,
                                        QString photoURL);
    // Dark mode is on for a new user (no user document, or no preferences map in it).
    QCoro::Task<AppPreferencesModel> getAppPreferences(QString uid);
    QCoro::Task<void> saveAppPreferences(QString uid, AppPreferencesModel preferences);
    // Moves the old single-connection layout (settings in the user document) to one connection.
    QCoro::Task<void> migrateLegacySingleConnectionIfNeeded(QString uid);

    // --- Router connections ---

    // Sorted by name ignoring case.
    QCoro::Task<QList<MikrotikConnectionModel>> getMikrotikConnections(QString uid);
    QCoro::Task<MikrotikConnectionModel> createMikrotikConnection(QString name, QString uid);
    QCoro::Task<void> updateMikrotikConnectionDetails(MikrotikConnectionModel connection, QString name,
                                                      AppSettingsModel settings, QString uid);
    // False for a blank name or one that another connection has (trimmed, ignoring case).
    QCoro::Task<bool> isConnectionNameAvailable(QString uid, QString name,
                                                std::optional<QString> excludeConnectionId = std::nullopt);
    QCoro::Task<void> saveConnectionSettings(QString uid, QString connectionId, AppSettingsModel settings);
    QCoro::Task<void> updateConnectionSettings(QString connectionId, AppSettingsModel settings, QString uid);
    // Deletes the connection's buttons and generated vouchers, then the connection. Not atomic: a
    // failure part-way leaves fewer buttons; calling again finishes the job.
    QCoro::Task<void> deleteMikrotikConnection(QString connectionId, QString uid);

    // --- Voucher buttons ---

    // Sorted by `order`.
    QCoro::Task<QList<VoucherButtonModel>> getVoucherButtonsList(QString uid, QString connectionId);
    // Stored under a new id; the button's own id is not used.
    QCoro::Task<void> addVoucherButton(QString uid, QString connectionId, VoucherButtonModel button);
    QCoro::Task<void> updateVoucherButton(QString uid, QString connectionId, VoucherButtonModel button);
    QCoro::Task<void> deleteVoucherButton(QString uid, QString connectionId, QString buttonId);

    // --- Vendos and the vendo key index ---

    // Sorted by name ignoring case. A failed read (the store's or a record's) is logged and thrown,
    // and never cached.
    QCoro::Task<QList<VendoModel>> getVendos(QString uid, bool forceRefresh = false);
    // Whether no operator holds the key (upper-cased). Only a hint: createVendo decides.
    QCoro::Task<bool> isVendoKeyAvailable(QString vendoKey);
    // Reserves the key (upper-cased) in the same store transaction; a taken key fails with the state
    // error "Vendo key already exists." and writes nothing.
    QCoro::Task<VendoModel> createVendo(QString name, QString uid, QString vendoKey, QString vlan);
    QCoro::Task<void> updateVendo(VendoModel vendo, QString name, QString uid, QString vendoKey, QString vlan);
    // Deletes the vendo's sales and coin-outs in batches, the vendo, then its key reservation. Not
    // atomic; calling again finishes the job.
    QCoro::Task<void> deleteVendo(QString uid, VendoModel vendo);

    // --- Sales ---

    QCoro::Task<SalesAggregateModel> getVendoSalesAggregate(VendoSalesQuery q);
    // One entry per local calendar day from the start's day to the end's day, 0.0 without sales.
    QCoro::Task<QMap<QDate, double>> getVendoDailySalesAggregate(VendoDailySalesQuery q);
    // Every sale of every vendo in the range, newest first; a failed read is logged and gives none.
    QCoro::Task<QList<VendoTransactionModel>> getAllVendoTransactions(QString uid, QDateTime end, QDateTime start);
    // The same read with its failure raised.
    QCoro::Task<QList<VendoTransactionModel>> fetchAllVendoTransactions(QString uid, QDateTime end, QDateTime start);
    // At most 25 sales of one vendo. A query the store refuses falls back to a slower one without
    // the vendo filter; that failing too gives the empty page. Both are logged.
    QCoro::Task<DataPage<VendoTransactionModel>> getVendoTransactionsPage(VendoTransactionsPageQuery q);
    // Deletes every sale of the vendo and gives how many there were before.
    QCoro::Task<qint64> resetVendoSales(QString uid, VendoModel vendo);

    // --- Coin-outs ---

    // Records the vendo's sales since its previous coin-out (after that one's `createdAt`) up to now.
    QCoro::Task<VendoCoinsOutModel> executeVendoCoinsOut(QString uid, VendoModel vendo);
    // At most 20, newest first, all older than the cursor when one is given.
    QCoro::Task<QList<VendoCoinsOutModel>> getVendoCoinsOutRecords(std::optional<QDateTime> cursor, QString uid,
                                                                   QString vendoId);

    // --- Voucher-type scripts ---

    // Newest first.
    QCoro::Task<QList<VoucherTypeScriptModel>> getVoucherTypeScripts(QString uid, bool forceRefresh = false);
    QCoro::Task<VoucherTypeScriptModel> createVoucherTypeScript(double amount, QString script, QString uid,
                                                                QString validity, VendoModel vendo);
    QCoro::Task<void> deleteVoucherTypeScript(QString scriptId, QString uid);

    // --- Billing day, usage, wallet and top-ups (written by the backend, only read here) ---

    static constexpr std::chrono::seconds kBillingLifetime{20};
    static constexpr int kTopupsListLimit = 25;

    // The key of the current billing day (the calendar day at UTC+8), e.g. "2025-03-07".
    static QString currentBillingDateKey(const Clock& clock = Clock::system());
    // Until the next midnight at UTC+8; never negative.
    static std::chrono::milliseconds durationUntilNextBillingDay(const Clock& clock = Clock::system());

    // The day's usage document, live; a missing document gives the empty summary for that key.
    Stream<UsageSummaryModel> getCurrentUsageStream(QString uid, QString dateKey);
    // The current billing day's usage, read from the store on every call.
    QCoro::Task<UsageSummaryModel> getCurrentUsage(QString uid);
    // The wallet, live; a missing document gives the empty wallet.
    Stream<WalletModel> getWalletStream(QString uid);
    QCoro::Task<WalletModel> getWallet(QString uid);
    // One top-up, live: none while its document is missing or empty. An id that is not one path
    // segment is a stream error.
    Stream<std::optional<WalletTopupModel>> getWalletTopupStream(QString uid, QString topupId);
    // The latest 25 top-ups, newest first, live.
    Stream<QList<WalletTopupModel>> getWalletTopupsStream(QString uid);
    // Every top-up created on `day` (midnight to midnight in local time), newest first, live. An
    // invalid day is a stream error.
    Stream<QList<WalletTopupModel>> getWalletTopupsOfDayStream(QString uid, QDate day);

    // --- The backend functions ---

    // Reports a usage event for the signed-in user; gives the day's usage when the backend sends it.
    QCoro::Task<std::optional<UsageSummaryModel>> recordUsageEvent(QString eventType, ValueMap metadata);
    // Starts a cash-in of the amount; gives the top-up id and its payment address.
    QCoro::Task<CashInResult> createWalletCashIn(double amount);
    // Where the functions are (the local backend stand-in's address when it serves them).
    void setFunctionsBaseUrl(QUrl url) { m_functions.setBaseUrl(std::move(url)); }
    const QUrl& functionsBaseUrl() const { return m_functions.baseUrl(); }

private:
    // Store layout. Every path is built by _path, one checked segment at a time: an id from a
    // caller or from stored data that is empty, holds "/", or is "." or ".." fails with the state
    // error "Invalid <what>: "<id>"." instead of naming another document.
    static QString _path(const QString& parent, const QString& id, const char* what);
    static bool _isPathSegment(const QString& id);
    static QString _userRef(const QString& uid);
    static QString _connectionsRef(const QString& uid);
    static QString _connectionRef(const QString& uid, const QString& connectionId);
    static QString _connectionVoucherButtonsRef(const QString& uid, const QString& connectionId);
    static QString _connectionGeneratedVouchersRef(const QString& uid, const QString& connectionId);
    static QString _vendosRef(const QString& uid);
    static QString _vendoTransactionsRef(const QString& uid);
    static QString _vendoCoinsOutsRef(const QString& uid);
    static QString _voucherTypeScriptsRef(const QString& uid);
    static QString _usageDailyRef(const QString& uid);
    static QString _walletRef(const QString& uid);
    static QString _walletTopupsRef(const QString& uid);
    // The reservation of one key (already upper-cased).
    static QString _vendoKeyIndexRef(const QString& key);
    // A document of a user's collection.
    static QString _vendoRef(const QString& uid, const QString& vendoId);
    static QString _voucherButtonRef(const QString& uid, const QString& connectionId, const QString& buttonId);
    static QString _voucherTypeScriptRef(const QString& uid, const QString& scriptId);
    static QString _coinsOutRef(const QString& uid, const QString& id);
    static QString _usageDailyDocRef(const QString& uid, const QString& dateKey);
    static QString _walletTopupRef(const QString& uid, const QString& topupId);

    // Cache.
    template<typename T>
    QCoro::Task<T> _cached(QString key, std::function<QCoro::Task<T>()> loader, std::chrono::milliseconds lifetime) {
        return m_cache.cached<T>(std::move(key), std::move(loader), lifetime);
    }
    void _invalidateCache(const QString& prefix) { m_cache.invalidate(prefix); }
    void _invalidateConnectionCaches(const QString& uid, const std::optional<QString>& connectionId = std::nullopt);
    void _invalidatePreferencesCache(const QString& uid);
    void _invalidateVendoCaches(const QString& uid, const QString& vendoId);
    void _invalidateVoucherTypeScriptCaches(const QString& uid);
    void _invalidateWalletCaches(const QString& uid);
    void _invalidateUsageCaches(const QString& uid);

    QDateTime _now() const { return QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()); }
    qint64 _nowMs() const { return m_clock->nowMs(); }

    // Loaders behind the cached reads.
    QCoro::Task<AppPreferencesModel> _loadAppPreferences(QString uid);
    QCoro::Task<QList<MikrotikConnectionModel>> _loadMikrotikConnections(QString uid);
    QCoro::Task<QList<VoucherButtonModel>> _loadVoucherButtons(QString uid, QString connectionId);
    QCoro::Task<QList<VendoModel>> _loadVendos(QString uid);
    QCoro::Task<QList<VoucherTypeScriptModel>> _loadVoucherTypeScripts(QString uid);
    QCoro::Task<QList<VendoCoinsOutModel>> _loadVendoCoinsOuts(std::optional<QDateTime> cursor, QString uid,
                                                               QString vendoId);

    QCoro::Task<void> _touchConnection(QString uid, QString connectionId);
    // Deletes what the query finds, 450 documents per batch, until it finds nothing.
    QCoro::Task<void> _deleteCollection(Query query);
    QCoro::Task<void> _removeVendoKeyIndex(QString uid, QString vendoKey);

    // Sales transactions.
    static Query _boundedVendoTransactionsQuery(const QDateTime& end, const std::optional<QDateTime>& start,
                                                const QString& uid, const QString& vendoId);
    static Query _orderedVendoTransactionsQuery(bool descending, const QDateTime& end,
                                                const std::optional<QDateTime>& start, const QString& uid,
                                                const std::optional<QDateTime>& cursor = std::nullopt,
                                                const QString& vendoId = QString());
    // Every sale of the range, read 500 at a time with document cursors.
    QCoro::Task<QList<VendoTransactionModel>> _fetchVendoTransactionModels(QDateTime end,
                                                                           std::optional<QDateTime> start, QString uid,
                                                                           bool descending = true,
                                                                           QString vendoId = QString());
    // The sum of the range's amounts and its number of sales, as a store aggregation; from the
    // sales themselves when the store has no index for it.
    QCoro::Task<SalesAggregateModel> _aggregateVendoSales(QDateTime end, std::optional<QDateTime> start, QString uid,
                                                          QString vendoId);
    // How a read of the sales takes an amount: as a store sum does (missing or not a number adds
    // nothing), or as the sale's record reads it (missing is 0, not a number fails naming the sale).
    enum class SaleAmounts { AsSummed, AsRecorded };
    // Every sale of the range, 500 at a time with document cursors, added up without being kept.
    QCoro::Task<SalesAggregateModel> _tallyVendoSales(QDateTime end, std::optional<QDateTime> start, QString uid,
                                                      QString vendoId, SaleAmounts amounts);
    VendoTransactionModel _recordedSale(const DocumentSnapshot& doc) const;
    // Logs once per index the store names that a figure is read sale by sale.
    void _reportMissingIndex(const QString& serverMessage);
    QCoro::Task<DataPage<VendoTransactionModel>> _getVendoTransactionsPageFallback(VendoTransactionsPageQuery q);

    // Billing.
    static QDateTime _manilaNow(const Clock& clock = Clock::system());
    QCoro::Task<UsageSummaryModel> _loadUsage(QString uid, QString dateKey);
    QCoro::Task<WalletModel> _loadWallet(QString uid);

    DocumentStore* m_store;
    const Clock* m_clock;
    ReadCache m_cache;
    FunctionsClient m_functions;
    QSet<QString> m_reportedMissingIndexes;
};

}  // namespace pennawick
