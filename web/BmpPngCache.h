// BmpPngCache: the silhouettes' bitmap-to-PNG conversions last made, so that a browser asking
// again for a silhouette (every list row and every selection shows one) is answered without
// reading and encoding the bitmap again, and one large bitmap cannot stall the web thread at
// every request. Keyed by the file's path and ETag (a changed file has a new ETag and is
// converted again); a bitmap the converter refuses is remembered as refused. At most maxEntries
// conversions and maxBytes of PNG are kept; beyond, the one used longest ago goes first.
//
// Owned by the web server's bitmap converter (the Application makes it); used on the web thread
// only.
#pragma once

#include <cstddef>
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

    explicit BmpPngCache(size_t maxEntries = defaultMaxEntries, size_t maxBytes = defaultMaxBytes);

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

    void evictOldest();

    const size_t maxEntries;
    const size_t maxBytes;
    Entries entries;
    std::list<const std::string*> byUse;  // keys, used longest ago first
    size_t bytes_ = 0;
};

}  // namespace vantrel
