#include "web/BmpPngCache.h"

#include "web/BmpToPng.h"

namespace vantrel {

namespace {

// The bytes of file from where it stands to its end, leaving it where it stood; nothing when it
// cannot tell.
std::optional<uint64_t> bytesLeft(std::istream& file) {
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

BmpPngCache::BmpPngCache(size_t maxEntries, size_t maxBytes, uint64_t maxBitmapBytes)
    : maxEntries(maxEntries), maxBytes(maxBytes), maxBitmapBytes(maxBitmapBytes) {}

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
    const std::optional<uint64_t> size = bytesLeft(file);
    if (!size || *size > maxBitmapBytes) {
        reportTooLarge(path, size);
        keep(std::move(key), std::nullopt);
        return false;
    }
    std::string converted;
    if (!bmpToPng(file, path, converted)) {
        keep(std::move(key), std::nullopt);
        return false;
    }
    if (converted.size() > maxBytes) {
        reportTooLarge(path, size);
        keep(std::move(key), std::nullopt);
        return false;
    }
    png += converted;
    keep(std::move(key), std::move(converted));
    return true;
}

void BmpPngCache::keep(std::string key, std::optional<std::string> png) {
    const size_t size = png ? png->size() : 0;
    while (!entries.empty() && (entries.size() >= maxEntries || bytes_ + size > maxBytes)) {
        evictOldest();
    }
    bytes_ += size;
    const auto entry = entries.emplace(std::move(key), Entry{std::move(png), {}}).first;
    entry->second.use = byUse.insert(byUse.end(), &entry->first);
}

void BmpPngCache::evictOldest() {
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
