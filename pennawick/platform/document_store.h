#pragma once
// The document store the program keeps its records in. Two implementations stand behind this
// interface: the embedded SQLite store (the default) and the Firestore client. Both behave alike for
// every operation here; the conformance tests in tests/store state that behaviour once.
//
// Paths are slash-separated: a collection path has an odd number of segments
// ("users/u1/vendos"), a document path an even number ("users/u1/vendos/v1"). A path of the wrong
// kind, or with an empty segment, fails with StoreError "invalid-argument".
#include "core/errors.h"
#include "core/stream.h"
#include "core/value.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace pennawick {

// A failure reported by the store: a short code ("not-found", "aborted", "failed-precondition",
// "permission-denied", "unavailable", "invalid-argument", "data-loss", "internal", ...) and a message.
// Text form: "[cloud_firestore/<code>] <message>".
class StoreError : public Error {
public:
    StoreError(QString code, QString message);
    const QString& code() const { return m_code; }
    QString text() const override;

private:
    QString m_code;
};

struct DocumentSnapshot {
    QString path;  // full document path
    QString id;    // last path segment
    bool exists = false;
    ValueMap data;  // empty when the document does not exist
};

enum class FilterOp { Equal, Less, LessOrEqual, Greater, GreaterOrEqual };

struct FieldFilter {
    QString field;
    FilterOp op = FilterOp::Equal;
    Value value;
};

struct OrderBy {
    QString field;
    bool descending = false;
};

// A query on one collection. Semantics follow Firestore: a document lacking a filtered or ordered
// field is not a result; numbers compare by value whatever their kind (1 == 1.0); range filters
// match only values of the same kind as the bound; ties in the order are broken by document path
// in the direction of the order; with no order, results come by the range-filtered field
// ascending when there is one, else by document path ascending.
// Field names are top-level keys. Range filters may name one field only, and an order, when given,
// must be on that field; a query that breaks this, a limit below 1, both cursors at once, a value
// cursor without an order or a document cursor lacking the order field fails with StoreError
// "invalid-argument".
struct Query {
    QString collectionPath;
    std::vector<FieldFilter> filters;
    std::optional<OrderBy> order;
    std::optional<int> limitCount;
    // Start after this document's position in the order (its order field value, then its path).
    std::optional<DocumentSnapshot> afterDocument;
    // Start after this value of the order field.
    std::optional<Value> afterValue;

    explicit Query(QString collection = QString()) : collectionPath(std::move(collection)) {}
    Query& where(QString field, FilterOp op, Value v) {
        filters.push_back({std::move(field), op, std::move(v)});
        return *this;
    }
    Query& orderBy(QString field, bool descending = false) {
        order = OrderBy{std::move(field), descending};
        return *this;
    }
    Query& limit(int n) {
        limitCount = n;
        return *this;
    }
    Query& startAfterDocument(DocumentSnapshot doc) {
        afterDocument = std::move(doc);
        return *this;
    }
    Query& startAfter(Value v) {
        afterValue = std::move(v);
        return *this;
    }
};

// What an aggregation gives: the sum of one field over the matching documents, and their number.
struct SumAndCount {
    double sum = 0.0;
    qint64 count = 0;
    bool operator==(const SumAndCount&) const = default;
};

struct QuerySnapshot {
    std::vector<DocumentSnapshot> docs;
    bool isEmpty() const { return docs.empty(); }
    qsizetype size() const { return static_cast<qsizetype>(docs.size()); }
};

// One write of a batch or a transaction. Value::serverTimestamp() anywhere in `data` outside lists
// becomes the commit time (inside a list it is StoreError "invalid-argument", as in Firestore); all
// writes of one commit get the same time. A merge writes only the given top-level keys (maps nested
// in them replace whole) and creates a missing document.
struct Write {
    enum class Kind { Set, Merge, Delete };
    Kind kind = Kind::Set;
    QString path;
    ValueMap data;
};

