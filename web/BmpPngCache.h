// BmpPngCache: the silhouettes' bitmap-to-PNG conversions last made, so that a browser asking
// again for a silhouette (every list row and every selection shows one) is answered without
// reading and encoding the bitmap again. Keyed by the file's path and ETag (a changed file has a
// new ETag and is converted again); a bitmap the converter refuses is remembered as refused.
// Entries are kept in three parts, each with its own bounds (BmpPngCacheBounds), the one used
// longest ago going first, so that however many small silhouettes are asked for, a refusal or a
// costly conversion is made once per version:
//   - conversions of bitmaps below costlyBitmapBytes, cheap to make again;
//   - conversions of bitmaps of costlyBitmapBytes or more (a conversion's time grows with the
//     bitmap's size: some 40 ms for 256 KiB, seconds for 16 MiB);
//   - refusals, each holding only its key (some cost a whole read or conversion to make).
// Every bitmap the converter takes is converted, once: a PNG too large to keep (above bytes)
// is remembered as refused with a WARNING (at most one a minute), so that a large bitmap cannot
// stall the web thread at every request: it is sent as it is, streamed from the file. A file
// above bitmapBytes (by default the converter's own bound, which also bounds the pixels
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

// What a BmpPngCache keeps at most (see above).
struct BmpPngCacheBounds {
    size_t entries = 256;                   // conversions of bitmaps below costlyBitmapBytes
    size_t bytes = 8 * 1024 * 1024;         // of their PNGs; also the largest PNG kept at all
    uint64_t bitmapBytes = maxBmpFileSize;  // a larger file is refused unread
    uint64_t costlyBitmapBytes = 256 * 1024;
    size_t costlyEntries = 4096;            // conversions of bitmaps of costlyBitmapBytes or more
    size_t costlyBytes = 16 * 1024 * 1024;  // of their PNGs: two of the largest
    size_t refusals = 4096;
};

class BmpPngCache {
  public:
    explicit BmpPngCache(BmpPngCacheBounds bounds = {});

    // The PNG of the bitmap at path in the version etag names, appended to png: from the cache, or
    // converted from file (bmpToPng) and kept. False when the bitmap is refused.
    bool convert(const std::string& path, const std::string& etag, std::istream& file, std::string& png);

    size_t size() const { return cheap.size() + costly.size() + refused.size(); }
    size_t bytes() const { return cheap.bytes() + costly.bytes(); }

  private:
    // PNGs and refusals (none) by key, at most maxEntries and maxBytes of PNG; beyond, the one
    // used longest ago goes first.
    class Store {
      public:
        Store(size_t maxEntries, size_t maxBytes) : maxEntries(maxEntries), maxBytes(maxBytes) {}

        // The entry of key, now the one used last; null when there is none.
        const std::optional<std::string>* find(const std::string& key);
        // Keeps the entry of key (a PNG, or none for a refusal), making room first.
        void keep(std::string key, std::optional<std::string> png);

        size_t size() const { return entries.size(); }
        size_t bytes() const { return bytes_; }

      private:
        struct Entry {
            std::optional<std::string> png;  // none: refused
            std::list<const std::string*>::iterator use;
        };

        void evictOldest();

        const size_t maxEntries;
        const size_t maxBytes;
        std::unordered_map<std::string, Entry> entries;
        std::list<const std::string*> byUse;  // keys, used longest ago first
        size_t bytes_ = 0;
    };

    // The WARNING of a bitmap too large to convert (size: of the file, when known).
    void reportTooLarge(const std::string& path, std::optional<uint64_t> size);

    const BmpPngCacheBounds bounds;
    Store cheap;
    Store costly;
    Store refused;
    LogThrottle tooLargeLog;
};

}  // namespace vantrel
