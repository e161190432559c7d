// Fuzzes the embedded store's value codec: stored bytes either decode or fail as damage (with and
// without the text cache, alike), documents survive an encode-decode round trip exactly, and
// comparing order keys byte by byte agrees with the store's value order.
#include "fuzz_support.h"
#include "platform/document_store.h"
#include "platform/embedded_store_codec.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace pennawick;
using fuzz_support::check;
using fuzz_support::same;

namespace {

bool sameDocument(const ValueMap& a, const ValueMap& b) {
    if (a.size() != b.size()) return false;
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end(); ++i, ++j)
        if (i->first != j->first || !same(i->second, j->second)) return false;
    return true;
}

int sign(int c) { return (c > 0) - (c < 0); }
int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

void decodeStored(const QByteArray& bytes) {
    static store_codec::TextCache cache;
    std::optional<ValueMap> plain, cached;
    try {
        plain = store_codec::decodeDocument(bytes.constData(), bytes.size());
    } catch (const StoreError& e) {
        check(e.code() == QLatin1String("data-loss"));
    }
    try {
        cached = store_codec::decodeDocument(bytes.constData(), bytes.size(), &cache);
    } catch (const StoreError& e) {
        check(e.code() == QLatin1String("data-loss"));
    }
    check(plain.has_value() == cached.has_value());
    if (!plain) return;
    check(sameDocument(*plain, *cached));
    const QByteArray again = store_codec::encodeDocument(*plain);
    check(sameDocument(store_codec::decodeDocument(again.constData(), again.size()), *plain));
}

void roundTrip(FuzzedDataProvider& in) {
    const fuzz_support::ValueOptions options;
    ValueMap doc;
    const int n = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) doc.insert(fuzz_support::text(in), fuzz_support::value(in, options));
    const QByteArray bytes = store_codec::encodeDocument(doc);
    check(sameDocument(store_codec::decodeDocument(bytes.constData(), bytes.size()), doc));

    const Value a = fuzz_support::value(in, options);
    const Value b = in.ConsumeBool() ? a : fuzz_support::value(in, options);
    const QByteArray ka = store_codec::orderKey(a), kb = store_codec::orderKey(b);
    check(sign(std::memcmp(ka.constData(), kb.constData(), std::min(ka.size(), kb.size())) != 0
                   ? std::memcmp(ka.constData(), kb.constData(), std::min(ka.size(), kb.size()))
                   : static_cast<int>(ka.size() > kb.size()) - static_cast<int>(ka.size() < kb.size())) ==
          sign(Value::compare(a, b)));
    // A value of a kind stays within that kind's key range.
    check(store_codec::kindStartKey(a) <= ka && ka < store_codec::kindEndKey(a));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        decodeStored(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        roundTrip(in);
    }
    return 0;
}