class WriteBatch {
public:
    WriteBatch& set(QString path, ValueMap data) {
        m_writes.push_back({Write::Kind::Set, std::move(path), std::move(data)});
        return *this;
    }
    WriteBatch& merge(QString path, ValueMap data) {
        m_writes.push_back({Write::Kind::Merge, std::move(path), std::move(data)});
        return *this;
    }
    WriteBatch& remove(QString path) {
        m_writes.push_back({Write::Kind::Delete, std::move(path), {}});
        return *this;
    }
    const std::vector<Write>& writes() const { return m_writes; }
    bool isEmpty() const { return m_writes.empty(); }

private:
    std::vector<Write> m_writes;
};

// Inside a transaction: every read comes before the first write; writes are applied at commit,
// all or nothing.
class Transaction {
public:
    virtual ~Transaction() = default;
    virtual QCoro::Task<DocumentSnapshot> get(QString path) = 0;
    virtual void set(QString path, ValueMap data) = 0;
    virtual void merge(QString path, ValueMap data) = 0;
    virtual void remove(QString path) = 0;
};

class DocumentStore {
public:
    virtual ~DocumentStore() = default;

    virtual QCoro::Task<DocumentSnapshot> get(QString path) = 0;
    virtual QCoro::Task<void> set(QString path, ValueMap data) = 0;
    virtual QCoro::Task<void> merge(QString path, ValueMap data) = 0;
    virtual QCoro::Task<void> remove(QString path) = 0;
    // A new random document id (20 letters and digits).
    virtual QString newId() = 0;

    virtual QCoro::Task<QuerySnapshot> query(Query q) = 0;
    virtual QCoro::Task<qint64> count(Query q) = 0;
    // The number of documents the query's filters match, and the sum of `field` (a top-level key)
    // over them, as a read that brings no document back. Every match counts; one without the field
    // or whose value is not a number adds nothing, as in Firestore's sum. Integers add exactly
    // while they fit in 64 bits, and with a double among them (or past 64 bits) the sum is the
    // doubles' sum in the store's own order; a NaN makes it NaN. The query must be filters only:
    // an order, a limit or a cursor is StoreError "invalid-argument".
    virtual QCoro::Task<SumAndCount> sumAndCount(Query q, QString field) = 0;

    // Applies every write of the batch at once, or none.
    virtual QCoro::Task<void> commit(WriteBatch batch) = 0;

    // Runs `body` in a transaction and commits its writes. When a document it read changed before
    // the commit, the body runs again (at most `maxAttempts` times in all, then StoreError
    // "aborted"). An error thrown by the body ends the transaction with that error, writing nothing.
    // The body must not be a capturing lambda coroutine: make it a plain lambda that calls a
    // coroutine function with its values as parameters.
    using TransactionBody = std::function<QCoro::Task<void>(Transaction&)>;
    virtual QCoro::Task<void> runTransaction(TransactionBody body, int maxAttempts = 5) = 0;

    // Live snapshots: the current state first, then one after each committed change that affects it.
    virtual Stream<DocumentSnapshot> watchDocument(QString path) = 0;
    virtual Stream<QuerySnapshot> watchQuery(Query q) = 0;
};

// What every store refuses in sumAndCount before reading: an order, a limit, a cursor or an empty
// field name (StoreError "invalid-argument").
void checkAggregationQuery(const Query& q, const QString& field);

// Path helpers.
QString joinPath(const QString& parent, const QString& child);
QString lastSegment(const QString& path);
QString parentPath(const QString& path);
bool isDocumentPath(const QString& path);
// A random id of 20 letters and digits from a cryptographically secure source.
QString randomDocumentId();

// What Firestore refuses to store, refused alike by every store before anything is written: maps
// and lists nested deeper than kMaxNestingDepth, a list directly inside a list, a text longer than
// kMaxTextBytes, a field name longer than kMaxFieldNameBytes, and a document larger than
// kMaxDocumentBytes as Firestore counts its size. Throws StoreError "invalid-argument". Never
// descends further than the depth limit, however deep `data` is.
inline constexpr int kMaxNestingDepth = 20;
inline constexpr qint64 kMaxDocumentBytes = 1'048'576;
inline constexpr qint64 kMaxTextBytes = 1'048'487;
inline constexpr qint64 kMaxFieldNameBytes = 1'500;
void checkWriteLimits(const QString& path, const ValueMap& data);

}  // namespace pennawick
