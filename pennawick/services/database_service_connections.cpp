// Router connections, their voucher buttons, and deleting a collection in batches.
#include "services/database_service.h"

#include <algorithm>

namespace pennawick {

namespace {
// Maps are built outside the coroutines: g++ 12 rejects a braced list of string literals inside one
// ("array used as initializer").
ValueMap detailsFields(const QString& name, const AppSettingsModel& settings, qint64 nowMs) {
    // The merge replaces the name and the whole settings map together and stamps updatedAt in
    // epoch milliseconds. Fields not named here are left as they are.
    return ValueMap{
        {QStringLiteral("name"), name},
        {QStringLiteral("settings"), settings.toMap()},
        {QStringLiteral("updatedAt"), nowMs},
    };
}

ValueMap settingsFields(const AppSettingsModel& settings, qint64 nowMs) {
    return ValueMap{{QStringLiteral("settings"), settings.toMap()}, {QStringLiteral("updatedAt"), nowMs}};
}

ValueMap touchFields(qint64 nowMs) { return ValueMap{{QStringLiteral("updatedAt"), nowMs}}; }
}  // namespace

// --- Connections ---

QCoro::Task<QList<MikrotikConnectionModel>> DatabaseService::getMikrotikConnections(QString uid) {
    // Nothing is awaited, so the task from _cached is handed back directly. The lambda captures
    // uid by value so the loader still has it when it runs. There is one cache entry per uid.
    return _cached<QList<MikrotikConnectionModel>>(
        QStringLiteral("connections:") + uid, [this, uid] { return _loadMikrotikConnections(uid); }, kSettingsLifetime);
}

QCoro::Task<QList<MikrotikConnectionModel>> DatabaseService::_loadMikrotikConnections(QString uid) {
    const QuerySnapshot snap = co_await m_store->query(Query(_connectionsRef(uid)));
    QList<MikrotikConnectionModel> list;
    list.reserve(snap.size());
    for (const auto& doc : snap.docs) list.append(MikrotikConnectionModel::fromMap(doc.id, doc.data, *m_clock));
    // Sorting is by lower-cased name, so "alpha" comes before "Beta". Because the sort is stable,
    // names that compare equal keep the order the store returned them in.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.name().toLower() < b.name().toLower(); });
    co_return list;
}

QCoro::Task<MikrotikConnectionModel> DatabaseService::createMikrotikConnection(QString name, QString uid) {
    // The id is generated on the client before the write, so the returned model already carries
    // the id of the stored document.
    const QString id = m_store->newId();
    const QDateTime now = _now();
    // The name is stored trimmed, with default settings, and with created and updated times both
    // set to the same moment.
    MikrotikConnectionModel connection(id, name.trimmed(), AppSettingsModel(), now, now);
    co_await m_store->set(_connectionRef(uid, id), connection.toMap());
    // Caches are dropped only after the write succeeds; if set throws, the cached list stays as it
    // was.
    _invalidateConnectionCaches(uid);
    co_return connection;
}

QCoro::Task<void> DatabaseService::updateMikrotikConnectionDetails(MikrotikConnectionModel connection, QString name,
                                                                   AppSettingsModel settings, QString uid) {
    co_await m_store->merge(_connectionRef(uid, connection.connectionId()),
                            detailsFields(name.trimmed(), settings, _nowMs()));
    _invalidateConnectionCaches(uid, connection.connectionId());
}

QCoro::Task<bool> DatabaseService::isConnectionNameAvailable(QString uid, QString name,
                                                             std::optional<QString> excludeConnectionId) {
    // A name that is empty after trimming is never available.
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) co_return false;
    // The list is read through the cached getter rather than straight from the store.
    const QList<MikrotikConnectionModel> connections = co_await getMikrotikConnections(uid);
    for (const auto& c : connections) {
        if (excludeConnectionId && c.connectionId() == *excludeConnectionId) continue;
        // Stored names are trimmed too, and the comparison ignores case. For example, "  Home " is
        // taken when "home" exists. excludeConnectionId lets a connection being renamed keep its
        // own name.
        if (c.name().trimmed().compare(wanted, Qt::CaseInsensitive) == 0) co_return false;
    }
    co_return true;
}

QCoro::Task<void> DatabaseService::saveConnectionSettings(QString uid, QString connectionId,
                                                          AppSettingsModel settings) {
    // Only forwards, with the arguments in updateConnectionSettings' order.
    co_await updateConnectionSettings(connectionId, settings, uid);
}

