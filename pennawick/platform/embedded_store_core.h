#pragma once
// The embedded store's engine: one SQLite connection and all the work done over it, on the store's
// thread only. Its parts live in their own files: the file's format, checks and upgrade
// (embedded_store_format.cpp), the query planner (embedded_store_query.cpp), the sum aggregates
// (embedded_store_sum.cpp), the live streams and transactions (embedded_store_streams.cpp), and
// reads and writes (embedded_store_core.cpp).
#include "platform/embedded_store.h"
#include "platform/embedded_store_codec.h"
#include "platform/embedded_store_sum.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QString>

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace pennawick {

namespace embedded {

StoreError invalid(QString message);
QString codeFor(int rc);
// The operator's words for a failed SQLite call (its result code).
QString operatorText(int rc);
bool isCollectionPath(const QString& path);
void requireDocumentPath(const QString& path);
void requireFieldName(const QString& field);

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


// A query's rows as the file holds them: each id with its document form. They are decoded on the
// caller's thread, so the documents are made where they are used.
struct StoredRows {
    struct Row {
        qsizetype idSize = 0;
        qsizetype formSize = 0;
    };
    QString collection;
    // Each row's id (UTF-8) then its form, row after row: one allocation crosses the threads.
    QByteArray bytes;
    std::vector<Row> rows;
};
// A stored document form; a damaged one throws StoreError "data-loss" naming the document and the
// store file at `filePath`.
ValueMap decodeStored(const char* form, qsizetype size, const QString& docPath, const QString& filePath,
                      store_codec::TextCache* cache);
// Throws as decodeStored does.
QuerySnapshot decodeRows(const StoredRows& stored, const QString& filePath, store_codec::TextCache* cache);

}  // namespace embedded

struct EmbeddedDocumentStore::Core {
    using Bind = embedded::Bind;
    using Plan = embedded::Plan;
    using DocWatch = embedded::DocWatch;
    using QueryWatch = embedded::QueryWatch;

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

    ~Core();

    // ---- SQLite plumbing ----

    [[noreturn]] void fail(int rc, const QString& what) const;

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
        // A composite entry's summed value, in the form pw_sum_entry reads.
        Statement& bindSummed(int i, const store_codec::NumberField& f) {
            check(store_sum::bindSummed(m_st, i, f));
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
        // The column's bytes, valid until the next step.
        std::pair<const char*, qsizetype> textBytes(int col) const {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
            return {p, sqlite3_column_bytes(m_st, col)};
        }
        std::pair<const char*, qsizetype> blobBytes(int col) const {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(m_st, col));
            return {p, sqlite3_column_bytes(m_st, col)};
        }
        QByteArray blob(int col) const {
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_st, col)), sqlite3_column_bytes(m_st, col));
        }
        ValueMap document(int col, const QString& docPath) const {
            const auto [form, size] = blobBytes(col);
            return embedded::decodeStored(form, size, docPath, m_core.path, &m_core.texts);
        }

    private:
        void check(int rc) {
            if (rc != SQLITE_OK) m_core.fail(rc, QStringLiteral("Store query failed"));
        }
        Core& m_core;
        sqlite3_stmt* m_st;
    };

    Statement prepare(const std::string& sql) { return prepareIn(statements, sql); }
    // Query statements vary with the query's shape; see prepareQuery's definition for their cache.
    Statement prepareQuery(const std::string& sql);
    Statement prepareIn(std::unordered_map<std::string, sqlite3_stmt*>& cache, const std::string& sql);
    void exec(const char* sql);
    qint64 pragmaInt(const char* sql);

    // A write transaction: everything between begin() and commitWrite() lands at once or not at all.
    void begin();
    void commitWrite();
    void rollback();

    // ---- opening (embedded_store_format.cpp) ----

    [[noreturn]] void refuse(const QString& why) const;
    void checkHeader() const;
    void createPrivately(const QFileInfo& info) const;
    void tightenModes() const;
    [[noreturn]] void damaged(const QString& why) const;
    void checkIntegrity(int version, bool everyPage);
    void open(const std::vector<CompositeIndex>& indexes);
    int checkFormat(bool fresh, bool everyPage);
    void configure(const std::vector<CompositeIndex>& indexes, int version);
    void upgrade(const std::vector<CompositeIndex>& indexes);
    void createSchema();
    static QString encodeFieldList(const QStringList& fields);
    // Brings the composite indexes to `wanted`; `inTransaction` when the caller has begun one.
    void syncComposites(const std::vector<CompositeIndex>& wanted, bool inTransaction = false);
    qint64 backfill(const Composite& c);

    // ---- names ----

    std::optional<qint64> findCollection(const QString& collPath);
    qint64 ensureCollection(const QString& collPath);
    std::optional<qint64> findField(const QString& name);
    qint64 ensureField(const QString& name);

    // ---- reads ----

    struct Versioned {
        DocumentSnapshot snapshot;
        qint64 version = 0;  // 0: missing
    };

    Versioned read(const QString& docPath);
    qint64 currentVersion(const QString& docPath);

    // ---- writes ----

    struct CompositeEntry {
        QByteArray eq, key;
        store_codec::NumberField summed;
        bool operator==(const CompositeEntry& o) const { return eq == o.eq && key == o.key && store_sum::sameSummed(summed, o.summed); }
    };

    static std::optional<CompositeEntry> compositeEntry(const CompositeIndex& def, const ValueMap& data);
    void insertComposite(qint64 ix, qint64 coll, const CompositeEntry& e, const QString& id, qint64 doc);
    // The entry of a document that cannot be read, from its field index keys; false without them.
    bool damagedEntry(const Composite& c, qint64 coll, const QString& id, qint64 doc);
    static std::vector<std::pair<QString, QByteArray>> fieldKeys(const ValueMap& data);
    // Brings the document and its index entries from `before` to `after` (either may be absent).
    void writeDocument(qint64 coll, const QString& collPath, const QString& id, std::optional<qint64> n,
                       const std::optional<ValueMap>& before, const std::optional<ValueMap>& after, qint64 version);
    void applyWrite(const Write& w, qint64 version);
    Timestamp nextCommitTime();
    // Commits the writes at once, or nothing. With `reads`, first checks that none of those
    // documents changed since it was read; when one did, writes nothing and returns false.
    bool commit(const std::vector<Write>& writes, const std::vector<std::pair<QString, qint64>>& reads = {});

    // ---- queries (embedded_store_query.cpp) ----

    // `sumField`: the field an aggregation sums, for an index whose entries carry it.
    Plan plan(const Query& q, const QString& sumField = QString());
    static void foldCursor(Plan& p);
    enum class Mode { Select, Count, Sum };
    // The statement for a plan: fixed SQL text with every value bound, never spliced. `sumField`
    // is the summed field in Mode::Sum.
    std::pair<std::string, std::vector<Bind>> sqlFor(const Plan& p, Mode mode, const QString& sumField = QString());
    // A query's documents, decoded on this thread (for the live streams, which compare them).
    QuerySnapshot runQuery(const Query& q);
    // The rows of a query as stored, for the caller to decode on its own thread.
    embedded::StoredRows fetchQuery(const Query& q);
    qint64 runCount(const Query& q);
    // With `sumField`, the plan of sumAndCount(q, sumField); else of query(q).
    QString explain(const Query& q, const std::optional<QString>& sumField = std::nullopt);

    // ---- sums (embedded_store_sum.cpp) ----

    void registerFunctions();
    SumAndCount runSumAndCount(const Query& q, const QString& field);

    // ---- live streams (embedded_store_streams.cpp) ----

    // Registers a stream under `id` and gives it the current state; a failing first read ends it.
    void watchDocument(qint64 id, const QString& docPath, StreamSink<DocumentSnapshot> sink);
    void watchQuery(qint64 id, const Query& q, StreamSink<QuerySnapshot> sink);
    void unwatch(qint64 id);
    // After a commit: a new snapshot to every stream whose result it changed. A stream whose
    // read fails gets the error and ends.
    void notify(const QSet<QString>& docs, const QSet<QString>& colls);
};

}  // namespace pennawick
