#pragma once
// The embedded store's sum aggregates, as SQLite functions: pw_sum(data, field) reads the field from
// each document form, pw_sum_entry(summed) from the values composite entries carry. Both give the
// count of the rows (with the field or without) and the sum in one blob of kSumResultBytes.
#include "core/value.h"
#include "platform/embedded_store_codec.h"

#include <sqlite3.h>

namespace pennawick::store_sum {

constexpr int kSumResultBytes = 16;
// The summed value of an entry built for a document that could not be read: a sum over it fails
// as damage instead of leaving the document out.
inline constexpr char kSummedDamaged[] = "damaged";

// Registers pw_sum and pw_sum_entry on the connection; gives SQLite's result code.
int registerFunctions(sqlite3* db);

// What a composite entry carries for a document's value of the summed field (null: no such field).
store_codec::NumberField summedOf(const Value* v);
bool sameSummed(const store_codec::NumberField& a, const store_codec::NumberField& b);
// Binds a summed value in the form pw_sum_entry reads; gives SQLite's result code.
int bindSummed(sqlite3_stmt* st, int i, const store_codec::NumberField& f);

}  // namespace pennawick::store_sum
