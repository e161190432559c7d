// Fuzzes the conversion between values and Firestore's protocol values: any protocol value from
// the server converts or fails with a StoreError, what converts goes back and forth unchanged, and
// every value the program writes reads back as itself.
#include "fuzz_support.h"
#include "platform/firestore/firestore_values.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace pennawick;
using fuzz_support::check;
using fuzz_support::same;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        // A value off the wire.
        firestore::v1::Value wire;
        if (!wire.ParseFromArray(data + 1, static_cast<int>(size - 1))) return 0;
        Value v;
        try {
            v = firestore::fromProto(wire);
        } catch (const StoreError&) {
            return 0;
        }
        firestore::v1::Value out;
        try {
            firestore::toProto(v, &out);
        } catch (const StoreError&) {
            return 0;
        }
        check(same(firestore::fromProto(out), v));
        return 0;
    }
    FuzzedDataProvider in(data + 1, size - 1);
    const Value v = fuzz_support::value(in, fuzz_support::ValueOptions{});
    firestore::v1::Value out;
    try {
        firestore::toProto(v, &out);
    } catch (const StoreError&) {
        return 0;
    }
    check(same(firestore::fromProto(out), v));
    return 0;
}
