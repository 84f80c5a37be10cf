#include "web/BmpPngCache.h"

#include "web/BmpToPng.h"

namespace vantrel {

BmpPngCache::BmpPngCache(size_t maxEntries, size_t maxBytes) : maxEntries(maxEntries), maxBytes(maxBytes) {}

bool BmpPngCache::convert(const std::string& path, const std::string& etag, std::istream& file,
                          std::string& png) {
    std::string key = path;
    key += '\n';
    key += etag;
    if (const auto found = entries.find(key); found != entries.end()) {
        byUse.splice(byUse.end(), byUse, found->second.use);
        if (!found->second.png) {
            return false;
        }
        png += *found->second.png;
        return true;
    }
    std::string converted;
    const bool ok = bmpToPng(file, path, converted);
    if (converted.size() > maxBytes) {
        png += converted;  // sent, but too large to keep
        return true;
    }
    while (!entries.empty() && (entries.size() >= maxEntries || bytes_ + converted.size() > maxBytes)) {
        evictOldest();
    }
    if (ok) {
        png += converted;
    }
    bytes_ += converted.size();
    const auto [entry, inserted] = entries.emplace(std::move(key), Entry{});
    if (ok) {
        entry->second.png = std::move(converted);
    }
    entry->second.use = byUse.insert(byUse.end(), &entry->first);
    return ok;
}

void BmpPngCache::evictOldest() {
    const auto oldest = entries.find(*byUse.front());
    bytes_ -= oldest->second.png ? oldest->second.png->size() : 0;
    byUse.pop_front();
    entries.erase(oldest);
}

}  // namespace vantrel
