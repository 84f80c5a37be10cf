// ProxyCache: the answers of the outside web services that the api command fetched, so that the
// same query asked again within a while is answered without a new outside request. A map from a
// text key to an answer text, each entry with its own time to live and, optionally, a sliding
// expiry that a read renews. Expired entries are removed on the next access once 30 seconds
// have passed since the last such purge; between purges an entry past its time is still
// returned. At most 10,000 entries and 64 MiB of keys and answers are kept: beyond, the entry
// written (or, sliding, read) longest ago goes first. An empty answer counts as none.
//
// Owned by the Application, which destroys it after the web server; get and put may be called
// from any thread (one mutex, held for the whole of each call).
#pragma once

#include "core/SecondsClock.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vantrel {

class ProxyCache {
  public:
    static constexpr uint32_t purgeInterval = 30;  // seconds
    static constexpr size_t defaultMaxEntries = 10000;
    static constexpr size_t defaultMaxBytes = 64 * 1024 * 1024;

    explicit ProxyCache(SecondsClock clock = systemSeconds, size_t maxEntries = defaultMaxEntries,
                        size_t maxBytes = defaultMaxBytes);
    ProxyCache(const ProxyCache&) = delete;
    ProxyCache& operator=(const ProxyCache&) = delete;

    // Stores or replaces the entry of key; a write restarts its time, also when it does not slide.
    void put(const std::string& key, const std::string& body, uint32_t ttl, bool slide);
    // A copy of the stored body, or an empty text. A read of a sliding entry with a body renews
    // its time.
    std::string get(const std::string& key);

    size_t size();
    size_t bytes();  // keys and bodies

  private:
    struct Entry {
        std::string body;
        uint32_t time = 0;  // seconds since 1970 of the last write, or read when it slides
        uint32_t ttl = 0;
        bool slide = false;
        std::list<const std::string*>::iterator age;  // its place in byAge
    };
    using Entries = std::unordered_map<std::string, Entry>;

    // Under the lock: at most once per purge interval, removes every entry whose time to live
    // has passed (unsigned differences, so a clock that stepped back removes too).
    void purge(uint32_t now);
    void erase(Entries::iterator entry);
    void touch(Entry& entry);

    SecondsClock clock;
    const size_t maxEntries;
    const size_t maxBytes;
    std::mutex mutex;
    Entries entries;
    std::list<const std::string*> byAge;  // keys, least recently written or renewed first
    size_t bytes_ = 0;
    uint32_t lastPurge = 0;
};

}  // namespace vantrel