QCoro::Task<void> DatabaseService::updateConnectionSettings(QString connectionId, AppSettingsModel settings,
                                                            QString uid) {
    // Only settings and updatedAt are merged; the connection's name is left as it is.
    co_await m_store->merge(_connectionRef(uid, connectionId), settingsFields(settings, _nowMs()));
    _invalidateConnectionCaches(uid, connectionId);
}

QCoro::Task<void> DatabaseService::deleteMikrotikConnection(QString connectionId, QString uid) {
    // The child collections are deleted before the connection document, because removing a
    // Firestore document does not remove its subcollections. If a step throws, the connection
    // document still exists, so the delete can be run again.
    co_await _deleteCollection(Query(_connectionVoucherButtonsRef(uid, connectionId)));
    co_await _deleteCollection(Query(_connectionGeneratedVouchersRef(uid, connectionId)));
    co_await m_store->remove(_connectionRef(uid, connectionId));
    _invalidateConnectionCaches(uid, connectionId);
}

// --- Voucher buttons ---

QCoro::Task<QList<VoucherButtonModel>> DatabaseService::getVoucherButtonsList(QString uid, QString connectionId) {
    // Each connection has its own cache entry, keyed by uid and connection id.
    return _cached<QList<VoucherButtonModel>>(
        QStringLiteral("voucher_buttons:") + uid + QLatin1Char(':') + connectionId,
        [this, uid, connectionId] { return _loadVoucherButtons(uid, connectionId); }, kSettingsLifetime);
}

QCoro::Task<QList<VoucherButtonModel>> DatabaseService::_loadVoucherButtons(QString uid, QString connectionId) {
    const QuerySnapshot snap = co_await m_store->query(Query(_connectionVoucherButtonsRef(uid, connectionId)));
    QList<VoucherButtonModel> list;
    list.reserve(snap.size());
    for (const auto& doc : snap.docs) list.append(VoucherButtonModel::fromMap(doc.id, doc.data));
    // Buttons are sorted by order(); buttons with the same order keep the order the store returned
    // them in.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.order() < b.order(); });
    co_return list;
}

QCoro::Task<void> DatabaseService::addVoucherButton(QString uid, QString connectionId, VoucherButtonModel button) {
    // Each add writes under a new store id, so adding the same button twice creates two documents.
    co_await m_store->set(_voucherButtonRef(uid, connectionId, m_store->newId()),
                          button.toMap());
    // Touching the connection bumps its updatedAt, so a change to a button also counts as a change
    // to its connection.
    co_await _touchConnection(uid, connectionId);
    _invalidateConnectionCaches(uid, connectionId);
}

QCoro::Task<void> DatabaseService::updateVoucherButton(QString uid, QString connectionId, VoucherButtonModel button) {
    // The document is chosen by the button's own id and only the button's mapped fields are
    // merged; if that id is empty or unknown, the merge targets whatever document that path names.
    co_await m_store->merge(_voucherButtonRef(uid, connectionId, button.buttonId()),
                            button.toMap());
    co_await _touchConnection(uid, connectionId);
    _invalidateConnectionCaches(uid, connectionId);
}

QCoro::Task<void> DatabaseService::deleteVoucherButton(QString uid, QString connectionId, QString buttonId) {
    co_await m_store->remove(_voucherButtonRef(uid, connectionId, buttonId));
    co_await _touchConnection(uid, connectionId);
    _invalidateConnectionCaches(uid, connectionId);
}

QCoro::Task<void> DatabaseService::_touchConnection(QString uid, QString connectionId) {
    // Only updatedAt is written, which marks the connection as changed without touching its name
    // or settings.
    co_await m_store->merge(_connectionRef(uid, connectionId), touchFields(_nowMs()));
    _invalidateConnectionCaches(uid, connectionId);
}

// --- Deleting in batches ---

QCoro::Task<void> DatabaseService::_deleteCollection(Query query) {
    // The limit is set once. Each round queries from the beginning again: documents removed by the
    // last commit no longer match, so the next batch is new. The loop ends when a query returns
    // nothing. For example, two and a half batches of documents take three commits and a fourth,
    // empty query.
    query.limit(kDeleteBatchSize);
    for (;;) {
        const QuerySnapshot snap = co_await m_store->query(query);
        if (snap.isEmpty()) co_return;
        WriteBatch batch;
        for (const auto& doc : snap.docs) batch.remove(doc.path);
        co_await m_store->commit(std::move(batch));
    }
}

}  // namespace pennawick
