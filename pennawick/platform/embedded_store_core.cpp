#include "platform/embedded_store_core.h"

#include "core/log.h"

#include <algorithm>
#include <chrono>

namespace pennawick {

namespace embedded {

StoreError invalid(QString message) { return StoreError(QStringLiteral("invalid-argument"), std::move(message)); }

QString codeFor(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("data-loss");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: return QStringLiteral("unavailable");
    case SQLITE_FULL: return QStringLiteral("resource-exhausted");
    default: return QStringLiteral("internal");
    }
}

bool isCollectionPath(const QString& path) {
    if (path.isEmpty()) return false;
    const auto parts = path.split(QLatin1Char('/'));
    for (const auto& p : parts)
        if (p.isEmpty()) return false;
    return parts.size() % 2 == 1;
}

void requireDocumentPath(const QString& path) {
    if (!isDocumentPath(path)) throw invalid(QStringLiteral("Invalid document path \"%1\".").arg(path));
}

void requireFieldName(const QString& field) {
    if (field.isEmpty()) throw invalid(QStringLiteral("A field name must not be empty."));
}

}  // namespace embedded

namespace {

// The write's data with every server-timestamp marker replaced by the commit time.
Value resolveMarkers(const Value& v, const Value& commitTime, bool inList);
ValueMap resolveMarkers(const ValueMap& m, const Value& commitTime, bool inList) {
    ValueMap out;
    for (const auto& [k, v] : m) out.insert(k, resolveMarkers(v, commitTime, inList));
    return out;
}
Value resolveMarkers(const Value& v, const Value& commitTime, bool inList) {
    switch (v.type()) {
    case Value::Type::ServerTimestamp:
        if (inList) throw embedded::invalid(QStringLiteral("A server timestamp cannot be written inside a list."));
        return commitTime;
    case Value::Type::Map: return Value(resolveMarkers(v.toMap(), commitTime, inList));
    case Value::Type::List: {
        ValueList out;
        out.reserve(v.toList().size());
        for (const auto& e : v.toList()) out.push_back(resolveMarkers(e, commitTime, true));
        return Value(std::move(out));
    }
    default: return v;
    }
}

}  // namespace

using Core = EmbeddedDocumentStore::Core;
using namespace embedded;

Core::~Core() {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    for (auto& [sql, st] : queryStatements) sqlite3_finalize(st);
    if (db) sqlite3_close_v2(db);
}

// What the operator reads of a failed store call; SQLite's own words and the file go to the log.
QString embedded::operatorText(int rc) {
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL: return QStringLiteral("The store is busy. Try again.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("The stored data is damaged and cannot be read.");
    case SQLITE_FULL: return QStringLiteral("The disk is full. Free some space and try again.");
    case SQLITE_READONLY:
    case SQLITE_PERM: return QStringLiteral("The store cannot be changed: its file is read-only.");
    case SQLITE_CANTOPEN: return QStringLiteral("The store cannot be opened.");
    case SQLITE_IOERR: return QStringLiteral("The store could not be read or written. Try again.");
    case SQLITE_NOMEM: return QStringLiteral("The program ran out of memory. Try again.");
    default: return QStringLiteral("The store could not do what was asked.");
    }
}

void Core::fail(int rc, const QString& what) const {
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    qCWarning(lcStore).noquote() << QStringLiteral("%1 (store file %2): %3").arg(what, path, detail);
    throw StoreError(codeFor(rc), operatorText(rc));
}

// Query statements vary with the query's shape. Their cache is only ever emptied here, when
// none of them is running (queries never run inside one another).
Core::Statement Core::prepareQuery(const std::string& sql) {
    if (queryStatements.size() > 100 && !queryStatements.count(sql)) {
        for (auto& [s, st] : queryStatements) sqlite3_finalize(st);
        queryStatements.clear();
    }
    return prepareIn(queryStatements, sql);
}

Core::Statement Core::prepareIn(std::unordered_map<std::string, sqlite3_stmt*>& cache, const std::string& sql) {
    auto it = cache.find(sql);
    if (it == cache.end()) {
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        if (rc != SQLITE_OK) fail(rc, QStringLiteral("Store query failed"));
        it = cache.emplace(sql, st).first;
    }
    return Statement(*this, it->second);
}

void Core::exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("Store command failed"));
}

qint64 Core::pragmaInt(const char* sql) {
    auto st = prepare(sql);
    return st.step() ? st.int64(0) : 0;
}

void Core::begin() { exec("BEGIN IMMEDIATE"); }
void Core::commitWrite() { exec("COMMIT"); }
void Core::rollback() {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Ids handed out inside the rolled-back transaction no longer exist.
    collectionIds.clear();
    fieldIds.clear();
}

std::optional<qint64> Core::findCollection(const QString& collPath) {
    if (auto it = collectionIds.constFind(collPath); it != collectionIds.cend()) return *it;
    auto st = prepare("SELECT id FROM collections WHERE path = ?");
    st.bind(1, collPath);
    if (!st.step()) return std::nullopt;
    const qint64 id = st.int64(0);
    collectionIds.insert(collPath, id);
    return id;
}

