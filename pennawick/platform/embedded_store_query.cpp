/*
 * Turns a Query into a plan and then into one parameterized SQL statement over the documents,
 * field_index and composite_index tables, and runs it for rows, a count or an EXPLAIN QUERY PLAN
 * listing. plan checks the query, encodes filter values as order keys, folds all range filters
 * into one lower and one upper bound, and picks a driver: the composite index covering the most
 * equalities, the order field's index, an equality lookup, or a full scan. Equalities the driver
 * cannot use become EXISTS probes. foldCursor turns a paging cursor into a bound where it can, and
 * sqlFor emits the text with every value bound by position. fetchQuery packs ids and encoded
 * documents into one buffer, and decodeRows splits it back into snapshots.
 */
#include "platform/embedded_store_core.h"

#include "core/log.h"

#include <algorithm>

namespace pennawick {

namespace {

using embedded::Bound;

// Keeps the tighter lower bound: a higher key replaces the current one, and on an equal key the
// bound stays inclusive only if both are, so >=5 combined with >5 gives >5.
void raiseLower(std::optional<Bound>& cur, Bound b) {
    if (!cur || b.key > cur->key) cur = std::move(b);
    else if (b.key == cur->key) cur->inclusive = cur->inclusive && b.inclusive;
}
// Mirror of raiseLower for the upper side: a lower key wins, and equal keys keep inclusiveness
// only if both bounds have it.
void lowerUpper(std::optional<Bound>& cur, Bound b) {
    if (!cur || b.key < cur->key) cur = std::move(b);
    else if (b.key == cur->key) cur->inclusive = cur->inclusive && b.inclusive;
}

}  // namespace

using Core = EmbeddedDocumentStore::Core;
using namespace embedded;

// `sumField`: the field an aggregation sums, for an index whose entries carry it.
Core::Plan Core::plan(const Query& q, const QString& sumField) {
    Plan p;
    if (!isCollectionPath(q.collectionPath)) throw invalid(QStringLiteral("Invalid collection path \"%1\".").arg(q.collectionPath));
    p.collection = q.collectionPath;
    // A set limit must be at least 1; no limit means every matching row.
    if (q.limitCount && *q.limitCount < 1) throw invalid(QStringLiteral("A query limit must be at least 1."));
    p.limit = q.limitCount;
    // Paging takes either a document cursor or a value cursor, never both.
    if (q.afterDocument && q.afterValue) throw invalid(QStringLiteral("A query takes one cursor, not two."));

    QString rangeField;
    std::vector<const FieldFilter*> equalities, ranges;
    // Equality filters are kept apart; all other filters must share one field, so a>1 with a<5
    // passes but a>1 with b<5 throws.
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
        // The index walk orders by the range field's key, so any other order field is rejected.
        if (!rangeField.isEmpty() && q.order->field != rangeField)
            throw invalid(QStringLiteral("A query with a range filter on \"%1\" must be ordered by it, not by \"%2\".")
                              .arg(rangeField, q.order->field));
        orderField = q.order->field;
        p.descending = q.order->descending;
    } else {
        // With no explicit order, the range field, if any, becomes the order field, so the range
        // is walked on its index.
        orderField = rangeField;
    }
    // A value cursor is compared against order keys, which exist only when there is an order
    // field.
    if (q.afterValue && orderField.isEmpty()) throw invalid(QStringLiteral("A value cursor needs an order."));

