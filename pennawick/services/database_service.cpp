// The service object, the store layout, the cache groups, the user document and the migration of
// the old single-connection layout.
#include "services/database_service.h"

#include "core/errors.h"
#include "core/install_settings.h"
#include "core/value_read.h"

namespace pennawick {

namespace {
const QString kUsers = QStringLiteral("users");

Value textOrNull(const QString& s) { return s.isNull() ? Value() : Value(s); }

// Maps are built outside the coroutines: g++ 12 rejects a braced list of string literals inside one
// ("array used as initializer").
ValueMap profileFields(const QString& email, const QString& phoneNumber, const QString& displayName,
                       const QString& photoURL) {
    return ValueMap{
        {QStringLiteral("email"), textOrNull(email)},
        {QStringLiteral("phoneNumber"), textOrNull(phoneNumber)},
        {QStringLiteral("displayName"), textOrNull(displayName)},
        {QStringLiteral("photoURL"), textOrNull(photoURL)},
        {QStringLiteral("lastLogin"), Value::serverTimestamp()},
    };
}

ValueMap preferencesFields(const AppPreferencesModel& preferences) {
    return ValueMap{{QStringLiteral("app_preferences"), preferences.toMap()}};
}
}  // namespace

DatabaseService::DatabaseService(DocumentStore* store, AuthClient* auth, const Clock* clock)
    : m_store(store),
      m_clock(clock ? clock : &Clock::system()),
      m_cache(m_clock),
      m_functions(auth, functions::configuredBaseUrl(InstallSettings::current())) {}

// --- Store layout ---

bool DatabaseService::_isPathSegment(const QString& id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

QString DatabaseService::_path(const QString& parent, const QString& id, const char* what) {
    if (!_isPathSegment(id)) throw StateError(QStringLiteral("Invalid %1: \"%2\".").arg(QLatin1String(what), id));
    return parent.isEmpty() ? id : parent + QLatin1Char('/') + id;
}

QString DatabaseService::_userRef(const QString& uid) { return _path(kUsers, uid, "user id"); }
QString DatabaseService::_connectionsRef(const QString& uid) {
    return _userRef(uid) + QStringLiteral("/mikrotik_connections");
}
QString DatabaseService::_connectionRef(const QString& uid, const QString& connectionId) {
    return _path(_connectionsRef(uid), connectionId, "connection id");
}
QString DatabaseService::_connectionVoucherButtonsRef(const QString& uid, const QString& connectionId) {
    return _connectionRef(uid, connectionId) + QStringLiteral("/voucher_buttons");
}
QString DatabaseService::_connectionGeneratedVouchersRef(const QString& uid, const QString& connectionId) {
    return _connectionRef(uid, connectionId) + QStringLiteral("/generated_vouchers");
}
QString DatabaseService::_vendosRef(const QString& uid) { return _userRef(uid) + QStringLiteral("/vendos"); }
QString DatabaseService::_vendoTransactionsRef(const QString& uid) {
    return _userRef(uid) + QStringLiteral("/vendo_transactions");
}
QString DatabaseService::_vendoCoinsOutsRef(const QString& uid) {
    return _userRef(uid) + QStringLiteral("/vendo_coins_outs");
}
QString DatabaseService::_voucherTypeScriptsRef(const QString& uid) {
    return _userRef(uid) + QStringLiteral("/voucher_type_scripts");
}
QString DatabaseService::_usageDailyRef(const QString& uid) { return _userRef(uid) + QStringLiteral("/usage_daily"); }
QString DatabaseService::_walletRef(const QString& uid) { return _userRef(uid) + QStringLiteral("/billing/wallet"); }
QString DatabaseService::_walletTopupsRef(const QString& uid) { return _walletRef(uid) + QStringLiteral("/topups"); }

// The key is operator input and stored data.
QString DatabaseService::_vendoKeyIndexRef(const QString& key) {
    return _path(QStringLiteral("vendo_key_index"), key, "vendo key");
}
QString DatabaseService::_vendoRef(const QString& uid, const QString& vendoId) {
    return _path(_vendosRef(uid), vendoId, "vendo id");
}
QString DatabaseService::_voucherButtonRef(const QString& uid, const QString& connectionId, const QString& buttonId) {
    return _path(_connectionVoucherButtonsRef(uid, connectionId), buttonId, "voucher button id");
}
QString DatabaseService::_voucherTypeScriptRef(const QString& uid, const QString& scriptId) {
    return _path(_voucherTypeScriptsRef(uid), scriptId, "voucher type script id");
}
QString DatabaseService::_coinsOutRef(const QString& uid, const QString& id) {
    return _path(_vendoCoinsOutsRef(uid), id, "coin-out id");
}
QString DatabaseService::_usageDailyDocRef(const QString& uid, const QString& dateKey) {
    return _path(_usageDailyRef(uid), dateKey, "billing day key");
}
QString DatabaseService::_walletTopupRef(const QString& uid, const QString& topupId) {
    return _path(_walletTopupsRef(uid), topupId, "top-up id");
}

// --- Cache groups ---

void DatabaseService::_invalidateConnectionCaches(const QString& uid, const std::optional<QString>& connectionId) {
    _invalidateCache(QStringLiteral("connections:") + uid);
    if (connectionId) {
        _invalidateCache(QStringLiteral("connection:") + uid + QLatin1Char(':') + *connectionId);
        _invalidateCache(QStringLiteral("voucher_buttons:") + uid + QLatin1Char(':') + *connectionId);
    }
}

void DatabaseService::_invalidatePreferencesCache(const QString& uid) {
    _invalidateCache(QStringLiteral("app_preferences:") + uid);
}

void DatabaseService::_invalidateVendoCaches(const QString& uid, const QString& vendoId) {
    _invalidateCache(QStringLiteral("vendos:") + uid);
    _invalidateCache(QStringLiteral("vendo_transactions_all:") + uid);
    _invalidateCache(QStringLiteral("vendo_sales:") + uid);
    _invalidateCache(QStringLiteral("vendo_transactions:") + uid + QLatin1Char(':') + vendoId);
    _invalidateCache(QStringLiteral("vendo_sales:") + uid + QLatin1Char(':') + vendoId);
    _invalidateCache(QStringLiteral("vendo_coins_outs:") + uid + QLatin1Char(':') + vendoId);
}

void DatabaseService::_invalidateVoucherTypeScriptCaches(const QString& uid) {
    _invalidateCache(QStringLiteral("voucher_type_scripts:") + uid);
}

void DatabaseService::_invalidateWalletCaches(const QString& uid) {
    _invalidateCache(QStringLiteral("wallet:") + uid);
    _invalidateCache(QStringLiteral("wallet_topups:") + uid);
}

void DatabaseService::_invalidateUsageCaches(const QString& uid) {
    _invalidateCache(QStringLiteral("usage_current:") + uid);
    _invalidateCache(QStringLiteral("usage_history:") + uid);
}

// --- User document and preferences ---

QCoro::Task<void> DatabaseService::updateUserProfile(QString uid, QString email, QString phoneNumber,
                                                     QString displayName, QString photoURL) {
    co_await m_store->merge(_userRef(uid), profileFields(email, phoneNumber, displayName, photoURL));
}

QCoro::Task<AppPreferencesModel> DatabaseService::getAppPreferences(QString uid) {
    return _cached<AppPreferencesModel>(
        QStringLiteral("app_preferences:") + uid, [this, uid] { return _loadAppPreferences(uid); }, kSettingsLifetime);
}

QCoro::Task<AppPreferencesModel> DatabaseService::_loadAppPreferences(QString uid) {
    const DocumentSnapshot doc = co_await m_store->get(_userRef(uid));
    if (!doc.exists) co_return AppPreferencesModel(true);
    const Value prefs = doc.data.value(QStringLiteral("app_preferences"));
    if (!prefs.isMap()) co_return AppPreferencesModel(true);
    co_return AppPreferencesModel::fromMap(prefs.toMap());
}

QCoro::Task<void> DatabaseService::saveAppPreferences(QString uid, AppPreferencesModel preferences) {
    co_await m_store->merge(_userRef(uid), preferencesFields(preferences));
    _invalidatePreferencesCache(uid);
}

QCoro::Task<void> DatabaseService::migrateLegacySingleConnectionIfNeeded(QString uid) {
    const DocumentSnapshot user = co_await m_store->get(_userRef(uid));
    if (!user.exists) co_return;

    const Value legacySettings = user.data.value(QStringLiteral("settings"));
    if (user.data.value(QStringLiteral("app_preferences")).isNull()) {
        const bool darkMode =
            legacySettings.isMap() && read::strictBool(legacySettings.toMap(), QStringLiteral("darkMode"));
        co_await saveAppPreferences(uid, AppPreferencesModel(darkMode));
    }

    const QuerySnapshot existing = co_await m_store->query(Query(_connectionsRef(uid)).limit(1));
    if (!existing.isEmpty()) co_return;

    if (!legacySettings.isMap() && user.data.value(QStringLiteral("voucher_buttons")).isNull() &&
        user.data.value(QStringLiteral("generated_vouchers")).isNull())
        co_return;

    const QString id = m_store->newId();
    const QDateTime now = _now();
    const MikrotikConnectionModel connection(
        id, QStringLiteral("Main Connection"),
        legacySettings.isMap() ? AppSettingsModel::fromMap(legacySettings.toMap()) : AppSettingsModel(), now, now);
    co_await m_store->set(_connectionRef(uid, id), connection.toMap());
    _invalidateConnectionCaches(uid, id);
}

}  // namespace pennawick