qint64 Core::ensureCollection(const QString& collPath) {
    if (auto id = findCollection(collPath)) return *id;
    prepare("INSERT INTO collections(path, cid) VALUES(?, ?)").bind(1, collPath).bind(2, lastSegment(collPath)).step();
    const qint64 id = sqlite3_last_insert_rowid(db);
    collectionIds.insert(collPath, id);
    return id;
}

std::optional<qint64> Core::findField(const QString& name) {
    if (auto it = fieldIds.constFind(name); it != fieldIds.cend()) return *it;
    auto st = prepare("SELECT id FROM fields WHERE name = ?");
    st.bind(1, name);
    if (!st.step()) return std::nullopt;
    const qint64 id = st.int64(0);
    fieldIds.insert(name, id);
    return id;
}

qint64 Core::ensureField(const QString& name) {
    if (auto id = findField(name)) return *id;
    prepare("INSERT INTO fields(name) VALUES(?)").bind(1, name).step();
    const qint64 id = sqlite3_last_insert_rowid(db);
    fieldIds.insert(name, id);
    return id;
}

Core::Versioned Core::read(const QString& docPath) {
    requireDocumentPath(docPath);
    Versioned out;
    out.snapshot.path = docPath;
    out.snapshot.id = lastSegment(docPath);
    const auto coll = findCollection(parentPath(docPath));
    if (!coll) return out;
    auto st = prepare("SELECT version, data FROM documents WHERE coll = ? AND id = ?");
    st.bind(1, *coll).bind(2, out.snapshot.id);
    if (st.step()) {
        out.version = st.int64(0);
        out.snapshot.exists = true;
        out.snapshot.data = st.document(1, docPath);
    }
    return out;
}

qint64 Core::currentVersion(const QString& docPath) {
    const auto coll = findCollection(parentPath(docPath));
    if (!coll) return 0;
    auto st = prepare("SELECT version FROM documents WHERE coll = ? AND id = ?");
    st.bind(1, *coll).bind(2, lastSegment(docPath));
    return st.step() ? st.int64(0) : 0;
}

std::optional<Core::CompositeEntry> Core::compositeEntry(const CompositeIndex& def, const ValueMap& data) {
    CompositeEntry e;
    for (const auto& f : def.equalityFields) {
        const Value* v = data.find(f);
        if (!v) return std::nullopt;
        store_codec::appendOrderKey(e.eq, *v);
    }
    const Value* o = data.find(def.orderField);
    if (!o) return std::nullopt;
    e.key = store_codec::orderKey(*o);
    if (!def.sumField.isEmpty()) e.summed = store_sum::summedOf(data.find(def.sumField));
    return e;
}

void Core::insertComposite(qint64 ix, qint64 coll, const CompositeEntry& e, const QString& id, qint64 doc) {
    auto st = prepare("INSERT INTO composite_index(ix, coll, eq, key, id, doc, summed) VALUES(?, ?, ?, ?, ?, ?, ?)");
    st.bind(1, ix).bind(2, coll).bind(3, e.eq).bind(4, e.key).bind(5, id).bind(6, doc).bindSummed(7, e.summed);
    st.step();
}

std::vector<std::pair<QString, QByteArray>> Core::fieldKeys(const ValueMap& data) {
    std::vector<std::pair<QString, QByteArray>> out;
    out.reserve(static_cast<size_t>(data.size()));
    for (const auto& [k, v] : data) out.emplace_back(k, store_codec::orderKey(v));
    return out;
}

// Brings the document and its index entries from `before` to `after` (either may be absent).
void Core::writeDocument(qint64 coll, const QString& collPath, const QString& id, std::optional<qint64> n,
                   const std::optional<ValueMap>& before, const std::optional<ValueMap>& after, qint64 version) {
    if (after) {
        const QByteArray bytes = store_codec::encodeDocument(*after);
        if (n) {
            prepare("UPDATE documents SET version = ?, data = ? WHERE n = ?").bind(1, version).bind(2, bytes).bind(3, *n).step();
        } else {
            prepare("INSERT INTO documents(coll, id, version, data) VALUES(?, ?, ?, ?)")
                .bind(1, coll)
                .bind(2, id)
                .bind(3, version)
                .bind(4, bytes)
                .step();
            n = sqlite3_last_insert_rowid(db);
        }
    } else if (n) {
        prepare("DELETE FROM documents WHERE n = ?").bind(1, *n).step();
    }

    const auto oldKeys = before ? fieldKeys(*before) : std::vector<std::pair<QString, QByteArray>>{};
    const auto newKeys = after ? fieldKeys(*after) : std::vector<std::pair<QString, QByteArray>>{};
    auto keyIn = [](const auto& list, const QString& name) -> const QByteArray* {
        for (const auto& [k, key] : list)
            if (k == name) return &key;
        return nullptr;
    };
    for (const auto& [name, key] : oldKeys) {
        const QByteArray* now = keyIn(newKeys, name);
        if (now && *now == key) continue;
        prepare("DELETE FROM field_index WHERE coll = ? AND field = ? AND key = ? AND id = ?")
            .bind(1, coll)
            .bind(2, ensureField(name))
            .bind(3, key)
            .bind(4, id)
            .step();
    }
    for (const auto& [name, key] : newKeys) {
        const QByteArray* was = keyIn(oldKeys, name);
        if (was && *was == key) continue;
        prepare("INSERT INTO field_index(coll, field, key, id, doc) VALUES(?, ?, ?, ?, ?)")
            .bind(1, coll)
            .bind(2, ensureField(name))
            .bind(3, key)
            .bind(4, id)
            .bind(5, *n)
            .step();
    }

    const QString cid = lastSegment(collPath);
    for (const auto& c : composites) {
        if (c.def.collectionId != cid) continue;
        const auto was = before ? compositeEntry(c.def, *before) : std::nullopt;
        const auto now = after ? compositeEntry(c.def, *after) : std::nullopt;
        if (was == now) continue;
        if (was) {
            prepare("DELETE FROM composite_index WHERE ix = ? AND coll = ? AND eq = ? AND key = ? AND id = ?")
                .bind(1, c.id)
                .bind(2, coll)
                .bind(3, was->eq)
                .bind(4, was->key)
                .bind(5, id)
                .step();
        }
        if (now) insertComposite(c.id, coll, *now, id, *n);
    }
}

