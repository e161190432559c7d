#include "platform/embedded_store_core.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace pennawick {

namespace {

// "PWKS" in the SQLite header marks a file as this program's store.
constexpr qint64 kApplicationId = 0x50574B53;
constexpr int kSchemaVersion = 2;

// The tables and indexes every format has. A file is checked against its format's at open.
constexpr const char* kSchemaCommon =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value ANY) WITHOUT ROWID;"
    "CREATE TABLE collections(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, cid TEXT NOT NULL);"
    "CREATE INDEX collections_cid ON collections(cid);"
    "CREATE TABLE fields(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE documents(n INTEGER PRIMARY KEY, coll INTEGER NOT NULL, id TEXT NOT NULL,"
    " version INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(coll, id));"
    "CREATE TABLE field_index(coll INTEGER NOT NULL, field INTEGER NOT NULL, key BLOB NOT NULL,"
    " id TEXT NOT NULL, doc INTEGER NOT NULL, PRIMARY KEY(coll, field, key, id)) WITHOUT ROWID;";

// Format 1's composite tables, as files made before format 2 hold them.
constexpr const char* kComposites1 =
    "CREATE TABLE composite_defs(id INTEGER PRIMARY KEY, cid TEXT NOT NULL, eq_fields TEXT NOT NULL,"
    " order_field TEXT NOT NULL);"
    "CREATE TABLE composite_index(ix INTEGER NOT NULL, coll INTEGER NOT NULL, eq BLOB NOT NULL,"
    " key BLOB NOT NULL, id TEXT NOT NULL, doc INTEGER NOT NULL,"
    " PRIMARY KEY(ix, coll, eq, key, id)) WITHOUT ROWID;";

// Format 2: an index may carry one summed field's value per entry, so a sum over its range reads
// no document. `summed` has no declared type, so SQLite keeps each value as it was bound (a REAL
// 2.0 stays REAL): see bindSummed for what each kind of value is stored as.
constexpr const char* kComposites2 =
    "CREATE TABLE composite_defs(id INTEGER PRIMARY KEY, cid TEXT NOT NULL, eq_fields TEXT NOT NULL,"
    " order_field TEXT NOT NULL, sum_field TEXT NOT NULL);"
    "CREATE TABLE composite_index(ix INTEGER NOT NULL, coll INTEGER NOT NULL, eq BLOB NOT NULL,"
    " key BLOB NOT NULL, id TEXT NOT NULL, doc INTEGER NOT NULL, summed,"
    " PRIMARY KEY(ix, coll, eq, key, id)) WITHOUT ROWID;";

std::string schemaOf(int version) { return std::string(kSchemaCommon) + (version == 1 ? kComposites1 : kComposites2); }

// The file holds the router logins of the connections: only its owner may read it. SQLite
// gives its log and shared-memory files the mode of the database file.
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;

}  // namespace

using Core = EmbeddedDocumentStore::Core;
using namespace embedded;

[[noreturn]] void Core::refuse(const QString& why) const {
    throw StoreError(QStringLiteral("failed-precondition"),
                     QStringLiteral("%1 is not a store file of this program (%2); it was left as it is.").arg(path, why));
}

// Looks at the file's header before SQLite touches it: SQLite would otherwise roll back a hot
// journal or change the journal mode of whatever file it is given.
void Core::checkHeader() const {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw StoreError(QStringLiteral("unavailable"), QStringLiteral("Cannot read the store file %1: %2").arg(path, f.errorString()));
    const QByteArray head = f.read(100);
    if (head.size() < 100 || std::memcmp(head.constData(), "SQLite format 3\0", 16) != 0)
        refuse(QStringLiteral("not an SQLite database, or damaged"));
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    const qint64 appId = (qint64(h[68]) << 24) | (h[69] << 16) | (h[70] << 8) | h[71];
    if (appId != kApplicationId) refuse(QStringLiteral("an SQLite database of another program"));
}

void Core::createPrivately(const QFileInfo& info) const {
    QStringList missing;
    for (QDir d(info.absolutePath()); !d.exists(); d.setPath(QFileInfo(d.absolutePath()).absolutePath())) {
        missing.prepend(d.absolutePath());
        if (d.isRoot()) break;
    }
    for (const auto& folder : missing)
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && !QDir(folder).exists())
            throw StoreError(QStringLiteral("unavailable"), QStringLiteral("Cannot create the folder of the store file %1.").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileMode))
        throw StoreError(QStringLiteral("unavailable"), QStringLiteral("Cannot create the store file %1: %2").arg(path, f.errorString()));
}

