/*
 * Fuzz bytes drive `value()`: it draws a kind and recurses into maps and lists until `maxDepth`,
 * after which only scalar kinds can be drawn. `ValueOptions` lets a target draw an integer instead
 * of a timestamp, or 0.5 instead of NaN. `same()` walks two values the same recursive way, so a
 * value built here can be compared with what a round trip gives back. `check()` aborts, which
 * makes the fuzzer keep the input as a crash.
 */
#pragma once
// Shared by the app's fuzz targets: a hard check, a value built from fuzz bytes, and value
// equality that counts NaN equal to itself.
#include "core/value.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>

namespace fuzz_support {

inline void check(bool ok) {
    if (!ok) std::abort();
}

// Once depth reaches `maxDepth`, `value()` draws only kinds 0 to 5, so no further map or list is
// made.
struct ValueOptions {
    bool timestamps = true;
    bool nan = true;
    int maxDepth = 5;
};

// At most 24 bytes are taken. `QString::fromUtf8` turns invalid UTF-8 into replacement characters,
// so the text is always valid.
inline QString text(FuzzedDataProvider& in) {
    const std::string s = in.ConsumeRandomLengthString(24);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline pennawick::Value value(FuzzedDataProvider& in, const ValueOptions& o, int depth = 0) {
    using pennawick::Value;
    // With the default `maxDepth` of 5, a call at depth 5 draws from 0 to 5. Containers therefore
    // nest at most five levels deep.
    const int kinds = depth >= o.maxDepth ? 6 : 8;
    switch (in.ConsumeIntegralInRange<int>(0, kinds - 1)) {
    case 0: return Value();
    case 1: return Value(in.ConsumeBool());
    case 2: return Value(in.ConsumeIntegral<qint64>());
    case 3: {
        const double d = in.ConsumeFloatingPoint<double>();
        if (std::isnan(d) && !o.nan) return Value(0.5);
        return Value(d);
    }
    case 4: return Value(text(in));
    case 5: {
        if (!o.timestamps) return Value(in.ConsumeIntegral<qint64>());
        // Nanoseconds stay within 0 to 999,999,999, a fraction of one second.
        return Value(pennawick::Timestamp{in.ConsumeIntegral<qint64>(), in.ConsumeIntegralInRange<qint32>(0, 999'999'999)});
    }
    case 6: {
        pennawick::ValueMap m;
        const int n = in.ConsumeIntegralInRange<int>(0, 4);
        // The loop stops early when the bytes run out, so a map or list can hold fewer than the
        // `n` entries drawn.
        for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) m.insert(text(in), value(in, o, depth + 1));
        return Value(std::move(m));
    }
    // This case covers kind 7, which can only be drawn below `maxDepth`.
    default: {
        pennawick::ValueList l;
        const int n = in.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < n && in.remaining_bytes() > 0; ++i) l.push_back(value(in, o, depth + 1));
        return Value(std::move(l));
    }
    }
}

// Same type and content, maps in any key order; NaN equals NaN, and 0.0 and -0.0 stay apart.
inline bool same(const pennawick::Value& a, const pennawick::Value& b) {
    using T = pennawick::Value::Type;
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case T::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // Plain `==` would call NaN unequal to itself and fail every round trip that carries one.
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    case T::Map: {
        const auto& m = a.toMap();
        const auto& n = b.toMap();
        // Checking the size first, then looking each key of `a` up in `b`, rules out extra keys in
        // `b` without caring about order.
        if (m.size() != n.size()) return false;
        for (const auto& [k, v] : m) {
            const pennawick::Value* w = n.find(k);
            if (!w || !same(v, *w)) return false;
        }
        return true;
    }
    case T::List: {
        const auto& l = a.toList();
        const auto& r = b.toList();
        if (l.size() != r.size()) return false;
        for (size_t i = 0; i < l.size(); ++i)
            if (!same(l[i], r[i])) return false;
        return true;
    }
    // Other types use `Value`'s own `==`. Doubles nested in maps and lists still reach the NaN
    // rule above through the recursion.
    default: return a == b;
    }
}

}  // namespace fuzz_support
