/*
 * Removes cache entries and registered loads by key prefix or exact key, and checks an entry's
 * freshness on the cache's clock; a removed load still finishes for its waiters but never stores
 * an entry.
 */
#include "services/read_cache.h"

namespace pennawick {

void ReadCache::invalidate(const QString& prefix) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it.key().startsWith(prefix))
            it = m_entries.erase(it);
        else
            ++it;
    }
    // Unregistering loads in flight keeps one that read before the invalidation from storing its
    // value afterwards.
    for (auto it = m_loads.begin(); it != m_loads.end();) {
        if (it.key().startsWith(prefix))
            it = m_loads.erase(it);
        else
            ++it;
    }
}

void ReadCache::drop(const QString& key) {
    m_entries.remove(key);
    m_loads.remove(key);
}

bool ReadCache::hasFreshEntry(const QString& key) const {
    auto it = m_entries.constFind(key);
    // An entry expiring exactly now counts as stale, as in cached().
    return it != m_entries.constEnd() && m_clock->nowMs() < it->expiresAtMs;
}

}  // namespace pennawick
