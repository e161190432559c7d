#include "platform/embedded_store.h"

#include "core/log.h"
#include "platform/embedded_store_codec.h"
#include "platform/store_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <sqlite3.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <string>
#include <unordered_map>
#include <variant>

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
        if (inList) throw invalid(QStringLiteral("A server timestamp cannot be written inside a list."));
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

bool sameSnapshot(const DocumentSnapshot& a, const DocumentSnapshot& b) {
    return a.path == b.path && a.exists == b.exists && a.data == b.data;
}
bool sameSnapshot(const QuerySnapshot& a, const QuerySnapshot& b) {
    if (a.docs.size() != b.docs.size()) return false;
    for (size_t i = 0; i < a.docs.size(); ++i)
        if (!sameSnapshot(a.docs[i], b.docs[i])) return false;
    return true;
}

using Bind = std::variant<qint64, QByteArray, QString>;

struct Bound {
    QByteArray key;
    bool inclusive = true;
};

// How one query runs: which index range it walks, in which order, and what it checks per entry.
struct Plan {
    enum class Driver { Composite, Field, Equal, Scan };
    Driver driver = Driver::Scan;
    bool empty = false;  // no document can match
    QString collection;
    qint64 coll = 0;
    qint64 ix = 0;
    QByteArray eq;         // Composite: the equality values, key after key
    qint64 field = 0;      // Field and Equal
    QByteArray equalKey;   // Equal
    std::optional<Bound> lower, upper;
    std::vector<std::pair<qint64, QByteArray>> probes;  // further equalities (field, key)
    bool descending = false;
    std::optional<std::pair<QByteArray, QString>> afterPosition;  // (key, id), ordered drivers
    std::optional<QByteArray> afterKey;                           // ordered drivers
    std::optional<QString> afterId;                               // unordered drivers
    std::optional<int> limit;
    bool summedInEntries = false;  // Composite: its entries carry the summed field
};

void raiseLower(std::optional<Bound>& cur, Bound b) {
    if (!cur || b.key > cur->key) cur = std::move(b);
    else if (b.key == cur->key) cur->inclusive = cur->inclusive && b.inclusive;
}
void lowerUpper(std::optional<Bound>& cur, Bound b) {
    if (!cur || b.key < cur->key) cur = std::move(b);
    else if (b.key == cur->key) cur->inclusive = cur->inclusive && b.inclusive;
}

// The sum aggregates. Integers add exactly until a double joins them or they overflow; from then on
// the sum is the doubles' sum, in the order the rows come. Both give one 16-byte blob, the count of
// the range's rows (with the field or without) and the sum's bits: a REAL result would lose a NaN.
struct SumState {
    qint64 rows;
    qint64 integers;
    double all;
    bool inexact;

    void add(const store_codec::NumberField& f) {
        ++rows;
        switch (f.kind) {
        case store_codec::NumberField::Kind::None:
        case store_codec::NumberField::Kind::Other: return;
        case store_codec::NumberField::Kind::Integer:
            all += static_cast<double>(f.integer);
            if (!inexact && __builtin_add_overflow(integers, f.integer, &integers)) inexact = true;
            return;
        case store_codec::NumberField::Kind::Double:
            all += f.real;
            inexact = true;
            return;
        }
    }
};
constexpr int kSumResultBytes = 16;

SumState* sumState(sqlite3_context* ctx) {
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, sizeof(SumState)));  // zeroed at first
    if (!s) sqlite3_result_error_nomem(ctx);
    return s;
}

void failAsDamage(sqlite3_context* ctx, const char* what) {
    sqlite3_result_error(ctx, what, -1);
    sqlite3_result_error_code(ctx, SQLITE_CORRUPT);
}

// pw_sum(data, field): the field read from each document form without decoding the rest. A
// damaged document fails the statement as damage.
void documentSumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    SumState* s = sumState(ctx);
    if (!s) return;
    try {
        s->add(store_codec::numberField(static_cast<const char*>(sqlite3_value_blob(argv[0])), sqlite3_value_bytes(argv[0]),
                                        reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                                        sqlite3_value_bytes(argv[1])));
    } catch (...) {
        failAsDamage(ctx, "A stored document is damaged.");
    }
}

// What a composite entry's `summed` holds: NULL when the document lacks the field, its INTEGER or
// REAL, the text 'NaN' for a NaN (SQLite would keep a NaN REAL as NULL), an empty blob for a value
// that is not a number.
constexpr char kSummedNaN[] = "NaN";

store_codec::NumberField summedOf(const Value* v) {
    store_codec::NumberField f;
    if (!v) return f;
    if (v->isInteger()) {
        f.kind = store_codec::NumberField::Kind::Integer;
        f.integer = v->toInteger();
    } else if (v->isDouble()) {
        f.kind = store_codec::NumberField::Kind::Double;
        f.real = v->toDouble();
    } else {
        f.kind = store_codec::NumberField::Kind::Other;
    }
    return f;
}

bool sameSummed(const store_codec::NumberField& a, const store_codec::NumberField& b) {
    return a.kind == b.kind && a.integer == b.integer && std::bit_cast<quint64>(a.real) == std::bit_cast<quint64>(b.real);
}

