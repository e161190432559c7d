#pragma once
// Keyed read cache with shared loads: a fresh entry is served without a load, callers of a key that
// is loading wait for that same load, and a failed load leaves the cache as it was. Invalidation by
// key prefix drops entries and loads in flight; a load that was dropped while running never stores
// its (possibly stale) value.
#include "core/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pennawick {

class ReadCache {
public:
    explicit ReadCache(const Clock* clock = nullptr) : m_clock(clock ? clock : &Clock::system()) {}

    // `loader` must not be a capturing lambda coroutine: let it call a coroutine function.
    template<typename T>
    QCoro::Task<T> cached(QString key, std::function<QCoro::Task<T>()> loader, std::chrono::milliseconds lifetime);

    // Drops every entry and load in flight whose key starts with the prefix.
    void invalidate(const QString& prefix);
    // Drops exactly this key.
    void drop(const QString& key);

    bool hasFreshEntry(const QString& key) const;
    bool isLoading(const QString& key) const { return m_loads.contains(key); }

private:
    struct Entry {
        std::shared_ptr<void> value;
        qint64 expiresAtMs = 0;
    };
    struct LoadBase {
        virtual ~LoadBase() = default;
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    template<typename T>
    struct Load : LoadBase {
        std::optional<T> value;
    };
    struct LoadAwaiter {
        explicit LoadAwaiter(std::shared_ptr<LoadBase> l) : load(std::move(l)) {}
        std::shared_ptr<LoadBase> load;
        bool await_ready() const noexcept { return load->done; }
        void await_suspend(std::coroutine_handle<> h) { load->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    static void finish(const std::shared_ptr<LoadBase>& load) {
        load->done = true;
        auto waiters = std::move(load->waiters);
        for (auto h : waiters) h.resume();
    }

    const Clock* m_clock;
    QHash<QString, Entry> m_entries;
    QHash<QString, std::shared_ptr<LoadBase>> m_loads;
};

template<typename T>
QCoro::Task<T> ReadCache::cached(QString key, std::function<QCoro::Task<T>()> loader, std::chrono::milliseconds lifetime) {
    // Copies are made explicit in every co_return of a kept value: QCoro 0.8 moves out of an lvalue
    // that is co_returned, which would empty the cache entry or the shared load.
    if (auto it = m_entries.constFind(key); it != m_entries.constEnd() && m_clock->nowMs() < it->expiresAtMs)
        co_return T(*std::static_pointer_cast<T>(it->value));

    if (auto it = m_loads.constFind(key); it != m_loads.constEnd()) {
        auto shared = std::static_pointer_cast<Load<T>>(*it);
        co_await LoadAwaiter{shared};
        if (shared->error) std::rethrow_exception(shared->error);
        co_return T(*shared->value);
    }

    auto load = std::make_shared<Load<T>>();
    m_loads.insert(key, load);
    try {
        load->value.emplace(co_await loader());
    } catch (...) {
        load->error = std::current_exception();
    }
    // Only the load still registered for the key may fill it: one dropped by an invalidation may
    // have read data that the write behind the invalidation has since changed.
    if (auto it = m_loads.find(key); it != m_loads.end() && it->get() == load.get()) {
        m_loads.erase(it);
        if (!load->error)
            m_entries.insert(key, Entry{std::make_shared<T>(*load->value), m_clock->nowMs() + lifetime.count()});
    }
    finish(load);
    if (load->error) std::rethrow_exception(load->error);
    co_return std::move(*load->value);
}

}  // namespace pennawick