void Core::tightenModes() const {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString f = path + suffix;
        if (QFile::exists(f) && !QFile::setPermissions(f, kFileMode))
            qCWarning(lcStore).noquote() << "Cannot make the store file private:" << f;
    }
}

[[noreturn]] void Core::damaged(const QString& why) const {
    throw StoreError(QStringLiteral("data-loss"), QStringLiteral("The store file %1 is damaged (%2); it was left as it is.").arg(path, why));
}

// The file's tables and indexes must be exactly those of the format. With `everyPage`, SQLite's
// quick check (every page and record readable, indexes in order) must pass as well: it reads the
// whole file, about 150 ms per 100,000 sales.
void Core::checkIntegrity(int version, bool everyPage) {
    using Entry = std::tuple<QString, QString, QString>;  // type, name, definition
    auto entries = [](Core& c) {
        std::map<QString, Entry> out;
        auto st = c.prepare("SELECT type, name, ifnull(sql, '') FROM sqlite_schema WHERE name NOT LIKE 'sqlite_stat%'");
        while (st.step()) out.emplace(st.text(1), Entry{st.text(0), st.text(1), st.text(2)});
        return out;
    };
    auto model = [&](int v) {
        Core model;
        model.path = QStringLiteral(":memory:");
        if (sqlite3_open(":memory:", &model.db) != SQLITE_OK) model.fail(SQLITE_NOMEM, QStringLiteral("Cannot check the store"));
        model.exec(schemaOf(v).c_str());
        return entries(model);
    };
    static const std::map<int, std::map<QString, Entry>> formats = {{1, model(1)}, {2, model(2)}};
    const auto& wanted = formats.at(version);
    const auto found = entries(*this);
    for (const auto& [name, entry] : wanted) {
        const auto it = found.find(name);
        if (it == found.end()) damaged(QStringLiteral("%1 %2 is missing").arg(std::get<0>(entry), name));
        if (it->second != entry) damaged(QStringLiteral("%1 %2 is not as this program made it").arg(std::get<0>(entry), name));
    }
    for (const auto& [name, entry] : found)
        if (!wanted.count(name)) damaged(QStringLiteral("it holds an unknown %1 %2").arg(std::get<0>(entry), name));
    if (!everyPage) return;
    qCInfo(lcStore).noquote() << "embedded store: not closed cleanly last time, checking every page:" << path;
    auto st = prepare("PRAGMA quick_check(1)");
    const QString result = st.step() ? st.text(0) : QStringLiteral("no answer from the check");
    if (result != QLatin1String("ok")) damaged(result);
}

