#pragma once
// Time limits for awaited work, and running a task that nobody awaits without losing its errors.
#include "core/errors.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>

namespace pennawick {

namespace detail {

template<typename T>
struct RaceState {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    std::unique_ptr<QTimer> timer;

    void resumeWaiter() {
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// Runs the limited work to its end. It holds the shared state, so work that finishes after the
// time-out only writes into state that is still alive, and nobody is resumed twice.
template<typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> st) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            st->value.emplace(co_await task);
        }
    } catch (...) {
        st->error = std::current_exception();
    }
    st->finished = true;
    if (!st->timedOut) {
        st->timer.reset();
        st->resumeWaiter();
    }
}

template<typename T>
struct RaceAwaiter {
    std::shared_ptr<RaceState<T>> st;
    std::chrono::milliseconds limit;

    bool await_ready() const noexcept { return st->finished; }

    void await_suspend(std::coroutine_handle<> h) {
        st->waiter = h;
        st->timer = std::make_unique<QTimer>();
        st->timer->setSingleShot(true);
        st->timer->setTimerType(Qt::PreciseTimer);
        std::weak_ptr<RaceState<T>> weak = st;
        QObject::connect(st->timer.get(), &QTimer::timeout, [weak] {
            auto s = weak.lock();
            if (!s || s->finished) return;
            s->timedOut = true;
            s->resumeWaiter();
        });
        st->timer->start(std::max<std::chrono::milliseconds::rep>(0, limit.count()));
    }

    void await_resume() const {}
};

}  // namespace detail

// Awaits `task` for at most `limit`; past it, fails with TimeoutException(limit, message).
// The work itself goes on in the background; whoever started it must make sure that finishing
// late touches nothing freed (close its socket, hold its state by shared pointer).
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           QString message = QStringLiteral("Future not completed")) {
    auto st = std::make_shared<detail::RaceState<T>>();
    detail::runInto<T>(std::move(task), st);
    // A named awaiter: g++ 12 destroys a brace-initialised awaiter temporary twice after resuming.
    detail::RaceAwaiter<T> awaiter{st, limit};
    co_await awaiter;
    if (!st->finished) {
        throw TimeoutException(std::chrono::duration_cast<std::chrono::microseconds>(limit),
                               std::move(message));
    }
    if (st->error) std::rethrow_exception(st->error);
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*st->value);
    }
}

// Runs a task that nobody awaits; a failure is written to the log instead of vanishing.
void runDetached(QCoro::Task<void> task, QString what);

// Waits on the event loop for the given time.
QCoro::Task<void> delay(std::chrono::milliseconds d);

}  // namespace pennawick
