/*
 * Keeps answer bodies by key in a hash map, with byAge listing key pointers from least to most
 * recently written or renewed, so eviction starts at its front. Each public call holds the mutex
 * for its whole run. put and get read the clock once and may purge expired entries first. bytes_
 * counts every key and body held.
 */
#include "web/ProxyCache.h"

namespace vantrel {

ProxyCache::ProxyCache(SecondsClock clock, size_t maxEntries, size_t maxBytes)
    : clock(std::move(clock)), maxEntries(maxEntries), maxBytes(maxBytes) {}

void ProxyCache::put(const std::string& key, const std::string& body, uint32_t ttl, bool slide) {
    std::lock_guard lock(mutex);
    const uint32_t now = clock();
    purge(now);
    auto [found, inserted] = entries.try_emplace(key);
    Entry& entry = found->second;
    if (inserted) {
        // byAge points at the map's own key, which stays in place while its node lives because
        // unordered_map does not move nodes on rehash. The key's size is counted once, here.
        entry.age = byAge.insert(byAge.end(), &found->first);
        bytes_ += key.size();
    } else {
        bytes_ -= entry.body.size();
        touch(entry);
    }
    entry.body = body;
    bytes_ += body.size();
    entry.time = now;
    entry.ttl = ttl;
    entry.slide = slide;
    // Entries go from the front of byAge, so older entries go before the one just written.
    while (entries.size() > maxEntries || bytes_ > maxBytes) {
        erase(entries.find(*byAge.front()));
    }
}

std::string ProxyCache::get(const std::string& key) {
    std::lock_guard lock(mutex);
    const uint32_t now = clock();
    purge(now);
    const auto found = entries.find(key);
    if (found == entries.end()) {
        return {};
    }
    Entry& entry = found->second;
    if (!entry.body.empty() && entry.slide) {
        entry.time = now;
        touch(entry);
    }
    return entry.body;
}

size_t ProxyCache::size() {
    std::lock_guard lock(mutex);
    return entries.size();
}

size_t ProxyCache::bytes() {
    std::lock_guard lock(mutex);
    return bytes_;
}

void ProxyCache::purge(uint32_t now) {
    if (now - lastPurge < purgeInterval) {
        return;
    }
    lastPurge = now;
    for (auto entry = entries.begin(); entry != entries.end();) {
        // next is taken before erase, which invalidates only the erased iterator.
        const auto next = std::next(entry);
        // The subtraction is unsigned. With time 100, ttl 60 and now 160 it gives 60 ≥ 60, so the
        // entry goes at exactly its ttl.
        if (now - entry->second.time >= entry->second.ttl) {
            erase(entry);
        }
        entry = next;
    }
}

void ProxyCache::erase(Entries::iterator entry) {
    bytes_ -= entry->first.size() + entry->second.body.size();
    byAge.erase(entry->second.age);
    entries.erase(entry);
}

void ProxyCache::touch(Entry& entry) {
    byAge.splice(byAge.end(), byAge, entry.age);
}

}  // namespace vantrel
