/*
 * Converts the store's paths, values, writes and queries into Firestore protocol messages and
 * back, and orders documents the way a query does. DatabaseNames maps store paths to full resource
 * names and back. toProtoWrite and toStructuredQuery both pass through the same value and
 * field-path encoders, and bad input raises StoreError before any request exists. effectiveOrder
 * feeds both toStructuredQuery and queryLess, so documents sorted locally follow the order the
 * server was asked for.
 */
#include "platform/firestore/firestore_values.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pennawick::firestore {

namespace {

StoreError invalid(const QString& message) { return StoreError(QStringLiteral("invalid-argument"), message); }

std::string utf8(const QString& s) { return s.toStdString(); }

// Even segment counts are documents and odd ones collections: "users/u1" is a document, while
// "users" and "users/u1/orders" are collections. Empty, "." and ".." segments fail both kinds, so
// "users//u1" is refused.
bool validPath(const QString& path, bool document) {
    if (path.isEmpty()) return false;
    const auto parts = path.split(QLatin1Char('/'));
    for (const auto& p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..")) return false;
    return (parts.size() % 2 == 0) == document;
}

// Splits data into the fields to write and the paths of server timestamps inside it.
void encodeFields(const ValueMap& data, google::protobuf::Map<std::string, v1::Value>* fields,
                  const std::string& prefix, std::vector<std::string>* serverTimes) {
    // Nested maps recurse with the quoted dotted prefix, so a server timestamp at any map depth
    // becomes a transform path. For example, {meta: {last-seen: serverTimestamp}} gives
    // "meta.`last-seen`", and that key is left out of the fields.
    for (const auto& [key, value] : data) {
        const std::string path = prefix.empty() ? quoteFieldSegment(key) : prefix + "." + quoteFieldSegment(key);
        if (value.isServerTimestamp()) {
            serverTimes->push_back(path);
        } else if (value.isMap()) {
            v1::Value& slot = (*fields)[utf8(key)];
            encodeFields(value.toMap(), slot.mutable_map_value()->mutable_fields(), path, serverTimes);
        } else {
            // Lists and scalars go through toProto, which refuses server timestamps, so one inside
            // a list fails the whole write.
            toProto(value, &(*fields)[utf8(key)]);
        }
    }
}

v1::StructuredQuery::FieldFilter::Operator toProtoOp(FilterOp op) {
    using F = v1::StructuredQuery::FieldFilter;
    switch (op) {
    case FilterOp::Equal: return F::EQUAL;
    case FilterOp::Less: return F::LESS_THAN;
    case FilterOp::LessOrEqual: return F::LESS_THAN_OR_EQUAL;
    case FilterOp::Greater: return F::GREATER_THAN;
    case FilterOp::GreaterOrEqual: return F::GREATER_THAN_OR_EQUAL;
    }
    return F::OPERATOR_UNSPECIFIED;
}

void toProtoFilter(const FieldFilter& f, v1::StructuredQuery::Filter* out) {
    if (f.value.isServerTimestamp()) throw invalid(QStringLiteral("FieldValue.serverTimestamp() cannot be used in a query filter"));
    const bool nan = f.value.isDouble() && std::isnan(f.value.toDouble());
    // Equality with null or NaN is sent as a unary IS_NULL or IS_NAN filter. Other operators with
    // these values stay ordinary field filters.
    if (f.op == FilterOp::Equal && (f.value.isNull() || nan)) {
        auto* u = out->mutable_unary_filter();
        u->mutable_field()->set_field_path(queryFieldPath(f.field));
        u->set_op(f.value.isNull() ? v1::StructuredQuery::UnaryFilter::IS_NULL : v1::StructuredQuery::UnaryFilter::IS_NAN);
        return;
    }
    auto* ff = out->mutable_field_filter();
    ff->mutable_field()->set_field_path(queryFieldPath(f.field));
    ff->set_op(toProtoOp(f.op));
    toProto(f.value, ff->mutable_value());
}

// Compares UTF-8 bytes, not QString's UTF-16 units. memcmp decides on the common prefix, then the
// shorter string comes first, so "a" sorts before "ab".
int compareUtf8(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    const int c = std::memcmp(x.constData(), y.constData(), static_cast<size_t>(std::min(x.size(), y.size())));
    if (c != 0) return c;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

}  // namespace

// m_root is built from m_database, which works only because m_database is declared first in the
// class.
DatabaseNames::DatabaseNames(QString projectId, QString databaseId)
    : m_database("projects/" + utf8(projectId) + "/databases/" + utf8(databaseId)), m_root(m_database + "/documents") {}

std::string DatabaseNames::documentName(const QString& path) const {
    if (!validPath(path, true)) throw invalid(QStringLiteral("Not a document path: \"%1\"").arg(path));
    return m_root + "/" + utf8(path);
}

// For "users/u1/orders" this gives the root plus "/users/u1". For a top-level collection such as
// "users" the parent is empty and the root itself is returned.
std::string DatabaseNames::queryParent(const QString& collectionPath) const {
    if (!validPath(collectionPath, false))
        throw invalid(QStringLiteral("Not a collection path: \"%1\"").arg(collectionPath));
    const QString parent = parentPath(collectionPath);
    return parent.isEmpty() ? m_root : m_root + "/" + utf8(parent);
}

QString DatabaseNames::pathOf(const std::string& name) const {
    // The name must be the root, a slash and at least one more character. The remainder is
    // returned without checking that it is a document path.
    if (name.size() <= m_root.size() + 1 || name.compare(0, m_root.size(), m_root) != 0 || name[m_root.size()] != '/')
        throw StoreError(QStringLiteral("internal"), QStringLiteral("Unexpected document name from the server: %1").arg(QString::fromStdString(name)));
    return QString::fromStdString(name.substr(m_root.size() + 1));
}

std::string quoteFieldSegment(const QString& segment) {
    // Identifier-like keys such as "darkMode" pass unchanged. Any other key is backtick-quoted
    // with backticks and backslashes escaped: "first-name" becomes `first-name` and "a`b" becomes
    // `a\`b`. Walking UTF-8 bytes cannot split a character, since both escaped characters are
    // single ASCII bytes.
    static const QRegularExpression plain(QStringLiteral("^[_a-zA-Z][_a-zA-Z0-9]*$"));
    if (plain.match(segment).hasMatch()) return utf8(segment);
    std::string out = "`";
    for (const char c : utf8(segment)) {
        if (c == '`' || c == '\\') out += '\\';
        out += c;
    }
    out += '`';
    return out;
}

// Each dot-separated part is quoted on its own, so "prefs.dark mode" becomes prefs.`dark mode`.
// "a..b" or a trailing dot throws, and a key that itself contains a dot cannot be named here.
std::string queryFieldPath(const QString& dotted) {
    if (dotted.isEmpty()) throw invalid(QStringLiteral("Empty field path in a query"));
    std::string out;
    for (const auto& part : dotted.split(QLatin1Char('.'))) {
        if (part.isEmpty()) throw invalid(QStringLiteral("Invalid field path in a query: \"%1\"").arg(dotted));
        if (!out.empty()) out += '.';
        out += quoteFieldSegment(part);
    }
    return out;
}

void toProto(const Timestamp& t, google::protobuf::Timestamp* out) {
    out->set_seconds(t.seconds);
    out->set_nanos(t.nanos);
}

Timestamp fromProto(const google::protobuf::Timestamp& t) { return Timestamp{t.seconds(), t.nanos()}; }

void toProto(const Value& v, v1::Value* out) {
    switch (v.type()) {
    case Value::Type::Null: out->set_null_value(google::protobuf::NULL_VALUE); return;
    case Value::Type::Bool: out->set_boolean_value(v.toBool()); return;
    case Value::Type::Integer: out->set_integer_value(v.toInteger()); return;
    case Value::Type::Double: out->set_double_value(v.toDouble()); return;
    case Value::Type::String: out->set_string_value(utf8(v.toString())); return;
    case Value::Type::Timestamp: toProto(v.toTimestamp(), out->mutable_timestamp_value()); return;
    // Maps and lists here are values nested in values, not the written document's own maps, so a
    // server timestamp below them fails rather than becoming a transform.
    case Value::Type::Map: {
        auto* fields = out->mutable_map_value()->mutable_fields();
        for (const auto& [k, item] : v.toMap()) {
            if (item.isServerTimestamp())
                throw invalid(QStringLiteral("FieldValue.serverTimestamp() is only supported in written document data"));
            toProto(item, &(*fields)[utf8(k)]);
        }
        return;
    }
    case Value::Type::List: {
        auto* values = out->mutable_array_value()->mutable_values();
        for (const auto& item : v.toList()) {
            if (item.isServerTimestamp())
                throw invalid(QStringLiteral("FieldValue.serverTimestamp() is not currently supported inside arrays"));
            toProto(item, values->Add());
        }
        return;
    }
    case Value::Type::ServerTimestamp:
        throw invalid(QStringLiteral("FieldValue.serverTimestamp() is only supported in written document data"));
    }
}

Value fromProto(const v1::Value& v) {
    switch (v.value_type_case()) {
    case v1::Value::kNullValue: return Value();
    case v1::Value::kBooleanValue: return Value(v.boolean_value());
    case v1::Value::kIntegerValue: return Value(static_cast<qint64>(v.integer_value()));
    case v1::Value::kDoubleValue: return Value(v.double_value());
    case v1::Value::kTimestampValue: return Value(fromProto(v.timestamp_value()));
    case v1::Value::kStringValue: return Value(QString::fromStdString(v.string_value()));
    case v1::Value::kMapValue: return Value(fromProtoFields(v.map_value().fields()));
    case v1::Value::kArrayValue: {
        ValueList list;
        list.reserve(static_cast<size_t>(v.array_value().values_size()));
        for (const auto& item : v.array_value().values()) list.push_back(fromProto(item));
        return Value(std::move(list));
    }
    // Kinds the program never writes; read them as the nearest plain values rather than fail.
    case v1::Value::kBytesValue:
        // Bytes come back as their base64 text.
        return Value(QString::fromLatin1(QByteArray::fromStdString(v.bytes_value()).toBase64()));
    case v1::Value::kReferenceValue: {
        const std::string& ref = v.reference_value();
        const auto at = ref.find("/documents/");
        // Only what follows "/documents/" is kept, giving a store path such as "users/u1". A
        // reference without that marker is returned whole.
        return Value(QString::fromStdString(at == std::string::npos ? ref : ref.substr(at + 11)));
    }
    case v1::Value::kGeoPointValue:
        return Value(ValueMap{{QStringLiteral("latitude"), v.geo_point_value().latitude()},
                              {QStringLiteral("longitude"), v.geo_point_value().longitude()}});
    case v1::Value::VALUE_TYPE_NOT_SET: break;
    default: break;
    }
    return Value();
}

ValueMap fromProtoFields(const google::protobuf::Map<std::string, v1::Value>& fields) {
    // Keys are inserted in byte order, so the ValueMap does not depend on the protobuf map's
    // iteration order.
    std::vector<const std::string*> keys;
    keys.reserve(fields.size());
    for (const auto& kv : fields) keys.push_back(&kv.first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    ValueMap out;
    for (const std::string* k : keys) out.insert(QString::fromStdString(*k), fromProto(fields.at(*k)));
    return out;
}

v1::Write toProtoWrite(const Write& w, const DatabaseNames& names) {
    v1::Write out;
    const std::string name = names.documentName(w.path);
    if (w.kind == Write::Kind::Delete) {
        out.set_delete_(name);
        return out;
    }
    checkWriteLimits(w.path, w.data);
    auto* doc = out.mutable_update();
    doc->set_name(name);
    std::vector<std::string> serverTimes;
    encodeFields(w.data, doc->mutable_fields(), std::string(), &serverTimes);
    // A set has no mask and replaces the whole document. A merge masks only top-level keys, so
    // {prefs: {dark: true}} replaces the whole prefs map. Server-timestamp keys stay out of the
    // mask because their transforms write them.
    if (w.kind == Write::Kind::Merge) {
        auto* mask = out.mutable_update_mask();
        for (const auto& [key, value] : w.data)
            if (!value.isServerTimestamp()) mask->add_field_paths(quoteFieldSegment(key));
    }
    for (const auto& path : serverTimes) {
        auto* t = out.add_update_transforms();
        t->set_field_path(path);
        t->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
    }
    return out;
}

DocumentSnapshot snapshotOf(const v1::Document& doc, const DatabaseNames& names) {
    DocumentSnapshot s;
    s.path = names.pathOf(doc.name());
    s.id = lastSegment(s.path);
    s.exists = true;
    s.data = fromProtoFields(doc.fields());
    return s;
}

// Only path and id are filled; data and exists keep DocumentSnapshot's defaults.
DocumentSnapshot missingSnapshot(const QString& path) {
    DocumentSnapshot s;
    s.path = path;
    s.id = lastSegment(path);
    return s;
}

// Example: with filters city == "Oslo" and price > 10 and no order, the result is [price
// ascending] with the name ascending. An explicit order on date descending gives [date descending]
// with the name descending. Only the first non-equality filter counts.
EffectiveOrder effectiveOrder(const Query& q) {
    EffectiveOrder o;
    if (q.order) {
        o.fields.push_back(*q.order);
    } else {
        for (const auto& f : q.filters) {
            if (f.op != FilterOp::Equal) {
                o.fields.push_back(OrderBy{f.field, false});
                break;
            }
        }
    }
    o.nameDescending = !o.fields.empty() && o.fields.back().descending;
    return o;
}

// Walks "a.b.c" one key at a time. A missing key, or a non-map value before the last part, gives
// nullptr, so "a.b" on {a: 5} finds nothing.
const Value* fieldAt(const ValueMap& data, const QString& dotted) {
    const ValueMap* m = &data;
    const Value* v = nullptr;
    for (const auto& part : dotted.split(QLatin1Char('.'))) {
        if (!m) return nullptr;
        v = m->find(part);
        if (!v) return nullptr;
        m = v->isMap() ? &v->toMap() : nullptr;
    }
    return v;
}

v1::StructuredQuery toStructuredQuery(const Query& q, const DatabaseNames& names) {
    v1::StructuredQuery sq;
    // The path returned is discarded; the store's callers set the request parent from queryParent,
    // and only the last segment becomes the collection id.
    names.queryParent(q.collectionPath);  // validates the path
    sq.add_from()->set_collection_id(utf8(lastSegment(q.collectionPath)));

    if (q.filters.size() == 1) {
        toProtoFilter(q.filters.front(), sq.mutable_where());
    } else if (q.filters.size() > 1) {
        auto* c = sq.mutable_where()->mutable_composite_filter();
        c->set_op(v1::StructuredQuery::CompositeFilter::AND);
        for (const auto& f : q.filters) toProtoFilter(f, c->add_filters());
    }

    const EffectiveOrder order = effectiveOrder(q);
    for (const auto& o : order.fields) {
        auto* ob = sq.add_order_by();
        ob->mutable_field()->set_field_path(queryFieldPath(o.field));
        ob->set_direction(o.descending ? v1::StructuredQuery::DESCENDING : v1::StructuredQuery::ASCENDING);
    }
    // The document name is always the final order, so results are totally ordered and a cursor can
    // point at one exact document.
    auto* byName = sq.add_order_by();
    byName->mutable_field()->set_field_path("__name__");
    byName->set_direction(order.nameDescending ? v1::StructuredQuery::DESCENDING : v1::StructuredQuery::ASCENDING);

    // before=false starts right after the cursor. Cursor values match order_by one to one: each
    // order field's value from the document, then its full name for __name__.
    if (q.afterDocument) {
        const DocumentSnapshot& d = *q.afterDocument;
        auto* cursor = sq.mutable_start_at();
        cursor->set_before(false);
        for (const auto& o : order.fields) {
            const Value* v = fieldAt(d.data, o.field);
            if (!v)
                throw invalid(QStringLiteral("startAfterDocument: the document \"%1\" has no value for the order field \"%2\"")
                                  .arg(d.path, o.field));
            toProto(*v, cursor->add_values());
        }
        cursor->add_values()->set_reference_value(names.documentName(d.path));
    } else if (q.afterValue) {
        if (order.fields.empty()) throw invalid(QStringLiteral("startAfter needs an orderBy on the query"));
        auto* cursor = sq.mutable_start_at();
        cursor->set_before(false);
        toProto(*q.afterValue, cursor->add_values());
    }

    if (q.limitCount) {
        if (*q.limitCount < 0) throw invalid(QStringLiteral("A query limit must not be negative"));
        sq.mutable_limit()->set_value(*q.limitCount);
    }
    return sq;
}

// Comparison goes segment by segment, so "a/b" sorts before "a-c" although '-' is a smaller byte
// than '/'. The first segments "a" and "a-c" decide, and the shorter one comes first.
int comparePaths(const QString& a, const QString& b) {
    const auto x = a.split(QLatin1Char('/')), y = b.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
        const int c = compareUtf8(x[i], y[i]);
        if (c != 0) return c;
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

bool queryLess(const EffectiveOrder& order, const DocumentSnapshot& a, const DocumentSnapshot& b) {
    for (const auto& o : order.fields) {
        const Value* x = fieldAt(a.data, o.field);
        const Value* y = fieldAt(b.data, o.field);
        const Value nx = x ? *x : Value(), ny = y ? *y : Value();
        const auto c = Value::compare(nx, ny);
        if (c != 0) return o.descending ? c > 0 : c < 0;
    }
    // Ties on every field fall to the path, in the name's direction, so two distinct documents
    // never compare equal.
    const int c = comparePaths(a.path, b.path);
    return order.nameDescending ? c > 0 : c < 0;
}

}  // namespace pennawick::firestore
