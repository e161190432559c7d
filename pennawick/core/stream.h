#pragma once
// Live sequences of values. Every listen() starts the producer afresh; values and errors reach the
// listener through the event loop of the thread that called listen() (never inside listen()
// itself), whichever thread the producer adds them on. cancel() stops delivery at once, also for
// events already queued.
#include "core/errors.h"
#include "core/log.h"
#include "core/thread_mailbox.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace pennawick {

template<typename T>
class StreamSink;

namespace detail {
// Everything but `listener` is only touched on the listener's thread.
template<typename T>
struct SinkState {
    explicit SinkState(std::shared_ptr<ThreadMailbox> mailbox) : listener(std::move(mailbox)) {}
    const std::shared_ptr<ThreadMailbox> listener;
    std::function<void(const T&)> onData;
    std::function<void(const std::exception_ptr&)> onError;
    std::function<void()> onDone;
    std::function<void()> stopProducer;
    bool active = true;
    int delivering = 0;

    void stop() {
        if (!active) return;
        active = false;
        // A listener may cancel from inside its own callback: keep the callbacks alive until it returns.
        if (delivering == 0) clearCallbacks();
        if (auto f = std::exchange(stopProducer, nullptr)) f();
    }
    void clearCallbacks() {
        onData = nullptr;
        onError = nullptr;
        onDone = nullptr;
    }
    template<typename F>
    void deliver(F&& f) {
        if (!active) return;
        ++delivering;
        try {
            f();
        } catch (...) {
            qCWarning(lcApp).noquote() << "stream listener failed:" << errorText(std::current_exception());
        }
        if (--delivering == 0 && !active) clearCallbacks();
    }
};
}  // namespace detail

// The producer's side of one subscription.
template<typename T>
class StreamSink {
public:
    explicit StreamSink(std::shared_ptr<detail::SinkState<T>> st) : m_st(std::move(st)) {}

    // On the listener's thread only.
    bool isActive() const { return m_st->active; }

    void add(T value) {
        post([st = m_st, v = std::move(value)] {
            st->deliver([&] {
                if (st->onData) st->onData(v);
            });
        });
    }
    void addError(std::exception_ptr e) {
        post([st = m_st, e] {
            st->deliver([&] {
                if (st->onError) st->onError(e);
            });
        });
    }
    template<typename E>
    void addError(const E& e) {
        addError(std::make_exception_ptr(e));
    }
    // Ends the sequence: onDone runs after every value already added.
    void close() {
        post([st = m_st] {
            st->deliver([&] {
                auto done = st->onDone;
                st->stop();
                if (done) done();
            });
        });
    }

private:
    template<typename F>
    void post(F&& f) {
        m_st->listener->post(std::forward<F>(f));
    }
    std::shared_ptr<detail::SinkState<T>> m_st;
};

// Listener code runs on its thread's event loop; whatever it throws is logged there, never left to the loop.

// A listener's handle: cancel() or destruction stops delivery.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> stop) : m_stop(std::move(stop)) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& o) noexcept : m_stop(std::exchange(o.m_stop, nullptr)) {}
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            stopNow();
            m_stop = std::exchange(o.m_stop, nullptr);
        }
        return *this;
    }
    ~Subscription() { stopNow(); }

    bool isActive() const { return static_cast<bool>(m_stop); }
    // Stops delivery at once; the returned task is already finished and may be awaited.
    QCoro::Task<void> cancel() {
        stopNow();
        co_return;
    }

private:
    void stopNow() {
        if (auto f = std::exchange(m_stop, nullptr)) f();
    }
    std::function<void()> m_stop;
};

template<typename T>
class Stream {
public:
    // Starts producing into the sink; returns what stops the producer (may be empty).
    using Start = std::function<std::function<void()>(StreamSink<T>)>;

    Stream() = default;
    explicit Stream(Start start) : m_start(std::move(start)) {}

    bool isValid() const { return static_cast<bool>(m_start); }

    Subscription listen(std::function<void(const T&)> onData,
                        std::function<void(const std::exception_ptr&)> onError = {},
                        std::function<void()> onDone = {}) const {
        auto st = std::make_shared<detail::SinkState<T>>(ThreadMailbox::forCurrentThread());
        st->onData = std::move(onData);
        st->onError = std::move(onError);
        st->onDone = std::move(onDone);
        if (m_start) {
            auto stop = m_start(StreamSink<T>(st));
            if (st->active)
                st->stopProducer = std::move(stop);
            else if (stop)
                stop();
        }
        return Subscription([st] { st->stop(); });
    }

    // A stream of f(value) for each value.
    template<typename F>
    auto map(F f) const -> Stream<std::invoke_result_t<F, const T&>> {
        using U = std::invoke_result_t<F, const T&>;
        Start start = m_start;
        return Stream<U>([start, f](StreamSink<U> out) -> std::function<void()> {
            Stream<T> src(start);
            auto sub = std::make_shared<Subscription>(src.listen(
                [out, f](const T& v) mutable {
                    try {
                        out.add(f(v));
                    } catch (...) {
                        out.addError(std::current_exception());
                    }
                },
                [out](const std::exception_ptr& e) mutable { out.addError(e); },
                [out]() mutable { out.close(); }));
            return [sub] { sub->cancel(); };
        });
    }

    static Stream<T> fromValue(T value) {
        return Stream<T>([value](StreamSink<T> sink) -> std::function<void()> {
            sink.add(value);
            sink.close();
            return {};
        });
    }
    static Stream<T> fromError(std::exception_ptr e) {
        return Stream<T>([e](StreamSink<T> sink) -> std::function<void()> {
            sink.addError(e);
            return {};
        });
    }

private:
    Start m_start;
};

namespace detail {
template<typename T>
struct FirstState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
    Subscription sub;
    void finish() {
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};
template<typename T>
struct FirstAwaiter {
    explicit FirstAwaiter(std::shared_ptr<FirstState<T>> s) : st(std::move(s)) {}
    std::shared_ptr<FirstState<T>> st;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h) { st->waiter = h; }
    void await_resume() const {}
};
}  // namespace detail

// The first value of a stream (its first error fails; a stream that ends empty is a StateError).
template<typename T>
QCoro::Task<T> firstOf(Stream<T> stream) {
    auto st = std::make_shared<detail::FirstState<T>>();
    std::weak_ptr<detail::FirstState<T>> weak = st;
    st->sub = stream.listen(
        [weak](const T& v) {
            if (auto s = weak.lock(); s && !s->done) {
                s->value = v;
                s->finish();
            }
        },
        [weak](const std::exception_ptr& e) {
            if (auto s = weak.lock(); s && !s->done) {
                s->error = e;
                s->finish();
            }
        },
        [weak] {
            if (auto s = weak.lock(); s && !s->done) {
                s->error = std::make_exception_ptr(StateError(QStringLiteral("No element")));
                s->finish();
            }
        });
    // A named awaiter: g++ 12 destroys a brace-initialised temporary awaiter twice.
    detail::FirstAwaiter<T> awaiter{st};
    co_await awaiter;
    co_await st->sub.cancel();
    if (st->error) std::rethrow_exception(st->error);
    co_return std::move(*st->value);
}

}  // namespace pennawick