// pw_sum_entry(summed): the same sum from the values the entries carry.
void entrySumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    SumState* s = sumState(ctx);
    if (!s) return;
    store_codec::NumberField f;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: break;  // no field: counted, adds nothing
    case SQLITE_INTEGER:
        f.kind = store_codec::NumberField::Kind::Integer;
        f.integer = sqlite3_value_int64(argv[0]);
        break;
    case SQLITE_FLOAT:
        f.kind = store_codec::NumberField::Kind::Double;
        f.real = sqlite3_value_double(argv[0]);
        break;
    case SQLITE_TEXT:
        if (sqlite3_value_bytes(argv[0]) != 3 || std::memcmp(sqlite3_value_text(argv[0]), kSummedNaN, 3) != 0)
            return failAsDamage(ctx, "A composite index entry is damaged.");
        f.kind = store_codec::NumberField::Kind::Double;
        f.real = std::numeric_limits<double>::quiet_NaN();
        break;
    default: f.kind = store_codec::NumberField::Kind::Other; break;
    }
    s->add(f);
}

void sumFinal(sqlite3_context* ctx) {
    const auto* s = static_cast<SumState*>(sqlite3_aggregate_context(ctx, 0));
    const qint64 rows = s ? s->rows : 0;
    const double sum = !s ? 0.0 : s->inexact ? s->all : static_cast<double>(s->integers);
    char out[kSumResultBytes];
    std::memcpy(out, &rows, 8);
    std::memcpy(out + 8, &sum, 8);
    sqlite3_result_blob(ctx, out, kSumResultBytes, SQLITE_TRANSIENT);
}

struct DocWatch {
    QString path;
    StreamSink<DocumentSnapshot> sink;
    std::optional<DocumentSnapshot> last;
};
struct QueryWatch {
    Query query;
    StreamSink<QuerySnapshot> sink;
    std::optional<QuerySnapshot> last;
};

}  // namespace

struct EmbeddedDocumentStore::Core {
    QString path;
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    std::unordered_map<std::string, sqlite3_stmt*> queryStatements;
    QHash<QString, qint64> collectionIds;
    QHash<QString, qint64> fieldIds;
    struct Composite {
        qint64 id = 0;
        CompositeIndex def;
    };
    std::vector<Composite> composites;
    store_codec::TextCache texts;
    qint64 lastCommitMicros = 0;
    std::map<qint64, DocWatch> docWatches;
    std::map<qint64, QueryWatch> queryWatches;

    ~Core() {
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        for (auto& [sql, st] : queryStatements) sqlite3_finalize(st);
        if (db) sqlite3_close_v2(db);
    }

    // ---- SQLite plumbing ----

    [[noreturn]] void fail(int rc, const QString& what) const {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        throw StoreError(codeFor(rc), QStringLiteral("%1 (store file %2): %3").arg(what, path, detail));
    }