void Core::open(const std::vector<CompositeIndex>& indexes) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) refuse(QStringLiteral("not a file"));
    const bool fresh = !info.exists() || info.size() == 0;
    if (!fresh) checkHeader();
    // SQLite deletes the log when the last connection closes: one left beside the file means the
    // program that had it open ended without closing it (or still has it open). Only then is the
    // whole file checked before use; damage a cleanly closed file gets later is an error of the
    // read that meets it.
    // SQLite keeps the log beside the file a symbolic link leads to.
    const QString real = info.exists() ? info.canonicalFilePath() : path;
    const bool unclean = !fresh && QFileInfo::exists(real + QStringLiteral("-wal"));
    if (!info.exists()) createPrivately(info);
    tightenModes();

    const QByteArray file = QDir::toNativeSeparators(path).toUtf8();  // SQLite takes UTF-8 names everywhere
    int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("Cannot open the store"));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Until the file has passed its checks, closing must not fold a left-over log into it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    int version = 0;
    try {
        version = checkFormat(fresh, unclean);
    } catch (const StoreError& e) {
        // SQLite's own word for damage it met on the way, in the same form as the checks'.
        if (e.code() != QLatin1String("data-loss") || e.message().endsWith(QLatin1String("it was left as it is.")))
            throw;
        damaged(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    configure(indexes, version);
}

// What the file must be before anything is written to it; gives its format.
int Core::checkFormat(bool fresh, bool everyPage) {
    const qint64 appId = pragmaInt("PRAGMA application_id");
    if (appId != kApplicationId) {
        const bool blank = appId == 0 && pragmaInt("SELECT count(*) FROM sqlite_schema") == 0;
        if (!fresh || !blank) refuse(QStringLiteral("an SQLite database of another program"));
        createSchema();
    }
    const qint64 version = pragmaInt("PRAGMA user_version");
    if (version > kSchemaVersion)
        throw StoreError(QStringLiteral("failed-precondition"),
                         QStringLiteral("The store file %1 was made by a newer version of this program (format %2); it was left as it is.")
                             .arg(path)
                             .arg(version));
    if (version < 1) refuse(QStringLiteral("unknown format %1").arg(version));
    checkIntegrity(static_cast<int>(version), everyPage);
    if (pragmaInt("SELECT count(*) FROM meta WHERE key = 'version'") != 1) damaged(QStringLiteral("no version record"));
    return static_cast<int>(version);
}

void Core::configure(const std::vector<CompositeIndex>& indexes, int version) {
    {
        auto st = prepare("PRAGMA journal_mode=WAL");
        if (!st.step() || st.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw StoreError(QStringLiteral("unavailable"), QStringLiteral("The store file %1 cannot use a write-ahead log.").arg(path));
    }
    // FULL: a commit is on disk before it returns, power loss included.
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA cache_size=-16000");
    exec("PRAGMA temp_store=MEMORY");
    registerFunctions();
    if (version < kSchemaVersion) upgrade(indexes);
    else syncComposites(indexes);
    qCDebug(lcStore).noquote() << "embedded store open:" << path;
}

// Format 1 to 2 in one transaction: the composite tables take their new form and their entries
// are built again from the documents (a damaged one gets none). On any failure the file stays as
// it was.
void Core::upgrade(const std::vector<CompositeIndex>& indexes) {
    begin();
    try {
        exec("DROP TABLE composite_index; DROP TABLE composite_defs;");
        exec(kComposites2);
        exec(QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
        syncComposites(indexes, true);
        commitWrite();
    } catch (const StoreError& e) {
        rollback();
        throw StoreError(e.code(), QStringLiteral("The store file %1 could not be brought to format %2 (%3); it was left as it is.")
                                       .arg(path)
                                       .arg(kSchemaVersion)
                                       .arg(e.message()));
    } catch (...) {
        rollback();
        throw;
    }
    qCInfo(lcStore).noquote() << "embedded store: brought to format" << kSchemaVersion << ":" << path;
}

void Core::createSchema() {
    begin();
    try {
        exec(QByteArray("PRAGMA application_id=" + QByteArray::number(kApplicationId)).constData());
        exec(QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
        exec(schemaOf(kSchemaVersion).c_str());
        exec("INSERT INTO meta(key, value) VALUES('version', 0)");
        commitWrite();
    } catch (...) {
        rollback();
        throw;
    }
}

QString Core::encodeFieldList(const QStringList& fields) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(fields)).toJson(QJsonDocument::Compact));
}

// Brings the composite indexes to `wanted`; `inTransaction` when the caller has begun one.
void Core::syncComposites(const std::vector<CompositeIndex>& wanted, bool inTransaction) {
    for (const auto& c : wanted) {
        if (c.collectionId.isEmpty() || c.collectionId.contains(QLatin1Char('/')) || c.orderField.isEmpty() ||
            c.equalityFields.contains(c.orderField) || c.equalityFields.contains(QString()))
            throw invalid(QStringLiteral("Invalid composite index on \"%1\".").arg(c.collectionId));
    }
    std::vector<Composite> stored;
    {
        auto st = prepare("SELECT id, cid, eq_fields, order_field, sum_field FROM composite_defs ORDER BY id");
        while (st.step()) {
            Composite c;
            c.id = st.int64(0);
            c.def.collectionId = st.text(1);
            for (const auto& f : QJsonDocument::fromJson(st.text(2).toUtf8()).array()) c.def.equalityFields << f.toString();
            c.def.orderField = st.text(3);
            c.def.sumField = st.text(4);
            stored.push_back(std::move(c));
        }
    }
    auto has = [](const auto& list, const CompositeIndex& def, auto get) {
        return std::any_of(list.begin(), list.end(), [&](const auto& x) { return get(x) == def; });
    };
    std::vector<Composite> kept, dropped;
    for (auto& c : stored)
        (has(wanted, c.def, [](const CompositeIndex& x) { return x; }) ? kept : dropped).push_back(c);
    std::vector<CompositeIndex> added;
    for (const auto& w : wanted)
        if (!has(kept, w, [](const Composite& x) { return x.def; }) &&
            !has(added, w, [](const CompositeIndex& x) { return x; }))
            added.push_back(w);
    if (dropped.empty() && added.empty()) {
        composites = std::move(kept);
        return;
    }
    if (!inTransaction) begin();
    try {
        for (const auto& c : dropped) {
            prepare("DELETE FROM composite_index WHERE ix = ?").bind(1, c.id).step();
            prepare("DELETE FROM composite_defs WHERE id = ?").bind(1, c.id).step();
        }
        for (const auto& def : added) {
            prepare("INSERT INTO composite_defs(cid, eq_fields, order_field, sum_field) VALUES(?, ?, ?, ?)")
                .bind(1, def.collectionId)
                .bind(2, encodeFieldList(def.equalityFields))
                .bind(3, def.orderField)
                .bind(4, def.sumField)
                .step();
            Composite c{sqlite3_last_insert_rowid(db), def};
            if (const qint64 built = backfill(c); built > 0)
                qCDebug(lcStore) << "embedded store: indexed" << built << "documents of" << def.collectionId;
            kept.push_back(std::move(c));
        }
        if (!inTransaction) commitWrite();
    } catch (...) {
        if (!inTransaction) rollback();
        throw;
    }
    composites = std::move(kept);
}

qint64 Core::backfill(const Composite& c) {
    qint64 built = 0;
    std::vector<std::pair<qint64, QString>> colls;
    {
        auto st = prepare("SELECT id, path FROM collections WHERE cid = ?");
        st.bind(1, c.def.collectionId);
        while (st.step()) colls.emplace_back(st.int64(0), st.text(1));
    }
    for (const auto& [coll, collPath] : colls) {
        auto st = prepare("SELECT n, id, data FROM documents WHERE coll = ?");
        st.bind(1, coll);
        while (st.step()) {
            const QString id = st.text(1);
            const QString docPath = joinPath(collPath, id);
            ValueMap data;
            try {
                data = st.document(2, docPath);
            } catch (const StoreError&) {
                // One damaged document must not keep the store from opening, nor drop out of the
                // ranges it lies in: its entry is built from the keys the field index kept of it,
                // so a read over its range meets it and a sum over it fails.
                if (damagedEntry(c, coll, id, st.int64(0))) {
                    ++built;
                    qCWarning(lcStore).noquote() << "embedded store: a damaged document was indexed from its field keys:" << docPath;
                } else {
                    qCWarning(lcStore).noquote() << "embedded store: a damaged document has no keys for an index:" << docPath;
                }
                continue;
            }
            if (auto entry = compositeEntry(c.def, data)) {
                insertComposite(c.id, coll, *entry, id, st.int64(0));
                ++built;
            }
        }
    }
    return built;
}

bool Core::damagedEntry(const Composite& c, qint64 coll, const QString& id, qint64 doc) {
    auto keyOf = [&](const QString& field) -> std::optional<QByteArray> {
        auto st = prepare("SELECT f.key FROM field_index f JOIN fields n ON n.id = f.field"
                          " WHERE f.coll = ? AND n.name = ? AND f.id = ?");
        st.bind(1, coll).bind(2, field).bind(3, id);
        if (!st.step()) return std::nullopt;
        return st.blob(0);
    };
    QByteArray eq;
    for (const auto& f : c.def.equalityFields) {
        const auto key = keyOf(f);
        if (!key) return false;
        eq += *key;
    }
    const auto key = keyOf(c.def.orderField);
    if (!key) return false;
    auto st = prepare("INSERT INTO composite_index(ix, coll, eq, key, id, doc, summed) VALUES(?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, c.id).bind(2, coll).bind(3, eq).bind(4, *key).bind(5, id).bind(6, doc);
    if (c.def.sumField.isEmpty()) st.bindSummed(7, store_codec::NumberField{});
    else st.bind(7, QString::fromLatin1(store_sum::kSummedDamaged));
    st.step();
    return true;
}

}  // namespace pennawick
