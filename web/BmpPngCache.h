// BmpPngCache: the silhouettes' bitmap-to-PNG conversions last made, so that a browser asking
// again for a silhouette (every list row and every selection shows one) is answered without
// reading and encoding the bitmap again. Keyed by the file's path and ETag (a changed file has a
// new ETag and is converted again); a bitmap the converter refuses is remembered as refused. At
// most maxEntries conversions and maxBytes of PNG are kept; beyond, the one used longest ago goes
// first. Every bitmap the converter takes is converted, once: a PNG too large to keep (above
// maxBytes) is remembered as refused with a WARNING (at most one a minute), so that a large bitmap
// cannot stall the web thread at every request: it is sent as it is, streamed from the file. A
// file above maxBitmapBytes (by default the converter's own bound, which also bounds the pixels
// decoded) is refused the same way before a byte of it is read.
//
// Owned by the web server's bitmap converter (the Application makes it); used on the web thread
// only.
#pragma once

#include "core/LogThrottle.h"
#include "web/BmpToPng.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace vantrel {

class BmpPngCache {
  public:
    static constexpr size_t defaultMaxEntries = 256;
    static constexpr size_t defaultMaxBytes = 8 * 1024 * 1024;
    static constexpr uint64_t defaultMaxBitmapBytes = maxBmpFileSize;

    explicit BmpPngCache(size_t maxEntries = defaultMaxEntries, size_t maxBytes = defaultMaxBytes,
                         uint64_t maxBitmapBytes = defaultMaxBitmapBytes);

    // The PNG of the bitmap at path in the version etag names, appended to png: from the cache, or
    // converted from file (bmpToPng) and kept. False when the bitmap is refused.
    bool convert(const std::string& path, const std::string& etag, std::istream& file, std::string& png);

    size_t size() const { return entries.size(); }
    size_t bytes() const { return bytes_; }

  private:
    struct Entry {
        std::optional<std::string> png;  // none: refused
        std::list<const std::string*>::iterator use;
    };
    using Entries = std::unordered_map<std::string, Entry>;

    // Keeps the entry of key (a PNG, or none for a refusal), making room first.
    void keep(std::string key, std::optional<std::string> png);
    void evictOldest();
    // The WARNING of a bitmap too large to convert (size: of the file, when known).
    void reportTooLarge(const std::string& path, std::optional<uint64_t> size);

    const size_t maxEntries;
    const size_t maxBytes;
    const uint64_t maxBitmapBytes;
    Entries entries;
    std::list<const std::string*> byUse;  // keys, used longest ago first
    size_t bytes_ = 0;
    LogThrottle tooLargeLog;
};

}  // namespace vantrel
