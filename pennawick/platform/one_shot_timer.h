#pragma once
// One-shot timers behind an interface, so rules that wait (coalescing, day changes) are tested
// without waiting.
#include <chrono>
#include <functional>
#include <memory>

namespace pennawick {

// A started timer; destroying it cancels it (also from inside its own callback).
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
};

class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    // Calls `onFire` once on the event loop after `delay`, unless the timer is destroyed first.
    virtual std::unique_ptr<OneShotTimer> startOneShot(std::chrono::milliseconds delay, std::function<void()> onFire) = 0;

    // QTimer on the event loop.
    static TimerFactory& qt();
};

}  // namespace pennawick