    // Keys first: a bad value is an error even when the collection is empty.
    std::vector<std::pair<QString, QByteArray>> eqKeys;
    for (const auto* f : equalities) eqKeys.emplace_back(f->field, store_codec::orderKey(f->value));
    // Each range filter also bounds the other side, with kindEndKey exclusive for greater-than
    // filters and kindStartKey inclusive for less-than filters, so one-sided filters still yield a
    // closed range.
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
        // Equality filters never reach this list; the case only completes the switch.
        case FilterOp::Equal: break;
        }
    }
    if (q.afterDocument) {
        const auto& doc = *q.afterDocument;
        // The cursor document must be a direct child of the queried collection.
        if (parentPath(doc.path) != q.collectionPath || !isDocumentPath(doc.path))
            throw invalid(QStringLiteral("The cursor document \"%1\" is not in \"%2\".").arg(doc.path, q.collectionPath));
        // Without an order, paging is by document id alone. With one, the position is the pair
        // (order key, id), so rows with equal keys are split by id, as in ORDER BY d.key, d.id.
        if (orderField.isEmpty()) {
            p.afterId = lastSegment(doc.path);
        } else {
            const Value* v = doc.data.find(orderField);
            if (!v) throw invalid(QStringLiteral("The cursor document \"%1\" has no field \"%2\".").arg(doc.path, orderField));
            p.afterPosition = std::make_pair(store_codec::orderKey(*v), lastSegment(doc.path));
        }
    }
    if (q.afterValue) p.afterKey = store_codec::orderKey(*q.afterValue);

    // An unknown collection yields an empty plan with no SQL; the key checks above still ran
    // first.
    auto coll = findCollection(q.collectionPath);
    if (!coll) {
        p.empty = true;
        return p;
    }
    p.coll = *coll;
    // A field the store has no id for cannot match any index entry, so the plan is marked empty.
    // The callers here return before building SQL, so the returned 0 is never bound.
    auto fieldOrEmpty = [&](const QString& name) -> qint64 {
        auto id = findField(name);
        if (!id) p.empty = true;
        return id.value_or(0);
    };

    if (!orderField.isEmpty()) {
        std::vector<std::pair<QString, QByteArray>> others;
        // An equality on the order field narrows the range to [key, key] instead of becoming a
        // probe.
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
        // A composite qualifies only if it is on this collection, has this order field, and each
        // of its equality fields has a filter. For example, filters on a and b qualify indexes on
        // {a}, {b} and {a,b}, and {a,b} wins.
        for (const auto& c : composites) {
            if (c.def.collectionId != cid || c.def.orderField != orderField) continue;
            const bool covered = std::all_of(c.def.equalityFields.begin(), c.def.equalityFields.end(), [&](const QString& f) {
                return std::any_of(others.begin(), others.end(), [&](const auto& o) { return o.first == f; });
            });
            if (!covered) continue;
            // Ties on the number of covered fields go to an index whose entries carry the summed
            // field, so a sum can be read from the entries.
            if (!best || c.def.equalityFields.size() > best->def.equalityFields.size() ||
                (c.def.equalityFields.size() == best->def.equalityFields.size() && carries(c) && !carries(*best)))
                best = &c;
        }
        if (best) {
            p.driver = Plan::Driver::Composite;
            p.ix = best->id;
            p.summedInEntries = carries(*best);
            // Covered equalities leave others, and their keys are appended in the index
            // definition's field order.
            for (const auto& f : best->def.equalityFields) {
                auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == f; });
                p.eq.append(it->second);
                others.erase(it);
            }
        } else {
            // With no composite, the walk uses the order field's own index.
            p.driver = Plan::Driver::Field;
            p.field = fieldOrEmpty(orderField);
        }
        // Equalities left over become probes, each checked per row.
        for (const auto& [field, key] : others) p.probes.emplace_back(fieldOrEmpty(field), key);
        foldCursor(p);
        // Crossed bounds match nothing: >5 with <3, or >=5 with <5, where the keys are equal but
        // not both inclusive.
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
void Core::foldCursor(Plan& p) {
    // A value cursor is always an exclusive bound on the walking side: ascending raises the lower
    // bound to >key, descending lowers the upper bound to <key.
    if (p.afterKey) {
        if (p.descending) lowerUpper(p.upper, {*p.afterKey, false});
        else raiseLower(p.lower, {*p.afterKey, false});
        p.afterKey.reset();
    }
    if (!p.afterPosition) return;
    const QByteArray& k = p.afterPosition->first;
    // A document cursor (key, id) replaces the bound on its side when it excludes more. Ascending
    // with >=5: cursor key 7 drops the bound and keeps the (key, id) test. Cursor key 3 keeps the
    // bound and drops the cursor. Cursor key 5 with >5 also drops the cursor, since that bound
    // already excludes all of key 5.
    auto& side = p.descending ? p.upper : p.lower;
    // Does the cursor exclude more than the bound on its side?
    const bool cursorTighter = !side || (p.descending ? k < side->key : k > side->key) || (k == side->key && side->inclusive);
    if (cursorTighter) side.reset();
    else p.afterPosition.reset();
}

