// Vendos, the global vendo key index, and the stored voucher-type scripts.
#include "services/database_service.h"

#include "core/errors.h"
#include "core/log.h"

#include <algorithm>

namespace pennawick {

namespace {

const QString kKeyTaken = QStringLiteral("Vendo key already exists.");

// An index document counts as this operator's only when its userId field is a string equal to uid.
// A missing or non-string userId counts as someone else's, so callers leave that reservation
// alone.
bool ownedBy(const DocumentSnapshot& index, const QString& uid) {
    const Value owner = index.data.value(QStringLiteral("userId"));
    return owner.isString() && owner.toString() == uid;
}

// The bodies of the key transactions. They run again when the store retries, so they take every
// value as a parameter and keep nothing between runs.
QCoro::Task<void> createVendoBody(Transaction* tx, QString vendoPath, ValueMap vendo, QString indexPath,
                                  ValueMap index) {
    // The index is read inside the transaction, so when two creates race for one key the store's
    // retry makes one of them find it taken and throw. The vendo and its index are then set in one
    // commit, so neither is written without the other. With an empty index path no check is made
    // and only the vendo is written.
    if (!indexPath.isEmpty()) {
        const DocumentSnapshot taken = co_await tx->get(indexPath);
        if (taken.exists) throw StateError(kKeyTaken);
    }
    tx->set(vendoPath, std::move(vendo));
    if (!indexPath.isEmpty()) tx->set(indexPath, std::move(index));
}

// An empty index path means the key has no reservation to read or write.
QCoro::Task<void> updateVendoBody(Transaction* tx, QString uid, bool keyChanged, QString oldIndexPath,
                                  QString newIndexPath, QString vendoPath, ValueMap vendo, ValueMap index) {
    // The new key's index is read whenever it has a path, even when the key is unchanged. It is
    // only refused when the key changes; an unchanged key merely refreshes a reservation that is
    // missing or ours.
    std::optional<DocumentSnapshot> reserved;
    if (!newIndexPath.isEmpty()) {
        reserved = co_await tx->get(newIndexPath);
        if (keyChanged && reserved->exists) throw StateError(kKeyTaken);
    }
    std::optional<DocumentSnapshot> previous;
    // Both reads come before any write. Example: key AB1 becomes CD2. CD2 is read and the update
    // throws if it exists. AB1 is read and removed if ours. The vendo is merged and CD2 is written
    // as a new reservation.
    if (keyChanged && !oldIndexPath.isEmpty()) previous = co_await tx->get(oldIndexPath);

    // Another operator's reservation is never freed nor taken over.
    if (previous && previous->exists && ownedBy(*previous, uid)) tx->remove(oldIndexPath);
    tx->merge(vendoPath, std::move(vendo));
    // A reservation held by another uid is left untouched and raises nothing here, so the vendo
    // can carry a key indexed to someone else.
    if (reserved && (!reserved->exists || ownedBy(*reserved, uid))) tx->merge(newIndexPath, std::move(index));
}

// The index is removed only when it exists and belongs to uid. Otherwise the transaction commits
// without writing.
QCoro::Task<void> removeKeyIndexBody(Transaction* tx, QString uid, QString indexPath) {
    const DocumentSnapshot index = co_await tx->get(indexPath);
    if (index.exists && ownedBy(index, uid)) tx->remove(indexPath);
}

// Built outside the coroutines: g++ 12 rejects a braced list of string literals inside one.
ValueMap keyIndexFields(const QString& uid, const QString& vendoId, const QString& vendoName, const QString& vlan) {
    // updatedAt is a server timestamp, set by the store when the write lands rather than from the
    // local clock.
    return ValueMap{
        {QStringLiteral("userId"), uid},
        {QStringLiteral("vendoId"), vendoId},
        {QStringLiteral("vendoName"), vendoName},
        {QStringLiteral("vlan"), vlan},
        {QStringLiteral("updatedAt"), Value::serverTimestamp()},
    };
}

}  // namespace

// --- Vendos ---

QCoro::Task<QList<VendoModel>> DatabaseService::getVendos(QString uid, bool forceRefresh) {
    // Each operator has its own cache entry. forceRefresh drops it first, so _cached has to load
    // again.
    const QString key = QStringLiteral("vendos:") + uid;
    if (forceRefresh) m_cache.drop(key);
    return _cached<QList<VendoModel>>(
        key, [this, uid] { return _loadVendos(uid); }, kListLifetime);
}

// A failure is thrown, so the cache keeps nothing of it and the next call reads again: an empty
// list here always means the operator has no vendos.
QCoro::Task<QList<VendoModel>> DatabaseService::_loadVendos(QString uid) {
    QList<VendoModel> list;
    try {
        const QuerySnapshot snap = co_await m_store->query(Query(_vendosRef(uid)));
        list.reserve(snap.size());
        for (const auto& doc : snap.docs) list.append(VendoModel::fromMap(doc.id, doc.data, *m_clock));
    } catch (...) {
        qCDebug(lcDatabase).noquote() << QStringLiteral("Error fetching vendos: ") +
                                             errorText(std::current_exception());
        throw;
    }
    // The sort ignores case and is stable, so names equal apart from case keep the order the query
    // returned them in.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.name().toLower() < b.name().toLower(); });
    co_return list;
}

QCoro::Task<bool> DatabaseService::isVendoKeyAvailable(QString vendoKey) {
    // The key is uppercased, so "ab12" and "AB12" check the same index document. The read is
    // outside any transaction, and a key reported free can still be taken before createVendo
    // commits; createVendo's own check then throws.
    const DocumentSnapshot index = co_await m_store->get(_vendoKeyIndexRef(vendoKey.toUpper()));
    co_return !index.exists;
}

QCoro::Task<VendoModel> DatabaseService::createVendo(QString name, QString uid, QString vendoKey, QString vlan) {
    const QString key = vendoKey.toUpper();
    const QString indexPath = _vendoKeyIndexRef(key);
    // The id is fixed before the transaction, so every retry of the body writes the same vendo
    // path and the same vendoId into the index.
    const QString id = m_store->newId();
    const QDateTime now = _now();
    VendoModel vendo(id, name.trimmed(), key, vlan.trimmed(), now, now);
    const QString vendoPath = _vendoRef(uid, id);
    const ValueMap vendoData = vendo.toMap();
    const ValueMap index = keyIndexFields(uid, id, vendo.name(), vendo.vlan());
    // Named, not a temporary of the co_await expression: g++ 12 destroys those twice.
    DocumentStore::TransactionBody body = [vendoPath, vendoData, indexPath, index](Transaction& tx) {
        return createVendoBody(&tx, vendoPath, vendoData, indexPath, index);
    };
    // If the transaction throws, the caches are not invalidated and no model is returned. The
    // returned model carries local _now() times, not the server timestamp.
    co_await m_store->runTransaction(std::move(body));
    _invalidateVendoCaches(uid, id);
    co_return vendo;
}

QCoro::Task<void> DatabaseService::updateVendo(VendoModel vendo, QString name, QString uid, QString vendoKey,
                                               QString vlan) {
    const QString key = vendoKey.toUpper();
    // The stored key is compared as it stands with the uppercased input. A stored "AB1" and a
    // given "ab1" count as unchanged.
    const bool keyChanged = vendo.vendoKey() != key;
    const QString newIndexPath = _vendoKeyIndexRef(key);
    // A stored key that cannot be one path segment was never reserved.
    const QString oldIndexPath = _isPathSegment(vendo.vendoKey()) ? _vendoKeyIndexRef(vendo.vendoKey()) : QString();
    const VendoModel updated = vendo.copyWith(name.trimmed(), _now(), key, vlan.trimmed());
    const QString vendoPath = _vendoRef(uid, vendo.vendoId());
    const ValueMap vendoData = updated.toMap();
    const ValueMap index = keyIndexFields(uid, vendo.vendoId(), updated.name(), updated.vlan());
    // Every value is copied into the lambda, so each retry of the body starts from the same
    // inputs.
    DocumentStore::TransactionBody body = [uid, keyChanged, oldIndexPath, newIndexPath, vendoPath, vendoData,
                                           index](Transaction& tx) {
        return updateVendoBody(&tx, uid, keyChanged, oldIndexPath, newIndexPath, vendoPath, vendoData, index);
    };
    co_await m_store->runTransaction(std::move(body));
    _invalidateVendoCaches(uid, vendo.vendoId());
}

// The vendo's transactions and coins-outs go first, then the vendo, then its key reservation. A
// throw at any step stops the later ones and leaves the caches as they were.
QCoro::Task<void> DatabaseService::deleteVendo(QString uid, VendoModel vendo) {
    const Value id(vendo.vendoId());
    co_await _deleteCollection(Query(_vendoTransactionsRef(uid)).where(QStringLiteral("vendoId"), FilterOp::Equal, id));
    co_await _deleteCollection(Query(_vendoCoinsOutsRef(uid)).where(QStringLiteral("vendoId"), FilterOp::Equal, id));
    co_await m_store->remove(_vendoRef(uid, vendo.vendoId()));
    co_await _removeVendoKeyIndex(uid, vendo.vendoKey());
    _invalidateVendoCaches(uid, vendo.vendoId());
}

QCoro::Task<void> DatabaseService::_removeVendoKeyIndex(QString uid, QString vendoKey) {
    const QString key = vendoKey.toUpper();
    // A key that is not one path segment has no index document, so nothing is read or written.
    if (!_isPathSegment(key)) co_return;
    const QString indexPath = _vendoKeyIndexRef(key);
    DocumentStore::TransactionBody body = [uid, indexPath](Transaction& tx) {
        return removeKeyIndexBody(&tx, uid, indexPath);
    };
    co_await m_store->runTransaction(std::move(body));
}

// --- Voucher-type scripts ---

QCoro::Task<QList<VoucherTypeScriptModel>> DatabaseService::getVoucherTypeScripts(QString uid, bool forceRefresh) {
    if (forceRefresh) _invalidateVoucherTypeScriptCaches(uid);
    return _cached<QList<VoucherTypeScriptModel>>(
        QStringLiteral("voucher_type_scripts:") + uid, [this, uid] { return _loadVoucherTypeScripts(uid); },
        kListLifetime);
}

// Unlike _loadVendos there is no catch or log here, so a failed query simply propagates out of the
// cached load.
QCoro::Task<QList<VoucherTypeScriptModel>> DatabaseService::_loadVoucherTypeScripts(QString uid) {
    const QuerySnapshot snap =
        co_await m_store->query(Query(_voucherTypeScriptsRef(uid)).orderBy(QStringLiteral("createdAt"), true));
    QList<VoucherTypeScriptModel> list;
    list.reserve(snap.size());
    for (const auto& doc : snap.docs) list.append(VoucherTypeScriptModel::fromMap(doc.id, doc.data, *m_clock));
    co_return list;
}

QCoro::Task<VoucherTypeScriptModel> DatabaseService::createVoucherTypeScript(double amount, QString script, QString uid,
                                                                             QString validity, VendoModel vendo) {
    const QString id = m_store->newId();
    // The record copies the vendo's id, name and key as they are at creation. This code does not
    // update them when the vendo changes later.
    VoucherTypeScriptModel record(id, amount, validity, vendo.vendoId(), vendo.name(), vendo.vendoKey(), script,
                                  _now());
    co_await m_store->set(_voucherTypeScriptRef(uid, id), record.toMap());
    _invalidateVoucherTypeScriptCaches(uid);
    co_return record;
}

QCoro::Task<void> DatabaseService::deleteVoucherTypeScript(QString scriptId, QString uid) {
    // The caches are dropped only after the removal succeeds.
    co_await m_store->remove(_voucherTypeScriptRef(uid, scriptId));
    _invalidateVoucherTypeScriptCaches(uid);
}

}  // namespace pennawick