    class Statement {
    public:
        Statement(Core& core, sqlite3_stmt* st) : m_core(core), m_st(st) {}
        Statement(const Statement&) = delete;
        ~Statement() {
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
        }
        Statement& bind(int i, qint64 v) {
            check(sqlite3_bind_int64(m_st, i, v));
            return *this;
        }
        Statement& bind(int i, const QByteArray& blob) {
            check(sqlite3_bind_blob(m_st, i, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Statement& bind(int i, const QString& text) {
            const QByteArray u = text.toUtf8();
            check(sqlite3_bind_text(m_st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT));
            return *this;
        }
        // A composite entry's summed value, in the form entrySumStep reads.
        Statement& bindSummed(int i, const store_codec::NumberField& f) {
            switch (f.kind) {
            case store_codec::NumberField::Kind::None: check(sqlite3_bind_null(m_st, i)); break;
            case store_codec::NumberField::Kind::Other: check(sqlite3_bind_zeroblob(m_st, i, 0)); break;
            case store_codec::NumberField::Kind::Integer: check(sqlite3_bind_int64(m_st, i, f.integer)); break;
            case store_codec::NumberField::Kind::Double:
                if (std::isnan(f.real)) check(sqlite3_bind_text(m_st, i, kSummedNaN, 3, SQLITE_STATIC));
                else check(sqlite3_bind_double(m_st, i, f.real));
                break;
            }
            return *this;
        }
        Statement& bind(int i, const Bind& b) {
            std::visit([&](const auto& v) { bind(i, v); }, b);
            return *this;
        }
        bool step() {
            const int rc = sqlite3_step(m_st);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            m_core.fail(rc, QStringLiteral("Store query failed"));
        }
        qint64 int64(int col) const { return sqlite3_column_int64(m_st, col); }
        double real(int col) const { return sqlite3_column_double(m_st, col); }
        bool isNull(int col) const { return sqlite3_column_type(m_st, col) == SQLITE_NULL; }
        QString text(int col) const {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, col)),
                                     sqlite3_column_bytes(m_st, col));
        }
        QByteArray blob(int col) const {
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, col)), sqlite3_column_bytes(m_st, col));
        }
        ValueMap document(int col, const QString& docPath) const {
            try {
                return store_codec::decodeDocument(static_cast<const char*>(sqlite3_column_blob(m_st, col)),
                                                   sqlite3_column_bytes(m_st, col), &m_core.texts);
            } catch (const StoreError&) {
                throw StoreError(QStringLiteral("data-loss"), QStringLiteral("Document \"%1\" is damaged in the store file %2.")
                                                                   .arg(docPath, m_core.path));
            }
        }

    private:
        void check(int rc) {
            if (rc != SQLITE_OK) m_core.fail(rc, QStringLiteral("Store query failed"));
        }
        Core& m_core;
        sqlite3_stmt* m_st;
    };

    Statement prepare(const std::string& sql) { return prepareIn(statements, sql); }

    // Query statements vary with the query's shape. Their cache is only ever emptied here, when
    // none of them is running (queries never run inside one another).
    Statement prepareQuery(const std::string& sql) {
        if (queryStatements.size() > 100 && !queryStatements.count(sql)) {
            for (auto& [s, st] : queryStatements) sqlite3_finalize(st);
            queryStatements.clear();
        }
        return prepareIn(queryStatements, sql);
    }

    Statement prepareIn(std::unordered_map<std::string, sqlite3_stmt*>& cache, const std::string& sql) {
        auto it = cache.find(sql);
        if (it == cache.end()) {
            sqlite3_stmt* st = nullptr;
            const int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
            if (rc != SQLITE_OK) fail(rc, QStringLiteral("Store query failed"));
            it = cache.emplace(sql, st).first;
        }
        return Statement(*this, it->second);
    }

    void exec(const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK) fail(rc, QStringLiteral("Store command failed"));
    }

    qint64 pragmaInt(const char* sql) {
        auto st = prepare(sql);
        return st.step() ? st.int64(0) : 0;
    }

    // A write transaction: everything between begin() and commitWrite() lands at once or not at all.
    void begin() { exec("BEGIN IMMEDIATE"); }
    void commitWrite() { exec("COMMIT"); }
    void rollback() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Ids handed out inside the rolled-back transaction no longer exist.
        collectionIds.clear();
        fieldIds.clear();
    }

    // ---- opening ----

    [[noreturn]] void refuse(const QString& why) const {
        throw StoreError(QStringLiteral("failed-precondition"),
                         QStringLiteral("%1 is not a store file of this program (%2); it was left as it is.").arg(path, why));
    }

    // Looks at the file's header before SQLite touches it: SQLite would otherwise roll back a hot
    // journal or change the journal mode of whatever file it is given.
    void checkHeader() const {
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

    // The file holds the router logins of the connections: only its owner may read it. SQLite
    // gives its log and shared-memory files the mode of the database file.
    static constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;

    void createPrivately(const QFileInfo& info) const {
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

    void tightenModes() const {
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString f = path + suffix;
            if (QFile::exists(f) && !QFile::setPermissions(f, kFileMode))
                qCWarning(lcStore).noquote() << "Cannot make the store file private:" << f;
        }
    }

    [[noreturn]] void damaged(const QString& why) const {
        throw StoreError(QStringLiteral("data-loss"), QStringLiteral("The store file %1 is damaged (%2); it was left as it is.").arg(path, why));
    }

    // The file's tables and indexes must be exactly those of the format, and SQLite's quick check
    // (every page and record readable, indexes in order) must pass.
    void checkIntegrity(int version) {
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
        auto st = prepare("PRAGMA quick_check(1)");
        const QString result = st.step() ? st.text(0) : QStringLiteral("no answer from the check");
        if (result != QLatin1String("ok")) damaged(result);
    }

    void open(const std::vector<CompositeIndex>& indexes) {
        const QFileInfo info(path);
        if (info.exists() && !info.isFile()) refuse(QStringLiteral("not a file"));
        const bool fresh = !info.exists() || info.size() == 0;
        if (!fresh) checkHeader();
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
            version = checkFormat(fresh);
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
    int checkFormat(bool fresh) {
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
        checkIntegrity(static_cast<int>(version));
        if (pragmaInt("SELECT count(*) FROM meta WHERE key = 'version'") != 1) damaged(QStringLiteral("no version record"));
        return static_cast<int>(version);
    }

    void configure(const std::vector<CompositeIndex>& indexes, int version) {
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

    void registerFunctions() {
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        const int rc = sqlite3_create_function_v2(db, "pw_sum", 2, flags, nullptr, nullptr, &documentSumStep, &sumFinal, nullptr);
        if (rc != SQLITE_OK) fail(rc, QStringLiteral("Cannot open the store"));
        const int rc2 = sqlite3_create_function_v2(db, "pw_sum_entry", 1, flags, nullptr, nullptr, &entrySumStep, &sumFinal, nullptr);
        if (rc2 != SQLITE_OK) fail(rc2, QStringLiteral("Cannot open the store"));
    }

    // Format 1 to 2 in one transaction: the composite tables take their new form and their entries
    // are built again from the documents. On any failure the file stays as it was.
    void upgrade(const std::vector<CompositeIndex>& indexes) {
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

    void createSchema() {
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

    static QString encodeFieldList(const QStringList& fields) {
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(fields)).toJson(QJsonDocument::Compact));
    }

    // Brings the composite indexes to `wanted`; `inTransaction` when the caller has begun one.
    void syncComposites(const std::vector<CompositeIndex>& wanted, bool inTransaction = false) {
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

    qint64 backfill(const Composite& c) {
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
                const ValueMap data = st.document(2, joinPath(collPath, id));
                if (auto entry = compositeEntry(c.def, data)) {
                    insertComposite(c.id, coll, *entry, id, st.int64(0));
                    ++built;
                }
            }
        }
        return built;
    }

    // ---- names ----

    std::optional<qint64> findCollection(const QString& collPath) {
        if (auto it = collectionIds.constFind(collPath); it != collectionIds.cend()) return *it;
        auto st = prepare("SELECT id FROM collections WHERE path = ?");
        st.bind(1, collPath);
        if (!st.step()) return std::nullopt;
        const qint64 id = st.int64(0);
        collectionIds.insert(collPath, id);
        return id;
    }
    qint64 ensureCollection(const QString& collPath) {
        if (auto id = findCollection(collPath)) return *id;
        prepare("INSERT INTO collections(path, cid) VALUES(?, ?)").bind(1, collPath).bind(2, lastSegment(collPath)).step();
        const qint64 id = sqlite3_last_insert_rowid(db);
        collectionIds.insert(collPath, id);
        return id;
    }
    std::optional<qint64> findField(const QString& name) {
        if (auto it = fieldIds.constFind(name); it != fieldIds.cend()) return *it;
        auto st = prepare("SELECT id FROM fields WHERE name = ?");
        st.bind(1, name);
        if (!st.step()) return std::nullopt;
        const qint64 id = st.int64(0);
        fieldIds.insert(name, id);
        return id;
    }
    qint64 ensureField(const QString& name) {
        if (auto id = findField(name)) return *id;
        prepare("INSERT INTO fields(name) VALUES(?)").bind(1, name).step();
        const qint64 id = sqlite3_last_insert_rowid(db);
        fieldIds.insert(name, id);
        return id;
    }

    // ---- reads ----

    struct Versioned {
        DocumentSnapshot snapshot;
        qint64 version = 0;  // 0: missing
    };

    Versioned read(const QString& docPath) {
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

    qint64 currentVersion(const QString& docPath) {
        const auto coll = findCollection(parentPath(docPath));
        if (!coll) return 0;
        auto st = prepare("SELECT version FROM documents WHERE coll = ? AND id = ?");
        st.bind(1, *coll).bind(2, lastSegment(docPath));
        return st.step() ? st.int64(0) : 0;
    }

    // ---- writes ----

    struct CompositeEntry {
        QByteArray eq, key;
        store_codec::NumberField summed;
        bool operator==(const CompositeEntry& o) const { return eq == o.eq && key == o.key && sameSummed(summed, o.summed); }
    };

    static std::optional<CompositeEntry> compositeEntry(const CompositeIndex& def, const ValueMap& data) {
        CompositeEntry e;
        for (const auto& f : def.equalityFields) {
            const Value* v = data.find(f);
            if (!v) return std::nullopt;
            store_codec::appendOrderKey(e.eq, *v);
        }
        const Value* o = data.find(def.orderField);
        if (!o) return std::nullopt;
        e.key = store_codec::orderKey(*o);
        if (!def.sumField.isEmpty()) e.summed = summedOf(data.find(def.sumField));
        return e;
    }

    void insertComposite(qint64 ix, qint64 coll, const CompositeEntry& e, const QString& id, qint64 doc) {
        auto st = prepare("INSERT INTO composite_index(ix, coll, eq, key, id, doc, summed) VALUES(?, ?, ?, ?, ?, ?, ?)");
        st.bind(1, ix).bind(2, coll).bind(3, e.eq).bind(4, e.key).bind(5, id).bind(6, doc).bindSummed(7, e.summed);
        st.step();
    }

    static std::vector<std::pair<QString, QByteArray>> fieldKeys(const ValueMap& data) {
        std::vector<std::pair<QString, QByteArray>> out;
        out.reserve(static_cast<size_t>(data.size()));
        for (const auto& [k, v] : data) out.emplace_back(k, store_codec::orderKey(v));
        return out;
    }

    // Brings the document and its index entries from `before` to `after` (either may be absent).
    void writeDocument(qint64 coll, const QString& collPath, const QString& id, std::optional<qint64> n,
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

    void applyWrite(const Write& w, qint64 version) {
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

    Timestamp nextCommitTime() {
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
    bool commit(const std::vector<Write>& writes, const std::vector<std::pair<QString, qint64>>& reads = {}) {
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
                if (!st.step()) throw StoreError(QStringLiteral("data-loss"), QStringLiteral("The store file %1 has no version record.").arg(path));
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

    // ---- queries ----

    // `sumField`: the field an aggregation sums, for an index whose entries carry it.
    Plan plan(const Query& q, const QString& sumField = QString()) {
        Plan p;
        if (!isCollectionPath(q.collectionPath)) throw invalid(QStringLiteral("Invalid collection path \"%1\".").arg(q.collectionPath));
        p.collection = q.collectionPath;
        if (q.limitCount && *q.limitCount < 1) throw invalid(QStringLiteral("A query limit must be at least 1."));
        p.limit = q.limitCount;
        if (q.afterDocument && q.afterValue) throw invalid(QStringLiteral("A query takes one cursor, not two."));

        QString rangeField;
        std::vector<const FieldFilter*> equalities, ranges;
        for (const auto& f : q.filters) {
            requireFieldName(f.field);
            if (f.op == FilterOp::Equal) {
                equalities.push_back(&f);
                continue;
            }
            if (!rangeField.isEmpty() && rangeField != f.field)
                throw invalid(QStringLiteral("Range filters on more than one field (%1, %2) are not supported.").arg(rangeField, f.field));
            rangeField = f.field;
            ranges.push_back(&f);
        }
        QString orderField;
        if (q.order) {
            requireFieldName(q.order->field);
            if (!rangeField.isEmpty() && q.order->field != rangeField)
                throw invalid(QStringLiteral("A query with a range filter on \"%1\" must be ordered by it, not by \"%2\".")
                                  .arg(rangeField, q.order->field));
            orderField = q.order->field;
            p.descending = q.order->descending;
        } else {
            orderField = rangeField;
        }
        if (q.afterValue && orderField.isEmpty()) throw invalid(QStringLiteral("A value cursor needs an order."));

        // Keys first: a bad value is an error even when the collection is empty.
        std::vector<std::pair<QString, QByteArray>> eqKeys;
        for (const auto* f : equalities) eqKeys.emplace_back(f->field, store_codec::orderKey(f->value));
        for (const auto* f : ranges) {
            const QByteArray key = store_codec::orderKey(f->value);
            switch (f->op) {
            case FilterOp::Greater:
            case FilterOp::GreaterOrEqual:
                raiseLower(p.lower, {key, f->op == FilterOp::GreaterOrEqual});
                lowerUpper(p.upper, {store_codec::kindEndKey(f->value), false});
                break;
            case FilterOp::Less:
            case FilterOp::LessOrEqual:
                raiseLower(p.lower, {store_codec::kindStartKey(f->value), true});
                lowerUpper(p.upper, {key, f->op == FilterOp::LessOrEqual});
                break;
            case FilterOp::Equal: break;
            }
        }
        if (q.afterDocument) {
            const auto& doc = *q.afterDocument;
            if (parentPath(doc.path) != q.collectionPath || !isDocumentPath(doc.path))
                throw invalid(QStringLiteral("The cursor document \"%1\" is not in \"%2\".").arg(doc.path, q.collectionPath));
            if (orderField.isEmpty()) {
                p.afterId = lastSegment(doc.path);
            } else {
                const Value* v = doc.data.find(orderField);
                if (!v) throw invalid(QStringLiteral("The cursor document \"%1\" has no field \"%2\".").arg(doc.path, orderField));
                p.afterPosition = std::make_pair(store_codec::orderKey(*v), lastSegment(doc.path));
            }
        }
        if (q.afterValue) p.afterKey = store_codec::orderKey(*q.afterValue);

        auto coll = findCollection(q.collectionPath);
        if (!coll) {
            p.empty = true;
            return p;
        }
        p.coll = *coll;
        auto fieldOrEmpty = [&](const QString& name) -> qint64 {
            auto id = findField(name);
            if (!id) p.empty = true;
            return id.value_or(0);
        };

        if (!orderField.isEmpty()) {
            std::vector<std::pair<QString, QByteArray>> others;
            for (auto& [field, key] : eqKeys) {
                if (field == orderField) {
                    raiseLower(p.lower, {key, true});
                    lowerUpper(p.upper, {key, true});
                } else {
                    others.emplace_back(field, key);
                }
            }
            // The composite index that covers the most equalities, if any serves this order; among
            // those alike, one that carries the summed field.
            const Composite* best = nullptr;
            auto carries = [&](const Composite& c) { return !sumField.isEmpty() && c.def.sumField == sumField; };
            const QString cid = lastSegment(q.collectionPath);
            for (const auto& c : composites) {
                if (c.def.collectionId != cid || c.def.orderField != orderField) continue;
                const bool covered = std::all_of(c.def.equalityFields.begin(), c.def.equalityFields.end(), [&](const QString& f) {
                    return std::any_of(others.begin(), others.end(), [&](const auto& o) { return o.first == f; });
                });
                if (!covered) continue;
                if (!best || c.def.equalityFields.size() > best->def.equalityFields.size() ||
                    (c.def.equalityFields.size() == best->def.equalityFields.size() && carries(c) && !carries(*best)))
                    best = &c;
            }
            if (best) {
                p.driver = Plan::Driver::Composite;
                p.ix = best->id;
                p.summedInEntries = carries(*best);
                for (const auto& f : best->def.equalityFields) {
                    auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == f; });
                    p.eq.append(it->second);
                    others.erase(it);
                }
            } else {
                p.driver = Plan::Driver::Field;
                p.field = fieldOrEmpty(orderField);
            }
            for (const auto& [field, key] : others) p.probes.emplace_back(fieldOrEmpty(field), key);
            foldCursor(p);
            if (p.lower && p.upper && (p.lower->key > p.upper->key || (p.lower->key == p.upper->key && !(p.lower->inclusive && p.upper->inclusive))))
                p.empty = true;
        } else if (!eqKeys.empty()) {
            p.driver = Plan::Driver::Equal;
            p.field = fieldOrEmpty(eqKeys.front().first);
            p.equalKey = eqKeys.front().second;
            for (size_t i = 1; i < eqKeys.size(); ++i) p.probes.emplace_back(fieldOrEmpty(eqKeys[i].first), eqKeys[i].second);
        } else {
            p.driver = Plan::Driver::Scan;
        }
        return p;
    }

    // Makes a cursor the index range's bound on its side, so a later page starts at its first
    // entry instead of walking past the pages before it.
    static void foldCursor(Plan& p) {
        if (p.afterKey) {
            if (p.descending) lowerUpper(p.upper, {*p.afterKey, false});
            else raiseLower(p.lower, {*p.afterKey, false});
            p.afterKey.reset();
        }
        if (!p.afterPosition) return;
        const QByteArray& k = p.afterPosition->first;
        auto& side = p.descending ? p.upper : p.lower;
        // Does the cursor exclude more than the bound on its side?
        const bool cursorTighter = !side || (p.descending ? k < side->key : k > side->key) || (k == side->key && side->inclusive);
        if (cursorTighter) side.reset();
        else p.afterPosition.reset();
    }

    enum class Mode { Select, Count, Sum };

    // The statement for a plan: fixed SQL text with every value bound, never spliced. `sumField`
    // is the summed field in Mode::Sum.
    std::pair<std::string, std::vector<Bind>> sqlFor(const Plan& p, Mode mode, const QString& sumField = QString()) {
        std::string sql;
        std::vector<Bind> binds;
        const bool ordered = p.driver == Plan::Driver::Composite || p.driver == Plan::Driver::Field;
        const bool fromEntries = mode == Mode::Sum && p.summedInEntries;
        if (mode == Mode::Count) sql = p.limit ? "SELECT count(*) FROM (SELECT 1 " : "SELECT count(*) ";
        else if (fromEntries) sql = "SELECT pw_sum_entry(d.summed) ";
        else if (mode == Mode::Sum) {
            sql = p.driver == Plan::Driver::Scan ? "SELECT pw_sum(d.data, ?) " : "SELECT pw_sum(docs.data, ?) ";
            binds.emplace_back(sumField);
        } else sql = p.driver == Plan::Driver::Scan ? "SELECT d.id, d.data " : "SELECT d.id, docs.data ";
        const bool join = mode != Mode::Count && !fromEntries && p.driver != Plan::Driver::Scan;
        switch (p.driver) {
        case Plan::Driver::Composite:
            sql += "FROM composite_index d";
            if (join) sql += " CROSS JOIN documents docs ON docs.n = d.doc";
            sql += " WHERE d.ix = ? AND d.coll = ? AND d.eq = ?";
            binds.insert(binds.end(), {p.ix, p.coll, p.eq});
            break;
        case Plan::Driver::Field:
        case Plan::Driver::Equal:
            sql += "FROM field_index d";
            if (join) sql += " CROSS JOIN documents docs ON docs.n = d.doc";
            sql += " WHERE d.coll = ? AND d.field = ?";
            binds.insert(binds.end(), {p.coll, p.field});
            if (p.driver == Plan::Driver::Equal) {
                sql += " AND d.key = ?";
                binds.emplace_back(p.equalKey);
            }
            break;
        case Plan::Driver::Scan:
            sql += "FROM documents d WHERE d.coll = ?";
            binds.emplace_back(p.coll);
            break;
        }
        if (p.lower) {
            sql += p.lower->inclusive ? " AND d.key >= ?" : " AND d.key > ?";
            binds.emplace_back(p.lower->key);
        }
        if (p.upper) {
            sql += p.upper->inclusive ? " AND d.key <= ?" : " AND d.key < ?";
            binds.emplace_back(p.upper->key);
        }
        if (p.afterPosition) {
            sql += p.descending ? " AND (d.key, d.id) < (?, ?)" : " AND (d.key, d.id) > (?, ?)";
            binds.emplace_back(p.afterPosition->first);
            binds.emplace_back(p.afterPosition->second);
        }
        if (p.afterKey) {
            sql += p.descending ? " AND d.key < ?" : " AND d.key > ?";
            binds.emplace_back(*p.afterKey);
        }
        if (p.afterId) {
            sql += " AND d.id > ?";
            binds.emplace_back(*p.afterId);
        }
        for (const auto& [field, key] : p.probes) {
            sql += " AND EXISTS (SELECT 1 FROM field_index p WHERE p.coll = d.coll AND p.field = ? AND p.key = ? AND p.id = d.id)";
            binds.emplace_back(field);
            binds.emplace_back(key);
        }
        if (mode == Mode::Select) {
            if (ordered) sql += p.descending ? " ORDER BY d.key DESC, d.id DESC" : " ORDER BY d.key, d.id";
            else sql += " ORDER BY d.id";
        }
        if (p.limit) {
            sql += " LIMIT ?";
            binds.emplace_back(qint64(*p.limit));
        }
        if (mode == Mode::Count && p.limit) sql += ")";
        return {std::move(sql), std::move(binds)};
    }

    QuerySnapshot runQuery(const Query& q) {
        const Plan p = plan(q);
        QuerySnapshot out;
        if (p.empty) return out;
        const auto [sql, binds] = sqlFor(p, Mode::Select);
        auto st = prepareQuery(sql);
        for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
        if (p.limit) out.docs.reserve(static_cast<size_t>(std::min(*p.limit, 1000)));
        const QString prefix = p.collection + QLatin1Char('/');
        while (st.step()) {
            DocumentSnapshot d;
            d.id = st.text(0);
            d.path = prefix + d.id;
            d.exists = true;
            d.data = st.document(1, d.path);
            out.docs.push_back(std::move(d));
        }
        return out;
    }

    qint64 runCount(const Query& q) {
        const Plan p = plan(q);
        if (p.empty) return 0;
        const auto [sql, binds] = sqlFor(p, Mode::Count);
        auto st = prepareQuery(sql);
        for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
        return st.step() ? st.int64(0) : 0;
    }

    // The plan's index range as runCount walks it: the field from the entries where they carry it,
    // else read from each document in place.
    SumAndCount runSumAndCount(const Query& q, const QString& field) {
        checkAggregationQuery(q, field);
        const Plan p = plan(q, field);
        if (p.empty) return {};
        const auto [sql, binds] = sqlFor(p, Mode::Sum, field);
        auto st = prepareQuery(sql);
        for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
        if (!st.step()) return {};
        const QByteArray result = st.blob(0);
        if (result.size() != kSumResultBytes) throw StoreError(QStringLiteral("internal"), QStringLiteral("The store gave no sum."));
        SumAndCount out;
        std::memcpy(&out.count, result.constData(), 8);
        std::memcpy(&out.sum, result.constData() + 8, 8);
        return out;
    }

    // With `sumField`, the plan of sumAndCount(q, sumField); else of query(q).
    QString explain(const Query& q, const std::optional<QString>& sumField = std::nullopt) {
        const Plan p = plan(q, sumField.value_or(QString()));
        if (p.empty) return QStringLiteral("EMPTY");
        const auto [sql, binds] = sumField ? sqlFor(p, Mode::Sum, *sumField) : sqlFor(p, Mode::Select);
        auto st = prepareQuery("EXPLAIN QUERY PLAN " + sql);
        for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
        QStringList lines;
        while (st.step()) lines << st.text(3);
        return lines.join(QLatin1Char('\n'));
    }

    // ---- live streams ----

    // Registers a stream under `id` and gives it the current state; a failing first read ends it.
    void watchDocument(qint64 id, const QString& docPath, StreamSink<DocumentSnapshot> sink) {
        DocumentSnapshot first;
        try {
            first = read(docPath).snapshot;
        } catch (...) {
            sink.addError(std::current_exception());
            return;
        }
        sink.add(first);
        docWatches.emplace(id, DocWatch{docPath, sink, first});
    }

    void watchQuery(qint64 id, const Query& q, StreamSink<QuerySnapshot> sink) {
        QuerySnapshot first;
        try {
            first = runQuery(q);
        } catch (...) {
            sink.addError(std::current_exception());
            return;
        }
        sink.add(first);
        queryWatches.emplace(id, QueryWatch{q, sink, first});
    }

    void unwatch(qint64 id) {
        docWatches.erase(id);
        queryWatches.erase(id);
    }

    // After a commit: a new snapshot to every stream whose result it changed. A stream whose
    // read fails gets the error and ends.
    void notify(const QSet<QString>& docs, const QSet<QString>& colls) {
        for (auto it = docWatches.begin(); it != docWatches.end();) {
            auto& w = it->second;
            if (docs.contains(w.path)) {
                try {
                    DocumentSnapshot snap = read(w.path).snapshot;
                    if (!w.last || !sameSnapshot(*w.last, snap)) {
                        w.last = snap;
                        w.sink.add(std::move(snap));
                    }
                } catch (...) {
                    w.sink.addError(std::current_exception());
                    it = docWatches.erase(it);
                    continue;
                }
            }
            ++it;
        }
        for (auto it = queryWatches.begin(); it != queryWatches.end();) {
            auto& w = it->second;
            if (colls.contains(w.query.collectionPath)) {
                try {
                    QuerySnapshot snap = runQuery(w.query);
                    if (!w.last || !sameSnapshot(*w.last, snap)) {
                        w.last = snap;
                        w.sink.add(std::move(snap));
                    }
                } catch (...) {
                    w.sink.addError(std::current_exception());
                    it = queryWatches.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
};

namespace {

using StoreWorker = WorkerThread<EmbeddedDocumentStore::Core>;
using Core = EmbeddedDocumentStore::Core;

// Stream ids, unique in the process.
qint64 nextWatchId() {
    static std::atomic<qint64> next{1};
    return next.fetch_add(1);
}

class EmbeddedTransaction : public Transaction {
public:
    explicit EmbeddedTransaction(std::shared_ptr<StoreWorker> worker) : m_worker(std::move(worker)) {}

    QCoro::Task<DocumentSnapshot> get(QString path) override {
        if (!m_writes.empty())
            throw invalid(QStringLiteral("Every read of a transaction must come before its first write."));
        auto reading = m_worker->call([path](Core& core) { return core.read(path); });
        auto r = co_await reading;
        m_reads.emplace_back(path, r.version);
        co_return std::move(r.snapshot);
    }
    void set(QString path, ValueMap data) override { add(Write::Kind::Set, std::move(path), std::move(data)); }
    void merge(QString path, ValueMap data) override { add(Write::Kind::Merge, std::move(path), std::move(data)); }
    void remove(QString path) override { add(Write::Kind::Delete, std::move(path), {}); }

    const std::vector<Write>& writes() const { return m_writes; }
    const std::vector<std::pair<QString, qint64>>& reads() const { return m_reads; }

private:
    void add(Write::Kind kind, QString path, ValueMap data) {
        requireDocumentPath(path);
        m_writes.push_back({kind, std::move(path), std::move(data)});
    }
    std::shared_ptr<StoreWorker> m_worker;
    std::vector<Write> m_writes;
    std::vector<std::pair<QString, qint64>> m_reads;
};

// The body runs on the caller's thread between its reads and the commit, as with one connection
// and optimistic checks: other calls may run meanwhile, and the commit fails over to another
// attempt when a document the body read has changed.
QCoro::Task<void> transactionLoop(std::shared_ptr<StoreWorker> worker, DocumentStore::TransactionBody body, int maxAttempts) {
    if (maxAttempts < 1) throw invalid(QStringLiteral("A transaction needs at least one attempt."));
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        EmbeddedTransaction tx(worker);
        co_await body(tx);
        auto committing = worker->call([writes = tx.writes(), reads = tx.reads()](Core& core) { return core.commit(writes, reads); });
        const bool committed = co_await committing;
        if (committed) co_return;
        qCDebug(lcStore) << "transaction attempt" << attempt << "met a changed document";
    }
    throw StoreError(QStringLiteral("aborted"),
                     QStringLiteral("The transaction gave up after %1 attempts: documents it read kept changing.").arg(maxAttempts));
}

}  // namespace

EmbeddedDocumentStore::EmbeddedDocumentStore(QString path, std::vector<CompositeIndex> indexes, Threading threading)
    : m_path(path) {
    auto open = [path, indexes = std::move(indexes)] {
        auto core = std::make_unique<Core>();
        core->path = path;
        core->open(indexes);
        return core;
    };
    m_worker = threading == Threading::OwnThread ? StoreWorker::start(QStringLiteral("embedded store"), std::move(open))
                                                 : StoreWorker::startInline(std::move(open));
}

// Queued work still runs (writes land) and the file is closed before this returns; calls still
// awaited get their results on their threads.
EmbeddedDocumentStore::~EmbeddedDocumentStore() { m_worker->close(); }

std::vector<CompositeIndex> EmbeddedDocumentStore::programIndexes() {
    return {
        {QStringLiteral("vendo_transactions"), {QStringLiteral("vendoId")}, QStringLiteral("createdAt"), QStringLiteral("amount")},
        {QStringLiteral("vendo_transactions"), {}, QStringLiteral("createdAt"), QStringLiteral("amount")},
        {QStringLiteral("vendo_coins_outs"), {QStringLiteral("vendoId")}, QStringLiteral("createdAt"), QString()},
    };
}

QString EmbeddedDocumentStore::path() const { return m_path; }

bool EmbeddedDocumentStore::isIdle() const { return m_worker->idle(); }

QCoro::Task<DocumentSnapshot> EmbeddedDocumentStore::get(QString path) {
    return m_worker->call([path = std::move(path)](Core& core) { return core.read(path).snapshot; });
}

QCoro::Task<void> EmbeddedDocumentStore::set(QString path, ValueMap data) {
    return m_worker->call([w = Write{Write::Kind::Set, std::move(path), std::move(data)}](Core& core) { core.commit({w}); });
}

QCoro::Task<void> EmbeddedDocumentStore::merge(QString path, ValueMap data) {
    return m_worker->call([w = Write{Write::Kind::Merge, std::move(path), std::move(data)}](Core& core) { core.commit({w}); });
}

QCoro::Task<void> EmbeddedDocumentStore::remove(QString path) {
    return m_worker->call([w = Write{Write::Kind::Delete, std::move(path), {}}](Core& core) { core.commit({w}); });
}

QString EmbeddedDocumentStore::newId() { return randomDocumentId(); }

QCoro::Task<QuerySnapshot> EmbeddedDocumentStore::query(Query q) {
    return m_worker->call([q = std::move(q)](Core& core) { return core.runQuery(q); });
}

QCoro::Task<qint64> EmbeddedDocumentStore::count(Query q) {
    return m_worker->call([q = std::move(q)](Core& core) { return core.runCount(q); });
}

QCoro::Task<SumAndCount> EmbeddedDocumentStore::sumAndCount(Query q, QString field) {
    return m_worker->call([q = std::move(q), field = std::move(field)](Core& core) { return core.runSumAndCount(q, field); });
}

QCoro::Task<void> EmbeddedDocumentStore::commit(WriteBatch batch) {
    return m_worker->call([batch = std::move(batch)](Core& core) { core.commit(batch.writes()); });
}

QCoro::Task<void> EmbeddedDocumentStore::runTransaction(TransactionBody body, int maxAttempts) {
    return transactionLoop(m_worker, std::move(body), maxAttempts);
}

Stream<DocumentSnapshot> EmbeddedDocumentStore::watchDocument(QString path) {
    std::weak_ptr<StoreWorker> weak = m_worker;
    return Stream<DocumentSnapshot>([weak, path](StreamSink<DocumentSnapshot> sink) -> std::function<void()> {
        const qint64 id = nextWatchId();
        const auto worker = weak.lock();
        if (!worker || !worker->post([id, path, sink](Core& core) { core.watchDocument(id, path, sink); })) {
            sink.addError(storeClosedError());
            return {};
        }
        return [weak, id] {
            if (auto w = weak.lock()) w->post([id](Core& core) { core.unwatch(id); });
        };
    });
}

Stream<QuerySnapshot> EmbeddedDocumentStore::watchQuery(Query q) {
    std::weak_ptr<StoreWorker> weak = m_worker;
    return Stream<QuerySnapshot>([weak, q](StreamSink<QuerySnapshot> sink) -> std::function<void()> {
        const qint64 id = nextWatchId();
        const auto worker = weak.lock();
        if (!worker || !worker->post([id, q, sink](Core& core) { core.watchQuery(id, q, sink); })) {
            sink.addError(storeClosedError());
            return {};
        }
        return [weak, id] {
            if (auto w = weak.lock()) w->post([id](Core& core) { core.unwatch(id); });
        };
    });
}

QString EmbeddedDocumentStore::explainQuery(const Query& q) {
    return m_worker->callBlocking([q](Core& core) { return core.explain(q); });
}

QString EmbeddedDocumentStore::explainSumAndCount(const Query& q, const QString& field) {
    return m_worker->callBlocking([q, field](Core& core) {
        checkAggregationQuery(q, field);
        return core.explain(q, field);
    });
}

}  // namespace pennawick
