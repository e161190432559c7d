#pragma once
// A short busy wait, for hand-offs between threads that usually complete within microseconds: a
// thread that sleeps and is woken again costs more than that (tens of microseconds on a virtual
// machine, whose idle processor halts).
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace pennawick {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Spins until done() holds or `budget` has passed; whether done() held.
template<typename Done>
bool spinFor(std::chrono::microseconds budget, Done done) {
    if (done()) return true;
    const auto until = std::chrono::steady_clock::now() + budget;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            cpuRelax();
            if (done()) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace pennawick
