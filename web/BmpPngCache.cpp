/*
 * Looks a bitmap up by path and ETag in three least-recently-used stores and converts it only on a
 * miss. convert tries cheap, costly and refused in turn. On a miss it checks the file's size and
 * converts, then files the result by bitmap size, or files a refusal. Each Store pairs a hash map
 * with a use-ordered list of pointers to its keys.
 */
#include "web/BmpPngCache.h"

#include "web/BmpToPng.h"

namespace vantrel {

namespace {

// The bytes of file from where it stands to its end, leaving it where it stood; nothing when it
// cannot tell.
std::optional<uint64_t> bytesLeft(std::istream& file) {
    // A stream that cannot seek yields no size, and its flags are cleared so it stays usable. At
    // position 100 of a 1000-byte file the answer is 900.
    const std::istream::pos_type start = file.tellg();
    if (start == std::istream::pos_type(-1) || !file.seekg(0, std::ios::end)) {
        file.clear();
        return std::nullopt;
    }
    const std::istream::pos_type end = file.tellg();
    file.clear();
    file.seekg(start);
    if (end == std::istream::pos_type(-1) || !file) {
        file.clear();
        return std::nullopt;
    }
    return static_cast<uint64_t>(end - start);
}

}  // namespace

// Refusals hold no bytes, so the byte bound of 0 never evicts them, and only their count does.
BmpPngCache::BmpPngCache(BmpPngCacheBounds bounds)
    : bounds(bounds),
      cheap(bounds.entries, bounds.bytes),
      costly(bounds.costlyEntries, bounds.costlyBytes),
      refused(bounds.refusals, 0) {}

bool BmpPngCache::convert(const std::string& path, const std::string& etag, std::istream& file,
                          std::string& png) {
    std::string key = path;
    key += '\n';
    key += etag;
    for (Store* store : {&cheap, &costly, &refused}) {
        // A hit also makes the entry the one used last. A held refusal answers false without
        // reading file.
        if (const std::optional<std::string>* found = store->find(key)) {
            if (!*found) {
                return false;
            }
            png += **found;
            return true;
        }
    }
    const std::optional<uint64_t> size = bytesLeft(file);
    if (!size || *size > bounds.bitmapBytes) {
        reportTooLarge(path, size);
        refused.keep(std::move(key), std::nullopt);
        return false;
    }
    std::string converted;
    if (!bmpToPng(file, path, converted)) {
        refused.keep(std::move(key), std::nullopt);
        return false;
    }
    // The result is kept as a refusal, so this bitmap is not converted again at each request.
    if (converted.size() > bounds.bytes) {
        reportTooLarge(path, size);
        refused.keep(std::move(key), std::nullopt);
        return false;
    }
    // Conversions are filed by the bitmap's size, not the PNG's: a 300 KiB file is at least
    // costlyBitmapBytes (256 KiB), so it goes to costly.
    png += converted;
    (*size >= bounds.costlyBitmapBytes ? costly : cheap).keep(std::move(key), std::move(converted));
    return true;
}

const std::optional<std::string>* BmpPngCache::Store::find(const std::string& key) {
    const auto found = entries.find(key);
    if (found == entries.end()) {
        return nullptr;
    }
    byUse.splice(byUse.end(), byUse, found->second.use);
    return &found->second.png;
}

void BmpPngCache::Store::keep(std::string key, std::optional<std::string> png) {
    const size_t size = png ? png->size() : 0;
    // The loop stops on an empty map, so one entry is always taken even if it alone exceeds
    // maxBytes.
    while (!entries.empty() && (entries.size() >= maxEntries || bytes_ + size > maxBytes)) {
        evictOldest();
    }
    bytes_ += size;
    const auto entry = entries.emplace(std::move(key), Entry{std::move(png), {}}).first;
    // byUse points at the map's own key. unordered_map keeps element addresses across rehashing,
    // so the pointer stays valid until the entry is erased.
    entry->second.use = byUse.insert(byUse.end(), &entry->first);
}

void BmpPngCache::Store::evictOldest() {
    const auto oldest = entries.find(*byUse.front());
    bytes_ -= oldest->second.png ? oldest->second.png->size() : 0;
    byUse.pop_front();
    entries.erase(oldest);
}

void BmpPngCache::reportTooLarge(const std::string& path, std::optional<uint64_t> size) {
    tooLargeLog.logWithSummary(
        LOG_WARNING,
        [&] {
            std::string text = "Silhouette " + path;
            if (size) {
                text += " of " + std::to_string(*size) + " bytes";
            }
            return text + " too large to convert to PNG: sent as it is";
        },
        [](uint64_t count, uint64_t seconds) {
            return heldBackSummary("Silhouettes too large to convert to PNG", count, seconds);
        });
}

}  // namespace vantrel