void Core::applyWrite(const Write& w, qint64 version) {
    const QString collPath = parentPath(w.path);
    const QString id = lastSegment(w.path);
    const std::optional<qint64> coll = w.kind == Write::Kind::Delete ? findCollection(collPath) : ensureCollection(collPath);
    if (!coll) return;

    std::optional<qint64> n;
    std::optional<ValueMap> before;
    bool damaged = false;
    {
        auto st = prepare("SELECT n, data FROM documents WHERE coll = ? AND id = ?");
        st.bind(1, *coll).bind(2, id);
        if (st.step()) {
            n = st.int64(0);
            try {
                before = st.document(1, w.path);
            } catch (const StoreError&) {
                // A damaged document can be replaced or deleted, never merged into.
                if (w.kind == Write::Kind::Merge) throw;
                damaged = true;
            }
        }
    }
    if (damaged) {
        // Its index entries are unknown: find them the slow way.
        prepare("DELETE FROM field_index WHERE coll = ? AND id = ?").bind(1, *coll).bind(2, id).step();
        prepare("DELETE FROM composite_index WHERE coll = ? AND id = ?").bind(1, *coll).bind(2, id).step();
    }
    std::optional<ValueMap> after;
    switch (w.kind) {
    case Write::Kind::Delete:
        if (!n) return;
        break;
    case Write::Kind::Set: after = w.data; break;
    case Write::Kind::Merge:
        after = before.value_or(ValueMap());
        for (const auto& [k, v] : w.data) after->insert(k, v);
        checkWriteLimits(w.path, *after);  // the merged document must fit as well
        break;
    }
    writeDocument(*coll, collPath, id, n, before, after, version);
}

Timestamp Core::nextCommitTime() {
    using namespace std::chrono;
    // Microseconds, as Firestore keeps them; never twice the same time in one run.
    qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    us = std::max(us, lastCommitMicros + 1);
    lastCommitMicros = us;
    qint64 s = us / 1'000'000, rest = us % 1'000'000;
    if (rest < 0) {
        rest += 1'000'000;
        --s;
    }
    return Timestamp{s, static_cast<qint32>(rest * 1000)};
}

// Commits the writes at once, or nothing. With `reads`, first checks that none of those
// documents changed since it was read; when one did, writes nothing and returns false.
bool Core::commit(const std::vector<Write>& writes, const std::vector<std::pair<QString, qint64>>& reads) {
    if (writes.empty() && reads.empty()) return true;
    const Value commitTime(nextCommitTime());
    std::vector<Write> resolved;
    resolved.reserve(writes.size());
    for (const auto& w : writes) {
        requireDocumentPath(w.path);
        if (w.kind != Write::Kind::Delete) checkWriteLimits(w.path, w.data);
        resolved.push_back({w.kind, w.path, w.kind == Write::Kind::Delete ? ValueMap() : resolveMarkers(w.data, commitTime, false)});
    }

    QSet<QString> docs, colls;
    begin();
    try {
        for (const auto& [p, version] : reads) {
            if (currentVersion(p) != version) {
                rollback();
                return false;
            }
        }
        qint64 version = 0;
        {
            auto st = prepare("UPDATE meta SET value = value + 1 WHERE key = 'version' RETURNING value");
            if (!st.step()) {
                qCWarning(lcStore).noquote() << "The store file" << path << "has no version record.";
                throw StoreError(QStringLiteral("data-loss"), operatorText(SQLITE_CORRUPT));
            }
            version = st.int64(0);
        }
        for (const auto& w : resolved) {
            applyWrite(w, version);
            docs.insert(w.path);
            colls.insert(parentPath(w.path));
        }
        commitWrite();
    } catch (...) {
        rollback();
        throw;
    }
    notify(docs, colls);
    return true;
}

}  // namespace pennawick
