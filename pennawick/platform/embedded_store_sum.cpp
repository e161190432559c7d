#include "platform/embedded_store_core.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace pennawick {

namespace store_sum {

namespace {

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
        if (sqlite3_value_bytes(argv[0]) == int(sizeof kSummedDamaged - 1) &&
            std::memcmp(sqlite3_value_text(argv[0]), kSummedDamaged, sizeof kSummedDamaged - 1) == 0)
            return failAsDamage(ctx, "A stored document is damaged.");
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

}  // namespace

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

int bindSummed(sqlite3_stmt* st, int i, const store_codec::NumberField& f) {
    switch (f.kind) {
    case store_codec::NumberField::Kind::None: return sqlite3_bind_null(st, i);
    case store_codec::NumberField::Kind::Other: return sqlite3_bind_zeroblob(st, i, 0);
    case store_codec::NumberField::Kind::Integer: return sqlite3_bind_int64(st, i, f.integer);
    case store_codec::NumberField::Kind::Double:
        if (std::isnan(f.real)) return sqlite3_bind_text(st, i, kSummedNaN, 3, SQLITE_STATIC);
        return sqlite3_bind_double(st, i, f.real);
    }
    return SQLITE_MISUSE;
}

int registerFunctions(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const int rc = sqlite3_create_function_v2(db, "pw_sum", 2, flags, nullptr, nullptr, &documentSumStep, &sumFinal, nullptr);
    if (rc != SQLITE_OK) return rc;
    return sqlite3_create_function_v2(db, "pw_sum_entry", 1, flags, nullptr, nullptr, &entrySumStep, &sumFinal, nullptr);
}

}  // namespace store_sum

using Core = EmbeddedDocumentStore::Core;

void Core::registerFunctions() {
    const int rc = store_sum::registerFunctions(db);
    if (rc != SQLITE_OK) fail(rc, QStringLiteral("Cannot open the store"));
}

// The plan's index range as runCount walks it: the field from the entries where they carry it,
// else read from each document in place.
SumAndCount Core::runSumAndCount(const Query& q, const QString& field) {
    checkAggregationQuery(q, field);
    const Plan p = plan(q, field);
    if (p.empty) return {};
    const auto [sql, binds] = sqlFor(p, Mode::Sum, field);
    auto st = prepareQuery(sql);
    for (size_t i = 0; i < binds.size(); ++i) st.bind(static_cast<int>(i + 1), binds[i]);
    if (!st.step()) return {};
    const QByteArray result = st.blob(0);
    if (result.size() != store_sum::kSumResultBytes) throw StoreError(QStringLiteral("internal"), QStringLiteral("The store gave no sum."));
    SumAndCount out;
    std::memcpy(&out.count, result.constData(), 8);
    std::memcpy(&out.sum, result.constData() + 8, 8);
    return out;
}


}  // namespace pennawick
