#pragma once
// The smoke run of a benchmark (PENNAWICK_BENCH_SMOKE=1, as the test command runs every benchmark):
// its shortest settings, so that a benchmark that errors or fails its checks fails the tests within
// seconds. Its figures mean nothing then.
#include <cstdlib>

namespace bench_smoke {

inline bool on() {
    static const bool smoke = [] {
        const char* v = std::getenv("PENNAWICK_BENCH_SMOKE");
        return v && *v && *v != '0';
    }();
    return smoke;
}

// `full` in a measuring run, `smoke` in the smoke run: sizes, rounds, repetitions.
template<typename T>
T pick(T full, T smoke) {
    return on() ? smoke : full;
}

// For Benchmark::MinTime(seconds): a few milliseconds in the smoke run.
inline double minTime(double seconds) { return on() ? 0.005 : seconds; }

}  // namespace bench_smoke