// The statement for a plan: fixed SQL text with every value bound, never spliced. `sumField`
// is the summed field in Mode::Sum.
std::pair<std::string, std::vector<Core::Bind>> Core::sqlFor(const Plan& p, Mode mode, const QString& sumField) {
    std::string sql;
    std::vector<Bind> binds;
    const bool ordered = p.driver == Plan::Driver::Composite || p.driver == Plan::Driver::Field;
    // When the chosen composite's entries carry the summed field, the sum is read from d.summed
    // with no join to documents.
    const bool fromEntries = mode == Mode::Sum && p.summedInEntries;
    // A count under a limit counts the rows of a limited subquery; the closing parenthesis is
    // added after LIMIT.
    if (mode == Mode::Count) sql = p.limit ? "SELECT count(*) FROM (SELECT 1 " : "SELECT count(*) ";
    else if (fromEntries) sql = "SELECT pw_sum_entry(d.summed) ";
    else if (mode == Mode::Sum) {
        // pw_sum reads the document's data: from d itself in a scan, otherwise through the
        // documents join.
        sql = p.driver == Plan::Driver::Scan ? "SELECT pw_sum(d.data, ?) " : "SELECT pw_sum(docs.data, ?) ";
        binds.emplace_back(sumField);
    } else sql = p.driver == Plan::Driver::Scan ? "SELECT d.id, d.data " : "SELECT d.id, docs.data ";
    // The join is needed only when document data is read and the driving table is an index table.
    const bool join = mode != Mode::Count && !fromEntries && p.driver != Plan::Driver::Scan;
    switch (p.driver) {
    case Plan::Driver::Composite:
        sql += "FROM composite_index d";
        if (join) sql += " CROSS JOIN documents docs ON docs.n = d.doc";
        sql += " WHERE d.ix = ? AND d.coll = ? AND d.eq = ?";
        // Binds are positional, so each one is appended in the same order as its placeholder in
        // the text.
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
        // A row-value comparison on (key, id) resumes exactly after the cursor document, even
        // among rows with equal keys.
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
    // Each probe is a correlated lookup: the same document must have an index entry with the
    // probed field and key.
    for (const auto& [field, key] : p.probes) {
        sql += " AND EXISTS (SELECT 1 FROM field_index p WHERE p.coll = d.coll AND p.field = ? AND p.key = ? AND p.id = d.id)";
        binds.emplace_back(field);
        binds.emplace_back(key);
    }
    if (mode == Mode::Select) {
        // Ordered drivers sort by key and then id, the same pair the cursors compare. Other
        // drivers sort by id, matching afterId.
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

// Decodes one stored document. A codec failure is logged with the store file path and rethrown as
// a data-loss StoreError naming the document.
ValueMap embedded::decodeStored(const char* form, qsizetype size, const QString& docPath, const QString& filePath,
                                store_codec::TextCache* cache) {
    try {
        return store_codec::decodeDocument(form, size, cache);
    } catch (const StoreError&) {
        qCWarning(lcStore).noquote() << QStringLiteral("Document \"%1\" is damaged in the store file %2.").arg(docPath, filePath);
        // The record is named, so that what refused a read (a coin-out, a figure) can be traced to it.
        throw StoreError(QStringLiteral("data-loss"),
                         QStringLiteral("The stored record %1 is damaged and cannot be read.").arg(docPath));
    }
}

// Walks stored.bytes in order, taking idSize bytes of UTF-8 id and then formSize bytes of encoded
// document for each row. This depends on fetchQuery appending in the same order. Each path is the
// collection plus '/' plus the id.
QuerySnapshot embedded::decodeRows(const StoredRows& stored, const QString& filePath, store_codec::TextCache* cache) {
    QuerySnapshot out;
    out.docs.reserve(stored.rows.size());
    const QString prefix = stored.collection + QLatin1Char('/');
    const char* at = stored.bytes.constData();
    for (const auto& row : stored.rows) {
        DocumentSnapshot d;
        d.id = QString::fromUtf8(at, row.idSize);
        at += row.idSize;
        d.path = prefix + d.id;
        d.exists = true;
        d.data = decodeStored(at, row.formSize, d.path, filePath, cache);
        at += row.formSize;
        out.docs.push_back(std::move(d));
    }
    return out;
}

StoredRows Core::fetchQuery(const Query& q) {
    const Plan p = plan(q);
    StoredRows out;
    if (p.empty) return out;
    const auto [sql, binds] = sqlFor(p, Mode::Select);
    auto st = prepareQuery(sql);
    for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    // The reservation is capped at 1000 rows, so a large limit does not preallocate a large
    // vector.
    if (p.limit) out.rows.reserve(static_cast<size_t>(std::min(*p.limit, 1000)));
    out.collection = p.collection;
    while (st.step()) {
        const auto id = st.textBytes(0);
        const auto form = st.blobBytes(1);
        // One shared buffer holds id and document bytes back to back, and rows records their
        // sizes.
        out.bytes.append(id.first, id.second).append(form.first, form.second);
        out.rows.push_back({id.second, form.second});
    }
    return out;
}

QuerySnapshot Core::runQuery(const Query& q) { return decodeRows(fetchQuery(q), path, &texts); }

qint64 Core::runCount(const Query& q) {
    const Plan p = plan(q);
    if (p.empty) return 0;
    const auto [sql, binds] = sqlFor(p, Mode::Count);
    auto st = prepareQuery(sql);
    for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    // count(*) always yields one row; the 0 covers a step that returns none.
    return st.step() ? st.int64(0) : 0;
}

// With `sumField`, the plan of sumAndCount(q, sumField); else of query(q).
QString Core::explain(const Query& q, const std::optional<QString>& sumField) {
    // The plan is built with the sum field, so the composite chosen matches the one a sum would
    // use.
    const Plan p = plan(q, sumField.value_or(QString()));
    if (p.empty) return QStringLiteral("EMPTY");
    const auto [sql, binds] = sumField ? sqlFor(p, Mode::Sum, *sumField) : sqlFor(p, Mode::Select);
    auto st = prepareQuery("EXPLAIN QUERY PLAN " + sql);
    for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    QStringList lines;
    while (st.step()) lines << st.text(3);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace pennawick
