#pragma once
// Translation between the store's types (paths, values, writes, queries) and Firestore's protocol
// messages. Everything here is plain data work with no I/O; malformed input gives a StoreError
// "invalid-argument" before anything is sent.
#include "platform/document_store.h"

#include "google/firestore/v1/firestore.pb.h"

#include <map>
#include <string>
#include <vector>

namespace pennawick::firestore {

namespace v1 = google::firestore::v1;

// The names of one database: "projects/P/databases/D" and the document names under it.
class DatabaseNames {
public:
    DatabaseNames(QString projectId, QString databaseId);

    const std::string& database() const { return m_database; }
    const std::string& documentsRoot() const { return m_root; }
    // The full name of a document path; fails on anything but a document path.
    std::string documentName(const QString& path) const;
    // The parent of a collection path in a query: the documents root or a document's name.
    std::string queryParent(const QString& collectionPath) const;
    // The store path of a full document name of this database; fails for any other name.
    QString pathOf(const std::string& name) const;

private:
    std::string m_database;
    std::string m_root;
};

// Field paths: a key that is not a plain identifier is quoted with backticks.
std::string quoteFieldSegment(const QString& segment);
// A query field: dots separate nested keys ("app_preferences.darkMode").
std::string queryFieldPath(const QString& dotted);

void toProto(const Value& v, v1::Value* out);
Value fromProto(const v1::Value& v);
// Map keys come back sorted: the protocol keeps no order.
ValueMap fromProtoFields(const google::protobuf::Map<std::string, v1::Value>& fields);
Timestamp fromProto(const google::protobuf::Timestamp& t);
void toProto(const Timestamp& t, google::protobuf::Timestamp* out);

// One write of a commit: server timestamps become REQUEST_TIME transforms, a merge writes the given
// top-level keys through an update mask.
v1::Write toProtoWrite(const Write& w, const DatabaseNames& names);

DocumentSnapshot snapshotOf(const v1::Document& doc, const DatabaseNames& names);
DocumentSnapshot missingSnapshot(const QString& path);

// The order a query's results come in: the explicit order, else the first range-filtered field
// ascending; then the document name in the direction of the last order.
struct EffectiveOrder {
    std::vector<OrderBy> fields;  // without the document name
    bool nameDescending = false;
};
EffectiveOrder effectiveOrder(const Query& q);
v1::StructuredQuery toStructuredQuery(const Query& q, const DatabaseNames& names);

// Compares two documents in the query's order (for results assembled from a live stream).
bool queryLess(const EffectiveOrder& order, const DocumentSnapshot& a, const DocumentSnapshot& b);
// Path order of the store: segment by segment, each by UTF-8 bytes.
int comparePaths(const QString& a, const QString& b);

// The value at a dotted field path of the data, or nothing.
const Value* fieldAt(const ValueMap& data, const QString& dotted);

}  // namespace pennawick::firestore
