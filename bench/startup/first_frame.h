#pragma once
// The moment a window's first frame went to the display, taken on the render thread as it happens.
// The main thread may be busy with work it left for after that frame, and the operator sees the
// frame whatever it is doing; both kinds of start are timed by this same clock.
#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace startup_frame {

inline long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Keeps the first swap's time; watch() before the window is shown.
class FirstSwap {
public:
    void watch(QQuickWindow* window) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                long long none = 0;
                m_ns.compare_exchange_strong(none, monotonicNs());
            },
            Qt::DirectConnection);
    }
    long long ns() const { return m_ns.load(); }

private:
    std::atomic<long long> m_ns{0};
};

// The line the measuring side reads: the frame's time on the monotonic clock.
inline void report(const FirstSwap& swap) {
    std::printf("first-frame %lld\n", swap.ns());
    std::fflush(stdout);
}

}  // namespace startup_frame
