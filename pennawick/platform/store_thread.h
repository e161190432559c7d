#pragma once
// A thread of its own for work over one resource (the embedded store's SQLite connection), and the
// way back: a call's result resumes the coroutine that awaits it on the thread that made the call,
// through that thread's event loop. Jobs run one at a time in the order they were queued, so calls
// from one thread also complete in that order. Both sides spin a moment before they sleep (the
// worker for a next job, the caller for its result): waking a sleeping thread costs more than a
// short job.
#include "core/spin_wait.h"
#include "core/thread_mailbox.h"
#include "platform/document_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace pennawick {

// What a call on a closed worker fails with.
StoreError storeClosedError();

namespace detail {

template<typename T>
struct WorkerCall {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    // Both only ever touched on the calling thread.
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish() {
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// Has a constructor: g++ 12 destroys an aggregate-initialised awaiter temporary twice.
template<typename T>
class WorkerCallAwaiter {
public:
    explicit WorkerCallAwaiter(std::shared_ptr<WorkerCall<T>> call) : m_call(std::move(call)) {}
    bool await_ready() const noexcept { return m_call->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { m_call->waiter = h; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<WorkerCall<T>> m_call;
};

// The awaiting side holds only the call's state, never the worker, so finishing after the worker
// (or its owner) is gone touches nothing freed.
template<typename T>
QCoro::Task<T> awaitWorkerCall(std::shared_ptr<WorkerCall<T>> call) {
    WorkerCallAwaiter<T> awaiter(call);
    co_await awaiter;
    if (call->error) std::rethrow_exception(call->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*call->value);
}

}  // namespace detail

template<typename Resource>
class WorkerThread {
public:
    using Job = std::function<void(Resource&)>;
    using Open = std::function<std::unique_ptr<Resource>()>;

    // Runs every job at once on the calling thread instead, each call finished before its task is
    // first awaited.
    static std::shared_ptr<WorkerThread> startInline(Open open) {
        std::shared_ptr<WorkerThread> worker(new WorkerThread(true));
        worker->m_inline = open();
        return worker;
    }

    // Starts the thread and makes the resource on it with `open`; what `open` throws is thrown
    // here, with the thread ended.
    static std::shared_ptr<WorkerThread> start(const QString& name, Open open) {
        std::shared_ptr<WorkerThread> worker(new WorkerThread(false));
        std::promise<void> opened;
        std::future<void> ready = opened.get_future();
        WorkerThread* self = worker.get();
        worker->m_thread.reset(QThread::create([self, open = std::move(open), opened = std::move(opened)]() mutable {
            std::unique_ptr<Resource> resource;
            try {
                resource = open();
            } catch (...) {
                opened.set_exception(std::current_exception());
                return;
            }
            opened.set_value();
            self->loop(std::move(resource));
        }));
        worker->m_thread->setObjectName(name);
        worker->m_thread->start();
        try {
            ready.get();
        } catch (...) {
            worker->m_thread->wait();
            std::lock_guard lock(worker->m_mutex);
            worker->m_closing = true;
            throw;
        }
        return worker;
    }

    ~WorkerThread() { close(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Queues a job; false once the worker is closing. A job must not throw.
    bool post(Job job) {
        if (m_inlineJobs) {
            if (!m_inline) return false;
            job(*m_inline);
            return true;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_closing) return false;
            m_jobs.push_back(std::move(job));
            ++m_active->jobs;
            ++m_posted;
        }
        m_wake.notify_one();
        return true;
    }

    // No job is queued or running and every call's result has reached its caller. What a job
    // posted to an event loop (a stream's snapshot) is already in that loop's queue by then.
    bool idle() const { return m_active->jobs.load() == 0 && m_active->undelivered.load() == 0; }

    // Refuses further jobs, runs every job already queued (their results still reach their
    // callers), destroys the resource on its thread and waits for the thread to end.
    void close() {
        if (m_inlineJobs) {
            m_inline.reset();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_one();
        if (m_thread && m_thread->isRunning() && QThread::currentThread() != m_thread.get()) m_thread->wait();
    }

    // fn(resource) on the worker's thread; its result or error reaches the returned task on the
    // calling thread's event loop. On a closed worker the task fails with storeClosedError().
    template<typename F, typename R = std::invoke_result_t<F&, Resource&>>
    QCoro::Task<R> call(F fn) {
        auto state = std::make_shared<detail::WorkerCall<R>>();
        const bool inlineJobs = m_inlineJobs;
        auto mailbox = inlineJobs ? nullptr : ThreadMailbox::forCurrentThread();
        auto pending = inlineJobs ? nullptr : std::make_shared<Undelivered>(m_active);
        if (mailbox) mailbox->expect();
        const bool queued = post([state, mailbox, inlineJobs, pending = std::move(pending), fn = std::move(fn)](Resource& resource) mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(resource);
                    state->value = true;
                } else {
                    state->value.emplace(fn(resource));
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            if (inlineJobs) {
                state->done = true;
            } else {
                // Counted down once the caller has run on to its next wait, so a call it makes
                // from there is counted before this one stops counting; or when the caller's
                // thread has ended and the result is dropped unrun.
                mailbox->postExpected([state, pending = std::move(pending)]() mutable {
                    state->finish();
                    pending.reset();
                });
            }
        });
        if (!queued) {
            if (mailbox) mailbox->unexpect();
            state->error = std::make_exception_ptr(storeClosedError());
            state->done = true;
        }
        return detail::awaitWorkerCall<R>(std::move(state));
    }

    // fn(resource) on the worker's thread, waited for here (blocking the calling thread).
    template<typename F, typename R = std::invoke_result_t<F&, Resource&>>
    R callBlocking(F fn) {
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> result = promise->get_future();
        const bool queued = post([promise, fn = std::move(fn)](Resource& resource) mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    fn(resource);
                    promise->set_value();
                } else {
                    promise->set_value(fn(resource));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        if (!queued) throw storeClosedError();
        return result.get();
    }

private:
    explicit WorkerThread(bool inlineJobs) : m_inlineJobs(inlineJobs) {}

    void loop(std::unique_ptr<Resource> resource) {
        for (;;) {
            Job job;
            bool last = false;
            unsigned posted = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty() || m_closing; });
                if (m_jobs.empty()) break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                last = m_jobs.empty();
                posted = m_posted.load();
            }
            job(*resource);
            --m_active->jobs;
            // A caller often sends its next job as soon as this one's result reaches it.
            if (last) spinFor(std::chrono::microseconds(100), [&] { return m_posted.load() != posted; });
        }
        resource.reset();
    }

    // Shared with the results on their way back, which may arrive after the worker is gone.
    struct Active {
        std::atomic<int> jobs{0};
        std::atomic<int> undelivered{0};
    };
    // One result on its way back to its caller, from the call until the caller has it or the
    // result is dropped with the caller's thread.
    class Undelivered {
    public:
        explicit Undelivered(std::shared_ptr<Active> active) : m_active(std::move(active)) { ++m_active->undelivered; }
        ~Undelivered() { --m_active->undelivered; }
        Undelivered(const Undelivered&) = delete;
        Undelivered& operator=(const Undelivered&) = delete;

    private:
        std::shared_ptr<Active> m_active;
    };
    std::shared_ptr<Active> m_active = std::make_shared<Active>();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::atomic<unsigned> m_posted{0};  // jobs ever queued, for the spin before the worker sleeps
    bool m_closing = false;
    std::unique_ptr<QThread> m_thread;
    // Fixed at start, so callers on other threads may read it while the worker closes.
    const bool m_inlineJobs;
    std::unique_ptr<Resource> m_inline;  // inline workers only; touched on the owner's thread
};

}  // namespace pennawick
