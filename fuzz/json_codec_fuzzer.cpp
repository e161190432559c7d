// Fuzzes the JSON codec of the function bodies: any text either reads or fails with
// FormatException, and what reads writes back to a text that reads the same.
#include "core/errors.h"
#include "fuzz_support.h"
#include "platform/json_codec.h"

using namespace pennawick;
using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Value v;
    try {
        v = json::decode(text);
    } catch (const FormatException&) {
        return 0;
    }
    QByteArray again;
    try {
        again = json::encode(v);
    } catch (const AppException&) {
        // Only a number past double's range (read as infinity) cannot be written back.
        return 0;
    }
    const Value back = json::decode(again);
    check(fuzz_support::same(v, back));
    check(json::encode(back) == again);
    return 0;
}
